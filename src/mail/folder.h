#pragma once
// The folder model: stores (`Folder`: one MH mailbox, or the remote store of
// an IMAP4 or news account), their trees of folders (`FolderItem`), the
// table of 16 operations every back-end fills, the global store list with
// its default store and special folders, and "folderlist.xml".
//
// Back-ends register their operation table per store type with
// folder_register_class; a store made before its type is registered gets
// empty slots. Folder items that leave a tree (tree rebuilt, sub-tree
// removed) stay allocated for the rest of the run so that pointers held
// elsewhere stay valid; once their store is destroyed their `folder` is
// NULL.

#include <glib.h>

#include <ctime>

struct PrefsAccount;
struct MsgInfo;
struct Session;
struct Folder;
struct FolderItem;

enum FolderType {
	F_MH = 0,
	F_MBOX = 1,
	F_MAILDIR = 2,
	F_IMAP = 3,
	F_NEWS = 4,
	F_UNKNOWN = 5
};

enum SpecialFolderItemType {
	F_NORMAL = 0,
	F_INBOX = 1,
	F_OUTBOX = 2,
	F_DRAFT = 3,
	F_QUEUE = 4,
	F_TRASH = 5
};

// Called once for every folder a scan visits (progress); may pump events.
typedef void (*FolderUIFunc)(Folder *folder, FolderItem *item, gpointer data);

// The 16 operations, in slot order. Every one takes the store first.
#define FOLDER_OPERATION_SLOTS                                                         \
	/* new list of MsgInfo *, owned by the caller */                               \
	GSList *(*get_msg_list)(Folder * folder, FolderItem * item, gboolean use_cache); \
	/* newly allocated path of a local file holding the message, or NULL */        \
	char *(*fetch_msg)(Folder * folder, FolderItem * item, gint num);              \
	/* number of the new message, or -1; the file is consumed when remove */      \
	gint (*add_msg)(Folder * folder, FolderItem * dest, const char *file,          \
			gboolean remove_source);                                         \
	gint (*move_msg)(Folder * folder, FolderItem * dest, MsgInfo * msginfo);       \
	/* the destination's last number afterwards, or -1 */                         \
	gint (*move_msgs_with_dest)(Folder * folder, FolderItem * dest, GSList * msglist); \
	gint (*copy_msg)(Folder * folder, FolderItem * dest, MsgInfo * msginfo);       \
	gint (*copy_msgs_with_dest)(Folder * folder, FolderItem * dest, GSList * msglist); \
	gint (*remove_msg)(Folder * folder, FolderItem * item, gint num);              \
	gint (*remove_all_msg)(Folder * folder, FolderItem * item);                    \
	gboolean (*is_msg_changed)(Folder * folder, FolderItem * item, MsgInfo * msginfo); \
	/* refreshes last_num and the counts */                                        \
	void (*scan)(Folder * folder, FolderItem * item);                              \
	/* rebuilds the store's tree */                                               \
	void (*scan_tree)(Folder * folder);                                            \
	/* creates the root and special folders: 0 or -1 */                           \
	gint (*create_tree)(Folder * folder);                                          \
	/* new FolderItem appended under parent, or NULL */                           \
	FolderItem *(*create_folder)(Folder * folder, FolderItem * parent, const char *name); \
	gint (*rename_folder)(Folder * folder, FolderItem * item, const char *name);   \
	/* removes the folder and its sub-tree */                                     \
	gint (*remove_folder)(Folder * folder, FolderItem * item);

// A back-end's table, registered once per store type. `destroy` (may be
// NULL) is the back-end's own clean-up of a store being destroyed (its
// session, its name-space list); it runs before the tree is released.
struct FolderClass {
	FOLDER_OPERATION_SLOTS
	void (*destroy)(Folder *folder);
};

struct Folder {
	FolderType type;
	char *name;             // owned; also the root folder's name
	PrefsAccount *account;  // not owned; IMAP4 and news stores
	FolderItem *inbox;
	FolderItem *outbox;
	FolderItem *draft;
	FolderItem *queue;
	FolderItem *trash;
	FolderUIFunc ui_func;
	gpointer ui_func_data;
	GNode *node;  // root of the tree; node data are FolderItem *
	gpointer data;
	FOLDER_OPERATION_SLOTS
};

// An F_MH store.
struct LocalFolder : Folder {
	char *rootpath;  // owned; absolute, or relative to the home directory
};

// An F_IMAP or F_NEWS store.
struct RemoteFolder : Folder {
	Session *session;  // NULL until connected; destroyed with the store
	GList *ns_list;    // the IMAP4 back-end's name-space list
};

struct FolderItem {
	SpecialFolderItemType stype;
	char *name;  // owned; last path component (the root: the store's name)
	char *path;  // owned; relative to the store's root, "/"-joined; NULL for the root
	PrefsAccount *account;  // not owned, usually NULL
	time_t mtime;  // MH: directory time at the last listing; IMAP4: UIDVALIDITY
	int new_msgs;  // the design's `new`, a C++ keyword
	int unread;
	int total;
	int last_num;  // highest message number; -1 until scanned
	unsigned int no_sub : 1;
	unsigned int no_select : 1;
	unsigned int collapsed : 1;
	unsigned int threaded : 1;
	FolderItem *parent;
	Folder *folder;
	gpointer data;
};

// Registers the operation table of a store type (copied); later stores of
// that type get its slots. NULL clears the registration.
void folder_register_class(FolderType type, const FolderClass *klass);

// A new store of type F_MH (a LocalFolder with a copy of path as rootpath),
// F_IMAP or F_NEWS (a RemoteFolder; path unused), with a one-node tree
// holding its root folder; NULL for any other type. A NULL name is taken
// from path. Not yet in the store list: see folder_add.
Folder *folder_new(FolderType type, const char *name, const char *path);
// Replaces the name of the store and of its root folder with a copy.
void folder_set_name(Folder *folder, const char *name);
void folder_set_ui_func(Folder *folder, FolderUIFunc func, gpointer data);
// Inserts the store into the list keeping the order MH, IMAP4, news (each
// kind in the order added); other types go to the end.
void folder_add(Folder *folder);
// The store list itself (of Folder *); not to be changed by the caller.
GList *folder_get_list(void);
// Removes the store from the list, runs the back-end's clean-up, releases
// the tree (items retired, see above) and frees the store. The account's
// link to it is the caller's to clear.
void folder_destroy(Folder *folder);
// Releases the whole tree (items retired) and clears the special folders
// and node.
void folder_tree_destroy(Folder *folder);

// The first store of the list and its special folders; NULL when there is
// no store or it has no such folder.
Folder *folder_get_default_folder(void);
FolderItem *folder_get_default_inbox(void);
FolderItem *folder_get_default_outbox(void);
FolderItem *folder_get_default_draft(void);
FolderItem *folder_get_default_queue(void);

// The first MH store whose rootpath equals path (a trailing "/" ignored);
// NULL when none or path is NULL or empty.
Folder *folder_find_from_path(const char *path);
// The first folder of the default store, in pre-order, whose path equals
// path (a trailing "/" ignored); NULL when none, and with an argument-check
// message when there is no store.
FolderItem *folder_find_item_from_path(const char *path);
// Sums the new, unread and total counts of every folder of every store.
void folder_count_total_msgs(int *new_msgs, int *unread, int *total);

// A new unscanned folder (last_num -1, threaded) with copies of name and
// path (either may be NULL), in no tree yet.
FolderItem *folder_item_new(const char *name, const char *path);
// Appends item as the last child of parent, which must be in its store's
// tree (else an argument-check message and nothing happens).
void folder_item_append(FolderItem *parent, FolderItem *item);
// Takes the item and its sub-tree out of the store's tree (items retired);
// removing the root leaves the store without a tree.
void folder_item_remove(FolderItem *item);
// Frees the item's strings and record (for folders a tree scan discards).
void folder_item_destroy(FolderItem *item);

// Newly allocated absolute directory of the folder (g_free): the store's
// root (MH rootpath; IMAP cache "/" server "/" user; news cache "/" server),
// relative bases taken from the home directory, then "/" and the folder's
// path. NULL when the store's kind or account gives no base, and when the
// path, server or user name would leave that base (an empty, ".", ".."
// component, or an absolute path).
char *folder_item_get_path(FolderItem *item);
// The folder's ".mirelant_cache" / ".mirelant_mark" path (g_free); the
// folder directory is created when missing. NULL for a root folder or when
// folder_item_get_path gives none.
char *folder_item_get_cache_file(FolderItem *item);
char *folder_item_get_mark_file(FolderItem *item);

// Wrappers over the store's slots. Those that say so scan the folder (the
// destination for add, move and copy) first when its last_num is below 0.
// A NULL argument or an empty slot gives the failure value with an
// argument-check message.
void folder_item_scan(FolderItem *item);
// Scans every FolderItem that is a key of table.
void folder_item_scan_foreach(GHashTable *table);
// Scans first; the message's file path (caller frees), or NULL.
char *folder_item_fetch_msg(FolderItem *item, gint num);
// Scans first; a result above 0 becomes dest->last_num. The number given,
// or -1 (also for a store that cannot add, such as news).
gint folder_item_add_msg(FolderItem *dest, const char *file, gboolean remove_source);
gint folder_item_move_msgs_with_dest(FolderItem *dest, GSList *msglist);
gint folder_item_copy_msgs_with_dest(FolderItem *dest, GSList *msglist);
// Scans first; removing the message numbered last_num rescans. 0 or -1.
gint folder_item_remove_msg(FolderItem *item, gint num);
// Removes each listed message's number in order, stopping at the first
// failure; the last result (0 for an empty list).
gint folder_item_remove_msgs(FolderItem *item, GSList *msglist);
gint folder_item_remove_all_msg(FolderItem *item);
// FALSE when the store cannot tell.
gboolean folder_item_is_msg_changed(FolderItem *item, MsgInfo *msginfo);

// Reads "folderlist.xml" into the store list: 0 when at least one store
// was read; -1 when the file is missing, unreadable, has another root
// element or yields no store.
int folder_read_list(void);
// Writes every store to "folderlist.xml" through the safe writer; a
// failure is logged and leaves the old file.
void folder_write_list(void);
