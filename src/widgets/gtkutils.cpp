/*
 * Helpers over GTK 3 that mostly keep no state of their own: callers pass in widgets, and the
 * results live in the widgets or in out parameters. The tree functions rest on two inverse walks,
 * one from node to visible row and one from row to node, which both count rows through the same
 * helper for shown descendants. Moving the focus and edge scrolling are built on those walks. The
 * text functions build up from a character-by-character match to a string match and then to the
 * URI test. Waiting for a redraw runs a nested main loop, so other handlers can run before it
 * returns.
 */
#include "widgets/gtkutils.h"

#include "base/defs.h"
#include "base/intl.h"

#include <cstdarg>
#include <cstring>

// ---- buttons, colours, fonts, combos ----------------------------------

void gtkut_button_set_create(GtkWidget **bbox,
			     GtkWidget **button1, const gchar *label1,
			     GtkWidget **button2, const gchar *label2,
			     GtkWidget **button3, const gchar *label3)
{
	return_if_fail(bbox != NULL);
	return_if_fail(button1 != NULL);

	*bbox = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
	gtk_button_box_set_layout(GTK_BUTTON_BOX(*bbox), GTK_BUTTONBOX_END);
	gtk_box_set_spacing(GTK_BOX(*bbox), 5);

	// Walking the three slots in parallel arrays keeps the buttons in argument order. A NULL slot
	// is skipped without leaving a gap, and a NULL label becomes an empty one.
	GtkWidget **buttons[3] = {button1, button2, button3};
	const gchar *labels[3] = {label1, label2, label3};
	for (int i = 0; i < 3; i++) {
		if (!buttons[i])
			continue;
		GtkWidget *button = gtk_button_new_with_label(labels[i] ? labels[i] : "");
		// Without this flag a later gtk_widget_grab_default on the button would be refused; the
		// input dialog does that with its OK button.
		gtk_widget_set_can_default(button, TRUE);
		gtk_box_pack_start(GTK_BOX(*bbox), button, TRUE, TRUE, 0);
		gtk_widget_show(button);
		*buttons[i] = button;
	}
}

void gtkut_convert_int_to_gdk_color(gint rgbvalue, GdkRGBA *color)
{
	return_if_fail(color != NULL);

	// Shifting and masking pick out one byte per channel, so bits above the low 24 are ignored.
	// For example 0x336699 gives 51, 102 and 153, which become 0.2, 0.4 and 0.6.
	color->red = ((rgbvalue >> 16) & 0xff) / 255.0;
	color->green = ((rgbvalue >> 8) & 0xff) / 255.0;
	color->blue = (rgbvalue & 0xff) / 255.0;
	color->alpha = 1.0;
}

gint gtkut_get_font_width(GtkWidget *widget, const PangoFontDescription *font)
{
	return_val_if_fail(widget != NULL, 0);

	// A translated sample only makes sense where a character's bytes
	// tell its width, which a UTF-8 locale does not promise.
	const gchar *sample = "Abcdef";
	if (!g_get_charset(NULL))
		sample = _("Abcdef");
	size_t len = strlen(sample);
	// An empty translation would otherwise lead to a division by zero below.
	if (len == 0)
		return 0;

	PangoLayout *layout = gtk_widget_create_pango_layout(widget, sample);
	if (font)
		pango_layout_set_font_description(layout, font);
	int width = 0;
	pango_layout_get_pixel_size(layout, &width, NULL);
	g_object_unref(layout);
	// The cast keeps the division signed. Integer division drops the fraction: 45 pixels over 6
	// bytes gives 7.
	return width / (gint)len;
}

void gtkut_combo_set_items(GtkWidget *combo, const gchar *str1, ...)
{
	return_if_fail(str1 != NULL);
	return_if_fail(GTK_IS_COMBO_BOX_TEXT(combo));

	GtkComboBoxText *text = GTK_COMBO_BOX_TEXT(combo);
	gtk_combo_box_text_remove_all(text);
	gtk_combo_box_text_append_text(text, str1);

	// The arguments carry no count, so the loop reads until it meets NULL; a call without that end
	// marker would read past its arguments.
	va_list args;
	va_start(args, str1);
	while (const gchar *s = va_arg(args, const gchar *))
		gtk_combo_box_text_append_text(text, s);
	va_end(args);
}

// ---- containers and windows -------------------------------------------

namespace {

// Works down the widget tree by calling itself through gtk_container_forall, which also visits
// internal children. An unrealized widget ends the walk for its whole subtree.
void give_up_primary(GtkWidget *widget, gpointer)
{
	if (!gtk_widget_get_realized(widget))
		return;

	// The clipboard owner differs by widget kind: an editable owns the selection itself, while for
	// a text view its buffer does. Comparing with the wrong object would never match and would
	// leave the selection in place.
	GObject *owner = NULL;
	if (GTK_IS_EDITABLE(widget))
		owner = G_OBJECT(widget);
	else if (GTK_IS_TEXT_VIEW(widget))
		owner = G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)));
	if (owner) {
		// Primary is cleared only if this very object owns it, so a selection held by another
		// widget or program survives.
		GtkClipboard *primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
		if (gtk_clipboard_get_owner(primary) == owner)
			gtk_clipboard_clear(primary);
	}
	if (GTK_IS_CONTAINER(widget))
		gtk_container_forall(GTK_CONTAINER(widget), give_up_primary, NULL);
}

// The remainder keeps the sign of v, hence the second step. With size 1920, 2000 becomes 80 and
// -30 stays -30 and is then raised to 0. A size of 0 or less skips the modulo, which would
// otherwise divide by zero.
gint wrap_coordinate(gint v, gint size)
{
	if (size > 0)
		v %= size;
	return v < 0 ? 0 : v;
}

// Lives on the stack of gtkut_widget_wait_for_draw, so both callbacks must be disconnected or
// finished before that function returns.
struct DrawWait {
	bool drawn = false;
	bool timed_out = false;
};

gboolean wait_draw_cb(GtkWidget *, cairo_t *, gpointer data)
{
	// Returning FALSE lets the widget's normal drawing go on after the flag is set.
	static_cast<DrawWait *>(data)->drawn = true;
	return FALSE;
}

gboolean wait_timeout_cb(gpointer data)
{
	static_cast<DrawWait *>(data)->timed_out = true;
	return G_SOURCE_REMOVE;
}

}  // namespace

void gtkut_container_remove(GtkContainer *container, GtkWidget *widget)
{
	return_if_fail(container != NULL);
	return_if_fail(widget != NULL);

	// This has to come before the removal, while the widgets are still realized; afterwards the
	// walk could skip them and leave the selection owned.
	give_up_primary(widget, NULL);
	gtk_container_remove(container, widget);
}

void gtkut_widget_disable_theme_engine(GtkWidget *widget)
{
	(void)widget;
}

void gtkut_widget_get_uposition(GtkWidget *widget, gint *px, gint *py)
{
	return_if_fail(widget != NULL);
	GdkWindow *window = gtk_widget_get_window(widget);
	return_if_fail(window != NULL);

	// The frame's origin, which is what gtk_window_move takes back.
	gint x = 0, y = 0;
	// Going through the toplevel GdkWindow makes this work for a child widget too, whose own
	// window may be a smaller one inside the frame.
	gdk_window_get_root_origin(gdk_window_get_toplevel(window), &x, &y);
	GdkScreen *screen = gtk_widget_get_screen(widget);
	x = wrap_coordinate(x, gdk_screen_get_width(screen));
	y = wrap_coordinate(y, gdk_screen_get_height(screen));
	if (px)
		*px = x;
	if (py)
		*py = y;
}

void gtkut_widget_wait_for_draw(GtkWidget *widget)
{
	if (!widget || !gtk_widget_is_drawable(widget))
		return;

	DrawWait wait;
	// Handlers run by the nested loop may drop the last outside reference; this one keeps the
	// pointer valid for the disconnect below.
	g_object_ref(widget);
	gulong handler = g_signal_connect(widget, "draw", G_CALLBACK(wait_draw_cb), &wait);
	guint timer = g_timeout_add(GTKUT_WAIT_FOR_DRAW_MAX_MS, wait_timeout_cb, &wait);
	gtk_widget_queue_draw(widget);
	while (!wait.drawn && !wait.timed_out)
		gtk_main_iteration();
	// A timeout that fired has already removed its own source, so removing it by id is right only
	// when the draw came first.
	if (!wait.timed_out)
		g_source_remove(timer);
	g_signal_handler_disconnect(widget, handler);
	g_object_unref(widget);
}

void gtkut_clist_bindings_add(GtkWidgetClass *klass)
{
	return_if_fail(klass != NULL);

	// The set belongs to the class, so each entry affects all instances of it. The 2 in the calls
	// below counts the signal's arguments, each written as a type and a value: the step kind, then
	// the signed distance.
	GtkBindingSet *set = gtk_binding_set_by_class(klass);
	// Replace, never add to, an entry the class may already have: two
	// signals on one key would move two rows.
	gtk_binding_entry_remove(set, GDK_KEY_n, GDK_CONTROL_MASK);
	gtk_binding_entry_add_signal(set, GDK_KEY_n, GDK_CONTROL_MASK, "move-cursor", 2,
				     GTK_TYPE_MOVEMENT_STEP, GTK_MOVEMENT_DISPLAY_LINES,
				     G_TYPE_INT, 1);
	gtk_binding_entry_remove(set, GDK_KEY_p, GDK_CONTROL_MASK);
	gtk_binding_entry_add_signal(set, GDK_KEY_p, GDK_CONTROL_MASK, "move-cursor", 2,
				     GTK_TYPE_MOVEMENT_STEP, GTK_MOVEMENT_DISPLAY_LINES,
				     G_TYPE_INT, -1);
}

// Taking a reference initialises the tree view class if no tree view exists yet, so its binding
// set can be changed before the first window.
void gtkut_widget_init(void)
{
	// Kept referenced: the bindings live on the class.
	gpointer klass = g_type_class_ref(GTK_TYPE_TREE_VIEW);
	gtkut_clist_bindings_add(GTK_WIDGET_CLASS(klass));
}

// ---- trees and lists ----------------------------------------------------

namespace {

bool node_expanded(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter)
{
	GtkTreePath *path = gtk_tree_model_get_path(model, iter);
	bool expanded = gtk_tree_view_row_expanded(view, path);
	gtk_tree_path_free(path);
	return expanded;
}

// Rows shown below the node: none while it is collapsed.
gint visible_descendants(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *iter)
{
	if (!gtk_tree_model_iter_has_child(model, iter) || !node_expanded(view, model, iter))
		return 0;
	// Each child counts as one row plus whatever is shown below it. An expanded node with two
	// children, one of them expanded over three leaves, gives 1 + 3 + 1 = 5. The cost grows with
	// the number of rows shown in the subtree.
	gint n = 0;
	GtkTreeIter child;
	gboolean valid = gtk_tree_model_iter_children(model, &child, iter);
	while (valid) {
		n += 1 + visible_descendants(view, model, &child);
		valid = gtk_tree_model_iter_next(model, &child);
	}
	return n;
}

// FALSE tells GTK that the row's selected state may not be toggled. It is installed only for the
// duration of one cursor move.
gboolean refuse_selection_change(GtkTreeSelection *, GtkTreeModel *, GtkTreePath *,
				 gboolean, gpointer)
{
	return FALSE;
}

enum Visibility { VIS_NONE, VIS_PARTIAL, VIS_FULL };

// Asks where a row lies relative to the scrolled area. A row number outside the tree gives
// VIS_NONE, so callers may pass row - 1 or row + 1 unchecked.
Visibility row_visibility(GtkTreeView *view, gint row)
{
	GtkTreeIter iter;
	if (row < 0 || !gtkut_ctree_node_nth(view, row, &iter))
		return VIS_NONE;
	GtkTreeModel *model = gtk_tree_view_get_model(view);
	GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
	GdkRectangle cell, vis;
	gtk_tree_view_get_background_area(view, path, NULL, &cell);
	gtk_tree_path_free(path);
	gtk_tree_view_get_visible_rect(view, &vis);
	gint top = 0;
	// The cell area is in bin window coordinates and the visible rectangle in tree coordinates, so
	// one must be converted before they are compared.
	gtk_tree_view_convert_bin_window_to_tree_coords(view, 0, cell.y, NULL, &top);
	gint bottom = top + cell.height;
	// Edges that merely touch do not count as visible. With the view showing 100 to 300, a row at
	// 300 to 320 is out of sight, one at 280 to 300 is full and one at 90 to 110 is partial.
	if (cell.height <= 0 || bottom <= vis.y || top >= vis.y + vis.height)
		return VIS_NONE;
	if (top >= vis.y && bottom <= vis.y + vis.height)
		return VIS_FULL;
	return VIS_PARTIAL;
}

}  // namespace

gint gtkut_ctree_get_nth_from_node(GtkTreeView *ctree, GtkTreeIter *node)
{
	return_val_if_fail(ctree != NULL, -1);
	return_val_if_fail(node != NULL, -1);
	GtkTreeModel *model = gtk_tree_view_get_model(ctree);
	if (!model)
		return -1;

	GtkTreePath *path = gtk_tree_model_get_path(model, node);
	if (!path)
		return -1;
	gint depth = gtk_tree_path_get_depth(path);
	gint *indices = gtk_tree_path_get_indices(path);

	// Follows the path down one level at a time, adding every earlier sibling with its shown
	// descendants, then one for the ancestor itself. If A is expanded over a and b, and B follows
	// A, then b has path 0:1 and gets 1 + 1 = 2, while B gets 1 + 2 = 3.
	gint row = 0;
	bool shown = true;
	GtkTreeIter parent, child;
	GtkTreeIter *parentp = NULL;
	for (gint d = 0; d < depth && shown; d++) {
		gboolean valid = gtk_tree_model_iter_children(model, &child, parentp);
		for (gint i = 0; valid && i < indices[d]; i++) {
			row += 1 + visible_descendants(ctree, model, &child);
			valid = gtk_tree_model_iter_next(model, &child);
		}
		if (!valid) {
			shown = false;
			break;
		}
		if (d < depth - 1) {
			// A collapsed ancestor hides the node, so the count so far is dropped and the result
			// is -1.
			if (!node_expanded(ctree, model, &child))
				shown = false;
			row++;  // the ancestor's own row
			parent = child;
			parentp = &parent;
		}
	}
	gtk_tree_path_free(path);
	return shown ? row : -1;
}

gboolean gtkut_ctree_node_nth(GtkTreeView *ctree, gint row, GtkTreeIter *node)
{
	return_val_if_fail(ctree != NULL, FALSE);
	return_val_if_fail(node != NULL, FALSE);
	GtkTreeModel *model = gtk_tree_view_get_model(ctree);
	if (!model || row < 0)
		return FALSE;

	// Here row counts the rows still to pass before the wanted one. With A expanded over a and b,
	// row 2 becomes 1 after A, which is less than A's 2 descendants, so the walk goes down;
	// passing a leaves 0 and b is the answer.
	GtkTreeIter iter;
	gboolean valid = gtk_tree_model_iter_children(model, &iter, NULL);
	while (valid) {
		if (row == 0) {
			*node = iter;
			return TRUE;
		}
		row--;
		gint below = visible_descendants(ctree, model, &iter);
		// Descending happens only when the row is known to lie inside this subtree, so the walk
		// never has to climb back up. Otherwise the whole subtree is subtracted in one step.
		if (row < below) {
			GtkTreeIter parent = iter;
			valid = gtk_tree_model_iter_children(model, &iter, &parent);
		} else {
			row -= below;
			valid = gtk_tree_model_iter_next(model, &iter);
		}
	}
	return FALSE;
}

gboolean gtkut_ctree_node_next(GtkTreeView *ctree, GtkTreeIter *node, GtkTreeIter *next)
{
	if (!ctree || !node || !next)
		return FALSE;
	GtkTreeModel *model = gtk_tree_view_get_model(ctree);
	if (!model)
		return FALSE;

	GtkTreeIter iter;
	if (gtk_tree_model_iter_children(model, &iter, node)) {
		*next = iter;
		return TRUE;
	}
	GtkTreeIter cur = *node;
	for (;;) {
		// The step is tried on a copy because a failed gtk_tree_model_iter_next invalidates its
		// iterator, and cur is still needed to find the parent.
		iter = cur;
		if (gtk_tree_model_iter_next(model, &iter)) {
			*next = iter;
			return TRUE;
		}
		GtkTreeIter parent;
		if (!gtk_tree_model_iter_parent(model, &parent, &cur))
			return FALSE;
		cur = parent;
	}
}

gboolean gtkut_ctree_find_collapsed_parent(GtkTreeView *ctree, GtkTreeIter *node,
					   GtkTreeIter *parent)
{
	if (!ctree || !node)
		return FALSE;
	GtkTreeModel *model = gtk_tree_view_get_model(ctree);
	if (!model)
		return FALSE;

	// Climbs from the node upwards, so the first collapsed ancestor met is the nearest. The node's
	// own state is not looked at, and parent may be NULL when only the yes or no matters.
	GtkTreeIter cur = *node, up;
	while (gtk_tree_model_iter_parent(model, &up, &cur)) {
		if (!node_expanded(ctree, model, &up)) {
			if (parent)
				*parent = up;
			return TRUE;
		}
		cur = up;
	}
	return FALSE;
}

void gtkut_ctree_expand_parent_all(GtkTreeView *ctree, GtkTreeIter *node)
{
	return_if_fail(ctree != NULL);
	return_if_fail(node != NULL);
	GtkTreeModel *model = gtk_tree_view_get_model(ctree);
	if (!model)
		return;

	GtkTreePath *path = gtk_tree_model_get_path(model, node);
	// gtk_tree_view_expand_to_path also expands the last row of the path, so the node itself is
	// dropped first. A top-level node then leaves an empty path, which the depth test keeps from
	// the call.
	if (gtk_tree_path_up(path) && gtk_tree_path_get_depth(path) > 0)
		gtk_tree_view_expand_to_path(ctree, path);
	gtk_tree_path_free(path);
}

void gtkut_clist_set_focus_row(GtkTreeView *clist, gint row)
{
	return_if_fail(clist != NULL);
	GtkTreeIter iter;
	if (!gtkut_ctree_node_nth(clist, row, &iter))
		return;

	GtkTreeModel *model = gtk_tree_view_get_model(clist);
	GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
	GtkTreeSelection *selection = gtk_tree_view_get_selection(clist);

	// The tree view's cursor drags the selection along. A select function
	// that refuses every change keeps it, and keeps "changed" quiet.
	if (!gtk_tree_selection_get_select_function(selection)) {
		gtk_tree_selection_set_select_function(selection, refuse_selection_change, NULL, NULL);
		gtk_tree_view_set_cursor(clist, path, NULL, FALSE);
		gtk_tree_selection_set_select_function(selection, NULL, NULL, NULL);
	} else {
		// The view has its own select function (which cannot be put
		// back once replaced): put the selection back by hand.
		GList *saved = gtk_tree_selection_get_selected_rows(selection, NULL);
		// Must be read before the cursor moves, since that move may select the row; the answer
		// decides whether the row is unselected again afterwards.
		gboolean was_selected = gtk_tree_selection_path_is_selected(selection, path);
		gtk_tree_view_set_cursor(clist, path, NULL, FALSE);
		for (GList *l = saved; l; l = l->next) {
			GtkTreePath *p = static_cast<GtkTreePath *>(l->data);
			if (!gtk_tree_selection_path_is_selected(selection, p))
				gtk_tree_selection_select_path(selection, p);
		}
		if (!was_selected && gtk_tree_selection_path_is_selected(selection, path))
			gtk_tree_selection_unselect_path(selection, path);
		g_list_free_full(saved, (GDestroyNotify)gtk_tree_path_free);
	}
	gtk_tree_path_free(path);
	gtk_widget_queue_draw(GTK_WIDGET(clist));
}

void gtkut_ctree_set_focus_row(GtkTreeView *ctree, GtkTreeIter *node)
{
	return_if_fail(ctree != NULL);
	return_if_fail(node != NULL);
	// A node under a collapsed ancestor yields -1, for which no row is found, so the focus stays
	// where it was.
	gtkut_clist_set_focus_row(ctree, gtkut_ctree_get_nth_from_node(ctree, node));
}

void gtkut_ctree_node_move_if_on_the_edge(GtkTreeView *ctree, GtkTreeIter *node)
{
	return_if_fail(ctree != NULL);
	return_if_fail(node != NULL);

	gint row = gtkut_ctree_get_nth_from_node(ctree, node);
	if (row < 0)
		return;
	// Rows get their heights once the view is on the screen; far rows
	// may still have none and count as out of sight.
	if (!gtk_widget_get_realized(GTK_WIDGET(ctree)))
		return;
	GtkTreeModel *model = gtk_tree_view_get_model(ctree);
	GtkTreePath *path = gtk_tree_model_get_path(model, node);

	// The neighbours tell which edge is near. If rows 5 to 14 are fully shown, row 5 has a fully
	// shown row only after it and goes to 0.2, row 14 only before it and goes to 0.8, and row 9
	// has both and stays.
	Visibility self = row_visibility(ctree, row);
	Visibility prev = row_visibility(ctree, row - 1);
	Visibility next = row_visibility(ctree, row + 1);
	// Both neighbours fully shown: well inside; neither: the view is too
	// small for scrolling to help.
	if (self == VIS_NONE)
		gtk_tree_view_scroll_to_cell(ctree, path, NULL, TRUE, 0.5, 0.0);
	else if (prev != VIS_FULL && next == VIS_FULL)
		gtk_tree_view_scroll_to_cell(ctree, path, NULL, TRUE, 0.2, 0.0);
	else if (prev == VIS_FULL && next != VIS_FULL)
		gtk_tree_view_scroll_to_cell(ctree, path, NULL, TRUE, 0.8, 0.0);
	gtk_tree_path_free(path);
}

// ---- text comparison ----------------------------------------------------

gboolean gtkut_text_match_string(GtkTextBuffer *text, guint pos, const gunichar *wcs,
				 guint len, gboolean case_sens)
{
	return_val_if_fail(text != NULL, FALSE);
	return_val_if_fail(wcs != NULL || len == 0, FALSE);

	GtkTextIter iter;
	gtk_text_buffer_get_iter_at_offset(text, &iter, (gint)pos);
	// GTK clamps an offset past the end to the end, so a difference here means pos lies outside
	// the text, where only an empty string can match.
	if ((guint)gtk_text_iter_get_offset(&iter) != pos)
		return len == 0;
	for (guint i = 0; i < len; i++) {
		gunichar c = gtk_text_iter_get_char(&iter);
		// gtk_text_iter_get_char gives 0 at the end of the buffer, so a match running past the end
		// fails here, as does a zero inside wcs.
		if (c == 0 || wcs[i] == 0)
			return FALSE;
		if (case_sens ? c != wcs[i] : g_unichar_tolower(c) != g_unichar_tolower(wcs[i]))
			return FALSE;
		gtk_text_iter_forward_char(&iter);
	}
	return TRUE;
}

guint gtkut_text_str_compare_n(GtkTextBuffer *text, guint pos1, guint pos2,
			       guint len, guint text_len)
{
	return_val_if_fail(text != NULL, 0);

	GtkTextIter it1, it2;
	gtk_text_buffer_get_iter_at_offset(text, &it1, (gint)pos1);
	gtk_text_buffer_get_iter_at_offset(text, &it2, (gint)pos2);
	guint i = 0;
	// text_len is an end position, not a length from pos1 or pos2. In "aaaa" with text_len 4,
	// comparing positions 0 and 1 gives at most 3, because the second one reaches the end first.
	for (; i < len && pos1 + i < text_len && pos2 + i < text_len; i++) {
		gunichar c1 = gtk_text_iter_get_char(&it1);
		gunichar c2 = gtk_text_iter_get_char(&it2);
		if (c1 == 0 || c1 != c2)
			break;
		gtk_text_iter_forward_char(&it1);
		gtk_text_iter_forward_char(&it2);
	}
	return i;
}

guint gtkut_text_str_compare(GtkTextBuffer *text, guint pos, guint text_len,
			     const gchar *str)
{
	return_val_if_fail(text != NULL, 0);
	if (!str || !*str)
		return 0;

	glong len = 0;
	// The conversion yields the length in characters, which is what buffer offsets count; a
	// two-byte letter counts once. Invalid UTF-8 gives NULL and so no match.
	gunichar *wcs = g_utf8_to_ucs4(str, -1, NULL, &len, NULL);
	if (!wcs)
		return 0;
	guint result = 0;
	// Adding in 64 bits keeps a large pos from wrapping round and passing the bounds test.
	if ((guint64)pos + (guint64)len <= text_len &&
	    gtkut_text_match_string(text, pos, wcs, (guint)len, TRUE))
		result = (guint)len;
	g_free(wcs);
	return result;
}

gboolean gtkut_text_is_uri_string(GtkTextBuffer *text, guint pos, guint text_len)
{
	return_val_if_fail(text != NULL, FALSE);
	static const char *const schemes[] = {"http://", "ftp://", "https://"};
	for (const char *scheme : schemes)
		if (gtkut_text_str_compare(text, pos, text_len, scheme) > 0)
			return TRUE;
	return FALSE;
}
