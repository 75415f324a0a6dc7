#pragma once
// Start-up, the command line, the single-instance socket and the exit sequence.

#include <gtk/gtk.h>

struct MainWindow;

// The command-line record, filled by parse_cmd_opt.
struct Cmd {
	int receive;
	int receive_all;
	int compose;
	const char *compose_mailto;  // points into argv; NULL without an address
	int status;
};
extern Cmd cmd;

// The whole program: returns the exit status.
int app_main(int argc, char *argv[]);

// Fills cmd and debug_mode. "--version" exits 0 and "--help" exits 1 here.
void parse_cmd_opt(int argc, char *argv[]);

// "%s%cmirelant-%d" (temporary directory, '/', user id); owned here.
const char *get_socket_name(void);

// The listening descriptor when this is the first instance; -1 when the
// command was handed to a running instance or the socket cannot be made.
int prohibit_duplicate_launch(void);

// Opens a compose window for the address (trimmed), or a blank one.
void open_compose_new_with_recipient(const char *address);

// Messages in the default queue after a rescan; -1 without a queue folder.
int get_queued_message_num(void);

void app_exit_cb(MainWindow *mainwin, guint action, GtkWidget *widget);
gboolean main_window_close_cb(GtkWidget *widget, GdkEventAny *event, gpointer data);
void app_will_exit(GtkWidget *widget, MainWindow *mainwin);
