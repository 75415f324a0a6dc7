/*
 * Decides where a message goes by testing its headers against a list of rules, and keeps that list
 * on disk as tab-separated lines. A message file is parsed into a header list once, then the rules
 * are tried in list order until one matches. Reading and writing mirror each other: the writer
 * joins the fields with tabs, the reader splits at the same tabs, and a rule whose text would
 * break this layout is refused before it reaches the file. The rule list in prefs_common is shared
 * state and is replaced as a whole on reading, so a pointer to an old rule does not survive a
 * reload.
 */
#include "mail/filter.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/procheader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef bool (*StrFindFunc)(const char *haystack, const char *needle);

bool strfind(const char *haystack, const char *needle)
{
	return strstr(haystack, needle) != nullptr;
}

bool strnotfind(const char *haystack, const char *needle)
{
	return strstr(haystack, needle) == nullptr;
}

bool strcasefind(const char *haystack, const char *needle)
{
	return mir::strcasestr(haystack, needle) != nullptr;
}

bool strcasenotfind(const char *haystack, const char *needle)
{
	return mir::strcasestr(haystack, needle) == nullptr;
}

StrFindFunc find_func_for(int flag)
{
	// A flag value of 3 gives an exact-case "contains", 2 an exact-case "not contain", 1 a
	// "contains" that ignores case, and 0 a "not contain" that ignores case.
	if (flag & FLT_CASE_SENS)
		return (flag & FLT_CONTAIN) ? strfind : strnotfind;
	return (flag & FLT_CONTAIN) ? strcasefind : strcasenotfind;
}

bool condition_met(const Header *header, const char *name, const char *body, StrFindFunc func)
{
	if (!header->name || g_ascii_strcasecmp(header->name, name) != 0)
		return false;
	// A NULL keyword asks only that the header is there, whatever the flags say. A NULL header
	// body is searched as an empty string, since strstr must not be given NULL.
	return !body || func(header->body ? header->body : "", body);
}

char *dup_or_null(const std::string &s)
{
	return s.empty() ? nullptr : g_strdup(s.c_str());
}

bool has_line_breaking_char(const char *s)
{
	return s && strpbrk(s, "\t\r\n") != nullptr;
}

FolderItem *not_receive_folder()
{
	// One marker for the run; callers compare its path.
	static FolderItem *marker = folder_item_new(nullptr, FILTER_NOT_RECEIVE);
	return marker;
}

std::string filter_rc_path()
{
	return std::string(get_rc_dir()) + G_DIR_SEPARATOR_S FILTER_RC;
}

void free_rule_list()
{
	for (GSList *cur = prefs_common.filter_rule_list; cur; cur = cur->next)
		filter_free(static_cast<Filter *>(cur->data));
	g_slist_free(prefs_common.filter_rule_list);
	prefs_common.filter_rule_list = nullptr;
}

}  // namespace

FolderItem *filter_get_dest_folder(GSList *fltlist, const char *file)
{
	// With no rules the message file is not even opened.
	if (!fltlist)
		return nullptr;
	return_val_if_fail(file != NULL, nullptr);

	GSList *hlist = procheader_get_header_list_from_file(file);
	if (!hlist)
		return nullptr;

	FolderItem *dest = nullptr;
	for (GSList *cur = fltlist; cur; cur = cur->next) {
		auto *filter = static_cast<Filter *>(cur->data);
		if (!filter || !filter_match_condition(filter, hlist))
			continue;
		if (filter->action == FLT_NOTRECV)
			dest = not_receive_folder();
		else if (filter->dest)
			dest = folder_find_item_from_path(filter->dest);
		// The first match ends the search even when it gives no folder: later rules are not tried
		// if this one has no dest or its folder is not found.
		break;
	}
	procheader_header_list_destroy(hlist);
	return dest;
}

gboolean filter_match_condition(Filter *filter, GSList *hlist)
{
	return_val_if_fail(filter != NULL, FALSE);
	return_val_if_fail(filter->name1 != NULL, FALSE);

	StrFindFunc func1 = find_func_for(filter->flag1);
	StrFindFunc func2 = find_func_for(filter->flag2);

	// The two conditions may be met by different headers, such as From for one and Subject for the
	// other, so each result is carried along the list. A missing second name counts as met from
	// the start.
	if (filter->cond == FLT_AND) {
		bool met1 = false;
		bool met2 = filter->name2 == nullptr;
		for (GSList *cur = hlist; cur; cur = cur->next) {
			auto *header = static_cast<Header *>(cur->data);
			if (!met1 && condition_met(header, filter->name1, filter->body1, func1))
				met1 = true;
			if (!met2 && condition_met(header, filter->name2, filter->body2, func2))
				met2 = true;
			if (met1 && met2)
				return TRUE;
		}
		return FALSE;
	}
	if (filter->cond == FLT_OR) {
		for (GSList *cur = hlist; cur; cur = cur->next) {
			auto *header = static_cast<Header *>(cur->data);
			if (condition_met(header, filter->name1, filter->body1, func1))
				return TRUE;
			// Here a missing second name must not count as met, or a rule with one condition would
			// match every message that has a header.
			if (filter->name2 &&
			    condition_met(header, filter->name2, filter->body2, func2))
				return TRUE;
		}
		return FALSE;
	}
	return FALSE;
}

const char *filter_get_store_error(const Filter *filter)
{
	return_val_if_fail(filter != NULL, _("No filter rule."));
	if (has_line_breaking_char(filter->name1) || has_line_breaking_char(filter->body1) ||
	    has_line_breaking_char(filter->name2) || has_line_breaking_char(filter->body2) ||
	    has_line_breaking_char(filter->dest))
		return _("A filter rule cannot hold a tab or a line break.");
	return nullptr;
}

char *filter_get_str(Filter *filter)
{
	return_val_if_fail(filter != NULL, nullptr);
	if (filter_get_store_error(filter))
		return nullptr;

	// A blank operator marks a rule without a second condition. It reads back as FLT_AND, as does
	// anything but '|'.
	char op = ' ';
	if (filter->name2)
		op = filter->cond == FLT_OR ? '|' : '&';
	char action;
	switch (filter->action) {
	case FLT_MOVE: action = 'm'; break;
	case FLT_NOTRECV: action = 'n'; break;
	case FLT_DELETE: action = 'd'; break;
	default: action = ' '; break;
	}
	// NULL is written as an empty field, which dup_or_null turns back into NULL on reading.
	auto s = [](const char *v) { return v ? v : ""; };
	// A rule moving Subject containing "sale" to "ads", with both flags 1, gives the fields
	// Subject, sale, a blank, two empty ones, ads, 1, 1 and m.
	return g_strdup_printf("%s\t%s\t%c\t%s\t%s\t%s\t%d\t%d\t%c", s(filter->name1),
			       s(filter->body1), op, s(filter->name2), s(filter->body2),
			       s(filter->dest), filter->flag1, filter->flag2, action);
}

Filter *filter_read_str(const char *str)
{
	return_val_if_fail(str != NULL, nullptr);

	std::string line = str;
	std::vector<std::string> fields;
	size_t pos = 0;
	// Each of the first five fields must end in a tab; the sixth may run to the end of the line.
	for (int i = 0; i < 5; i++) {
		size_t tab = line.find('\t', pos);
		if (tab == std::string::npos)
			return nullptr;
		fields.push_back(line.substr(pos, tab - pos));
		pos = tab + 1;
	}
	std::string dest = line.substr(pos);
	std::string flag1, flag2, action;
	bool has_tail = false;
	size_t tab = dest.find('\t');
	// A tab after the sixth field marks the longer form, which then needs two more tabs. Text
	// after a ninth field is dropped.
	if (tab != std::string::npos) {
		std::string rest = dest.substr(tab + 1);
		dest.resize(tab);
		size_t t1 = rest.find('\t');
		if (t1 == std::string::npos)
			return nullptr;
		size_t t2 = rest.find('\t', t1 + 1);
		if (t2 == std::string::npos)
			return nullptr;
		flag1 = rest.substr(0, t1);
		flag2 = rest.substr(t1 + 1, t2 - t1 - 1);
		action = rest.substr(t2 + 1);
		size_t t3 = action.find('\t');
		if (t3 != std::string::npos)
			action.resize(t3);
		has_tail = true;
	}

	auto *filter = g_new0(Filter, 1);
	// An empty first field still gives a rule, but its NULL name1 makes filter_match_condition
	// reject it.
	filter->name1 = dup_or_null(fields[0]);
	filter->body1 = dup_or_null(fields[1]);
	// Indexing an empty string at 0 yields the terminating zero, so an empty operator field is
	// allowed.
	filter->cond = fields[2][0] == '|' ? FLT_OR : FLT_AND;
	filter->name2 = dup_or_null(fields[3]);
	filter->body2 = dup_or_null(fields[4]);
	filter->dest = dup_or_null(dest);
	filter->flag1 = has_tail ? (int)strtoul(flag1.c_str(), nullptr, 10) : FLT_CONTAIN;
	filter->flag2 = has_tail ? (int)strtoul(flag2.c_str(), nullptr, 10) : FLT_CONTAIN;
	// The action is first derived from dest, which is all that a six-field line offers. A known
	// letter then overrides it; an unknown one is logged and the derived action stays.
	filter->action = dest == FILTER_NOT_RECEIVE ? FLT_NOTRECV : FLT_MOVE;
	if (has_tail && !action.empty()) {
		switch (action[0]) {
		case 'm': filter->action = FLT_MOVE; break;
		case 'n': filter->action = FLT_NOTRECV; break;
		case 'd': filter->action = FLT_DELETE; break;
		default: log_warning(_("Invalid action: `%c'\n"), action[0]); break;
		}
	}
	return filter;
}

void filter_free(Filter *filter)
{
	if (!filter)
		return;
	g_free(filter->name1);
	g_free(filter->body1);
	g_free(filter->name2);
	g_free(filter->body2);
	g_free(filter->dest);
	g_free(filter);
}

void prefs_filter_read_config(void)
{
	debug_print("Reading filter configuration...\n");

	std::string path = filter_rc_path();
	FILE *fp = fopen(path.c_str(), "rb");
	if (!fp) {
		if (errno != ENOENT)
			FILE_OP_ERROR(path.c_str(), "fopen");
		return;
	}

	// The old rules go only once the file is open, so a failed open leaves the list untouched.
	free_rule_list();
	GSList *rules = nullptr;
	std::string line;
	while (prefs_read_line(fp, line)) {
		while (!line.empty() && g_ascii_isspace(line.back()))
			line.pop_back();
		Filter *filter = filter_read_str(line.c_str());
		// Prepending and reversing at the end keeps the file's order, which matters because the
		// first match wins, without walking the list for each rule.
		if (filter)
			rules = g_slist_prepend(rules, filter);
	}
	fclose(fp);
	prefs_common.filter_rule_list = g_slist_reverse(rules);
}

void prefs_filter_write_config(void)
{
	debug_print("Writing filter configuration...\n");

	std::string path = filter_rc_path();
	PrefFile *pfile = prefs_write_open(path.c_str());
	if (!pfile) {
		log_warning(_("failed to write configuration to file\n"));
		return;
	}
	for (GSList *cur = prefs_common.filter_rule_list; cur; cur = cur->next) {
		auto *filter = static_cast<Filter *>(cur->data);
		if (!filter)
			continue;
		char *str = filter_get_str(filter);
		if (!str) {
			log_warning(_("filter rule not saved: %s\n"), filter_get_store_error(filter));
			continue;
		}
		// One failed write gives up the whole new file, so a shortened rule list never takes the
		// place of the old one.
		bool ok = fputs(str, pfile->fp) != EOF && fputc('\n', pfile->fp) != EOF;
		g_free(str);
		if (!ok) {
			FILE_OP_ERROR(path.c_str(), "fputs || fputc");
			prefs_write_close_revert(pfile);
			return;
		}
	}
	if (prefs_write_close(pfile) < 0)
		log_warning(_("failed to write configuration to file\n"));
}
