#pragma once
// Small pieces of GTK glue that every window uses: button rows, colours,
// list and tree navigation over GtkTreeView, text comparison inside a
// GtkTextBuffer, waiting for a redraw and the list key bindings.
//
// Trees and lists: a "row" is a visible row of the tree view, counted from 0
// in display order (children of a collapsed node are not rows). Nodes are
// iterators of the view's model.

#include <gtk/gtk.h>

// Longest time gtkut_widget_wait_for_draw waits: a window that is never
// painted (iconified, covered by a compositor) must not stall the program.
constexpr guint GTKUT_WAIT_FOR_DRAW_MAX_MS = 500;

// A horizontal button box, buttons at its end with spacing 5, one button per
// non-NULL out pointer (button1 is required), each able to be the default,
// packed to expand and fill and shown. The box itself is not shown. Labels
// are shown as given (no mnemonics). Returns nothing when bbox or button1
// is NULL (argument error).
void gtkut_button_set_create(GtkWidget **bbox,
			     GtkWidget **button1, const gchar *label1,
			     GtkWidget **button2, const gchar *label2,
			     GtkWidget **button3, const gchar *label3);

// 0xRRGGBB to a colour: each 8-bit channel v becomes v / 255 (so 0xFF is
// full and 0 is none), alpha is 1. A NULL colour is an argument error.
void gtkut_convert_int_to_gdk_color(gint rgbvalue, GdkRGBA *color);

// The average width in pixels of a character of the font (the widget's own
// font when font is NULL): the width of "Abcdef" (translated unless the
// locale's charset is UTF-8) divided by its length in bytes, rounded down.
// NULL widget: argument error, 0.
gint gtkut_get_font_width(GtkWidget *widget, const PangoFontDescription *font);

// Replaces the drop-down list of a GtkComboBoxText with the NULL-ended texts,
// in order; the entry's text is left alone. A NULL first text is an
// argument error and changes nothing.
void gtkut_combo_set_items(GtkWidget *combo, const gchar *str1, ...) G_GNUC_NULL_TERMINATED;

// Removes widget from container after every realised editable inside it
// (the widget itself and its descendants; unrealised subtrees are skipped)
// gave up the primary selection it owns.
void gtkut_container_remove(GtkContainer *container, GtkWidget *widget);

// GTK 3 has no theme engines: the text widgets' colours come from their own
// tags, which no theme overrides. Kept so callers need no special case.
void gtkut_widget_disable_theme_engine(GtkWidget *widget);

// The root-window position of the widget's toplevel window, each coordinate
// taken modulo the screen size and a negative result made 0 (windows left on
// another virtual screen come back). Argument errors: "widget != NULL",
// a widget without a window; *x and *y are then left unchanged.
void gtkut_widget_get_uposition(GtkWidget *widget, gint *px, gint *py);

// Waits until the widget has been redrawn: returns at once when it is not
// drawable (hidden, unmapped, iconified), else queues a redraw and runs the
// main loop until its "draw" handler ran, at most
// GTKUT_WAIT_FOR_DRAW_MAX_MS.
void gtkut_widget_wait_for_draw(GtkWidget *widget);

// Installs the list key bindings on the tree view class (and so on every
// list and tree of the program): Control+n moves the cursor one row down,
// Control+p one row up. Call once at start, before any window is built.
void gtkut_widget_init(void);
// The same bindings on one widget class (a GtkTreeView class or subclass).
void gtkut_clist_bindings_add(GtkWidgetClass *klass);

// The row index of the node, -1 when it is not a visible row (an ancestor is
// collapsed). NULL arguments: argument errors ("ctree != NULL",
// "node != NULL"), -1.
gint gtkut_ctree_get_nth_from_node(GtkTreeView *ctree, GtkTreeIter *node);
// The node of row `row` into *node: TRUE, or FALSE when there is no such row.
gboolean gtkut_ctree_node_nth(GtkTreeView *ctree, gint row, GtkTreeIter *node);
// The next node in pre-order into *next (first child, expanded or not, else
// the next sibling, else the next sibling of the nearest ancestor that has
// one): TRUE, or FALSE after the last node or for NULL arguments.
gboolean gtkut_ctree_node_next(GtkTreeView *ctree, GtkTreeIter *node, GtkTreeIter *next);
// The nearest ancestor that is not expanded into *parent: TRUE, else FALSE.
gboolean gtkut_ctree_find_collapsed_parent(GtkTreeView *ctree, GtkTreeIter *node,
					   GtkTreeIter *parent);
// Expands every collapsed ancestor of the node, so that it becomes a row.
void gtkut_ctree_expand_parent_all(GtkTreeView *ctree, GtkTreeIter *node);

// Moves the keyboard focus mark (the tree view's cursor) to the row without
// changing the selection, and redraws. A row that does not exist changes
// nothing. The ctree form takes the node's row; a NULL node is an argument
// error ("node != NULL").
void gtkut_clist_set_focus_row(GtkTreeView *clist, gint row);
void gtkut_ctree_set_focus_row(GtkTreeView *ctree, GtkTreeIter *node);

// Scrolls so that a newly selected row is not left at the edge of the view:
// a row out of sight goes to the middle, a row at the top edge to 0.2 of the
// view, at the bottom edge to 0.8; a row well inside does not move. Nothing
// for a node that is not a row or a view not yet on the screen.
void gtkut_ctree_node_move_if_on_the_edge(GtkTreeView *ctree, GtkTreeIter *node);

// Text comparison for searching and line wrapping. Positions and lengths
// count characters of the buffer (GtkTextIter offsets).

// TRUE when the len characters from pos equal the first len characters of
// wcs (compared after g_unichar_tolower unless case_sens). The caller keeps
// pos + len within the text; characters past its end never match.
gboolean gtkut_text_match_string(GtkTextBuffer *text, guint pos, const gunichar *wcs,
				 guint len, gboolean case_sens);
// How many characters are equal at pos1 and pos2, counting up to len and
// stopping at the first difference or before either position reaches
// text_len.
guint gtkut_text_str_compare_n(GtkTextBuffer *text, guint pos1, guint pos2,
			       guint len, guint text_len);
// The length of str (UTF-8) in characters when the text at pos begins with
// it (case-sensitive), else 0; 0 also for NULL or an empty str, and when
// fewer characters remain before text_len.
guint gtkut_text_str_compare(GtkTextBuffer *text, guint pos, guint text_len,
			     const gchar *str);
// TRUE when "http://", "ftp://" or "https://" begins at pos.
gboolean gtkut_text_is_uri_string(GtkTextBuffer *text, guint pos, guint text_len);
