/*
 * Checks the logic behind the message list without a window: cell texts, icons and colours of a
 * row, counters, row searches, key handling, reply arguments and the print command check. Nearly
 * all of it is table-driven, with a trace that names the failing row. Messages come from
 * make_msg(), which sets the number and flags, and a test fills in further fields where it needs
 * them. The searches run on TestTree, a flat list of rows with depths that stands in for the tree
 * widget. Tests that change the global date format put the old pointer back before they end.
 */
#include "mail/summary_rows.h"

#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>


namespace {

// Lets unique_ptr release a message through the library's own function; plain delete would be
// wrong for it.
struct MsgDeleter {
	void operator()(MsgInfo *m) const { procmsg_msginfo_free(m); }
};
using MsgPtr = std::unique_ptr<MsgInfo, MsgDeleter>;

// The caller owns the result. Flags left out are zero, which means a read message with no mark and
// nothing pending.
MsgPtr make_msg(guint num, guint32 perm = 0, guint32 tmp = 0)
{
	MsgPtr m(procmsg_msginfo_new());
	m->msgnum = num;
	m->flags.perm_flags = perm;
	m->flags.tmp_flags = tmp;
	return m;
}

// ---- Column texts ----

TEST(SummaryRows, ColumnTexts)
{
	// Fixes the time zone, since the expected "2001-09-09 01:46" for 1000000000 seconds holds in
	// UTC.
	setenv("TZ", "UTC", 1);
	tzset();
	// Saved as a pointer and not copied. The temporary format is allocated with g_strdup(), so
	// g_free() fits it at the end.
	char *old_format = prefs_common.date_format;
	prefs_common.date_format = g_strdup("%Y-%m-%d %H:%M");

	struct Case {
		const char *what;
		guint num;
		int size;
		// Zero stands for a date that could not be parsed; the text in date is shown then, or "(No
		// Date)" if that is missing too.
		time_t date_t;
		const char *date, *fromname, *from, *to, *subject;
		// First whether to swap the sender for the recipient on one's own messages, then one's own
		// address, which may be null or empty.
		SummaryTextPrefs prefs;
		const char *want_number, *want_size, *want_date, *want_from, *want_subject;
	};
	// Sizes change unit at powers of 1024: 1023 stays "1023B", 1024 gives "1.0KB", and 1572864 /
	// 1048576 gives "1.50MB". The swap to "-->" and the To text needs the option, a non-empty own
	// address that equals the sender's including case, and a To text; if one is missing, the
	// sender's name stays.
	const Case cases[] = {
		{"parsed date wins over the text", 7, 0, 1000000000, "Sun, 9 Sep 2001", "Ann",
		 "ann@x", "me@y", "Hello", {FALSE, nullptr},
		 "7", "0B", "2001-09-09 01:46", "Ann", "Hello"},
		{"date text when unparsed", 12, 1023, 0, "someday", "Ann", nullptr, nullptr, nullptr,
		 {FALSE, nullptr}, "12", "1023B", "someday", "Ann", "(No Subject)"},
		{"no date at all", 1, 1024, 0, nullptr, nullptr, nullptr, nullptr, "S",
		 {FALSE, nullptr}, "1", "1.0KB", "(No Date)", "(No From)", "S"},
		{"sizes in megabytes", 100000, 1572864, 0, nullptr, "B", nullptr, nullptr, "S",
		 {FALSE, nullptr}, "100000", "1.50MB", "(No Date)", "B", "S"},
		{"own address swaps to the recipient", 3, 10, 0, nullptr, "Me",
		 "\"Me Myself\" <me@example.org>", "Bob <bob@x>", "S",
		 {TRUE, "me@example.org"}, "3", "10B", "(No Date)", "-->Bob <bob@x>", "S"},
		{"comparison is case-sensitive", 3, 10, 0, nullptr, "Me", "ME@example.org",
		 "bob@x", "S", {TRUE, "me@example.org"}, "3", "10B", "(No Date)", "Me", "S"},
		{"swap off", 3, 10, 0, nullptr, "Me", "me@example.org", "bob@x", "S",
		 {FALSE, "me@example.org"}, "3", "10B", "(No Date)", "Me", "S"},
		{"no To text: no swap", 3, 10, 0, nullptr, "Me", "me@example.org", nullptr, "S",
		 {TRUE, "me@example.org"}, "3", "10B", "(No Date)", "Me", "S"},
		{"no account address: no swap", 3, 10, 0, nullptr, "Me", "me@example.org",
		 "bob@x", "S", {TRUE, ""}, "3", "10B", "(No Date)", "Me", "S"},
		{"swap without a sender name", 3, 10, 0, nullptr, nullptr, "me@example.org",
		 "bob@x", "S", {TRUE, "me@example.org"}, "3", "10B", "(No Date)", "-->bob@x", "S"},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		const Case &c = cases[i];
		SCOPED_TRACE(c.what);
		MsgPtr m = make_msg(c.num);
		m->size = c.size;
		m->date_t = c.date_t;
		// g_strdup() returns null for null, so a field missing from the table is missing from the
		// message too.
		m->date = g_strdup(c.date);
		m->fromname = g_strdup(c.fromname);
		m->from = g_strdup(c.from);
		m->to = g_strdup(c.to);
		m->subject = g_strdup(c.subject);
		SummaryRowTexts t;
		summary_set_header(m.get(), c.prefs, &t);
		EXPECT_EQ(t.number, c.want_number);
		EXPECT_EQ(t.size, c.want_size);
		EXPECT_EQ(t.date, c.want_date);
		EXPECT_EQ(t.from, c.want_from);
		EXPECT_EQ(t.subject, c.want_subject);
		EXPECT_EQ(summary_row_text(t, COL_SUBJECT), c.want_subject);
		// The mark column shows an icon, so asking for its text has to give an empty string and
		// not another column's.
		EXPECT_EQ(summary_row_text(t, COL_MARK), "");
	}

	g_free(prefs_common.date_format);
	prefs_common.date_format = old_format;
}

// The format expands to 120 bytes of two-byte characters. A cut at a fixed byte count could leave
// half a character at the end, which is not valid UTF-8 and must not reach the display.
TEST(SummaryRows, LongDateFormatIsCutOnACharacter)
{
	setenv("TZ", "UTC", 1);
	tzset();
	char *old_format = prefs_common.date_format;
	std::string fmt;
	for (int i = 0; i < 60; i++)
		fmt += "\xc3\xa9";  // "é", two bytes: 120 bytes in all
	prefs_common.date_format = g_strdup(fmt.c_str());
	MsgPtr m = make_msg(1);
	// Must not be zero, or the date format would not be used at all.
	m->date_t = 1000000000;
	SummaryRowTexts t;
	summary_set_header(m.get(), {FALSE, nullptr}, &t);
	EXPECT_LT(t.date.size(), SUMMARY_DATE_BUFSIZE);
	EXPECT_TRUE(g_utf8_validate(t.date.c_str(), -1, nullptr));
	g_free(prefs_common.date_format);
	prefs_common.date_format = old_format;
}

// ---- Row look ----

TEST(SummaryRows, RowLook)
{
	// The colour label is a number stored in some bits of the permanent flags; the look must
	// return it shifted back, so 3.
	const guint32 label3 = 3U << MSG_CLABEL_SBIT;
	struct Case {
		guint32 perm, tmp;
		// collapsed_unread says that a collapsed thread hides an unread message. bold_unread is
		// the preference without which no row turns bold.
		gboolean collapsed_unread, bold_unread;
		SummaryUnreadIcon unread;
		SummaryMarkIcon mark;
		// Null when the mark is drawn as an icon or there is none; a pending move or copy shows a
		// letter instead.
		const char *mark_text;
		gboolean clip, bold;
		SummaryRowColor color;
		int label;
	};
	// Rows with several flags fix which one wins. For the unread icon the order is new, unread,
	// replied, forwarded; for the mark it is deleted, marked, move, copy. A read row is still bold
	// if its collapsed thread hides something unread, as in the fourth row.
	const Case cases[] = {
		{MSG_NEW | MSG_UNREAD, 0, FALSE, TRUE, SUMMARY_ICON_NEW, SUMMARY_MARK_NONE, nullptr,
		 FALSE, TRUE, SUMMARY_COLOR_DEFAULT, 0},
		{MSG_UNREAD | MSG_REPLIED, MSG_MIME, FALSE, FALSE, SUMMARY_ICON_UNREAD,
		 SUMMARY_MARK_NONE, nullptr, TRUE, FALSE, SUMMARY_COLOR_DEFAULT, 0},
		{MSG_REPLIED | MSG_FORWARDED, 0, FALSE, TRUE, SUMMARY_ICON_REPLIED, SUMMARY_MARK_NONE,
		 nullptr, FALSE, FALSE, SUMMARY_COLOR_DEFAULT, 0},
		{MSG_FORWARDED, 0, TRUE, TRUE, SUMMARY_ICON_FORWARDED, SUMMARY_MARK_NONE, nullptr,
		 FALSE, TRUE, SUMMARY_COLOR_DEFAULT, 0},
		{MSG_DELETED | MSG_MARKED | MSG_UNREAD, MSG_MOVE, FALSE, TRUE, SUMMARY_ICON_UNREAD,
		 SUMMARY_MARK_DELETED, nullptr, FALSE, TRUE, SUMMARY_COLOR_DIM, 0},
		{MSG_MARKED, MSG_MOVE, FALSE, TRUE, SUMMARY_ICON_NONE, SUMMARY_MARK_MARKED, nullptr,
		 FALSE, FALSE, SUMMARY_COLOR_MARKED, 0},
		{0, MSG_MOVE | MSG_COPY, FALSE, TRUE, SUMMARY_ICON_NONE, SUMMARY_MARK_MOVE, "o",
		 FALSE, FALSE, SUMMARY_COLOR_MARKED, 0},
		{label3, MSG_COPY, FALSE, TRUE, SUMMARY_ICON_NONE, SUMMARY_MARK_COPY, "O", FALSE,
		 FALSE, SUMMARY_COLOR_MARKED, 3},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		const Case &c = cases[i];
		MsgPtr m = make_msg(1, c.perm, c.tmp);
		SummaryRowLook l = summary_row_look(m.get(), c.collapsed_unread, c.bold_unread);
		EXPECT_EQ(l.unread, c.unread);
		EXPECT_EQ(l.mark, c.mark);
		// Compares the characters and accepts null on both sides, which a plain comparison of
		// pointers would not do reliably for the letters.
		EXPECT_STREQ(l.mark_text, c.mark_text);
		EXPECT_EQ(l.clip, c.clip);
		EXPECT_EQ(l.bold, c.bold);
		EXPECT_EQ(l.color, c.color);
		EXPECT_EQ(l.label, c.label);
	}
}

// ---- Status line ----

TEST(SummaryRows, SelectionAndCountTexts)
{
	// The four spaces stand before the first pending count even when nothing is selected, and
	// counts of zero are left out with their comma. So 5 deleted, 0 moved and 4 copied give "    5
	// deleted, 4 copied". The size 3072 is 3 x 1024 and reads "3.0KB".
	struct Case {
		int n;
		gint64 size;
		int deleted, moved, copied;
		const char *want;
	};
	const Case cases[] = {
		{0, 0, 0, 0, 0, ""},
		{1, 100, 0, 0, 0, "1 item(s) selected (100B)"},
		{2, 3072, 1, 3, 0, "2 item(s) selected (3.0KB)    1 deleted, 3 moved"},
		{0, 0, 1, 0, 0, "    1 deleted"},
		{0, 0, 0, 2, 0, "    2 moved"},
		{0, 0, 0, 0, 4, "    4 copied"},
		{0, 0, 0, 2, 4, "    2 moved, 4 copied"},
		{0, 0, 5, 0, 4, "    5 deleted, 4 copied"},
		{3, 10, 5, 6, 7, "3 item(s) selected (10B)    5 deleted, 6 moved, 7 copied"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.want);
		// Starts with all counters at zero, so a field added later does not carry a random value
		// into the text.
		SummaryCounts counts = {};
		counts.deleted_count = c.deleted;
		counts.moved_count = c.moved;
		counts.copied_count = c.copied;
		EXPECT_EQ(summary_selection_text(c.n, c.size, counts), c.want);
	}

	SummaryCounts counts = {};
	EXPECT_EQ(summary_count_text(counts, TRUE), "0 new, 0 unread, 0 total (0B)");
	EXPECT_EQ(summary_count_text(counts, FALSE), "0 new, 0 unread, 0 total");
	// The values follow the order of the struct's fields: new, unread, total, size, then the
	// pending counts. The cast on the first factor makes the product 64 bits wide; 5 x 1024 x 1024
	// x 1024 does not fit in a 32-bit int.
	counts = {2, 5, 300, (gint64)5 * 1024 * 1024 * 1024, 0, 0, 0};
	EXPECT_EQ(summary_count_text(counts, TRUE), "2 new, 5 unread, 300 total (5.00GB)");
}

// Two ways of counting are compared on the same rows: the one used while rows are built, and the
// full one that includes pending moves and copies.
TEST(SummaryRows, CountersAddRows)
{
	SummaryCounts c = {};
	MsgPtr a = make_msg(1, MSG_NEW | MSG_UNREAD, MSG_MOVE);
	MsgPtr b = make_msg(2, MSG_DELETED | MSG_UNREAD, MSG_COPY);
	// Each size fits in a signed 32-bit number, but their sum of 4000000000 does not, so the total
	// has to be added up in 64 bits.
	a->size = 2000000000;
	b->size = 2000000000;
	summary_counts_add_new_row(&c, a.get());
	summary_counts_add_new_row(&c, b.get());
	EXPECT_EQ(c.new_count, 1);
	EXPECT_EQ(c.unread_count, 2);
	EXPECT_EQ(c.deleted_count, 1);
	EXPECT_EQ(c.total_count, 2);
	EXPECT_EQ(c.total_size, (gint64)4000000000);
	EXPECT_EQ(c.moved_count, 0);  // building the rows does not count pending moves
	// A fresh set of counters, as adding to c would count both rows twice. Row b is deleted and
	// also has a copy pending, and the copy still counts.
	SummaryCounts r = {};
	summary_counts_add_row(&r, a.get());
	summary_counts_add_row(&r, b.get());
	EXPECT_EQ(r.moved_count, 1);
	EXPECT_EQ(r.copied_count, 1);
}

// A mail folder shows its whole path, a newsgroup a shortened name, and no folder at all an empty
// text.
TEST(SummaryRows, FolderTexts)
{
	Folder *mh = folder_new(F_MH, "Mail", "Mail");
	Folder *news = folder_new(F_NEWS, "news", nullptr);
	FolderItem *inbox = folder_item_new("inbox", "inbox/sub");
	// Linked by hand, because the kind of the owning folder decides both the text and whether the
	// item is local.
	inbox->folder = mh;
	FolderItem *group = folder_item_new("comp.lang.c", "comp/lang/c");
	group->folder = news;
	EXPECT_EQ(summary_folder_text(inbox), "inbox/sub");
	EXPECT_EQ(summary_folder_text(group), "c");
	EXPECT_EQ(summary_folder_text(nullptr), "");
	EXPECT_TRUE(summary_folder_is_local(inbox));
	EXPECT_FALSE(summary_folder_is_local(group));
	// The items go first, as they hold pointers to the folders destroyed after them.
	folder_item_destroy(inbox);
	folder_item_destroy(group);
	folder_destroy(mh);
	folder_destroy(news);
}

// ---- Finders over a small tree ----

// Rows in tree order with their depth; a row is visible when every ancestor
// is expanded.
struct TestTree {
	using Row = int;
	// A row owns its message, so nodes can be moved but not copied, and so can the tree.
	struct Node {
		MsgPtr msg;
		// Depth and position together define the tree; no links are stored.
		int depth;
		bool expanded;
	};
	// The index in this vector is the Row handed to the finders, so rows must not be added during
	// a search.
	std::vector<Node> nodes;

	void add(int depth, guint num, guint32 perm, bool expanded = true)
	{
		nodes.push_back({make_msg(num, perm), depth, expanded});
	}
	// The nearest earlier row with a smaller depth. In small_tree() row 4 has depth 2 and finds
	// row 3, which finds row 2; a top row gives -1.
	int parent(int i) const
	{
		for (int j = i - 1; j >= 0; j--)
			if (nodes[j].depth < nodes[i].depth)
				return j;
		return -1;
	}
	// Looks at the ancestors and not at the row's own flag. Row 2 of small_tree() is collapsed but
	// visible itself, while rows 3 and 4 below it are hidden.
	bool visible(int i) const
	{
		for (int p = parent(i); p >= 0; p = parent(p))
			if (!nodes[p].expanded)
				return false;
		return true;
	}
	bool first(Row *r) { if (nodes.empty()) return false; *r = 0; return true; }
	// Steps through hidden rows as well, in contrast to prev_visible(). This is why a forward
	// search can enter a collapsed thread and a backward one cannot.
	bool next(const Row &r, Row *n)
	{
		if (r + 1 >= (int)nodes.size())
			return false;
		*n = r + 1;
		return true;
	}
	// The start for backward searches that are given no row. False for an empty tree.
	bool last_visible(Row *r)
	{
		for (int i = (int)nodes.size() - 1; i >= 0; i--)
			if (visible(i)) { *r = i; return true; }
		return false;
	}
	// Begins at r - 1, so the given row is not returned. Hidden rows are passed over without
	// ending the search.
	bool prev_visible(const Row &r, Row *p)
	{
		for (int i = r - 1; i >= 0; i--)
			if (visible(i)) { *p = i; return true; }
		return false;
	}
	// The tree keeps ownership; the pointer holds as long as the node does.
	const MsgInfo *msg(const Row &r) { return nodes[r].msg.get(); }
};

// 0 (1)            read
//   1 (2)          unread, marked
// 2 (3) collapsed  read, labelled
//   3 (4)          unread
//     4 (5)        deleted, marked
// 5 (6)            read, deleted
// 6 (7)            read
TestTree small_tree()
{
	TestTree t;
	// Message numbers are one higher than the row index, so a finder that mixed up the two would
	// give a wrong answer.
	t.add(0, 1, 0);
	t.add(1, 2, MSG_UNREAD | MSG_MARKED);
	t.add(0, 3, 2U << MSG_CLABEL_SBIT, false);
	t.add(1, 4, MSG_UNREAD);
	t.add(2, 5, MSG_DELETED | MSG_MARKED);
	t.add(0, 6, MSG_DELETED);
	t.add(0, 7, 0);
	return t;
}

// Runs the finders over the same tree and compares row indexes. Forward searches see hidden rows,
// backward ones do not.
TEST(SummaryRows, Finders)
{
	TestTree t = small_tree();
	enum Finder { NEXT_UNREAD, PREV_UNREAD, NEXT_MARKED, PREV_MARKED, NEXT_LABELED,
		      PREV_LABELED, NEXT_MSG, PREV_MSG };
	struct Case {
		Finder f;
		// Without a start row, a forward search begins at the first row and a backward one at the
		// last visible row.
		int start;  // -1: none
		int want;   // -1: not found
	};
	// Next unread may return its start row, while the marked and labelled searches begin beyond
	// it. From row 4 the next message is 6, because row 5 is deleted; from row 5 the previous one
	// is 2, because rows 3 and 4 are hidden. A marked row is found even if it is deleted, as row 4
	// shows.
	const Case cases[] = {
		{NEXT_UNREAD, -1, 1},
		{NEXT_UNREAD, 1, 1},   // the start row itself
		{NEXT_UNREAD, 2, 3},   // enters the collapsed thread
		{NEXT_UNREAD, 5, -1},
		{PREV_UNREAD, -1, 1},  // backward skips the collapsed reply
		{PREV_UNREAD, 6, 1},
		{PREV_UNREAD, 0, -1},
		{NEXT_MARKED, -1, 1},
		{NEXT_MARKED, 1, 4},   // after the start row, inside the collapsed thread
		{NEXT_MARKED, 4, -1},
		{PREV_MARKED, -1, 1},
		{PREV_MARKED, 1, -1},  // before the start row only
		{NEXT_LABELED, -1, 2},
		{NEXT_LABELED, 2, -1},
		{PREV_LABELED, 6, 2},
		{PREV_LABELED, 2, -1},
		{NEXT_MSG, 4, 6},
		{NEXT_MSG, 5, 6},
		{PREV_MSG, 5, 2},
		{PREV_MSG, -1, 6},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		const Case &c = cases[i];
		int start = c.start, found = -1;
		// A null pointer means that there is no start row; index 0 is a valid row and cannot serve
		// for that.
		const int *sp = c.start >= 0 ? &start : nullptr;
		bool ok = false;
		switch (c.f) {
		case NEXT_UNREAD: ok = summary_rows_find_next_unread(t, sp, &found); break;
		case PREV_UNREAD: ok = summary_rows_find_prev_unread(t, sp, &found); break;
		case NEXT_MARKED: ok = summary_rows_find_next_marked(t, sp, &found); break;
		case PREV_MARKED: ok = summary_rows_find_prev_marked(t, sp, &found); break;
		case NEXT_LABELED: ok = summary_rows_find_next_labeled(t, sp, &found); break;
		case PREV_LABELED: ok = summary_rows_find_prev_labeled(t, sp, &found); break;
		case NEXT_MSG: ok = summary_rows_find_next_msg(t, sp, &found); break;
		case PREV_MSG: ok = summary_rows_find_prev_msg(t, sp, &found); break;
		}
		// A failed search counts as -1 whatever is in found, so the finder is free to leave that
		// variable alone.
		EXPECT_EQ(ok ? found : -1, c.want);
	}
	int found = -1;
	EXPECT_TRUE(summary_rows_find_by_msgnum(t, 5, &found));
	EXPECT_EQ(found, 4);
	EXPECT_FALSE(summary_rows_find_by_msgnum(t, 99, &found));

	// With no rows at all, both directions must report failure and must not touch a row.
	TestTree empty;
	EXPECT_FALSE(summary_rows_find_next_unread(empty, (const int *)nullptr, &found));
	EXPECT_FALSE(summary_rows_find_prev_msg(empty, (const int *)nullptr, &found));
}

// The one unread message, row 1, lies under the collapsed row 0. Going back from row 2 or from the
// end passes it by, while the forward search returns it.
TEST(SummaryRows, OnlyUnreadInsideCollapsedThreadIsNotFoundBackward)
{
	TestTree t;
	t.add(0, 1, 0, false);
	t.add(1, 2, MSG_UNREAD);
	t.add(0, 3, 0);
	int found = -1;
	int start = 2;
	EXPECT_FALSE(summary_rows_find_prev_unread(t, &start, &found));
	EXPECT_FALSE(summary_rows_find_prev_unread(t, (const int *)nullptr, &found));
	EXPECT_TRUE(summary_rows_find_next_unread(t, (const int *)nullptr, &found));
	EXPECT_EQ(found, 1);
}

// After a folder is shown, one row gets selected and one may count as displayed. A refresh tries
// to keep both by message number; a new show starts from the first unread row.
TEST(SummaryRows, RowChosenAfterShow)
{
	struct Case {
		const char *what;
		bool refresh;
		// Message numbers remembered from before, not row indexes. With small_tree() number 7 is
		// row 6 and number 6 is row 5.
		guint sel, disp;
		bool open_unread;
		bool all_read;
		int want_sel;  // -1 none
		int want_disp;
		// Whether the selected message should be opened now. In the table it is true just for a
		// new show with open_unread set; a refresh leaves it false even with that option.
		bool want_display;
	};
	// The two remembered rows are looked up apart from each other. If number 99 is gone, the
	// selection falls back to row 1, the first unread, and the displayed row 5 is kept. With
	// nothing unread the last visible row, 6, is taken.
	const Case cases[] = {
		{"new show: first unread", false, 0, 0, false, false, 1, -1, false},
		{"new show opens it with open_unread_on_enter", false, 0, 0, true, false, 1, -1, true},
		{"new show ignores remembered numbers", false, 7, 7, false, false, 1, -1, false},
		{"refresh keeps selected and displayed", true, 7, 6, true, false, 6, 5, false},
		{"refresh: selected row gone", true, 99, 6, true, false, 1, 5, false},
		{"refresh: displayed row gone", true, 7, 99, false, false, 6, -1, false},
		{"no unread: last visible", false, 0, 0, false, true, 6, -1, false},
		{"no unread, open_unread_on_enter: displayed", false, 0, 0, true, true, 6, -1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		TestTree t = small_tree();
		// Clears the flag in hidden rows too, since the search for the first unread would enter
		// the collapsed thread.
		if (c.all_read)
			for (auto &n : t.nodes)
				n.msg->flags.perm_flags &= ~MSG_UNREAD;
		int sel = -1, disp = -1;
		SummaryShowChoice ch = summary_rows_choose_after_show(t, c.refresh, c.sel, c.disp,
								      c.open_unread, &sel, &disp);
		// The index counts only if its flag is set; otherwise the case expects -1.
		EXPECT_EQ(ch.have_selected ? sel : -1, c.want_sel);
		EXPECT_EQ(ch.have_displayed ? disp : -1, c.want_disp);
		EXPECT_EQ(ch.display, c.want_display);
	}
	// open_unread is set here, yet nothing may be opened, as there is no row to select.
	TestTree empty;
	int sel = -1, disp = -1;
	SummaryShowChoice ch = summary_rows_choose_after_show(empty, false, 0, 0, true, &sel, &disp);
	EXPECT_FALSE(ch.have_selected);
	EXPECT_FALSE(ch.display);
}

// ---- Keys, reply kinds, print line ----

TEST(SummaryRows, KeyTable)
{
	const guint C = SUMMARY_CONTROL_MASK, A = SUMMARY_MOD1_MASK;
	struct Case {
		// 1 or 3, the function to call. Other values would end up in step 3.
		int step;
		guint key, state;
		// False while the list is locked. 'D' and 'Q' are then ignored in step 1 and 'X' and
		// Delete are passed on in step 3, while composing, marking, stepping and saving still
		// work.
		gboolean unlocked;
		SummaryKeyAction want;
		// The action number for summary_reply_args(): 7 and 8 reply to all with and without a
		// quote, 9 forwards and 10 forwards as an attachment. The two tables have to change
		// together.
		int reply;
		gboolean stop;
	};
	// With Control or Alt the letters tried here are passed on, which leaves such combinations
	// free for other uses. Escape and '!' work with Control as well, and Return with Alt becomes
	// an action of its own.
	const Case cases[] = {
		{1, 'D', 0, TRUE, SUMMARY_KEY_EMPTY_TRASH, 0, TRUE},
		{1, 'D', 0, FALSE, SUMMARY_KEY_IGNORE, 0, FALSE},
		{1, 'D', C, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{1, 'g', 0, TRUE, SUMMARY_KEY_GOTO_FOLDER, 0, TRUE},
		{1, 'G', A, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{1, 'Q', 0, TRUE, SUMMARY_KEY_EXIT, 0, FALSE},
		{1, 'Q', 0, FALSE, SUMMARY_KEY_IGNORE, 0, FALSE},
		{1, 'w', 0, FALSE, SUMMARY_KEY_COMPOSE, 0, FALSE},
		{1, 'w', C, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{1, SUMMARY_KEY_ESCAPE_SYM, C, TRUE, SUMMARY_KEY_FOCUS_FOLDERVIEW, 0, FALSE},
		{1, SUMMARY_KEY_LEFT_SYM, 0, FALSE, SUMMARY_KEY_FOCUS_FOLDERVIEW, 0, FALSE},
		{1, 'n', 0, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, SUMMARY_KEY_SPACE_SYM, 0, TRUE, SUMMARY_KEY_SPACE, 0, FALSE},
		{3, SUMMARY_KEY_BACKSPACE_SYM, 0, TRUE, SUMMARY_KEY_BACKSPACE, 0, FALSE},
		{3, SUMMARY_KEY_RETURN_SYM, 0, TRUE, SUMMARY_KEY_RETURN, 0, FALSE},
		{3, SUMMARY_KEY_RETURN_SYM, A, TRUE, SUMMARY_KEY_RETURN_UP, 0, FALSE},
		{3, '!', C, TRUE, SUMMARY_KEY_MARK_UNREAD, 0, FALSE},
		{3, '*', 0, FALSE, SUMMARY_KEY_MARK, 0, FALSE},
		{3, 'A', 0, TRUE, SUMMARY_KEY_REPLY, 7, FALSE},
		{3, 'a', 0, TRUE, SUMMARY_KEY_REPLY, 8, FALSE},
		{3, 'F', 0, TRUE, SUMMARY_KEY_REPLY, 10, FALSE},
		{3, 'f', 0, TRUE, SUMMARY_KEY_REPLY, 9, FALSE},
		{3, 'f', C, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, 'n', 0, FALSE, SUMMARY_KEY_STEP_FORWARD, 0, FALSE},
		{3, 'N', 0, TRUE, SUMMARY_KEY_STEP_FORWARD, 0, FALSE},
		{3, 'p', 0, TRUE, SUMMARY_KEY_STEP_BACKWARD, 0, FALSE},
		{3, 'P', A, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, 'u', 0, TRUE, SUMMARY_KEY_UNMARK, 0, FALSE},
		{3, 'V', 0, TRUE, SUMMARY_KEY_TOGGLE_VIEW, 0, FALSE},
		{3, 'x', 0, TRUE, SUMMARY_KEY_EXECUTE, 0, TRUE},
		{3, 'X', 0, FALSE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, 'd', 0, TRUE, SUMMARY_KEY_DELETE, 0, FALSE},
		{3, SUMMARY_KEY_DELETE_SYM, 0, TRUE, SUMMARY_KEY_DELETE, 0, FALSE},
		{3, SUMMARY_KEY_DELETE_SYM, 0, FALSE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, 'o', 0, TRUE, SUMMARY_KEY_MOVE, 0, FALSE},
		{3, 'O', 0, TRUE, SUMMARY_KEY_COPY, 0, FALSE},
		{3, 'O', C, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, 'y', 0, FALSE, SUMMARY_KEY_SAVE_AS, 0, FALSE},
		{3, 'z', 0, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
		{3, 0xff54 /* Down */, 0, TRUE, SUMMARY_KEY_PASS, 0, FALSE},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		const Case &c = cases[i];
		SummaryKeyDecision d = c.step == 1 ? summary_key_step1(c.key, c.state, c.unlocked)
						   : summary_key_step3(c.key, c.state, c.unlocked);
		EXPECT_EQ(d.action, c.want);
		// The number has a meaning for replies alone, so it is not compared for other actions.
		if (c.want == SUMMARY_KEY_REPLY) {
			EXPECT_EQ(d.reply_action, c.reply);
		}
		EXPECT_EQ(d.stop_emission, c.stop);
	}
}

// The numbers 0 to 8 form three groups of three: plain reply, reply to the sender, reply to all.
// Within a group the first follows with_quote, the second quotes and the third does not. So 4 is a
// reply to the sender with a quote, although with_quote is false in its row.
TEST(SummaryRows, ReplyArgs)
{
	struct Case {
		int action;
		gboolean with_quote;
		SummaryReplyKind kind;
		gboolean quote, all, sender;
	};
	const Case cases[] = {
		{0, TRUE, SUMMARY_REPLY, TRUE, FALSE, FALSE},
		{0, FALSE, SUMMARY_REPLY, FALSE, FALSE, FALSE},
		{1, FALSE, SUMMARY_REPLY, TRUE, FALSE, FALSE},
		{2, TRUE, SUMMARY_REPLY, FALSE, FALSE, FALSE},
		{3, TRUE, SUMMARY_REPLY, TRUE, FALSE, TRUE},
		{4, FALSE, SUMMARY_REPLY, TRUE, FALSE, TRUE},
		{5, TRUE, SUMMARY_REPLY, FALSE, FALSE, TRUE},
		{6, FALSE, SUMMARY_REPLY, FALSE, TRUE, FALSE},
		{7, FALSE, SUMMARY_REPLY, TRUE, TRUE, FALSE},
		{8, TRUE, SUMMARY_REPLY, FALSE, TRUE, FALSE},
		{9, TRUE, SUMMARY_FORWARD, FALSE, FALSE, FALSE},
		{10, TRUE, SUMMARY_FORWARD_AS_ATTACHMENT, FALSE, FALSE, FALSE},
		{11, TRUE, SUMMARY_REPLY_INVALID, FALSE, FALSE, FALSE},
		{-1, TRUE, SUMMARY_REPLY_INVALID, FALSE, FALSE, FALSE},
	};
	// The rows with 11 and -1 lie just outside the range and must come back as invalid instead of
	// as some neighbouring action.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.action);
		SummaryReplyArgs a = summary_reply_args(c.action, c.with_quote);
		EXPECT_EQ(a.kind, c.kind);
		// For forwarding and invalid numbers the three flags are not part of the result that is
		// checked.
		if (c.kind == SUMMARY_REPLY) {
			EXPECT_EQ(a.quote, c.quote);
			EXPECT_EQ(a.to_all, c.all);
			EXPECT_EQ(a.to_sender, c.sender);
		}
	}
}

// A valid line has exactly one %s and no other percent sign. As a printf format, a second
// conversion would read an argument that was not passed. Quotes and a pipe around the %s are
// accepted, and a null line is invalid like an empty one.
TEST(SummaryRows, PrintCommandLine)
{
	struct Case {
		const char *line;
		gboolean valid;
	};
	const Case cases[] = {
		{"lpr %s", TRUE},
		{"%s", TRUE},
		{"a2ps -1 '%s' | lpr", TRUE},
		{"lpr", FALSE},
		{"", FALSE},
		{"lpr %s %s", FALSE},
		{"lpr %d %s", FALSE},
		{"lpr %s 100%", FALSE},
		{"lpr %", FALSE},
		{nullptr, FALSE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.line ? c.line : "(null)");
		EXPECT_EQ(summary_print_command_valid(c.line), c.valid);
	}
}

}  // namespace
