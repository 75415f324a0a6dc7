#pragma once
// Menu bars and pop-up menus built from item-factory tables.
//
// A table row has five columns: the path with "_" before each mnemonic
// letter ("/_File/E_xit"; "__" is a literal underscore), the accelerator
// ("<control>Q", NULL for none), the callback, the action number passed to
// it, and the item type:
//   NULL, "" or "<Item>"       a plain item
//   "<Title>"                  an insensitive label
//   "<CheckItem>", "<ToggleItem>"  an item with a check mark
//   "<RadioItem>"              the first item of a radio group
//   a path ("/View/Toolbar/Icon and text")  another member of the radio
//                              group whose first item has that path
//   "<Separator>"              a separator
//   "<Branch>"                 a submenu
//   "<LastBranch>"             a submenu placed at the right end of a bar
// A row whose parent path has no row yet gets a plain branch made for it.
//
// Items are looked up by their path written without underscores
// ("/File/Exit"). Menu bar items have accel paths of the factory path
// followed by that ("<Main>/File/Exit"), which is what "menurc" stores.

#include <gtk/gtk.h>

// A menu command: the callback data given to the builder, the row's action
// number and the activated menu item.
typedef void (*ItemFactoryCallback)(gpointer data, guint action, GtkWidget *widget);

struct ItemFactoryEntry {
	const gchar *path;
	const gchar *accelerator;
	ItemFactoryCallback callback;
	guint callback_action;
	const gchar *item_type;
};

// The items of one built menu, found by path. Owned by the menu bar or
// pop-up menu it was built for, and freed with it.
struct ItemFactory;

// Builds a menu bar under the factory path ("<Main>"), labels translated by
// menu_translate, items calling back with data; a new accelerator group
// holding the rows' accelerators is attached to the window. Returns the
// menu bar (floating, as GTK widgets are), or NULL for NULL arguments.
GtkWidget *menubar_create(GtkWidget *window, const ItemFactoryEntry *entries,
			  guint n_entries, const gchar *path, gpointer data);

// Builds a pop-up menu the same way, without accelerator group; its factory
// is stored through *factory when factory is not NULL. The caller destroys
// the menu (gtk_widget_destroy), which frees the factory.
GtkWidget *menu_create_items(const ItemFactoryEntry *entries, guint n_entries,
			     const gchar *path, ItemFactory **factory, gpointer data);

// The factory of a menu bar or pop-up menu built here, else NULL.
ItemFactory *menu_factory_from_widget(GtkWidget *widget);
// The factory's path ("<Main>").
const gchar *menu_factory_path(ItemFactory *ifactory);

// The menu item of a path without underscores, or NULL when none.
GtkWidget *menu_get_item(ItemFactory *ifactory, const gchar *path);
// The submenu of a branch path, else the item itself; NULL when none.
GtkWidget *menu_get_widget(ItemFactory *ifactory, const gchar *path);

// Makes one item sensitive or not; a path that names no item changes
// nothing. A NULL factory is an argument error ("ifactory != NULL").
void menu_set_sensitive(ItemFactory *ifactory, const gchar *path, gboolean sensitive);
// Sets the check mark of a check or radio item (which emits "activate",
// running its callback, when the mark changes); other paths change nothing.
void menu_set_active(ItemFactory *ifactory, const gchar *path, gboolean is_active);
// The check mark of a check or radio item; FALSE for any other path.
gboolean menu_get_active(ItemFactory *ifactory, const gchar *path);

// Makes every item directly inside the menu insensitive.
void menu_set_insensitive_all(GtkMenuShell *menu_shell);

// The translation of a whole table path (gettext); the label is the part of
// the result after its last "/".
const gchar *menu_translate(const gchar *path, gpointer data);

// Pops the menu up just below the button, above it when there is no room
// below, moved back inside the screen sideways. event may be NULL.
// Argument errors: "button != NULL", "GTK_IS_BUTTON(button)".
void menu_popup_at_button(GtkMenu *menu, GtkWidget *button, const GdkEvent *event);

// Reads accelerators from a "menurc" file (GTK's accel-map format; lines of
// any other form are ignored). A missing file changes nothing.
void menu_accel_map_load(const gchar *file);
// Writes every accelerator to the file through "file.tmp" and a rename, so
// a failed write leaves the old file. 0 on success, -1 on failure.
gint menu_accel_map_save(const gchar *file);
