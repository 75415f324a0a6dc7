#pragma once
// The window that receiving and sending show while they talk to servers: a
// step label, a progress bar, one row per account with its status, and a
// Cancel button whose handler the user connects. Built hidden; its users
// decide when to show it and what the rows say.

#include <gtk/gtk.h>

// Columns of the row list.
enum {
	PROGRESS_COL_ICON,     // GdkPixbuf, may be NULL
	PROGRESS_COL_ACCOUNT,  // account name
	PROGRESS_COL_STATUS,   // status text
	PROGRESS_N_COLS
};

struct ProgressDialog {
	GtkWidget *window;      // the dialog window (not shown here)
	GtkWidget *label;       // the step label, empty at creation
	GtkWidget *cancel_btn;  // "Cancel"; its "clicked" handler is the user's
	GtkWidget *progressbar;
	GtkWidget *treeview;    // the list: icon, "Account", "Status"
	GtkListStore *store;    // the list's rows (owned by the tree view)
};

// Builds the hidden window. Freed by progress_dialog_destroy.
ProgressDialog *progress_dialog_create(void);

// The step label shows the text (NULL: empty; any bytes become valid UTF-8).
void progress_dialog_set_label(ProgressDialog *progress, const gchar *str);
// Sets the bar to a fraction done; both take 0.0 to 1.0 and clamp other
// values (set_value is kept for the callers that reset the bar with 0.0).
void progress_dialog_set_value(ProgressDialog *progress, gfloat value);
void progress_dialog_set_percentage(ProgressDialog *progress, gfloat percentage);

// Appends a row and returns its index (rows are never removed). The icon
// is referenced, not taken; NULL shows none.
gint progress_dialog_append(ProgressDialog *progress, GdkPixbuf *icon,
			    const gchar *account, const gchar *status);
// Change one row; an index that names no row changes nothing.
void progress_dialog_set_row_icon(ProgressDialog *progress, gint row, GdkPixbuf *icon);
void progress_dialog_set_row_status(ProgressDialog *progress, gint row, const gchar *status);
// Scrolls the list so that the row is visible at the bottom edge.
void progress_dialog_scroll_to_row(ProgressDialog *progress, gint row);

// Destroys the window and frees the record; NULL is ignored.
void progress_dialog_destroy(ProgressDialog *progress);
