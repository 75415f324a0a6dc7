/*
 * Drives the input dialog through its plain, combo and hidden-text calls and checks the returned
 * string and the window's state. Such a call waits for its answer unless a dialog is already open,
 * so a test first gives driver.when_shown a title and a callback and then makes the call. The
 * callback reads and works the widgets and leaves its findings in captured locals, which are
 * checked once the call is back. Results go through take, which frees them and turns NULL into
 * "(null)", so that a cancelled request compares like any other answer.
 */
#include "widgets/inputdialog.h"

#include "base/log.h"
#include "dialog_driver.h"

#include <string>

using namespace dialogtest;

namespace {

class InputDialogTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		// The flag is global and the hidden-text test sets it, so it is cleared here to keep it
		// out of the tests that follow.
		debug_mode = 0;
		EXPECT_TRUE(shown_windows(nullptr).empty()) << "the dialog stayed on the screen";
	}
	Driver driver;
};

GtkWidget *visible_entry(GtkWidget *win)
{
	// The dialog has a plain entry and one inside the combo. gtk_widget_is_visible also looks at
	// the parents, so an entry in a hidden combo is passed over even when its own flag is set.
	for (GtkWidget *e : find_all(win, GTK_TYPE_ENTRY))
		if (gtk_widget_is_visible(e))
			return e;
	return nullptr;
}

GtkWidget *ok_button(GtkWidget *win)
{
	return find_button(win, "OK");
}

std::string take(gchar *s)
{
	std::string out = s ? s : "(null)";
	g_free(s);
	return out;
}

TEST_F(InputDialogTest, AnswersAndCancels)
{
	struct Case {
		const char *name;
		const char *preset;
		std::function<void(GtkWidget *)> act;
		std::string expected;
	} cases[] = {
		{"default accepted", "inbox", [](GtkWidget *w) { gtk_button_clicked(GTK_BUTTON(ok_button(w))); }, "inbox"},
		{"emptied then OK", "inbox", [](GtkWidget *w) {
			 // An emptied entry is answered with NULL and not with an empty string, the same
			 // result as Cancel.
			 gtk_entry_set_text(GTK_ENTRY(visible_entry(w)), "");
			 gtk_button_clicked(GTK_BUTTON(ok_button(w)));
		 }, "(null)"},
		{"typed, Return in the entry", nullptr, [](GtkWidget *w) {
			 gtk_entry_set_text(GTK_ENTRY(visible_entry(w)), "lpr -P x");
			 g_signal_emit_by_name(visible_entry(w), "activate");
		 }, "lpr -P x"},
		{"Return key", "abc", [](GtkWidget *w) { send_key(w, GDK_KEY_Return); }, "abc"},
		{"Cancel", "abc", [](GtkWidget *w) { gtk_button_clicked(GTK_BUTTON(find_button(w, "Cancel"))); }, "(null)"},
		{"Escape", "abc", [](GtkWidget *w) { send_key(w, GDK_KEY_Escape); }, "(null)"},
		{"close button", "abc", [](GtkWidget *w) { send_delete(w); }, "(null)"},
		{"OK twice", "twice", [](GtkWidget *w) {
			 gtk_button_clicked(GTK_BUTTON(ok_button(w)));
			 // Comes while input_dialog has yet to return; getting "twice" back shows that the
			 // first answer stands.
			 gtk_button_clicked(GTK_BUTTON(find_button(w, "Cancel")));
		 }, "twice"},
	};
	GtkWidget *window = nullptr;
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string label, preset;
		GtkWidget *seen = nullptr;
		driver.when_shown("New folder", [&](GtkWidget *w) {
			seen = w;
			label = label_texts(w)[0];
			preset = gtk_entry_get_text(GTK_ENTRY(visible_entry(w)));
			c.act(w);
		});
		EXPECT_EQ(take(input_dialog("New folder", "Input the name of new folder:", c.preset)),
			  c.expected);
		EXPECT_EQ(label, "Input the name of new folder:");
		EXPECT_EQ(preset, c.preset ? c.preset : "");
		// One window serves every request.
		if (!window)
			window = seen;
		// Trivially true in the first case, which sets window; later cases must get the same
		// widget, hidden between requests and not destroyed.
		EXPECT_EQ(seen, window);
		EXPECT_FALSE(gtk_widget_get_visible(window));
	}
}

TEST_F(InputDialogTest, PresetIsSelectedWithTheCursorAtItsStart)
{
	// The -1 values cannot pass, so a callback that never ran fails the checks. "drafts" has 6
	// characters, hence the selection 0 to 6.
	int start = -1, end = -1, pos = -1;
	driver.when_shown("Rename", [&](GtkWidget *w) {
		GtkWidget *e = visible_entry(w);
		gtk_editable_get_selection_bounds(GTK_EDITABLE(e), &start, &end);
		pos = gtk_editable_get_position(GTK_EDITABLE(e));
		send_key(w, GDK_KEY_Escape);
	});
	EXPECT_EQ(take(input_dialog("Rename", "New name:", "drafts")), "(null)");
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 6);
	EXPECT_EQ(pos, 0);
}

TEST_F(InputDialogTest, RequestWhileOpenGivesNoneAtOnce)
{
	std::string inner = "unset";
	size_t windows_during = 0;
	driver.when_shown("Outer", [&](GtkWidget *w) {
		// Called from inside the outer dialog's wait. It must come back with NULL at once and
		// leave the outer entry alone, which still answers "kept" and not "x".
		inner = take(input_dialog("Inner", "second", "x"));
		windows_during = shown_windows(nullptr).size();
		gtk_button_clicked(GTK_BUTTON(ok_button(w)));
	});
	EXPECT_EQ(take(input_dialog("Outer", "first", "kept")), "kept");
	EXPECT_EQ(inner, "(null)");
	EXPECT_EQ(windows_during, 1u);
}

TEST_F(InputDialogTest, ComboOffersTheChoicesOrOneEmptyChoice)
{
	GList *list = nullptr;
	// The strings are literals the list does not own, which is why g_list_free, and not a variant
	// freeing the data, ends the test.
	list = g_list_append(list, (gpointer) "mozilla %s");
	list = g_list_append(list, (gpointer) "lynx %s");

	struct Case {
		GList *list;
		int rows;
		const char *preset;
		const char *typed;  // NULL: accept what is there
		std::string expected;
	} cases[] = {
		{list, 2, "lynx %s", nullptr, "lynx %s"},
		{nullptr, 1, nullptr, "w3m %s", "w3m %s"},
		{nullptr, 1, nullptr, nullptr, "(null)"},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		int rows = -1;
		std::string first;
		bool plain_entry_hidden = false;
		driver.when_shown("Open with", [&](GtkWidget *w) {
			GtkWidget *combo = find_all(w, GTK_TYPE_COMBO_BOX_TEXT)[0];
			GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
			// A NULL parent counts the top-level rows; a NULL list must still give one row, with
			// empty text.
			rows = gtk_tree_model_iter_n_children(model, nullptr);
			GtkTreeIter iter;
			gchar *text = nullptr;
			if (gtk_tree_model_get_iter_first(model, &iter))
				gtk_tree_model_get(model, &iter, 0, &text, -1);
			first = text ? text : "";
			g_free(text);
			GtkWidget *entry = visible_entry(w);
			plain_entry_hidden = entry == gtk_bin_get_child(GTK_BIN(combo));
			if (cases[i].typed)
				gtk_entry_set_text(GTK_ENTRY(entry), cases[i].typed);
			g_signal_emit_by_name(entry, "activate");
		});
		EXPECT_EQ(take(input_dialog_combo("Open with", "Program:", cases[i].preset, cases[i].list)),
			  cases[i].expected);
		EXPECT_EQ(rows, cases[i].rows);
		EXPECT_EQ(first, cases[i].list ? "mozilla %s" : "");
		EXPECT_TRUE(plain_entry_hidden);
	}
	g_list_free(list);
}

// Every line the program could write anywhere while a password is typed.
struct Outputs {
	std::string glib;
	std::string window;
	// window_append gets no user data, so the callbacks find their target through this pointer,
	// which must be set before they are installed.
	static Outputs *current;
	static void glib_handler(const gchar *, GLogLevelFlags, const gchar *m, gpointer)
	{
		current->glib += m;
	}
	static void window_append(const char *text, LogType) { current->window += text; }
};
Outputs *Outputs::current = nullptr;

TEST_F(InputDialogTest, HiddenEntryTextReachesNoOutput)
{
	const char *secret = "s3cr3t-Pa55";
	debug_mode = 1;
	Outputs out;
	Outputs::current = &out;
	// GLib handlers are per domain, so the default domain and "Mirelant" need one each.
	guint handler = g_log_set_handler(nullptr, (GLogLevelFlags)G_LOG_LEVEL_MASK,
					  Outputs::glib_handler, nullptr);
	guint handler2 = g_log_set_handler("Mirelant", (GLogLevelFlags)G_LOG_LEVEL_MASK,
					   Outputs::glib_handler, nullptr);
	LogHooks hooks = {Outputs::window_append, nullptr};
	log_set_hooks(&hooks);

	bool hidden = false;
	driver.when_shown("Input password", [&](GtkWidget *w) {
		GtkWidget *e = visible_entry(w);
		hidden = !gtk_entry_get_visibility(GTK_ENTRY(e));
		gtk_entry_set_text(GTK_ENTRY(e), secret);
		send_key(w, GDK_KEY_Return);
	});
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	std::string answer = take(input_dialog_with_invisible(
		"Input password", "Input password for user on pop.example.org:", nullptr));
	// The visible entry logs its answer, which shows the capture works.
	driver.when_shown("Name", [](GtkWidget *w) { send_key(w, GDK_KEY_Return); });
	std::string visible = take(input_dialog("Name", "Name:", "visible-answer"));
	std::string stdout_text = testing::internal::GetCapturedStdout();
	std::string stderr_text = testing::internal::GetCapturedStderr();

	// The hooks write into the local out, so they and the handlers are removed before it goes out
	// of scope.
	log_set_hooks(nullptr);
	g_log_remove_handler(nullptr, handler);
	g_log_remove_handler("Mirelant", handler2);

	EXPECT_TRUE(hidden);
	EXPECT_EQ(answer, secret);
	EXPECT_EQ(visible, "visible-answer");
	EXPECT_NE(stdout_text.find("return string = visible-answer"), std::string::npos);
	for (const std::string *s : {&stdout_text, &stderr_text, &out.glib, &out.window})
		EXPECT_EQ(s->find(secret), std::string::npos) << *s;

	// Nor does it stay in the hidden window for the next request to find.
	std::string left = "unset";
	driver.when_shown("Again", [&](GtkWidget *w) {
		left = gtk_entry_get_text(GTK_ENTRY(visible_entry(w)));
		send_key(w, GDK_KEY_Escape);
	});
	EXPECT_EQ(take(input_dialog_with_invisible("Again", "x", nullptr)), "(null)");
	EXPECT_EQ(left, "");
}

}  // namespace
