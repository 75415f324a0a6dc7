#pragma once
// The program's one question and message box: a modal window with a title,
// a message and up to three buttons, built for each question and destroyed
// after the answer. At most one is open at a time; while it waits it holds
// the receive lock, so that no automatic mail check starts behind it.

#include <gtk/gtk.h>

enum AlertValue : int {
	ALERT_BUTTON1 = 0,  // first button
	ALERT_BUTTON2 = 1,  // second button
	ALERT_BUTTON3 = 2,  // third button, the close button and Escape
	ALERT_WAIT = 3      // held while the panel is open; never returned
};

// The formatted variants format into this many bytes (the last one ends the
// text): a notice is a line or two, not a document.
constexpr size_t ALERT_MESSAGE_SIZE = 256;

// How the panel raises and lowers the receive lock (inc_lock / inc_unlock
// of the receiving driver). Either may be NULL; nothing is called then.
struct AlertLockHooks {
	void (*lock)(void);
	void (*unlock)(void);
};
// Registered at start-up by the receiving driver; NULL removes them.
void alertpanel_set_lock_hooks(const AlertLockHooks *hooks);

// Shows the panel and waits for the answer: the index of the pressed
// button, or ALERT_BUTTON3 for the close button and Escape (even when there
// is no third button). A NULL button1 means "OK"; a NULL button2 or button3
// leaves that button out. A leading '+' of button2 or button3 is not shown
// and makes that button the default (button3 wins over button2); otherwise
// button1 is. Title and message may be any bytes: they are shown as valid
// UTF-8. Returns -1 at once, showing nothing, while another panel is open.
AlertValue alertpanel(const gchar *title, const gchar *message,
		      const gchar *button1, const gchar *button2, const gchar *button3);

// A panel with the one button "OK"; nothing is shown while another panel
// is open.
void alertpanel_message(const gchar *title, const gchar *message);

// printf-style messages under the titles "Notice", "Warning" and "Error":
// cut to ALERT_MESSAGE_SIZE - 1 bytes (never inside a UTF-8 character),
// trailing line ends removed, then shown as alertpanel_message does.
void alertpanel_notice(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
void alertpanel_warning(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
void alertpanel_error(const gchar *format, ...) G_GNUC_PRINTF(1, 2);
