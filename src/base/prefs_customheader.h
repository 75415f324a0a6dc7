#pragma once
// Custom headers of the accounts, kept for all accounts in "customheaderrc",
// one "%i:%s: %s" line (account id, name, value) each. Each account holds
// its own list (a GSList of CustomHeader *) in its record; the account store
// passes its id and that list.

#include <glib.h>

struct CustomHeader {
	int account_id;
	char *name;   // g_malloc'd, NULL when empty
	char *value;  // g_malloc'd, NULL when empty
};

// Parses a line "id:name: value" (surrounding white space ignored; an empty
// id counts as 0; the value keeps its colons). NULL when the id is not a
// whole decimal number or a colon is missing. Free with custom_header_free.
CustomHeader *custom_header_read_str(const char *buf);
// The text form "%i:%s: %s" (NULL fields give empty ones), g_malloc'd.
char *custom_header_get_str(const CustomHeader *ch);
// The first header of list whose name equals header without regard to
// case, or NULL; a header without a name never matches. Not a copy.
CustomHeader *custom_header_find(GSList *header_list, const char *header);
// Frees the strings and the record; NULL does nothing.
void custom_header_free(CustomHeader *ch);

// Replaces *customhdr_list with the lines of "customheaderrc" that carry
// account_id, in file order (the old entries are freed); an empty list when
// the file does not exist. Lines that do not parse are skipped.
void prefs_custom_header_read_config(int account_id, GSList **customhdr_list);
// Rewrites "customheaderrc" through the safe writer: the other accounts'
// lines first (in canonical form), then customhdr_list as this account's.
// A failure is logged and leaves the old file.
void prefs_custom_header_write_config(int account_id, GSList *customhdr_list);
