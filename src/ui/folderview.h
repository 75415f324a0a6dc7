#pragma once
// The folder tree pane: every store of the folder list as one top-level
// subtree, each row showing the folder's name with its unread count and
// its new, unread and total counts; rows with unread or new mail are bold
// or in the new-message colour. Opening a row shows its folder in the
// message list.
//
// The view is a GtkTreeView over a GtkTreeStore whose rows point to their
// FolderItem (not owned). The row look (texts, bold, colour, icon) and the
// order of a store's rows are plain functions, tested without a window.

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct MainWindow;
struct SummaryView;
struct ItemFactory;
struct Folder;
struct FolderItem;

// Model columns of the tree store.
enum FolderViewColumn {
	FOLDER_COL_NAME = 0,     // gchararray: name with the count suffix
	FOLDER_COL_NEW,          // gchararray
	FOLDER_COL_UNREAD,       // gchararray
	FOLDER_COL_TOTAL,        // gchararray
	FOLDER_COL_ITEM,         // gpointer: FolderItem *, not owned
	FOLDER_COL_PIXBUF,       // GdkPixbuf: the icon for the row's state
	FOLDER_COL_WEIGHT,       // gint: PANGO_WEIGHT_NORMAL or _BOLD
	FOLDER_COL_FOREGROUND,   // GdkRGBA
	FOLDER_COL_FOREGROUND_SET, // gboolean
	FOLDER_COL_LEAF_OPEN,    // gboolean: a leaf shown with the open icon
	FOLDER_N_COLUMNS
};

enum FolderViewIcon {
	FOLDER_ICON_INBOX = 0,
	FOLDER_ICON_OUTBOX,
	FOLDER_ICON_CLOSE,
	FOLDER_ICON_OPEN,
	FOLDER_ICON_TRASH,
	FOLDER_ICON_COUNT
};

struct FolderView {
	GtkWidget *scrolledwin;
	GtkWidget *ctree;  // GtkTreeView, browse selection
	GtkTreeStore *store;

	// The store popups (folder operations); NULL until those exist.
	GtkWidget *mail_popup;
	GtkWidget *imap_popup;
	GtkWidget *news_popup;
	ItemFactory *mail_factory;
	ItemFactory *imap_factory;
	ItemFactory *news_factory;

	GtkTreeRowReference *selected;  // the row last selected, or NULL
	GtkTreeRowReference *opened;    // the row the message list shows, or NULL
	gboolean open_folder;           // the next selection opens its folder

	GdkRGBA color_new;

	MainWindow *mainwin;
	SummaryView *summaryview;
};

// What a row's look depends on besides its item.
struct FolderRowInput {
	const FolderItem *item;
	gboolean collapsed;     // it has child rows and is not expanded
	gboolean below_unread;  // a row below has unread, or is a non-empty queue
	gboolean below_new;     // a row below has new mail, or is a non-empty queue
};

struct FolderRowLook {
	std::string name;  // first column
	std::string new_text, unread_text, total_text;
	gboolean bold;
	gboolean colored;
	FolderViewIcon closed_icon;
	FolderViewIcon open_icon;
};

// The look of one row; display_unread_num is the setting of that name.
// An input without item gives an empty look.
FolderRowLook folderview_row_look(const FolderRowInput &in, gboolean display_unread_num);

// One row of a store in display order, with its rows below.
struct FolderTreeNode {
	FolderItem *item;
	std::vector<FolderTreeNode> children;
};
// The rows of a store's tree in display order: siblings in byte order of
// their shown text, then the store's special folders (found at any depth)
// moved to be the root's first children in the order inbox, outbox, draft,
// queue, trash. A special folder without a node is logged "%s not found.".
FolderTreeNode folderview_sorted_tree(Folder *folder, gboolean display_unread_num);

// Every folder view (the program makes one).
extern GList *folderview_list;

// Builds the pane; its folder icons wait for folderview_init.
FolderView *folderview_create(void);
// Loads the icons (after the main window is shown).
void folderview_init(FolderView *folderview);
// Rebuilds the whole tree from the folder list; forgets selected, opened
// and the last count update.
void folderview_set(FolderView *folderview);
void folderview_set_all(void);
// Opens the item's row; nothing for NULL or an item without a row.
void folderview_select(FolderView *folderview, FolderItem *item);
// Forgets the opened and selected rows (the list's selection stays).
void folderview_unselect(FolderView *folderview);
// Opens the next folder with unread mail after the opened one, wrapping
// once to the top; trash folders are skipped.
void folderview_select_next_unread(FolderView *folderview);
// The row after `after` (pre-order; NULL: from the first row) whose item has
// unread mail and is not a trash folder, into *found. FALSE when none.
gboolean folderview_find_next_unread(GtkTreeModel *model, GtkTreeIter *after,
				     GtkTreeIter *found);
// The message list's counts for the opened row; an update equal to the
// last one for the same row redraws nothing.
void folderview_update_msg_num(FolderView *folderview, GtkTreeRowReference *row,
			       gint new_msgs, gint unread, gint total);
// Redraws the item's row in every view; with update_summary the opened
// folder is shown again. NULL is an argument error.
void folderview_update_item(FolderItem *item, gboolean update_summary);
// folderview_update_item(key, FALSE) for every FolderItem key.
void folderview_update_item_foreach(GHashTable *table);
// Rescans one store's / every store's folder tree and rebuilds the views.
void folderview_update_tree(Folder *folder);
void folderview_update_all(void);
// Rescans the messages of every local folder and redraws its row.
void folderview_update_all_node(void);

// The row holding the item, into *iter; FALSE when none.
gboolean folderview_find_item(FolderView *folderview, const FolderItem *item,
			      GtkTreeIter *iter);
// The first direct child of parent (NULL: top level) whose item's last
// path component is name, byte for byte.
gboolean folderview_find_by_name(GtkTreeModel *model, GtkTreeIter *parent,
				 const char *name, GtkTreeIter *found);
gboolean folderview_compare_name(const FolderItem *item, const char *name);
// How many times rows were redrawn (for the tests of repeated updates).
guint folderview_redraw_count(void);
// The icon images, loaded once.
GdkPixbuf *folderview_get_icon(FolderViewIcon icon);
