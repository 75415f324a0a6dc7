// The road of reading as a new user walks it: an MH folder made by nmh's
// inc from an mbox of real messages, opened from the folder tree in the
// main window, a message clicked, stepped through with "n" and "p", the
// message view's text and the folder tree's unread count followed.
#include "ui/summaryview.h"

#include "base/prefs_common.h"
#include "mail/mh_fixture.h"
#include "ui/folderview.h"
#include "ui/mainwindow.h"
#include "ui/messageview.h"
#include "ui/textview.h"
#include "widgets/dialog_driver.h"
#include "widgets/gtksctree.h"
#include "widgets/menu.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::run_command;
using testsupport::write_file;

namespace {

const char *const PY_TEST_DATA = "/usr/lib/python3.11/test/test_email/data";

class RoadOfReading : public mhtest::MhTest {
protected:
	void SetUp() override
	{
		MhTest::SetUp();
		prefs_common_read_config();
		prefs_common.open_unread_on_enter = FALSE;
		prefs_common.emulate_emacs = FALSE;
		if (!g_file_test(PY_TEST_DATA, G_FILE_TEST_IS_DIR))
			GTEST_SKIP() << "no real messages (libpython3.11-testsuite)";
		if (!g_file_test("/usr/bin/mh/inc", G_FILE_TEST_IS_EXECUTABLE))
			GTEST_SKIP() << "no nmh";

		// An mbox of the real messages, filed by nmh into the inbox.
		std::string mbox = home + "/real.mbox";
		std::string py =
			"import mailbox, glob, sys\n"
			"box = mailbox.mbox(sys.argv[2])\n"
			"n = 0\n"
			"for f in sorted(glob.glob(sys.argv[1] + '/msg_*.txt')):\n"
			"    with open(f, 'rb') as fp:\n"
			"        box.add(fp.read())\n"
			"    n += 1\n"
			"box.flush()\n"
			"print(n)\n";
		write_file(home + "/mkbox.py", py);
		std::string out;
		ASSERT_EQ(run_command("python3 " + home + "/mkbox.py " + PY_TEST_DATA + " " + mbox, &out), 0) << out;
		n_msgs = std::stoi(out);
		write_file(home + "/.mh_profile", "Path: Mail\n");
		ASSERT_EQ(run_command("cd " + home + " && HOME=" + home + " MH=" + home +
				      "/.mh_profile /usr/bin/mh/inc -file " + mbox +
				      " -notruncate -silent +inbox", &out), 0) << out;

		mainwin = main_window_create(SEPARATE_NONE);
		ASSERT_NE(mainwin, nullptr);
		ASSERT_NE(mainwin->summaryview, nullptr);
		ASSERT_NE(mainwin->messageview, nullptr);
		folderview_set(mainwin->folderview);
		gtk_widget_show(mainwin->window);
		dialogtest::pump();
		dialogtest::give_focus(mainwin->window);
		dialogtest::pump();
		sv = mainwin->summaryview;
	}

	std::string tree_unread()
	{
		GtkTreeIter it;
		if (!folderview_find_item(mainwin->folderview, inbox, &it))
			return "?";
		gchar *s = nullptr;
		gtk_tree_model_get(GTK_TREE_MODEL(mainwin->folderview->store), &it, FOLDER_COL_UNREAD, &s, -1);
		std::string r = s ? s : "";
		g_free(s);
		return r;
	}
	std::string shown_text()
	{
		char *t = textview_get_text(mainwin->messageview->textview);
		std::string s = t ? t : "";
		g_free(t);
		return s;
	}
	guint displayed_num()
	{
		GtkTreeIter it;
		return summary_row_get_iter(sv, sv->displayed, &it) ? summary_get_msgnum(sv, &it) : 0;
	}
	void key(guint keyval)
	{
		gtk_widget_grab_focus(sv->ctree);
		dialogtest::send_key(mainwin->window, keyval);
		dialogtest::pump();
	}
	void click_row(int n)
	{
		GtkTreeView *tv = GTK_TREE_VIEW(sv->ctree);
		GtkTreePath *p = gtk_tree_path_new_from_indices(n, -1);
		gtk_tree_view_scroll_to_cell(tv, p, nullptr, FALSE, 0, 0);
		dialogtest::pump();
		GdkRectangle r;
		gtk_tree_view_get_cell_area(tv, p, gtk_tree_view_get_column(tv, sv->column_position[COL_SUBJECT]), &r);
		gtk_tree_path_free(p);
		for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
			GdkEvent *ev = gdk_event_new(type);
			ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(tv)));
			ev->button.send_event = TRUE;
			ev->button.time = GDK_CURRENT_TIME;
			ev->button.x = r.x + r.width / 2;
			ev->button.y = r.y + r.height / 2;
			ev->button.button = 1;
			gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
			gtk_main_do_event(ev);
			gdk_event_free(ev);
		}
		dialogtest::pump();
	}

	int n_msgs = 0;
	MainWindow *mainwin = nullptr;
	SummaryView *sv = nullptr;
};

TEST_F(RoadOfReading, FolderTreeToListToMessageView)
{
	// Opening the inbox from the folder tree fills the list.
	folderview_select(mainwin->folderview, inbox);
	dialogtest::pump();
	ASSERT_EQ(sv->folder_item, inbox);
	GtkTreeModel *model = GTK_TREE_MODEL(gtk_sctree_get_store(GTK_SCTREE(sv->ctree)));
	int rows = 0;
	GtkTreeIter it;
	if (gtk_tree_model_get_iter_first(model, &it)) {
		do
			rows++;
		while (summary_row_next(sv, &it, &it));
	}
	EXPECT_EQ(rows, n_msgs);
	EXPECT_EQ(sv->counts.total_count, n_msgs);
	EXPECT_EQ(tree_unread(), std::to_string(n_msgs));
	EXPECT_EQ(displayed_num(), 0u);

	// A click shows the first message: its text, one unread fewer.
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, TRUE));  // flat, as the user's "Update" reads it
	click_row(0);
	EXPECT_EQ(displayed_num(), 1u);
	std::string first = shown_text();
	EXPECT_NE(first.find("Do you like this message?"), std::string::npos) << first;
	EXPECT_EQ(tree_unread(), std::to_string(n_msgs - 1));

	key(GDK_KEY_n);
	EXPECT_EQ(displayed_num(), 2u);
	std::string second = shown_text();
	EXPECT_NE(second, first);
	EXPECT_FALSE(second.empty());  // a digest: the part view's text for now
	EXPECT_EQ(tree_unread(), std::to_string(n_msgs - 2));
	key(GDK_KEY_p);
	EXPECT_EQ(displayed_num(), 1u);
	EXPECT_EQ(shown_text(), first);
	EXPECT_EQ(tree_unread(), std::to_string(n_msgs - 2));

	// Keys pressed in the text pane go to the list.
	gtk_widget_grab_focus(GTK_WIDGET(mainwin->messageview->textview->text));
	dialogtest::send_key(mainwin->window, GDK_KEY_n);
	dialogtest::pump();
	EXPECT_EQ(displayed_num(), 2u);

	// "v" on the displayed message hides the message view's pane; again
	// shows it with the selected message.
	key(GDK_KEY_v);
	EXPECT_FALSE(gtk_widget_get_visible(mainwin->message_pane));
	EXPECT_EQ(displayed_num(), 0u);
	key(GDK_KEY_v);
	EXPECT_TRUE(gtk_widget_get_visible(mainwin->message_pane));
	EXPECT_EQ(displayed_num(), 2u);

	// The main menu's Go to items and the toolbar's Next button.
	GtkWidget *next_item = menu_get_item(mainwin->menu_factory, "/Summary/Go to/Next message");
	ASSERT_NE(next_item, nullptr);
	EXPECT_TRUE(gtk_widget_is_sensitive(next_item));
	gtk_menu_item_activate(GTK_MENU_ITEM(next_item));
	dialogtest::pump();
	EXPECT_EQ(displayed_num(), 3u);
	gtk_menu_item_activate(GTK_MENU_ITEM(menu_get_item(mainwin->menu_factory, "/Summary/Go to/Prev message")));
	dialogtest::pump();
	EXPECT_EQ(displayed_num(), 2u);
	g_signal_emit_by_name(mainwin->next_btn, "clicked");
	dialogtest::pump();
	EXPECT_EQ(displayed_num(), 4u);  // the first unread after the selected row
	EXPECT_EQ(tree_unread(), std::to_string(n_msgs - 4));

	if (const char *shot = g_getenv("MIRELANT_SCREENSHOT")) {
		gtk_window_resize(GTK_WINDOW(mainwin->window), 900, 640);
		for (int i = 0; i < 20; i++) {
			dialogtest::pump();
			g_usleep(20000);
		}
		GdkWindow *w = gtk_widget_get_window(mainwin->window);
		GdkPixbuf *pb = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w),
							   gdk_window_get_height(w));
		if (pb) {
			gdk_pixbuf_save(pb, shot, "png", nullptr, nullptr);
			g_object_unref(pb);
		}
	}
}

}  // namespace
