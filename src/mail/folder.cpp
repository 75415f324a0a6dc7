/*
 * Keeps the global list of mail stores, each with a tree of folder items, and loads and saves that
 * list as XML. Registered classes supply the operations for each store type; they are copied into
 * a store when it is made, so a class must be registered first. The folder_item calls check their
 * arguments, scan a folder that has no known last message number where needed, and then go through
 * the store's slots. Items that leave a tree are parked on a retired list rather than freed, so
 * that pointers held elsewhere stay valid.
 */
#include "mail/folder.h"

#include "base/defs.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/utils.h"
#include "base/xml.h"
#include "mail/account.h"
#include "mail/procmsg.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The order carries meaning: the head is the default store, and folder_add decides where a new one
// goes.
GList *folder_list = nullptr;

// Both arrays are indexed by FolderType, with F_UNKNOWN as the highest index.
FolderClass folder_classes[F_UNKNOWN + 1];
bool folder_class_set[F_UNKNOWN + 1];

// Folder items that left their tree. They stay allocated for the run so
// that pointers held by the message list or filters stay valid (and
// reachable: they are not leaks, hence a container never destroyed).
std::vector<FolderItem *> &retired_items = *new std::vector<FolderItem *>;

// Indexed by FolderType and SpecialFolderItemType and also used as attribute values in the saved
// list, so the order must follow the enums and a changed word would no longer match files already
// written.
const char *const folder_type_names[] = {"mh", "mbox", "maildir", "imap", "news", "unknown"};
const char *const stype_names[] = {"normal", "inbox", "outbox", "draft", "queue", "trash"};

// For a failed check after which the caller still has something to free, where return_if_fail
// would leave at once.
void report_check(const char *func, const char *expr)
{
	mirelant_assert_failed(__FILE__, __LINE__, func, expr);
}

// A slot added to FolderClass must be copied here too, or it stays NULL in each store. The destroy
// hook is left out on purpose of this copy: folder_destroy takes it from the class table.
void fill_slots(Folder *folder, const FolderClass *k)
{
	folder->get_msg_list = k->get_msg_list;
	folder->fetch_msg = k->fetch_msg;
	folder->add_msg = k->add_msg;
	folder->move_msg = k->move_msg;
	folder->move_msgs_with_dest = k->move_msgs_with_dest;
	folder->copy_msg = k->copy_msg;
	folder->copy_msgs_with_dest = k->copy_msgs_with_dest;
	folder->remove_msg = k->remove_msg;
	folder->remove_all_msg = k->remove_all_msg;
	folder->is_msg_changed = k->is_msg_changed;
	folder->scan = k->scan;
	folder->scan_tree = k->scan_tree;
	folder->create_tree = k->create_tree;
	folder->create_folder = k->create_folder;
	folder->rename_folder = k->rename_folder;
	folder->remove_folder = k->remove_folder;
}

void folder_init(Folder *folder, FolderType type, const char *name)
{
	folder->type = type;
	// folder_set_name frees the old name, so the field must be NULL first. The tree does not exist
	// yet at that point, so only the store's own name is set there.
	folder->name = nullptr;
	folder_set_name(folder, name);
	folder->account = nullptr;
	folder->inbox = folder->outbox = folder->draft = folder->queue = folder->trash = nullptr;
	folder->ui_func = nullptr;
	folder->ui_func_data = nullptr;
	// The root item has neither path nor parent. Without a path it resolves to the store's base
	// directory, and without a parent write_node saves it as the store's own element.
	FolderItem *item = folder_item_new(name, nullptr);
	item->folder = folder;
	folder->node = g_node_new(item);
	folder->data = nullptr;
	// A type with no registered class leaves its slots NULL, which the folder_item calls test for
	// before using them.
	if (type >= 0 && type <= F_UNKNOWN && folder_class_set[type])
		fill_slots(folder, &folder_classes[type]);
}

gboolean retire_item_func(GNode *node, gpointer)
{
	auto *item = static_cast<FolderItem *>(node->data);
	if (item)
		retired_items.push_back(item);
	return FALSE;
}

// Puts every item of the sub-tree on the retired list and frees its nodes.
void retire_subtree(GNode *node)
{
	// The items must be collected first, since g_node_destroy frees the nodes and with them the
	// only way to reach the items. It does not free the data the nodes point to.
	g_node_traverse(node, G_PRE_ORDER, G_TRAVERSE_ALL, -1, retire_item_func, nullptr);
	g_node_destroy(node);
}

void clear_special_if_in(Folder *folder, GNode *subtree)
{
	// The whole sub-tree is searched, not just its top: removing a folder that contains the trash
	// clears the trash pointer as well. This has to run while the nodes still exist.
	FolderItem **specials[] = {&folder->inbox, &folder->outbox, &folder->draft, &folder->queue,
				   &folder->trash};
	for (FolderItem **sp : specials) {
		if (!*sp)
			continue;
		GNode *n = g_node_find(subtree, G_PRE_ORDER, G_TRAVERSE_ALL, *sp);
		if (n)
			*sp = nullptr;
	}
}

// A relative path component taken from a server or a file is safe when it
// stays inside its base: not empty, ".", ".." or holding a "/".
bool component_is_safe(const char *c)
{
	return c && *c && strcmp(c, ".") != 0 && strcmp(c, "..") != 0 && !strchr(c, '/');
}

bool relative_path_is_safe(const char *path)
{
	if (!path || !*path || path[0] == '/')
		return false;
	// Checking the components one by one accepts "a/b" but refuses "a/../b", and also "a//b" and
	// "a/", which split into an empty component.
	gchar **parts = g_strsplit(path, "/", -1);
	bool ok = true;
	for (gchar **p = parts; *p; p++)
		if (!component_is_safe(*p))
			ok = false;
	g_strfreev(parts);
	return ok;
}

std::string folder_list_path()
{
	return std::string(get_rc_dir()) + G_DIR_SEPARATOR_S FOLDER_LIST;
}

bool attr_is_true(const char *v)
{
	// Only the first character counts, so "1" is true while "0", "yes" and an empty value are
	// false.
	return v && v[0] == '1';
}

FolderType folder_type_from_name(const char *v)
{
	if (!v)
		return F_UNKNOWN;
	// The search ends at F_NEWS, so "unknown" and unlisted words both end up as F_UNKNOWN.
	for (int t = F_MH; t <= F_NEWS; t++)
		if (g_ascii_strcasecmp(v, folder_type_names[t]) == 0)
			return (FolderType)t;
	return F_UNKNOWN;
}

SpecialFolderItemType stype_from_name(const char *v)
{
	if (!v)
		return F_NORMAL;
	for (int t = F_NORMAL; t <= F_TRASH; t++)
		if (g_ascii_strcasecmp(v, stype_names[t]) == 0)
			return (SpecialFolderItemType)t;
	return F_NORMAL;
}

PrefsAccount *account_from_attr(const char *value)
{
	// An id that matches no account is logged and gives NULL; the folder is still loaded, just
	// without an account.
	PrefsAccount *ac = account_find_from_id(atoi(value));
	if (!ac)
		g_warning("account_id: %s not found\n", value);
	return ac;
}

void free_xml_subtree(GNode *node)
{
	xml_free_tree(node);
}

// Converts the folderitem elements under node into FolderItems, parents
// first; any other element is dropped with its sub-tree.
void read_folder_items(Folder *folder, GNode *node)
{
	GNode *child = node->children;
	while (child) {
		// Taken before the child may be unlinked and freed below.
		GNode *next = child->next;
		auto *xmlnode = static_cast<XMLNode *>(child->data);
		if (strcmp(xmlnode->tag->name, "folderitem") != 0) {
			g_warning("tag name != \"folderitem\"\n");
			g_node_unlink(child);
			free_xml_subtree(child);
			child = next;
			continue;
		}

		const char *name = nullptr, *path = nullptr;
		SpecialFolderItemType stype = F_NORMAL;
		PrefsAccount *account = nullptr;
		time_t mtime = 0;
		int new_msgs = 0, unread = 0, total = 0;
		// These are the values for absent attributes. Threading is on unless the file says
		// otherwise, while the other flags are off.
		bool no_sub = false, no_select = false, collapsed = false, threaded = true;
		for (GList *cur = xmlnode->tag->attributes; cur; cur = cur->next) {
			auto *attr = static_cast<XMLAttr *>(cur->data);
			if (!attr->name || !*attr->name || !attr->value)
				continue;
			const char *n = attr->name, *v = attr->value;
			if (!strcmp(n, "type"))
				stype = stype_from_name(v);
			else if (!strcmp(n, "name"))
				name = v;
			else if (!strcmp(n, "path"))
				path = v;
			else if (!strcmp(n, "account_id"))
				account = account_from_attr(v);
			else if (!strcmp(n, "mtime"))
				mtime = (time_t)strtoull(v, nullptr, 10);
			else if (!strcmp(n, "new"))
				new_msgs = atoi(v);
			else if (!strcmp(n, "unread"))
				unread = atoi(v);
			else if (!strcmp(n, "total"))
				total = atoi(v);
			else if (!strcmp(n, "no_sub"))
				no_sub = attr_is_true(v);
			else if (!strcmp(n, "no_select"))
				no_select = attr_is_true(v);
			else if (!strcmp(n, "collapsed"))
				collapsed = attr_is_true(v);
			else if (!strcmp(n, "threaded"))
				threaded = attr_is_true(v);
		}

		// name and path still point into the XML node. folder_item_new copies them, so it has to
		// come before xml_free_node.
		FolderItem *item = folder_item_new(name, path);
		item->stype = stype;
		item->account = account;
		item->mtime = mtime;
		item->new_msgs = new_msgs;
		item->unread = unread;
		item->total = total;
		item->no_sub = no_sub;
		item->no_select = no_select;
		item->collapsed = collapsed;
		item->threaded = threaded;
		// Works because parents are converted first: node->data is already a FolderItem, either
		// the root set by read_folder or an item set by the level above.
		item->parent = static_cast<FolderItem *>(node->data);
		item->folder = folder;
		// When several items claim the same special type, the last one read is kept.
		switch (stype) {
		case F_INBOX: folder->inbox = item; break;
		case F_OUTBOX: folder->outbox = item; break;
		case F_DRAFT: folder->draft = item; break;
		case F_QUEUE: folder->queue = item; break;
		case F_TRASH: folder->trash = item; break;
		default: break;
		}
		// The node now holds the item in place of the XML element. This must be done before the
		// recursion, where the children take their parent from it.
		child->data = item;
		xml_free_node(xmlnode);

		read_folder_items(folder, child);
		child = next;
	}
}

// One folder element detached from the document: becomes a store.
void read_folder(GNode *node)
{
	auto *xmlnode = static_cast<XMLNode *>(node->data);
	FolderType type = F_UNKNOWN;
	const char *name = nullptr, *path = nullptr;
	PrefsAccount *account = nullptr;
	bool collapsed = false, threaded = true;
	for (GList *cur = xmlnode->tag->attributes; cur; cur = cur->next) {
		auto *attr = static_cast<XMLAttr *>(cur->data);
		if (!attr->name || !*attr->name || !attr->value)
			continue;
		const char *n = attr->name, *v = attr->value;
		if (!strcmp(n, "type"))
			type = folder_type_from_name(v);
		else if (!strcmp(n, "name"))
			name = v;
		else if (!strcmp(n, "path"))
			path = v;
		else if (!strcmp(n, "account_id"))
			account = account_from_attr(v);
		else if (!strcmp(n, "collapsed"))
			collapsed = attr_is_true(v);
		else if (!strcmp(n, "threaded"))
			threaded = attr_is_true(v);
	}

	// NULL comes back for a type without a store, such as mbox, maildir or a word not known. The
	// element is then dropped with its sub-tree and the other stores still load.
	Folder *folder = folder_new(type, name, path);
	if (!folder) {
		report_check("folder_read_list", "folder != NULL");
		free_xml_subtree(node);
		return;
	}
	folder->account = account;
	// Remote stores are linked both ways, so that the account also leads to its store.
	if (account && (type == F_IMAP || type == F_NEWS))
		account->folder = folder;

	// The element's node becomes the tree, holding the root folder made
	// by folder_new.
	auto *root = static_cast<FolderItem *>(folder->node->data);
	// Frees just the node that folder_init made. Its root item lives on and moves into the
	// element's node, which already has the children hanging from it.
	g_node_destroy(folder->node);
	xml_free_node(xmlnode);
	node->data = root;
	folder->node = node;
	root->collapsed = collapsed;
	root->threaded = threaded;

	read_folder_items(folder, node);
	// The store joins the list only after its whole tree has been converted.
	folder_add(folder);
}

void write_indent(FILE *fp, int depth)
{
	for (int i = 0; i < depth; i++)
		fputs("    ", fp);
}

// The value is escaped, but the attribute name goes out as it stands and must be valid XML by
// itself.
void write_attr_str(FILE *fp, const char *name, const char *value)
{
	fprintf(fp, " %s=\"", name);
	xml_file_put_escape_str(fp, value);
	fputc('"', fp);
}

// Writes a node and, by recursion, its children. The indent grows by four spaces a level, and a
// node without an item is skipped together with its children.
void write_node(FILE *fp, GNode *node, int depth)
{
	auto *item = static_cast<FolderItem *>(node->data);
	if (!item)
		return;
	write_indent(fp, depth);
	const char *element;
	if (!item->parent) {
		Folder *folder = item->folder;
		element = "folder";
		fputs("<folder", fp);
		// A type outside the table is saved as "unknown" rather than read past the end of the name
		// array.
		int type = folder->type >= F_MH && folder->type <= F_UNKNOWN ? folder->type : F_UNKNOWN;
		write_attr_str(fp, "type", folder_type_names[type]);
		if (folder->name)
			write_attr_str(fp, "name", folder->name);
		if (folder->type == F_MH)
			write_attr_str(fp, "path", static_cast<LocalFolder *>(folder)->rootpath);
		if (folder->account)
			fprintf(fp, " account_id=\"%d\"", folder->account->account_id);
		if (item->collapsed && node->children)
			fputs(" collapsed=\"1\"", fp);
	} else {
		element = "folderitem";
		fputs("<folderitem", fp);
		int stype = item->stype >= F_NORMAL && item->stype <= F_TRASH ? item->stype : F_NORMAL;
		write_attr_str(fp, "type", stype_names[stype]);
		if (item->name)
			write_attr_str(fp, "name", item->name);
		if (item->path)
			write_attr_str(fp, "path", item->path);
		if (item->account)
			fprintf(fp, " account_id=\"%d\"", item->account->account_id);
		// These flags are written only when set, as the reader takes an absent one as off.
		// threaded is written in both states, since its absence reads as on.
		if (item->no_sub)
			fputs(" no_sub=\"1\"", fp);
		if (item->no_select)
			fputs(" no_select=\"1\"", fp);
		// A collapsed state is kept only for a folder that has children to hide.
		if (item->collapsed && node->children)
			fputs(" collapsed=\"1\"", fp);
		fprintf(fp, " threaded=\"%d\"", item->threaded ? 1 : 0);
		// The time goes through an unsigned 64-bit value, whatever the width of time_t, to match
		// strtoull in the reader. A time of -1 becomes 18446744073709551615 and reads back as -1.
		fprintf(fp, " mtime=\"%llu\" new=\"%d\" unread=\"%d\" total=\"%d\"",
			(unsigned long long)(guint64)item->mtime, item->new_msgs, item->unread,
			item->total);
	}
	if (node->children) {
		fputs(">\n", fp);
		for (GNode *child = node->children; child; child = child->next)
			write_node(fp, child, depth + 1);
		write_indent(fp, depth);
		fprintf(fp, "</%s>\n", element);
	} else {
		fputs(" />\n", fp);
	}
}

// Adds to three counters in the order new, unread, total; folder_count_total_msgs reads them back
// by the same positions. Returning FALSE keeps the traversal going.
gboolean count_func(GNode *node, gpointer data)
{
	auto *item = static_cast<FolderItem *>(node->data);
	auto *counts = static_cast<int *>(data);
	if (item) {
		counts[0] += item->new_msgs;
		counts[1] += item->unread;
		counts[2] += item->total;
	}
	return FALSE;
}

struct FindPath {
	const char *path;
	FolderItem *found;
};

gboolean find_path_func(GNode *node, gpointer data)
{
	auto *fp = static_cast<FindPath *>(data);
	auto *item = static_cast<FolderItem *>(node->data);
	// Items without a path, such as the root, cannot match. Returning TRUE stops the traversal, so
	// the first match in pre-order wins.
	if (item && item->path && path_cmp(item->path, fp->path) == 0) {
		fp->found = item;
		return TRUE;
	}
	return FALSE;
}

// Tells whether an existing store stays ahead of the added one, which keeps the order local, IMAP,
// news. With MH, IMAP, NEWS in the list, a new IMAP store passes the first two and lands before
// NEWS, after the older store of its own kind.
bool kind_goes_before(FolderType existing, FolderType added)
{
	switch (added) {
	case F_MH: return existing == F_MH;
	case F_IMAP: return existing == F_MH || existing == F_IMAP;
	case F_NEWS: return existing == F_MH || existing == F_IMAP || existing == F_NEWS;
	default: return true;
	}
}

char *folder_item_get_file(FolderItem *item, const char *file)
{
	return_val_if_fail(item != NULL, nullptr);
	return_val_if_fail(item->path != NULL, nullptr);

	char *dir = folder_item_get_path(item);
	if (!dir)
		return nullptr;
	// Asking for the file name creates the folder's directory when it is missing, so the caller
	// can go on to create the file in it.
	if (!is_dir_exist(dir))
		make_dir_hier(dir);
	char *path = g_strconcat(dir, G_DIR_SEPARATOR_S, file, nullptr);
	g_free(dir);
	return path;
}

}  // namespace

void folder_register_class(FolderType type, const FolderClass *klass)
{
	return_if_fail(type >= F_MH && type <= F_UNKNOWN);
	// NULL removes the class. Stores made earlier keep their copied slots, but their destroy hook
	// is no longer found.
	if (klass) {
		folder_classes[type] = *klass;
		folder_class_set[type] = true;
	} else {
		folder_classes[type] = FolderClass{};
		folder_class_set[type] = false;
	}
}

Folder *folder_new(FolderType type, const char *name, const char *path)
{
	// A store without a name shows its path instead; both may be NULL.
	if (!name)
		name = path;

	Folder *folder;
	switch (type) {
	case F_MH: {
		// The empty braces zero the members, and folder_init relies on that: the node must be NULL
		// when it sets the name.
		auto *lf = new LocalFolder{};
		lf->rootpath = g_strdup(path);
		folder = lf;
		break;
	}
	case F_IMAP:
	case F_NEWS:
		folder = new RemoteFolder{};
		break;
	default:
		return nullptr;
	}
	folder_init(folder, type, name);
	return folder;
}

void folder_set_name(Folder *folder, const char *name)
{
	return_if_fail(folder != NULL);

	// The store and its root item each own a copy of the name, so both are replaced together. The
	// name passed in must not be one of those copies, which are freed first.
	g_free(folder->name);
	folder->name = g_strdup(name);
	if (folder->node && folder->node->data) {
		auto *root = static_cast<FolderItem *>(folder->node->data);
		g_free(root->name);
		root->name = g_strdup(name);
	}
}

void folder_set_ui_func(Folder *folder, FolderUIFunc func, gpointer data)
{
	return_if_fail(folder != NULL);
	folder->ui_func = func;
	folder->ui_func_data = data;
}

void folder_add(Folder *folder)
{
	return_if_fail(folder != NULL);

	GList *cur = folder_list;
	if (folder->type == F_MH || folder->type == F_IMAP || folder->type == F_NEWS) {
		// Stops at the first store that has to come after the new one. A local store therefore
		// goes ahead of remote ones and becomes the default when it is the first of its kind.
		while (cur && kind_goes_before(static_cast<Folder *>(cur->data)->type, folder->type))
			cur = cur->next;
	} else {
		cur = nullptr;
	}
	if (cur)
		folder_list = g_list_insert_before(folder_list, cur, folder);
	else
		folder_list = g_list_append(folder_list, folder);
}

GList *folder_get_list(void)
{
	return folder_list;
}

void folder_destroy(Folder *folder)
{
	return_if_fail(folder != NULL);

	folder_list = g_list_remove(folder_list, folder);

	// The class hook runs while the tree, the special folders and the name are still in place, so
	// it can use them for its own cleanup.
	if (folder->type >= F_MH && folder->type <= F_UNKNOWN && folder_class_set[folder->type] &&
	    folder_classes[folder->type].destroy)
		folder_classes[folder->type].destroy(folder);

	// This moves the store's items onto the retired list, so it must come before the loop below,
	// which cuts their link to the store.
	folder_tree_destroy(folder);
	// Retired items must not point at a freed store.
	for (FolderItem *item : retired_items)
		if (item->folder == folder)
			item->folder = nullptr;

	g_free(folder->name);
	// Each store is deleted through the type folder_new created it with; only a local one has a
	// root path to free.
	switch (folder->type) {
	case F_MH: {
		auto *lf = static_cast<LocalFolder *>(folder);
		g_free(lf->rootpath);
		delete lf;
		break;
	}
	case F_IMAP:
	case F_NEWS:
		delete static_cast<RemoteFolder *>(folder);
		break;
	default:
		delete folder;
		break;
	}
}

void folder_tree_destroy(Folder *folder)
{
	return_if_fail(folder != NULL);

	// The store itself stays usable without a tree: the functions that walk a tree test the node
	// first. The special pointers are cleared because their items are now retired.
	if (folder->node)
		retire_subtree(folder->node);
	folder->inbox = folder->outbox = folder->draft = folder->queue = folder->trash = nullptr;
	folder->node = nullptr;
}

Folder *folder_get_default_folder(void)
{
	return folder_list ? static_cast<Folder *>(folder_list->data) : nullptr;
}

FolderItem *folder_get_default_inbox(void)
{
	Folder *folder = folder_get_default_folder();
	return folder ? folder->inbox : nullptr;
}

FolderItem *folder_get_default_outbox(void)
{
	Folder *folder = folder_get_default_folder();
	return folder ? folder->outbox : nullptr;
}

FolderItem *folder_get_default_draft(void)
{
	Folder *folder = folder_get_default_folder();
	return folder ? folder->draft : nullptr;
}

FolderItem *folder_get_default_queue(void)
{
	Folder *folder = folder_get_default_folder();
	return folder ? folder->queue : nullptr;
}

Folder *folder_find_from_path(const char *path)
{
	for (GList *cur = folder_list; cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		if (folder->type == F_MH &&
		    path_cmp(static_cast<LocalFolder *>(folder)->rootpath, path) == 0)
			return folder;
	}
	return nullptr;
}

FolderItem *folder_find_item_from_path(const char *path)
{
	// Only the default store is searched, so a path that exists in another store alone gives NULL.
	Folder *folder = folder_get_default_folder();
	return_val_if_fail(folder != NULL, nullptr);
	if (!folder->node)
		return nullptr;

	FindPath fp = {path, nullptr};
	g_node_traverse(folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, -1, find_path_func, &fp);
	return fp.found;
}

void folder_count_total_msgs(int *new_msgs, int *unread, int *total)
{
	int counts[3] = {0, 0, 0};
	for (GList *cur = folder_list; cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		if (folder->node)
			g_node_traverse(folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, -1, count_func,
					counts);
	}
	// Any of the three results may be left out by passing NULL.
	if (new_msgs)
		*new_msgs = counts[0];
	if (unread)
		*unread = counts[1];
	if (total)
		*total = counts[2];
}

FolderItem *folder_item_new(const char *name, const char *path)
{
	auto *item = g_new0(FolderItem, 1);
	item->stype = F_NORMAL;
	item->name = g_strdup(name);
	item->path = g_strdup(path);
	item->account = nullptr;
	item->mtime = 0;
	item->new_msgs = item->unread = item->total = 0;
	// A negative number means not scanned yet; SCAN_IF_NEEDED tests for it before a slot is used.
	item->last_num = -1;
	item->no_sub = item->no_select = item->collapsed = 0;
	item->threaded = 1;
	item->parent = nullptr;
	item->folder = nullptr;
	item->data = nullptr;
	return item;
}

void folder_item_append(FolderItem *parent, FolderItem *item)
{
	return_if_fail(parent != NULL);
	return_if_fail(parent->folder != NULL);
	return_if_fail(item != NULL);

	// The parent must really be in its store's tree, not merely point to the store: a retired item
	// fails here. Nothing in the new item has been changed by then.
	GNode *pnode = parent->folder->node
		? g_node_find(parent->folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, parent)
		: nullptr;
	return_if_fail(pnode != NULL);

	item->parent = parent;
	item->folder = parent->folder;
	g_node_append_data(pnode, item);
}

void folder_item_remove(FolderItem *item)
{
	return_if_fail(item != NULL);
	return_if_fail(item->folder != NULL);

	Folder *folder = item->folder;
	if (!folder->node)
		return;
	GNode *node = g_node_find(folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, item);
	return_if_fail(node != NULL);

	// The special pointers are cleared first, because the search needs the nodes that
	// retire_subtree frees.
	clear_special_if_in(folder, node);
	// Removing the root leaves the store with no tree at all. Any other node is cut from its
	// parent, and in both cases the folders below go with it.
	if (node == folder->node)
		folder->node = nullptr;
	else
		g_node_unlink(node);
	retire_subtree(node);
}

// Really frees an item, unlike folder_item_remove. It must no longer be in a tree, whose node
// would keep the freed pointer, and it comes off the retired list so that folder_destroy does not
// touch it later.
void folder_item_destroy(FolderItem *item)
{
	if (!item)
		return;
	for (auto it = retired_items.begin(); it != retired_items.end(); ++it) {
		if (*it == item) {
			retired_items.erase(it);
			break;
		}
	}
	g_free(item->name);
	g_free(item->path);
	g_free(item);
}

// Builds the directory from a base chosen by store type plus the item's path. For an IMAP account
// with server "host" and user "ann", the item "lists/dev" gives host/ann/lists/dev under the IMAP
// cache directory. The caller frees the result with g_free, and NULL means no usable directory.
char *folder_item_get_path(FolderItem *item)
{
	return_val_if_fail(item != NULL, nullptr);
	Folder *folder = item->folder;
	return_val_if_fail(folder != NULL, nullptr);

	std::string base;
	switch (folder->type) {
	case F_MH: {
		const char *root = static_cast<LocalFolder *>(folder)->rootpath;
		if (!root || !*root)
			return nullptr;
		base = root;
		break;
	}
	case F_IMAP: {
		PrefsAccount *ac = folder->account;
		return_val_if_fail(ac != NULL, nullptr);
		// The server and user names become directory names here, so a "/" or ".." in either would
		// lead out of the cache directory.
		if (!component_is_safe(ac->receive_server) || !component_is_safe(ac->user_id)) {
			g_warning("unsafe server or user name for a cache directory refused\n");
			return nullptr;
		}
		base = std::string(get_imap_cache_dir()) + G_DIR_SEPARATOR_S + ac->receive_server +
		       G_DIR_SEPARATOR_S + ac->user_id;
		break;
	}
	case F_NEWS: {
		PrefsAccount *ac = folder->account;
		return_val_if_fail(ac != NULL, nullptr);
		if (!component_is_safe(ac->nntp_server)) {
			g_warning("unsafe server name for a cache directory refused\n");
			return nullptr;
		}
		base = std::string(get_news_cache_dir()) + G_DIR_SEPARATOR_S + ac->nntp_server;
		break;
	}
	default:
		return nullptr;
	}

	// A relative base is taken from the home directory: a root path of "Mail" becomes Mail under
	// home.
	if (base[0] != '/')
		base = std::string(get_home_dir()) + G_DIR_SEPARATOR_S + base;
	// The root item has no path and stands for the base itself. Other paths may come from the
	// saved list, so they are checked before being appended.
	if (item->path) {
		if (!relative_path_is_safe(item->path)) {
			g_warning("unsafe folder path refused\n");
			return nullptr;
		}
		base += G_DIR_SEPARATOR_S;
		base += item->path;
	}
	return g_strdup(base.c_str());
}

char *folder_item_get_cache_file(FolderItem *item)
{
	return folder_item_get_file(item, CACHE_FILE);
}

char *folder_item_get_mark_file(FolderItem *item)
{
	return folder_item_get_file(item, MARK_FILE);
}

// Scans only while last_num is negative, and does nothing for a store without a scan slot. If the
// scan leaves the number negative, the next call scans again.
#define SCAN_IF_NEEDED(folder, item)                              \
	do {                                                      \
		if ((item)->last_num < 0 && (folder)->scan)       \
			(folder)->scan((folder), (item));         \
	} while (0)

void folder_item_scan(FolderItem *item)
{
	return_if_fail(item != NULL);
	return_if_fail(item->folder != NULL);
	// Unlike SCAN_IF_NEEDED, this scans however often it is called and reports a missing slot as
	// an error.
	return_if_fail(item->folder->scan != NULL);
	item->folder->scan(item->folder, item);
}

namespace {

void scan_foreach_func(gpointer key, gpointer, gpointer)
{
	folder_item_scan(static_cast<FolderItem *>(key));
}

}  // namespace

void folder_item_scan_foreach(GHashTable *table)
{
	return_if_fail(table != NULL);
	// The items are the keys of the table and the values are ignored. GLib forbids changing the
	// table during the walk, so a scan must not add or remove its entries.
	g_hash_table_foreach(table, scan_foreach_func, nullptr);
}

char *folder_item_fetch_msg(FolderItem *item, gint num)
{
	return_val_if_fail(item != NULL, nullptr);
	Folder *folder = item->folder;
	return_val_if_fail(folder != NULL, nullptr);
	return_val_if_fail(folder->fetch_msg != NULL, nullptr);

	SCAN_IF_NEEDED(folder, item);
	return folder->fetch_msg(folder, item, num);
}

gint folder_item_add_msg(FolderItem *dest, const char *file, gboolean remove_source)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(file != NULL, -1);
	return_val_if_fail(dest->folder != NULL, -1);
	return_val_if_fail(dest->folder->add_msg != NULL, -1);

	Folder *folder = dest->folder;
	SCAN_IF_NEEDED(folder, dest);
	gint num = folder->add_msg(folder, dest, file, remove_source);
	// A positive result is the number of the new message and becomes the last one known. Zero or a
	// negative result leaves last_num as it was.
	if (num > 0)
		dest->last_num = num;
	return num;
}

// Moving and copying several messages share their checks and bookkeeping;
// only the slot differs.
using MsgsWithDestSlot = gint (*Folder::*)(Folder *, FolderItem *, GSList *);

// The slot is a pointer to a member of Folder, read from dest's own store at the call. The callers
// must have checked that this member is set, as no test is made here.
static gint msgs_with_dest(FolderItem *dest, GSList *msglist, MsgsWithDestSlot slot)
{
	Folder *folder = dest->folder;
	SCAN_IF_NEEDED(folder, dest);
	gint num = (folder->*slot)(folder, dest, msglist);
	if (num > 0)
		dest->last_num = num;
	return num;
}

gint folder_item_move_msgs_with_dest(FolderItem *dest, GSList *msglist)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(msglist != NULL, -1);
	return_val_if_fail(dest->folder != NULL, -1);
	return_val_if_fail(dest->folder->move_msgs_with_dest != NULL, -1);
	return msgs_with_dest(dest, msglist, &Folder::move_msgs_with_dest);
}

gint folder_item_copy_msgs_with_dest(FolderItem *dest, GSList *msglist)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(msglist != NULL, -1);
	return_val_if_fail(dest->folder != NULL, -1);
	return_val_if_fail(dest->folder->copy_msgs_with_dest != NULL, -1);
	return msgs_with_dest(dest, msglist, &Folder::copy_msgs_with_dest);
}

gint folder_item_remove_msg(FolderItem *item, gint num)
{
	return_val_if_fail(item != NULL, -1);
	Folder *folder = item->folder;
	return_val_if_fail(folder != NULL, -1);
	return_val_if_fail(folder->remove_msg != NULL, -1);

	SCAN_IF_NEEDED(folder, item);
	gint ret = folder->remove_msg(folder, item, num);
	// Removing the highest message makes last_num out of date, so the folder is scanned again.
	// With messages 1 to 5, removing 5 triggers the scan and removing 3 does not.
	if (ret == 0 && num == item->last_num && folder->scan)
		folder->scan(folder, item);
	return ret;
}

gint folder_item_remove_msgs(FolderItem *item, GSList *msglist)
{
	return_val_if_fail(item != NULL, -1);

	gint ret = 0;
	// Stops at the first failure and returns its code; messages removed before it stay removed. An
	// empty list gives 0.
	for (GSList *cur = msglist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (!msginfo)
			continue;
		ret = folder_item_remove_msg(item, (gint)msginfo->msgnum);
		if (ret != 0)
			break;
	}
	return ret;
}

gint folder_item_remove_all_msg(FolderItem *item)
{
	return_val_if_fail(item != NULL, -1);
	Folder *folder = item->folder;
	return_val_if_fail(folder != NULL, -1);
	return_val_if_fail(folder->remove_all_msg != NULL, -1);

	SCAN_IF_NEEDED(folder, item);
	return folder->remove_all_msg(folder, item);
}

gboolean folder_item_is_msg_changed(FolderItem *item, MsgInfo *msginfo)
{
	return_val_if_fail(item != NULL, FALSE);
	return_val_if_fail(msginfo != NULL, FALSE);
	Folder *folder = item->folder;
	return_val_if_fail(folder != NULL, FALSE);

	// A store without this slot is not an error here: its messages just count as unchanged.
	if (!folder->is_msg_changed)
		return FALSE;
	return folder->is_msg_changed(folder, item, msginfo);
}

int folder_read_list(void)
{
	std::string path = folder_list_path();
	if (!file_exist(path.c_str(), FALSE))
		return -1;

	GNode *doc = xml_parse_file(path.c_str());
	if (!doc)
		return -1;

	auto *top = static_cast<XMLNode *>(doc->data);
	if (strcmp(top->tag->name, "folderlist") != 0) {
		g_warning("wrong folder list\n");
		xml_free_tree(doc);
		return -1;
	}

	GNode *cur = doc->children;
	while (cur) {
		GNode *next = cur->next;
		auto *xmlnode = static_cast<XMLNode *>(cur->data);
		// A foreign element ends the reading, but the stores already read are kept.
		if (strcmp(xmlnode->tag->name, "folder") != 0) {
			g_warning("tag name != \"folder\"\n");
			break;
		}
		// The node is detached because it becomes the new store's tree; left in place, it would be
		// freed with the document below.
		g_node_unlink(cur);
		read_folder(cur);
		cur = next;
	}

	xml_free_tree(doc);
	// Success depends on the global list, so stores added before this call count as well.
	return folder_list ? 0 : -1;
}

void folder_write_list(void)
{
	std::string path = folder_list_path();
	PrefFile *pfile = prefs_write_open(path.c_str());
	if (!pfile)
		return;

	FILE *fp = pfile->fp;
	fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", fp);
	fputs("\n<folderlist>\n", fp);
	for (GList *cur = folder_list; cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		// A store whose tree has been destroyed has no root item to write and is left out of the
		// file.
		if (folder->node)
			write_node(fp, folder->node, 1);
	}
	fputs("</folderlist>\n", fp);

	if (ferror(fp)) {
		// A short write must not replace the old list.
		prefs_write_close_revert(pfile);
		g_warning("failed to write folder list.\n");
		return;
	}
	if (prefs_write_close(pfile) < 0)
		g_warning("failed to write folder list.\n");
}
