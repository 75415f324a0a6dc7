/*
 * Tests the program-wide settings record and the command history kept in a file next to it. Each
 * test works in a temporary home: it writes or omits the two files, reads the settings into the
 * global record, and compares fields or saves and compares bytes. Dropping the record and reading
 * again stands for a restart of the program, so values seen afterwards come from disk. The
 * parameter table is walked directly in two tests, which lets them cover each key without naming
 * it.
 */
#include "base/defs.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "support/testhome.h"

#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using testsupport::read_file;
using testsupport::write_file;

namespace {

class PrefsCommonTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		rc_dir = home + "/.mirelant";
		ASSERT_EQ(mkdir(rc_dir.c_str(), 0700), 0);
		rc = rc_dir + "/mirelantrc";
		history = rc_dir + "/command_history";
	}
	void TearDown() override
	{
		// The record is global, so its strings and history are released here and the next test
		// starts from an empty one.
		forget();
		TestHome::TearDown();
	}
	// Drops every value read so far, as if the program started again.
	void forget()
	{
		// The table frees the strings it knows; the history is a separate list, so its strings and
		// then its nodes are freed by hand. Zeroing the record comes last, because it wipes the
		// pointers the earlier steps need. Assigning into the same object keeps the addresses in
		// the table valid.
		prefs_free(prefs_common_get_params());
		list_free_strings(prefs_common.open_command_history);
		g_list_free(prefs_common.open_command_history);
		prefs_common = PrefsCommon{};
	}
	void reread()
	{
		forget();
		prefs_common_read_config();
	}
	std::vector<std::string> history_list()
	{
		std::vector<std::string> out;
		for (GList *cur = prefs_common.open_command_history; cur; cur = cur->next)
			out.push_back((const char *)cur->data);
		return out;
	}
	std::string rc_dir;
	std::string rc;
	std::string history;
};

std::string str(const char *s)
{
	return s ? s : "(null)";
}

TEST_F(PrefsCommonTest, FirstSaveWritesEveryKeyWithItsDefault)
{
	int rows = 0;
	for (PrefParam *p = prefs_common_get_params(); p->name; p++)
		rows++;
	// Adding or removing a key means changing this count and the stored default file compared
	// below.
	EXPECT_EQ(rows, 121);

	prefs_common_read_config();
	EXPECT_EQ(str(prefs_common.outgoing_charset), "AUTO");
	EXPECT_EQ(prefs_common.receive_dialog_mode, 1);
	EXPECT_EQ(prefs_common.max_news_articles, 300);
	EXPECT_EQ(str(prefs_common.message_font), "Monospace 10");
	EXPECT_EQ(str(prefs_common.bold_font), "Sans Bold 9");
	EXPECT_EQ(prefs_common.widget_font, nullptr);
	EXPECT_EQ(str(prefs_common.ext_sendmail_cmd), "/usr/sbin/sendmail -t -i");
	EXPECT_EQ(str(prefs_common.signature_separator), "-- ");
	EXPECT_EQ(prefs_common.quote_level1_color, 0x0000b3);
	EXPECT_EQ(prefs_common.uri_color, 0x007f00);
	EXPECT_EQ(prefs_common.summary_col_show_number, 0);
	EXPECT_EQ(prefs_common.summary_col_pos_number, 7);
	EXPECT_EQ(prefs_common.open_command_history, nullptr);

	prefs_common_save_config();
	EXPECT_EQ(read_file(rc), read_file(MIRELANT_TEST_DATA "/prefs/mirelantrc.default"));
	// Saving creates the history file even when the list is empty.
	EXPECT_EQ(read_file(history), "");
}

// Every key, set to a value other than its default, comes back unchanged.
TEST_F(PrefsCommonTest, EveryKeyRoundTrips)
{
	prefs_common_read_config();
	PrefParam *params = prefs_common_get_params();
	std::map<std::string, std::string> want;
	// The row number goes into each numeric value, so two fields stored under each other's key
	// would be noticed.
	int i = 0;
	for (PrefParam *p = params; p->name; p++, i++) {
		switch (p->type) {
		case P_STRING: {
			char **field = (char **)p->data;
			// The value tries what a careless reader or writer would change: blanks at both ends,
			// a 2-byte character, an "=" sign, a printf directive, and a backslash followed by the
			// letter n.
			std::string v = std::string(" value of ") + p->name + " \xc3\xa9=%s\\n ";
			g_free(*field);
			*field = g_strdup(v.c_str());
			want[p->name] = v;
			break;
		}
		case P_INT:
		// Both types are stored as int. For row 5 the value is -1005, which also checks the sign.
		case P_ENUM:
			*(int *)p->data = -1000 - i;
			want[p->name] = std::to_string(-1000 - i);
			break;
		case P_BOOL:
			*(int *)p->data = !*(int *)p->data;
			want[p->name] = std::to_string(*(int *)p->data);
			break;
		// With 121 rows the largest possible value is 40120. That fits in 16 unsigned bits but
		// would turn negative if it were handled as signed.
		case P_USHORT:
			*(unsigned short *)p->data = 40000 + i;
			want[p->name] = std::to_string(40000 + i);
			break;
		case P_OTHER:
			break;
		}
	}
	prefs_common_save_config();
	// Without dropping the record first, the comparison could pass on values still in memory.
	reread();
	for (PrefParam *p = params; p->name; p++) {
		SCOPED_TRACE(p->name);
		std::string got;
		switch (p->type) {
		case P_STRING:
			got = str(*(char **)p->data);
			break;
		case P_INT:
		case P_ENUM:
		case P_BOOL:
			got = std::to_string(*(int *)p->data);
			break;
		case P_USHORT:
			got = std::to_string(*(unsigned short *)p->data);
			break;
		case P_OTHER:
			// The first loop stored no expectation for this type, so there is nothing to compare.
			continue;
		}
		EXPECT_EQ(got, want[p->name]);
	}
}

TEST_F(PrefsCommonTest, OtherBlocksStayByteForByte)
{
	const std::string before = "[Before]\nkey=1\n\n";
	const std::string after = "[After]\nmessage_font=-not-read\n";
	write_file(rc, before + "[Common]\nlinewrap_length=60\nconfirm_on_exit=0\n\n" + after);
	prefs_common_read_config();
	EXPECT_EQ(prefs_common.linewrap_length, 60);
	EXPECT_EQ(prefs_common.confirm_on_exit, 0);
	// The message_font line belongs to [After], so the default stays.
	EXPECT_EQ(str(prefs_common.message_font), "Monospace 10");
	prefs_common_save_config();

	std::string got = read_file(rc);
	// The block is rewritten in table order, so it begins with the table's first key, not with the
	// two keys that were in the file.
	EXPECT_EQ(got.rfind(before + "[Common]\nuse_ext_inc=0\n", 0), 0u);
	const std::string tail = "\next_editor_command=gedit %s\n\n" + after;
	EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
	EXPECT_EQ(read_file(rc + ".bak"), before + "[Common]\nlinewrap_length=60\nconfirm_on_exit=0\n\n" + after);
	reread();
	EXPECT_EQ(prefs_common.linewrap_length, 60);
}

TEST_F(PrefsCommonTest, XFontNamesFallBackToTheDefaults)
{
	// A value that starts with "-" is an old X font name and gives way to the default, which is
	// NULL for widget_font. "Serif 11" is kept.
	write_file(rc, "[Common]\nmessage_font=-misc-fixed-medium-r-normal--14-*-*-*-*-*-*-*\n"
		       "normal_font=Serif 11\nsmall_font=-*-helvetica-*\nwidget_font=-x-y\n");
	prefs_common_read_config();
	EXPECT_EQ(str(prefs_common.message_font), "Monospace 10");
	EXPECT_EQ(str(prefs_common.normal_font), "Serif 11");
	EXPECT_EQ(str(prefs_common.small_font), "Sans 8");
	EXPECT_EQ(prefs_common.widget_font, nullptr);
}

TEST_F(PrefsCommonTest, CommandHistory)
{
	struct Case {
		std::string file;
		std::vector<std::string> want;
	};
	std::string twenty;
	std::vector<std::string> last16;
	for (int i = 1; i <= 20; i++) {
		twenty += "cmd" + std::to_string(i) + "\n";
		// The history holds 16 entries. Of 20 lines the first four are dropped, leaving cmd5 to
		// cmd20.
		if (i > 4)
			last16.push_back("cmd" + std::to_string(i));
	}
	// The first case shows that blanks around a command are trimmed and lines with nothing else
	// are skipped.
	const Case cases[] = {
		{"  gimp '%s'  \n\n\t\nxv %s\n", {"gimp '%s'", "xv %s"}},
		{"a\nb\na\nc\n", {"b", "a", "c"}},  // a repeat stands at its last place
		{"no line end", {"no line end"}},
		{twenty, last16},
		{"", {}},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		write_file(history, cases[i].file);
		reread();
		EXPECT_EQ(history_list(), cases[i].want);
	}

	write_file(history, "first\nsecond\n");
	reread();
	// The new command goes to the front of the list. Its line break must be gone from the saved
	// file, or "forged" would come back as an entry of its own.
	prefs_common.open_command_history =
		add_history(prefs_common.open_command_history, "third\nforged");
	prefs_common_save_config();
	EXPECT_EQ(read_file(history), "thirdforged\nfirst\nsecond\n");
}

TEST_F(PrefsCommonTest, MissingHistoryGivesAnEmptyList)
{
	prefs_common_read_config();
	EXPECT_EQ(prefs_common.open_command_history, nullptr);
}

}  // namespace
