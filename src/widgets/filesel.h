#pragma once
// The program's modal file chooser, one at a time.

#include <gtk/gtk.h>

// Asks for a file to open (GTK_FILE_CHOOSER_ACTION_OPEN) or to save to
// (GTK_FILE_CHOOSER_ACTION_SAVE). The chooser starts in the directory of the
// last accepted choice (at first the start-up directory); file, when given,
// is preset: a bare name lands in that directory, a path is taken as it is.
// Returns the chosen path, owned by this module and valid until the next
// call (callers copy it), or NULL when the user cancelled (Cancel, Escape,
// the close button), chose an empty name, or a chooser is already open.
// Asking before an existing file is overwritten is left to the caller.
const gchar *filesel_select_file(const gchar *title, const gchar *file,
				 GtkFileChooserAction action);
