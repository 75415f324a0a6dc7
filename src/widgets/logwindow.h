#pragma once
// The "Protocol log" window: every log line of the run, messages and
// warnings in their colours. Created once by the main window, hidden until
// the user shows it.

#include "base/log.h"

#include <gtk/gtk.h>

struct LogWindow {
	GtkWidget *window;
	GtkWidget *scrolledwin;
	GtkWidget *text;  // GtkTextView, read-only

	GdkRGBA msg_color;
	GdkRGBA warn_color;
	GdkRGBA error_color;

	GtkTextTag *msg_tag;
	GtkTextTag *warn_tag;
	GtkTextTag *error_tag;
};

// The window of the run, once created.
extern LogWindow *logwindow;

// Builds the hidden window (520 x 400; closing it or Escape hides it), makes
// it the global logwindow and routes the log's window and status-bar lines
// to log_window_append and statusbar_puts_all. Owned for the whole run.
LogWindow *log_window_create(void);
// Applies the three colours to the text (after the main window's widgets
// are realised).
void log_window_init(LogWindow *logwin);
// Shows the window and raises it to the front.
void log_window_show(LogWindow *logwin);
// Appends text at the end: LOG_WARNING and LOG_ERROR first get "*** ", both
// in the kind's colour; LOG_MESSAGE in the message colour; LOG_PRINT plain.
// Text that is not valid UTF-8 is made valid. Before log_window_create this
// is an argument error and the line is not kept.
void log_window_append(const char *str, LogType type);
