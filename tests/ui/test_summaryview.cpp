// The message list on a real MH folder under Xvfb: showing, the rows, the
// status line, the cache and mark files, keys, clicks and the row choice.
#include "ui/summaryview.h"

#include "base/prefs_common.h"
#include "mail/account.h"
#include "mail/prefs_account.h"
#include "mail/mh_fixture.h"
#include "mail/procmsg.h"
#include "widgets/dialog_driver.h"
#include "widgets/gtksctree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::path_exists;
using testsupport::read_file;

namespace {

constexpr int N_MSGS = 300;

// Messages one hour apart from a fixed start, numbered subjects, every
// seventh from a second sender.
mhtest::Msg numbered_msg(int n)
{
	mhtest::Msg m;
	GDateTime *t = g_date_time_new_utc(2004, 1, 5, 0, 0, 0);
	GDateTime *d = g_date_time_add_hours(t, n);
	char *date = g_date_time_format(d, "%a, %d %b %Y %H:%M:%S +0000");
	m.date = date;
	g_free(date);
	g_date_time_unref(d);
	g_date_time_unref(t);
	m.subject = "Message " + std::to_string(n);
	if (n % 7 == 0)
		m.from = "Carol <carol@example.net>";
	m.body = std::string((size_t)(n * 10), 'x') + "\n";
	return m;
}

class SummaryViewTest : public mhtest::MhTest {
protected:
	void SetUp() override
	{
		MhTest::SetUp();
		prefs_common_read_config();
		prefs_common.open_inbox_on_inc = FALSE;
		prefs_common.open_unread_on_enter = FALSE;
		prefs_common.emulate_emacs = FALSE;
		prefs_common.enable_swap_from = FALSE;
		g_free(prefs_common.date_format);
		prefs_common.date_format = g_strdup("%Y-%m-%d %H:%M");
		setenv("TZ", "UTC", 1);
		tzset();

		sv = summary_create();
		sv->marked_color = GdkRGBA{0, 0, 1, 1};
		sv->dim_color = GdkRGBA{0.53, 0.53, 0.53, 1};
		window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		gtk_window_set_default_size(GTK_WINDOW(window), 700, 400);
		gtk_container_add(GTK_CONTAINER(window), sv->vbox);
		gtk_widget_show_all(window);
		summary_init(sv);
		dialogtest::pump();
		dialogtest::give_focus(window);
		dialogtest::pump();
	}
	void TearDown() override
	{
		summary_clear_list(sv);
		gtk_widget_destroy(window);
		dialogtest::pump();
		MhTest::TearDown();
	}

	void fill_inbox(int n)
	{
		for (int i = 1; i <= n; i++)
			mhtest::write_msg(inbox, i, numbered_msg(i));
	}

	GtkSCTree *tree() { return GTK_SCTREE(sv->ctree); }
	GtkTreeModel *model() { return GTK_TREE_MODEL(gtk_sctree_get_store(tree())); }

	std::string text(GtkTreeIter *iter, SummaryColumnType type)
	{
		gchar *s = nullptr;
		gtk_tree_model_get(model(), iter, gtk_sctree_text_column(tree(), sv->column_position[type]),
				   &s, -1);
		std::string r = s ? s : "";
		g_free(s);
		return r;
	}
	bool nth(int n, GtkTreeIter *iter)
	{
		return gtk_tree_model_iter_nth_child(model(), iter, nullptr, n);
	}
	MsgInfo *msg_of(GtkTreeIter *iter) { return summary_row_get_msg(sv, iter); }
	guint selected_num()
	{
		GtkTreeIter it;
		return summary_row_get_iter(sv, sv->selected, &it) ? summary_get_msgnum(sv, &it) : 0;
	}
	guint displayed_num()
	{
		GtkTreeIter it;
		return summary_row_get_iter(sv, sv->displayed, &it) ? summary_get_msgnum(sv, &it) : 0;
	}
	bool unread(guint num)
	{
		GtkTreeIter it;
		EXPECT_TRUE(summary_find_msg_by_msgnum(sv, num, &it));
		MsgInfo *m = msg_of(&it);
		return m && MSG_IS_UNREAD(m->flags);
	}
	std::string label(GtkWidget *l) { return gtk_label_get_text(GTK_LABEL(l)); }

	void key(guint keyval, GdkModifierType state = (GdkModifierType)0)
	{
		gtk_widget_grab_focus(sv->ctree);
		dialogtest::send_key(window, keyval, state);
		dialogtest::pump();
	}
	void send_button(GdkEventType type, guint button, double x, double y)
	{
		GdkEvent *ev = gdk_event_new(type);
		ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(sv->ctree))));
		ev->button.send_event = TRUE;
		ev->button.time = GDK_CURRENT_TIME;
		ev->button.x = x;
		ev->button.y = y;
		ev->button.button = button;
		gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
		gtk_main_do_event(ev);
		gdk_event_free(ev);
	}
	// A click on the subject of the visible row with that number.
	void click(guint num, guint button = 1)
	{
		GtkTreeIter it;
		ASSERT_TRUE(summary_find_msg_by_msgnum(sv, num, &it));
		GtkTreePath *p = gtk_tree_model_get_path(model(), &it);
		GtkTreeView *tv = GTK_TREE_VIEW(sv->ctree);
		gtk_tree_view_scroll_to_cell(tv, p, nullptr, FALSE, 0, 0);
		dialogtest::pump();
		GdkRectangle r;
		gtk_tree_view_get_cell_area(tv, p, gtk_tree_view_get_column(tv, sv->column_position[COL_SUBJECT]), &r);
		gtk_tree_path_free(p);
		send_button(GDK_BUTTON_PRESS, button, r.x + r.width / 2, r.y + r.height / 2);
		send_button(GDK_BUTTON_RELEASE, button, r.x + r.width / 2, r.y + r.height / 2);
		dialogtest::pump();
	}

	SummaryView *sv = nullptr;
	GtkWidget *window = nullptr;
};

TEST_F(SummaryViewTest, ShowBuildsRowsCountsAndTheCache)
{
	fill_inbox(N_MSGS);
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));

	EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), N_MSGS);
	GtkTreeIter it;
	ASSERT_TRUE(nth(0, &it));
	EXPECT_EQ(text(&it, COL_NUMBER), "1");
	EXPECT_EQ(text(&it, COL_SUBJECT), "Message 1");
	EXPECT_EQ(text(&it, COL_FROM), "Alice Example");
	EXPECT_EQ(text(&it, COL_DATE), "2004-01-05 01:00");
	ASSERT_TRUE(nth(6, &it));
	EXPECT_EQ(text(&it, COL_FROM), "Carol");
	ASSERT_TRUE(nth(N_MSGS - 1, &it));
	EXPECT_EQ(text(&it, COL_NUMBER), std::to_string(N_MSGS));

	// A folder never seen: every message new and unread; the first one is
	// selected without being displayed.
	EXPECT_EQ(sv->counts.new_count, N_MSGS);
	EXPECT_EQ(sv->counts.unread_count, N_MSGS);
	EXPECT_EQ(sv->counts.total_count, N_MSGS);
	EXPECT_EQ(selected_num(), 1u);
	EXPECT_EQ(displayed_num(), 0u);
	EXPECT_TRUE(unread(1));
	EXPECT_EQ(label(sv->folder_label), "inbox");
	EXPECT_EQ(label(sv->selection_label).rfind("1 item(s) selected (", 0), 0u)
		<< label(sv->selection_label);
	std::string counts = label(sv->count_label);
	EXPECT_EQ(counts.rfind("300 new, 300 unread, 300 total (", 0), 0u) << counts;

	// The cache and mark files were written in row order and read back.
	GSList *cached = procmsg_read_cache(inbox, FALSE);
	EXPECT_EQ(mhtest::numbers(cached).size(), (size_t)N_MSGS);
	std::vector<int> want;
	for (int i = 1; i <= N_MSGS; i++)
		want.push_back(i);
	EXPECT_EQ(mhtest::numbers(cached), want);
	mhtest::free_list(cached);
	GHashTable *marks = procmsg_read_mark_file(mhtest::dir_of(inbox).c_str());
	ASSERT_NE(marks, nullptr);
	EXPECT_EQ(g_hash_table_size(marks), (guint)N_MSGS);
	g_hash_table_destroy(marks);
	EXPECT_FALSE(path_exists(mhtest::dir_of(inbox) + "/" CACHE_FILE ".tmp"));
	EXPECT_FALSE(path_exists(mhtest::dir_of(inbox) + "/" MARK_FILE ".tmp"));
}

TEST_F(SummaryViewTest, ThreadedFolderPutsRepliesUnderTheirParents)
{
	fill_inbox(5);
	mhtest::Msg reply = numbered_msg(6);
	reply.inreplyto = "<2.test@example.org>";
	mhtest::write_msg(inbox, 6, reply);
	mhtest::Msg reply2 = numbered_msg(7);
	reply2.inreplyto = "<6.test@example.org>";
	mhtest::write_msg(inbox, 7, reply2);
	inbox->threaded = 1;
	prefs_common.expand_thread = FALSE;
	prefs_common.bold_unread = TRUE;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));

	// Threads keep the order of the list; replies sit below their parents.
	EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), 5);
	std::vector<std::string> top;
	GtkTreeIter it;
	for (int i = 0; nth(i, &it); i++)
		top.push_back(text(&it, COL_NUMBER));
	EXPECT_EQ(top, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
	ASSERT_TRUE(nth(1, &it));
	GtkTreeIter child, grandchild;
	ASSERT_TRUE(gtk_tree_model_iter_children(model(), &child, &it));
	EXPECT_EQ(text(&child, COL_NUMBER), "6");
	ASSERT_TRUE(gtk_tree_model_iter_children(model(), &grandchild, &child));
	EXPECT_EQ(text(&grandchild, COL_NUMBER), "7");
	EXPECT_FALSE(gtk_sctree_is_expanded(tree(), &it));
	EXPECT_TRUE(gtk_sctree_is_expanded(tree(), &child));
	gboolean bold = FALSE;
	gtk_tree_model_get(model(), &it, gtk_sctree_bold_column(tree()), &bold, -1);
	EXPECT_TRUE(bold);

	// The finders over the list: forward in tree order into the collapsed
	// thread, backward over the visible rows only.
	GtkTreeIter found;
	ASSERT_TRUE(nth(1, &it));
	ASSERT_TRUE(summary_find_next_marked_msg(sv, nullptr, &found) == FALSE);
	ASSERT_TRUE(nth(2, &it));
	ASSERT_TRUE(summary_find_prev_msg(sv, &it, &found));
	EXPECT_EQ(summary_get_msgnum(sv, &found), 3u);
	SummaryTreeRows rows(sv);
	GtkTreeIter prev;
	ASSERT_TRUE(rows.prev_visible(it, &prev));
	EXPECT_EQ(summary_get_msgnum(sv, &prev), 2u);  // the collapsed thread's root
	gtk_sctree_expand(tree(), &prev);
	ASSERT_TRUE(nth(2, &it));
	ASSERT_TRUE(rows.prev_visible(it, &prev));
	EXPECT_EQ(summary_get_msgnum(sv, &prev), 7u);  // the last reply, now shown
	ASSERT_TRUE(rows.last_visible(&prev));
	EXPECT_EQ(summary_get_msgnum(sv, &prev), 5u);
	GtkTreeIter n6;
	ASSERT_TRUE(summary_find_msg_by_msgnum(sv, 6, &n6));
	GtkTreeIter next;
	ASSERT_TRUE(rows.next(n6, &next));
	EXPECT_EQ(summary_get_msgnum(sv, &next), 7u);
}

TEST_F(SummaryViewTest, RefreshKeepsSelectedAndDisplayedMessages)
{
	fill_inbox(20);
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	GtkTreeIter it;
	ASSERT_TRUE(summary_find_msg_by_msgnum(sv, 5, &it));
	summary_select_node(sv, &it, TRUE);
	ASSERT_TRUE(summary_find_msg_by_msgnum(sv, 9, &it));
	summary_select_node(sv, &it, FALSE);
	EXPECT_EQ(displayed_num(), 5u);
	EXPECT_EQ(selected_num(), 9u);
	EXPECT_FALSE(unread(5));

	// The same folder again: a refresh. Message 5 stays read (the mark
	// file was written on leaving).
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	EXPECT_EQ(displayed_num(), 5u);
	EXPECT_EQ(selected_num(), 9u);
	EXPECT_FALSE(unread(5));
	EXPECT_EQ(sv->counts.unread_count, 19);

	// Reading without the cache, or with open_inbox_on_inc: the first unread.
	ASSERT_TRUE(summary_show(sv, inbox, TRUE));
	EXPECT_EQ(selected_num(), 1u);
	EXPECT_EQ(displayed_num(), 0u);
	ASSERT_TRUE(summary_find_msg_by_msgnum(sv, 9, &it));
	summary_select_node(sv, &it, FALSE);
	prefs_common.open_inbox_on_inc = TRUE;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	EXPECT_EQ(selected_num(), 1u);
	prefs_common.open_inbox_on_inc = FALSE;

	// With nothing unread, the last row; open_unread_on_enter displays it.
	for (int i = 1; i <= 20; i++) {
		ASSERT_TRUE(summary_find_msg_by_msgnum(sv, (guint)i, &it));
		MSG_UNSET_PERM_FLAGS(msg_of(&it)->flags, MSG_NEW | MSG_UNREAD);
	}
	ASSERT_TRUE(summary_show(sv, nullptr, FALSE));
	prefs_common.open_unread_on_enter = TRUE;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	EXPECT_EQ(selected_num(), 20u);
	EXPECT_EQ(displayed_num(), 20u);
}

TEST_F(SummaryViewTest, KeysStepAndDisplayButCursorKeysOnlyMove)
{
	fill_inbox(10);
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	ASSERT_EQ(selected_num(), 1u);

	// Cursor keys select without displaying.
	key(GDK_KEY_Down);
	EXPECT_EQ(selected_num(), 2u);
	EXPECT_EQ(displayed_num(), 0u);
	EXPECT_TRUE(unread(2));

	// Return and Space display the selected message.
	key(GDK_KEY_Return);
	EXPECT_EQ(displayed_num(), 2u);
	EXPECT_FALSE(unread(2));
	EXPECT_EQ(sv->counts.unread_count, 9);
	EXPECT_EQ(label(sv->count_label).rfind("9 new, 9 unread, 10 total", 0), 0u);

	// "n" and "p" step and display while the view is shown.
	key(GDK_KEY_n);
	EXPECT_EQ(selected_num(), 3u);
	EXPECT_EQ(displayed_num(), 3u);
	EXPECT_FALSE(unread(3));
	key(GDK_KEY_N);
	EXPECT_EQ(displayed_num(), 4u);
	key(GDK_KEY_p);
	EXPECT_EQ(selected_num(), 3u);
	EXPECT_EQ(displayed_num(), 3u);
	// With Control held "n" is not a step but the list's own binding: it
	// moves like a cursor key, without display.
	key(GDK_KEY_n, GDK_CONTROL_MASK);
	EXPECT_EQ(selected_num(), 4u);
	EXPECT_EQ(displayed_num(), 3u);
	key(GDK_KEY_space);
	EXPECT_EQ(displayed_num(), 4u);
	// Space on the displayed message at the end of its text: the next
	// unread one.
	key(GDK_KEY_space);
	EXPECT_EQ(displayed_num(), 5u);
	EXPECT_EQ(selected_num(), 5u);

	// Delete-like keys mark nothing until marking exists; nothing breaks.
	key(GDK_KEY_d);
	key(GDK_KEY_Delete);
	EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), 10);

	// The view hidden: steps do not display; "v" shows it with the message.
	key(GDK_KEY_v);  // the selected row is displayed: the view hides
	EXPECT_FALSE(sv->message_view_shown);
	EXPECT_EQ(displayed_num(), 0u);
	key(GDK_KEY_n);
	EXPECT_EQ(selected_num(), 6u);
	EXPECT_TRUE(unread(6));
	key(GDK_KEY_v);
	EXPECT_TRUE(sv->message_view_shown);
	EXPECT_EQ(displayed_num(), 6u);

	// A locked list ignores keys.
	summary_lock(sv);
	key(GDK_KEY_n);
	EXPECT_EQ(selected_num(), 6u);
	summary_unlock(sv);
}

TEST_F(SummaryViewTest, ClicksDisplayOnceAndEmacsModeOnlySelects)
{
	fill_inbox(10);
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));

	click(4);
	EXPECT_EQ(selected_num(), 4u);
	EXPECT_EQ(displayed_num(), 4u);

	// The one-shot flag does not outlive the click.
	key(GDK_KEY_Down);
	EXPECT_EQ(selected_num(), 5u);
	EXPECT_EQ(displayed_num(), 4u);
	// A press below the rows selects nothing; the next cursor key still
	// does not display.
	send_button(GDK_BUTTON_PRESS, 1, 50, 380);
	send_button(GDK_BUTTON_RELEASE, 1, 50, 380);
	dialogtest::pump();
	key(GDK_KEY_Down);
	EXPECT_EQ(displayed_num(), 4u);
	EXPECT_TRUE(unread(6) || selected_num() != 6u);

	// After every row was selected, a single click displays again.
	summary_select_all(sv);
	dialogtest::pump();
	EXPECT_EQ(summary_get_selection_type(sv), SELECTION_MULTIPLE);
	EXPECT_EQ(label(sv->selection_label).rfind("10 item(s) selected", 0), 0u);
	click(7);
	EXPECT_EQ(summary_get_selection_type(sv), SELECTION_SINGLE);
	EXPECT_EQ(displayed_num(), 7u);

	prefs_common.emulate_emacs = TRUE;
	click(8);
	EXPECT_EQ(selected_num(), 8u);
	EXPECT_EQ(displayed_num(), 7u);
	EXPECT_TRUE(unread(8));
	click(9, 2);  // button 2 always displays
	EXPECT_EQ(displayed_num(), 9u);
	prefs_common.emulate_emacs = FALSE;
}

TEST_F(SummaryViewTest, FailedCacheWriteKeepsTheMarkFile)
{
	fill_inbox(50);
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	const std::string dir = mhtest::dir_of(inbox);
	const std::string old_mark = read_file(dir + "/" MARK_FILE);
	const std::string old_cache = read_file(dir + "/" CACHE_FILE);
	ASSERT_FALSE(old_mark.empty());

	// Read a message: the flags in memory now differ from the file.
	GtkTreeIter it;
	ASSERT_TRUE(summary_find_msg_by_msgnum(sv, 3, &it));
	summary_select_node(sv, &it, TRUE);
	ASSERT_FALSE(unread(3));

	// A full disk, as a file size limit in a child process makes it.
	for (rlim_t limit : {(rlim_t)0, (rlim_t)100, (rlim_t)1000}) {
		SCOPED_TRACE(limit);
		fflush(nullptr);
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			signal(SIGXFSZ, SIG_IGN);
			struct rlimit rl = {limit, limit};
			setrlimit(RLIMIT_FSIZE, &rl);
			_exit(summary_write_cache(sv) == -1 ? 0 : 1);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported";
		EXPECT_EQ(read_file(dir + "/" MARK_FILE), old_mark);
		EXPECT_EQ(read_file(dir + "/" CACHE_FILE), old_cache);
		EXPECT_FALSE(path_exists(dir + "/" MARK_FILE ".tmp"));
		EXPECT_FALSE(path_exists(dir + "/" CACHE_FILE ".tmp"));
	}

	// With room, the new flags reach the mark file.
	ASSERT_EQ(summary_write_cache(sv), 0);
	GHashTable *marks = procmsg_read_mark_file(dir.c_str());
	ASSERT_NE(marks, nullptr);
	auto *flags = static_cast<MsgFlags *>(g_hash_table_lookup(marks, GUINT_TO_POINTER(3)));
	ASSERT_NE(flags, nullptr);
	EXPECT_FALSE(MSG_IS_UNREAD(*flags));
	g_hash_table_destroy(marks);
}

TEST_F(SummaryViewTest, EmptyUnusableAndLockedShows)
{
	FolderItem *empty = folder->create_folder(folder, folder->node ? static_cast<FolderItem *>(folder->node->data) : nullptr, "empty");
	ASSERT_NE(empty, nullptr);
	ASSERT_TRUE(summary_show(sv, empty, FALSE));
	EXPECT_EQ(summary_get_selection_type(sv), SELECTION_EMPTY_LIST);
	EXPECT_EQ(label(sv->selection_label), "");
	EXPECT_EQ(label(sv->count_label), "0 new, 0 unread, 0 total (0B)");
	EXPECT_EQ(sv->folder_item, empty);
	EXPECT_EQ(sv->msgid_table, nullptr);

	ASSERT_TRUE(summary_show(sv, nullptr, FALSE));
	EXPECT_EQ(label(sv->folder_label), "");
	EXPECT_EQ(label(sv->count_label), "");
	EXPECT_EQ(sv->folder_item, nullptr);

	// A folder whose directory went away: an empty list that names it.
	FolderItem *gone = folder_item_new("gone", "gone");
	folder_item_append(static_cast<FolderItem *>(folder->node->data), gone);
	ASSERT_TRUE(summary_show(sv, gone, FALSE));
	EXPECT_EQ(sv->folder_item, gone);
	EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), 0);

	summary_lock(sv);
	EXPECT_FALSE(summary_show(sv, inbox, FALSE));
	EXPECT_EQ(sv->folder_item, gone);
	summary_unlock(sv);
	summary_unlock(sv);  // never below 0
	EXPECT_FALSE(summary_is_locked(sv));
}

TEST_F(SummaryViewTest, MessageIdTableHoldsTheFirstOfDuplicates)
{
	for (int i = 1; i <= 3; i++) {
		mhtest::Msg m = numbered_msg(i);
		m.msgid = "<same@example.org>";
		mhtest::write_msg(inbox, i, m);
	}
	mhtest::write_msg(inbox, 4, numbered_msg(4));
	inbox->threaded = 0;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	ASSERT_NE(sv->msgid_table, nullptr);
	EXPECT_EQ(g_hash_table_size(sv->msgid_table), 2u);
	GtkTreeIter first;
	ASSERT_TRUE(nth(0, &first));
	auto *row = static_cast<GtkTreeIter *>(g_hash_table_lookup(sv->msgid_table, msg_of(&first)->msgid));
	ASSERT_NE(row, nullptr);
	EXPECT_EQ(summary_get_msgnum(sv, row), 1u);
	summary_clear_list(sv);
	EXPECT_EQ(sv->msgid_table, nullptr);
}

TEST_F(SummaryViewTest, SwapFromAndColumnTitles)
{
	mhtest::Msg mine = numbered_msg(1);
	mine.from = "Me <me@example.org>";
	mine.to = "Bob <bob@example.org>";
	mhtest::write_msg(inbox, 1, mine);
	inbox->threaded = 0;
	prefs_common.enable_swap_from = TRUE;
	PrefsAccount account = {};
	account.address = (char *)"me@example.org";
	PrefsAccount *old = cur_account;
	cur_account = &account;
	ASSERT_TRUE(summary_show(sv, inbox, FALSE));
	GtkTreeIter it;
	ASSERT_TRUE(nth(0, &it));
	EXPECT_EQ(text(&it, COL_FROM), "-->Bob <bob@example.org>");
	cur_account = old;

	// The sort arrow stands in the column of the sort key.
	sv->sort_key = SORT_DATE;
	summary_set_column_titles(sv);
	GtkTreeViewColumn *date = gtk_tree_view_get_column(GTK_TREE_VIEW(sv->ctree), sv->column_position[COL_DATE]);
	GtkWidget *title = gtk_tree_view_column_get_widget(date);
	EXPECT_EQ(dialogtest::find_all(title, GTK_TYPE_IMAGE).size(), 1u);
	GtkTreeViewColumn *subject = gtk_tree_view_get_column(GTK_TREE_VIEW(sv->ctree), sv->column_position[COL_SUBJECT]);
	EXPECT_EQ(dialogtest::find_all(gtk_tree_view_column_get_widget(subject), GTK_TYPE_IMAGE).size(), 0u);
	EXPECT_EQ(dialogtest::label_texts(gtk_tree_view_column_get_widget(subject)),
		  std::vector<std::string>{"Subject"});
}

// A list of 100,000 rows builds and scrolls end to end (records made in
// memory: the folder back-end has its own benchmark).
TEST_F(SummaryViewTest, HugeListBuildsAndScrolls)
{
	constexpr int N = 100000;
	GSList *mlist = nullptr;
	for (int i = N; i >= 1; i--) {
		MsgInfo *m = procmsg_msginfo_new();
		m->msgnum = (guint)i;
		m->size = 100 + i % 5000;
		m->date_t = 1072915200 + (time_t)i * 60;
		m->flags.perm_flags = i == N / 2 ? MSG_UNREAD : 0;
		m->fromname = g_strdup("Sender");
		m->subject = g_strdup_printf("Subject %d", i);
		m->msgid = g_strdup_printf("<%d@huge.example>", i);
		m->folder = inbox;
		mlist = g_slist_prepend(mlist, m);
	}
	inbox->threaded = 0;
	sv->folder_item = inbox;
	summary_set_ctree_from_list(sv, mlist);
	g_slist_free(mlist);
	EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), N);
	EXPECT_EQ(sv->counts.total_count, N);
	EXPECT_EQ(g_hash_table_size(sv->msgid_table), (guint)N);

	GtkTreeIter found;
	ASSERT_TRUE(summary_find_next_unread_msg(sv, nullptr, &found));
	EXPECT_EQ(summary_get_msgnum(sv, &found), (guint)(N / 2));
	summary_select_node(sv, &found, FALSE);
	EXPECT_EQ(selected_num(), (guint)(N / 2));

	// To the end and back with the page and end keys.
	key(GDK_KEY_End);
	EXPECT_EQ(selected_num(), (guint)N);
	key(GDK_KEY_Page_Up);
	EXPECT_LT(selected_num(), (guint)N);
	key(GDK_KEY_Home);
	EXPECT_EQ(selected_num(), 1u);
	// Selecting every row refreshes the status line once, not per row.
	summary_select_all(sv);
	dialogtest::pump();
	EXPECT_EQ(sv->n_selected, N);
	EXPECT_EQ(summary_get_selection_type(sv), SELECTION_MULTIPLE);
	EXPECT_EQ(label(sv->selection_label).rfind("100000 item(s) selected", 0), 0u);
	key(GDK_KEY_End);
	EXPECT_EQ(sv->n_selected, 1);
	EXPECT_EQ(selected_num(), (guint)N);
	GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(sv->scrolled_window));
	gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
	dialogtest::pump();
	EXPECT_GT(gtk_adjustment_get_value(adj), 0.0);
	summary_clear_list(sv);
	EXPECT_EQ(gtk_tree_model_iter_n_children(model(), nullptr), 0);
}

}  // namespace
