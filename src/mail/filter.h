#pragma once
// Filter rules: up to two header conditions joined by AND or OR, naming a
// destination folder or that the message is not to be received; the first
// rule that matches decides. Also the rule file "filterrc" in the settings
// directory (one rule per line, nine tab-separated fields; the older
// six-field lines are still read), whose list is
// prefs_common.filter_rule_list.

#include <glib.h>

struct FolderItem;

// flag1 / flag2 bits.
constexpr int FLT_CONTAIN = 1 << 0;    // set: "contains"; clear: "not contain"
constexpr int FLT_CASE_SENS = 1 << 1;  // set: exact case

enum FilterCond { FLT_AND = 0, FLT_OR = 1 };
enum FilterAction { FLT_MOVE = 0, FLT_NOTRECV = 1, FLT_DELETE = 2 };

// The dest of a do-not-receive rule, and the path of the marker folder
// filter_get_dest_folder returns for it.
#define FILTER_NOT_RECEIVE "//NOT_RECEIVE//"

// Strings are g_malloc'd and owned by the rule, NULL when empty.
struct Filter {
	char *name1;  // first header name without colon; required
	char *body1;  // first keyword; NULL matches any value
	char *name2;  // second header name; NULL: no second condition
	char *body2;
	int flag1;
	int flag2;
	int cond;     // FilterCond
	char *dest;   // folder path in the default store, or FILTER_NOT_RECEIVE
	int action;   // FilterAction
};

// The folder the first matching rule names (looked up in the default
// store), the marker folder (path FILTER_NOT_RECEIVE, kept for the run) for
// a do-not-receive rule, or NULL: no rule matches, no rules, the file
// cannot be read, or the rule's folder does not exist.
FolderItem *filter_get_dest_folder(GSList *fltlist, const char *file);
// TRUE when the rule matches the message's list of Header (names compared
// without case). A rule without name1 matches nothing.
gboolean filter_match_condition(Filter *filter, GSList *hlist);

// NULL when every field of the rule can be stored in "filterrc", else the
// reason (translated, static): a tab or line break in a field would split
// the line.
const char *filter_get_store_error(const Filter *filter);
// The rule's "filterrc" line without line end (g_free); NULL for a rule
// that cannot be stored (see filter_get_store_error).
char *filter_get_str(Filter *filter);
// A new rule from one line without its line end, or NULL when the line has
// fewer than six fields, or a seventh but not all of the last three.
Filter *filter_read_str(const char *str);
// Frees the strings and the rule; NULL is ignored.
void filter_free(Filter *filter);

// Replaces prefs_common.filter_rule_list with the rules of "filterrc"; a
// missing or unreadable file leaves the list as it is.
void prefs_filter_read_config(void);
// Writes prefs_common.filter_rule_list to "filterrc" through the safe
// writer; a failure is logged and leaves the old file. A rule that cannot
// be stored is left out with a warning.
void prefs_filter_write_config(void);
