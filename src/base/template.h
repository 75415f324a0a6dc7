#pragma once
// Message templates, one file per template in the "templates" directory of
// the settings directory, named by list position ("1", "2", ...): header
// lines "Name:", "Subject:", "To:", an empty line, then the body.

#include <glib.h>

struct Template {
	char *name;     // g_malloc'd, never NULL
	char *subject;  // g_malloc'd, NULL when the file has no such line
	char *to;       // g_malloc'd, NULL when the file has no such line
	char *value;    // the body in the quote format language; never NULL
};

// Reads one template file (the whole body, of any length). NULL when it
// cannot be read, or with the warning "wrong template format" when it has
// no "Name:" line. Free with template_free.
Template *template_load(const char *filename);
// Frees the four strings and the record; NULL does nothing.
void template_free(Template *tmpl);
// Frees every template of the list and the list.
void template_clear_config(GSList *tmpl_list);

// Every template of the directory (created 0700 when missing), in numeric
// order of the file names (other names after them, by name; names that
// begin with "." are skipped). A new list owned by the caller; NULL when
// the directory cannot be made or read, or holds no template.
GSList *template_read_config(void);
// Rewrites the directory from the list: files "1", "2", ... in list order.
// Every file is written under a scratch name first; the old files are
// replaced only when all of them were written, so a failure leaves the old
// templates as they were.
void template_write_config(GSList *tmpl_list);
// The cached list, read on first use. Owned by the store: do not free.
GSList *template_get_config(void);
// Frees the cached list, writes tmpl_list to the directory and caches it;
// the store takes ownership of tmpl_list.
void template_set_config(GSList *tmpl_list);
