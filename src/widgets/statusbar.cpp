#include "widgets/statusbar.h"

#include "base/defs.h"

#include <cstring>

namespace {

GSList *statusbar_list = nullptr;

constexpr const char *STATUSBAR_CONTEXT = "Standard Output";
// Longest wait for a redraw: a window that is mapped but never drawn (on a
// hidden workspace, say) must not stall the program.
constexpr guint WAIT_FOR_DRAW_MAX_MS = 500;

void statusbar_destroyed(GtkWidget *widget, gpointer data)
{
	statusbar_list = g_slist_remove(statusbar_list, widget);
}

struct DrawWait {
	bool drawn = false;
	bool timed_out = false;
};

gboolean draw_done(GtkWidget *widget, cairo_t *cr, gpointer data)
{
	static_cast<DrawWait *>(data)->drawn = true;
	return FALSE;
}

gboolean gave_up(gpointer data)
{
	static_cast<DrawWait *>(data)->timed_out = true;
	return G_SOURCE_REMOVE;
}

// Runs the main loop until the widget has been drawn once (or is unmapped,
// destroyed, or the wait is too long).
void wait_for_draw(GtkWidget *widget)
{
	if (!widget || !gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget))
		return;
	g_object_ref(widget);
	DrawWait wait;
	gulong handler = g_signal_connect(widget, "draw", G_CALLBACK(draw_done), &wait);
	guint timer = g_timeout_add(WAIT_FOR_DRAW_MAX_MS, gave_up, &wait);
	gtk_widget_queue_draw(widget);
	while (!wait.drawn && !wait.timed_out && gtk_widget_get_mapped(widget))
		gtk_main_iteration();
	if (!wait.timed_out)
		g_source_remove(timer);
	g_signal_handler_disconnect(widget, handler);
	g_object_unref(widget);
}

}  // namespace

std::string statusbar_line(const char *str)
{
	if (!str)
		return std::string();
	char *valid = g_utf8_make_valid(str, -1);
	std::string line = valid;
	g_free(valid);
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
	if (line.size() > STATUSBAR_CUT_BYTES &&
	    g_utf8_strlen(line.c_str(), -1) > STATUSBAR_CUT_CHARS) {
		const char *cut = g_utf8_offset_to_pointer(line.c_str(), STATUSBAR_CUT_CHARS);
		line.resize(cut - line.c_str());
		line += "...";
	}
	return line;
}

GtkWidget *statusbar_create(void)
{
	GtkWidget *statusbar = gtk_statusbar_new();
	statusbar_list = g_slist_append(statusbar_list, statusbar);
	g_signal_connect(statusbar, "destroy", G_CALLBACK(statusbar_destroyed), NULL);
	return statusbar;
}

void statusbar_puts(GtkStatusbar *statusbar, const char *str)
{
	return_if_fail(statusbar != NULL);
	return_if_fail(str != NULL);

	std::string line = statusbar_line(str);
	guint cid = gtk_statusbar_get_context_id(statusbar, STATUSBAR_CONTEXT);
	gtk_statusbar_pop(statusbar, cid);
	gtk_statusbar_push(statusbar, cid, line.c_str());

	GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(statusbar));
	wait_for_draw(parent ? parent : GTK_WIDGET(statusbar));
}

void statusbar_puts_all(const char *str)
{
	// A copy: a bar may be destroyed while the main loop runs for a redraw.
	GSList *bars = g_slist_copy(statusbar_list);
	for (GSList *cur = bars; cur; cur = cur->next) {
		if (g_slist_find(statusbar_list, cur->data))
			statusbar_puts(GTK_STATUSBAR(cur->data), str);
	}
	g_slist_free(bars);
}

void statusbar_pop_all(void)
{
	for (GSList *cur = statusbar_list; cur; cur = cur->next) {
		GtkStatusbar *statusbar = GTK_STATUSBAR(cur->data);
		guint cid = gtk_statusbar_get_context_id(statusbar, STATUSBAR_CONTEXT);
		gtk_statusbar_pop(statusbar, cid);
	}
}
