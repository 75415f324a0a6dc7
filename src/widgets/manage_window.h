#pragma once
// Remembers which of the program's windows last had the keyboard focus, so
// that dialogs open on top of it. Every toplevel window connects the first
// two to its "focus-in-event" and "focus-out-event".

#include <gtk/gtk.h>

// The widget becomes the focus window. Returns FALSE so that GTK's own
// handler still runs (it moves the keyboard focus inside the window).
gboolean manage_window_focus_in(GtkWidget *widget, GdkEventFocus *event, gpointer data);
// When the widget is the focus window there is none any more. FALSE, as above.
gboolean manage_window_focus_out(GtkWidget *widget, GdkEventFocus *event, gpointer data);

// Makes the window transient for the focus window when both exist and
// differ; nothing otherwise. Every dialog calls it before it is shown.
void manage_window_set_transient(GtkWindow *window);

// The focus window, or NULL. Not owned; a destroyed window is forgotten.
GtkWidget *manage_window_get_focus_window(void);
