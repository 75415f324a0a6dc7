/*
 * Checks the protocol log window: the text and colour tag of its lines, and that closing hides it
 * without losing lines. Log calls reach the window through hooks that are in place once
 * log_window_create has run, while log_window_append writes to it directly; both are read back
 * from the text buffer. The logwindow pointer and the hooks are global, so the refusal test has to
 * run before any window is created, and the others end by clearing the hooks.
 */
#include "base/log.h"
#include "widgets/logwindow.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace {

void pump()
{
	while (gtk_events_pending())
		gtk_main_iteration();
}

std::string buffer_text(LogWindow *lw)
{
	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(lw->text));
	GtkTextIter start, end;
	gtk_text_buffer_get_bounds(buffer, &start, &end);
	char *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
	std::string out = text;
	g_free(text);
	return out;
}

// The tag name on each character of the line that starts at offset, "-" for
// none, run-length collapsed: "warning" or "-".
std::string tags_at(LogWindow *lw, int offset, int length)
{
	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(lw->text));
	std::string out, last;
	// Offsets count characters, not bytes. Only the first tag of a character is named, and a
	// change of tag adds a part: a range running from plain text into a warning gives "-,warning".
	for (int i = offset; i < offset + length; i++) {
		GtkTextIter it;
		gtk_text_buffer_get_iter_at_offset(buffer, &it, i);
		GSList *tags = gtk_text_iter_get_tags(&it);
		std::string name = "-";
		if (tags) {
			char *n = nullptr;
			g_object_get(tags->data, "name", &n, NULL);
			name = n ? n : "?";
			g_free(n);
		}
		g_slist_free(tags);
		if (name != last)
			out += (out.empty() ? "" : ",") + name;
		last = name;
	}
	return out;
}

TEST(LogWindow, AppendBeforeCreateIsRefused)
{
	ASSERT_EQ(logwindow, nullptr);
	log_window_append("lost\n", LOG_MESSAGE);  // argument error, no crash
	log_message("also lost\n");
	SUCCEED();
}

TEST(LogWindow, LinesInTheirColours)
{
	LogWindow *lw = log_window_create();
	ASSERT_EQ(lw, logwindow);
	EXPECT_FALSE(gtk_widget_get_visible(lw->window));
	EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(lw->window)), "Protocol log");
	EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(lw->text)));

	log_print("POP3> USER joe\n");
	log_message("Connected\n");
	log_warning("Server error\n");
	log_window_append("Error text\n", LOG_ERROR);
	// Neither byte is valid UTF-8, which a text buffer requires; each comes out as U+FFFD, the
	// bytes EF BF BD.
	log_print("S: \xff\xfe\n");

	std::string text = buffer_text(lw);
	EXPECT_EQ(text, "POP3> USER joe\nConnected\n*** Server error\n*** Error text\nS: \xef\xbf\xbd\xef\xbf\xbd\n");
	// The offsets are running lengths with the newline counted: 15 for the POP3 line, 10 for
	// "Connected" make 25, and 17 for the warning with its "*** " make 42.
	EXPECT_EQ(tags_at(lw, 0, 15), "-");
	EXPECT_EQ(tags_at(lw, 15, 10), "message");
	EXPECT_EQ(tags_at(lw, 25, 17), "warning");  // "*** " too
	EXPECT_EQ(tags_at(lw, 42, 15), "error");

	GdkRGBA *rgba = nullptr;
	g_object_get(lw->warn_tag, "foreground-rgba", &rgba, NULL);
	ASSERT_NE(rgba, nullptr);
	EXPECT_NEAR(rgba->red, 0xefff / 65535.0, 1e-6);
	EXPECT_EQ(rgba->green, 0.0);
	gdk_rgba_free(rgba);
	g_object_get(lw->msg_tag, "foreground-rgba", &rgba, NULL);
	EXPECT_NEAR(rgba->green, 0xafff / 65535.0, 1e-6);
	gdk_rgba_free(rgba);
	log_set_hooks(nullptr);
}

TEST(LogWindow, EscapeAndCloseOnlyHide)
{
	LogWindow *lw = log_window_create();
	log_window_show(lw);
	pump();
	EXPECT_TRUE(gtk_widget_get_visible(lw->window));

	GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
	// gdk_event_free drops a reference to the event's window, so the event needs one of its own.
	key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(lw->window)));
	key->key.keyval = GDK_KEY_Escape;
	gtk_widget_event(lw->window, key);
	gdk_event_free(key);
	EXPECT_FALSE(gtk_widget_get_visible(lw->window));

	log_window_show(lw);
	pump();
	GdkEvent *del = gdk_event_new(GDK_DELETE);
	del->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(lw->window)));
	// For a delete event gtk_main_do_event destroys the widget unless a handler returns TRUE, so a
	// window that is still there and hidden shows the handler did.
	gtk_main_do_event(del);
	gdk_event_free(del);
	EXPECT_FALSE(gtk_widget_get_visible(lw->window));
	log_message("kept while hidden\n");
	EXPECT_NE(buffer_text(lw).find("kept while hidden"), std::string::npos);
	log_set_hooks(nullptr);
}

// Set MIRELANT_SHOT=path to leave the shown window on screen for a
// screenshot: the test then waits until that file exists.
TEST(LogWindow, ShownForALook)
{
	LogWindow *lw = log_window_create();
	log_print("POP3< +OK POP3 server ready <1896.697170952@example.org>\n");
	log_print("POP3> USER joe\n");
	log_print("POP3> PASS ********\n");
	log_message("Connected to pop.example.org\n");
	log_warning("Error occurred while processing mail.\n");
	log_window_append("Error kind, for the colour\n", LOG_ERROR);
	log_print("POP3> QUIT\n");
	log_window_show(lw);
	pump();
	EXPECT_TRUE(gtk_widget_get_mapped(lw->window));
	if (const char *shot = getenv("MIRELANT_SHOT")) {
		// There is no time limit. Pumping between the 50 ms sleeps keeps the window drawn.
		while (!g_file_test(shot, G_FILE_TEST_EXISTS)) {
			pump();
			g_usleep(50000);
		}
	}
	log_set_hooks(nullptr);
}

}  // namespace
