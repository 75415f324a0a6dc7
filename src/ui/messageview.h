#pragma once
// The message view: the header pane above the text pane (or, for messages
// that are not plain text, the MIME part view), inside the main window or
// in a separate message window.

#include <gtk/gtk.h>

#include "mail/procmime.h"
#include "mail/procmsg.h"
#include "ui/headerview.h"
#include "ui/textview.h"

struct ImageView;
struct MimeView;
struct MainWindow;

enum {
	MVIEW_TEXT = 0,
	MVIEW_MIME = 1
};

struct MessageView {
	GtkWidget *vbox;
	int type;  // MVIEW_TEXT or MVIEW_MIME
	gboolean new_window;
	GtkWidget *window;  // the separate window, NULL inside the main window

	HeaderView *headerview;
	TextView *textview;
	ImageView *imageview;  // the MIME part view's; NULL until it is built
	MimeView *mimeview;    // NULL until it is built

	MainWindow *mainwin;  // set by the main window; NULL for a separate window
};

// Hands a key the text pane does not use to the message list of the view's
// main window: TRUE when it was handled. Set by the main window; without
// it (or without a main window) keys stay in the view.
using MessageViewKeyFunc = gboolean (*)(MessageView *messageview, GdkEventKey *event);
void messageview_set_summary_key_func(MessageViewKeyFunc func);
// TRUE when the view has a message list to pass keys to.
gboolean messageview_has_summary(MessageView *messageview);
// Passes the key to the message list: its result, FALSE without one.
gboolean messageview_pass_key_to_summary(MessageView *messageview, GdkEventKey *event);

// A new view (free with messageview_destroy); vbox holds the header pane
// and the text pane.
MessageView *messageview_create(void);
void messageview_init(MessageView *messageview);
// A view in a separate top-level window "Message"; Escape closes it and
// closing destroys the view.
MessageView *messageview_create_with_new_window(void);

// Shows a message: its file is msginfo's file_path when set, else its
// folder's path and number. A file that cannot be opened leaves the view
// as it was. Plain text goes to the text pane; anything else to the MIME
// part view (until that exists, the text pane's help text for the part).
void messageview_show(MessageView *messageview, MsgInfo *msginfo);
// The same for a message file given by path (not a queued message).
void messageview_show_file(MessageView *messageview, const char *file);
// Back to the text pane, both panes cleared.
void messageview_clear(MessageView *messageview);
// Drops the view's extra widget references, then frees the panes' records
// and the view.
void messageview_destroy(MessageView *messageview);

// Text pane actions; nothing (FALSE) while the MIME part view is shown.
void messageview_copy_clipboard(MessageView *messageview);
void messageview_select_all(MessageView *messageview);
void messageview_set_position(MessageView *messageview, int pos);
gboolean messageview_search_string(MessageView *messageview, const char *str, gboolean case_sens);
gboolean messageview_search_string_backward(MessageView *messageview, const char *str,
					    gboolean case_sens);
