/*
 * Shows one line at a time in the status bars made here, which a file-wide list keeps track of.
 * Creating a bar puts it on the list and its destroy signal takes it off, so the list holds no
 * dead pointers. Showing a line waits for a redraw that runs the main loop, so bars may vanish in
 * the middle of a walk over the list.
 */
#include "widgets/statusbar.h"

#include "base/defs.h"
#include "widgets/gtkutils.h"

#include <cstring>

namespace {

GSList *statusbar_list = nullptr;

constexpr const char *STATUSBAR_CONTEXT = "Standard Output";
void statusbar_destroyed(GtkWidget *widget, gpointer data)
{
	statusbar_list = g_slist_remove(statusbar_list, widget);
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
	// Both limits must be passed: 30 characters of 3 bytes make 90 bytes, over 76, yet stay whole.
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
	// Taking the old line off first keeps one entry per bar; otherwise statusbar_pop_all would
	// uncover an older line.
	gtk_statusbar_pop(statusbar, cid);
	gtk_statusbar_push(statusbar, cid, line.c_str());

	GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(statusbar));
	gtkut_widget_wait_for_draw(parent ? parent : GTK_WIDGET(statusbar));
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
