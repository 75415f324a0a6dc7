/*
 * Tests the modal file chooser call, answering each chooser from a timer inside its nested main
 * loop. The helper ask queues a step and then opens the chooser, so the step's action has run by
 * the time ask returns. Each test has a private home with two directories, and startup_dir names
 * the one where the first chooser opens. An accepted choice moves that starting point for the next
 * call; a cancelled one leaves it.
 */
#include "widgets/filesel.h"

#include "base/defs.h"
#include "dialog_driver.h"
#include "support/testhome.h"

#include <glib/gstdio.h>
#include <string>

using namespace dialogtest;

namespace {

// The chooser loads its folder after it is shown.
bool folder_loaded(GtkWidget *w)
{
	gchar *f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(w));
	g_free(f);
	return f != nullptr;
}

void accept(GtkWidget *w)
{
	// Returns at once and responds later from a timer, so a file has to be selected before this
	// call.
	keep_accepting(w);
}

class FileselTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		start = home + "/start";
		other = home + "/other";
		g_mkdir(start.c_str(), 0700);
		g_mkdir(other.c_str(), 0700);
		testsupport::write_file(start + "/a.mbox", "From x\n");
		testsupport::write_file(other + "/b.mbox", "From y\n");
		// Start-up's directory, where the first chooser opens.
		startup_dir = g_strdup(start.c_str());
	}
	void TearDown() override
	{
		g_free(startup_dir);
		// startup_dir outlives the fixture, so it must not keep the freed pointer.
		startup_dir = nullptr;
		EXPECT_TRUE(shown_windows(nullptr).empty());
		TestHome::TearDown();
	}
	std::string ask(GtkFileChooserAction action, const char *preset,
			std::function<void(GtkWidget *)> act)
	{
		// The action waits for folder_loaded, since it may read the current folder or select a
		// file in it.
		driver.when_shown("Select file", std::move(act), folder_loaded);
		const gchar *r = filesel_select_file("Select file", preset, action);
		// Null becomes "(null)" so that it compares as a string; it cannot be mistaken for a
		// choice, as the expected ones are full paths.
		return r ? r : "(null)";
	}
	std::string start, other;
	Driver driver;
};

std::string folder_of(GtkWidget *w)
{
	gchar *f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(w));
	std::string out = f ? f : "";
	g_free(f);
	return out;
}

TEST_F(FileselTest, AcceptedChoiceMovesTheStartDirectory)
{
	std::string first_folder, second_folder, third_folder;
	bool modal = false;
	std::string chosen = ask(GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, [&](GtkWidget *w) {
		first_folder = folder_of(w);
		modal = gtk_window_get_modal(GTK_WINDOW(w));
		gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(w), (other + "/b.mbox").c_str());
		accept(w);
	});
	EXPECT_EQ(first_folder, start);
	EXPECT_TRUE(modal);
	EXPECT_EQ(chosen, other + "/b.mbox");

	// Escape: nothing chosen, the directory stays.
	chosen = ask(GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, [&](GtkWidget *w) {
		second_folder = folder_of(w);
		send_key(w, GDK_KEY_Escape);
	});
	EXPECT_EQ(second_folder, other);
	EXPECT_EQ(chosen, "(null)");

	chosen = ask(GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, [&](GtkWidget *w) {
		third_folder = folder_of(w);
		send_delete(w);
	});
	EXPECT_EQ(third_folder, other);
	EXPECT_EQ(chosen, "(null)");
}

TEST_F(FileselTest, SaveTakesABareNameInTheStartDirectory)
{
	std::string name;
	std::string chosen = ask(GTK_FILE_CHOOSER_ACTION_SAVE, "part.txt", [&](GtkWidget *w) {
		gchar *n = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(w));
		name = n ? n : "";
		g_free(n);
		accept(w);
	});
	EXPECT_EQ(name, "part.txt");
	EXPECT_EQ(chosen, start + "/part.txt");

	// A full path goes where it says.
	chosen = ask(GTK_FILE_CHOOSER_ACTION_SAVE, (other + "/out.mbox").c_str(),
		     [&](GtkWidget *w) { accept(w); });
	EXPECT_EQ(chosen, other + "/out.mbox");

	// The last answer, still owned by the chooser, offered again.
	driver.when_shown("Select file", accept, folder_loaded);
	const gchar *last = filesel_select_file("Select file", (other + "/again.mbox").c_str(),
						GTK_FILE_CHOOSER_ACTION_SAVE);
	ASSERT_NE(last, nullptr);
	driver.when_shown("Select file", accept, folder_loaded);
	// last points into the chooser's own storage, so the preset must be read before the new answer
	// replaces it.
	const gchar *again = filesel_select_file("Select file", last, GTK_FILE_CHOOSER_ACTION_SAVE);
	EXPECT_EQ(std::string(again ? again : "(null)"), other + "/again.mbox");
}

TEST_F(FileselTest, CancelGivesNoneAndASecondChooserIsRefused)
{
	std::string inner = "unset";
	std::string chosen = ask(GTK_FILE_CHOOSER_ACTION_OPEN, "a.mbox", [&](GtkWidget *w) {
		// Opened while the outer chooser waits, with no step to answer it: it has to return null
		// at once.
		const gchar *r = filesel_select_file("Inner", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN);
		inner = r ? r : "(null)";
		gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
	});
	EXPECT_EQ(chosen, "(null)");
	EXPECT_EQ(inner, "(null)");
	EXPECT_TRUE(shown_windows("Inner").empty());

	// The preset file of the start directory is the one chosen by OK.
	chosen = ask(GTK_FILE_CHOOSER_ACTION_OPEN, "a.mbox", [&](GtkWidget *w) { accept(w); });
	// The cancelled chooser did not move the starting directory, so the bare name still resolves
	// in start.
	EXPECT_EQ(chosen, start + "/a.mbox");
}

}  // namespace
