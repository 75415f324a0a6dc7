/*
 * Drives the progress dialog through its C functions, then reads the GTK widgets and list store
 * behind it to see what changed. Each test creates its own dialog and destroys it at the end. Rows
 * are read back with a helper that turns store values into plain strings, so they can be compared
 * directly. The first two tests leave the window hidden; the last one shows it and so has to run
 * the main loop before sizes and scroll position mean anything.
 */
#include "widgets/progressdialog.h"

#include "dialog_driver.h"

#include <string>

using namespace dialogtest;

namespace {

struct Row {
	// Borrowed: row_of gives up its reference before returning, so the pointer is good only while
	// the store or the test still holds the pixbuf.
	GdkPixbuf *icon;
	std::string account, status;
};

// A row past the end comes back with a null icon and empty strings, so a missing row shows up as a
// failed comparison, not a crash.
Row row_of(ProgressDialog *p, int n)
{
	GtkTreeIter iter;
	Row r{nullptr, "", ""};
	if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(p->store), &iter, nullptr, n))
		return r;
	gchar *account = nullptr, *status = nullptr;
	gtk_tree_model_get(GTK_TREE_MODEL(p->store), &iter, PROGRESS_COL_ICON, &r.icon,
			   PROGRESS_COL_ACCOUNT, &account, PROGRESS_COL_STATUS, &status, -1);
	// A std::string cannot be built from a null pointer, so an unset column is read as "".
	r.account = account ? account : "";
	r.status = status ? status : "";
	// gtk_tree_model_get hands out newly allocated strings; they can go once the std::string
	// copies are made.
	g_free(account);
	g_free(status);
	if (r.icon)
		g_object_unref(r.icon);  // the store keeps its own reference
	return r;
}

TEST(ProgressDialog, NewDialogIsHiddenAndEmpty)
{
	ProgressDialog *p = progress_dialog_create();
	ASSERT_NE(p, nullptr);
	EXPECT_FALSE(gtk_widget_get_visible(p->window));
	EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p->label)), "");
	EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(p->store), nullptr), 0);
	EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(p->progressbar)), 0.0);
	EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(p->cancel_btn)), "Cancel");
	EXPECT_TRUE(gtk_widget_has_default(p->cancel_btn));
	EXPECT_EQ(gtk_tree_view_get_model(GTK_TREE_VIEW(p->treeview)), GTK_TREE_MODEL(p->store));

	const char *titles[] = {"", "Account", "Status"};
	ASSERT_EQ(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(p->treeview)), 3u);
	for (int i = 0; i < 3; i++)
		EXPECT_STREQ(gtk_tree_view_column_get_title(
				     gtk_tree_view_get_column(GTK_TREE_VIEW(p->treeview), i)), titles[i]);
	// Widths of the contents; GTK adds the cell spacing to a column.
	gint sep = 0;
	// The separator is a style property that the theme can change, so it is read, not assumed.
	// With a value of 2 the expected widths are 18 and 182.
	gtk_widget_style_get(p->treeview, "horizontal-separator", &sep, nullptr);
	EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(GTK_TREE_VIEW(p->treeview), 0)), 16 + sep);
	EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(GTK_TREE_VIEW(p->treeview), 1)), 180 + sep);
	progress_dialog_destroy(p);
	// Destroying a null dialog must do nothing; the test passes by not crashing.
	progress_dialog_destroy(nullptr);
}

TEST(ProgressDialog, RowsLabelAndBar)
{
	ProgressDialog *p = progress_dialog_create();
	GdkPixbuf *done = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
	GdkPixbuf *error = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);

	EXPECT_EQ(progress_dialog_append(p, nullptr, "home", "Standby"), 0);
	EXPECT_EQ(progress_dialog_append(p, nullptr, "work", "Standby"), 1);
	progress_dialog_set_row_icon(p, 0, done);
	progress_dialog_set_row_status(p, 0, "Done");
	progress_dialog_set_row_icon(p, 1, error);
	progress_dialog_set_row_status(p, 1, "Connection failed");
	// Rows that do not exist change nothing.
	progress_dialog_set_row_status(p, 2, "x");
	progress_dialog_set_row_status(p, -1, "x");
	progress_dialog_set_row_icon(p, 5, done);
	progress_dialog_scroll_to_row(p, 7);

	Row r0 = row_of(p, 0), r1 = row_of(p, 1);
	// Compares pointers, so the store has to hold this very pixbuf and not a copy of it.
	EXPECT_EQ(r0.icon, done);
	EXPECT_EQ(r0.account, "home");
	EXPECT_EQ(r0.status, "Done");
	EXPECT_EQ(r1.icon, error);
	EXPECT_EQ(r1.status, "Connection failed");
	EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(p->store), nullptr), 2);

	// Account names come from files and servers: shown as valid UTF-8.
	progress_dialog_append(p, nullptr, "caf\xe9", "ok");
	// In UTF-8 the byte 0xe9 opens a three-byte sequence, which the name ends without completing.
	// Only validity is checked, not which character takes its place.
	EXPECT_TRUE(g_utf8_validate(row_of(p, 2).account.c_str(), -1, nullptr));

	progress_dialog_set_label(p, "Retrieving message (1 / 3) (1.2KB / 5.0KB)");
	EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p->label)), "Retrieving message (1 / 3) (1.2KB / 5.0KB)");
	progress_dialog_set_label(p, nullptr);
	EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(p->label)), "");

	// Fractions outside 0 to 1 are clamped: 1.5 ends as 1.0 and -0.5 as 0.0. A float holds each of
	// these inputs exactly, so widening to double adds no rounding error.
	struct Case {
		void (*set)(ProgressDialog *, gfloat);
		gfloat in;
		double out;
	} cases[] = {
		{progress_dialog_set_percentage, 0.25f, 0.25},
		{progress_dialog_set_percentage, 1.0f, 1.0},
		{progress_dialog_set_percentage, 1.5f, 1.0},
		{progress_dialog_set_percentage, -0.5f, 0.0},
		{progress_dialog_set_value, 0.0f, 0.0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.in);
		c.set(p, c.in);
		EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(p->progressbar)), c.out);
	}

	// The rows hold their own references to the icons.
	progress_dialog_destroy(p);
	// Row 0 held a second reference, which must go with the dialog and leave just the test's own.
	// The count is read before the unref below, since that frees the pixbuf.
	EXPECT_EQ(G_OBJECT(done)->ref_count, 1u);
	g_object_unref(done);
	g_object_unref(error);
}

TEST(ProgressDialog, ShownWindowLaysOutItsParts)
{
	// Scrolling is animated otherwise, and the test would look mid-way.
	g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
	ProgressDialog *p = progress_dialog_create();
	gtk_window_set_title(GTK_WINDOW(p->window), "Retrieving new messages");
	for (int i = 0; i < 12; i++) {
		gchar *name = g_strdup_printf("account%d", i);
		progress_dialog_append(p, nullptr, name, "Standby");
		// Freed straight after the append, so the row must have its own copy of the name.
		g_free(name);
	}
	gtk_widget_show(p->window);
	// Mapping happens in the main loop, so poll for it, with a limit of 200 rounds so that a
	// window that never maps cannot hang the test.
	for (int i = 0; i < 200 && !gtk_widget_get_mapped(p->treeview); i++) {
		pump();
		g_usleep(2000);
	}
	// A mapped tree may still be waiting for its final size; these extra rounds let the layout
	// finish before it is measured.
	for (int i = 0; i < 20; i++) {
		pump();
		g_usleep(2000);
	}
	EXPECT_GE(gtk_widget_get_allocated_width(p->window), 450);
	EXPECT_GE(gtk_widget_get_allocated_height(gtk_widget_get_parent(p->treeview)), 120);

	// The last row scrolled into view.
	progress_dialog_scroll_to_row(p, 11);
	for (int i = 0; i < 20; i++) {
		pump();
		g_usleep(2000);
	}
	GtkTreePath *start = nullptr, *end = nullptr;
	// Stops here on failure, because the paths would still be null. On success both belong to the
	// caller.
	ASSERT_TRUE(gtk_tree_view_get_visible_range(GTK_TREE_VIEW(p->treeview), &start, &end));
	// The rows have no children, so the first index of the path is the row number, and 11 is the
	// last of the twelve.
	EXPECT_EQ(gtk_tree_path_get_indices(end)[0], 11);
	gtk_tree_path_free(start);
	gtk_tree_path_free(end);
	progress_dialog_destroy(p);
}

}  // namespace
