#pragma once
// GtkSCTree: the tree list of the message list, the MIME part tree and every
// list that needs Shift-range and Ctrl-toggle selection, selection deferred
// from press to release, a drag threshold, popup signals and "open_row".
//
// A GtkTreeView subclass over its own GtkTreeStore (a subclass with cached
// path lookups, so flat lists of 100,000 rows stay fast). The widget owns
// every selection change and reports each one through its per-row signals
// "tree_select_row" and "tree_unselect_row" (iter, column); the
// GtkTreeSelection refuses changes made behind its back, so
// gtk_tree_view_set_cursor on this widget only moves the focus row. Read the
// selection through GtkTreeSelection or the functions below; change it only
// through the functions below (or by emitting the two signals).
//
// Rows are GtkTreeIters of the store (they stay valid while the row exists)
// or GtkTreeRowReferences; a "row" in the rules is a visible row (all its
// ancestors expanded). The first half of this header is the click logic,
// plain code with no widget, so it is tested without a display.

#include <gtk/gtk.h>

// ---- Click rules (no widget) ----

// Pointer travel, in pixels along either axis, that a drag must exceed.
constexpr int GTK_SCTREE_DRAG_THRESHOLD = 3;

// Press state kept between press, motion and release.
struct GtkSCTreeClick {
	gint dnd_press_button;       // 1 or 2 while held after a press on a row, else 0
	gint dnd_press_x, dnd_press_y; // where it was pressed, truncated toward zero
	gboolean dnd_select_pending; // a selection waits for release or drag
	guint dnd_select_state;      // modifier state of the deferred press
};

enum GtkSCTreeEventType {
	GTK_SCTREE_PRESS,   // single press
	GTK_SCTREE_2PRESS,  // double press
	GTK_SCTREE_3PRESS,  // triple press
	GTK_SCTREE_RELEASE,
	GTK_SCTREE_MOTION
};

// One pointer event as the rules see it. x and y are in row-area pixels.
struct GtkSCTreeInput {
	GtkSCTreeEventType type;
	guint button;          // presses and releases
	gdouble x, y;
	guint state;           // GdkModifierType of the event
	gboolean on_row;       // a row lies under the pointer
	gboolean row_selected; // that row is selected
	gboolean on_expander;  // the pointer is on that row's expander
	gboolean has_focus;    // the list has the keyboard focus
};

enum GtkSCTreeAction {
	GTK_SCTREE_GRAB_FOCUS,
	GTK_SCTREE_TOGGLE_EXPANDER, // expand or collapse the row under the pointer
	GTK_SCTREE_SAVE_PENDING,    // remember the row under the pointer as deferred
	GTK_SCTREE_SELECT_ROW,      // select_row(row under pointer, column, select_state)
	GTK_SCTREE_SELECT_PENDING,  // when the deferred row is unselected:
	                            // select_row(it, -1, select_state)
	GTK_SCTREE_UNSELECT_ALL,    // unselect every row (the anchor stays)
	GTK_SCTREE_ROW_POPUP,
	GTK_SCTREE_EMPTY_POPUP,
	GTK_SCTREE_OPEN_ROW,
	GTK_SCTREE_START_DRAG       // "start_drag" with drag_button
};

constexpr int GTK_SCTREE_MAX_ACTIONS = 4; // the longest answer: focus, select, popup

// What one event asks for, in order. handled is the event handler's result.
struct GtkSCTreeOutput {
	GtkSCTreeAction actions[GTK_SCTREE_MAX_ACTIONS];
	int n_actions;
	guint select_state; // state for SELECT_ROW and SELECT_PENDING
	gint drag_button;   // for START_DRAG
	gboolean handled;
};

// Feeds one event through the press, release and motion rules, updating
// click. Pure: it only reads in and writes click and the result.
GtkSCTreeOutput gtk_sctree_click_feed(GtkSCTreeClick *click, const GtkSCTreeInput *in);

// The decision of select_row for a row: whether the click extends a range
// (Shift) or toggles (Ctrl), both only in multiple selection.
struct GtkSCTreePlan {
	gboolean unselect_all; // every click except a toggle clears first
	gboolean range;        // select from the anchor to the row; the anchor stays
	gboolean unselect_row; // a toggle of a selected row
	gboolean set_anchor;   // the row becomes the anchor
};
GtkSCTreePlan gtk_sctree_plan_select_row(GtkSelectionMode mode, guint state,
					 gboolean row_selected);

// Runs select_row on a list L. L provides: a copyable Row type; mode();
// is_selected(row); set_focus_row(row); unselect_all() (anchor untouched);
// has_anchor(); set_anchor(row); select_range_to(row) (anchor to row, both
// included); select(row, column) and unselect(row, column), which emit the
// per-row signals.
template <typename L>
void gtk_sctree_select_row_run(L &list, const typename L::Row &row, gint column, guint state)
{
	GtkSCTreePlan plan = gtk_sctree_plan_select_row(list.mode(), state,
							list.is_selected(row));
	list.set_focus_row(row);
	if (plan.unselect_all)
		list.unselect_all();
	if (plan.range) {
		if (!list.has_anchor())
			list.set_anchor(row);
		list.select_range_to(row);
		return;
	}
	if (plan.unselect_row)
		list.unselect(row, column);
	else
		list.select(row, column);
	if (plan.set_anchor)
		list.set_anchor(row);
}

// Feeds one event and carries out its actions on L for the row under the
// pointer (ignored when in->on_row is FALSE). Besides the above, L provides:
// grab_focus(); toggle_expander(row); save_pending(row); has_pending();
// pending_row() (a Row); emit_row_popup(); emit_empty_popup();
// emit_open_row(); emit_start_drag(button). Returns the handler's result.
template <typename L>
gboolean gtk_sctree_click_run(L &list, GtkSCTreeClick *click, const GtkSCTreeInput *in,
			      const typename L::Row &row, gint column)
{
	GtkSCTreeOutput out = gtk_sctree_click_feed(click, in);
	for (int i = 0; i < out.n_actions; i++) {
		switch (out.actions[i]) {
		case GTK_SCTREE_GRAB_FOCUS: list.grab_focus(); break;
		case GTK_SCTREE_TOGGLE_EXPANDER: list.toggle_expander(row); break;
		case GTK_SCTREE_SAVE_PENDING: list.save_pending(row); break;
		case GTK_SCTREE_SELECT_ROW:
			gtk_sctree_select_row_run(list, row, column, out.select_state);
			break;
		case GTK_SCTREE_SELECT_PENDING:
			if (list.has_pending()) {
				typename L::Row p = list.pending_row();
				if (!list.is_selected(p))
					gtk_sctree_select_row_run(list, p, -1, out.select_state);
			}
			break;
		case GTK_SCTREE_UNSELECT_ALL: list.unselect_all(); break;
		case GTK_SCTREE_ROW_POPUP: list.emit_row_popup(); break;
		case GTK_SCTREE_EMPTY_POPUP: list.emit_empty_popup(); break;
		case GTK_SCTREE_OPEN_ROW: list.emit_open_row(); break;
		case GTK_SCTREE_START_DRAG: list.emit_start_drag(out.drag_button); break;
		}
	}
	return out.handled;
}

// ---- The store ----

// A new GtkTreeStore (type "GtkSCTreeStore") with the given column types that
// keeps its last row lookup per depth, so paths of neighbouring rows are found
// in a step each instead of a walk along the siblings (GTK looks paths up for
// every row it selects or measures). Use it as any GtkTreeStore; the caller
// owns the reference.
GtkTreeStore *gtk_sctree_store_new(gint n_columns, GType *types);

// ---- The widget ----

#define GTK_TYPE_SCTREE		(gtk_sctree_get_type())
#define GTK_SCTREE(obj)		(G_TYPE_CHECK_INSTANCE_CAST((obj), GTK_TYPE_SCTREE, GtkSCTree))
#define GTK_IS_SCTREE(obj)	(G_TYPE_CHECK_INSTANCE_TYPE((obj), GTK_TYPE_SCTREE))

struct GtkSCTreePrivate;

struct GtkSCTree {
	GtkTreeView tree_view;
	GtkTreeRowReference *anchor_row;     // Shift ranges extend from here; NULL = none
	GtkSCTreeClick click;                // press, drag and deferred-selection state
	GtkTreeRowReference *dnd_select_row; // the row of the deferred press
	GtkSCTreePrivate *priv;
};

struct GtkSCTreeClass {
	GtkTreeViewClass parent_class;
	// The widget's own signals; the first four are empty by default.
	void (*row_popup_menu)(GtkSCTree *tree, GdkEventButton *event);
	void (*empty_popup_menu)(GtkSCTree *tree, GdkEventButton *event);
	void (*open_row)(GtkSCTree *tree);
	void (*start_drag)(GtkSCTree *tree, gint button, GdkEventMotion *event);
	// Run first: the default handlers change the selection, so connected
	// handlers see the row already selected or unselected.
	void (*tree_select_row)(GtkSCTree *tree, GtkTreeIter *iter, gint column);
	void (*tree_unselect_row)(GtkSCTree *tree, GtkTreeIter *iter, gint column);
};

// Signals (connect with g_signal_connect; names as written here):
//   "row_popup_menu"   (GdkEventButton *) button 3 on a row, after that row is
//                      selected if it was not
//   "empty_popup_menu" (GdkEventButton *) button 3 off every row, after all
//                      rows are unselected
//   "open_row"         ()                 double click of button 1 on a row
//   "start_drag"       (gint button, GdkEventMotion *) the pointer moved more
//                      than GTK_SCTREE_DRAG_THRESHOLD pixels with the pressed
//                      button held; repeats on each motion until release
//   "tree_select_row"  (GtkTreeIter *, gint column) a row became selected;
//                      column is the clicked column's position, -1 when the
//                      selection did not come from a click on a column
//   "tree_unselect_row" (GtkTreeIter *, gint column) a row was unselected
// Expanding and collapsing are GtkTreeView's "row-expanded" and
// "row-collapsed".

GType gtk_sctree_get_type(void);

// A new list of `columns` columns (1 or more) with the expanders in
// `tree_column` and the given titles (NULL, or an array of `columns` entries
// each NULL or UTF-8). Multiple selection, interactive search off, rows of
// fixed height, columns of fixed width (80 pixels until set) that the user
// can resize. A floating reference, as for any new widget.
GtkWidget *gtk_sctree_new_with_titles(gint columns, gint tree_column, const gchar *const titles[]);

// The store, owned by the tree (also while detached). Its columns, for n
// list columns: text i (G_TYPE_STRING), pixbuf i (GDK_TYPE_PIXBUF, drawn
// before the text), the row data (G_TYPE_POINTER, not owned), the row's
// expanded flag (G_TYPE_BOOLEAN), the row foreground (GDK_TYPE_RGBA, NULL for
// the theme's) and bold (G_TYPE_BOOLEAN). Use the column numbers below.
GtkTreeStore *gtk_sctree_get_store(GtkSCTree *tree);
gint gtk_sctree_get_n_columns(GtkSCTree *tree);
gint gtk_sctree_text_column(GtkSCTree *tree, gint column);
gint gtk_sctree_pixbuf_column(GtkSCTree *tree, gint column);
gint gtk_sctree_data_column(GtkSCTree *tree);
gint gtk_sctree_expanded_column(GtkSCTree *tree);
gint gtk_sctree_foreground_column(GtkSCTree *tree);
gint gtk_sctree_bold_column(GtkSCTree *tree);

// Aligns a column's text and picture as a list column would be justified.
void gtk_sctree_set_column_justification(GtkSCTree *tree, gint column, GtkJustification justification);

// Rows.

// Inserts a row under parent (NULL: top level) before sibling (NULL: at the
// end) with the texts (NULL, or one entry per column, each NULL or UTF-8,
// copied) and the row data. expanded is the row's own flag: its children show
// when it and all its ancestors are expanded. The new row goes to *iter when
// iter is given. Inserting before the first row costs the same for any list
// size; appending costs a walk along the siblings.
void gtk_sctree_insert_node(GtkSCTree *tree, GtkTreeIter *parent, GtkTreeIter *sibling,
			    const gchar *const texts[], gpointer data, gboolean expanded,
			    GtkTreeIter *iter);

gpointer gtk_sctree_get_row_data(GtkSCTree *tree, GtkTreeIter *iter);
void gtk_sctree_set_row_data(GtkSCTree *tree, GtkTreeIter *iter, gpointer data);

// Searches node and its descendants (node NULL: every row) in tree order,
// collapsed rows included, for the first row whose data is data, or for which
// func(row data, data) returns 0. TRUE with the row in *found.
gboolean gtk_sctree_find_by_row_data(GtkSCTree *tree, GtkTreeIter *node, gpointer data,
				     GtkTreeIter *found);
gboolean gtk_sctree_find_by_row_data_custom(GtkSCTree *tree, GtkTreeIter *node, gpointer data,
					    GCompareFunc func, GtkTreeIter *found);

// Called for every row of a subtree moved to another parent, old row then its
// new copy, parents before children, while both exist.
typedef void (*GtkSCTreeMovedFunc)(GtkSCTree *tree, GtkTreeIter *old_iter,
				   GtkTreeIter *new_iter, gpointer data);

// Moves node with its subtree under new_parent (NULL: top level) before
// new_sibling (NULL: at the end). Within the same parent the rows stay the
// same rows; to another parent they are copied and the old ones removed, so
// moved is called for each row and iters of the old rows become invalid
// (row references, the anchor and the deferred row follow the move).
// Selected rows stay selected without signals while they stay visible; a
// selected row that ends up hidden is unselected with a signal. The moved
// node goes to *new_iter. FALSE (nothing moved) when new_parent is node or
// lies below it.
gboolean gtk_sctree_move(GtkSCTree *tree, GtkTreeIter *node, GtkTreeIter *new_parent,
			 GtkTreeIter *new_sibling, GtkSCTreeMovedFunc moved, gpointer data,
			 GtkTreeIter *new_iter);

// Removes node with its subtree; its selected rows are unselected first with
// signals, children before parents. Removing rows through gtk_tree_store_remove
// drops them from the selection without signals.
void gtk_sctree_remove_node(GtkSCTree *tree, GtkTreeIter *node);

// Removes every row without signals and forgets the anchor and any pending
// press; the row data is not freed.
void gtk_sctree_clear(GtkSCTree *tree);

// Bulk fills: detaching takes the store off the view, unselecting every row
// with signals; attaching puts it back and reopens the rows whose flag and
// whose ancestors' flags say expanded. Calls nest; rows cannot be selected
// while detached.
void gtk_sctree_detach_model(GtkSCTree *tree);
void gtk_sctree_attach_model(GtkSCTree *tree);
gboolean gtk_sctree_is_detached(GtkSCTree *tree);

// Expansion. The flag is the row's own; a row is open on screen when it and
// all its ancestors have it. expand sets it and opens the row when its parent
// is open (and with it the descendants whose flags are set); collapse clears
// it and closes the row.
gboolean gtk_sctree_is_expanded(GtkSCTree *tree, GtkTreeIter *iter);
void gtk_sctree_expand(GtkSCTree *tree, GtkTreeIter *iter);
void gtk_sctree_collapse(GtkSCTree *tree, GtkTreeIter *iter);
// TRUE when the row is shown: every ancestor is open.
gboolean gtk_sctree_is_viewable(GtkSCTree *tree, GtkTreeIter *iter);

// Selection.

// Selects the node's row as a plain click would: everything else is
// unselected (with signals), the focus row and the anchor become that row,
// "tree_select_row" is emitted with column -1. A hidden row is an argument
// error.
void gtk_sctree_select(GtkSCTree *tree, GtkTreeIter *node);
// Adds one visible row to the selection / takes one out, with its signal;
// nothing when it already is / is not.
void gtk_sctree_select_node(GtkSCTree *tree, GtkTreeIter *node);
void gtk_sctree_unselect_node(GtkSCTree *tree, GtkTreeIter *node);
// Unselects every row with signals and forgets the anchor.
void gtk_sctree_unselect_all(GtkSCTree *tree);
// Selects every visible row with signals for the rows not yet selected.
void gtk_sctree_select_all(GtkSCTree *tree);
gboolean gtk_sctree_is_selected(GtkSCTree *tree, GtkTreeIter *iter);
// The selected rows in display order (a new list of GtkTreeIter *, each freed
// with gtk_tree_iter_free; g_list_free_full(list, (GDestroyNotify)
// gtk_tree_iter_free)).
GList *gtk_sctree_get_selection(GtkSCTree *tree);
// Moves the keyboard focus row without touching the selection; scrolls the
// row into view. A hidden row is an argument error.
void gtk_sctree_set_focus_row(GtkSCTree *tree, GtkTreeIter *iter);

// Moves the focus row count visible rows down (negative: up), stopping at
// either end, and selects it as a plain click would (with Shift held in
// state, extends from the anchor instead). The arrow keys and any binding of
// "move-cursor" by display lines come here; it works without the keyboard
// focus. FALSE when the list has no rows.
gboolean gtk_sctree_step(GtkSCTree *tree, gint count, guint state);
