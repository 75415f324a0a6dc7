#pragma once
// Asks the user for one line of text in a modal dialog. One window serves
// every request: built on first use, hidden between requests, never
// destroyed. Does not hold the receive lock.

#include <gtk/gtk.h>

// Each returns a new string (g_free) with the accepted text, or NULL when
// the user cancelled (Cancel, Escape, the close button), accepted an empty
// text, or the dialog is already in use for another request (nothing is
// shown then). default_string may be NULL.

// A visible entry.
gchar *input_dialog(const gchar *title, const gchar *message, const gchar *default_string);
// An entry whose characters are hidden, for passwords: its text is never
// written to any output and is cleared from the entry after the request.
gchar *input_dialog_with_invisible(const gchar *title, const gchar *message,
				   const gchar *default_string);
// An editable drop-down list offering the strings of list (gchar*, not
// taken); a NULL list offers one empty choice. The answer is the list
// entry's text, which the user may also type.
gchar *input_dialog_combo(const gchar *title, const gchar *message,
			  const gchar *default_string, GList *list);
