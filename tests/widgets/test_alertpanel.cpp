/*
 * Tests the modal alert panels by answering each one from a poll timer that runs inside the
 * panel's own nested main loop. A step must be queued on the driver before the panel is opened,
 * because the opening call does not return until the panel is answered. The step's action records
 * what is on the screen into locals captured by reference and closes the panel; the checks follow
 * once the call has returned. Two counting hooks stand in for the lock, and the fixture resets
 * them for each test.
 */
#include "widgets/alertpanel.h"

#include "base/log.h"
#include "dialog_driver.h"
#include "widgets/manage_window.h"

#include <string>

using namespace dialogtest;

namespace {

// Locks held now. The hooks take no data argument, so their counts have to live at file level.
int lock_count = 0;
// Highest lock_count since SetUp; it shows a lock taken twice at once, which a final count of 0
// would hide.
int lock_peak = 0;

void count_lock()
{
	lock_count++;
	lock_peak = std::max(lock_peak, lock_count);
}

void count_unlock()
{
	if (lock_count > 0)
		lock_count--;
}

class AlertPanelTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		lock_count = lock_peak = 0;
		AlertLockHooks hooks = {count_lock, count_unlock};
		alertpanel_set_lock_hooks(&hooks);
	}
	void TearDown() override
	{
		// The hooks are global to the panels, so they go back to none for the next test.
		alertpanel_set_lock_hooks(nullptr);
		EXPECT_TRUE(shown_windows(nullptr).empty()) << "a panel stayed on the screen";
	}
	// Destroyed with the fixture, which removes the timers of steps that never ran before a later
	// test could run their actions on dead locals.
	Driver driver;
};

std::vector<std::string> button_labels(GtkWidget *win)
{
	std::vector<std::string> out;
	for (GtkWidget *b : visible_buttons(win))
		out.push_back(gtk_button_get_label(GTK_BUTTON(b)));
	return out;
}

GtkWidget *default_button(GtkWidget *win)
{
	for (GtkWidget *b : visible_buttons(win))
		if (gtk_widget_has_default(b))
			return b;
	return nullptr;
}

TEST_F(AlertPanelTest, DefaultButtonRulesAndReturnAnswersTheDefault)
{
	// A leading '+' on the second or third label makes that button the default and is not shown.
	// The last one wins, so "A", "+B", "+C" answers 2; with none the first button is the default,
	// and three null labels give a single OK.
	struct Case {
		const char *b1, *b2, *b3;
		std::vector<std::string> shown;
		int answer;  // index of the default button, which Return presses
	} cases[] = {
		{nullptr, nullptr, nullptr, {"OK"}, 0},
		{"Yes", "+No", nullptr, {"Yes", "No"}, 1},
		{"Yes", "No", nullptr, {"Yes", "No"}, 0},
		{"A", "B", "C", {"A", "B", "C"}, 0},
		{"A", "+B", "C", {"A", "B", "C"}, 1},
		{"A", "B", "+C", {"A", "B", "C"}, 2},
		{"A", "+B", "+C", {"A", "B", "C"}, 2},
		{"+A", nullptr, nullptr, {"+A"}, 0},  // only the later labels lose the '+'
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		const Case &c = cases[i];
		std::vector<std::string> shown;
		// No real count is -1, so a step that never ran fails the check below.
		int lock_while_open = -1;
		bool focus_on_default = false;
		driver.when_shown("Question", [&](GtkWidget *win) {
			shown = button_labels(win);
			lock_while_open = lock_count;
			GtkWidget *def = default_button(win);
			// Being the default and having the focus are separate states in GTK, so both are
			// checked on the same button.
			focus_on_default = def && gtk_window_get_focus(GTK_WINDOW(win)) == def;
			send_key(win, GDK_KEY_Return);
		});
		AlertValue v = alertpanel("Question", "Really?", c.b1, c.b2, c.b3);
		EXPECT_EQ(v, c.answer);
		EXPECT_EQ(shown, c.shown);
		EXPECT_TRUE(focus_on_default);
		EXPECT_EQ(lock_while_open, 1);
		EXPECT_EQ(lock_count, 0);
	}
}

TEST_F(AlertPanelTest, EveryWayOfClosingEndsTheWaitOnceAndReleasesTheLock)
{
	struct Case {
		const char *name;
		std::function<void(GtkWidget *)> act;
		int answer;
	} cases[] = {
		{"first", [](GtkWidget *w) { gtk_button_clicked(GTK_BUTTON(visible_buttons(w)[0])); }, 0},
		{"second", [](GtkWidget *w) { gtk_button_clicked(GTK_BUTTON(visible_buttons(w)[1])); }, 1},
		{"escape", [](GtkWidget *w) { send_key(w, GDK_KEY_Escape); }, 2},
		{"close button", [](GtkWidget *w) { send_delete(w); }, 2},
		// Two clicks in one go: the first answer stands.
		{"double", [](GtkWidget *w) {
			 gtk_button_clicked(GTK_BUTTON(visible_buttons(w)[1]));
			 gtk_button_clicked(GTK_BUTTON(visible_buttons(w)[1]));
		 }, 1},
		{"destroyed", [](GtkWidget *w) { gtk_widget_destroy(w); }, 2},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The title can serve every round because a step that ran has removed its timer, which
		// leaves the new step to answer.
		driver.when_shown("Delete", c.act);
		// Two buttons only: close and Escape still answer 2.
		AlertValue v = alertpanel("Delete", "Delete this folder?", "Yes", "+No", nullptr);
		EXPECT_EQ(v, c.answer);
		EXPECT_EQ(lock_count, 0);
		// The peak is not reset between rounds, so 1 here covers each panel opened so far.
		EXPECT_EQ(lock_peak, 1);
		// Lets pending events and idle calls run, so that the check sees the windows as they end
		// up.
		pump();
		EXPECT_TRUE(shown_windows("Delete").empty());
	}
}

TEST_F(AlertPanelTest, SecondPanelWhileOneWaitsIsRefusedAndShowsNothing)
{
	// 99 is neither an answer nor the refusal value -1, so an inner call that was never made would
	// show.
	int inner = 99;
	size_t windows_during = 0;
	int lock_during_inner = -1;
	driver.when_shown("Outer", [&](GtkWidget *win) {
		// All three calls run inside the outer panel's wait and must return at once: no step is
		// queued to answer them.
		inner = alertpanel("Inner", "second", nullptr, nullptr, nullptr);
		alertpanel_message("Inner", "third");
		alertpanel_error("fourth %d", 4);
		windows_during = shown_windows(nullptr).size();
		lock_during_inner = lock_count;
		gtk_button_clicked(GTK_BUTTON(visible_buttons(win)[0]));
	});
	EXPECT_EQ(alertpanel("Outer", "first", nullptr, nullptr, nullptr), ALERT_BUTTON1);
	EXPECT_EQ(inner, -1);
	EXPECT_EQ(windows_during, 1u);
	// The refused calls neither took the lock again nor released the one the outer panel holds.
	EXPECT_EQ(lock_during_inner, 1);
	EXPECT_EQ(lock_count, 0);

	// Once closed, the next panel opens again.
	driver.when_shown("Again", [](GtkWidget *w) { send_key(w, GDK_KEY_Escape); });
	EXPECT_EQ(alertpanel("Again", "x", nullptr, nullptr, nullptr), ALERT_BUTTON3);
}

std::string message_of(GtkWidget *win)
{
	// Labels in order: the title line, the message, then the button labels.
	auto texts = label_texts(win);
	return texts.size() > 1 ? texts[1] : std::string();
}

TEST_F(AlertPanelTest, FormattedMessagesAreCutOnACharacterAndLoseTheirLineEnd)
{
	// Texts are cut to 255 bytes, so 300 become 255. In straddle the two-byte character takes
	// bytes 255 and 256, so the cut falls back to 254 rather than leave half of it.
	std::string long_text(300, 'x');
	// 254 bytes, then a two-byte character that would straddle byte 255.
	std::string straddle = std::string(254, 'a') + "\xc3\xa9" + "tail";
	struct Case {
		// Lambdas without captures convert to this plain pointer, which lets one table drive three
		// variadic functions.
		void (*show)(const char *);
		std::string text;
		const char *title;
		std::string expected;
	} cases[] = {
		{[](const char *s) { alertpanel_error("%s", s); }, long_text, "Error", std::string(255, 'x')},
		{[](const char *s) { alertpanel_notice("%s", s); }, "Mail sent.\n", "Notice", "Mail sent."},
		{[](const char *s) { alertpanel_warning("%s", s); }, "two\r\n\n", "Warning", "two"},
		{[](const char *s) { alertpanel_error("%s", s); }, straddle, "Error", std::string(254, 'a')},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		std::string shown;
		std::vector<std::string> buttons;
		driver.when_shown(cases[i].title, [&](GtkWidget *win) {
			shown = message_of(win);
			buttons = button_labels(win);
			send_key(win, GDK_KEY_Return);
		});
		cases[i].show(cases[i].text.c_str());
		EXPECT_EQ(shown, cases[i].expected);
		EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
		EXPECT_EQ(lock_count, 0);
	}
}

TEST_F(AlertPanelTest, BrokenTextIsShownAsValidUtf8)
{
	std::string shown, title;
	// The step waits for the repaired title: the byte ff is not valid UTF-8 and becomes U+FFFD,
	// the bytes ef bf bd.
	driver.when_shown("Bad \xef\xbf\xbd title", [&](GtkWidget *win) {
		shown = message_of(win);
		title = gtk_window_get_title(GTK_WINDOW(win));
		send_key(win, GDK_KEY_Escape);
	});
	EXPECT_EQ(alertpanel("Bad \xff title", "caf\xe9 \xc3\xa9", nullptr, nullptr, nullptr),
		  ALERT_BUTTON3);
	EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));
	// The lone e9 is replaced, while the valid pair c3 a9 passes unchanged.
	EXPECT_EQ(shown, "caf\xef\xbf\xbd \xc3\xa9");
}

TEST_F(AlertPanelTest, PanelIsModalAndTransientForTheFocusWindow)
{
	GtkWidget *main_win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(main_win), "Main");
	gtk_widget_show(main_win);
	// Reports the focus by a direct call, so the test does not depend on a window manager to give
	// it.
	manage_window_focus_in(main_win, nullptr, nullptr);

	bool modal = false;
	GtkWindow *parent = nullptr;
	driver.when_shown("Notice", [&](GtkWidget *win) {
		modal = gtk_window_get_modal(GTK_WINDOW(win));
		parent = gtk_window_get_transient_for(GTK_WINDOW(win));
		send_key(win, GDK_KEY_Return);
	});
	alertpanel_notice("hello");
	EXPECT_TRUE(modal);
	EXPECT_EQ(parent, GTK_WINDOW(main_win));
	// TearDown expects no visible window, so the parent has to go here.
	gtk_widget_destroy(main_win);
}

TEST_F(AlertPanelTest, WithoutHooksThePanelStillWorks)
{
	// Takes away what SetUp installed; the count then has to stay at 0.
	alertpanel_set_lock_hooks(nullptr);
	driver.when_shown("Plain", [](GtkWidget *w) { send_delete(w); });
	EXPECT_EQ(alertpanel("Plain", "no lock", "OK", nullptr, nullptr), ALERT_BUTTON3);
	EXPECT_EQ(lock_count, 0);
}

}  // namespace
