// The sending hooks on real widgets: the progress window and the password
// prompt as the user meets them.
#include "ui/send_gtk.h"

#include "mail/send.h"
#include "widgets/dialog_driver.h"
#include "widgets/progressdialog.h"

#include <gtest/gtest.h>

using namespace dialogtest;

namespace {

// Exercises the GTK sending hooks through the widgets they put up. SetUp registers the hooks and
// TearDown removes them, so none stay installed between tests. The progress test calls the dialog
// functions directly and reads the first list row, while the password test answers its prompt from
// a handler that the driver runs.
class SendGtk : public ::testing::Test {
protected:
	void SetUp() override { send_gtk_register(); }
	void TearDown() override
	{
		send_set_hooks(nullptr);
		pump();
	}
	Driver driver;
};

std::string row_text(ProgressDialog *p, int col)
{
	GtkTreeIter iter;
	// An empty list and a null cell both come back as "", so callers cannot tell them apart.
	if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(p->store), &iter, nullptr, 0))
		return "";
	gchar *s = nullptr;
	gtk_tree_model_get(GTK_TREE_MODEL(p->store), &iter, col, &s, -1);
	std::string out = s ? s : "";
	g_free(s);
	return out;
}

}  // namespace

TEST_F(SendGtk, ProgressWindowShowsTheServerAndOnlyCancelStopsIt)
{
	SendProgressDialog *d = send_progress_dialog_create("smtp.example.org");
	ASSERT_NE(d->dialog, nullptr);
	auto *p = static_cast<ProgressDialog *>(d->dialog);
	pump();
	EXPECT_TRUE(gtk_widget_get_visible(p->window));
	EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(p->window)));
	EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(p->window)), "Sending message");
	EXPECT_EQ(row_text(p, PROGRESS_COL_ACCOUNT), "smtp.example.org");
	EXPECT_EQ(row_text(p, PROGRESS_COL_STATUS), "Standby");

	// The window's close button does nothing.
	send_delete(p->window);
	// Events are run first, so that a hide or destroy caused by the close would show up in the
	// checks.
	pump();
	EXPECT_TRUE(gtk_widget_get_visible(p->window));
	EXPECT_FALSE(d->cancelled);

	gtk_button_clicked(GTK_BUTTON(p->cancel_btn));
	EXPECT_TRUE(d->cancelled);
	send_progress_dialog_destroy(d);
	pump();
	EXPECT_TRUE(shown_windows("Sending message").empty());
}

TEST_F(SendGtk, PasswordPromptHidesWhatIsTyped)
{
	bool hidden = false;
	std::string prompt;
	// Registered before send_query_password, which returns only after the prompt is answered; the
	// captured locals outlive that call.
	driver.when_shown("Input password", [&](GtkWidget *w) {
		for (const auto &t : label_texts(w))
			if (t.rfind("Input password for", 0) == 0)
				prompt = t;
		for (GtkWidget *e : find_all(w, GTK_TYPE_ENTRY)) {
			// Entries not on display are passed over, or one of them could overwrite the result in
			// hidden.
			if (!gtk_widget_is_visible(e))
				continue;
			hidden = !gtk_entry_get_visibility(GTK_ENTRY(e));
			gtk_entry_set_text(GTK_ENTRY(e), "typed-secret");
		}
		gtk_button_clicked(GTK_BUTTON(find_button(w, "OK")));
	});
	char *pass = send_query_password("smtp.example.org", "tester");
	ASSERT_NE(pass, nullptr);
	EXPECT_STREQ(pass, "typed-secret");
	EXPECT_TRUE(hidden);
	EXPECT_EQ(prompt, "Input password for tester on smtp.example.org:");
	g_free(pass);
}
