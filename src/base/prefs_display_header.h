#pragma once
// The displayed-header list: which message headers the text pane shows above
// the body, in which order, kept in "dispheaderrc" (one entry a line, "-"
// before a hidden one) and held in prefs_common.display_header_list.

#include <glib.h>

struct DisplayHeaderProp {
	char *name;      // header name without colon (g_malloc'd)
	gboolean hidden;
};

// A new entry from its text form: a leading "-" makes it hidden. NULL for
// an empty name (an empty text or a lone "-"). Free with
// display_header_prop_free.
DisplayHeaderProp *display_header_prop_read_str(const char *buf);
// The text form ("-" + name when hidden), g_malloc'd.
char *display_header_prop_get_str(const DisplayHeaderProp *dp);
// Frees the name and the record; NULL does nothing.
void display_header_prop_free(DisplayHeaderProp *dp);

// Replaces prefs_common.display_header_list from "dispheaderrc", or with the
// built-in list (13 shown, 12 hidden) when the file does not exist. A file
// that cannot be read leaves the built-in list too.
void prefs_display_header_read_config(void);
// Writes prefs_common.display_header_list through the safe writer; a failure
// is logged and leaves the old file.
void prefs_display_header_write_config(void);
