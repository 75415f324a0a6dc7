/*
 * Tracks the focused window in one static pointer, which the two focus handlers update through
 * set_focus_window and manage_window_set_transient reads to pick a dialog's parent.
 */
#include "widgets/manage_window.h"

#include "base/log.h"

namespace {

// Cleared by GObject when the window is finalized, so that a window
// destroyed while it had the focus is never used afterwards.
GtkWidget *focus_window = NULL;

guint window_id(gconstpointer p)
{
	return (guint)GPOINTER_TO_SIZE(p);
}

void set_focus_window(GtkWidget *widget)
{
	if (focus_window == widget)
		return;
	// Unregistered first, or the end of the old window would clear a pointer that already names
	// another one.
	if (focus_window)
		g_object_remove_weak_pointer(G_OBJECT(focus_window), (gpointer *)&focus_window);
	focus_window = widget;
	if (focus_window)
		g_object_add_weak_pointer(G_OBJECT(focus_window), (gpointer *)&focus_window);
}

}  // namespace

gboolean manage_window_focus_in(GtkWidget *widget, GdkEventFocus *event, gpointer data)
{
	debug_print("Focus in event: window: %08x\n", window_id(widget));
	set_focus_window(widget);
	return FALSE;
}

gboolean manage_window_focus_out(GtkWidget *widget, GdkEventFocus *event, gpointer data)
{
	debug_print("Focused window: %08x\n", window_id(focus_window));
	debug_print("Focus out event: window: %08x\n", window_id(widget));
	// If the new window's focus-in arrived first, the pointer already names that window and must
	// stay.
	if (focus_window == widget)
		set_focus_window(NULL);
	return FALSE;
}

void manage_window_set_transient(GtkWindow *window)
{
	debug_print("window = %08x, focus_window = %08x\n", window_id(window),
		    window_id(focus_window));
	// The widget need not be a toplevel, hence the type check before the cast.
	if (window && focus_window && GTK_WIDGET(window) != focus_window &&
	    GTK_IS_WINDOW(focus_window))
		gtk_window_set_transient_for(window, GTK_WINDOW(focus_window));
}

GtkWidget *manage_window_get_focus_window(void)
{
	return focus_window;
}
