/*
 * Turns tables of menu rows into GTK menus and finds their items again by path. build attaches an
 * ItemFactory to the bar or pop-up menu and passes the rows in table order to create_item, which
 * makes missing parent branches, adds the widget and records it. The lookup and state functions
 * then work through the two maps, items and submenus, whose keys have no mnemonic underscores. A
 * destroyed item removes itself from the maps. The accelerator functions at the end load and save
 * GTK's global accelerator map.
 */
#include "widgets/menu.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

// The handler id is kept so that the "destroy" connection can be cut when the path is taken over
// by another widget or the factory goes away first.
struct FactoryItem {
	GtkWidget *widget;
	gulong destroy_handler;
};

}  // namespace

struct ItemFactory {
	std::string path;
	GtkWidget *widget = nullptr;          // the bar or menu; it owns us
	// The reference from gtk_accel_group_new is handed over to the factory, and the destructor
	// drops it.
	GtkAccelGroup *accel_group = nullptr; // own reference; NULL for pop-ups
	gpointer data = nullptr;
	// Keys are paths without underscores; "" is the bar or menu itself.
	std::unordered_map<std::string, FactoryItem> items;
	// The menu shells that child rows are appended to; the key "" leads to the root, where
	// top-level rows go.
	std::unordered_map<std::string, GtkWidget *> submenus;

	~ItemFactory();
};

namespace {

constexpr const char *FACTORY_KEY = "mirelant-item-factory";

// One per row with a callback, allocated in create_item and owned by the signal closure, which
// frees it through item_callback_free.
struct ItemCallback {
	ItemFactoryCallback func;
	guint action;
	gpointer data;
};

enum ItemKind { KIND_ITEM, KIND_TITLE, KIND_CHECK, KIND_RADIO, KIND_RADIO_MEMBER,
		KIND_SEPARATOR, KIND_BRANCH, KIND_LAST_BRANCH, KIND_TEAROFF };

// "_" marks a mnemonic; "__" stands for one underscore.
std::string strip_underscores(const char *path)
{
	// "/_File/E_xit" becomes "/File/Exit" and "/a__b" becomes "/a_b". A single "_" at the very end
	// is dropped too.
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

ItemKind item_kind(const char *type)
{
	if (!type || !*type || !strcmp(type, "<Item>"))
		return KIND_ITEM;
	if (!strcmp(type, "<Title>"))
		return KIND_TITLE;
	if (!strcmp(type, "<CheckItem>") || !strcmp(type, "<ToggleItem>"))
		return KIND_CHECK;
	if (!strcmp(type, "<RadioItem>"))
		return KIND_RADIO;
	if (!strcmp(type, "<Separator>"))
		return KIND_SEPARATOR;
	if (!strcmp(type, "<Branch>"))
		return KIND_BRANCH;
	if (!strcmp(type, "<LastBranch>"))
		return KIND_LAST_BRANCH;
	if (!strcmp(type, "<Tearoff>"))
		return KIND_TEAROFF;
	// Tested after the bracketed names: a type that begins with "/" is the path of the radio
	// group's first item.
	if (type[0] == '/')
		return KIND_RADIO_MEMBER;
	g_warning("menu: unknown item type \"%s\", made a plain item", type);
	return KIND_ITEM;
}

// The label of a row: the translated path after its last "/".
std::string item_label(const char *raw_path)
{
	// The whole path is the translation key, and the mnemonic stays in the result: an untranslated
	// "/_File/E_xit" gives "E_xit".
	const gchar *translated = menu_translate(raw_path, NULL);
	const char *slash = strrchr(translated, '/');
	return slash ? slash + 1 : translated;
}

std::string parent_of(const std::string &path)
{
	// "/_File/E_xit" gives "/_File", and "/_File" gives the empty string, which stands for the
	// root.
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void item_destroyed(GtkWidget *widget, gpointer data)
{
	auto *factory = static_cast<ItemFactory *>(data);
	// The signal supplies only the widget, so its path is found by walking the map.
	for (auto it = factory->items.begin(); it != factory->items.end(); ++it) {
		if (it->second.widget == widget) {
			// The submenu goes first because the key it is erased by lives in the items entry; the
			// loop must end after that entry is erased, since the iterator is then invalid.
			factory->submenus.erase(it->first);
			factory->items.erase(it);
			break;
		}
	}
}

void item_activated(GtkMenuItem *item, gpointer data)
{
	auto *cb = static_cast<ItemCallback *>(data);
	// The call comes from GTK's C code, which a C++ exception must not pass through.
	try {
		cb->func(cb->data, cb->action, GTK_WIDGET(item));
	} catch (...) {
		g_warning("menu: a menu command failed");
	}
}

void item_callback_free(gpointer data, GClosure *)
{
	delete static_cast<ItemCallback *>(data);
}

void factory_free(gpointer data)
{
	delete static_cast<ItemFactory *>(data);
}

GtkWidget *new_submenu(ItemFactory *factory)
{
	GtkWidget *menu = gtk_menu_new();
	// Accelerators set by accel path need the group on the menu that holds the item, so nested
	// submenus get it as well.
	if (factory->accel_group)
		gtk_menu_set_accel_group(GTK_MENU(menu), factory->accel_group);
	return menu;
}

void remember(ItemFactory *factory, const std::string &key, GtkWidget *item)
{
	gulong id = g_signal_connect(item, "destroy", G_CALLBACK(item_destroyed), factory);
	// A repeated path makes the newer widget the one that lookups find. The older one loses its
	// handler here because the destructor disconnects only widgets still in the map, and a handler
	// left behind would point to a freed factory.
	auto old = factory->items.find(key);
	if (old != factory->items.end())
		g_signal_handler_disconnect(old->second.widget, old->second.destroy_handler);
	factory->items[key] = FactoryItem{item, id};
}

// Declared early because parent_shell and ensure_branch call each other. Each round cuts off one
// path component, so "/_A/_B/_C" asks for "/_A/_B", then "/_A", and stops at the root.
GtkWidget *ensure_branch(ItemFactory *factory, const std::string &raw_path);

// The menu shell a row with this path goes into.
GtkWidget *parent_shell(ItemFactory *factory, const std::string &raw_path)
{
	std::string raw_parent = parent_of(raw_path);
	if (raw_parent.empty())
		return factory->submenus[""];
	return ensure_branch(factory, raw_parent);
}

// The submenu of a branch path, making a plain branch when the table has
// no row for it yet.
GtkWidget *ensure_branch(ItemFactory *factory, const std::string &raw_path)
{
	std::string key = strip_underscores(raw_path.c_str());
	auto found = factory->submenus.find(key);
	if (found != factory->submenus.end())
		return found->second;

	// Comes before the lookup in items: creating parents inserts into that map and may invalidate
	// its iterators.
	GtkWidget *shell = parent_shell(factory, raw_path);
	auto item = factory->items.find(key);
	GtkWidget *menu_item;
	if (item != factory->items.end()) {
		// A plain row was given children: it becomes a branch.
		menu_item = item->second.widget;
	} else {
		menu_item = gtk_menu_item_new_with_mnemonic(item_label(raw_path.c_str()).c_str());
		gtk_menu_shell_append(GTK_MENU_SHELL(shell), menu_item);
		gtk_widget_show(menu_item);
		remember(factory, key, menu_item);
	}
	GtkWidget *submenu = new_submenu(factory);
	gtk_menu_item_set_submenu(GTK_MENU_ITEM(menu_item), submenu);
	factory->submenus[key] = submenu;
	return submenu;
}

void create_item(ItemFactory *factory, const ItemFactoryEntry *entry)
{
	if (!entry->path || entry->path[0] != '/') {
		g_warning("menu: item path \"%s\" does not begin with \"/\"",
			  entry->path ? entry->path : "(null)");
		return;
	}
	ItemKind kind = item_kind(entry->item_type);
	if (kind == KIND_TEAROFF)
		return;  // GTK 3 menus have no tear-off items

	std::string raw = entry->path;
	std::string key = strip_underscores(entry->path);
	// Missing parent branches are made now, so they take their place in the menu before this row
	// is added.
	GtkWidget *shell = parent_shell(factory, raw);
	std::string label = item_label(entry->path);

	GtkWidget *item = nullptr;
	switch (kind) {
	case KIND_SEPARATOR:
		item = gtk_separator_menu_item_new();
		break;
	case KIND_CHECK:
		item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
		break;
	case KIND_RADIO_MEMBER: {
		// The group's first item must come from an earlier row; its path may carry underscores,
		// which are stripped to match the keys. Without it the row starts a group of its own.
		GtkWidget *first = menu_get_item(factory, strip_underscores(entry->item_type).c_str());
		if (first && GTK_IS_RADIO_MENU_ITEM(first)) {
			item = gtk_radio_menu_item_new_with_mnemonic_from_widget(
				GTK_RADIO_MENU_ITEM(first), label.c_str());
		} else {
			g_warning("menu: no radio group \"%s\" for \"%s\"", entry->item_type, entry->path);
			item = gtk_radio_menu_item_new_with_mnemonic(NULL, label.c_str());
		}
		break;
	}
	case KIND_RADIO:
		item = gtk_radio_menu_item_new_with_mnemonic(NULL, label.c_str());
		break;
	default:
		item = gtk_menu_item_new_with_mnemonic(label.c_str());
		break;
	}

	gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
	gtk_widget_show(item);
	if (kind == KIND_SEPARATOR)
		return;  // separators share paths and are never looked up
	remember(factory, key, item);

	// Titles and branches return before the accelerator and callback steps, so those columns have
	// no effect in their rows.
	if (kind == KIND_TITLE) {
		gtk_widget_set_sensitive(item, FALSE);
		return;
	}
	if (kind == KIND_BRANCH || kind == KIND_LAST_BRANCH) {
		GtkWidget *submenu = new_submenu(factory);
		gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
		factory->submenus[key] = submenu;
		if (kind == KIND_LAST_BRANCH)
			gtk_menu_item_set_right_justified(GTK_MENU_ITEM(item), TRUE);
		return;
	}

	if (factory->accel_group) {
		// The factory path and key joined, such as "<Main>" and "/File/Exit" giving
		// "<Main>/File/Exit". A row without an accelerator is registered too, with key 0, so that
		// "menurc" can still bind it.
		std::string accel_path = factory->path + key;
		guint accel_key = 0;
		GdkModifierType accel_mods = (GdkModifierType)0;
		if (entry->accelerator && *entry->accelerator) {
			gtk_accelerator_parse(entry->accelerator, &accel_key, &accel_mods);
			// gtk_accelerator_parse sets both values to 0 when it cannot read the text; the row is
			// then kept without a default key.
			if (accel_key == 0 && accel_mods == 0)
				g_warning("menu: bad accelerator \"%s\" for \"%s\"",
					  entry->accelerator, entry->path);
		}
		// The default; a binding read from "menurc" before stays.
		gtk_accel_map_add_entry(accel_path.c_str(), accel_key, accel_mods);
		gtk_menu_item_set_accel_path(GTK_MENU_ITEM(item), accel_path.c_str());
	}
	if (entry->callback) {
		auto *cb = new ItemCallback{entry->callback, entry->callback_action, factory->data};
		g_signal_connect_data(item, "activate", G_CALLBACK(item_activated), cb,
				      item_callback_free, (GConnectFlags)0);
	}
}

GtkWidget *build(GtkWidget *root, GtkAccelGroup *accel_group, const ItemFactoryEntry *entries,
		 guint n_entries, const gchar *path, gpointer data)
{
	auto *factory = new ItemFactory;
	factory->path = path;
	factory->widget = root;
	factory->accel_group = accel_group;
	factory->data = data;
	// Must be in place before the first row, since parent_shell takes the root from here.
	factory->submenus[""] = root;
	// From here the root widget owns the factory and frees it through factory_free.
	g_object_set_data_full(G_OBJECT(root), FACTORY_KEY, factory, factory_free);
	for (guint i = 0; i < n_entries; i++)
		create_item(factory, &entries[i]);
	return root;
}

}  // namespace

// Items that outlive the root would otherwise call item_destroyed with a freed factory when they
// are destroyed later.
ItemFactory::~ItemFactory()
{
	for (auto &entry : items)
		g_signal_handler_disconnect(entry.second.widget, entry.second.destroy_handler);
	if (accel_group)
		g_object_unref(accel_group);
}

GtkWidget *menubar_create(GtkWidget *window, const ItemFactoryEntry *entries,
			  guint n_entries, const gchar *path, gpointer data)
{
	return_val_if_fail(window != NULL, NULL);
	return_val_if_fail(entries != NULL || n_entries == 0, NULL);
	return_val_if_fail(path != NULL, NULL);

	try {
		GtkAccelGroup *accel_group = gtk_accel_group_new();
		GtkWidget *menubar = gtk_menu_bar_new();
		build(menubar, accel_group, entries, n_entries, path, data);
		// The window takes its own reference to the group. For a widget that is not a GtkWindow
		// the bar is still built, but its accelerators are not attached to a window.
		if (GTK_IS_WINDOW(window))
			gtk_window_add_accel_group(GTK_WINDOW(window), accel_group);
		return menubar;
	} catch (...) {
		g_warning("menu: cannot build the menu bar %s", path);
		return NULL;
	}
}

GtkWidget *menu_create_items(const ItemFactoryEntry *entries, guint n_entries,
			     const gchar *path, ItemFactory **factory, gpointer data)
{
	return_val_if_fail(entries != NULL || n_entries == 0, NULL);
	return_val_if_fail(path != NULL, NULL);

	try {
		GtkWidget *menu = gtk_menu_new();
		build(menu, NULL, entries, n_entries, path, data);
		if (factory)
			*factory = menu_factory_from_widget(menu);
		return menu;
	} catch (...) {
		g_warning("menu: cannot build the menu %s", path);
		return NULL;
	}
}

ItemFactory *menu_factory_from_widget(GtkWidget *widget)
{
	if (!widget)
		return NULL;
	return static_cast<ItemFactory *>(g_object_get_data(G_OBJECT(widget), FACTORY_KEY));
}

const gchar *menu_factory_path(ItemFactory *ifactory)
{
	return_val_if_fail(ifactory != NULL, NULL);
	// The string belongs to the factory and is valid only as long as the menu lives.
	return ifactory->path.c_str();
}

GtkWidget *menu_get_item(ItemFactory *ifactory, const gchar *path)
{
	return_val_if_fail(ifactory != NULL, NULL);
	if (!path)
		return NULL;
	try {
		// Building the std::string key can throw, hence the try. Separators are not in the map,
		// and neither is "", so both give NULL.
		auto found = ifactory->items.find(path);
		return found == ifactory->items.end() ? NULL : found->second.widget;
	} catch (...) {
		return NULL;
	}
}

GtkWidget *menu_get_widget(ItemFactory *ifactory, const gchar *path)
{
	return_val_if_fail(ifactory != NULL, NULL);
	if (!path)
		return NULL;
	try {
		// Submenus are tried first because a branch is in both maps; "" gives the bar or pop-up
		// menu itself.
		auto found = ifactory->submenus.find(path);
		if (found != ifactory->submenus.end())
			return found->second;
	} catch (...) {
		return NULL;
	}
	return menu_get_item(ifactory, path);
}

void menu_set_sensitive(ItemFactory *ifactory, const gchar *path, gboolean sensitive)
{
	return_if_fail(ifactory != NULL);

	// For a branch path this is the row that opens the submenu, not the submenu, so one call greys
	// out the whole branch.
	GtkWidget *item = menu_get_item(ifactory, path);
	if (!item) {
		debug_print("menu_set_sensitive: no item %s\n", path ? path : "(null)");
		return;
	}
	gtk_widget_set_sensitive(item, sensitive);
}

void menu_set_active(ItemFactory *ifactory, const gchar *path, gboolean is_active)
{
	return_if_fail(ifactory != NULL);

	GtkWidget *item = menu_get_item(ifactory, path);
	if (item && GTK_IS_CHECK_MENU_ITEM(item))
		gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), is_active);
}

gboolean menu_get_active(ItemFactory *ifactory, const gchar *path)
{
	return_val_if_fail(ifactory != NULL, FALSE);

	GtkWidget *item = menu_get_item(ifactory, path);
	return item && GTK_IS_CHECK_MENU_ITEM(item) &&
	       gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

void menu_set_insensitive_all(GtkMenuShell *menu_shell)
{
	return_if_fail(menu_shell != NULL);

	// The list is a fresh copy but the widgets in it are borrowed, so only the list is freed.
	GList *children = gtk_container_get_children(GTK_CONTAINER(menu_shell));
	for (GList *l = children; l; l = l->next)
		gtk_widget_set_sensitive(GTK_WIDGET(l->data), FALSE);
	g_list_free(children);
}

const gchar *menu_translate(const gchar *path, gpointer data)
{
	// Without a translation gettext returns its argument, so the result must not be freed or
	// outlive path.
	return gettext(path);
}

void menu_popup_at_button(GtkMenu *menu, GtkWidget *button, const GdkEvent *event)
{
	return_if_fail(menu != NULL);
	return_if_fail(button != NULL);
	return_if_fail(GTK_IS_BUTTON(button));

	// Only vertical flipping is allowed; sideways the menu slides, which keeps it under the button
	// where possible.
	g_object_set(menu, "anchor-hints",
		     (GdkAnchorHints)(GDK_ANCHOR_FLIP_Y | GDK_ANCHOR_SLIDE), NULL);
	// Puts the menu's top left corner on the button's bottom left corner.
	gtk_menu_popup_at_widget(menu, button, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
				 event);
}

void menu_accel_map_load(const gchar *file)
{
	return_if_fail(file != NULL);
	if (g_file_test(file, G_FILE_TEST_IS_REGULAR))
		gtk_accel_map_load(file);
}

gint menu_accel_map_save(const gchar *file)
{
	return_val_if_fail(file != NULL, -1);

	// Kept beside the target, so the rename stays within one directory and can replace the old
	// file in one step.
	std::string tmp = std::string(file) + ".tmp";
	// O_TRUNC empties a leftover from an interrupted save; mode 0600 makes a newly created file
	// private to the user.
	int fd = g_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		FILE_OP_ERROR(tmp.c_str(), "open");
		return -1;
	}
	gtk_accel_map_save_fd(fd);
	// The data must reach the disk before the rename, or a crash could leave the final name on an
	// incomplete file.
	if (fsync(fd) < 0) {
		FILE_OP_ERROR(tmp.c_str(), "fsync");
		close(fd);
		g_unlink(tmp.c_str());
		return -1;
	}
	// The descriptor is not closed a second time after a failure, since its number may already be
	// in use again.
	if (close(fd) < 0) {
		FILE_OP_ERROR(tmp.c_str(), "close");
		g_unlink(tmp.c_str());
		return -1;
	}
	if (g_rename(tmp.c_str(), file) < 0) {
		FILE_OP_ERROR(file, "rename");
		g_unlink(tmp.c_str());
		return -1;
	}
	return 0;
}
