// The selection-extended tree list: the widget type, its mouse, key and
// expansion handling, its selection and the row helpers.
#include "widgets/gtksctree.h"

#include "base/defs.h"

#include <cstdlib>
#include <utility>
#include <vector>

// ---- The widget ----

struct GtkSCTreePrivate {
	// The view holds a reference of its own only while the model is set; this one keeps the rows
	// alive while the model is detached.
	GtkTreeStore *store = nullptr; // owned reference
	gint n_columns = 0;
	// Nested detaches are counted; the view gets its model back when the count returns to 0.
	gint detach_count = 0;
	// Above 0 while the widget itself changes the selection; the selection
	// refuses every other change.
	gint allow_select = 0;
	// The row whose signal is being emitted after a bulk change already set
	// its selection, so the default handler has nothing to do.
	gpointer presynced_row = nullptr;
};

// The values index sctree_signals, which the class initialiser fills; LAST_SIGNAL is the array
// size.
enum {
	ROW_POPUP_MENU,
	EMPTY_POPUP_MENU,
	OPEN_ROW,
	START_DRAG,
	TREE_SELECT_ROW,
	TREE_UNSELECT_ROW,
	LAST_SIGNAL
};

static guint sctree_signals[LAST_SIGNAL];

G_DEFINE_TYPE(GtkSCTree, gtk_sctree, GTK_TYPE_TREE_VIEW)

namespace {

constexpr guint SHIFT_CTRL = GDK_SHIFT_MASK | GDK_CONTROL_MASK;

GtkTreeView *tv_of(GtkSCTree *tree)
{
	return GTK_TREE_VIEW(tree);
}

GtkTreeModel *model_of(GtkSCTree *tree)
{
	return GTK_TREE_MODEL(tree->priv->store);
}

GtkTreeSelection *sel_of(GtkSCTree *tree)
{
	return gtk_tree_view_get_selection(tv_of(tree));
}

// While detached the view has no model, so paths, cursor and selection mean nothing to it. Code
// that asks the view must test this first; the store itself can be used either way.
gboolean attached(GtkSCTree *tree)
{
	return tree->priv->detach_count == 0;
}

// Lets the widget's own code through the selection's gate.
struct SelectGate {
	// A counter rather than a flag, so gates may nest: a handler that selects another row during
	// an outer change does not close the outer gate when its own ends.
	GtkSCTree *tree;
	explicit SelectGate(GtkSCTree *t) : tree(t) { tree->priv->allow_select++; }
	~SelectGate() { tree->priv->allow_select--; }
	SelectGate(const SelectGate &) = delete;
	SelectGate &operator=(const SelectGate &) = delete;
};

// Shuts the gate for a call into GtkTreeView that must not select.
struct SelectShut {
	// Saves the count and sets it to 0, so that the gate is shut even inside an open SelectGate,
	// and puts the old count back afterwards.
	GtkSCTree *tree;
	gint saved;
	explicit SelectShut(GtkSCTree *t) : tree(t), saved(t->priv->allow_select) { tree->priv->allow_select = 0; }
	~SelectShut() { tree->priv->allow_select = saved; }
	SelectShut(const SelectShut &) = delete;
	SelectShut &operator=(const SelectShut &) = delete;
};

// GTK asks this before it changes a row's selected state in either direction, so a shut gate
// protects selected rows from being unselected as well as others from being selected.
gboolean sctree_may_select(GtkTreeSelection *, GtkTreeModel *, GtkTreePath *, gboolean, gpointer data)
{
	return static_cast<GtkSCTree *>(data)->priv->allow_select > 0;
}

// An owned path that copies with the row it names.
struct SCPath {
	// May be null, which stands for no row; functions that return an SCPath use that for a missing
	// cursor or a vanished row, and callers test p before use.
	GtkTreePath *p = nullptr;
	SCPath() = default;
	explicit SCPath(GtkTreePath *take) : p(take) {}
	SCPath(const SCPath &o) : p(o.p ? gtk_tree_path_copy(o.p) : nullptr) {}
	SCPath(SCPath &&o) noexcept : p(std::exchange(o.p, nullptr)) {}
	// Taking the argument by value serves copy and move alike; after the swap the old path is
	// freed with the argument.
	SCPath &operator=(SCPath o) noexcept
	{
		std::swap(p, o.p);
		return *this;
	}
	~SCPath()
	{
		if (p)
			gtk_tree_path_free(p);
	}
};

SCPath path_of(GtkSCTree *tree, GtkTreeIter *iter)
{
	return SCPath(gtk_tree_model_get_path(model_of(tree), iter));
}

// A row reference follows its row through insertions and removals elsewhere, so the path is asked
// for anew each time. The result is empty when the row is gone.
SCPath ref_path(GtkTreeRowReference *ref)
{
	if (!ref || !gtk_tree_row_reference_valid(ref))
		return SCPath();
	return SCPath(gtk_tree_row_reference_get_path(ref));
}

// Replaces the reference and frees the old one; a null path just clears it. A reference is bound
// to the store, not to the view, so it also works while detached.
void set_ref(GtkTreeRowReference **ref, GtkSCTree *tree, GtkTreePath *path)
{
	if (*ref)
		gtk_tree_row_reference_free(*ref);
	*ref = path ? gtk_tree_row_reference_new(model_of(tree), path) : nullptr;
}

gboolean get_flag(GtkSCTree *tree, GtkTreeIter *iter)
{
	gboolean flag = FALSE;
	gtk_tree_model_get(model_of(tree), iter, gtk_sctree_expanded_column(tree), &flag, -1);
	return flag;
}

void set_flag(GtkSCTree *tree, GtkTreeIter *iter, gboolean flag)
{
	// Writing only on a change spares a row-changed signal, and the redraw it brings, for rows
	// that already have the flag.
	if (get_flag(tree, iter) != flag)
		gtk_tree_store_set(tree->priv->store, iter, gtk_sctree_expanded_column(tree), flag, -1);
}

// A visible path: the view knows it (every ancestor is open).
gboolean path_viewable(GtkSCTree *tree, GtkTreePath *path)
{
	// Top-level rows have no parent to be open, so they are visible whenever the model is
	// attached.
	if (!attached(tree) || gtk_tree_path_get_depth(path) <= 1)
		return attached(tree);
	GtkTreePath *up = gtk_tree_path_copy(path);
	gtk_tree_path_up(up);
	// Asking about the direct parent is enough: the view drops its record of a subtree when an
	// ancestor collapses, so it cannot report a row as expanded below a closed one.
	gboolean open = gtk_tree_view_row_expanded(tv_of(tree), up);
	gtk_tree_path_free(up);
	return open;
}

// Advances iter and path to the next visible row in display order.
gboolean next_visible(GtkSCTree *tree, GtkTreeIter *iter, GtkTreePath *path)
{
	GtkTreeModel *model = model_of(tree);
	GtkTreeIter child;
	if (gtk_tree_model_iter_children(model, &child, iter) &&
	    gtk_tree_view_row_expanded(tv_of(tree), path)) {
		*iter = child;
		gtk_tree_path_down(path);
		return TRUE;
	}
	// Climb until an ancestor has a next sibling; iter and path change
	// only when there is a next row.
	GtkTreeIter cur = *iter;
	// Counts the levels climbed so that path can be changed in one go once a next row is found.
	// With row 0 open and children 0:0 and 0:1, going on from 0:1 climbs once, turns 0:1 into 0
	// and then into 1. On the last visible row nothing has been changed when FALSE is returned.
	gint ups = 0;
	for (;;) {
		// gtk_tree_model_iter_next invalidates its iter on failure, so it works on a copy and cur
		// stays usable for the climb.
		GtkTreeIter next = cur;
		if (gtk_tree_model_iter_next(model, &next)) {
			*iter = next;
			for (; ups > 0; ups--)
				gtk_tree_path_up(path);
			gtk_tree_path_next(path);
			return TRUE;
		}
		GtkTreeIter parent;
		if (!gtk_tree_model_iter_parent(model, &parent, &cur))
			return FALSE;
		cur = parent;
		ups++;
	}
}

// Moves iter and path to the previous visible row.
gboolean prev_visible(GtkSCTree *tree, GtkTreeIter *iter, GtkTreePath *path)
{
	GtkTreeModel *model = model_of(tree);
	// A failed iter_previous invalidates the iter, so the copy keeps *iter usable for the parent
	// lookup below.
	GtkTreeIter prev = *iter;
	if (gtk_tree_model_iter_previous(model, &prev)) {
		*iter = prev;
		gtk_tree_path_prev(path);
		// Down to the last visible row of that sibling's subtree.
		while (gtk_tree_view_row_expanded(tv_of(tree), path)) {
			// The last child may be open itself, so the loop goes on down. Going up from row 1,
			// with 0 and 0:1 open and 0:1:0 the only child of 0:1, ends on 0:1:0.
			gint n = gtk_tree_model_iter_n_children(model, iter);
			GtkTreeIter last;
			if (n <= 0 || !gtk_tree_model_iter_nth_child(model, &last, iter, n - 1))
				break;
			*iter = last;
			gtk_tree_path_append_index(path, n - 1);
		}
		return TRUE;
	}
	// A first child is preceded by its parent; the first top-level row has none, and iter and path
	// are left as they were.
	GtkTreeIter parent;
	if (!gtk_tree_model_iter_parent(model, &parent, iter))
		return FALSE;
	*iter = parent;
	gtk_tree_path_up(path);
	return TRUE;
}

void emit_select(GtkSCTree *tree, GtkTreeIter *iter, gint column)
{
	// The selection itself is changed by the class handler, sctree_real_select_row, which runs
	// before connected handlers because the signal is RUN_FIRST. Column -1 is passed where no
	// column was clicked.
	g_signal_emit(tree, sctree_signals[TREE_SELECT_ROW], 0, iter, column);
}

void emit_unselect(GtkSCTree *tree, GtkTreeIter *iter, gint column)
{
	g_signal_emit(tree, sctree_signals[TREE_UNSELECT_ROW], 0, iter, column);
}

// Emits the unselect signal for each row of a list of paths that is still a
// row (a handler may have changed the tree meanwhile).
void emit_for_paths(GtkSCTree *tree, const std::vector<SCPath> &paths, gboolean select)
{
	for (const SCPath &p : paths) {
		GtkTreeIter it;
		if (!gtk_tree_model_get_iter(model_of(tree), &it, p.p))
			continue;
		// A GtkTreeStore iter carries its node pointer in user_data, which stays the same as long
		// as the row exists. It therefore identifies the row for presynced(), which takes the mark
		// before connected handlers run.
		tree->priv->presynced_row = it.user_data;
		if (select)
			emit_select(tree, &it, -1);
		else
			emit_unselect(tree, &it, -1);
		// Cleared here too, in case the class handler did not take it; a stale mark would make a
		// later real selection of that row do nothing.
		tree->priv->presynced_row = nullptr;
	}
}

// Unselects every row with signals; the anchor stays.
void unselect_all_rows(GtkSCTree *tree)
{
	if (!attached(tree))
		return;
	// The list must be taken before the selection is cleared. The paths pass into the vector,
	// which frees them, so only the list cells are freed below.
	GList *rows = gtk_tree_selection_get_selected_rows(sel_of(tree), nullptr);
	if (!rows)
		return;
	std::vector<SCPath> paths;
	for (GList *l = rows; l; l = l->next)
		paths.emplace_back(static_cast<GtkTreePath *>(l->data));
	g_list_free(rows);
	{
		// The whole selection is cleared first and the signals follow, so a handler already sees
		// the final state instead of a half-cleared selection.
		SelectGate gate(tree);
		gtk_tree_selection_unselect_all(sel_of(tree));
	}
	emit_for_paths(tree, paths, FALSE);
}

// Selects the visible rows from a to b, both included, in either order,
// with a signal for each row that was not selected.
void select_span(GtkSCTree *tree, GtkTreePath *a, GtkTreePath *b)
{
	// The walk runs forwards only, so the upper row must come first; an upward Shift extension
	// arrives with the anchor below the target.
	if (gtk_tree_path_compare(a, b) > 0)
		std::swap(a, b);
	GtkTreeIter it;
	if (!gtk_tree_model_get_iter(model_of(tree), &it, a))
		return;
	// The rows to announce must be noted before the range is selected. With rows 1 to 3 asked for
	// and row 2 selected already, signals go out for 1 and 3 only.
	std::vector<SCPath> fresh;
	GtkTreePath *cur = gtk_tree_path_copy(a);
	do {
		if (!gtk_tree_selection_path_is_selected(sel_of(tree), cur))
			fresh.emplace_back(gtk_tree_path_copy(cur));
		// Comparing with >= ends the walk even when b itself is not visible: it stops at the first
		// visible row past it.
		if (gtk_tree_path_compare(cur, b) >= 0)
			break;
	} while (next_visible(tree, &it, cur));
	gtk_tree_path_free(cur);
	{
		SelectGate gate(tree);
		gtk_tree_selection_select_range(sel_of(tree), a, b);
	}
	emit_for_paths(tree, fresh, TRUE);
}

// Moves the focus row only (the gate is shut, so the view cannot select).
void set_cursor_path(GtkSCTree *tree, GtkTreePath *path)
{
	if (!attached(tree) || !path)
		return;
	// gtk_tree_view_set_cursor normally also replaces the selection by the cursor row. With the
	// gate shut that part is refused and both the selection and the anchor stay as they are.
	SelectShut shut(tree);
	gtk_tree_view_set_cursor(tv_of(tree), path, nullptr, FALSE);
}

SCPath cursor_path(GtkSCTree *tree)
{
	// The view hands out a new path, or null when there is no cursor; the SCPath takes it over and
	// frees it.
	GtkTreePath *path = nullptr;
	if (attached(tree))
		gtk_tree_view_get_cursor(tv_of(tree), &path, nullptr);
	return SCPath(path);
}

gint column_index(GtkSCTree *tree, GtkTreeViewColumn *column)
{
	if (!column)
		return -1;
	// The view returns null for an index past its last column, which ends the search.
	for (gint i = 0;; i++) {
		GtkTreeViewColumn *c = gtk_tree_view_get_column(tv_of(tree), i);
		if (!c)
			return -1;
		if (c == column)
			return i;
	}
}

// The list that the click rules act on; rows are paths of visible rows.
struct SCTreeList {
	using Row = SCPath;
	// This adapter gives gtk_sctree_click_run and gtk_sctree_select_row_run their access to the
	// widget, so those rules need no GTK selection calls of their own. It is built on the stack
	// for one input and owns nothing.
	GtkSCTree *tree;
	// Null for keys and for calls from the program; the popup and drag signals pass it on as their
	// event.
	GdkEvent *event;

	GtkSelectionMode mode() { return gtk_tree_selection_get_mode(sel_of(tree)); }
	bool is_selected(const Row &r) { return r.p && gtk_tree_selection_path_is_selected(sel_of(tree), r.p); }
	void set_focus_row(const Row &r) { set_cursor_path(tree, r.p); }
	void unselect_all() { unselect_all_rows(tree); }
	bool has_anchor()
	{
		// An anchor hidden in a closed parent does not count: a span starts from a row that the
		// view must know.
		SCPath a = ref_path(tree->anchor_row);
		return a.p && path_viewable(tree, a.p);
	}
	void set_anchor(const Row &r) { set_ref(&tree->anchor_row, tree, r.p); }
	void select_range_to(const Row &r)
	{
		SCPath a = ref_path(tree->anchor_row);
		if (a.p && r.p)
			select_span(tree, a.p, r.p);
	}
	void select(const Row &r, gint column)
	{
		// The path is looked up again because a handler of an earlier signal may have removed the
		// row.
		GtkTreeIter it;
		if (r.p && gtk_tree_model_get_iter(model_of(tree), &it, r.p))
			emit_select(tree, &it, column);
	}
	void unselect(const Row &r, gint column)
	{
		GtkTreeIter it;
		if (r.p && gtk_tree_model_get_iter(model_of(tree), &it, r.p))
			emit_unselect(tree, &it, column);
	}
	void grab_focus() { gtk_widget_grab_focus(GTK_WIDGET(tree)); }
	void toggle_expander(const Row &r)
	{
		if (!r.p)
			return;
		// FALSE opens just this level; sctree_row_expanded then reopens the descendants whose flag
		// is set.
		if (gtk_tree_view_row_expanded(tv_of(tree), r.p))
			gtk_tree_view_collapse_row(tv_of(tree), r.p);
		else
			gtk_tree_view_expand_row(tv_of(tree), r.p, FALSE);
	}
	// Kept as a row reference rather than a path, because rows may be inserted or removed before
	// the button is released. An empty row clears it.
	void save_pending(const Row &r) { set_ref(&tree->dnd_select_row, tree, r.p); }
	bool has_pending()
	{
		SCPath p = ref_path(tree->dnd_select_row);
		return p.p && path_viewable(tree, p.p);
	}
	Row pending_row() { return ref_path(tree->dnd_select_row); }
	void emit_row_popup() { g_signal_emit(tree, sctree_signals[ROW_POPUP_MENU], 0, event); }
	void emit_empty_popup() { g_signal_emit(tree, sctree_signals[EMPTY_POPUP_MENU], 0, event); }
	void emit_open_row() { g_signal_emit(tree, sctree_signals[OPEN_ROW], 0); }
	void emit_start_drag(gint button) { g_signal_emit(tree, sctree_signals[START_DRAG], 0, button, event); }
};

// The state a key step selects with: Shift extends (Shift+Ctrl adds the
// range); Ctrl alone does not toggle, so Ctrl bindings still select.
guint key_state(guint state)
{
	// Shift gives Shift, Shift+Ctrl gives both, and Ctrl alone gives 0, the same as no modifier.
	return (state & GDK_SHIFT_MASK) ? (state & SHIFT_CTRL) : 0;
}

guint current_state()
{
	GdkModifierType state = (GdkModifierType)0;
	gtk_get_current_event_state(&state);
	return state;
}

// The expander's hot spot: in the tree column, on a row with children, the
// expander-wide strip just before the cell.
gboolean on_expander(GtkSCTree *tree, GtkTreePath *path, GtkTreeViewColumn *column, gint x)
{
	// Only the expander column draws the arrow, and only when expanders are shown at all.
	GtkTreeView *tv = tv_of(tree);
	if (!column || column != gtk_tree_view_get_expander_column(tv) ||
	    !gtk_tree_view_get_show_expanders(tv))
		return FALSE;
	GtkTreeIter it;
	if (!gtk_tree_model_get_iter(model_of(tree), &it, path) ||
	    !gtk_tree_model_iter_has_child(model_of(tree), &it))
		return FALSE;
	GdkRectangle cell, bg;
	gtk_tree_view_get_cell_area(tv, path, column, &cell);
	gtk_tree_view_get_background_area(tv, path, column, &bg);
	// The space left of the cell is made of one expander width per level plus the extra
	// indentation of the levels above. With depth 3, no extra indentation, the background at 0 and
	// the cell at 60, each level is 20 wide and the hot spot is 40 to 59.
	gint depth = gtk_tree_path_get_depth(path);
	gint indent = (depth - 1) * gtk_tree_view_get_level_indentation(tv);
	if (gtk_widget_get_direction(GTK_WIDGET(tree)) == GTK_TEXT_DIR_RTL) {
		// In a right-to-left layout the strip lies on the other side, just after the cell's right
		// edge.
		gint each = (bg.x + bg.width - (cell.x + cell.width) - indent) / depth;
		return x >= cell.x + cell.width && x < cell.x + cell.width + each;
	}
	gint each = (cell.x - bg.x - indent) / depth;
	return x >= cell.x - each && x < cell.x;
}

// Fills the rules' view of a pointer event; *row and *column get the row and
// column under the pointer.
void pointer_input(GtkSCTree *tree, gdouble ex, gdouble ey, GtkSCTreeInput *in, SCPath *row, gint *column)
{
	GtkTreePath *path = nullptr;
	GtkTreeViewColumn *col = nullptr;
	gint x = (gint)ex, y = (gint)ey;
	in->x = ex;
	in->y = ey;
	// The coordinates must be relative to the bin window, as those of its events are; the callers
	// have checked the window. Below the last row there is no path, and on_row keeps the FALSE
	// from the callers' zeroed input.
	if (gtk_tree_view_get_path_at_pos(tv_of(tree), x, y, &path, &col, nullptr, nullptr) && path) {
		*row = SCPath(path);
		*column = column_index(tree, col);
		in->on_row = TRUE;
		// path now belongs to *row, but may still be read here as long as *row is not changed.
		in->row_selected = gtk_tree_selection_path_is_selected(sel_of(tree), path);
		in->on_expander = on_expander(tree, path, col, x);
	} else {
		if (path)
			gtk_tree_path_free(path);
		*column = -1;
	}
	in->has_focus = gtk_widget_has_focus(GTK_WIDGET(tree));
}

gboolean is_bin_window(GtkSCTree *tree, GdkWindow *window)
{
	return window && window == gtk_tree_view_get_bin_window(tv_of(tree));
}

gboolean sctree_button_press(GtkWidget *widget, GdkEventButton *event)
{
	GtkSCTree *tree = GTK_SCTREE(widget);
	// Presses on other windows, such as those used to resize columns, keep GTK's handling.
	if (!is_bin_window(tree, event->window))
		return GTK_WIDGET_CLASS(gtk_sctree_parent_class)->button_press_event(widget, event);
	if (!attached(tree))
		return FALSE;

	GtkSCTreeInput in = {};
	// GTK sends a plain press before each double press and a double press before a triple one, so
	// the rules see PRESS, PRESS, 2PRESS for a double click.
	switch (event->type) {
	case GDK_2BUTTON_PRESS: in.type = GTK_SCTREE_2PRESS; break;
	case GDK_3BUTTON_PRESS: in.type = GTK_SCTREE_3PRESS; break;
	default: in.type = GTK_SCTREE_PRESS; break;
	}
	in.button = event->button;
	in.state = event->state;
	SCPath row;
	gint column;
	pointer_input(tree, event->x, event->y, &in, &row, &column);
	SCTreeList list{tree, reinterpret_cast<GdkEvent *>(event)};
	// tree->click is the memory between the events of one gesture: press, motion and release all
	// pass the same record. The parent's button handler is not called for the rows, so its own
	// selecting does not mix in.
	return gtk_sctree_click_run(list, &tree->click, &in, row, column);
}

gboolean sctree_button_release(GtkWidget *widget, GdkEventButton *event)
{
	GtkSCTree *tree = GTK_SCTREE(widget);
	// The same split as for presses, so that the parent gets both halves of a gesture it started.
	if (!is_bin_window(tree, event->window))
		return GTK_WIDGET_CLASS(gtk_sctree_parent_class)->button_release_event(widget, event);
	if (!attached(tree))
		return FALSE;

	GtkSCTreeInput in = {};
	in.type = GTK_SCTREE_RELEASE;
	in.button = event->button;
	in.state = event->state;
	SCPath row;
	gint column;
	pointer_input(tree, event->x, event->y, &in, &row, &column);
	SCTreeList list{tree, reinterpret_cast<GdkEvent *>(event)};
	return gtk_sctree_click_run(list, &tree->click, &in, row, column);
}

gboolean sctree_motion(GtkWidget *widget, GdkEventMotion *event)
{
	GtkSCTree *tree = GTK_SCTREE(widget);
	GtkWidgetClass *parent = GTK_WIDGET_CLASS(gtk_sctree_parent_class);
	if (!is_bin_window(tree, event->window) || !attached(tree))
		return parent->motion_notify_event(widget, event);

	GtkSCTreeInput in = {};
	in.type = GTK_SCTREE_MOTION;
	in.x = event->x;
	in.y = event->y;
	in.state = event->state;
	SCTreeList list{tree, reinterpret_cast<GdkEvent *>(event)};
	// Motion passes an empty row and column -1: the row under the pointer is not looked up for it.
	if (gtk_sctree_click_run(list, &tree->click, &in, SCPath(), -1))
		return TRUE;
	// Not a drag: the view still highlights the row under the pointer.
	return parent->motion_notify_event(widget, event);
}

// The list's own drag and drop of rows stays off; the panes connect theirs.
void sctree_drag_begin(GtkWidget *, GdkDragContext *) {}
void sctree_drag_end(GtkWidget *, GdkDragContext *) {}
void sctree_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *, guint, guint) {}
void sctree_drag_leave(GtkWidget *, GdkDragContext *, guint) {}
gboolean sctree_drag_motion(GtkWidget *, GdkDragContext *, gint, gint, guint) { return FALSE; }
gboolean sctree_drag_drop(GtkWidget *, GdkDragContext *, gint, gint, guint) { return FALSE; }
void sctree_drag_data_received(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *, guint, guint) {}

// Keys. The view's own cursor movement runs with the gate shut, so it moves
// the focus row; the selection then follows the rules of a click.
gboolean sctree_move_cursor(GtkTreeView *tv, GtkMovementStep step, gint count)
{
	// Replaces the view's key binding handler. Line steps go through gtk_sctree_step; page and end
	// movements let the parent find the target row and then select it here; everything else only
	// moves the focus.
	GtkSCTree *tree = GTK_SCTREE(tv);
	GtkTreeViewClass *parent = GTK_TREE_VIEW_CLASS(gtk_sctree_parent_class);
	if (!attached(tree))
		return FALSE;
	switch (step) {
	case GTK_MOVEMENT_DISPLAY_LINES:
		return gtk_sctree_step(tree, count, current_state());
	case GTK_MOVEMENT_PAGES:
	case GTK_MOVEMENT_BUFFER_ENDS:
	case GTK_MOVEMENT_PARAGRAPHS:
	case GTK_MOVEMENT_PARAGRAPH_ENDS:
	case GTK_MOVEMENT_DISPLAY_LINE_ENDS: {
		// The parent's return value does not say whether the focus row changed, so the cursor is
		// compared before and after.
		SCPath before = cursor_path(tree);
		gboolean ret;
		{
			// The scope ends before the selection is made below; with the gate still shut the
			// selecting would start from a count of 0 and depend wholly on inner gates.
			SelectShut shut(tree);
			ret = parent->move_cursor(tv, step, count);
		}
		SCPath after = cursor_path(tree);
		if (!after.p)
			return ret;
		gboolean moved = !before.p || gtk_tree_path_compare(before.p, after.p) != 0;
		// At the end of the list the focus does not move, and selecting again would emit signals
		// for nothing. With nothing selected, though, the key still selects the focus row.
		if (moved || gtk_tree_selection_count_selected_rows(sel_of(tree)) == 0) {
			SCTreeList list{tree, nullptr};
			gtk_sctree_select_row_run(list, after, -1, key_state(current_state()));
		}
		return TRUE;
	}
	default: {
		// Horizontal movement, for example, changes the focus column or scrolls without touching
		// the selection.
		SelectShut shut(tree);
		return parent->move_cursor(tv, step, count);
	}
	}
}

gboolean sctree_select_all_key(GtkTreeView *tv)
{
	gtk_sctree_select_all(GTK_SCTREE(tv));
	return TRUE;
}

gboolean sctree_unselect_all_key(GtkTreeView *tv)
{
	gtk_sctree_unselect_all(GTK_SCTREE(tv));
	return TRUE;
}

gboolean sctree_select_cursor_row(GtkTreeView *tv, gboolean)
{
	GtkSCTree *tree = GTK_SCTREE(tv);
	SCPath cur = cursor_path(tree);
	if (!cur.p)
		return FALSE;
	SCTreeList list{tree, nullptr};
	// Here Ctrl is kept, unlike in key_state: this is an explicit request to select the focus row,
	// not a step to another one.
	gtk_sctree_select_row_run(list, cur, -1, current_state() & SHIFT_CTRL);
	return TRUE;
}

gboolean sctree_toggle_cursor_row(GtkTreeView *tv)
{
	GtkSCTree *tree = GTK_SCTREE(tv);
	SCPath cur = cursor_path(tree);
	if (!cur.p)
		return FALSE;
	SCTreeList list{tree, nullptr};
	// The forced Ctrl state makes this act as a Ctrl-click on the focus row, whatever keys are
	// held.
	gtk_sctree_select_row_run(list, cur, -1, GDK_CONTROL_MASK);
	return TRUE;
}

// BackSpace and typing are left to the panes.
gboolean sctree_select_cursor_parent(GtkTreeView *)
{
	// FALSE reports the key binding as not handled, so the key can travel on to other handlers.
	return FALSE;
}

gboolean sctree_start_interactive_search(GtkTreeView *)
{
	return FALSE;
}

// Expansion keeps each row's own flag, so that opening a parent shows the
// descendants that were open, as they were.
void sctree_row_expanded(GtkTreeView *tv, GtkTreeIter *iter, GtkTreePath *path)
{
	GtkSCTree *tree = GTK_SCTREE(tv);
	GtkTreeViewClass *parent = GTK_TREE_VIEW_CLASS(gtk_sctree_parent_class);
	// The parent's slot may be empty, so it is tested before the call.
	if (parent->row_expanded)
		parent->row_expanded(tv, iter, path);
	GtkTreeIter row = *iter;
	// The flag is written whether the user or the program opened the row, so it stays in step with
	// the view.
	set_flag(tree, &row, TRUE);

	GtkTreeModel *model = model_of(tree);
	GtkTreeIter child;
	if (!gtk_tree_model_iter_children(model, &child, &row))
		return;
	GtkTreePath *cp = gtk_tree_path_copy(path);
	gtk_tree_path_down(cp);
	do {
		// Each expand_row call comes back into this handler for the child, so flagged rows open
		// level by level: opening 0 opens 0:1, which in turn opens 0:1:0. Rows without children
		// are passed over, since the view cannot open them.
		if (gtk_tree_model_iter_has_child(model, &child) && get_flag(tree, &child) &&
		    !gtk_tree_view_row_expanded(tv, cp))
			gtk_tree_view_expand_row(tv, cp, FALSE);
		gtk_tree_path_next(cp);
	} while (gtk_tree_model_iter_next(model, &child));
	gtk_tree_path_free(cp);
}

// The view drops the hidden rows from the selection silently; unselect them
// first so that each gets its signal.
gboolean sctree_test_collapse_row(GtkTreeView *tv, GtkTreeIter *iter, GtkTreePath *path)
{
	GtkSCTree *tree = GTK_SCTREE(tv);
	GtkTreeIter it = *iter;
	GtkTreePath *cur = gtk_tree_path_copy(path);
	// Collected first and unselected afterwards, so that the walk does not run while the selection
	// changes and handlers are called.
	std::vector<SCPath> hidden;
	// The row itself is still open here, so the first step goes to its first child; the walk ends
	// at the first row outside the subtree. The collapsing row keeps its own selected state.
	while (next_visible(tree, &it, cur) && gtk_tree_path_is_descendant(cur, path)) {
		if (gtk_tree_selection_path_is_selected(sel_of(tree), cur))
			hidden.emplace_back(gtk_tree_path_copy(cur));
	}
	gtk_tree_path_free(cur);
	if (!hidden.empty()) {
		{
			SelectGate gate(tree);
			for (const SCPath &p : hidden)
				gtk_tree_selection_unselect_path(sel_of(tree), p.p);
		}
		emit_for_paths(tree, hidden, FALSE);
	}
	// FALSE allows the collapse; TRUE would veto it.
	return FALSE;
}

void sctree_row_collapsed(GtkTreeView *tv, GtkTreeIter *iter, GtkTreePath *path)
{
	GtkSCTree *tree = GTK_SCTREE(tv);
	GtkTreeViewClass *parent = GTK_TREE_VIEW_CLASS(gtk_sctree_parent_class);
	if (parent->row_collapsed)
		parent->row_collapsed(tv, iter, path);
	GtkTreeIter row = *iter;
	// Only this row's flag is cleared. Descendants keep theirs, which is what lets
	// sctree_row_expanded bring them back.
	set_flag(tree, &row, FALSE);
	// A Shift-click after a collapse extends from the focus row.
	SCPath cur = cursor_path(tree);
	set_ref(&tree->anchor_row, tree, cur.p);
}

// Takes the presync mark when it is for this row.
gboolean presynced(GtkSCTree *tree, GtkTreeIter *iter)
{
	// Compares node pointers, so a selection of some other row made meanwhile is still carried
	// out. The mark is used up by one match.
	if (!tree->priv->presynced_row || tree->priv->presynced_row != iter->user_data)
		return FALSE;
	tree->priv->presynced_row = nullptr;
	return TRUE;
}

void sctree_real_select_row(GtkSCTree *tree, GtkTreeIter *iter, gint)
{
	// For a presynced row the selection was already changed in bulk and the signal only tells the
	// connected handlers. Otherwise this is where the row really gets selected.
	if (!iter || !attached(tree) || presynced(tree, iter))
		return;
	SelectGate gate(tree);
	gtk_tree_selection_select_iter(sel_of(tree), iter);
}

void sctree_real_unselect_row(GtkSCTree *tree, GtkTreeIter *iter, gint)
{
	if (!iter || !attached(tree) || presynced(tree, iter))
		return;
	SelectGate gate(tree);
	gtk_tree_selection_unselect_iter(sel_of(tree), iter);
}

void forget_press(GtkSCTree *tree)
{
	// A press half done refers to a row that is about to vanish; without the reset the following
	// release or motion would act on it.
	tree->click = GtkSCTreeClick{};
	set_ref(&tree->dnd_select_row, tree, nullptr);
}

// Opens the top-level rows whose flag says so; the expansion handler opens
// their descendants in turn.
void reopen_rows(GtkSCTree *tree)
{
	GtkTreeModel *model = model_of(tree);
	GtkTreeIter it;
	if (!gtk_tree_model_get_iter_first(model, &it))
		return;
	GtkTreePath *path = gtk_tree_path_new_first();
	do {
		// Setting a model gives a view with every row closed, so the flags in the store are the
		// only record of what was open.
		if (gtk_tree_model_iter_has_child(model, &it) && get_flag(tree, &it))
			gtk_tree_view_expand_row(tv_of(tree), path, FALSE);
		gtk_tree_path_next(path);
	} while (gtk_tree_model_iter_next(model, &it));
	gtk_tree_path_free(path);
}

// A parent whose flag says open but that had no children shows the first
// child that arrives.
void open_parent_if_flagged(GtkSCTree *tree, GtkTreeIter *parent)
{
	if (!parent || !attached(tree) || !get_flag(tree, parent))
		return;
	SCPath p = path_of(tree, parent);
	// A row in a closed parent is left alone here; its flag opens it when that parent opens.
	if (path_viewable(tree, p.p) && !gtk_tree_view_row_expanded(tv_of(tree), p.p))
		gtk_tree_view_expand_row(tv_of(tree), p.p, FALSE);
}

void copy_values(GtkSCTree *tree, GtkTreeIter *from, GtkTreeIter *to)
{
	GtkTreeModel *model = model_of(tree);
	gint n = gtk_tree_model_get_n_columns(model);
	std::vector<gint> cols(n);
	std::vector<GValue> values(n);
	for (gint i = 0; i < n; i++) {
		// Every column is copied, so row data, expanded flag, colour and weight go along with the
		// texts and pictures. Both rows then hold the same data pointer until the old one is
		// removed.
		cols[i] = i;
		values[i] = G_VALUE_INIT;
		gtk_tree_model_get_value(model, from, i, &values[i]);
	}
	gtk_tree_store_set_valuesv(tree->priv->store, to, cols.data(), values.data(), n);
	// gtk_tree_model_get_value hands out values with copies or references of their own, which must
	// be released after the store has taken its own.
	for (GValue &v : values)
		g_value_unset(&v);
}

// Ties an old row to its copy. The old iter is useful as a key, through its node pointer, even
// after the old row is removed.
struct MovedRow {
	GtkTreeIter old_iter;
	GtkTreeIter new_iter;
};

void copy_subtree(GtkSCTree *tree, GtkTreeIter *from, GtkTreeIter *parent, GtkTreeIter *sibling,
		  std::vector<MovedRow> *map)
{
	GtkTreeIter to;
	// A null sibling appends, so children copied in order keep their order.
	gtk_tree_store_insert_before(tree->priv->store, &to, parent, sibling);
	copy_values(tree, from, &to);
	// A parent enters the map before its children, so the first entry is the root of the moved
	// subtree; gtk_sctree_move relies on that.
	map->push_back({*from, to});
	GtkTreeIter child;
	if (!gtk_tree_model_iter_children(model_of(tree), &child, from))
		return;
	do
		copy_subtree(tree, &child, &to, nullptr, map);
	while (gtk_tree_model_iter_next(model_of(tree), &child));
}

const MovedRow *find_moved(const std::vector<MovedRow> &map, gpointer old_key)
{
	for (const MovedRow &m : map)
		if (m.old_iter.user_data == old_key)
			return &m;
	return nullptr;
}

// After a move, a reference into the old subtree names the new copy.
void follow_ref(GtkSCTree *tree, GtkTreeRowReference **ref, gpointer old_key,
		const std::vector<MovedRow> &map)
{
	// A null key means that the reference did not point into the moved subtree, and it is left as
	// it is.
	if (!old_key)
		return;
	const MovedRow *m = find_moved(map, old_key);
	if (!m)
		return;
	GtkTreeIter it = m->new_iter;
	// The path is computed after the old subtree has gone, since that removal can shift the
	// positions of the copies.
	SCPath p = path_of(tree, &it);
	set_ref(ref, tree, p.p);
}

gpointer ref_key(GtkSCTree *tree, GtkTreeRowReference *ref)
{
	// Turns a reference into the row's node pointer, which insertions elsewhere do not change;
	// null when there is no row.
	SCPath p = ref_path(ref);
	GtkTreeIter it;
	if (!p.p || !gtk_tree_model_get_iter(model_of(tree), &it, p.p))
		return nullptr;
	return it.user_data;
}

// Is key the row node or one of its descendants?
gboolean in_subtree(GtkSCTree *tree, gpointer key, GtkTreeIter *node)
{
	if (!key)
		return FALSE;
	GtkTreeIter it;
	// Builds an iter by hand from a bare key. This works because a GtkTreeStore iter is just the
	// store's stamp and the node pointer; node lends the stamp, so it must be a valid iter of the
	// same store.
	it.stamp = node->stamp;
	it.user_data = key;
	it.user_data2 = it.user_data3 = nullptr;
	GtkTreeIter parent;
	for (;;) {
		if (it.user_data == node->user_data)
			return TRUE;
		if (!gtk_tree_model_iter_parent(model_of(tree), &parent, &it))
			return FALSE;
		it = parent;
	}
}

// The weight comes from the bold column. (Mapping "weight-set" instead
// would lose the bold weight: turning it off and on resets it to normal.)
void set_row_weight(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
		    GtkTreeIter *iter, gpointer data)
{
	gboolean bold = FALSE;
	gtk_tree_model_get(model, iter, gtk_sctree_bold_column(static_cast<GtkSCTree *>(data)), &bold, -1);
	g_object_set(cell, "weight", bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, nullptr);
}

void gtk_sctree_dispose(GObject *object)
{
	GtkSCTree *tree = GTK_SCTREE(object);
	// Dispose can run more than once, so each pointer is cleared after its release.
	if (tree->anchor_row) {
		gtk_tree_row_reference_free(tree->anchor_row);
		tree->anchor_row = nullptr;
	}
	if (tree->dnd_select_row) {
		gtk_tree_row_reference_free(tree->dnd_select_row);
		tree->dnd_select_row = nullptr;
	}
	G_OBJECT_CLASS(gtk_sctree_parent_class)->dispose(object);
	// Released after the parent's dispose, so that anything called back during it still finds a
	// model through model_of.
	if (tree->priv && tree->priv->store) {
		g_object_unref(tree->priv->store);
		tree->priv->store = nullptr;
	}
}

void gtk_sctree_finalize(GObject *object)
{
	GtkSCTree *tree = GTK_SCTREE(object);
	delete tree->priv;
	tree->priv = nullptr;
	G_OBJECT_CLASS(gtk_sctree_parent_class)->finalize(object);
}

} // namespace

static void gtk_sctree_class_init(GtkSCTreeClass *klass)
{
	GObjectClass *object_class = G_OBJECT_CLASS(klass);
	GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
	GtkTreeViewClass *tree_class = GTK_TREE_VIEW_CLASS(klass);
	GType type = G_TYPE_FROM_CLASS(klass);

	// STATIC_SCOPE passes events and iters without copying them. A connected handler may use them
	// during the emission but must copy what it wants to keep.
	sctree_signals[ROW_POPUP_MENU] =
		g_signal_new("row_popup_menu", type, G_SIGNAL_RUN_FIRST,
			     G_STRUCT_OFFSET(GtkSCTreeClass, row_popup_menu), nullptr, nullptr,
			     nullptr, G_TYPE_NONE, 1, GDK_TYPE_EVENT | G_SIGNAL_TYPE_STATIC_SCOPE);
	sctree_signals[EMPTY_POPUP_MENU] =
		g_signal_new("empty_popup_menu", type, G_SIGNAL_RUN_FIRST,
			     G_STRUCT_OFFSET(GtkSCTreeClass, empty_popup_menu), nullptr, nullptr,
			     nullptr, G_TYPE_NONE, 1, GDK_TYPE_EVENT | G_SIGNAL_TYPE_STATIC_SCOPE);
	sctree_signals[OPEN_ROW] =
		g_signal_new("open_row", type, G_SIGNAL_RUN_FIRST,
			     G_STRUCT_OFFSET(GtkSCTreeClass, open_row), nullptr, nullptr,
			     nullptr, G_TYPE_NONE, 0);
	sctree_signals[START_DRAG] =
		g_signal_new("start_drag", type, G_SIGNAL_RUN_FIRST,
			     G_STRUCT_OFFSET(GtkSCTreeClass, start_drag), nullptr, nullptr,
			     nullptr, G_TYPE_NONE, 2, G_TYPE_INT,
			     GDK_TYPE_EVENT | G_SIGNAL_TYPE_STATIC_SCOPE);
	sctree_signals[TREE_SELECT_ROW] =
		g_signal_new("tree_select_row", type, G_SIGNAL_RUN_FIRST,
			     G_STRUCT_OFFSET(GtkSCTreeClass, tree_select_row), nullptr, nullptr,
			     nullptr, G_TYPE_NONE, 2,
			     GTK_TYPE_TREE_ITER | G_SIGNAL_TYPE_STATIC_SCOPE, G_TYPE_INT);
	sctree_signals[TREE_UNSELECT_ROW] =
		g_signal_new("tree_unselect_row", type, G_SIGNAL_RUN_FIRST,
			     G_STRUCT_OFFSET(GtkSCTreeClass, tree_unselect_row), nullptr, nullptr,
			     nullptr, G_TYPE_NONE, 2,
			     GTK_TYPE_TREE_ITER | G_SIGNAL_TYPE_STATIC_SCOPE, G_TYPE_INT);

	// These two class handlers do the actual selecting. A subclass that replaces them without
	// chaining up would leave the signals without effect on the selection.
	klass->tree_select_row = sctree_real_select_row;
	klass->tree_unselect_row = sctree_real_unselect_row;

	object_class->dispose = gtk_sctree_dispose;
	object_class->finalize = gtk_sctree_finalize;

	widget_class->button_press_event = sctree_button_press;
	widget_class->button_release_event = sctree_button_release;
	widget_class->motion_notify_event = sctree_motion;
	// Replacing the view's drag handlers without chaining up keeps its built-in row dragging out
	// of the way of handlers connected to the widget.
	widget_class->drag_begin = sctree_drag_begin;
	widget_class->drag_end = sctree_drag_end;
	widget_class->drag_data_get = sctree_drag_data_get;
	widget_class->drag_leave = sctree_drag_leave;
	widget_class->drag_motion = sctree_drag_motion;
	widget_class->drag_drop = sctree_drag_drop;
	widget_class->drag_data_received = sctree_drag_data_received;

	tree_class->move_cursor = sctree_move_cursor;
	tree_class->select_all = sctree_select_all_key;
	tree_class->unselect_all = sctree_unselect_all_key;
	tree_class->select_cursor_row = sctree_select_cursor_row;
	tree_class->toggle_cursor_row = sctree_toggle_cursor_row;
	tree_class->select_cursor_parent = sctree_select_cursor_parent;
	tree_class->start_interactive_search = sctree_start_interactive_search;
	tree_class->row_expanded = sctree_row_expanded;
	tree_class->test_collapse_row = sctree_test_collapse_row;
	tree_class->row_collapsed = sctree_row_collapsed;
}

static void gtk_sctree_init(GtkSCTree *tree)
{
	tree->priv = new GtkSCTreePrivate();
	tree->anchor_row = nullptr;
	tree->dnd_select_row = nullptr;
	tree->click = GtkSCTreeClick{};

	GtkTreeView *tv = GTK_TREE_VIEW(tree);
	GtkTreeSelection *sel = gtk_tree_view_get_selection(tv);
	gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
	// From here on each change of the selection has to pass the gate, including those that
	// GtkTreeView makes by itself.
	gtk_tree_selection_set_select_function(sel, sctree_may_select, tree, nullptr);
	gtk_tree_view_set_enable_search(tv, FALSE);
	gtk_tree_view_set_rubber_banding(tv, FALSE);
	gtk_tree_view_set_reorderable(tv, FALSE);
	// The view needs motion events to reach sctree_motion, where a press can turn into a drag.
	gtk_widget_add_events(GTK_WIDGET(tree), GDK_POINTER_MOTION_MASK);
}

GtkWidget *gtk_sctree_new_with_titles(gint columns, gint tree_column, const gchar *const titles[])
{
	return_val_if_fail(columns > 0, nullptr);
	return_val_if_fail(tree_column >= 0 && tree_column < columns, nullptr);

	GtkSCTree *tree = GTK_SCTREE(g_object_new(GTK_TYPE_SCTREE, nullptr));
	GtkSCTreePrivate *priv = tree->priv;
	priv->n_columns = columns;

	// The store has 2 * columns + 4 columns. With 3 list columns the texts are 0 to 2, the
	// pictures 3 to 5, the row data 6, the expanded flag 7, the foreground 8 and the bold flag 9.
	// The gtk_sctree_..._column functions compute these indexes, so any change of order here must
	// be made there too.
	std::vector<GType> types;
	for (gint i = 0; i < columns; i++)
		types.push_back(G_TYPE_STRING);
	for (gint i = 0; i < columns; i++)
		types.push_back(GDK_TYPE_PIXBUF);
	types.push_back(G_TYPE_POINTER);  // row data
	types.push_back(G_TYPE_BOOLEAN);  // expanded
	types.push_back(GDK_TYPE_RGBA);   // foreground
	types.push_back(G_TYPE_BOOLEAN);  // bold
	priv->store = gtk_sctree_store_new((gint)types.size(), types.data());

	GtkTreeView *tv = GTK_TREE_VIEW(tree);
	for (gint i = 0; i < columns; i++) {
		GtkTreeViewColumn *col = gtk_tree_view_column_new();
		gtk_tree_view_column_set_title(col, titles && titles[i] ? titles[i] : "");
		// Fixed height mode, switched on below, requires every column to have fixed sizing.
		gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
		gtk_tree_view_column_set_fixed_width(col, 80);
		gtk_tree_view_column_set_resizable(col, TRUE);

		GtkCellRenderer *pix = gtk_cell_renderer_pixbuf_new();
		gtk_tree_view_column_pack_start(col, pix, FALSE);
		gtk_tree_view_column_add_attribute(col, pix, "pixbuf", gtk_sctree_pixbuf_column(tree, i));

		GtkCellRenderer *text = gtk_cell_renderer_text_new();
		gtk_tree_view_column_pack_start(col, text, TRUE);
		gtk_tree_view_column_add_attribute(col, text, "text", gtk_sctree_text_column(tree, i));
		gtk_tree_view_column_add_attribute(col, text, "foreground-rgba", gtk_sctree_foreground_column(tree));
		gtk_tree_view_column_set_cell_data_func(col, text, set_row_weight, tree, nullptr);

		gtk_tree_view_append_column(tv, col);
		if (i == tree_column)
			gtk_tree_view_set_expander_column(tv, col);
	}
	// Set after the columns exist, since GTK checks their sizing at this point. It lets the view
	// measure one row instead of all, so all rows must have the same height.
	gtk_tree_view_set_fixed_height_mode(tv, TRUE);
	gtk_tree_view_set_model(tv, GTK_TREE_MODEL(priv->store));
	return GTK_WIDGET(tree);
}

GtkTreeStore *gtk_sctree_get_store(GtkSCTree *tree)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), nullptr);
	// The reference stays with the widget; a caller that wants to keep the store longer must take
	// its own.
	return tree->priv->store;
}

gint gtk_sctree_get_n_columns(GtkSCTree *tree)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), 0);
	return tree->priv->n_columns;
}

gint gtk_sctree_text_column(GtkSCTree *tree, gint column)
{
	return column;
}

gint gtk_sctree_pixbuf_column(GtkSCTree *tree, gint column)
{
	return tree->priv->n_columns + column;
}

gint gtk_sctree_data_column(GtkSCTree *tree)
{
	return 2 * tree->priv->n_columns;
}

gint gtk_sctree_expanded_column(GtkSCTree *tree)
{
	return 2 * tree->priv->n_columns + 1;
}

gint gtk_sctree_foreground_column(GtkSCTree *tree)
{
	return 2 * tree->priv->n_columns + 2;
}

gint gtk_sctree_bold_column(GtkSCTree *tree)
{
	return 2 * tree->priv->n_columns + 3;
}

void gtk_sctree_set_column_justification(GtkSCTree *tree, gint column, GtkJustification justification)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	GtkTreeViewColumn *col = gtk_tree_view_get_column(tv_of(tree), column);
	return_if_fail(col != nullptr);

	// Fill and left both end up as 0.0.
	gfloat xalign = 0.0;
	if (justification == GTK_JUSTIFY_CENTER)
		xalign = 0.5;
	else if (justification == GTK_JUSTIFY_RIGHT)
		xalign = 1.0;
	// The picture takes the spare width unless the column is left-justified,
	// so that a centred or right-justified column places picture and text
	// together.
	gboolean pix_expands = xalign > 0.0;
	// The expand property belongs to the cell area, not to the renderer, so it is set through the
	// area; this avoids repacking the cells.
	GtkCellArea *area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(col));
	GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
	for (GList *l = cells; l; l = l->next) {
		GtkCellRenderer *cell = GTK_CELL_RENDERER(l->data);
		gboolean is_pix = GTK_IS_CELL_RENDERER_PIXBUF(cell);
		g_object_set(cell, "xalign", xalign, nullptr);
		if (area)
			gtk_cell_area_cell_set(area, cell, "expand", is_pix ? pix_expands : !pix_expands, nullptr);
	}
	g_list_free(cells);
	gtk_tree_view_column_set_alignment(col, xalign);
}

void gtk_sctree_insert_node(GtkSCTree *tree, GtkTreeIter *parent, GtkTreeIter *sibling,
			    const gchar *const texts[], gpointer data, gboolean expanded,
			    GtkTreeIter *iter)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	GtkSCTreePrivate *priv = tree->priv;
	gint n = priv->n_columns;

	std::vector<gint> cols;
	std::vector<GValue> values;
	cols.reserve(n + 2);
	values.reserve(n + 2);
	for (gint i = 0; texts && i < n; i++) {
		// A null text is left out, so that column stays empty in the new row.
		if (!texts[i])
			continue;
		GValue v = G_VALUE_INIT;
		g_value_init(&v, G_TYPE_STRING);
		// The value only points to the caller's text; the store makes its own copy when it is set,
		// so the text need not outlive the call.
		g_value_set_static_string(&v, texts[i]);
		cols.push_back(gtk_sctree_text_column(tree, i));
		values.push_back(v);
	}
	GValue v = G_VALUE_INIT;
	g_value_init(&v, G_TYPE_POINTER);
	g_value_set_pointer(&v, data);
	cols.push_back(gtk_sctree_data_column(tree));
	values.push_back(v);
	GValue e = G_VALUE_INIT;
	g_value_init(&e, G_TYPE_BOOLEAN);
	g_value_set_boolean(&e, expanded);
	cols.push_back(gtk_sctree_expanded_column(tree));
	values.push_back(e);

	// Before the first sibling is position 0: one insertion with its values,
	// which is what keeps a fill from the last row to the first cheap.
	GtkTreeIter row;
	// -1 appends, which is the case without a sibling; 0 is used when the sibling is the first
	// child. Anything between goes by insert_before with the values set in a second step.
	gint position = -1;
	GtkTreeIter before;
	if (sibling) {
		// A copy, because iter_previous invalidates its iter when there is no previous row and
		// sibling belongs to the caller.
		before = *sibling;
		if (!gtk_tree_model_iter_previous(model_of(tree), &before))
			position = 0;
	}
	if (sibling && position != 0) {
		gtk_tree_store_insert_before(priv->store, &row, parent, sibling);
		gtk_tree_store_set_valuesv(priv->store, &row, cols.data(), values.data(), (gint)cols.size());
	} else {
		gtk_tree_store_insert_with_valuesv(priv->store, &row, parent, position,
						   cols.data(), values.data(), (gint)cols.size());
	}
	for (GValue &val : values)
		g_value_unset(&val);
	// Must follow the insertion: the view cannot open a row that has no children yet.
	open_parent_if_flagged(tree, parent);
	if (iter)
		*iter = row;
}

gpointer gtk_sctree_get_row_data(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), nullptr);
	return_val_if_fail(iter != nullptr, nullptr);
	gpointer data = nullptr;
	gtk_tree_model_get(model_of(tree), iter, gtk_sctree_data_column(tree), &data, -1);
	return data;
}

void gtk_sctree_set_row_data(GtkSCTree *tree, GtkTreeIter *iter, gpointer data)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(iter != nullptr);
	// The column holds a bare pointer: the store neither copies nor frees the data, neither here
	// nor when the row is removed.
	gtk_tree_store_set(tree->priv->store, iter, gtk_sctree_data_column(tree), data, -1);
}

gboolean gtk_sctree_find_by_row_data_custom(GtkSCTree *tree, GtkTreeIter *node, gpointer data,
					    GCompareFunc func, GtkTreeIter *found)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	GtkTreeModel *model = model_of(tree);
	GtkTreeIter it;
	if (node)
		it = *node;
	else if (!gtk_tree_model_get_iter_first(model, &it))
		return FALSE;

	// Pre-order walk of node's subtree (or of every row).
	gint depth = 0;
	for (;;) {
		gpointer row_data = gtk_sctree_get_row_data(tree, &it);
		// Without func the pointers are compared. func gets the row's data first and the searched
		// data second, and returns 0 for a match, like a comparison function.
		if (func ? func(row_data, data) == 0 : row_data == data) {
			if (found)
				*found = it;
			return TRUE;
		}
		GtkTreeIter next;
		if (gtk_tree_model_iter_children(model, &next, &it)) {
			it = next;
			depth++;
			continue;
		}
		for (;;) {
			// depth counts the levels below node. Back at 0 the subtree is used up, and going on
			// would wander into node's siblings. Without a node the walk ends when there is no
			// parent left to climb to.
			if (node && depth == 0)
				return FALSE;
			// iter_next spoils its iter on failure, so it is kept intact for the climb to the
			// parent.
			next = it;
			if (gtk_tree_model_iter_next(model, &next)) {
				it = next;
				break;
			}
			if (!gtk_tree_model_iter_parent(model, &next, &it))
				return FALSE;
			it = next;
			depth--;
		}
	}
}

gboolean gtk_sctree_find_by_row_data(GtkSCTree *tree, GtkTreeIter *node, gpointer data,
				     GtkTreeIter *found)
{
	return gtk_sctree_find_by_row_data_custom(tree, node, data, nullptr, found);
}

gboolean gtk_sctree_move(GtkSCTree *tree, GtkTreeIter *node, GtkTreeIter *new_parent,
			 GtkTreeIter *new_sibling, GtkSCTreeMovedFunc moved, gpointer data,
			 GtkTreeIter *new_iter)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	return_val_if_fail(node != nullptr, FALSE);
	GtkTreeModel *model = model_of(tree);
	GtkSCTreePrivate *priv = tree->priv;

	GtkTreeIter old_parent;
	gboolean has_parent = gtk_tree_model_iter_parent(model, &old_parent, node);
	// Parents are compared by node pointer, as two iters for one row need not be the same object.
	// Null stands for the top level.
	gboolean same = has_parent ? (new_parent && new_parent->user_data == old_parent.user_data)
				   : new_parent == nullptr;
	if (same) {
		// Among siblings the store moves the row itself: iters, selection
		// and expansion stay.
		if (!new_sibling || new_sibling->user_data != node->user_data)
			gtk_tree_store_move_before(priv->store, node, new_sibling);
		if (new_iter)
			*new_iter = *node;
		return TRUE;
	}
	// Moving a row below itself would make the copying run into its own copies. The test includes
	// node itself as the parent.
	if (new_parent && in_subtree(tree, new_parent->user_data, node))
		return FALSE;

	// The selected rows of the subtree, to carry over to the copies.
	std::vector<gpointer> selected;
	// Node pointers are noted rather than paths, because inserting the copies may shift paths. In
	// a hidden subtree nothing can be selected, so there is nothing to collect.
	if (attached(tree)) {
		SCPath top = path_of(tree, node);
		if (path_viewable(tree, top.p)) {
			GtkTreeIter it = *node;
			GtkTreePath *cur = gtk_tree_path_copy(top.p);
			do {
				if (gtk_tree_path_compare(cur, top.p) != 0 && !gtk_tree_path_is_descendant(cur, top.p))
					break;
				if (gtk_tree_selection_path_is_selected(sel_of(tree), cur))
					selected.push_back(it.user_data);
			} while (next_visible(tree, &it, cur));
			gtk_tree_path_free(cur);
		}
	}
	// The references must be resolved before the old rows go: removal makes them invalid and their
	// row could no longer be found.
	gpointer anchor_key = in_subtree(tree, ref_key(tree, tree->anchor_row), node)
				      ? ref_key(tree, tree->anchor_row) : nullptr;
	gpointer pending_key = in_subtree(tree, ref_key(tree, tree->dnd_select_row), node)
				       ? ref_key(tree, tree->dnd_select_row) : nullptr;

	std::vector<MovedRow> map;
	// GtkTreeStore cannot move a row to another parent, so the subtree is copied, the copies are
	// announced, and the old rows are removed.
	copy_subtree(tree, node, new_parent, new_sibling, &map);
	// Called while both the old and the new rows exist, so the callback can read either and
	// replace iters it has stored.
	if (moved)
		for (MovedRow &m : map)
			moved(tree, &m.old_iter, &m.new_iter, data);
	GtkTreeIter moved_root = map.front().new_iter;
	GtkTreeIter old_root = *node;
	// gtk_tree_store_remove changes the iter it gets, so a copy is passed. The descendants go with
	// the row.
	gtk_tree_store_remove(priv->store, &old_root);

	follow_ref(tree, &tree->anchor_row, anchor_key, map);
	follow_ref(tree, &tree->dnd_select_row, pending_key, map);

	if (attached(tree)) {
		// The new parent comes first: the moved root can be visible only when its parent is open.
		open_parent_if_flagged(tree, new_parent);
		SCPath root = path_of(tree, &moved_root);
		// Opening the root is enough; the copied flags make sctree_row_expanded open the rows
		// below it.
		if (path_viewable(tree, root.p) && get_flag(tree, &moved_root) &&
		    gtk_tree_model_iter_has_child(model, &moved_root))
			gtk_tree_view_expand_row(tv_of(tree), root.p, FALSE);
		for (gpointer key : selected) {
			const MovedRow *m = find_moved(map, key);
			if (!m)
				continue;
			GtkTreeIter it = m->new_iter;
			SCPath p = path_of(tree, &it);
			if (path_viewable(tree, p.p)) {
				// Selected without a signal, because for the connected handlers the row was
				// selected all along.
				SelectGate gate(tree);
				gtk_tree_selection_select_path(sel_of(tree), p.p);
			} else {
				// The copy landed in a closed parent and cannot be selected, so handlers are told
				// that the row is no longer selected.
				emit_unselect(tree, &it, -1);
			}
		}
	}
	if (new_iter)
		*new_iter = moved_root;
	return TRUE;
}

void gtk_sctree_remove_node(GtkSCTree *tree, GtkTreeIter *node)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(node != nullptr);
	// Removing rows drops them from the selection without tree_unselect_row, so the signals are
	// sent first, while iters and row data can still be read.
	if (attached(tree)) {
		SCPath top = path_of(tree, node);
		if (path_viewable(tree, top.p)) {
			std::vector<SCPath> selected;
			GtkTreeIter it = *node;
			GtkTreePath *cur = gtk_tree_path_copy(top.p);
			do {
				if (gtk_tree_path_compare(cur, top.p) != 0 && !gtk_tree_path_is_descendant(cur, top.p))
					break;
				if (gtk_tree_selection_path_is_selected(sel_of(tree), cur))
					selected.emplace_back(gtk_tree_path_copy(cur));
			} while (next_visible(tree, &it, cur));
			gtk_tree_path_free(cur);
			// Children before their parents.
			for (auto p = selected.rbegin(); p != selected.rend(); ++p) {
				GtkTreeIter row;
				// Looked up again by path, since a handler of an earlier signal may have changed
				// the tree.
				if (gtk_tree_model_get_iter(model_of(tree), &row, p->p))
					emit_unselect(tree, &row, -1);
			}
		}
	}
	// A copy again, so the caller's iter is not moved on to the next row; it is no longer valid
	// afterwards, though.
	GtkTreeIter row = *node;
	gtk_tree_store_remove(tree->priv->store, &row);
}

void gtk_sctree_clear(GtkSCTree *tree)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	// The references are dropped before the rows, so neither the anchor nor a pending press
	// outlives the content.
	set_ref(&tree->anchor_row, tree, nullptr);
	forget_press(tree);
	if (attached(tree)) {
		// Off the view the store empties without the view following each row.
		gtk_tree_view_set_model(tv_of(tree), nullptr);
		gtk_tree_store_clear(tree->priv->store);
		gtk_tree_view_set_model(tv_of(tree), model_of(tree));
	} else {
		gtk_tree_store_clear(tree->priv->store);
	}
}

void gtk_sctree_detach_model(GtkSCTree *tree)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	if (tree->priv->detach_count == 0) {
		// Has to come before the model is unset, which would drop the selection without signals.
		// Only the outermost detach does this.
		unselect_all_rows(tree);
		gtk_tree_view_set_model(tv_of(tree), nullptr);
	}
	tree->priv->detach_count++;
}

void gtk_sctree_attach_model(GtkSCTree *tree)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(tree->priv->detach_count > 0);
	// The inner calls of nested pairs only count down; each detach needs exactly one attach.
	if (--tree->priv->detach_count > 0)
		return;
	gtk_tree_view_set_model(tv_of(tree), model_of(tree));
	// Rows inserted or flagged while detached show up open too, since only the flags are
	// consulted.
	reopen_rows(tree);
}

gboolean gtk_sctree_is_detached(GtkSCTree *tree)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	return !attached(tree);
}

gboolean gtk_sctree_is_expanded(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	return_val_if_fail(iter != nullptr, FALSE);
	// Answers from the flag, so it also works while detached, and can be TRUE for a row that has
	// no children or sits in a closed parent.
	return get_flag(tree, iter);
}

gboolean gtk_sctree_is_viewable(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	return_val_if_fail(iter != nullptr, FALSE);
	SCPath p = path_of(tree, iter);
	return path_viewable(tree, p.p);
}

void gtk_sctree_expand(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(iter != nullptr);
	// Set before any test, so that a childless, hidden or detached row is remembered as open and
	// opens as soon as it can.
	set_flag(tree, iter, TRUE);
	if (!attached(tree) || !gtk_tree_model_iter_has_child(model_of(tree), iter))
		return;
	SCPath p = path_of(tree, iter);
	if (path_viewable(tree, p.p))
		gtk_tree_view_expand_row(tv_of(tree), p.p, FALSE);
}

void gtk_sctree_collapse(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(iter != nullptr);
	if (attached(tree)) {
		SCPath p = path_of(tree, iter);
		if (path_viewable(tree, p.p) && gtk_tree_view_row_expanded(tv_of(tree), p.p))
			gtk_tree_view_collapse_row(tv_of(tree), p.p);
	}
	// For a visible row sctree_row_collapsed has already cleared the flag; this covers the rows
	// the view could not collapse.
	set_flag(tree, iter, FALSE);
}

void gtk_sctree_select(GtkSCTree *tree, GtkTreeIter *node)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(node != nullptr);
	SCPath p = path_of(tree, node);
	return_if_fail(path_viewable(tree, p.p));
	SCTreeList list{tree, nullptr};
	// State 0 stands for no modifier keys, so this goes through the same rules as an unmodified
	// selection by key.
	gtk_sctree_select_row_run(list, p, -1, 0);
}

void gtk_sctree_select_node(GtkSCTree *tree, GtkTreeIter *node)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(node != nullptr);
	// Unlike gtk_sctree_select, this adds the row by the signal alone, without going through the
	// click rules. Hidden rows are ignored, and selected ones get no second signal.
	if (!gtk_sctree_is_viewable(tree, node) || gtk_sctree_is_selected(tree, node))
		return;
	emit_select(tree, node, -1);
}

void gtk_sctree_unselect_node(GtkSCTree *tree, GtkTreeIter *node)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(node != nullptr);
	if (gtk_sctree_is_selected(tree, node))
		emit_unselect(tree, node, -1);
}

void gtk_sctree_unselect_all(GtkSCTree *tree)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	unselect_all_rows(tree);
	// The anchor goes as well, which is the difference from unselect_all_rows: a later Shift
	// extension has no old starting point.
	set_ref(&tree->anchor_row, tree, nullptr);
}

void gtk_sctree_select_all(GtkSCTree *tree)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	if (!attached(tree))
		return;
	GtkTreeIter it;
	if (!gtk_tree_model_get_iter_first(model_of(tree), &it))
		return;
	// As in select_span, the unselected rows are noted first so that only real changes are
	// signalled. Rows in closed parents are neither selected nor announced.
	std::vector<SCPath> fresh;
	GtkTreePath *cur = gtk_tree_path_new_first();
	do {
		if (!gtk_tree_selection_path_is_selected(sel_of(tree), cur))
			fresh.emplace_back(gtk_tree_path_copy(cur));
	} while (next_visible(tree, &it, cur));
	gtk_tree_path_free(cur);
	{
		SelectGate gate(tree);
		gtk_tree_selection_select_all(sel_of(tree));
	}
	emit_for_paths(tree, fresh, TRUE);
}

gboolean gtk_sctree_is_selected(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	return_val_if_fail(iter != nullptr, FALSE);
	if (!attached(tree))
		return FALSE;
	return gtk_tree_selection_iter_is_selected(sel_of(tree), iter);
}

GList *gtk_sctree_get_selection(GtkSCTree *tree)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), nullptr);
	if (!attached(tree))
		return nullptr;
	GList *rows = gtk_tree_selection_get_selected_rows(sel_of(tree), nullptr);
	GList *out = nullptr;
	for (GList *l = rows; l; l = l->next) {
		GtkTreeIter it;
		// The iters are copies for the caller, who frees them with gtk_tree_iter_free and the list
		// with them. Prepending and reversing once keeps the display order without walking the
		// list for each row.
		if (gtk_tree_model_get_iter(model_of(tree), &it, static_cast<GtkTreePath *>(l->data)))
			out = g_list_prepend(out, gtk_tree_iter_copy(&it));
	}
	g_list_free_full(rows, (GDestroyNotify)gtk_tree_path_free);
	return g_list_reverse(out);
}

void gtk_sctree_set_focus_row(GtkSCTree *tree, GtkTreeIter *iter)
{
	return_if_fail(GTK_IS_SCTREE(tree));
	return_if_fail(iter != nullptr);
	SCPath p = path_of(tree, iter);
	// The view would open the ancestors of a hidden row to put the cursor there, so such a row is
	// refused.
	return_if_fail(path_viewable(tree, p.p));
	set_cursor_path(tree, p.p);
}

gboolean gtk_sctree_step(GtkSCTree *tree, gint count, guint state)
{
	return_val_if_fail(GTK_IS_SCTREE(tree), FALSE);
	if (!attached(tree))
		return FALSE;
	GtkTreeIter it;
	SCPath before = cursor_path(tree);
	SCPath target;
	if (before.p && gtk_tree_model_get_iter(model_of(tree), &it, before.p) &&
	    path_viewable(tree, before.p)) {
		// A copy, so that before still names the starting row for the comparison below.
		target = before;
		// A positive count goes down, a negative one up, and one of the two loops does nothing.
		// The step stops at the first or last visible row: -3 from row 1 ends on row 0.
		for (gint i = 0; i < count && next_visible(tree, &it, target.p); i++)
			;
		for (gint i = 0; i > count && prev_visible(tree, &it, target.p); i--)
			;
	} else {
		if (!gtk_tree_model_get_iter_first(model_of(tree), &it))
			return FALSE;
		// Without a usable focus row the step goes to the first row, whatever the count.
		target = SCPath(gtk_tree_path_new_first());
	}
	gboolean moved = !before.p || gtk_tree_path_compare(before.p, target.p) != 0;
	if (moved || gtk_tree_selection_count_selected_rows(sel_of(tree)) == 0) {
		SCTreeList list{tree, nullptr};
		gtk_sctree_select_row_run(list, target, -1, key_state(state));
	}
	// TRUE even when the focus could not move, so that an arrow key at the end of the list counts
	// as handled.
	return TRUE;
}
