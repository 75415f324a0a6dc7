/*
 * Builds the protocol log window and feeds it. log_window_create makes the widgets hidden, creates
 * one text tag per coloured kind of line, publishes the window in the global logwindow and then
 * installs the log hooks. From then on each line handed to log_window_append goes to the end of
 * the text buffer with the tag of its type. Closing only hides the window, so the buffer keeps
 * collecting lines while nobody is looking.
 */
#include "widgets/logwindow.h"

#include "base/defs.h"
#include "base/intl.h"
#include "widgets/statusbar.h"

LogWindow *logwindow = nullptr;

namespace {

constexpr int LOG_WINDOW_WIDTH = 520;
constexpr int LOG_WINDOW_HEIGHT = 400;

// The design's 16-bit colour values.
GdkRGBA rgba16(guint16 red, guint16 green, guint16 blue)
{
	// Scales 0..65535 to the 0.0..1.0 that GdkRGBA uses: 0xafff is 45055, which gives about 0.69.
	return GdkRGBA{red / 65535.0, green / 65535.0, blue / 65535.0, 1.0};
}

gboolean key_pressed(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
	if (event && event->keyval == GDK_KEY_Escape) {
		gtk_widget_hide(widget);
		// TRUE ends the handling of the key here; other keys go on to GTK's own handlers.
		return TRUE;
	}
	return FALSE;
}

// Follows the end of the log while the view is at the bottom; leaves it
// where it is while the user reads further up.
bool at_bottom(LogWindow *logwin)
{
	GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(
		GTK_SCROLLED_WINDOW(logwin->scrolledwin));
	double value = gtk_adjustment_get_value(adj);
	double page = gtk_adjustment_get_page_size(adj);
	double upper = gtk_adjustment_get_upper(adj);
	// At the very end value + page equals upper; the one unit of slack absorbs rounding. With
	// upper 1000 and page 400, value 600 counts as the bottom and value 500 does not.
	return value + page >= upper - 1.0;
}

}  // namespace

LogWindow *log_window_create(void)
{
	debug_print("Creating log window...\n");
	LogWindow *logwin = g_new0(LogWindow, 1);

	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), _("Protocol log"));
	gtk_window_set_default_size(GTK_WINDOW(window), LOG_WINDOW_WIDTH, LOG_WINDOW_HEIGHT);
	gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
	// The default answer to "delete-event" destroys the window, which would leave the pointers
	// kept in LogWindow dangling.
	g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), NULL);
	g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), NULL);

	GtkWidget *scrolledwin = gtk_scrolled_window_new(NULL, NULL);
	gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledwin),
				       GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
	// A real bar, always there, not an overlay that appears on hover.
	gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolledwin), FALSE);
	gtk_container_add(GTK_CONTAINER(window), scrolledwin);

	GtkWidget *text = gtk_text_view_new();
	gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
	gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
	gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_CHAR);
	gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text), 4);
	gtk_text_view_set_right_margin(GTK_TEXT_VIEW(text), 4);
	gtk_container_add(GTK_CONTAINER(scrolledwin), text);
	// Shows the contents only, so that a later gtk_widget_show on the toplevel is enough to reveal
	// everything.
	gtk_widget_show_all(scrolledwin);

	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
	GtkTextIter end;
	gtk_text_buffer_get_end_iter(buffer, &end);
	// FALSE gives the mark right gravity: text inserted at its position pushes it along.
	gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);

	logwin->window = window;
	logwin->scrolledwin = scrolledwin;
	logwin->text = text;
	logwin->msg_color = rgba16(0, 0xafff, 0);
	logwin->warn_color = rgba16(0xefff, 0, 0);
	logwin->error_color = rgba16(0xefff, 0, 0);
	// The tags start without a colour and must exist before log_window_init sets it on them.
	logwin->msg_tag = gtk_text_buffer_create_tag(buffer, "message", NULL);
	logwin->warn_tag = gtk_text_buffer_create_tag(buffer, "warning", NULL);
	logwin->error_tag = gtk_text_buffer_create_tag(buffer, "error", NULL);
	log_window_init(logwin);

	// Set before the hooks are installed, because log_window_append rejects lines while logwindow
	// is NULL.
	logwindow = logwin;
	static const LogHooks hooks = {log_window_append, statusbar_puts_all};
	log_set_hooks(&hooks);
	return logwin;
}

void log_window_init(LogWindow *logwin)
{
	return_if_fail(logwin != NULL);
	// GTK 3 has no colour map to allocate in: the colours go onto the tags,
	// which a theme does not override.
	g_object_set(logwin->msg_tag, "foreground-rgba", &logwin->msg_color, NULL);
	g_object_set(logwin->warn_tag, "foreground-rgba", &logwin->warn_color, NULL);
	g_object_set(logwin->error_tag, "foreground-rgba", &logwin->error_color, NULL);
}

void log_window_show(LogWindow *logwin)
{
	return_if_fail(logwin != NULL);
	gtk_widget_show(logwin->window);
	gtk_window_present(GTK_WINDOW(logwin->window));
}

void log_window_append(const char *str, LogType type)
{
	return_if_fail(logwindow != NULL);
	return_if_fail(str != NULL);

	LogWindow *logwin = logwindow;
	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(logwin->text));
	// Read before inserting: new text can raise the upper bound, and the view would then no longer
	// count as being at the bottom.
	bool follow = at_bottom(logwin);

	GtkTextTag *tag = nullptr;
	switch (type) {
	case LOG_MESSAGE:
		tag = logwin->msg_tag;
		break;
	case LOG_WARNING:
		tag = logwin->warn_tag;
		break;
	case LOG_ERROR:
		tag = logwin->error_tag;
		break;
	case LOG_PRINT:
		break;
	}

	GtkTextIter end;
	// Each insert moves this iterator past the new text, so the line itself lands right after its
	// "*** ".
	gtk_text_buffer_get_end_iter(buffer, &end);
	if (type == LOG_WARNING || type == LOG_ERROR)
		gtk_text_buffer_insert_with_tags(buffer, &end, "*** ", -1, tag, NULL);
	// GtkTextBuffer accepts only valid UTF-8. The repaired copy exists only for bad input;
	// otherwise valid stays NULL, which g_free ignores.
	char *valid = g_utf8_validate(str, -1, NULL) ? nullptr : g_utf8_make_valid(str, -1);
	const char *text = valid ? valid : str;
	if (tag)
		gtk_text_buffer_insert_with_tags(buffer, &end, text, -1, tag, NULL);
	else
		gtk_text_buffer_insert(buffer, &end, text, -1);
	g_free(valid);

	if (follow) {
		GtkTextMark *mark = gtk_text_buffer_get_mark(buffer, "end");
		gtk_text_buffer_move_mark(buffer, mark, &end);
		gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(logwin->text), mark);
	}
}
