/*
 * Converts between the saved column fields, keyed by column type, and an array keyed by display
 * position. Reading inverts the saved mapping and checks it; a layout that does not fit is
 * replaced by the defaults, stored through the same writer that callers use.
 */
#include "base/prefs_summary_column.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"

namespace {

const SummaryColumnState default_state[N_SUMMARY_COLS] = {
	{COL_MARK, TRUE},
	{COL_UNREAD, TRUE},
	{COL_MIME, TRUE},
	{COL_SUBJECT, TRUE},
	{COL_FROM, TRUE},
	{COL_DATE, TRUE},
	{COL_SIZE, TRUE},
	{COL_NUMBER, FALSE},
};

// The settings fields of each column type, in type order.
int *show_field(int type)
{
	// The type is the index, so the order here must follow the enumeration.
	int *fields[N_SUMMARY_COLS] = {
		&prefs_common.summary_col_show_mark, &prefs_common.summary_col_show_unread,
		&prefs_common.summary_col_show_mime, &prefs_common.summary_col_show_subject,
		&prefs_common.summary_col_show_from, &prefs_common.summary_col_show_date,
		&prefs_common.summary_col_show_size, &prefs_common.summary_col_show_number,
	};
	return fields[type];
}

int *pos_field(int type)
{
	int *fields[N_SUMMARY_COLS] = {
		&prefs_common.summary_col_pos_mark, &prefs_common.summary_col_pos_unread,
		&prefs_common.summary_col_pos_mime, &prefs_common.summary_col_pos_subject,
		&prefs_common.summary_col_pos_from, &prefs_common.summary_col_pos_date,
		&prefs_common.summary_col_pos_size, &prefs_common.summary_col_pos_number,
	};
	return fields[type];
}

SummaryColumnState state[N_SUMMARY_COLS];

}  // namespace

SummaryColumnState *prefs_summary_column_get_config(void)
{
	bool filled[N_SUMMARY_COLS] = {};
	for (int type = 0; type < N_SUMMARY_COLS; type++) {
		int pos = *pos_field(type);
		// Eight types with eight different positions in range fill every slot, so passing this
		// test for each type proves the layout complete. With mark and subject both at 3, subject
		// finds slot 3 taken and the defaults replace everything.
		if (pos < 0 || pos >= N_SUMMARY_COLS || filled[pos]) {
			log_warning(_("Wrong column position\n"));
			prefs_summary_column_set_config(default_state);
			for (int i = 0; i < N_SUMMARY_COLS; i++)
				state[i] = default_state[i];
			return state;
		}
		filled[pos] = true;
		state[pos].type = (SummaryColumnType)type;
		state[pos].visible = *show_field(type) ? TRUE : FALSE;
	}
	return state;
}

void prefs_summary_column_set_config(const SummaryColumnState *new_state)
{
	return_if_fail(new_state != NULL);
	// All slots are checked before the first is stored, so a bad type cannot leave the fields half
	// changed.
	for (int i = 0; i < N_SUMMARY_COLS; i++)
		return_if_fail(new_state[i].type >= 0 && new_state[i].type < N_SUMMARY_COLS);

	for (int i = 0; i < N_SUMMARY_COLS; i++) {
		*show_field(new_state[i].type) = new_state[i].visible ? 1 : 0;
		*pos_field(new_state[i].type) = i;
	}
}
