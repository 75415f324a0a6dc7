/*
 * Builds a window with a label, a progress bar, a list and a Cancel button, and returns it in a
 * heap record that the other functions take as their first argument. The record only borrows its
 * widgets: the window owns them through its container tree, and the tree view keeps the list's
 * rows alive. Text from callers goes through one helper that makes it valid UTF-8, and row numbers
 * go through another that turns them into iterators. The record must not be used once it has been
 * destroyed.
 */
#include "widgets/progressdialog.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "widgets/gtkutils.h"

namespace {

constexpr int PROGRESS_DIALOG_WIDTH = 450;
constexpr int PROGRESS_LIST_HEIGHT = 120;
constexpr int PROGRESS_ICON_COL_WIDTH = 16;
constexpr int PROGRESS_ACCOUNT_COL_WIDTH = 180;

// Returns a new string that the caller must g_free, also for NULL, which gives an empty one.
// Invalid bytes become U+FFFD, since GTK expects UTF-8 in labels and cells.
gchar *valid_text(const gchar *str)
{
	return g_utf8_make_valid(str ? str : "", -1);
}

// Turns a row number into an iterator, or returns false and leaves iter unusable. The sign is
// tested first because gtk_tree_model_iter_nth_child takes only numbers from 0 up; a number past
// the last row is refused by that call itself.
bool row_iter(ProgressDialog *progress, gint row, GtkTreeIter *iter)
{
	return row >= 0 &&
	       gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(progress->store), iter, NULL, row);
}

}  // namespace

ProgressDialog *progress_dialog_create(void)
{
	debug_print("Creating progress dialog...\n");
	auto *progress = g_new0(ProgressDialog, 1);

	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
	gtk_widget_set_size_request(window, PROGRESS_DIALOG_WIDTH, -1);
	gtk_container_set_border_width(GTK_CONTAINER(window), 8);
	gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
	gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
	gtk_widget_realize(window);

	GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_add(GTK_CONTAINER(window), vbox);

	GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
	gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 8);
	GtkWidget *label = gtk_label_new("");
	gtk_label_set_xalign(GTK_LABEL(label), 0.0);
	gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
	gtk_box_pack_start(GTK_BOX(hbox), label, TRUE, TRUE, 8);

	GtkWidget *confirm_area = NULL, *cancel_btn = NULL;
	gtkut_button_set_create(&confirm_area, &cancel_btn, _("Cancel"), NULL, NULL, NULL, NULL);
	// Packed from the end, so the buttons stay at the bottom although the bar and the list are
	// added later. The default button is set through its toplevel window, so this has to come
	// before the grab.
	gtk_box_pack_end(GTK_BOX(vbox), confirm_area, FALSE, FALSE, 0);
	gtk_widget_grab_default(cancel_btn);

	GtkWidget *progressbar = gtk_progress_bar_new();
	gtk_box_pack_start(GTK_BOX(vbox), progressbar, FALSE, FALSE, 0);

	GtkWidget *scrolledwin = gtk_scrolled_window_new(NULL, NULL);
	gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledwin), GTK_POLICY_AUTOMATIC,
				       GTK_POLICY_AUTOMATIC);
	gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolledwin), GTK_SHADOW_IN);
	// The list's requested height; a scrolled window asks for no more
	// than this itself.
	gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolledwin),
						   PROGRESS_LIST_HEIGHT);
	gtk_box_pack_start(GTK_BOX(vbox), scrolledwin, TRUE, TRUE, 0);

	GtkListStore *store = gtk_list_store_new(PROGRESS_N_COLS, GDK_TYPE_PIXBUF, G_TYPE_STRING,
						 G_TYPE_STRING);
	GtkWidget *treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
	// The tree view has its own reference by now; dropping this one ties the store's life to the
	// view.
	g_object_unref(store);
	gtk_tree_view_set_enable_search(GTK_TREE_VIEW(treeview), FALSE);
	// The rows only report: a highlighted row would hide its status.
	gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview)),
				    GTK_SELECTION_NONE);
	// A fixed column width counts the cell spacing too; the icons keep
	// their 16 pixels.
	gint separator = 0;
	gtk_widget_style_get(treeview, "horizontal-separator", &separator, NULL);
	gtk_container_add(GTK_CONTAINER(scrolledwin), treeview);

	GtkCellRenderer *renderer = gtk_cell_renderer_pixbuf_new();
	g_object_set(renderer, "xalign", 0.5, "xpad", 0, NULL);
	GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
		"", renderer, "pixbuf", PROGRESS_COL_ICON, NULL);
	gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
	// With a separator of 2 this makes 18, of which the icon gets 16.
	gtk_tree_view_column_set_fixed_width(column, PROGRESS_ICON_COL_WIDTH + separator);
	gtk_tree_view_column_set_alignment(column, 0.5);
	gtk_tree_view_append_column(GTK_TREE_VIEW(treeview), column);

	renderer = gtk_cell_renderer_text_new();
	column = gtk_tree_view_column_new_with_attributes(_("Account"), renderer, "text",
							  PROGRESS_COL_ACCOUNT, NULL);
	gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
	gtk_tree_view_column_set_fixed_width(column, PROGRESS_ACCOUNT_COL_WIDTH + separator);
	gtk_tree_view_column_set_resizable(column, TRUE);
	gtk_tree_view_append_column(GTK_TREE_VIEW(treeview), column);

	renderer = gtk_cell_renderer_text_new();
	column = gtk_tree_view_column_new_with_attributes(_("Status"), renderer, "text",
							  PROGRESS_COL_STATUS, NULL);
	gtk_tree_view_append_column(GTK_TREE_VIEW(treeview), column);

	// Shows the contents but not the window, so that showing the window alone later brings up
	// everything.
	gtk_widget_show_all(vbox);

	progress->window = window;
	progress->label = label;
	progress->cancel_btn = cancel_btn;
	progress->progressbar = progressbar;
	progress->treeview = treeview;
	progress->store = store;
	return progress;
}

void progress_dialog_set_label(ProgressDialog *progress, const gchar *str)
{
	return_if_fail(progress != NULL);
	gchar *text = valid_text(str);
	gtk_label_set_text(GTK_LABEL(progress->label), text);
	g_free(text);
}

void progress_dialog_set_value(ProgressDialog *progress, gfloat value)
{
	return_if_fail(progress != NULL);
	gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress->progressbar),
				      CLAMP((gdouble)value, 0.0, 1.0));
}

void progress_dialog_set_percentage(ProgressDialog *progress, gfloat percentage)
{
	// Despite the name the value is a fraction: 0.5 is half, while 50 is clamped to 1.0 and fills
	// the bar.
	progress_dialog_set_value(progress, percentage);
}

gint progress_dialog_append(ProgressDialog *progress, GdkPixbuf *icon,
			    const gchar *account, const gchar *status)
{
	return_val_if_fail(progress != NULL, -1);
	gchar *account_text = valid_text(account);
	gchar *status_text = valid_text(status);
	GtkTreeIter iter;
	gtk_list_store_append(progress->store, &iter);
	gtk_list_store_set(progress->store, &iter, PROGRESS_COL_ICON, icon,
			   PROGRESS_COL_ACCOUNT, account_text, PROGRESS_COL_STATUS, status_text, -1);
	// The store has copied the strings, so the ones made here can go.
	g_free(account_text);
	g_free(status_text);
	// The new row is the last one, so its index is the count less one: the first append returns 0.
	return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(progress->store), NULL) - 1;
}

void progress_dialog_set_row_icon(ProgressDialog *progress, gint row, GdkPixbuf *icon)
{
	return_if_fail(progress != NULL);
	GtkTreeIter iter;
	if (row_iter(progress, row, &iter))
		gtk_list_store_set(progress->store, &iter, PROGRESS_COL_ICON, icon, -1);
}

void progress_dialog_set_row_status(ProgressDialog *progress, gint row, const gchar *status)
{
	return_if_fail(progress != NULL);
	GtkTreeIter iter;
	if (!row_iter(progress, row, &iter))
		return;
	gchar *text = valid_text(status);
	gtk_list_store_set(progress->store, &iter, PROGRESS_COL_STATUS, text, -1);
	g_free(text);
}

void progress_dialog_scroll_to_row(ProgressDialog *progress, gint row)
{
	return_if_fail(progress != NULL);
	GtkTreeIter iter;
	if (!row_iter(progress, row, &iter))
		return;
	GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(progress->store), &iter);
	// TRUE puts the alignment to use, and 1.0 places the row at the bottom; the NULL column leaves
	// the horizontal position as it is.
	gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(progress->treeview), path, NULL, TRUE, 1.0, 0.0);
	gtk_tree_path_free(path);
}

void progress_dialog_destroy(ProgressDialog *progress)
{
	if (!progress)
		return;
	// The window goes first, while the record still holds its pointer; its widgets and the rows go
	// with it.
	gtk_widget_destroy(progress->window);
	g_free(progress);
}
