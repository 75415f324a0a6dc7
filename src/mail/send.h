#pragma once
// Sending a finished message file to its mail recipients: through the local
// mail-transport command, or through one SMTP session with the account's
// server (plain, TLS from the first byte or STARTTLS; SMTP AUTH) while a
// progress window with a Cancel button shows how far it got. Also reads the
// status block of a queued message to find whom to send it to and how.
//
// Every function returns 0 when the message was handed over completely and
// -1 otherwise; failures go to the log only, the caller decides what the
// user sees (the compose window offers to queue the message). A message is
// never reported sent unless the server (or the local command) took all of it.

#include <glib.h>

#include <cstdio>

#include "base/socket.h"
#include "mail/prefs_account.h"

// One SMTP send's progress window and its cancel flag.
struct SendProgressDialog {
	void *dialog;        // the window made by the GUI hook; NULL headless
	gboolean cancelled;  // set by the Cancel button (send_cancel)
};

// Calls up into the GUI, registered at start-up (ui/send_gtk.cpp). Each may
// stay empty: sending then runs without a window and without asking.
struct SendHooks {
	// Builds and shows the modal progress window (transient for the focused
	// window, close button refused) with the title and one row (server,
	// status); its Cancel button must call send_cancel(dialog). Returns the
	// window's handle, kept in dialog->dialog.
	void *(*progress_create)(SendProgressDialog *dialog, const char *title,
				 const char *server, const char *status);
	void (*progress_set_label)(void *progress, const char *text);
	void (*progress_set_row_status)(void *progress, const char *status);
	// 0.0 to 1.0.
	void (*progress_set_percentage)(void *progress, double fraction);
	void (*progress_destroy)(void *progress);
	// Handles every pending GUI event (so Cancel is seen).
	void (*process_events)(void);
	// The hidden-entry input dialog: the typed text (g_malloc'ed) or NULL
	// when cancelled or empty. The text must never be logged or shown.
	char *(*input_password)(const char *title, const char *message);
};
void send_set_hooks(const SendHooks *hooks);

// Sends the file at path: to the local command when use_ext_sendmail is on
// and ext_sendmail_cmd is not empty, else by SMTP to the bare addresses of
// to_list (char *, not taken). NULL arguments are argument errors (-1).
int send_message(const char *file, PrefsAccount *ac_prefs, GSList *to_list);

// Sends a queued message: reads the status block ("S:", "SSV:", "R:",
// "AID:"), picks the account (by id, else by sender and server, else the
// current one, else a bare account for the server on port 25) and sends
// the message after the block. A block without sender or recipients, or
// without the empty line that ends it, is broken: -1, nothing sent.
int send_message_queue(const char *file);

// Pipes the rest of fp into the command, run without a shell (the command
// line is split into arguments, no shell syntax). Lines go out as they are
// (no dot-stuffing), each ended with LF. 0 only when the command started,
// took every line and exited with status 0.
int send_message_local(const char *command, FILE *fp);

// One SMTP session for the rest of fp to the recipients (char *, bare
// addresses). The sender, the recipients and the HELO domain are checked
// first: one holding CR or LF means nothing is sent (-1). With
// use_smtp_auth the password is the account's, else the one typed earlier
// in the run, else asked for (and kept as queried_password; forgotten when
// the server refuses it).
int send_message_smtp(PrefsAccount *ac_prefs, GSList *to_list, FILE *fp);

// An open connection after the greeting and HELO or EHLO (with STARTTLS:
// after the TLS handshake and a second EHLO), or NULL (logged). EHLO is
// used with use_smtp_auth or STARTTLS. domain NULL: the host's name.
// ssl_type is an SSLSMTPType; a connection asked to use TLS never goes on
// in plain text.
Sock *send_smtp_open(const char *server, gushort port, const char *domain,
		     gboolean use_smtp_auth, int ssl_type);

// Sends the message data after DATA, without the final ".": the header
// without its "Bcc:" fields (any case, with their continuation lines), the
// body dot-stuffed, every line ended with CR LF. size (the bytes left in
// fp) feeds the progress bar. -1 when cancelled or a write fails.
int send_message_data(SendProgressDialog *dialog, Sock *sock, FILE *fp, off_t size);

// Asks for the password of user on server with the hidden-entry dialog:
// g_malloc'ed text (wipe with password_store_free), or NULL when cancelled,
// empty, or no GUI is registered.
char *send_query_password(const char *server, const char *user);

// A new dialog record; its window is made by the progress_create hook when
// one is registered. Freed by send_progress_dialog_destroy (NULL: argument
// error).
SendProgressDialog *send_progress_dialog_create(const char *server);
void send_progress_dialog_destroy(SendProgressDialog *dialog);
// The Cancel button's handler: the running send stops before its next step.
void send_cancel(SendProgressDialog *dialog);
