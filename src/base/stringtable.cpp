/*
 * Keeps one counted copy of each distinct string in a hash table whose keys are the entries' own
 * strings. Each insert must be matched by one release, and the entry disappears with its last
 * reference.
 */
#include "base/stringtable.h"

#include "base/defs.h"

namespace {

void string_entry_free(gpointer data)
{
	auto *entry = static_cast<StringEntry *>(data);
	g_free(entry->string);
	g_free(entry);
}

}  // namespace

StringTable *string_table_new(void)
{
	auto *table = g_new0(StringTable, 1);
	// The key is the entry's own string, freed with the entry.
	table->hash_table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
						  string_entry_free);
	return table;
}

void string_table_free(StringTable *table)
{
	if (!table)
		return;
	g_hash_table_destroy(table->hash_table);
	g_free(table);
}

const char *string_table_insert_string(StringTable *table, const char *text)
{
	return_val_if_fail(table != NULL, nullptr);
	return_val_if_fail(text != NULL, nullptr);

	auto *entry = static_cast<StringEntry *>(g_hash_table_lookup(table->hash_table, text));
	if (entry) {
		entry->ref_count++;
		return entry->string;
	}
	entry = g_new0(StringEntry, 1);
	entry->ref_count = 1;
	entry->string = g_strdup(text);
	// Keyed by the copy, not by text, because the caller's buffer may not outlive the entry.
	g_hash_table_insert(table->hash_table, entry->string, entry);
	return entry->string;
}

void string_table_free_string(StringTable *table, const char *text)
{
	return_if_fail(table != NULL);
	if (!text)
		return;

	auto *entry = static_cast<StringEntry *>(g_hash_table_lookup(table->hash_table, text));
	if (!entry)
		return;
	// Inserting a name twice gives count 2; the first release leaves 1 and the second removes the
	// entry. text may point into that entry, so it must not be used after this.
	if (--entry->ref_count <= 0)
		g_hash_table_remove(table->hash_table, entry->string);
}

int string_table_get_ref_count(const StringTable *table, const char *text)
{
	if (!table || !text)
		return 0;
	auto *entry = static_cast<StringEntry *>(g_hash_table_lookup(table->hash_table, text));
	return entry ? entry->ref_count : 0;
}
