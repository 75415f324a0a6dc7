/*
 * Checks how a line is shortened for a status bar and how it reaches the bars, both by direct
 * calls and by way of the log. A fixture puts two bars in a real window, and the calls that
 * address all bars find them without being passed any widget. The results are read back from the
 * label inside each bar. Verbosity and log hooks are set outside the fixture, so the log test
 * resets them itself.
 */
#include "base/log.h"
#include "widgets/logwindow.h"
#include "widgets/statusbar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>

namespace {

// The text a status bar shows now ("" when none).
std::string shown(GtkWidget *statusbar)
{
	GtkWidget *area = gtk_statusbar_get_message_area(GTK_STATUSBAR(statusbar));
	GList *children = gtk_container_get_children(GTK_CONTAINER(area));
	std::string text;
	if (children && GTK_IS_LABEL(children->data))
		text = gtk_label_get_text(GTK_LABEL(children->data));
	// Frees just the list; the widgets in it still belong to the message area.
	g_list_free(children);
	return text;
}

std::string repeat(const std::string &s, int n)
{
	std::string out;
	while (n-- > 0)
		out += s;
	return out;
}

// The window owns both bars, so destroying it takes along whichever are left. A test may therefore
// destroy one bar early, as that removes it from the box.
struct Bars {
	GtkWidget *window;
	GtkWidget *bar1;
	GtkWidget *bar2;
	Bars()
	{
		window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
		gtk_container_add(GTK_CONTAINER(window), vbox);
		bar1 = statusbar_create();
		bar2 = statusbar_create();
		gtk_box_pack_start(GTK_BOX(vbox), bar1, FALSE, FALSE, 0);
		gtk_box_pack_start(GTK_BOX(vbox), bar2, FALSE, FALSE, 0);
		gtk_widget_show_all(window);
		// Handles the events caused by showing the window before a test starts.
		while (gtk_events_pending())
			gtk_main_iteration();
	}
	~Bars() { gtk_widget_destroy(window); }
};

TEST(Statusbar, CutRule)
{
	const std::string kanji = "\xe6\xbc\xa2";  // 3 bytes, one character
	struct Case {
		std::string in;
		std::string want;
	};
	// Line ends come off before measuring. Text of up to 76 bytes stays whole; longer text is cut
	// only if it has more than 60 characters, so 77 letters become 60 plus "..." while 60 kanji,
	// at 180 bytes, stay. The last case keeps 59 letters and one whole kanji.
	const Case cases[] = {
		{std::string(76, 'a'), std::string(76, 'a')},
		{std::string(77, 'a'), std::string(60, 'a') + "..."},
		{std::string(76, 'a') + "\r\n", std::string(76, 'a')},
		{"line\n\n", "line"},
		{repeat(kanji, 40), repeat(kanji, 40)},  // 120 bytes but 40 characters
		{repeat(kanji, 60), repeat(kanji, 60)},
		{repeat(kanji, 61), repeat(kanji, 60) + "..."},
		{std::string(59, 'a') + repeat(kanji, 10), std::string(59, 'a') + kanji + "..."},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(statusbar_line(cases[i].in.c_str()), cases[i].want);
	}
	// 0xff and 0xfe never occur in UTF-8, and the last two bytes are a kanji missing its third.
	std::string bad = statusbar_line((std::string(70, 'b') + "\xff\xfe\xe6\xbc").c_str());
	EXPECT_TRUE(g_utf8_validate(bad.c_str(), -1, nullptr));
}

TEST(Statusbar, PutsAndPopReachEveryBar)
{
	Bars bars;
	statusbar_puts(GTK_STATUSBAR(bars.bar1), (std::string(77, 'x') + "\n").c_str());
	EXPECT_EQ(shown(bars.bar1), std::string(60, 'x') + "...");
	EXPECT_EQ(shown(bars.bar2), "");

	statusbar_puts_all("Connecting to pop.example.org:110 ...\n");
	EXPECT_EQ(shown(bars.bar1), "Connecting to pop.example.org:110 ...");
	EXPECT_EQ(shown(bars.bar2), "Connecting to pop.example.org:110 ...");
	statusbar_puts_all("next\n");  // replaces, does not stack
	// A single pop must leave both bars empty; had the lines stacked, an older one would show
	// again.
	statusbar_pop_all();
	EXPECT_EQ(shown(bars.bar1), "");
	EXPECT_EQ(shown(bars.bar2), "");

	gtk_widget_destroy(bars.bar2);  // unregistered with its widget
	statusbar_puts_all("still fine\n");
	EXPECT_EQ(shown(bars.bar1), "still fine");
}

TEST(Statusbar, LogLinesReachTheBars)
{
	Bars bars;
	log_window_create();
	log_message("Retrieving messages\n");
	EXPECT_EQ(shown(bars.bar1), "Retrieving messages");
	log_warning("bad things\n");
	EXPECT_EQ(shown(bars.bar1), "Retrieving messages");  // never a warning
	// Verbosity is still off here, so the bar keeps the earlier message.
	log_print("POP3> STAT\n");
	EXPECT_EQ(shown(bars.bar1), "Retrieving messages");
	log_verbosity_set(TRUE);
	// The stray 0xff must arrive as U+FFFD, which is the three bytes ef bf bd.
	log_print("POP3< +OK 2 320 \xff\n");
	EXPECT_EQ(shown(bars.bar1), "POP3< +OK 2 320 \xef\xbf\xbd");
	log_verbosity_set(FALSE);
	log_print("POP3> QUIT\n");
	EXPECT_EQ(shown(bars.bar1), "POP3< +OK 2 320 \xef\xbf\xbd");
	// Runs while the bars still exist, as the fixture is destroyed only when the test returns.
	log_set_hooks(nullptr);
}

}  // namespace
