#pragma once
// The layout of the message list's eight columns: which column stands at
// each display position and whether it is shown, stored in the
// summary_col_show_* and summary_col_pos_* fields of the common settings.

#include <glib.h>

// The message list's columns, in the order of the settings keys.
enum SummaryColumnType : int {
	COL_MARK = 0,
	COL_UNREAD = 1,
	COL_MIME = 2,
	COL_SUBJECT = 3,
	COL_FROM = 4,
	COL_DATE = 5,
	COL_SIZE = 6,
	COL_NUMBER = 7
};

constexpr int N_SUMMARY_COLS = 8;

struct SummaryColumnState {
	SummaryColumnType type;
	gboolean visible;
};

// The stored layout, indexed by display position. When the stored positions
// are not a permutation of 0..7 the warning "Wrong column position" is
// logged, the default layout is stored and returned. The array is static
// and overwritten by the next call: copy it.
SummaryColumnState *prefs_summary_column_get_config(void);
// Stores a layout of N_SUMMARY_COLS slots into the common settings (slot i
// gives its type position i); the caller saves and applies it. A slot with
// a type outside the enumeration is an argument error and nothing is stored.
void prefs_summary_column_set_config(const SummaryColumnState *state);
