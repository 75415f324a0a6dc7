/*
 * Builds menus from tables of ItemFactoryEntry rows and checks the widgets, the lookups by path,
 * the callbacks, the accelerators and where a popup opens. Row paths carry underscores for
 * mnemonics; lookups use the path without them, and that path behind the factory's name is the key
 * in GTK's accelerator map. record_cb logs callbacks in the global activations, which has to be
 * cleared before counting. The accelerator map belongs to the process, and the MenurcTest tests
 * rebind Exit in it, so in one process they must come after the MenuTest test that expects
 * Control+Q.
 */
#include "widgets/menu.h"

#include "base/defs.h"
#include "dialog_driver.h"
#include "support/testhome.h"

#include <clocale>
#include <libintl.h>
#include <string>
#include <utility>
#include <vector>

using namespace dialogtest;

namespace {

struct Activation {
	gpointer data;
	guint action;
	GtkWidget *widget;
	// State at the time of the call; false for items without a check mark.
	bool active;
};
std::vector<Activation> activations;

void record_cb(gpointer data, guint action, GtkWidget *widget)
{
	bool active = GTK_IS_CHECK_MENU_ITEM(widget) &&
		      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
	activations.push_back({data, action, widget, active});
}

// Columns are path, accelerator, callback, action number and item kind. A radio item opens a group
// with "<RadioItem>" or joins one by naming its first item's path without underscores. Action
// numbers repeat between menus: 3 is both Exit and "Icon and text", so a number identifies an item
// only among the ones a test has activated.
const ItemFactoryEntry main_entries[] = {
	{"/_File", nullptr, nullptr, 0, "<Branch>"},
	{"/_File/_Folder", nullptr, nullptr, 0, "<Branch>"},
	{"/_File/_Folder/Create _new folder...", nullptr, record_cb, 1, nullptr},
	{"/_File/---", nullptr, nullptr, 0, "<Separator>"},
	{"/_File/_Print...", "<control>P", record_cb, 2, nullptr},
	{"/_File/---", nullptr, nullptr, 0, "<Separator>"},
	{"/_File/E_xit", "<control>Q", record_cb, 3, nullptr},
	{"/_View", nullptr, nullptr, 0, "<Branch>"},
	{"/_View/_Folder tree", nullptr, record_cb, 0, "<ToggleItem>"},
	{"/_View/_Status bar", nullptr, record_cb, 0, "<CheckItem>"},
	{"/_View/_Toolbar", nullptr, nullptr, 0, "<Branch>"},
	{"/_View/_Toolbar/Icon _and text", nullptr, record_cb, 3, "<RadioItem>"},
	{"/_View/_Toolbar/_Icon", nullptr, record_cb, 1, "/View/Toolbar/Icon and text"},
	{"/_View/_Toolbar/_Text", nullptr, record_cb, 2, "/View/Toolbar/Icon and text"},
	// No branch row for "Code set": one is made.
	{"/_View/_Code set/_Auto detect", nullptr, record_cb, 0, "<RadioItem>"},
	{"/_View/_Code set/Japanese (_Shift__JIS)", nullptr, record_cb, 21, "/View/Code set/Auto detect"},
	{"/_View/Sum_mary", nullptr, nullptr, 0, "<Title>"},
	{"/_Help", nullptr, nullptr, 0, "<LastBranch>"},
	{"/_Help/_About", nullptr, record_cb, 0, nullptr},
};

class MenuTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		activations.clear();
		window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		menubar = menubar_create(window, main_entries, G_N_ELEMENTS(main_entries), "<Main>",
					 &token);
		gtk_container_add(GTK_CONTAINER(window), menubar);
		factory = menu_factory_from_widget(menubar);
	}
	void TearDown() override { gtk_widget_destroy(window); }

	// Its address is the callback data; the value does not matter.
	int token = 0;
	GtkWidget *window = nullptr;
	GtkWidget *menubar = nullptr;
	ItemFactory *factory = nullptr;
};

std::vector<std::string> child_labels(GtkWidget *shell)
{
	std::vector<std::string> out;
	GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
	for (GList *l = children; l; l = l->next) {
		GtkWidget *w = GTK_WIDGET(l->data);
		// A separator is a GtkMenuItem as well, so it has to be recognised first. Labels keep
		// their mnemonic underscores.
		if (GTK_IS_SEPARATOR_MENU_ITEM(w))
			out.push_back("---");
		else
			out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(w)));
	}
	g_list_free(children);
	return out;
}

using Labels = std::vector<std::string>;

TEST_F(MenuTest, TableBecomesTheWidgetTree)
{
	ASSERT_NE(factory, nullptr);
	EXPECT_STREQ(menu_factory_path(factory), "<Main>");
	EXPECT_EQ(child_labels(menubar), (Labels{"_File", "_View", "_Help"}));
	// Two rows share the path "/File/---", and both must become separators.
	EXPECT_EQ(child_labels(menu_get_widget(factory, "/File")),
		  (Labels{"_Folder", "---", "_Print...", "---", "E_xit"}));
	// "Code set" has no row of its own; the branch is made from its first child's path and keeps
	// the underscore in its label.
	EXPECT_EQ(child_labels(menu_get_widget(factory, "/View")),
		  (Labels{"_Folder tree", "_Status bar", "_Toolbar", "_Code set", "Sum_mary"}));
	EXPECT_EQ(child_labels(menu_get_widget(factory, "/View/Code set")),
		  (Labels{"_Auto detect", "Japanese (_Shift__JIS)"}));

	// Item kinds.
	EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(menu_get_item(factory, "/View/Folder tree")));
	EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(menu_get_item(factory, "/View/Status bar")));
	// A radio item is a check item too, so this line is what tells the kinds apart.
	EXPECT_FALSE(GTK_IS_RADIO_MENU_ITEM(menu_get_item(factory, "/View/Status bar")));
	EXPECT_TRUE(GTK_IS_RADIO_MENU_ITEM(menu_get_item(factory, "/View/Toolbar/Icon")));
	EXPECT_FALSE(gtk_widget_get_sensitive(menu_get_item(factory, "/View/Summary")));
	G_GNUC_BEGIN_IGNORE_DEPRECATIONS
	EXPECT_TRUE(gtk_menu_item_get_right_justified(GTK_MENU_ITEM(menu_get_item(factory, "/Help"))));
	EXPECT_FALSE(gtk_menu_item_get_right_justified(GTK_MENU_ITEM(menu_get_item(factory, "/View"))));
	G_GNUC_END_IGNORE_DEPRECATIONS

	// Branches: the widget is the submenu, the item is the item.
	GtkWidget *file_item = menu_get_item(factory, "/File");
	EXPECT_EQ(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file_item)), menu_get_widget(factory, "/File"));
	// A leaf has no submenu, so both lookups give the item.
	EXPECT_EQ(menu_get_widget(factory, "/File/Exit"), menu_get_item(factory, "/File/Exit"));

	// Paths with underscores, or of nothing, find nothing; "__" is one "_".
	EXPECT_EQ(menu_get_item(factory, "/_File/E_xit"), nullptr);
	EXPECT_EQ(menu_get_item(factory, "/File/Quit"), nullptr);
	EXPECT_EQ(menu_get_item(factory, "/File/---"), nullptr);
	EXPECT_NE(menu_get_item(factory, "/View/Code set/Japanese (Shift_JIS)"), nullptr);
}

TEST_F(MenuTest, SensitivityByPath)
{
	GtkWidget *exit_item = menu_get_item(factory, "/File/Exit");
	menu_set_sensitive(factory, "/File/Exit", FALSE);
	EXPECT_FALSE(gtk_widget_get_sensitive(exit_item));
	menu_set_sensitive(factory, "/File/Exit", TRUE);
	EXPECT_TRUE(gtk_widget_get_sensitive(exit_item));
	menu_set_sensitive(factory, "/File/Folder", FALSE);  // a whole submenu
	EXPECT_FALSE(gtk_widget_get_sensitive(menu_get_item(factory, "/File/Folder")));

	// No such item: nothing changes, nothing breaks.
	menu_set_sensitive(factory, "/File/No such item", FALSE);
	menu_set_sensitive(factory, nullptr, FALSE);

	CriticalCatcher critical;
	// A NULL factory fails an assertion, which the catcher records, and Exit keeps its state.
	menu_set_sensitive(nullptr, "/File/Exit", FALSE);
	EXPECT_TRUE(critical.saw("assertion `ifactory != NULL' failed"));
	EXPECT_TRUE(gtk_widget_get_sensitive(exit_item));

	// Takes the menu shell, not a path, and goes one level deep. gtk_widget_get_sensitive reads
	// the widget's own flag, so the nested item below is judged by itself.
	menu_set_insensitive_all(GTK_MENU_SHELL(menu_get_widget(factory, "/File")));
	EXPECT_FALSE(gtk_widget_get_sensitive(menu_get_item(factory, "/File/Print...")));
	EXPECT_FALSE(gtk_widget_get_sensitive(exit_item));
	// Only the items directly inside.
	EXPECT_TRUE(gtk_widget_get_sensitive(menu_get_item(factory, "/File/Folder/Create new folder...")));
}

TEST_F(MenuTest, CallbacksGetDataActionAndItem)
{
	GtkWidget *item = menu_get_item(factory, "/File/Exit");
	gtk_menu_item_activate(GTK_MENU_ITEM(item));
	gtk_menu_item_activate(GTK_MENU_ITEM(menu_get_item(factory, "/File/Folder/Create new folder...")));
	// SetUp clears the vector before it builds the menu bar, so exactly two records also show that
	// building it, with radio items checked from the start, calls nothing back.
	ASSERT_EQ(activations.size(), 2u);
	EXPECT_EQ(activations[0].data, &token);
	EXPECT_EQ(activations[0].action, 3u);
	EXPECT_EQ(activations[0].widget, item);
	EXPECT_EQ(activations[1].action, 1u);

	activations.clear();
	menu_set_active(factory, "/View/Status bar", TRUE);
	EXPECT_TRUE(menu_get_active(factory, "/View/Status bar"));
	menu_set_active(factory, "/View/Status bar", TRUE);  // no change, no call
	ASSERT_EQ(activations.size(), 1u);
	EXPECT_TRUE(activations[0].active);
	menu_set_active(factory, "/File/Exit", TRUE);  // not a check item
	EXPECT_FALSE(menu_get_active(factory, "/File/Exit"));
	EXPECT_EQ(activations.size(), 1u);
}

TEST_F(MenuTest, RadioGroupsFollowTheGroupPath)
{
	auto group_size = [&](const char *path) {
		return g_slist_length(
			gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(menu_get_item(factory, path))));
	};
	// The item that opens the group counts too: "Icon and text", Icon and Text.
	EXPECT_EQ(group_size("/View/Toolbar/Text"), 3u);
	EXPECT_EQ(group_size("/View/Code set/Japanese (Shift_JIS)"), 2u);
	// GTK keeps one list per group, so equal list pointers mean the same group.
	EXPECT_EQ(gtk_radio_menu_item_get_group(
			  GTK_RADIO_MENU_ITEM(menu_get_item(factory, "/View/Toolbar/Icon"))),
		  gtk_radio_menu_item_get_group(
			  GTK_RADIO_MENU_ITEM(menu_get_item(factory, "/View/Toolbar/Icon and text"))));

	// A new group starts with its first item checked.
	EXPECT_TRUE(menu_get_active(factory, "/View/Toolbar/Icon and text"));
	EXPECT_TRUE(menu_get_active(factory, "/View/Code set/Auto detect"));

	activations.clear();
	menu_set_active(factory, "/View/Toolbar/Text", TRUE);
	EXPECT_TRUE(menu_get_active(factory, "/View/Toolbar/Text"));
	EXPECT_FALSE(menu_get_active(factory, "/View/Toolbar/Icon and text"));
	EXPECT_FALSE(menu_get_active(factory, "/View/Toolbar/Icon"));
	// The other group is untouched.
	EXPECT_TRUE(menu_get_active(factory, "/View/Code set/Auto detect"));
	// GTK activates the item losing its mark too; the newly checked one
	// reports its action with the mark set.
	bool text_reported = false;
	// The number of records is left open, since the item losing its mark reports as well; what
	// counts is one with action 2, Text, and the mark set.
	for (auto &a : activations)
		if (a.action == 2 && a.active)
			text_reported = true;
	EXPECT_TRUE(text_reported);
}

TEST_F(MenuTest, MenuBarItemsHaveAccelPathsAndTheirAccelerators)
{
	EXPECT_STREQ(gtk_menu_item_get_accel_path(GTK_MENU_ITEM(menu_get_item(factory, "/File/Exit"))),
		     "<Main>/File/Exit");
	EXPECT_STREQ(gtk_menu_item_get_accel_path(
			     GTK_MENU_ITEM(menu_get_item(factory, "/View/Code set/Japanese (Shift_JIS)"))),
		     "<Main>/View/Code set/Japanese (Shift_JIS)");

	GtkAccelKey key;
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/File/Exit", &key));
	// "<control>Q" in the table is stored as lower-case q with Control as the modifier; the mask
	// leaves out modifiers that do not count for accelerators.
	EXPECT_EQ(key.accel_key, (guint)GDK_KEY_q);
	EXPECT_EQ(key.accel_mods & gtk_accelerator_get_default_mod_mask(), GDK_CONTROL_MASK);
	// Items without an accelerator still get a path, so "menurc" can bind them.
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/Help/About", &key));
	// Key 0 is a registered path without a binding; an unregistered path would fail the lookup
	// above.
	EXPECT_EQ(key.accel_key, 0u);

	// The group is on the window: the accelerator runs the command.
	gtk_widget_show_all(window);
	pump();
	// Asks the accelerator groups attached to the window, as a real key press would, and so
	// reaches Exit's callback with action 3.
	EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_q, GDK_CONTROL_MASK));
	ASSERT_EQ(activations.size(), 1u);
	EXPECT_EQ(activations[0].action, 3u);
}

TEST(MenuPopup, PopupMenuHasItsFactoryAndNoAccelerators)
{
	static const ItemFactoryEntry popup_entries[] = {
		{"/_Open", nullptr, record_cb, 0, nullptr},
		{"/---", nullptr, nullptr, 0, "<Separator>"},
		{"/_Delete", "<control>D", record_cb, 1, nullptr},
	};
	ItemFactory *factory = nullptr;
	GtkWidget *menu = menu_create_items(popup_entries, G_N_ELEMENTS(popup_entries),
					    "<SummaryView>", &factory, nullptr);
	ASSERT_NE(menu, nullptr);
	ASSERT_NE(factory, nullptr);
	EXPECT_EQ(menu_factory_from_widget(menu), factory);
	EXPECT_EQ(child_labels(menu), (Labels{"_Open", "---", "_Delete"}));
	// Delete names "<control>D" in its row, yet a popup's item gets no accelerator path and the
	// map no entry.
	EXPECT_EQ(gtk_menu_item_get_accel_path(GTK_MENU_ITEM(menu_get_item(factory, "/Delete"))), nullptr);
	GtkAccelKey key;
	EXPECT_FALSE(gtk_accel_map_lookup_entry("<SummaryView>/Delete", &key));

	menu_set_insensitive_all(GTK_MENU_SHELL(menu));
	EXPECT_FALSE(gtk_widget_get_sensitive(menu_get_item(factory, "/Open")));

	// An item destroyed on its own is forgotten, not left dangling.
	gtk_widget_destroy(menu_get_item(factory, "/Open"));
	EXPECT_EQ(menu_get_item(factory, "/Open"), nullptr);
	gtk_widget_destroy(menu);
}

class MenurcTest : public testsupport::TestHome {};

TEST_F(MenurcTest, AcceleratorsAreSavedAndReadBack)
{
	std::string menurc = home + "/" MENU_RC;
	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	GtkWidget *menubar = menubar_create(window, main_entries, G_N_ELEMENTS(main_entries),
					    "<Main>", nullptr);
	gtk_container_add(GTK_CONTAINER(window), menubar);

	// The user rebinds Exit; the file keeps it.
	ASSERT_TRUE(gtk_accel_map_change_entry("<Main>/File/Exit", GDK_KEY_x, GDK_CONTROL_MASK, TRUE));
	ASSERT_EQ(menu_accel_map_save(menurc.c_str()), 0);
	std::string saved = testsupport::read_file(menurc);
	// GTK writes the Control modifier as "<Primary>".
	EXPECT_NE(saved.find("(gtk_accel_path \"<Main>/File/Exit\" \"<Primary>x\")"), std::string::npos)
		<< saved;
	EXPECT_FALSE(testsupport::path_exists(menurc + ".tmp"));

	// Moved to z first, so that finding x afterwards proves the file was read.
	ASSERT_TRUE(gtk_accel_map_change_entry("<Main>/File/Exit", GDK_KEY_z, GDK_CONTROL_MASK, TRUE));
	menu_accel_map_load(menurc.c_str());
	GtkAccelKey key;
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/File/Exit", &key));
	EXPECT_EQ(key.accel_key, (guint)GDK_KEY_x);

	// Lines of the old form are skipped; the good ones after them count.
	testsupport::write_file(menurc,
				"(menu-path \"<Main>/File/Exit\" \"<control>Y\")\n"
				"(gtk_accel_path \"<Main>/File/Print...\" \"<Alt>p\")\n");
	menu_accel_map_load(menurc.c_str());
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/File/Exit", &key));
	// Still x: had the old-form line been taken, this would be y.
	EXPECT_EQ(key.accel_key, (guint)GDK_KEY_x);
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/File/Print...", &key));
	EXPECT_EQ(key.accel_key, (guint)GDK_KEY_p);
	// The table already binds Print to p, so the change from Control to Alt is the proof that the
	// second line was read.
	EXPECT_EQ(key.accel_mods & gtk_accelerator_get_default_mod_mask(), GDK_MOD1_MASK);

	// A missing file changes nothing.
	menu_accel_map_load((home + "/no-such-menurc").c_str());
	gtk_widget_destroy(window);

	// A failed write leaves the old file.
	EXPECT_EQ(menu_accel_map_save((home + "/missing-dir/menurc").c_str()), -1);
}

TEST_F(MenurcTest, BindingsReadAtStartWinOverTheTableDefaults)
{
	std::string menurc = home + "/" MENU_RC;
	testsupport::write_file(menurc, "(gtk_accel_path \"<Main>/File/Exit\" \"<Control>w\")\n");
	// Loaded before the menu bar exists, so "<control>Q" from the table meets an entry that is
	// already in the map and must not replace it.
	menu_accel_map_load(menurc.c_str());

	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_container_add(GTK_CONTAINER(window), menubar_create(window, main_entries,
								 G_N_ELEMENTS(main_entries),
								 "<Main>", nullptr));
	GtkAccelKey key;
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/File/Exit", &key));
	EXPECT_EQ(key.accel_key, (guint)GDK_KEY_w);
	ASSERT_TRUE(gtk_accel_map_lookup_entry("<Main>/File/Print...", &key));
	// Print is not in the file and keeps its key. Its modifier is not compared: the test before
	// may have left "<Alt>p" in the process-wide map.
	EXPECT_EQ(key.accel_key, (guint)GDK_KEY_p);
	gtk_widget_destroy(window);
}

// Labels pass gettext as whole paths; lookups keep the untranslated path.
TEST_F(MenurcTest, LabelsAreTranslatedThroughTheCatalogue)
{
	if (!setlocale(LC_ALL, "de_DE.UTF-8"))
		GTEST_SKIP() << "no de_DE.UTF-8 locale";
	std::string dir = home + "/locale/de/LC_MESSAGES";
	ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0700), 0);
	// The msgids are full paths. The label is the part after the last slash, "/_Datei/_Beenden"
	// giving "_Beenden", and a translation without a slash, "_Hilfe", is used whole. "/_View" has
	// no entry and stays as it is.
	testsupport::write_file(home + "/menu.po",
				"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
				"msgid \"/_File\"\nmsgstr \"/_Datei\"\n\n"
				"msgid \"/_File/E_xit\"\nmsgstr \"/_Datei/_Beenden\"\n\n"
				"msgid \"/_Help\"\nmsgstr \"_Hilfe\"\n");
	ASSERT_EQ(testsupport::run_command("msgfmt -o '" + dir + "/mirelant-menutest.mo' '" +
					   home + "/menu.po'"), 0);
	bindtextdomain("mirelant-menutest", (home + "/locale").c_str());
	bind_textdomain_codeset("mirelant-menutest", "UTF-8");
	textdomain("mirelant-menutest");

	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	GtkWidget *menubar = menubar_create(window, main_entries, G_N_ELEMENTS(main_entries),
					    "<Main>", nullptr);
	ItemFactory *factory = menu_factory_from_widget(menubar);
	EXPECT_EQ(child_labels(menubar), (Labels{"_Datei", "_View", "_Hilfe"}));
	EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(menu_get_item(factory, "/File/Exit"))),
		     "_Beenden");
	// The accelerator path stays untranslated, so a saved binding holds in other languages too.
	EXPECT_STREQ(gtk_menu_item_get_accel_path(GTK_MENU_ITEM(menu_get_item(factory, "/File/Exit"))),
		     "<Main>/File/Exit");
	gtk_widget_destroy(window);
	// "messages" is gettext's default domain. It and the C locale are put back so that later tests
	// see untranslated labels.
	textdomain("messages");
	setlocale(LC_ALL, "C");
}

TEST(MenuPopupPosition, OpensBelowTheButtonOrAboveItAtTheScreenBottom)
{
	static const ItemFactoryEntry entries[] = {
		{"/_One", nullptr, nullptr, 0, nullptr},
		{"/_Two", nullptr, nullptr, 0, nullptr},
		{"/T_hree", nullptr, nullptr, 0, nullptr},
	};
	GdkScreen *screen = gdk_screen_get_default();
	int screen_h = gdk_screen_get_height(screen);
	// The second window starts 40 pixels above the bottom, y 728 on a screen 768 high, which is
	// too little for a three-item menu below the button.
	struct Case {
		int y;
		bool below;
	} cases[] = {{100, true}, {screen_h - 40, false}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.y);
		GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		GtkWidget *button = gtk_button_new_with_label("Account");
		gtk_container_add(GTK_CONTAINER(window), button);
		gtk_window_move(GTK_WINDOW(window), 200, c.y);
		gtk_widget_show_all(window);
		// Waits for the window system to map the button, at most about 50 times 2 ms; without that
		// its position could not be measured.
		for (int i = 0; i < 50 && !gtk_widget_get_mapped(button); i++) {
			pump();
			g_usleep(2000);
		}
		pump();
		GtkWidget *menu = menu_create_items(entries, G_N_ELEMENTS(entries), "<Test>", nullptr, nullptr);
		gtk_menu_attach_to_widget(GTK_MENU(menu), button, nullptr);

		GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
		ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
		ev->button.button = 1;
		ev->button.time = GDK_CURRENT_TIME;
		gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
		menu_popup_at_button(GTK_MENU(menu), button, ev);
		gdk_event_free(ev);
		// A menu is shown inside a popup window of its own, and that window's position and height
		// are what is measured.
		GtkWidget *top = gtk_widget_get_toplevel(menu);
		for (int i = 0; i < 50 && !gtk_widget_get_mapped(top); i++) {
			pump();
			g_usleep(2000);
		}
		pump();

		int bx = 0, by = 0, mx = 0, my = 0;
		gdk_window_get_origin(gtk_widget_get_window(button), &bx, &by);
		GtkAllocation alloc;
		gtk_widget_get_allocation(button, &alloc);
		// A button has no visible window of its own: the origin is that of its parent's window,
		// and the allocation adds the place inside it.
		bx += alloc.x;
		by += alloc.y;
		gdk_window_get_origin(gtk_widget_get_window(top), &mx, &my);
		int mh = gtk_widget_get_allocated_height(top);
		if (c.below) {
			EXPECT_EQ(my, by + alloc.height);
		} else {
			// The menu's lower edge may touch the button's top or stay above it.
			EXPECT_LE(my + mh, by);
		}
		EXPECT_GE(mx, 0);
		gtk_menu_popdown(GTK_MENU(menu));

		CriticalCatcher critical;
		GtkWidget *label = gtk_label_new("not a button");
		menu_popup_at_button(GTK_MENU(menu), label, nullptr);
		EXPECT_TRUE(critical.saw("GTK_IS_BUTTON(button)"));
		// A new label is floating; sinking takes the reference, so that the unref frees it.
		g_object_ref_sink(label);
		g_object_unref(label);
		gtk_widget_destroy(window);
	}
}

}  // namespace
