// The folder tree's GTK half: the tree view over its store, filling it
// from the folder list, redrawing rows, opening folders, the keys and
// mouse buttons, and rescanning folder trees.
#include "ui/folderview.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "mail/folder.h"
#include "mail/prefs_account.h"
#include "ui/icons.h"
#include "ui/mainwindow.h"
#include "widgets/gtkutils.h"
#include "widgets/manage_window.h"

#include <cstring>

GList *folderview_list = nullptr;

namespace {

// Shared by all views, not kept per view. open_row holds it FALSE while the message list loads a
// folder, so a selection arriving in that time is turned back instead of starting a second load.
gboolean can_select = TRUE;
// The row folderview_update_msg_num last wrote, also shared by all views. folderview_set frees it
// before clearing a store, so the first count update after a rebuild draws again.
GtkTreeRowReference *prev_row = nullptr;
// Counts calls of folderview_update_node that reach the store, so one change below collapsed rows
// adds more than one.
guint redraw_count = 0;
// While a store is filled every row is drawn in order anyway.
bool filling = false;

GtkTreeModel *model_of(FolderView *fv)
{
	return GTK_TREE_MODEL(fv->store);
}

GtkTreeView *view_of(FolderView *fv)
{
	return GTK_TREE_VIEW(fv->ctree);
}

// The store keeps a bare pointer, so nothing is copied or referenced here and the caller must not
// free the result. It can be NULL, which callers check.
FolderItem *item_at(GtkTreeModel *model, GtkTreeIter *iter)
{
	gpointer item = nullptr;
	gtk_tree_model_get(model, iter, FOLDER_COL_ITEM, &item, -1);
	return static_cast<FolderItem *>(item);
}

void ref_clear(GtkTreeRowReference **ref)
{
	if (*ref) {
		gtk_tree_row_reference_free(*ref);
		*ref = nullptr;
	}
}

// Replaces the reference and frees the old one; a NULL iter just leaves it empty. A row reference
// is kept rather than an iter because it follows the row when others are inserted or removed, and
// can tell when its row is gone.
void ref_set(GtkTreeRowReference **ref, GtkTreeModel *model, GtkTreeIter *iter)
{
	ref_clear(ref);
	if (!iter)
		return;
	GtkTreePath *path = gtk_tree_model_get_path(model, iter);
	*ref = gtk_tree_row_reference_new(model, path);
	// The row reference holds its own copy of the path, so this one is freed here.
	gtk_tree_path_free(path);
}

// The row of a reference into *iter; FALSE when there is none or it is gone.
gboolean ref_iter(GtkTreeRowReference *ref, GtkTreeModel *model, GtkTreeIter *iter)
{
	// A reference stays allocated after its row is deleted, so a non-NULL pointer alone does not
	// prove there is a row.
	if (!ref || !gtk_tree_row_reference_valid(ref))
		return FALSE;
	GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
	gboolean ok = gtk_tree_model_get_iter(model, iter, path);
	gtk_tree_path_free(path);
	return ok;
}

// Compares positions through paths, since two iters for one row are separate structs. A missing or
// dead reference matches no row.
gboolean ref_is_row(GtkTreeRowReference *ref, GtkTreeModel *model, GtkTreeIter *iter)
{
	GtkTreeIter r;
	if (!ref_iter(ref, model, &r))
		return FALSE;
	GtkTreePath *a = gtk_tree_model_get_path(model, &r);
	GtkTreePath *b = gtk_tree_model_get_path(model, iter);
	gboolean same = gtk_tree_path_compare(a, b) == 0;
	gtk_tree_path_free(a);
	gtk_tree_path_free(b);
	return same;
}

// The next row in pre-order, collapsed or not.
gboolean model_next(GtkTreeModel *model, GtkTreeIter *iter)
{
	GtkTreeIter child;
	// Children come first. With A holding B and D, and B holding C, the walk gives A, B, C, D and
	// then whatever follows A.
	if (gtk_tree_model_iter_children(model, &child, iter)) {
		*iter = child;
		return TRUE;
	}
	GtkTreeIter cur = *iter;
	for (;;) {
		// gtk_tree_model_iter_next invalidates its iter on failure, so a copy is advanced and cur
		// stays usable for finding the parent.
		GtkTreeIter next = cur;
		if (gtk_tree_model_iter_next(model, &next)) {
			*iter = next;
			return TRUE;
		}
		GtkTreeIter parent;
		// No sibling and no parent left means the end of the model; *iter then still holds the row
		// the caller passed in.
		if (!gtk_tree_model_iter_parent(model, &parent, &cur))
			return FALSE;
		// Climb and try the parent's next sibling. From C in the example: no child, no sibling, up
		// to B, whose next sibling is D.
		cur = parent;
	}
}

// Also FALSE for a row hidden under a collapsed parent, because the view keeps expansion only for
// rows it currently shows.
gboolean row_expanded(FolderView *fv, GtkTreeIter *iter)
{
	GtkTreePath *path = gtk_tree_model_get_path(model_of(fv), iter);
	gboolean expanded = gtk_tree_view_row_expanded(view_of(fv), path);
	gtk_tree_path_free(path);
	return expanded;
}

// Gathers the flags from every depth below the row, leaving out the row itself. The flags are only
// ever set to TRUE, so the caller must start them at FALSE.
void rows_below(GtkTreeModel *model, GtkTreeIter *iter, gboolean *unread, gboolean *new_msgs)
{
	GtkTreeIter child;
	if (!gtk_tree_model_iter_children(model, &child, iter))
		return;
	do {
		FolderItem *item = item_at(model, &child);
		if (item) {
			// Waiting mail in a queue counts as both unread and new: a queue with total 3 and
			// unread 0 still sets both flags.
			gboolean queue = item->stype == F_QUEUE && item->total > 0;
			if (item->unread > 0 || queue)
				*unread = TRUE;
			if (item->new_msgs > 0 || queue)
				*new_msgs = TRUE;
		}
		rows_below(model, &child, unread, new_msgs);
	} while (gtk_tree_model_iter_next(model, &child));
}

GdkPixbuf *icon_pixbuf(FolderViewIcon icon)
{
	return folderview_get_icon(icon);
}

// Recomputes the whole look of a row from its FolderItem and the rows below, so counts must be
// stored in the item before the call. It reads items rather than drawn texts, which is why parents
// can be drawn before their children.
void folderview_update_node(FolderView *fv, GtkTreeIter *iter)
{
	GtkTreeModel *model = model_of(fv);
	FolderItem *item = item_at(model, iter);
	return_if_fail(item != NULL);

	FolderRowInput in{item, FALSE, FALSE, FALSE};
	gboolean has_children = gtk_tree_model_iter_has_child(model, iter);
	gboolean expanded = has_children && row_expanded(fv, iter);
	// A row without children is never collapsed, whatever its item's flag says.
	in.collapsed = has_children && !expanded;
	rows_below(model, iter, &in.below_unread, &in.below_new);
	FolderRowLook look = folderview_row_look(in, prefs_common.display_folder_unread_num);

	gboolean leaf_open = FALSE;
	gtk_tree_model_get(model, iter, FOLDER_COL_LEAF_OPEN, &leaf_open, -1);
	// A row with children takes its open icon from its expansion; a leaf takes it from
	// FOLDER_COL_LEAF_OPEN, which set_leaf_open writes.
	gboolean open = expanded || (!has_children && leaf_open);

	gtk_tree_store_set(fv->store, iter,
			   FOLDER_COL_NAME, look.name.c_str(),
			   FOLDER_COL_NEW, look.new_text.c_str(),
			   FOLDER_COL_UNREAD, look.unread_text.c_str(),
			   FOLDER_COL_TOTAL, look.total_text.c_str(),
			   FOLDER_COL_PIXBUF, icon_pixbuf(open ? look.open_icon : look.closed_icon),
			   FOLDER_COL_WEIGHT, look.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL,
			   FOLDER_COL_FOREGROUND, &fv->color_new,
			   FOLDER_COL_FOREGROUND_SET, look.colored,
			   -1);
	redraw_count++;

	// Every "+" above the row follows its counts.
	if (filling)
		return;
	GtkTreeIter parent, cur = *iter;
	// Looks for the nearest unexpanded ancestor and redraws it; that call goes on upwards by
	// itself. For C in B in A with both collapsed, C redraws B and B redraws A. Expanded ancestors
	// are stepped over without a redraw.
	while (gtk_tree_model_iter_parent(model, &parent, &cur)) {
		if (!row_expanded(fv, &parent)) {
			folderview_update_node(fv, &parent);
			break;
		}
		cur = parent;
	}
}

void set_leaf_open(FolderView *fv, GtkTreeIter *iter, gboolean open)
{
	// Rows with children show their expansion state instead, so the flag is left alone for them.
	if (gtk_tree_model_iter_has_child(model_of(fv), iter))
		return;
	// The flag has to be in the store first, as folderview_update_node reads it back to choose the
	// icon.
	gtk_tree_store_set(fv->store, iter, FOLDER_COL_LEAF_OPEN, open, -1);
	folderview_update_node(fv, iter);
}

void select_row(FolderView *fv, GtkTreeIter *iter)
{
	// If this changes the selection, "changed" fires at once and open_row runs before the call
	// returns. fv->open_folder must therefore be set beforehand to say whether the row is to be
	// opened.
	gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view_of(fv)), iter);
}

// Puts the highlight back on the opened row (or on none).
void reselect_opened(FolderView *fv)
{
	GtkTreeIter opened;
	if (ref_iter(fv->opened, model_of(fv), &opened)) {
		// The "changed" signal from this ends in open_row's first test, since the row is the
		// opened one, so nothing is loaded again.
		select_row(fv, &opened);
		gtkut_ctree_set_focus_row(view_of(fv), &opened);
	} else {
		gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view_of(fv)));
	}
}

SummaryView *summary_of(FolderView *fv)
{
	// The main window's message list wins over the view's own field; either may be NULL, so
	// callers test the result.
	return fv->mainwin ? fv->mainwin->summaryview : fv->summaryview;
}

// Asks the message list to show the folder; FALSE means it did not, and open_row then keeps the
// old row opened.
gboolean summary_show(FolderView *fv, FolderItem *item)
{
	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	SummaryView *sv = summary_of(fv);
	if (sv && ops->summary_show)
		return ops->summary_show(sv, item, FALSE);
	// With no message list to ask, opening counts as successful and the tree still marks the row.
	return TRUE;
}

// The opening steps for a row that became selected.
void open_row(FolderView *fv, GtkTreeIter *iter)
{
	GtkTreeModel *model = model_of(fv);
	// The selected row is recorded even when nothing gets opened, so Return can later open a row
	// reached with the cursor keys.
	ref_set(&fv->selected, model, iter);

	// The opened row is not loaded again; only the pending request is dropped.
	if (ref_is_row(fv->opened, model, iter)) {
		fv->open_folder = FALSE;
		return;
	}
	// Another folder is still loading. The highlight goes back, and the "changed" signal that
	// causes stops at the test above.
	if (!can_select) {
		reselect_opened(fv);
		return;
	}
	// Plain cursor movement and a right click arrive with the flag off: the highlight moves but
	// the message list stays.
	if (!fv->open_folder)
		return;
	FolderItem *item = item_at(model, iter);
	if (!item)
		return;

	// From here to the end of the function no other row can be opened. Every path below must reach
	// the line that sets this back to TRUE, or no folder could be opened any more.
	can_select = FALSE;
	if (item->path)
		debug_print("Folder %s is selected\n", item->path);

	if (gtk_widget_has_grab(fv->ctree))
		gtk_grab_remove(fv->ctree);

	// The position is saved because the tree may change while the message list loads, and the iter
	// might then be stale. The row is looked up afresh afterwards.
	GtkTreePath *path = gtk_tree_model_get_path(model, iter);
	gboolean shown = summary_show(fv, item);
	GtkTreeIter row;
	gboolean row_ok = gtk_tree_model_get_iter(model, &row, path);
	gtk_tree_path_free(path);

	// A refused or vanished row leaves fv->opened as it was, so the highlight matches the folder
	// still shown.
	if (!shown || !row_ok) {
		reselect_opened(fv);
	} else {
		GtkTreeIter old;
		// The old leaf must be closed while fv->opened still points to it; ref_set below drops
		// that reference.
		if (ref_iter(fv->opened, model, &old))
			set_leaf_open(fv, &old, FALSE);
		set_leaf_open(fv, &row, TRUE);
		ref_set(&fv->opened, model, &row);
	}
	fv->open_folder = FALSE;
	can_select = TRUE;
}

void folderview_selected(GtkTreeSelection *selection, gpointer data)
{
	auto *fv = static_cast<FolderView *>(data);
	GtkTreeModel *model;
	GtkTreeIter iter;
	// "changed" also fires when the selection becomes empty, as after unselect_all; there is no
	// row to open then.
	if (!gtk_tree_selection_get_selected(selection, &model, &iter))
		return;
	open_row(fv, &iter);
}

// Opens a row from code, whether or not it is selected already. Used for keys, clicks and the
// search for unread mail.
void folderview_select_node(FolderView *fv, GtkTreeIter *iter)
{
	// Parents are expanded first so that the row is visible and can take the selection and the
	// focus.
	gtkut_ctree_expand_parent_all(view_of(fv), iter);
	fv->open_folder = TRUE;
	GtkTreeSelection *selection = gtk_tree_view_get_selection(view_of(fv));
	// Selecting a selected row sends no "changed", so open_row is called directly; otherwise the
	// signal brings it.
	if (gtk_tree_selection_iter_is_selected(selection, iter))
		open_row(fv, iter);
	else
		select_row(fv, iter);
	// Clears a request that was not used up, for instance when open_row found no item, so a later
	// cursor move does not open a folder.
	fv->open_folder = FALSE;
	gtkut_ctree_set_focus_row(view_of(fv), iter);

	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	SummaryView *sv = summary_of(fv);
	// The keyboard goes to the message list when it has something to select; for an empty list, or
	// none, it stays in the tree.
	if (sv && ops->summary_get_selection_type && ops->summary_grab_focus &&
	    ops->summary_get_selection_type(sv) != SELECTION_EMPTY_LIST)
		ops->summary_grab_focus(sv);
	else
		gtk_widget_grab_focus(fv->ctree);
}

gboolean row_at(FolderView *fv, GdkEventButton *event, GtkTreeIter *iter, gboolean *on_expander)
{
	// Only the bin window holds rows, and the position lookup below expects its coordinates.
	// Clicks on the column headers come from other windows.
	if (event->window != gtk_tree_view_get_bin_window(view_of(fv)))
		return FALSE;
	GtkTreePath *path = nullptr;
	GtkTreeViewColumn *column = nullptr;
	if (!gtk_tree_view_get_path_at_pos(view_of(fv), (gint)event->x, (gint)event->y, &path,
					   &column, nullptr, nullptr))
		return FALSE;
	gboolean ok = gtk_tree_model_get_iter(model_of(fv), iter, path);
	if (on_expander) {
		// Left of the first column's content lie the indent and expander.
		GdkRectangle cell;
		// For a first cell starting at x = 36, a click at 20 in that column is on the expander and
		// one at 40 is on the row.
		gtk_tree_view_get_cell_area(view_of(fv), path, gtk_tree_view_get_column(view_of(fv), 0),
					    &cell);
		*on_expander = column == gtk_tree_view_get_column(view_of(fv), 0) &&
			       event->x < cell.x;
	}
	gtk_tree_path_free(path);
	return ok;
}

gboolean folderview_button_pressed(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
	auto *fv = static_cast<FolderView *>(data);
	// Double and triple clicks arrive as other event types and are left to the toolkit.
	if (!event || event->type != GDK_BUTTON_PRESS)
		return FALSE;
	GtkTreeIter iter;
	gboolean on_expander = FALSE;
	if (!row_at(fv, event, &iter, &on_expander))
		return FALSE;
	GtkTreeSelection *selection = gtk_tree_view_get_selection(view_of(fv));
	gboolean is_selected = gtk_tree_selection_iter_is_selected(selection, &iter);

	if (event->button == 1) {
		// The toolkit's own handler expands or collapses the row; open_folder stays off so no
		// folder is opened by it.
		if (on_expander)
			return FALSE;
		if (is_selected) {
			// No selection change will come: open it here.
			folderview_select_node(fv, &iter);
			return FALSE;
		}
		// Only a request: returning FALSE lets the toolkit select the row, and the "changed"
		// signal that follows opens it.
		fv->open_folder = TRUE;
		return FALSE;
	}
	if (event->button == 2 || event->button == 3) {
		// Clearing first makes the selection that follows a real change. The empty state itself
		// opens nothing.
		if (!is_selected)
			gtk_tree_selection_unselect_all(selection);
		if (event->button == 2) {
			folderview_select_node(fv, &iter);
		} else {
			// The right button highlights the row without opening it, so the message list keeps
			// its folder.
			fv->open_folder = FALSE;
			select_row(fv, &iter);
			// The store's popup menu comes with the folder operations;
			// when it closes the highlight returns to the opened row.
			if (!fv->mail_popup)
				reselect_opened(fv);
		}
		// The event ends here; the toolkit's default press handling would otherwise act on the
		// selection a second time.
		return TRUE;
	}
	return FALSE;
}

gboolean folderview_button_released(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
	auto *fv = static_cast<FolderView *>(data);
	if (!event || event->button != 1)
		return FALSE;
	// A press that selected nothing (an expander) must not leave the next
	// cursor move opening a folder.
	if (fv->open_folder)
		fv->open_folder = FALSE;
	else
		reselect_opened(fv);
	// The release is passed on so the toolkit can finish its own handling of the click.
	return FALSE;
}

gboolean folderview_key_pressed(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
	auto *fv = static_cast<FolderView *>(data);
	if (!event)
		return FALSE;
	switch (event->keyval) {
	case GDK_KEY_space:
	case GDK_KEY_Return:
	case GDK_KEY_KP_Enter: {
		GtkTreeIter iter;
		// Opens the row last selected, which may differ from the opened one after cursor keys. The
		// key is consumed even when there is no such row.
		if (ref_iter(fv->selected, model_of(fv), &iter))
			folderview_select_node(fv, &iter);
		return TRUE;
	}
	case GDK_KEY_D: case GDK_KEY_G: case GDK_KEY_Q: case GDK_KEY_V: case GDK_KEY_X:
	case GDK_KEY_g: case GDK_KEY_v: case GDK_KEY_w: case GDK_KEY_x: {
		// With Ctrl or Alt held these are left for other handlers, such as menu shortcuts.
		if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))
			return FALSE;
		const MainWindowPaneOps *ops = main_window_get_pane_ops();
		SummaryView *sv = summary_of(fv);
		if (sv && ops->summary_pass_key_press_event) {
			ops->summary_pass_key_press_event(sv, event);
			return TRUE;
		}
		return FALSE;
	}
	default:
		return FALSE;
	}
}

// Expands one level of children whose folders are not marked collapsed. Each expansion fires
// "row-expanded", whose handler calls this for the next level, so a whole remembered subtree
// reopens step by step.
void expand_flagged_children(FolderView *fv, GtkTreeIter *iter)
{
	GtkTreeModel *model = model_of(fv);
	GtkTreeIter child;
	if (!gtk_tree_model_iter_children(model, &child, iter))
		return;
	do {
		FolderItem *item = item_at(model, &child);
		if (item && !item->collapsed && gtk_tree_model_iter_has_child(model, &child)) {
			GtkTreePath *path = gtk_tree_model_get_path(model, &child);
			gtk_tree_view_expand_row(view_of(fv), path, FALSE);
			gtk_tree_path_free(path);
		}
	} while (gtk_tree_model_iter_next(model, &child));
}

void folderview_tree_expanded(GtkTreeView *view, GtkTreeIter *iter, GtkTreePath *path,
			      gpointer data)
{
	auto *fv = static_cast<FolderView *>(data);
	FolderItem *item = item_at(model_of(fv), iter);
	if (!item)
		return;
	// The flag lives in the FolderItem, not the store, so it outlasts a rebuild of the rows.
	item->collapsed = FALSE;
	folderview_update_node(fv, iter);
	// The toolkit forgets the expanded rows below a collapsed one.
	expand_flagged_children(fv, iter);
}

void folderview_tree_collapsed(GtkTreeView *view, GtkTreeIter *iter, GtkTreePath *path,
			       gpointer data)
{
	auto *fv = static_cast<FolderView *>(data);
	FolderItem *item = item_at(model_of(fv), iter);
	if (!item)
		return;
	// Only this folder's flag changes. The folders below keep theirs, which is how their expansion
	// can be restored when this row is opened again.
	item->collapsed = TRUE;
	folderview_update_node(fv, iter);
}

void folderview_col_resized(GtkTreeViewColumn *column, GParamSpec *pspec, gpointer data)
{
	// The user data is the address of the column's width setting, so one handler serves all four
	// columns.
	int *field = static_cast<int *>(data);
	int width = gtk_tree_view_column_get_width(column);
	// A column not laid out yet reports 0, which must not overwrite the saved width.
	if (width > 0)
		*field = width;
}

// Adds the node and everything below it, in the order given. Texts and icons stay unset until
// folderview_append_folder draws the rows.
void insert_nodes(FolderView *fv, const FolderTreeNode &node, GtkTreeIter *parent)
{
	GtkTreeIter iter;
	gtk_tree_store_append(fv->store, &iter, parent);
	gtk_tree_store_set(fv->store, &iter, FOLDER_COL_ITEM, node.item, FOLDER_COL_LEAF_OPEN,
			   FALSE, -1);
	for (const FolderTreeNode &child : node.children)
		insert_nodes(fv, child, &iter);
}

void folderview_append_folder(FolderView *fv, Folder *folder)
{
	FolderTreeNode tree = folderview_sorted_tree(folder, prefs_common.display_folder_unread_num);
	if (!tree.item)
		return;
	insert_nodes(fv, tree, nullptr);

	GtkTreeModel *model = model_of(fv);
	GtkTreeIter top;
	// The new subtree was appended, so its root is the last top-level row: with 3 stores that is
	// index 2.
	gint n = gtk_tree_model_iter_n_children(model, nullptr);
	if (!gtk_tree_model_iter_nth_child(model, &top, nullptr, n - 1))
		return;

	// Texts first, then expansion as the folders remember it.
	GtkTreePath *top_path = gtk_tree_model_get_path(model, &top);
	GtkTreeIter iter = top;
	// Stops each row from redrawing its ancestors, which this loop draws itself. It must be off
	// again before the expansion below, whose handler redraws rows one at a time.
	filling = true;
	do {
		folderview_update_node(fv, &iter);
		if (!model_next(model, &iter))
			break;
		GtkTreePath *p = gtk_tree_model_get_path(model, &iter);
		// Ends the walk when model_next leaves the new store's subtree.
		gboolean inside = gtk_tree_path_is_descendant(p, top_path);
		gtk_tree_path_free(p);
		if (!inside)
			break;
	} while (true);
	filling = false;

	FolderItem *root = item_at(model, &top);
	// Expanding the root is enough: the "row-expanded" handler carries on with the flagged folders
	// below.
	if (root && !root->collapsed && gtk_tree_model_iter_has_child(model, &top))
		gtk_tree_view_expand_row(view_of(fv), top_path, FALSE);
	gtk_tree_path_free(top_path);
}

std::string scan_prefix(Folder *folder)
{
	if (!folder)
		return std::string();
	// The cast is valid only for these types, so the type is checked before rootpath is read.
	if (folder->type == F_MH || folder->type == F_MBOX || folder->type == F_MAILDIR) {
		const char *root = static_cast<LocalFolder *>(folder)->rootpath;
		return root ? root : "";
	}
	return std::string();
}

// Builds the status line for a scan, FALSE for store types that have none. An MH root "Mail" with
// item path "inbox" gives "Scanning folder Mail/inbox ..." where the separator is a slash.
bool scan_text(Folder *folder, FolderItem *item, std::string *text)
{
	std::string prefix;
	if (folder->type == F_MH)
		prefix = scan_prefix(folder);
	else if (folder->type == F_IMAP && folder->account && folder->account->receive_server)
		prefix = folder->account->receive_server;
	else
		return false;
	gchar *s = item && item->path
			   ? g_strdup_printf(_("Scanning folder %s%c%s ..."), prefix.c_str(),
					     G_DIR_SEPARATOR, item->path)
			   : g_strdup_printf(_("Scanning folder %s ..."), prefix.c_str());
	*text = s;
	g_free(s);
	return true;
}

// Called back during a scan as well as directly by folderview_update_all_node. A scan keeps the
// main loop from running, so the text has to be drawn here and now.
void folderview_scan_tree_func(Folder *folder, FolderItem *item, gpointer data)
{
	std::string text;
	if (!folder || !scan_text(folder, item, &text))
		return;
	for (GList *cur = folderview_list; cur; cur = cur->next) {
		auto *fv = static_cast<FolderView *>(cur->data);
		if (!fv->mainwin)
			continue;
		GtkStatusbar *sb = GTK_STATUSBAR(fv->mainwin->statusbar);
		gtk_statusbar_push(sb, fv->mainwin->folderview_cid, text.c_str());
		// The draw must come between push and pop, or the message would be gone before it was ever
		// painted.
		gtkut_widget_wait_for_draw(fv->mainwin->hbox_stat);
		gtk_statusbar_pop(sb, fv->mainwin->folderview_cid);
	}
}

// The caller owns the window and must destroy it when its work is done.
GtkWidget *label_window_create(const char *str)
{
	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
	gtk_widget_set_size_request(window, 380, 60);
	gtk_container_set_border_width(GTK_CONTAINER(window), 8);
	gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
	gtk_window_set_title(GTK_WINDOW(window), str);
	gtk_window_set_modal(GTK_WINDOW(window), TRUE);
	gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
	manage_window_set_transient(GTK_WINDOW(window));

	GtkWidget *label = gtk_label_new(str);
	gtk_container_add(GTK_CONTAINER(window), label);
	gtk_widget_show(label);
	// Waits until the window is mapped, because the caller goes straight into a long scan.
	gtk_widget_show_now(window);
	return window;
}

bool is_local(Folder *folder)
{
	return folder && (folder->type == F_MH || folder->type == F_MBOX || folder->type == F_MAILDIR);
}

}  // namespace

// The struct starts zeroed, so mainwin, the popups and the row references are NULL until set; the
// other functions test for that.
FolderView *folderview_create(void)
{
	debug_print("Creating folder view...\n");
	auto *fv = g_new0(FolderView, 1);

	GtkWidget *scrolledwin = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledwin), GTK_POLICY_AUTOMATIC,
				       GTK_POLICY_ALWAYS);
	gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolledwin), GTK_SHADOW_IN);

	// These types must stay in the order of FolderViewColumn, since the columns are addressed by
	// those numbers.
	fv->store = gtk_tree_store_new(FOLDER_N_COLUMNS, G_TYPE_STRING, G_TYPE_STRING,
				       G_TYPE_STRING, G_TYPE_STRING, G_TYPE_POINTER,
				       GDK_TYPE_PIXBUF, G_TYPE_INT, GDK_TYPE_RGBA, G_TYPE_BOOLEAN,
				       G_TYPE_BOOLEAN);
	GtkWidget *ctree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(fv->store));
	GtkTreeView *view = GTK_TREE_VIEW(ctree);
	gtk_tree_view_set_enable_search(view, FALSE);
	gtk_tree_view_set_enable_tree_lines(view, TRUE);
	gtk_tree_selection_set_mode(gtk_tree_view_get_selection(view), GTK_SELECTION_BROWSE);
	gtk_container_add(GTK_CONTAINER(scrolledwin), ctree);

	// Titles are only marked with N_ here and translated when set. The width pointers lead into
	// prefs_common, so they stay valid for the resize handler after this local array is gone.
	struct Col {
		const char *title;
		int model_col;
		int *width;
	} cols[] = {
		{N_("Folder"), FOLDER_COL_NAME, &prefs_common.folder_col_folder},
		{N_("New"), FOLDER_COL_NEW, &prefs_common.folder_col_new},
		{N_("Unread"), FOLDER_COL_UNREAD, &prefs_common.folder_col_unread},
		{N_("#"), FOLDER_COL_TOTAL, &prefs_common.folder_col_total},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cols); i++) {
		GtkTreeViewColumn *column = gtk_tree_view_column_new();
		gtk_tree_view_column_set_title(column, _(cols[i].title));
		gtk_tree_view_column_set_resizable(column, TRUE);
		gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
		// Keeps a column wide enough to grab: a saved width of 0 becomes 8, while 150 stays 150.
		gtk_tree_view_column_set_fixed_width(column, MAX(*cols[i].width, 8));
		if (i == 0) {
			GtkCellRenderer *pix = gtk_cell_renderer_pixbuf_new();
			gtk_tree_view_column_pack_start(column, pix, FALSE);
			gtk_tree_view_column_add_attribute(column, pix, "pixbuf", FOLDER_COL_PIXBUF);
		}
		GtkCellRenderer *text = gtk_cell_renderer_text_new();
		if (i == 0) {
			g_object_set(text, "xpad", 4, nullptr);
		} else {
			g_object_set(text, "xalign", 1.0, nullptr);
			gtk_tree_view_column_set_alignment(column, 1.0);
		}
		gtk_tree_view_column_pack_start(column, text, TRUE);
		gtk_tree_view_column_add_attribute(column, text, "text", cols[i].model_col);
		gtk_tree_view_column_add_attribute(column, text, "weight", FOLDER_COL_WEIGHT);
		gtk_tree_view_column_add_attribute(column, text, "foreground-rgba",
						   FOLDER_COL_FOREGROUND);
		gtk_tree_view_column_add_attribute(column, text, "foreground-set",
						   FOLDER_COL_FOREGROUND_SET);
		gtk_tree_view_append_column(view, column);
		if (GtkWidget *button = gtk_tree_view_column_get_button(column))
			gtk_widget_set_can_focus(button, FALSE);
		g_signal_connect(column, "notify::width", G_CALLBACK(folderview_col_resized),
				 cols[i].width);
	}
	gtk_tree_view_set_expander_column(view, gtk_tree_view_get_column(view, 0));

	g_signal_connect(ctree, "key-press-event", G_CALLBACK(folderview_key_pressed), fv);
	g_signal_connect(ctree, "button-press-event", G_CALLBACK(folderview_button_pressed), fv);
	g_signal_connect(ctree, "button-release-event", G_CALLBACK(folderview_button_released), fv);
	// This signal is the common way into open_row for the mouse, the cursor keys and select_row
	// alike.
	g_signal_connect(gtk_tree_view_get_selection(view), "changed",
			 G_CALLBACK(folderview_selected), fv);
	g_signal_connect_after(ctree, "row-expanded", G_CALLBACK(folderview_tree_expanded), fv);
	g_signal_connect_after(ctree, "row-collapsed", G_CALLBACK(folderview_tree_collapsed), fv);

	gtk_widget_show_all(scrolledwin);
	fv->scrolledwin = scrolledwin;
	fv->ctree = ctree;
	folderview_list = g_list_append(folderview_list, fv);
	return fv;
}

void folderview_init(FolderView *folderview)
{
	return_if_fail(folderview != NULL);
	// The results are dropped on purpose; the calls only get the images loaded before rows need
	// them.
	for (int i = 0; i < FOLDER_ICON_COUNT; i++)
		folderview_get_icon((FolderViewIcon)i);
}

GdkPixbuf *folderview_get_icon(FolderViewIcon icon)
{
	switch (icon) {
	case FOLDER_ICON_INBOX: return icon_get(ICON_INBOX);
	case FOLDER_ICON_OUTBOX: return icon_get(ICON_OUTBOX);
	case FOLDER_ICON_CLOSE: return icon_get(ICON_DIR_CLOSE);
	case FOLDER_ICON_OPEN: return icon_get(ICON_DIR_OPEN);
	case FOLDER_ICON_TRASH: return icon_get(ICON_TRASH);
	default: return nullptr;
	}
}

void folderview_set(FolderView *folderview)
{
	return_if_fail(folderview != NULL);
	MainWindow *mainwin = folderview->mainwin;

	if (mainwin) {
		gtk_statusbar_push(GTK_STATUSBAR(mainwin->statusbar), mainwin->folderview_cid,
				   _("Setting folder info..."));
		gtkut_widget_wait_for_draw(mainwin->hbox_stat);
		main_window_cursor_wait(mainwin);
	}
	debug_print("Setting folder info...\n");

	// The references go before the rows they point to.
	ref_clear(&folderview->selected);
	ref_clear(&folderview->opened);
	ref_clear(&prev_row);
	gboolean open = folderview->open_folder;
	// Clearing the store can move the selection and fire "changed"; with the flag on, that would
	// open a folder in the middle of the rebuild. The old value is put back afterwards.
	folderview->open_folder = FALSE;
	gtk_tree_store_clear(folderview->store);
	folderview->open_folder = open;

	for (GList *cur = folder_get_list(); cur; cur = cur->next)
		folderview_append_folder(folderview, static_cast<Folder *>(cur->data));

	if (mainwin) {
		main_window_cursor_normal(mainwin);
		gtk_statusbar_pop(GTK_STATUSBAR(mainwin->statusbar), mainwin->folderview_cid);
	}
}

void folderview_set_all(void)
{
	for (GList *cur = folderview_list; cur; cur = cur->next)
		folderview_set(static_cast<FolderView *>(cur->data));
}

// Walks all rows, collapsed ones included, and compares item pointers, so a different FolderItem
// with the same path does not match. *iter is written only on success.
gboolean folderview_find_item(FolderView *folderview, const FolderItem *item, GtkTreeIter *iter)
{
	return_val_if_fail(folderview != NULL, FALSE);
	GtkTreeModel *model = model_of(folderview);
	GtkTreeIter cur;
	if (!item || !gtk_tree_model_get_iter_first(model, &cur))
		return FALSE;
	do {
		if (item_at(model, &cur) == item) {
			*iter = cur;
			return TRUE;
		}
	} while (model_next(model, &cur));
	return FALSE;
}

void folderview_select(FolderView *folderview, FolderItem *item)
{
	return_if_fail(folderview != NULL);
	GtkTreeIter iter;
	if (!item || !folderview_find_item(folderview, item, &iter))
		return;
	folderview_select_node(folderview, &iter);
}

void folderview_unselect(FolderView *folderview)
{
	return_if_fail(folderview != NULL);
	GtkTreeIter opened;
	// The open icon is reset while the reference still tells which row has it.
	if (ref_iter(folderview->opened, model_of(folderview), &opened))
		set_leaf_open(folderview, &opened, FALSE);
	ref_clear(&folderview->opened);
	ref_clear(&folderview->selected);
}

gboolean folderview_find_next_unread(GtkTreeModel *model, GtkTreeIter *after, GtkTreeIter *found)
{
	GtkTreeIter iter;
	if (after) {
		// The search starts behind the given row, so that row itself is not a result of this pass.
		iter = *after;
		if (!model_next(model, &iter))
			return FALSE;
	} else if (!gtk_tree_model_get_iter_first(model, &iter)) {
		return FALSE;
	}
	do {
		FolderItem *item = item_at(model, &iter);
		if (item && item->unread > 0 && item->stype != F_TRASH) {
			*found = iter;
			return TRUE;
		}
	} while (model_next(model, &iter));
	return FALSE;
}

void folderview_select_next_unread(FolderView *folderview)
{
	return_if_fail(folderview != NULL);
	GtkTreeModel *model = model_of(folderview);
	GtkTreeIter opened, found;
	gboolean have_opened = ref_iter(folderview->opened, model, &opened);

	// With the third of five rows opened and unread mail only in the first, this pass checks rows
	// four and five and finds nothing; the one below starts from the top and finds the first.
	if (folderview_find_next_unread(model, have_opened ? &opened : nullptr, &found)) {
		folderview_select_node(folderview, &found);
		return;
	}
	// Without an opened row the pass above already began at the top, so a second would find
	// nothing new.
	if (!have_opened)
		return;
	GtkTreeIter first;
	// With the first row opened, the pass above covered all the others, so there is nothing to
	// wrap to.
	if (gtk_tree_model_get_iter_first(model, &first) &&
	    ref_is_row(folderview->opened, model, &first))
		return;
	if (folderview_find_next_unread(model, nullptr, &found))
		folderview_select_node(folderview, &found);
}

void folderview_update_msg_num(FolderView *folderview, GtkTreeRowReference *row,
			       gint new_msgs, gint unread, gint total)
{
	return_if_fail(folderview != NULL);
	GtkTreeModel *model = model_of(folderview);
	GtkTreeIter iter;
	if (!ref_iter(row, model, &iter))
		return;
	FolderItem *item = item_at(model, &iter);
	if (!item)
		return;
	// Equal counts alone are not enough to skip: a row other than the last one updated is drawn
	// even if its numbers match.
	if (ref_is_row(prev_row, model, &iter) && item->new_msgs == new_msgs &&
	    item->unread == unread && item->total == total)
		return;

	ref_set(&prev_row, model, &iter);
	// The counts go into the item before the redraw, which takes its texts from there.
	item->new_msgs = new_msgs;
	item->unread = unread;
	item->total = total;
	folderview_update_node(folderview, &iter);
}

void folderview_update_item(FolderItem *item, gboolean update_summary)
{
	return_if_fail(item != NULL);
	for (GList *cur = folderview_list; cur; cur = cur->next) {
		auto *fv = static_cast<FolderView *>(cur->data);
		GtkTreeIter iter;
		if (!folderview_find_item(fv, item, &iter))
			continue;
		folderview_update_node(fv, &iter);
		if (update_summary && ref_is_row(fv->opened, model_of(fv), &iter))
			summary_show(fv, item);
	}
}

void folderview_update_item_foreach(GHashTable *table)
{
	return_if_fail(table != NULL);
	GHashTableIter it;
	gpointer key;
	g_hash_table_iter_init(&it, table);
	// The table must not gain or lose keys during this loop, as that invalidates the iterator.
	while (g_hash_table_iter_next(&it, &key, nullptr))
		folderview_update_item(static_cast<FolderItem *>(key), FALSE);
}

void folderview_update_tree(Folder *folder)
{
	return_if_fail(folder != NULL);
	if (!folder->scan_tree)
		return;

	GtkWidget *window = label_window_create(_("Rescanning folder tree..."));
	// The progress callback is set just for the scan and removed after it, so other work on the
	// folder does not write to the status bar.
	folder_set_ui_func(folder, folderview_scan_tree_func, nullptr);
	folder->scan_tree(folder);
	folder_set_ui_func(folder, nullptr, nullptr);
	// The list is saved after the scan, and then the views are rebuilt, since their rows still
	// point to items from before it.
	folder_write_list();
	folderview_set_all();
	gtk_widget_destroy(window);
}

void folderview_update_all(void)
{
	GtkWidget *window = label_window_create(_("Rescanning all folder trees..."));
	// Stores without a scan function are passed over, but the list is written and the views
	// rebuilt once for all of them.
	for (GList *cur = folder_get_list(); cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		if (!folder->scan_tree)
			continue;
		folder_set_ui_func(folder, folderview_scan_tree_func, nullptr);
		folder->scan_tree(folder);
		folder_set_ui_func(folder, nullptr, nullptr);
	}
	folder_write_list();
	folderview_set_all();
	gtk_widget_destroy(window);
}

void folderview_update_all_node(void)
{
	for (GList *cur = folderview_list; cur; cur = cur->next) {
		auto *fv = static_cast<FolderView *>(cur->data);
		// Main window and tree are blocked for the scan, so the user cannot open folders or change
		// rows during the walk.
		if (fv->mainwin)
			main_window_lock(fv->mainwin);
		gtk_widget_set_sensitive(fv->ctree, FALSE);

		GtkTreeModel *model = model_of(fv);
		GtkTreeIter iter;
		if (gtk_tree_model_get_iter_first(model, &iter)) {
			do {
				FolderItem *item = item_at(model, &iter);
				// In a do-while loop, continue goes to the condition, so a skipped row still moves
				// on to the next.
				if (!item || !item->path || !is_local(item->folder))
					continue;
				folderview_scan_tree_func(item->folder, item, nullptr);
				folder_item_scan(item);
				// Rows are redrawn in place and not rebuilt, which keeps iter valid for
				// model_next.
				folderview_update_node(fv, &iter);
			} while (model_next(model, &iter));
		}

		gtk_widget_set_sensitive(fv->ctree, TRUE);
		if (fv->mainwin)
			main_window_unlock(fv->mainwin);
	}
	folder_write_list();
}

gboolean folderview_compare_name(const FolderItem *item, const char *name)
{
	if (!item || !item->path || !name)
		return FALSE;
	// For the path "lists/gtk" the name compared is "gtk"; a path without a slash is compared
	// whole. An item without a path matches nothing.
	const char *base = strrchr(item->path, '/');
	base = base ? base + 1 : item->path;
	return strcmp(base, name) == 0;
}

gboolean folderview_find_by_name(GtkTreeModel *model, GtkTreeIter *parent, const char *name,
				 GtkTreeIter *found)
{
	GtkTreeIter child;
	// Only one level is searched; a folder of that name deeper down is not found.
	if (!gtk_tree_model_iter_children(model, &child, parent))
		return FALSE;
	do {
		if (folderview_compare_name(item_at(model, &child), name)) {
			*found = child;
			return TRUE;
		}
	} while (gtk_tree_model_iter_next(model, &child));
	return FALSE;
}

guint folderview_redraw_count(void)
{
	return redraw_count;
}
