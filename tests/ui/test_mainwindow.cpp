// The main window: state bits and the sensitivity they give, the four
// layouts, locks and cursor counts, raising the window, the account menu,
// emptying the trash and adding a mailbox.
#include "ui/mainwindow.h"

#include "base/defs.h"
#include "ui/main.h"
#include "ui_fixture.h"
#include "widgets/menu.h"

#include <algorithm>
#include <cstring>
#include <set>

using namespace uitest;
using dialogtest::Driver;
using dialogtest::find_button;
using dialogtest::label_texts;
using dialogtest::shown_windows;

namespace {

// Turns a menu path with mnemonic marks into the plain path used by the sensitivity tables. A
// single underscore is dropped and a double one gives one literal underscore: "/_File/E_xit"
// becomes "/File/Exit" and "a__b" becomes "a_b". An underscore at the very end vanishes.
std::string strip(const char *path)
{
	std::string out;
	for (const char *p = path; *p; p++) {
		if (*p == '_') {
			if (p[1] == '_')
				out += *++p;
			continue;
		}
		out += *p;
	}
	return out;
}

// Searches the menu table first and the toolbar table second, so a test case can name either a
// menu path or a button. A name found in neither fails the test, which keeps a misspelt one from
// passing as a row with no needs.
MainWindowState needs_of(const char *name)
{
	for (const auto &row : main_window_menu_sensitivity())
		if (!strcmp(row.name, name))
			return row.needs;
	for (const auto &row : main_window_toolbar_sensitivity())
		if (!strcmp(row.name, name))
			return row.needs;
	ADD_FAILURE() << "no sensitivity row " << name;
	return 0;
}

gboolean allowed(MainWindowState state, const char *name)
{
	return main_window_state_allows(state, needs_of(name));
}

TEST(MainWindowState, BitsFromFacts)
{
	Folder *mh = folder_new(F_MH, "Mailbox", "Mail");
	Folder *news = folder_new(F_NEWS, "news", nullptr);
	FolderItem *inbox = folder_item_new("inbox", "inbox");
	FolderItem *outbox = folder_item_new("outbox", "outbox");
	FolderItem *draft = folder_item_new("draft", "draft");
	FolderItem *queue = folder_item_new("queue", "queue");
	FolderItem *group = folder_item_new("comp.lang.c", "comp.lang.c");
	for (FolderItem *i : {inbox, outbox, draft, queue})
		folder_item_append(static_cast<FolderItem *>(mh->node->data), i);
	folder_item_append(static_cast<FolderItem *>(news->node->data), group);
	mh->inbox = inbox;
	mh->outbox = outbox;
	mh->draft = draft;
	mh->queue = queue;
	// Makes the group the one unthreaded folder here. The other items keep what folder_item_new
	// gave them, which the cases expect to count as threaded.
	group->threaded = 0;

	// The facts act independently. Without a folder neither thread bit is set, a lock count of 2
	// takes away M_UNLOCKED just as 1 would, and the news group lacks M_EXEC. M_ALLOW_REEDIT is
	// expected for a single row in the outbox or in drafts, with or without an account.
	struct Case {
		const char *name;
		guint lock;
		int selection;
		FolderItem *folder;
		gboolean account;
		MainWindowState expected;
	} cases[] = {
		{"nothing shown, no account", 0, SELECTION_EMPTY_LIST, nullptr, FALSE, M_UNLOCKED},
		{"locked", 2, SELECTION_EMPTY_LIST, nullptr, TRUE, M_HAVE_ACCOUNT},
		{"folder with rows, none selected", 0, SELECTION_NONE, inbox, TRUE,
		 M_UNLOCKED | M_MSG_EXIST | M_EXEC | M_HAVE_ACCOUNT | M_THREADED},
		{"one row in the inbox", 0, SELECTION_SINGLE, inbox, TRUE,
		 M_UNLOCKED | M_MSG_EXIST | M_TARGET_EXIST | M_SINGLE_TARGET_EXIST | M_EXEC |
			 M_HAVE_ACCOUNT | M_THREADED},
		{"several rows in the inbox", 0, SELECTION_MULTIPLE, inbox, TRUE,
		 M_UNLOCKED | M_MSG_EXIST | M_TARGET_EXIST | M_EXEC | M_HAVE_ACCOUNT | M_THREADED},
		{"one row in the outbox", 0, SELECTION_SINGLE, outbox, TRUE,
		 M_UNLOCKED | M_MSG_EXIST | M_TARGET_EXIST | M_SINGLE_TARGET_EXIST | M_EXEC |
			 M_ALLOW_REEDIT | M_HAVE_ACCOUNT | M_THREADED},
		{"one row in drafts", 0, SELECTION_SINGLE, draft, FALSE,
		 M_UNLOCKED | M_MSG_EXIST | M_TARGET_EXIST | M_SINGLE_TARGET_EXIST | M_EXEC |
			 M_ALLOW_REEDIT | M_THREADED},
		{"two rows in the queue", 0, SELECTION_MULTIPLE, queue, TRUE,
		 M_UNLOCKED | M_MSG_EXIST | M_TARGET_EXIST | M_EXEC | M_HAVE_ACCOUNT | M_THREADED},
		{"news group, unthreaded", 0, SELECTION_SINGLE, group, TRUE,
		 M_UNLOCKED | M_MSG_EXIST | M_TARGET_EXIST | M_SINGLE_TARGET_EXIST | M_HAVE_ACCOUNT |
			 M_UNTHREADED},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(main_window_state_compute(c.lock, c.selection, c.folder, c.account),
			  c.expected);
	}
	folder_destroy(mh);
	folder_destroy(news);
}

TEST(MainWindowState, SensitivityOfTheDesignedCases)
{
	// Builds a state from plain facts, so these cases do not depend on main_window_state_compute.
	// The >= relies on the order of the selection values, with SELECTION_MULTIPLE above
	// SELECTION_SINGLE and the two without a selected row below. For one row in news with an
	// account, everything but M_EXEC and M_ALLOW_REEDIT is set.
	auto state = [](guint lock, int sel, bool reedit, bool news, bool account) {
		MainWindowState s = 0;
		if (!lock)
			s |= M_UNLOCKED;
		if (sel != SELECTION_EMPTY_LIST)
			s |= M_MSG_EXIST;
		if (sel >= SELECTION_SINGLE)
			s |= M_TARGET_EXIST;
		if (sel == SELECTION_SINGLE)
			s |= M_SINGLE_TARGET_EXIST;
		if (!news && sel != SELECTION_EMPTY_LIST)
			s |= M_EXEC;
		if (reedit)
			s |= M_ALLOW_REEDIT;
		if (account)
			s |= M_HAVE_ACCOUNT;
		return s;
	};
	// Neighbouring rows often differ in one fact, which shows the bit an item depends on. With one
	// row selected, Delete is allowed in a mail folder and refused in news, while Reply works in
	// news too. A lock greys Exit but leaves View source alone.
	struct Case {
		const char *name;
		MainWindowState state;
		const char *item;
		gboolean sensitive;
	} cases[] = {
		{"empty list", state(0, SELECTION_EMPTY_LIST, false, false, true), "/Summary/Go to", FALSE},
		{"empty list", state(0, SELECTION_EMPTY_LIST, false, false, true), "/Summary/Go to/Next message", FALSE},
		{"empty list", state(0, SELECTION_EMPTY_LIST, false, false, true), "Next", FALSE},
		{"no selection", state(0, SELECTION_NONE, false, false, true), "/Message/Reply", FALSE},
		{"no selection", state(0, SELECTION_NONE, false, false, true), "Reply all", FALSE},
		{"no selection", state(0, SELECTION_NONE, false, false, true), "/Message/Move...", FALSE},
		{"no selection", state(0, SELECTION_NONE, false, false, true), "/Summary/Go to", TRUE},
		{"one selected", state(0, SELECTION_SINGLE, false, false, true), "/Message/Delete", TRUE},
		{"one selected in news", state(0, SELECTION_SINGLE, false, true, true), "/Message/Delete", FALSE},
		{"one selected in news", state(0, SELECTION_SINGLE, false, true, true), "/Message/Reply", TRUE},
		{"two selected", state(0, SELECTION_MULTIPLE, false, false, true), "/Message/Reply", FALSE},
		{"two selected", state(0, SELECTION_MULTIPLE, false, false, true), "/File/Print...", TRUE},
		{"two selected", state(0, SELECTION_MULTIPLE, false, false, true), "/File/Save as...", FALSE},
		{"one in outbox", state(0, SELECTION_SINGLE, true, false, true), "/Message/Re-edit", TRUE},
		{"one in inbox", state(0, SELECTION_SINGLE, false, false, true), "/Message/Re-edit", FALSE},
		{"no account", state(0, SELECTION_SINGLE, false, false, false), "/Message/Get new mail", FALSE},
		{"no account", state(0, SELECTION_SINGLE, false, false, false), "Get all", FALSE},
		{"no account", state(0, SELECTION_SINGLE, false, false, false), "Compose", FALSE},
		{"no account", state(0, SELECTION_SINGLE, false, false, false), "/Configuration", TRUE},
		{"locked", state(1, SELECTION_SINGLE, false, false, true), "/File/Exit", FALSE},
		{"locked", state(1, SELECTION_SINGLE, false, false, true), "/Configuration", FALSE},
		{"locked", state(1, SELECTION_SINGLE, false, false, true), "/Summary/Execute", FALSE},
		{"locked", state(1, SELECTION_SINGLE, false, false, true), "Delete", FALSE},
		{"locked", state(1, SELECTION_SINGLE, false, false, true), "/Message/Compose new message", TRUE},
		{"locked", state(1, SELECTION_SINGLE, false, false, true), "/View/View source", TRUE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.name) + ": " + c.item);
		EXPECT_EQ(allowed(c.state, c.item), c.sensitive);
	}
	// The helper above sets no thread bits, so the two view items are checked on their own: a
	// threaded list offers only the way to unthread it.
	EXPECT_TRUE(allowed(M_THREADED, "/Summary/Unthread view"));
	EXPECT_FALSE(allowed(M_THREADED, "/Summary/Thread view"));
}

TEST(MainWindowState, TablesNameRealItems)
{
	guint n = 0;
	const ItemFactoryEntry *entries = main_window_menu_entries(&n);
	// Exact counts, here and for the tables below, make this test fail when an entry or row is
	// added or removed, until the number is changed along with it.
	EXPECT_EQ(n, 130u);
	std::set<std::string> paths;
	// Separators are skipped because no table row refers to them; an entry without a type counts
	// as an ordinary item. Paths are stored without mnemonic marks, the way the tables spell them.
	for (guint i = 0; i < n; i++)
		if (!entries[i].item_type || strcmp(entries[i].item_type, "<Separator>"))
			paths.insert(strip(entries[i].path));

	EXPECT_EQ(main_window_menu_sensitivity().size(), 42u);
	for (const auto &row : main_window_menu_sensitivity()) {
		EXPECT_TRUE(paths.count(row.name)) << row.name;
		EXPECT_NE(row.needs, 0u) << row.name;
	}
	for (const char *p : main_window_pending_menu_items())
		EXPECT_TRUE(paths.count(p)) << p;
	// Radio members name their group's first item.
	for (guint i = 0; i < n; i++)
		if (entries[i].item_type && entries[i].item_type[0] == '/') {
			// The reference is looked up as it stands, without strip(), so it has to be written
			// without mnemonic marks even where the item it points to has some.
			EXPECT_TRUE(paths.count(entries[i].item_type)) << entries[i].path;
		}

	std::set<std::string> buttons;
	for (const auto &row : main_window_toolbar_sensitivity())
		buttons.insert(row.name);
	EXPECT_EQ(buttons.size(), 11u);
	EXPECT_FALSE(buttons.count("Send"));  // never greyed
}

// Gives each test a real main window in the single-window layout, with pending events handled
// before the test body starts. Tests reach menu items by their plain path through the window's own
// menu factory.
class MainWindowTest : public UiTest {
protected:
	void SetUp() override
	{
		UiTest::SetUp();
		mainwin = main_window_create(SEPARATE_NONE);
		pump();
	}
	GtkWidget *item(const char *path) { return menu_get_item(mainwin->menu_factory, path); }
	bool sensitive(const char *path) { return gtk_widget_get_sensitive(item(path)); }

	MainWindow *mainwin = nullptr;
};

TEST_F(MainWindowTest, MenuFollowsTheStateAndPendingItemsStayGrey)
{
	install_fake_summary(mainwin);
	Folder *mh = make_store(F_MH, "Mailbox", "Mail",
				{{"inbox", F_INBOX, 0, 0, 3, false}, {"outbox", F_OUTBOX, 0, 0, 1, false}});
	FakeSummary &fs = fake_summary();

	// Each case feeds its facts in through the fake summary and lock_count, runs the update and
	// then compares every row of the menu table with the actual widget. An item has to be
	// sensitive exactly when it is not pending and the state allows its needs.
	struct Case {
		const char *name;
		guint lock;
		int selection;
		FolderItem *folder;
	} cases[] = {
		{"empty", 0, SELECTION_EMPTY_LIST, nullptr},
		{"outbox, one row", 0, SELECTION_SINGLE, mh->outbox},
		{"inbox, none selected", 0, SELECTION_NONE, mh->inbox},
		{"locked", 1, SELECTION_MULTIPLE, mh->inbox},
	};
	const auto &pending = main_window_pending_menu_items();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		fs.selection = c.selection;
		fs.folder = c.folder;
		// Written directly and not through main_window_lock, so that the call below is the one
		// update being tested. It has to be put back by hand after the loop for the same reason.
		mainwin->lock_count = c.lock;
		main_window_set_menu_sensitive(mainwin);
		MainWindowState state = main_window_get_current_state(mainwin);
		for (const auto &row : main_window_menu_sensitivity()) {
			bool is_pending = std::any_of(pending.begin(), pending.end(), [&](const char *p) {
				return !strcmp(p, row.name);
			});
			EXPECT_EQ(sensitive(row.name),
				  !is_pending && main_window_state_allows(state, row.needs))
				<< row.name;
		}
	}
	mainwin->lock_count = 0;
	// Items without a row are never touched by the table.
	EXPECT_TRUE(sensitive("/View/Status bar"));
	EXPECT_TRUE(sensitive("/Tool/Log window"));
	// The last case was a locked window, but these items were also checked in the unlocked ones
	// above if they have a row. This covers the pending items without one.
	for (const char *p : pending)
		EXPECT_FALSE(sensitive(p)) << p;
}

TEST_F(MainWindowTest, LocksAndCursorNestAndNeverGoBelowZero)
{
	main_window_lock(mainwin);
	main_window_lock(mainwin);
	EXPECT_EQ(mainwin->lock_count, 2u);
	EXPECT_FALSE(gtk_widget_get_sensitive(mainwin->ac_button));
	EXPECT_FALSE(sensitive("/File/Exit"));
	EXPECT_FALSE(sensitive("/Configuration"));
	// Two locks need two unlocks: the count is now 1, so everything stays grey.
	main_window_unlock(mainwin);
	EXPECT_FALSE(gtk_widget_get_sensitive(mainwin->ac_button));
	EXPECT_FALSE(sensitive("/File/Exit"));
	main_window_unlock(mainwin);
	// One unlock more than there were locks. The count is unsigned, so going below 0 would wrap to
	// a huge number and leave the window locked.
	main_window_unlock(mainwin);
	EXPECT_EQ(mainwin->lock_count, 0u);
	EXPECT_TRUE(gtk_widget_get_sensitive(mainwin->ac_button));
	EXPECT_TRUE(sensitive("/File/Exit"));
	EXPECT_TRUE(sensitive("/Configuration"));

	GdkWindow *gdkwin = gtk_widget_get_window(mainwin->window);
	main_window_cursor_wait(mainwin);
	main_window_cursor_wait(mainwin);
	ASSERT_NE(gdk_window_get_cursor(gdkwin), nullptr);
	EXPECT_EQ(gdk_cursor_get_cursor_type(gdk_window_get_cursor(gdkwin)), GDK_WATCH);
	// The first call only brings the count from 2 to 1, so the watch cursor has to remain until
	// the second. The third is surplus and must leave the count at 0.
	main_window_cursor_normal(mainwin);
	EXPECT_NE(gdk_window_get_cursor(gdkwin), nullptr);
	main_window_cursor_normal(mainwin);
	main_window_cursor_normal(mainwin);
	EXPECT_EQ(mainwin->cursor_count, 0u);
	// A null cursor means the window has none of its own and shows that of its parent.
	EXPECT_EQ(gdk_window_get_cursor(gdkwin), nullptr);
	main_window_cursor_wait(mainwin);
	EXPECT_NE(gdk_window_get_cursor(gdkwin), nullptr);  // one wait is one level again
}

TEST_F(MainWindowTest, ClosingWhileLockedDoesNothing)
{
	// With the question switched on, a close request that got through the lock would show up as an
	// "Exit" dialog, which the check below looks for.
	prefs_common.confirm_on_exit = TRUE;
	main_window_lock(mainwin);
	dialogtest::send_delete(mainwin->window);
	// Nothing is meant to happen, so there is no event to wait for. The loop gives a wrongly
	// opened dialog about 100 ms to appear.
	for (int i = 0; i < 20; i++) {
		pump();
		g_usleep(5000);
	}
	EXPECT_TRUE(shown_windows("Exit").empty());
	EXPECT_TRUE(gtk_widget_get_visible(mainwin->window));

	// Unlocked, the close button asks; Cancel keeps the program running.
	main_window_unlock(mainwin);
	// The answer is registered before the close request is sent, because asked is read straight
	// after send_delete returns.
	Driver driver;
	bool asked = false;
	driver.when_shown("Exit", [&](GtkWidget *w) {
		asked = true;
		gtk_button_clicked(GTK_BUTTON(find_button(w, "Cancel")));
	});
	dialogtest::send_delete(mainwin->window);
	EXPECT_TRUE(asked);
	EXPECT_TRUE(gtk_widget_get_visible(mainwin->window));
	// The program writes its folder list when it exits, so a missing file shows that the exit path
	// was not taken.
	EXPECT_FALSE(testsupport::path_exists(home + "/.mirelant/folderlist.xml"));
}

// Whether the folder and message panes sit inside the main window or in windows of their own. The
// summary pane has no flag, as it belongs to the main window in all four layouts.
struct LayoutExpect {
	SeparateType type;
	bool folder_in_main, message_in_main;
};

// Judges a layout by the toplevel each pane really ends up in, and only then looks at the titles
// of the separate windows.
void expect_layout(MainWindow *mainwin, const LayoutExpect &e)
{
	SCOPED_TRACE(e.type);
	EXPECT_EQ(mainwin->type, e.type);
	GtkWidget *folder = mainwin->folderview->scrolledwin;
	GtkWidget *summary = mainwin->summary_pane;
	GtkWidget *message = mainwin->message_pane;
	EXPECT_EQ(gtk_widget_get_toplevel(summary), mainwin->window);
	EXPECT_EQ(gtk_widget_get_toplevel(folder) == mainwin->window, e.folder_in_main);
	EXPECT_EQ(gtk_widget_get_toplevel(message) == mainwin->window, e.message_in_main);
	for (GtkWidget *pane : {folder, summary, message}) {
		GtkWidget *top = gtk_widget_get_toplevel(pane);
		// gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, and
		// the pane itself if it has no parent. This check catches a pane that was taken out of one
		// window and not put into another.
		EXPECT_TRUE(gtk_widget_is_toplevel(top));
		EXPECT_TRUE(gtk_widget_get_mapped(top));
		EXPECT_TRUE(gtk_widget_get_visible(pane));
	}
	if (!e.folder_in_main) {
		EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(folder))),
			     "Mirelant - Folder View");
	}
	if (!e.message_in_main) {
		EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(message))),
			     "Mirelant - Message View");
	}
}

TEST_F(MainWindowTest, FourLayoutsAndSwitchingBetweenThem)
{
	// The order has to follow the SeparateType values, because the loop uses the same number as
	// layout and as index: 0 none, 1 folder, 2 message, 3 both.
	const LayoutExpect expects[] = {
		{SEPARATE_NONE, true, true},
		{SEPARATE_FOLDER, false, true},
		{SEPARATE_MESSAGE, true, false},
		{SEPARATE_BOTH, false, false},
	};
	expect_layout(mainwin, expects[0]);
	// Starting at 0, the steps include those that move a single pane and those that move both at
	// once. From 1 to 2 the folder pane comes back while the message pane leaves, and 0 to 3 sends
	// both out.
	for (int t : {1, 2, 3, 0, 3, 1, 0, 2}) {
		main_window_separation_change(mainwin, (SeparateType)t);
		pump();
		expect_layout(mainwin, expects[t]);
	}

	// Changing to the present layout changes nothing.
	GtkWidget *slot1 = mainwin->first_slot, *slot2 = mainwin->second_slot;
	main_window_separation_change(mainwin, mainwin->type);
	EXPECT_EQ(mainwin->first_slot, slot1);
	EXPECT_EQ(mainwin->second_slot, slot2);

	// From 3 to 0 both separate windows go away.
	main_window_separation_change(mainwin, SEPARATE_BOTH);
	pump();
	gpointer folderwin = mainwin->first_slot, messagewin = mainwin->second_slot;
	// GObject sets a weak pointer to null when its object goes away. The test can so ask about the
	// windows after the change without touching freed memory.
	g_object_add_weak_pointer(G_OBJECT(folderwin), &folderwin);
	g_object_add_weak_pointer(G_OBJECT(messagewin), &messagewin);
	main_window_separation_change(mainwin, SEPARATE_NONE);
	pump();
	EXPECT_EQ(folderwin, nullptr);
	EXPECT_EQ(messagewin, nullptr);
	expect_layout(mainwin, expects[0]);
	EXPECT_EQ(shown_windows(nullptr).size(), 1u);
}

TEST_F(MainWindowTest, ViewMenuSeparatesAndTogglesWindows)
{
	GtkWidget *sep_folder = item("/View/Separate folder tree");
	gtk_menu_item_activate(GTK_MENU_ITEM(sep_folder));
	pump();
	// A menu choice has to change the live layout and the stored preferences together, or the next
	// start would come up with a different layout.
	EXPECT_EQ(mainwin->type, SEPARATE_FOLDER);
	EXPECT_EQ(prefs_common.separate_folder, 1);
	EXPECT_EQ(prefs_common.separate_message, 0);

	gtk_menu_item_activate(GTK_MENU_ITEM(item("/View/Separate message view")));
	pump();
	// The two choices add up: folder is 1 and message is 2, so both give 3, SEPARATE_BOTH. Taking
	// the folder away again below leaves 2, SEPARATE_MESSAGE.
	EXPECT_EQ(mainwin->type, SEPARATE_BOTH);
	EXPECT_EQ(prefs_common.separate_message, 1);

	// The folder window's close button only hides it; the View item shows it again.
	GtkWidget *folderwin = mainwin->first_slot;
	dialogtest::send_delete(folderwin);
	pump();
	EXPECT_FALSE(gtk_widget_get_visible(folderwin));
	EXPECT_FALSE(menu_get_active(mainwin->menu_factory, "/View/Folder tree"));
	menu_set_active(mainwin->menu_factory, "/View/Folder tree", TRUE);
	pump();
	EXPECT_TRUE(gtk_widget_get_visible(folderwin));

	// Activating again flips the bit back whatever the check mark shows.
	gtk_menu_item_activate(GTK_MENU_ITEM(sep_folder));
	pump();
	EXPECT_EQ(mainwin->type, SEPARATE_MESSAGE);
	EXPECT_EQ(prefs_common.separate_folder, 0);

	// Status bar and toolbar styles.
	menu_set_active(mainwin->menu_factory, "/View/Status bar", FALSE);
	EXPECT_FALSE(gtk_widget_get_visible(mainwin->hbox_stat));
	EXPECT_EQ(prefs_common.show_statusbar, 0);
	// "None" hides the whole handle box and not just the buttons, so choosing "Text" afterwards
	// has to show the box again as well as set the style.
	menu_set_active(mainwin->menu_factory, "/View/Toolbar/None", TRUE);
	EXPECT_FALSE(gtk_widget_get_visible(mainwin->handlebox));
	EXPECT_EQ(prefs_common.toolbar_style, TOOLBAR_NONE);
	menu_set_active(mainwin->menu_factory, "/View/Toolbar/Text", TRUE);
	EXPECT_TRUE(gtk_widget_get_visible(mainwin->handlebox));
	EXPECT_EQ(gtk_toolbar_get_style(GTK_TOOLBAR(mainwin->toolbar)), GTK_TOOLBAR_TEXT);
	EXPECT_EQ(prefs_common.toolbar_style, TOOLBAR_TEXT);
}

TEST_F(MainWindowTest, CodeSetForcesTheDisplayCharset)
{
	install_fake_summary(mainwin);
	menu_set_active(mainwin->menu_factory, "/View/Code set/Japanese (Shift_JIS)", TRUE);
	EXPECT_STREQ(prefs_common.forced_charset, "Shift_JIS");
	// Automatic detection is stored as a null charset and not as a name. Both changes must show
	// the message again, hence the two redisplays.
	menu_set_active(mainwin->menu_factory, "/View/Code set/Auto detect", TRUE);
	EXPECT_EQ(prefs_common.forced_charset, nullptr);
	EXPECT_EQ(fake_summary().redisplays, 2);
}

TEST_F(MainWindowTest, PopupBringsTheWindowBackOntoTheScreen)
{
	struct Case {
		gint value, size, expected;
	} cases[] = {{10, 1280, 10}, {1290, 1280, 10}, {-5, 1280, 0}, {-1290, 1280, 0},
		     {2560, 1280, 0}, {0, 1280, 0}};
	// A position past the edge is reduced by whole screen sizes, and a negative one goes to 0:
	// 1290 on 1280 gives 10, 2560 gives 0, and -5 gives 0 and not 1275.
	for (const Case &c : cases)
		EXPECT_EQ(main_window_wrap_coordinate(c.value, c.size), c.expected)
			<< c.value << " on " << c.size;

	GdkRectangle geo;
	// A display need not have a primary monitor, in which case the first one is used. The two-part
	// ?: is a GNU extension that yields its left side when that is not null.
	gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default())
				 ?: gdk_display_get_monitor(gdk_display_get_default(), 0),
				 &geo);
	// Ten pixels past the screen width, so wrapping has to give exactly 10. The height of 40 is on
	// the screen already and must not change.
	gtk_window_move(GTK_WINDOW(mainwin->window), geo.width + 10, 40);
	// Moves are carried out by the X server and window manager in their own time. About 100 ms are
	// allowed for this one to arrive before the popup reads the position.
	for (int i = 0; i < 50; i++) {
		pump();
		g_usleep(2000);
	}
	main_window_popup(mainwin);
	gint x = -1, y = -1;
	// Waits up to about 200 ms for the move back and ends early once x is right. On failure the
	// checks below report the last position seen.
	for (int i = 0; i < 100; i++) {
		pump();
		gdk_window_get_root_origin(gtk_widget_get_window(mainwin->window), &x, &y);
		if (x == 10)
			break;
		g_usleep(2000);
	}
	EXPECT_EQ(x, 10);
	EXPECT_EQ(y, 40);
}

TEST_F(MainWindowTest, AccountMenuAndTitle)
{
	// An empty list must give an empty menu and not fail.
	main_window_set_account_menu(nullptr);
	GList *children = gtk_container_get_children(GTK_CONTAINER(mainwin->ac_menu));
	EXPECT_EQ(g_list_length(children), 0u);
	g_list_free(children);

	PrefsAccount *work = prefs_account_new();
	PrefsAccount *bare = prefs_account_new();
	// One account gets a name and the other a null one, to bring out the "Untitled" text. The
	// names that prefs_account_new may have set are freed first, as the struct owns them.
	g_free(work->account_name);
	work->account_name = g_strdup("Work");
	g_free(bare->account_name);
	bare->account_name = nullptr;
	GList *list = g_list_append(g_list_append(nullptr, work), bare);
	main_window_set_account_menu(list);
	children = gtk_container_get_children(GTK_CONTAINER(mainwin->ac_menu));
	ASSERT_EQ(g_list_length(children), 2u);
	EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(children->data)), "Work");
	EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(children->next->data)), "Untitled");

	// No account is current yet, so the title is the bare program version and the label reads
	// "none".
	main_window_show_cur_account(mainwin);
	EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(mainwin->window)), PROG_VERSION);
	EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(mainwin->ac_label)), "none");

	// Choosing the item has to set cur_account and refresh both the title and the label, with no
	// further call from the test.
	gtk_menu_item_activate(GTK_MENU_ITEM(children->data));
	EXPECT_EQ(cur_account, work);
	EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(mainwin->window)), "Work - " PROG_VERSION);
	EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(mainwin->ac_label)), "Work");
	gtk_menu_item_activate(GTK_MENU_ITEM(children->next->data));
	EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(mainwin->window)), "Untitled - " PROG_VERSION);
	g_list_free(children);

	// The Compose item stays grey: composing is not built yet.
	EXPECT_FALSE(sensitive("/Message/Compose new message"));
	// The global still points to an account that is freed below, so it is cleared first to keep
	// later code from following it.
	cur_account = nullptr;
	g_list_free(list);
	prefs_account_free(work);
	prefs_account_free(bare);
}

TEST_F(MainWindowTest, EmptyTrashWithAndWithoutTheQuestion)
{
	register_fake_mh();
	install_fake_summary(mainwin);
	Folder *a = make_store(F_MH, "Mailbox", "Mail",
			       {{"inbox", F_INBOX, 0, 0, 1, false}, {"trash", F_TRASH, 0, 2, 7, false}});
	Folder *b = make_store(F_MH, "Other", "Other",
			       {{"trash", F_TRASH, 0, 0, 3, false}});
	folderview_set(mainwin->folderview);
	FakeBackend &fb = fake_backend();

	{
		Driver driver;
		std::vector<std::string> labels;
		driver.when_shown("Empty trash", [&](GtkWidget *w) {
			// The labels are copied inside the callback because the click that follows closes the
			// dialog.
			labels = label_texts(w);
			gtk_button_clicked(GTK_BUTTON(find_button(w, "No")));
		});
		main_window_empty_trash(mainwin, TRUE);
		EXPECT_TRUE(driver.all_done());
		EXPECT_NE(std::find(labels.begin(), labels.end(), "Empty all messages in trash?"),
			  labels.end());
		EXPECT_TRUE(fb.emptied.empty());
		EXPECT_EQ(a->trash->total, 7);
	}
	{
		Driver driver;
		driver.when_shown("Empty trash", [&](GtkWidget *w) {
			gtk_button_clicked(GTK_BUTTON(find_button(w, "Yes")));
		});
		main_window_empty_trash(mainwin, TRUE);
		// One answer covers the trash of both mailboxes, in the order of the folder list.
		EXPECT_EQ(fb.emptied, (std::vector<FolderItem *>{a->trash, b->trash}));
		// Both are counted again after both were emptied.
		ASSERT_GE(fb.scanned.size(), 2u);
		// Earlier scans may be recorded as well, so only the last two entries are compared. Their
		// order shows that no recount came between the two emptyings.
		EXPECT_EQ(std::vector<FolderItem *>(fb.scanned.end() - 2, fb.scanned.end()),
			  (std::vector<FolderItem *>{a->trash, b->trash}));
	}
	auto rows = tree_rows(mainwin->folderview);
	// The pair is depth and label. The label has to match in full, so a row with a count still
	// behind the name would not do.
	EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(1, std::string("Trash"))),
		  rows.end());

	// Without the question it empties at once.
	fb.emptied.clear();
	// Gives one trash messages again. The record was cleared just before, so the two entries
	// expected below come from this call alone.
	a->trash->total = 4;
	main_window_empty_trash(mainwin, FALSE);
	EXPECT_EQ(fb.emptied.size(), 2u);
	EXPECT_TRUE(shown_windows("Empty trash").empty());
}

TEST_F(MainWindowTest, AddMailboxRefusesExistingPathsAndFailedCreation)
{
	register_fake_mh();
	make_store(F_MH, "Mailbox", "Mail", {{"inbox", F_INBOX, 0, 0, 0, false}});
	// One fake backend and one folder list serve all the blocks below. Call counts and list length
	// carry over from block to block, so their order matters.
	FakeBackend &fb = fake_backend();

	// Registers the answers for one attempt: the path dialog and, if error is given, the error box
	// that has to follow. Its labels are copied out before OK closes it. A null error means that
	// no error box is expected.
	auto answer = [](Driver &driver, const char *text, std::vector<std::string> *error) {
		driver.when_shown("Add mailbox", [text](GtkWidget *w) {
			// Only entries that are on view get the text, so an entry the dialog keeps hidden is
			// left as it is.
			for (GtkWidget *e : dialogtest::find_all(w, GTK_TYPE_ENTRY))
				if (gtk_widget_is_visible(e))
					gtk_entry_set_text(GTK_ENTRY(e), text);
			gtk_button_clicked(GTK_BUTTON(find_button(w, "OK")));
		});
		if (error)
			driver.when_shown("Error", [error](GtkWidget *w) {
				*error = label_texts(w);
				gtk_button_clicked(GTK_BUTTON(find_button(w, "OK")));
			});
	};
	auto has = [](const std::vector<std::string> &labels, const std::string &s) {
		return std::find(labels.begin(), labels.end(), s) != labels.end();
	};

	{
		Driver driver;
		std::vector<std::string> error;
		answer(driver, "Mail", &error);
		main_window_add_mailbox(mainwin);
		EXPECT_TRUE(driver.all_done());
		EXPECT_TRUE(has(error, "The mailbox `Mail' already exists."));
		// The path is refused before the backend is asked to create anything.
		EXPECT_EQ(fb.create_tree_calls, 0);
		EXPECT_EQ(g_list_length(folder_get_list()), 1u);
	}
	{
		// Makes the fake report a failed creation. The new folder must then not stay in the list,
		// whose length remains 1.
		fb.create_tree_result = -1;
		Driver driver;
		std::vector<std::string> error;
		answer(driver, "/tmp/readonly/Box", &error);
		main_window_add_mailbox(mainwin);
		EXPECT_TRUE(driver.all_done());
		EXPECT_TRUE(has(error, "Creation of the mailbox failed.\nMaybe some files already "
				       "exist, or you don't have the permission to write there."));
		EXPECT_EQ(fb.create_tree_calls, 1);
		EXPECT_EQ(g_list_length(folder_get_list()), 1u);
	}
	{
		fb.create_tree_result = 0;
		Driver driver;
		answer(driver, "Projects/Box", nullptr);
		main_window_add_mailbox(mainwin);
		EXPECT_TRUE(driver.all_done());
		ASSERT_EQ(g_list_length(folder_get_list()), 2u);
		auto *added = static_cast<Folder *>(g_list_nth_data(folder_get_list(), 1));
		// The name is taken from the last part of the path, so "Projects/Box" gives "Box".
		EXPECT_STREQ(added->name, "Box");
		// The count covers the failed attempts too, so a total of 1 shows that only the mailbox
		// that was really created got scanned.
		EXPECT_EQ(fb.scan_tree_calls, 1);
		// No callback may stay behind on the folder once the call has returned.
		EXPECT_EQ(added->ui_func, nullptr);
		auto rows = tree_rows(mainwin->folderview);
		EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(0, std::string("Box (MH)"))),
			  rows.end());
	}
	{
		// Cancel adds nothing.
		Driver driver;
		driver.when_shown("Add mailbox", [](GtkWidget *w) {
			gtk_button_clicked(GTK_BUTTON(find_button(w, "Cancel")));
		});
		main_window_add_mailbox(mainwin);
		// Still the two from the blocks before.
		EXPECT_EQ(g_list_length(folder_get_list()), 2u);
	}
}

TEST(MainWindowScan, ProgressText)
{
	Folder *mh = folder_new(F_MH, "Mailbox", "/home/u/Mail");
	FolderItem *sub = folder_item_new("ml", "lists/ml");
	folder_item_append(static_cast<FolderItem *>(mh->node->data), sub);
	EXPECT_EQ(main_window_scan_progress_text(mh, sub), "Scanning folder /home/u/Mail/lists/ml ...");
	// The root item stands for the mailbox itself, so the text ends with the folder's own path,
	// without an added slash or item path.
	EXPECT_EQ(main_window_scan_progress_text(mh, static_cast<FolderItem *>(mh->node->data)),
		  "Scanning folder /home/u/Mail ...");
	folder_destroy(mh);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, AccountButtonPopsUpTheAccountMenu)
{
	PrefsAccount *work = prefs_account_new();
	g_free(work->account_name);
	work->account_name = g_strdup("Work");
	GList *list = g_list_append(nullptr, work);
	main_window_set_account_menu(list);
	pump();

	GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
	// gdk_event_free drops a reference on the event's window, so the event must be given one of
	// its own. Without it the button's window would lose a reference it still needs.
	ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(mainwin->ac_button)));
	ev->button.button = 1;
	ev->button.time = GDK_CURRENT_TIME;
	// A hand-made event carries no device, so the seat's pointer is filled in as a real press
	// would have it.
	gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(
					 gdk_display_get_default())));
	// The handler is called directly with the event. TRUE tells GTK that the press is dealt with
	// and goes no further.
	EXPECT_TRUE(ac_label_button_pressed(mainwin->ac_button, &ev->button, mainwin));
	gdk_event_free(ev);
	// The menu is mapped through the event loop, so it gets about 100 ms to appear.
	for (int i = 0; i < 20; i++) {
		pump();
		g_usleep(5000);
	}
	EXPECT_TRUE(gtk_widget_get_mapped(mainwin->ac_menu));
	EXPECT_EQ(gtk_button_get_relief(GTK_BUTTON(mainwin->ac_button)), GTK_RELIEF_NORMAL);

	// Closes the menu without a choice. That has to flatten the button again and leave no
	// "menu_button" entry on the menu.
	gtk_menu_shell_cancel(GTK_MENU_SHELL(mainwin->ac_menu));
	pump();
	EXPECT_FALSE(gtk_widget_get_mapped(mainwin->ac_menu));
	EXPECT_EQ(gtk_button_get_relief(GTK_BUTTON(mainwin->ac_button)), GTK_RELIEF_NONE);
	EXPECT_EQ(g_object_get_data(G_OBJECT(mainwin->ac_menu), "menu_button"), nullptr);
	// Frees only the list cells; the account is freed on its own below.
	g_list_free(list);
	prefs_account_free(work);
}

}  // namespace
