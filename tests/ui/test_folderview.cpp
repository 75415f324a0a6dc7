// The folder tree: row texts, counts, bold and colour; the order of a
// store's rows; opening rows (refused openings, the next unread folder);
// count updates; and a tree filled from a real folder list file.
#include "ui/folderview.h"

#include "base/defs.h"
#include "support/logcapture.h"
#include "ui_fixture.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

using namespace uitest;

namespace {

struct Row {
	std::string name;
	SpecialFolderItemType stype;
	int new_msgs, unread, total;
	bool root;
};

// Each case is one row input and the look expected of it. After the item, the three input flags
// stand for collapsed, unread below and new below, as the root cases show. The items stay in their
// folders for the whole table, so the folders are destroyed after the loop.
TEST(FolderRowLook, TextsBoldAndColour)
{
	Folder *mh = folder_new(F_MH, "Mailbox", "Mail");
	Folder *imap = folder_new(F_IMAP, "work", nullptr);
	Folder *news = folder_new(F_NEWS, "news", nullptr);
	// Makes an item with the given counts and hangs it under the root item of f, so that it
	// belongs to a store like a real row.
	auto item = [&](Folder *f, const char *name, SpecialFolderItemType stype, int n, int u,
			int t) {
		FolderItem *i = folder_item_new(name, name);
		i->stype = stype;
		i->new_msgs = n;
		i->unread = u;
		i->total = t;
		folder_item_append(static_cast<FolderItem *>(f->node->data), i);
		return i;
	};
	// The data of a folder's top node is its root item, which gets a row of its own.
	auto *mh_root = static_cast<FolderItem *>(mh->node->data);
	auto *imap_root = static_cast<FolderItem *>(imap->node->data);
	auto *news_root = static_cast<FolderItem *>(news->node->data);

	// The name holds the unread count, with "+" for unread messages hidden below a collapsed row:
	// 3 of its own and some hidden give "ml (3+)", none of its own gives "ml3 (+)". A queue shows
	// its total instead, so 0 unread of 2 is "Queue (2)". With display off the suffix goes, but
	// the count columns and the bold stay.
	struct Case {
		const char *name;
		FolderRowInput in;
		gboolean display;
		// Root rows have "-" in all three count columns; other rows show plain numbers, zeros
		// included.
		const char *text, *new_t, *unread_t, *total_t;
		// The two are separate: "ml" is bold for unread messages without being coloured, and new
		// messages add the colour. Trash gets neither, even with 5 new, while a queue gets both as
		// soon as it holds a message.
		gboolean bold, colored;
		FolderViewIcon icon;
	} cases[] = {
		{"root", {mh_root, FALSE, FALSE, FALSE}, TRUE, "Mailbox (MH)", "-", "-", "-", FALSE, FALSE, FOLDER_ICON_CLOSE},
		{"collapsed root with unread below", {mh_root, TRUE, TRUE, FALSE}, TRUE, "Mailbox (MH) (+)", "-", "-", "-", TRUE, FALSE, FOLDER_ICON_CLOSE},
		{"collapsed root with new below", {mh_root, TRUE, TRUE, TRUE}, TRUE, "Mailbox (MH) (+)", "-", "-", "-", TRUE, TRUE, FOLDER_ICON_CLOSE},
		{"expanded root with unread below", {mh_root, FALSE, TRUE, TRUE}, TRUE, "Mailbox (MH)", "-", "-", "-", FALSE, FALSE, FOLDER_ICON_CLOSE},
		{"imap root", {imap_root, FALSE, FALSE, FALSE}, TRUE, "work (IMAP4)", "-", "-", "-", FALSE, FALSE, FOLDER_ICON_CLOSE},
		{"news root", {news_root, FALSE, FALSE, FALSE}, TRUE, "news (News)", "-", "-", "-", FALSE, FALSE, FOLDER_ICON_CLOSE},
		{"queue with read messages", {item(mh, "queue", F_QUEUE, 0, 0, 2), FALSE, FALSE, FALSE}, TRUE, "Queue (2)", "0", "0", "2", TRUE, TRUE, FOLDER_ICON_OUTBOX},
		{"empty queue", {item(mh, "queue2", F_QUEUE, 0, 0, 0), FALSE, FALSE, FALSE}, TRUE, "Queue", "0", "0", "0", FALSE, FALSE, FOLDER_ICON_OUTBOX},
		{"trash with unread", {item(mh, "trash", F_TRASH, 5, 5, 5), FALSE, FALSE, FALSE}, TRUE, "Trash (5)", "5", "5", "5", FALSE, FALSE, FOLDER_ICON_TRASH},
		{"inbox with new", {item(mh, "inbox", F_INBOX, 1, 3, 10), FALSE, FALSE, FALSE}, TRUE, "Inbox (3)", "1", "3", "10", TRUE, TRUE, FOLDER_ICON_INBOX},
		{"outbox", {item(mh, "sent", F_OUTBOX, 0, 0, 7), FALSE, FALSE, FALSE}, TRUE, "Outbox", "0", "0", "7", FALSE, FALSE, FOLDER_ICON_OUTBOX},
		{"draft", {item(mh, "draft", F_DRAFT, 0, 0, 1), FALSE, FALSE, FALSE}, TRUE, "Draft", "0", "0", "1", FALSE, FALSE, FOLDER_ICON_CLOSE},
		{"collapsed with own and hidden unread", {item(mh, "ml", F_NORMAL, 0, 3, 9), TRUE, TRUE, FALSE}, TRUE, "ml (3+)", "0", "3", "9", TRUE, FALSE, FOLDER_ICON_CLOSE},
		{"expanded drops the +", {item(mh, "ml2", F_NORMAL, 0, 3, 9), FALSE, TRUE, FALSE}, TRUE, "ml2 (3)", "0", "3", "9", TRUE, FALSE, FOLDER_ICON_CLOSE},
		{"collapsed, only hidden unread", {item(mh, "ml3", F_NORMAL, 0, 0, 9), TRUE, TRUE, TRUE}, TRUE, "ml3 (+)", "0", "0", "9", TRUE, TRUE, FOLDER_ICON_CLOSE},
		{"unread display off", {item(mh, "ml4", F_NORMAL, 2, 3, 9), TRUE, TRUE, FALSE}, FALSE, "ml4", "2", "3", "9", TRUE, TRUE, FOLDER_ICON_CLOSE},
		{"queue display off", {item(mh, "queue3", F_QUEUE, 0, 0, 2), FALSE, FALSE, FALSE}, FALSE, "Queue", "0", "0", "2", TRUE, TRUE, FOLDER_ICON_OUTBOX},
		{"plain read folder", {item(mh, "archive", F_NORMAL, 0, 0, 2000), FALSE, FALSE, FALSE}, TRUE, "archive", "0", "0", "2000", FALSE, FALSE, FOLDER_ICON_CLOSE},
	};
	for (const Case &c : cases) {
		// Puts the case name into each failure message, since the expectations below share their
		// lines between all cases.
		SCOPED_TRACE(c.name);
		FolderRowLook look = folderview_row_look(c.in, c.display);
		EXPECT_EQ(look.name, c.text);
		EXPECT_EQ(look.new_text, c.new_t);
		EXPECT_EQ(look.unread_text, c.unread_t);
		EXPECT_EQ(look.total_text, c.total_t);
		EXPECT_EQ(look.bold, c.bold);
		EXPECT_EQ(look.colored, c.colored);
		EXPECT_EQ(look.closed_icon, c.icon);
	}
	// A row without an item must give an empty name rather than follow the null pointer.
	EXPECT_EQ(folderview_row_look({nullptr, FALSE, FALSE, FALSE}, TRUE).name, "");
	folder_destroy(mh);
	folder_destroy(imap);
	folder_destroy(news);
}

// Lists the paths of the direct children in tree order and does not descend. Paths tell apart
// folders that share a name under different parents.
std::vector<std::string> names(const FolderTreeNode &node)
{
	std::vector<std::string> out;
	for (const FolderTreeNode &c : node.children)
		out.push_back(c.item->path);
	return out;
}

// The root's children must come out as the special folders first, wherever they lie in the store,
// and then the rest by byte value, where 'Z' (90) sorts before 'a' (97). That puts "Zeta" ahead of
// "alpha" and "zeta" last.
TEST(FolderTreeOrder, SpecialFoldersFirstThenByteOrder)
{
	Folder *mh = folder_new(F_MH, "Mailbox", "Mail");
	// A null parent means the root. The unread count matters to the order test because it becomes
	// part of the shown name.
	auto add = [&](FolderItem *parent, const char *name, const char *path, int unread = 0) {
		FolderItem *i = folder_item_new(name, path);
		i->unread = unread;
		folder_item_append(parent ? parent : static_cast<FolderItem *>(mh->node->data), i);
		return i;
	};
	FolderItem *lists = add(nullptr, "lists", "lists");
	FolderItem *inbox = add(lists, "inbox", "lists/inbox");  // deeper than the root
	inbox->stype = F_INBOX;
	// Special folders are marked twice, by the type of the item and by the folder's own pointer to
	// it. The stray outbox below has the pointer alone, and that is enough for it to be looked
	// for.
	mh->inbox = inbox;
	add(lists, "b", "lists/b");
	add(lists, "a", "lists/a");
	add(nullptr, "zeta", "zeta");
	add(nullptr, "Zeta", "Zeta");
	add(nullptr, "alpha", "alpha", 3);  // shown "alpha (3)": ' ' sorts before '-'
	add(nullptr, "alpha-x", "alpha-x");
	FolderItem *trash = add(nullptr, "trash", "trash");
	trash->stype = F_TRASH;
	mh->trash = trash;
	FolderItem *queue = add(nullptr, "queue", "queue");
	queue->stype = F_QUEUE;
	mh->queue = queue;
	// A special folder the tree does not hold.
	FolderItem *stray = folder_item_new("outbox", "outbox");
	mh->outbox = stray;

	// The capture has to exist before the tree is built, or the message about the outbox would be
	// missed.
	testsupport::LogCapture log;
	FolderTreeNode tree = folderview_sorted_tree(mh, TRUE);
	EXPECT_EQ(tree.item, mh->node->data);
	EXPECT_EQ(names(tree), (std::vector<std::string>{"lists/inbox", "queue", "trash", "Zeta",
							  "alpha", "alpha-x", "lists", "zeta"}));
	// Fatal on a wrong size, because children[6] is read next.
	ASSERT_EQ(tree.children.size(), 8u);
	// Index 6 is "lists". Its inbox has moved up to the root's children and must not appear here a
	// second time, so just "a" and "b" remain, sorted although "b" was added first.
	EXPECT_EQ(names(tree.children[6]), (std::vector<std::string>{"lists/a", "lists/b"}));
	EXPECT_TRUE(log.contains("outbox not found."));

	// The stray item was not appended to the tree, so the test frees it itself.
	folder_item_destroy(stray);
	folder_destroy(mh);
}

// Runs the folder view inside a real main window, but with a fake message list. The fake notes
// each folder it is asked to show in "shown" and turns down those in "refuse", so tests can count
// openings without loading messages.
class FolderViewTest : public UiTest {
protected:
	void SetUp() override
	{
		UiTest::SetUp();
		mainwin = main_window_create(SEPARATE_NONE);
		// The view belongs to the window, so the window is made first and the fake list is put in
		// afterwards, before a test opens a row.
		fv = mainwin->folderview;
		install_fake_summary(mainwin);
		pump();
	}

	// Each entry gives path, type, new, unread, total and the collapsed flag. The entries are out
	// of display order so that the sorting shows. "lists" starts collapsed above an unread child,
	// which gives it a "+".
	Folder *standard_store()
	{
		return make_store(F_MH, "Mailbox", "Mail",
				  {
					  {"inbox", F_INBOX, 0, 0, 4, false},
					  {"lists", F_NORMAL, 0, 2, 5, true},
					  {"lists/dev", F_NORMAL, 1, 1, 3, false},
					  {"outbox", F_OUTBOX, 0, 0, 0, false},
					  {"queue", F_QUEUE, 0, 0, 0, false},
					  {"archive", F_NORMAL, 0, 0, 9, false},
					  {"trash", F_TRASH, 0, 6, 6, false},
					  {"draft", F_DRAFT, 0, 0, 0, false},
				  });
	}

	// A missing row is a non-fatal failure, since a fatal assertion cannot be used in a function
	// that returns a value. The iter is zeroed first so that it is not left uninitialised in that
	// case.
	GtkTreeIter row_of(FolderItem *item)
	{
		GtkTreeIter iter{};
		EXPECT_TRUE(folderview_find_item(fv, item, &iter));
		return iter;
	}
	// Turns a row reference into its item. A null reference, or one whose row has been removed,
	// gives null, so tests can compare the result directly with the folder they expect.
	FolderItem *item_of_ref(GtkTreeRowReference *ref)
	{
		if (!ref || !gtk_tree_row_reference_valid(ref))
			return nullptr;
		// The path is a new copy and has to be freed here; the reference stays with the view.
		GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
		GtkTreeIter iter;
		gpointer item = nullptr;
		if (gtk_tree_model_get_iter(GTK_TREE_MODEL(fv->store), &iter, path))
			gtk_tree_model_get(GTK_TREE_MODEL(fv->store), &iter, FOLDER_COL_ITEM, &item, -1);
		gtk_tree_path_free(path);
		return static_cast<FolderItem *>(item);
	}
	// Reads the highlighted row from the tree widget itself, not from the view's own record in
	// fv->selected. Null when nothing is selected.
	FolderItem *selected_item()
	{
		GtkTreeModel *model;
		GtkTreeIter iter;
		gpointer item = nullptr;
		if (gtk_tree_selection_get_selected(
			    gtk_tree_view_get_selection(GTK_TREE_VIEW(fv->ctree)), &model, &iter))
			gtk_tree_model_get(model, &iter, FOLDER_COL_ITEM, &item, -1);
		return static_cast<FolderItem *>(item);
	}
	// Text of one column as the store holds it. The model hands out a copy of the string, so it is
	// freed after being moved into the result; an unset cell reads as "".
	std::string cell(FolderItem *item, int col)
	{
		GtkTreeIter iter = row_of(item);
		gchar *s = nullptr;
		gtk_tree_model_get(GTK_TREE_MODEL(fv->store), &iter, col, &s, -1);
		std::string out = s ? s : "";
		g_free(s);
		return out;
	}
	int weight(FolderItem *item)
	{
		GtkTreeIter iter = row_of(item);
		int w = 0;
		gtk_tree_model_get(GTK_TREE_MODEL(fv->store), &iter, FOLDER_COL_WEIGHT, &w, -1);
		return w;
	}

	MainWindow *mainwin = nullptr;
	FolderView *fv = nullptr;
};

// Checks a first fill from two stores, then that expanding and collapsing keep text and flag in
// step, and last that a second fill starts afresh.
TEST_F(FolderViewTest, FillsTheTreeWithCountsAndExpansion)
{
	Folder *mh = standard_store();
	make_store(F_NEWS, "news", nullptr, {{"comp.lang.c", F_NORMAL, 0, 12, 40, false}});
	folderview_set(fv);

	auto rows = tree_rows(fv);
	// Each pair is depth and row text. "lists" has 2 unread of its own and hides the one in "dev",
	// hence "lists (2+)"; the Mailbox row is expanded and so has no "+".
	std::vector<std::pair<int, std::string>> expected = {
		{0, "Mailbox (MH)"}, {1, "Inbox"},       {1, "Outbox"},   {1, "Draft"},
		{1, "Queue"},        {1, "Trash (6)"},   {1, "archive"},  {1, "lists (2+)"},
		{2, "dev (1)"},      {0, "news (News)"}, {1, "comp.lang.c (12)"},
	};
	EXPECT_EQ(rows, expected);
	EXPECT_EQ(cell(static_cast<FolderItem *>(mh->node->data), FOLDER_COL_TOTAL), "-");
	EXPECT_EQ(cell(mh->inbox, FOLDER_COL_TOTAL), "4");
	FolderItem *lists = find_item(mh, "lists");
	EXPECT_EQ(weight(lists), PANGO_WEIGHT_BOLD);
	// Six unread messages do not make the trash bold.
	EXPECT_EQ(weight(mh->trash), PANGO_WEIGHT_NORMAL);

	// Expanding drops the "+" and clears the folder's collapsed flag.
	GtkTreeIter it = row_of(lists);
	GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(fv->store), &it);
	// The expand and collapse signals are handled before these calls return, so the new text can
	// be read at once. Neither call moves the row, so one path serves both.
	gtk_tree_view_expand_row(GTK_TREE_VIEW(fv->ctree), path, FALSE);
	EXPECT_EQ(cell(lists, FOLDER_COL_NAME), "lists (2)");
	EXPECT_FALSE(lists->collapsed);
	gtk_tree_view_collapse_row(GTK_TREE_VIEW(fv->ctree), path);
	gtk_tree_path_free(path);
	EXPECT_EQ(cell(lists, FOLDER_COL_NAME), "lists (2+)");
	EXPECT_TRUE(lists->collapsed);

	// A rebuild forgets the rows it remembered.
	folderview_select(fv, mh->inbox);
	EXPECT_NE(fv->opened, nullptr);
	// Emptied so that a load caused by the rebuild itself would show up.
	fake_summary().shown.clear();
	folderview_set(fv);
	EXPECT_EQ(fv->opened, nullptr);
	EXPECT_TRUE(fake_summary().shown.empty());  // the list is left as it is
}

// An opening either succeeds and moves the opened row, or fails and leaves the view as it was. The
// opened row and the highlighted row are held separately, and the steps build on each other's
// state.
TEST_F(FolderViewTest, OpeningAndRefusedOpenings)
{
	Folder *mh = standard_store();
	folderview_set(fv);
	FakeSummary &fs = fake_summary();

	folderview_select(fv, mh->inbox);
	EXPECT_EQ(item_of_ref(fv->opened), mh->inbox);
	EXPECT_EQ(fs.shown, (std::vector<FolderItem *>{mh->inbox}));

	// The row already shown is not loaded again.
	folderview_select(fv, mh->inbox);
	EXPECT_EQ(fs.shown.size(), 1u);

	// A refused opening leaves the old folder shown and highlighted.
	fs.refuse = {mh->outbox};
	folderview_select(fv, mh->outbox);
	// The fake notes the attempt even though it refuses it, so the count rises to 2 while the
	// opened row stays on the inbox.
	EXPECT_EQ(fs.shown.size(), 2u);
	EXPECT_EQ(item_of_ref(fv->opened), mh->inbox);
	EXPECT_EQ(selected_item(), mh->inbox);

	// A folder under a collapsed parent is opened with its parents expanded.
	FolderItem *dev = find_item(mh, "lists/dev");
	folderview_select(fv, dev);
	EXPECT_EQ(item_of_ref(fv->opened), dev);
	// Expanding the parent for an opening clears the stored flag just as expanding it by hand
	// does.
	EXPECT_FALSE(find_item(mh, "lists")->collapsed);

	// Moving the selection without opening keeps the opened row.
	GtkTreeIter arch = row_of(find_item(mh, "archive"));
	// Selecting through the widget takes the path of a plain selection change: fv->selected
	// follows it, fv->opened does not.
	gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(fv->ctree)), &arch);
	EXPECT_EQ(item_of_ref(fv->selected), find_item(mh, "archive"));
	EXPECT_EQ(item_of_ref(fv->opened), dev);

	folderview_unselect(fv);
	// Unselecting drops both references, which also gives the next two calls a clean start: had
	// either opened a row, fv->opened would no longer be null.
	EXPECT_EQ(fv->opened, nullptr);
	EXPECT_EQ(fv->selected, nullptr);

	folderview_select(fv, nullptr);  // nothing for none
	FolderItem *loose = folder_item_new("x", "x");
	folderview_select(fv, loose);
	EXPECT_EQ(fv->opened, nullptr);
	folder_item_destroy(loose);
}

// Of the rows with unread messages, "a" (2) and "c" (1) are to be visited in turn, while the trash
// is passed over despite its 4.
TEST_F(FolderViewTest, NextUnreadWrapsOnceAndSkipsTrash)
{
	Folder *mh = make_store(F_MH, "Mailbox", "Mail",
				{
					{"inbox", F_INBOX, 0, 0, 1, false},
					{"a", F_NORMAL, 0, 2, 2, false},
					{"b", F_NORMAL, 0, 0, 2, false},
					{"c", F_NORMAL, 0, 1, 2, false},
					{"trash", F_TRASH, 0, 4, 4, false},
				});
	folderview_set(fv);
	FolderItem *a = find_item(mh, "a"), *b = find_item(mh, "b"), *c = find_item(mh, "c");

	// Rows: root, Inbox, Trash, a, b, c.
	GtkTreeIter found;
	// A null start means searching from the top. Fatal on failure because the found row is read
	// next.
	ASSERT_TRUE(folderview_find_next_unread(GTK_TREE_MODEL(fv->store), nullptr, &found));
	gpointer item = nullptr;
	gtk_tree_model_get(GTK_TREE_MODEL(fv->store), &found, FOLDER_COL_ITEM, &item, -1);
	EXPECT_EQ(item, a);

	// Nothing opened: the search runs once from the top.
	folderview_select_next_unread(fv);
	EXPECT_EQ(item_of_ref(fv->opened), a);
	folderview_select_next_unread(fv);
	EXPECT_EQ(item_of_ref(fv->opened), c);
	// After the last one the search wraps to the top.
	folderview_select_next_unread(fv);
	EXPECT_EQ(item_of_ref(fv->opened), a);

	// With the first row opened there is no second search.
	c->unread = 0;
	a->unread = 0;
	folderview_select(fv, b);
	b->unread = 0;
	folderview_unselect(fv);
	folderview_select(fv, static_cast<FolderItem *>(mh->node->data));
	// Taken after the root has been opened, so just a load caused by the search would change it.
	size_t shown = fake_summary().shown.size();
	folderview_select_next_unread(fv);
	EXPECT_EQ(fake_summary().shown.size(), shown);
}

// Redrawing is watched through a running counter, so each check compares with a value read just
// before. The same counts given twice must not redraw the row.
TEST_F(FolderViewTest, CountUpdatesRedrawOnceAndUnknownItemsChangeNothing)
{
	Folder *mh = standard_store();
	folderview_set(fv);
	folderview_select(fv, mh->inbox);
	ASSERT_NE(fv->opened, nullptr);

	guint before = folderview_redraw_count();
	folderview_update_msg_num(fv, fv->opened, 2, 3, 10);
	guint after_first = folderview_redraw_count();
	EXPECT_GT(after_first, before);
	EXPECT_EQ(cell(mh->inbox, FOLDER_COL_NAME), "Inbox (3)");
	EXPECT_EQ(cell(mh->inbox, FOLDER_COL_NEW), "2");
	folderview_update_msg_num(fv, fv->opened, 2, 3, 10);
	EXPECT_EQ(folderview_redraw_count(), after_first);
	// Changing one of the three numbers, here new from 2 to 0, is enough for a redraw.
	folderview_update_msg_num(fv, fv->opened, 0, 3, 10);
	EXPECT_GT(folderview_redraw_count(), after_first);
	// A null row must simply be accepted; nothing is expected but the return.
	folderview_update_msg_num(fv, nullptr, 1, 1, 1);

	// Only the stored counts are drawn; the opened folder is shown again.
	mh->trash->unread = 0;
	size_t shown = fake_summary().shown.size();
	// TRUE asks for the message list to be refreshed too, which applies to the opened folder
	// alone: the trash is redrawn without a load, the inbox is loaded once more.
	folderview_update_item(mh->trash, TRUE);
	EXPECT_EQ(cell(mh->trash, FOLDER_COL_NAME), "Trash");
	EXPECT_EQ(fake_summary().shown.size(), shown);
	folderview_update_item(mh->inbox, TRUE);
	EXPECT_EQ(fake_summary().shown.size(), shown + 1);

	FolderItem *loose = folder_item_new("x", "x");
	// Read after the item was made, so the comparison covers the update of an item that has no row
	// and nothing else.
	guint count = folderview_redraw_count();
	folderview_update_item(loose, FALSE);
	EXPECT_EQ(folderview_redraw_count(), count);
	folder_item_destroy(loose);

	// A count change below a collapsed folder updates its "+".
	FolderItem *dev = find_item(mh, "lists/dev");
	FolderItem *lists = find_item(mh, "lists");
	lists->unread = 0;
	dev->unread = 0;
	// The update is asked for the child, yet the parent's row has to change as well, because its
	// "+" depends on what lies below.
	folderview_update_item(dev, FALSE);
	EXPECT_EQ(cell(lists, FOLDER_COL_NAME), "lists");
	dev->unread = 4;
	// The set holds the item pointers themselves and has no free functions, so destroying it
	// leaves the folder alone.
	GHashTable *table = g_hash_table_new(g_direct_hash, g_direct_equal);
	g_hash_table_add(table, dev);
	folderview_update_item_foreach(table);
	g_hash_table_destroy(table);
	EXPECT_EQ(cell(lists, FOLDER_COL_NAME), "lists (+)");
}

// The search looks at the direct children of the given row and respects case. Comparison goes by
// the item's name, so "dev" matches although its path is "lists/dev", and the root matches
// nothing, not even "Mailbox".
TEST_F(FolderViewTest, FindByName)
{
	Folder *mh = standard_store();
	folderview_set(fv);
	GtkTreeModel *model = GTK_TREE_MODEL(fv->store);
	GtkTreeIter root, found;
	ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &root));
	EXPECT_TRUE(folderview_find_by_name(model, &root, "archive", &found));
	EXPECT_FALSE(folderview_find_by_name(model, &root, "Archive", &found));
	EXPECT_FALSE(folderview_find_by_name(model, &root, "dev", &found));  // not a direct child
	EXPECT_TRUE(folderview_compare_name(find_item(mh, "lists/dev"), "dev"));
	EXPECT_FALSE(folderview_compare_name(static_cast<FolderItem *>(mh->node->data), "Mailbox"));
}

// Goes from the XML text to the drawn rows. The file lists the special folders out of display
// order, and the outbox is named "sent", so both the order and the label have to come from the
// types.
TEST_F(FolderViewTest, TreeFromTheFolderListFile)
{
	mkdir((home + "/.mirelant").c_str(), 0700);
	testsupport::write_file(home + "/.mirelant/folderlist.xml",
				"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
				"<folderlist>\n"
				"  <folder type=\"mh\" name=\"Mailbox\" path=\"Mail\">\n"
				"    <folderitem type=\"trash\" name=\"trash\" path=\"trash\" new=\"0\" unread=\"0\" total=\"3\" />\n"
				"    <folderitem type=\"draft\" name=\"draft\" path=\"draft\" new=\"0\" unread=\"0\" total=\"1\" />\n"
				"    <folderitem type=\"queue\" name=\"queue\" path=\"queue\" new=\"0\" unread=\"0\" total=\"2\" />\n"
				"    <folderitem type=\"outbox\" name=\"sent\" path=\"sent\" new=\"0\" unread=\"0\" total=\"8\" />\n"
				"    <folderitem type=\"inbox\" name=\"inbox\" path=\"inbox\" new=\"2\" unread=\"5\" total=\"20\" />\n"
				"  </folder>\n"
				"</folderlist>\n");
	// The list is read from the test's home directory, so the file must be in place before this
	// call. 0 means success.
	ASSERT_EQ(folder_read_list(), 0);
	folderview_set(fv);
	auto rows = tree_rows(fv);
	std::vector<std::pair<int, std::string>> expected = {
		{0, "Mailbox (MH)"}, {1, "Inbox (5)"}, {1, "Outbox"},
		{1, "Draft"},        {1, "Queue (2)"}, {1, "Trash"},
	};
	EXPECT_EQ(rows, expected);
	Folder *mh = folder_get_default_folder();
	EXPECT_EQ(cell(mh->inbox, FOLDER_COL_NEW), "2");
	EXPECT_EQ(cell(mh->outbox, FOLDER_COL_TOTAL), "8");
	// Nothing in the queue is unread; its 2 waiting messages make it bold.
	EXPECT_EQ(weight(mh->queue), PANGO_WEIGHT_BOLD);

	// For review: the window as a new user first sees it.
	for (int i = 0; i < 30; i++) {
		pump();
		g_usleep(5000);
	}
	GdkWindow *gdkwin = gtk_widget_get_window(mainwin->window);
	GdkPixbuf *shot = gdk_pixbuf_get_from_window(gdkwin, 0, 0, gdk_window_get_width(gdkwin),
						     gdk_window_get_height(gdkwin));
	// The copy can fail and return null, and it is passed on below, so this one is fatal.
	ASSERT_NE(shot, nullptr);
	std::string dir = MIRELANT_BINARY_DIR "/test-output";
	// The result is ignored because the directory may exist already; if it cannot be made, the
	// save below reports it.
	mkdir(dir.c_str(), 0700);
	EXPECT_TRUE(gdk_pixbuf_save(shot, (dir + "/folder-tree-first-start.png").c_str(), "png",
				    nullptr, nullptr));
	g_object_unref(shot);
}

}  // namespace
