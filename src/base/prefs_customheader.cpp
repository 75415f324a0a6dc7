/*
 * Keeps the custom headers of all accounts in one shared file while each caller handles only the
 * list of its own account. Reading parses every line and keeps those with the wanted id. Writing
 * first reads back the entries of the other accounts, then writes them and the caller's list to a
 * new file that replaces the old one. Both directions use the same line format, so the parser and
 * the formatter have to change together.
 */
#include "base/prefs_customheader.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string rc_path()
{
	return std::string(get_rc_dir()) + G_DIR_SEPARATOR_S + CUSTOM_HEADER_RC;
}

void free_list(GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next)
		custom_header_free((CustomHeader *)cur->data);
	g_slist_free(list);
}

// The headers of the file that belong to account_id (keep_own) or to the
// other accounts, in file order; empty when the file cannot be opened.
GSList *read_file(int account_id, bool keep_own)
{
	std::string path = rc_path();
	FilePtr fp(fopen(path.c_str(), "rb"));
	if (!fp) {
		if (errno != ENOENT)
			FILE_OP_ERROR(path.c_str(), "fopen");
		return nullptr;
	}
	GSList *list = nullptr;
	std::string line;
	while (prefs_read_line(fp.get(), line)) {
		CustomHeader *ch = custom_header_read_str(line.c_str());
		if (!ch)
			continue;
		// Comparing the match with keep_own serves both callers: true keeps the account's entries,
		// false keeps everyone else's. An entry that is not kept is freed at once, as nothing else
		// points to it.
		if ((ch->account_id == account_id) == keep_own)
			list = g_slist_prepend(list, ch);
		else
			custom_header_free(ch);
	}
	// Prepending avoids a walk to the tail for each line; the reverse then restores file order.
	return g_slist_reverse(list);
}

bool write_list(FILE *fp, GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next) {
		char *text = custom_header_get_str((CustomHeader *)cur->data);
		std::string line = prefs_strip_line_breaks(text) + "\n";
		g_free(text);
		if (fputs(line.c_str(), fp) == EOF)
			return false;
	}
	return true;
}

}  // namespace

CustomHeader *custom_header_read_str(const char *buf)
{
	return_val_if_fail(buf != NULL, nullptr);

	std::unique_ptr<char, decltype(&g_free)> copy(g_strstrip(g_strdup(buf)), g_free);
	char *p = copy.get();

	char *colon = strchr(p, ':');
	if (!colon)
		return nullptr;
	*colon = '\0';
	long id = 0;
	if (*p) {
		// strtol alone would accept a sign, leading blanks or trailing text, so "-1" and "3x" are
		// turned down here first.
		for (const char *d = p; *d; d++)
			if (!g_ascii_isdigit(*d))
				return nullptr;
		// strtol sets errno only on failure, so an old value has to be cleared. Where long is 64
		// bits, 2147483648 is caught by the INT_MAX test; where it is 32 bits, by ERANGE.
		errno = 0;
		id = strtol(p, nullptr, 10);
		if (errno == ERANGE || id > INT_MAX)
			return nullptr;
	}

	char *name = colon + 1;
	while (*name == ' ')
		name++;
	char *name_end = strchr(name, ':');
	if (!name_end)
		return nullptr;
	*name_end = '\0';
	// Only the first two colons separate fields: "3:X-Foo: a:b" gives id 3, name "X-Foo" and value
	// "a:b".
	char *value = name_end + 1;
	while (*value == ' ')
		value++;

	CustomHeader *ch = g_new0(CustomHeader, 1);
	ch->account_id = (int)id;
	ch->name = *name ? g_strdup(name) : nullptr;
	ch->value = *value ? g_strdup(value) : nullptr;
	return ch;
}

char *custom_header_get_str(const CustomHeader *ch)
{
	return_val_if_fail(ch != NULL, nullptr);
	return g_strdup_printf("%i:%s: %s", ch->account_id,
			       ch->name ? ch->name : "", ch->value ? ch->value : "");
}

CustomHeader *custom_header_find(GSList *header_list, const char *header)
{
	return_val_if_fail(header != NULL, nullptr);
	for (GSList *cur = header_list; cur; cur = cur->next) {
		CustomHeader *ch = (CustomHeader *)cur->data;
		if (ch && ch->name && g_ascii_strcasecmp(ch->name, header) == 0)
			return ch;
	}
	return nullptr;
}

void custom_header_free(CustomHeader *ch)
{
	if (!ch)
		return;
	g_free(ch->name);
	g_free(ch->value);
	g_free(ch);
}

void prefs_custom_header_read_config(int account_id, GSList **customhdr_list)
{
	return_if_fail(customhdr_list != NULL);

	debug_print("Reading custom header configuration...\n");
	free_list(*customhdr_list);
	*customhdr_list = read_file(account_id, true);
}

void prefs_custom_header_write_config(int account_id, GSList *customhdr_list)
{
	debug_print("Writing custom header configuration...\n");

	// Has to happen before prefs_write_close puts the new file in place, or the other accounts'
	// entries would be gone.
	GSList *others = read_file(account_id, false);
	std::string path = rc_path();
	PrefFile *pfile = prefs_write_open(path.c_str());
	if (!pfile) {
		log_warning(_("failed to write configuration to file\n"));
		free_list(others);
		return;
	}
	// Each line takes its id from the entry, not from the account_id argument, so the entries of
	// customhdr_list must already carry that id.
	bool ok = write_list(pfile->fp, others) && write_list(pfile->fp, customhdr_list);
	free_list(others);
	if (!ok) {
		FILE_OP_ERROR(path.c_str(), "fputs || fputc");
		prefs_write_close_revert(pfile);
		return;
	}
	// The handle is released even on failure, so no revert may follow.
	if (prefs_write_close(pfile) < 0)
		log_warning(_("failed to write configuration to file\n"));
}
