/*
 * Checks how the summary list's column order and visibility move between prefs_common and an array
 * indexed by slot. The preferences hold one position and one visibility flag for each column type,
 * and the getter turns these round into slot order. The fixture resets both sets of fields before
 * each test and collects logged warnings, so a test can also see when a bad layout was refused.
 */
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/prefs_summary_column.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string warnings;

void catch_warning(const char *text, LogType type)
{
	if (type == LOG_WARNING)
		warnings += text;
}

// Indexed by column type, so the order here has to follow the SummaryColumnType values;
// show_fields below keeps the same order.
int *pos_fields[N_SUMMARY_COLS] = {
	&prefs_common.summary_col_pos_mark, &prefs_common.summary_col_pos_unread,
	&prefs_common.summary_col_pos_mime, &prefs_common.summary_col_pos_subject,
	&prefs_common.summary_col_pos_from, &prefs_common.summary_col_pos_date,
	&prefs_common.summary_col_pos_size, &prefs_common.summary_col_pos_number,
};
int *show_fields[N_SUMMARY_COLS] = {
	&prefs_common.summary_col_show_mark, &prefs_common.summary_col_show_unread,
	&prefs_common.summary_col_show_mime, &prefs_common.summary_col_show_subject,
	&prefs_common.summary_col_show_from, &prefs_common.summary_col_show_date,
	&prefs_common.summary_col_show_size, &prefs_common.summary_col_show_number,
};

class SummaryColumnTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		warnings.clear();
		LogHooks hooks = {catch_warning, nullptr};
		log_set_hooks(&hooks);
		// Type t sits in slot t, with every column visible but COL_NUMBER. This equals the
		// built-in default.
		set_positions({0, 1, 2, 3, 4, 5, 6, 7});
		for (int t = 0; t < N_SUMMARY_COLS; t++)
			*show_fields[t] = t != COL_NUMBER;
	}
	void TearDown() override { log_set_hooks(nullptr); }
	void set_positions(std::initializer_list<int> pos)
	{
		// The n-th value is the slot of column type n, not the type found in slot n.
		int t = 0;
		for (int p : pos)
			*pos_fields[t++] = p;
	}
	// "type:visible" of every slot.
	std::string layout(const SummaryColumnState *s)
	{
		std::string out;
		for (int i = 0; i < N_SUMMARY_COLS; i++)
			out += std::to_string(s[i].type) + (s[i].visible ? "+ " : "- ");
		return out;
	}
};

TEST_F(SummaryColumnTest, StoredLayoutIsReturnedBySlot)
{
	EXPECT_EQ(layout(prefs_summary_column_get_config()), "0+ 1+ 2+ 3+ 4+ 5+ 6+ 7- ");
	// Type 0 goes to slot 7 and type 7 to slot 0, so the text runs from 7 down to 0. Types 7 and 0
	// are both hidden.
	set_positions({7, 6, 5, 4, 3, 2, 1, 0});
	prefs_common.summary_col_show_mark = 0;
	EXPECT_EQ(layout(prefs_summary_column_get_config()), "7- 6+ 5+ 4+ 3+ 2+ 1+ 0- ");
	EXPECT_EQ(warnings, "");
}

TEST_F(SummaryColumnTest, WrongPositionsFallBackToTheDefault)
{
	// In turn: slot 0 used twice, a slot one past the last, and a negative slot.
	for (auto bad : {std::initializer_list<int>{0, 0, 2, 3, 4, 5, 6, 7},
			 std::initializer_list<int>{0, 1, 2, 3, 4, 5, 6, 8},
			 std::initializer_list<int>{-1, 1, 2, 3, 4, 5, 6, 7}}) {
		warnings.clear();
		set_positions(bad);
		// Both flags differ from the default, which shows that the fallback resets visibility as
		// well as positions.
		prefs_common.summary_col_show_date = 0;
		prefs_common.summary_col_show_number = 1;
		EXPECT_EQ(layout(prefs_summary_column_get_config()), "0+ 1+ 2+ 3+ 4+ 5+ 6+ 7- ");
		EXPECT_EQ(warnings, "Wrong column position\n");
		for (int t = 0; t < N_SUMMARY_COLS; t++) {
			EXPECT_EQ(*pos_fields[t], t);  // the default is stored too
			EXPECT_EQ(*show_fields[t], t != COL_NUMBER);
		}
	}
}

TEST_F(SummaryColumnTest, SettingStoresPositionsAndVisibility)
{
	// Here the index is the slot: COL_NUMBER stands third, so its stored position becomes 2.
	const SummaryColumnState state[N_SUMMARY_COLS] = {
		{COL_SUBJECT, TRUE}, {COL_FROM, FALSE}, {COL_NUMBER, TRUE}, {COL_MARK, TRUE},
		{COL_UNREAD, TRUE}, {COL_MIME, FALSE}, {COL_DATE, TRUE}, {COL_SIZE, TRUE},
	};
	prefs_summary_column_set_config(state);
	EXPECT_EQ(prefs_common.summary_col_pos_subject, 0);
	EXPECT_EQ(prefs_common.summary_col_pos_number, 2);
	EXPECT_EQ(prefs_common.summary_col_show_from, 0);
	EXPECT_EQ(prefs_common.summary_col_show_number, 1);
	EXPECT_EQ(layout(prefs_summary_column_get_config()), layout(state));

	SummaryColumnState bad[N_SUMMARY_COLS];
	std::copy(state, state + N_SUMMARY_COLS, bad);
	// Valid types run from 0 to 7. The seven good entries before this one must not be stored
	// either.
	bad[7].type = (SummaryColumnType)8;
	prefs_summary_column_set_config(bad);  // refused whole
	EXPECT_EQ(layout(prefs_summary_column_get_config()), layout(state));
}

}  // namespace
