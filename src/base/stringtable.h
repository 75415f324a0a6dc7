#pragma once
// Reference-counted interning of short strings (XML tag and attribute names),
// so that many equal names cost one copy. Interned strings are compared by
// content, never by address.

#include <glib.h>

struct StringEntry {
	int ref_count;
	char *string;  // owned; also the entry's key
};

struct StringTable {
	GHashTable *hash_table;  // string content -> StringEntry
};

// A new empty table; free it with string_table_free.
StringTable *string_table_new(void);

// Frees every entry and the table, whatever the counts. NULL does nothing.
void string_table_free(StringTable *table);

// The interned copy of text: an equal entry gets one more reference, else a
// new entry with count 1 is made. Valid while its count is above zero; the
// caller releases it with string_table_free_string. NULL table or text: NULL.
const char *string_table_insert_string(StringTable *table, const char *text);

// Drops one reference to the entry equal to text; at zero the entry is freed
// (text may be the interned string itself). Unknown text is ignored.
void string_table_free_string(StringTable *table, const char *text);

// The count of the entry equal to text, 0 when there is none.
int string_table_get_ref_count(const StringTable *table, const char *text);
