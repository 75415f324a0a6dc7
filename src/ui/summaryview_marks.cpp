// How a row shows its marks (icons, weight, colour) and the pictures for
// it; the places where marking, executing, sorting and threading join the
// list. Marking, execution and sorting are not built yet: their commands do
// nothing and their menu items stay insensitive.
#include "ui/summaryview.h"

#include "base/defs.h"
#include "base/prefs_common.h"
#include "widgets/gtksctree.h"
#include "widgets/gtkutils.h"

namespace {

// The pictures, in the sizes the columns are made for.
const char *const new_xpm[] = {
	"13 10 3 1", " 	c None", ".	c #000000", "+	c #F0C000",
	"  .........  ",
	" .+++++++++. ",
	".++.+++++.++.",
	".+++.+++.+++.",
	".++++.+.++++.",
	".+++++.+++++.",
	".+++++++++++.",
	".+++++++++++.",
	".+++++++++++.",
	".............",
};
// The first string of an XPM gives width, height, number of colours and characters per pixel. Here
// "13 10 3 1" calls for three colour strings and then ten rows of 13 characters, so a change of
// size or palette must change the header too. This picture differs from the one above in its fill
// colour as well as its shape.
const char *const unread_xpm[] = {
	"13 10 3 1", " 	c None", ".	c #000000", "+	c #FFFFFF",
	".............",
	".+.+++++++.+.",
	".++.+++++.++.",
	".+++.+++.+++.",
	".++++.+.++++.",
	".+++++.+++++.",
	".+++++++++++.",
	".+++++++++++.",
	".+++++++++++.",
	".............",
};
const char *const replied_xpm[] = {
	"10 10 2 1", " 	c None", ".	c #2050C0",
	"   .      ",
	"  ..      ",
	" .......  ",
	".........",
	" ........ ",
	"  ..    ..",
	"   .    ..",
	"        ..",
	"        ..",
	"          ",
};
// The space is mapped to None, which is transparent, so the row's background shows through, also
// when the row is selected.
const char *const forwarded_xpm[] = {
	"10 10 2 1", " 	c None", ".	c #20A040",
	"      .   ",
	"      ..  ",
	"  ....... ",
	" .........",
	"......... ",
	"..    ..  ",
	"..    .   ",
	"..        ",
	"..        ",
	"          ",
};
const char *const mark_xpm[] = {
	"10 10 2 1", " 	c None", ".	c #C02020",
	"         .",
	"        ..",
	"       .. ",
	"      ..  ",
	".    ..   ",
	"..  ..    ",
	" ....     ",
	"  ..      ",
	"   .      ",
	"          ",
};
const char *const deleted_xpm[] = {
	"10 10 2 1", " 	c None", ".	c #606060",
	"..      ..",
	"...    ...",
	" ...  ... ",
	"  ......  ",
	"   ....   ",
	"   ....   ",
	"  ......  ",
	" ...  ... ",
	"...    ...",
	"..      ..",
};
const char *const clip_xpm[] = {
	"6 12 2 1", " 	c None", ".	c #404040",
	" .... ",
	".    .",
	". .. .",
	". .. .",
	". .. .",
	". .. .",
	". .. .",
	". .. .",
	".  . .",
	".    .",
	" .  . ",
	"  ..  ",
};

// Builds the picture on first use and keeps it in *slot, so later calls return the same pixbuf.
// The slot holds the reference: callers must not unref the result. If the creation gives NULL, the
// slot stays empty and the next call tries again.
GdkPixbuf *make_icon(GdkPixbuf **slot, const char *const *xpm)
{
	if (!*slot)
		*slot = gdk_pixbuf_new_from_xpm_data((const char **)xpm);
	return *slot;
}

GtkSCTree *sctree(SummaryView *sv)
{
	return GTK_SCTREE(sv->ctree);
}

// Some row below node holds an unread message.
bool subtree_has_unread(SummaryView *sv, GtkTreeIter *node)
{
	// Walks the store depth first, so rows hidden under a collapsed parent are found too. The node
	// itself is not tested: a read root with a read reply and an unread answer below that gives
	// true from the second level.
	GtkTreeModel *model = GTK_TREE_MODEL(gtk_sctree_get_store(sctree(sv)));
	GtkTreeIter child;
	if (!gtk_tree_model_iter_children(model, &child, node))
		return false;
	do {
		MsgInfo *m = summary_row_get_msg(sv, &child);
		// A row without a record counts as read, but its children are still searched. The first
		// unread message ends the walk at all levels.
		if ((m && MSG_IS_UNREAD(m->flags)) || subtree_has_unread(sv, &child))
			return true;
	} while (gtk_tree_model_iter_next(model, &child));
	return false;
}

}  // namespace

GdkPixbuf *summary_icon(SummaryUnreadIcon icon)
{
	// One slot per picture, 1 to 4; a value without a picture takes the default and gives NULL,
	// which leaves the cell empty.
	static GdkPixbuf *pix[5];
	switch (icon) {
	case SUMMARY_ICON_NEW: return make_icon(&pix[1], new_xpm);
	case SUMMARY_ICON_UNREAD: return make_icon(&pix[2], unread_xpm);
	case SUMMARY_ICON_REPLIED: return make_icon(&pix[3], replied_xpm);
	case SUMMARY_ICON_FORWARDED: return make_icon(&pix[4], forwarded_xpm);
	default: return nullptr;
	}
}

GdkPixbuf *summary_mark_icon(SummaryMarkIcon icon)
{
	static GdkPixbuf *pix[3];
	switch (icon) {
	case SUMMARY_MARK_DELETED: return make_icon(&pix[1], deleted_xpm);
	case SUMMARY_MARK_MARKED: return make_icon(&pix[2], mark_xpm);
	default: return nullptr;
	}
}

GdkPixbuf *summary_clip_icon(void)
{
	static GdkPixbuf *pix;
	return make_icon(&pix, clip_xpm);
}

void summary_set_row_marks(SummaryView *sv, GtkTreeIter *row)
{
	MsgInfo *msginfo = summary_row_get_msg(sv, row);
	if (!msginfo)
		return;
	GtkSCTree *tree = sctree(sv);
	GtkTreeStore *store = gtk_sctree_get_store(tree);

	// The cheap tests come first, so the walk over the subtree runs only for a collapsed row with
	// children and with the bold preference on. The result depends on the expansion state: a
	// collapsed read root with an unread reply gives true, the same root expanded gives false. The
	// row therefore has to be redrawn when that state changes.
	const bool collapsed_unread = prefs_common.bold_unread &&
				      !gtk_sctree_is_expanded(tree, row) &&
				      gtk_tree_model_iter_has_child(GTK_TREE_MODEL(store), row) &&
				      subtree_has_unread(sv, row);
	// summary_row_look decides the icons, weight and colour; the rest of this function only turns
	// its answer into store cells.
	SummaryRowLook look = summary_row_look(msginfo, collapsed_unread,
					       prefs_common.bold_unread ? TRUE : FALSE);

	// NULL stays for an ordinary row and clears a colour set by an earlier call.
	const GdkRGBA *fg = nullptr;
	if (look.color == SUMMARY_COLOR_DIM)
		fg = &sv->dim_color;
	else if (look.color == SUMMARY_COLOR_MARKED)
		fg = &sv->marked_color;
	// Colour labels paint labelled rows once they are built.

	const int mark = sv->column_position[COL_MARK];
	// Store columns go by display position, which the column settings can change, so each type is
	// looked up first. A fixed index would put the icons into the wrong column after a reorder.
	const int unread = sv->column_position[COL_UNREAD];
	const int mime = sv->column_position[COL_MIME];
	// The cells are written on each call, with NULL where there is no picture, so a mark that is
	// gone also disappears from the row. The list is made of column and value pairs, and GTK reads
	// on until the closing -1.
	gtk_tree_store_set(store, row,
			   gtk_sctree_pixbuf_column(tree, unread), summary_icon(look.unread),
			   gtk_sctree_pixbuf_column(tree, mark), summary_mark_icon(look.mark),
			   gtk_sctree_text_column(tree, mark), look.mark_text,
			   gtk_sctree_pixbuf_column(tree, mime),
			   look.clip ? summary_clip_icon() : nullptr,
			   gtk_sctree_bold_column(tree), look.bold,
			   gtk_sctree_foreground_column(tree), fg,
			   -1);
}

void summary_set_marks_selected(SummaryView *sv)
{
	GtkTreeIter sel;
	// Does nothing when no row is selected or the referenced row has been removed.
	if (summary_row_get_iter(sv, sv->selected, &sel))
		summary_set_row_marks(sv, &sel);
}

void summary_thread_init(SummaryView *sv)
{
	GtkSCTree *tree = sctree(sv);
	GtkTreeModel *model = GTK_TREE_MODEL(gtk_sctree_get_store(tree));
	GtkTreeIter iter;
	if (!gtk_tree_model_get_iter_first(model, &iter))
		return;
	// gtk_tree_model_iter_next stays among siblings, so only the top-level rows, the thread roots,
	// are visited.
	do {
		// In a do-while loop, continue goes to the condition, so the iter still moves on to the
		// next root.
		if (!gtk_tree_model_iter_has_child(model, &iter))
			continue;
		// A root left collapsed is redrawn because its bold state depends on the children now
		// below it. With both preferences off, the roots stay as they were built.
		if (prefs_common.expand_thread)
			gtk_sctree_expand(tree, &iter);
		else if (prefs_common.bold_unread)
			summary_set_row_marks(sv, &iter);
	} while (gtk_tree_model_iter_next(model, &iter));
}

// The marks and their execution, sorting: their commands come with those
// parts of the list.
void summary_toggle_mark_column(SummaryView *sv, GtkTreeIter *row, SummaryColumnType type) {}
void summary_mark(SummaryView *sv) {}
void summary_unmark(SummaryView *sv) {}
void summary_mark_as_unread(SummaryView *sv) {}
void summary_mark_as_read(SummaryView *sv) {}
void summary_mark_all_read(SummaryView *sv) {}
void summary_delete(SummaryView *sv) {}
void summary_move_to(SummaryView *sv) {}
void summary_copy_to(SummaryView *sv) {}
void summary_move_selected_to(SummaryView *sv, FolderItem *to_folder) {}
void summary_copy_selected_to(SummaryView *sv, FolderItem *to_folder) {}
gboolean summary_execute(SummaryView *sv)
{
	return FALSE;
}
void summary_sort(SummaryView *sv, SortType type) {}
