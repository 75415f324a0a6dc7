/*
 * Tests custom mail headers, which are stored one per line as account number, name and value
 * separated by colons. The first tests convert between such lines and records and look headers up
 * by name in a list. The fixture tests then work on the file that all accounts share: reading
 * picks out one account's lines, and writing replaces that account's lines while carrying over
 * those of the others.
 */
#include "base/prefs_customheader.h"
#include "support/testhome.h"

#include <string>
#include <sys/stat.h>

using testsupport::read_file;
using testsupport::write_file;

namespace {

std::string str(const char *s)
{
	return s ? s : "(null)";
}

// The records go first, because freeing the list releases only its nodes.
void free_list(GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next)
		custom_header_free((CustomHeader *)cur->data);
	g_slist_free(list);
}

// Accepts NULL for name or value, since g_strdup passes NULL through. The caller frees the result
// with custom_header_free.
CustomHeader *make(int id, const char *name, const char *value)
{
	CustomHeader *ch = g_new0(CustomHeader, 1);
	ch->account_id = id;
	ch->name = g_strdup(name);
	ch->value = g_strdup(value);
	return ch;
}

TEST(CustomHeader, Parsing)
{
	struct Case {
		const char *line;
		bool ok;
		int id;
		const char *name;
		const char *value;
	};
	// The first two colons split the line, so "2:X-Foo: a:b: c" keeps "a:b: c" as its value. A
	// missing number counts as account 0, and an empty name or value becomes NULL. Blanks before
	// the name are removed but those after it stay. A number with other characters, a minus sign
	// or a size beyond int makes the whole line invalid.
	const Case cases[] = {
		{"2:X-Foo: a:b: c", true, 2, "X-Foo", "a:b: c"},
		{"  3:  Name :  val  \n", true, 3, "Name ", "val"},
		{":X-Zero: v", true, 0, "X-Zero", "v"},
		{"1::value", true, 1, nullptr, "value"},
		{"1:X-Empty:", true, 1, "X-Empty", nullptr},
		{"1:X-Empty:   ", true, 1, "X-Empty", nullptr},
		{"2:X-Foo", false, 0, nullptr, nullptr},
		{"abc:X: v", false, 0, nullptr, nullptr},
		{"1a:X: v", false, 0, nullptr, nullptr},
		{"-1:X: v", false, 0, nullptr, nullptr},
		{"99999999999:X: v", false, 0, nullptr, nullptr},
		{"no colon", false, 0, nullptr, nullptr},
		{"", false, 0, nullptr, nullptr},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(cases[i].line);
		CustomHeader *ch = custom_header_read_str(cases[i].line);
		ASSERT_EQ(ch != nullptr, cases[i].ok);
		if (!ch)
			continue;
		EXPECT_EQ(ch->account_id, cases[i].id);
		EXPECT_EQ(str(ch->name), str(cases[i].name));
		EXPECT_EQ(str(ch->value), str(cases[i].value));
		custom_header_free(ch);
	}
}

TEST(CustomHeader, TextFormAndFind)
{
	CustomHeader *a = make(4, "x-mine", "v: 1");
	CustomHeader *nameless = make(4, nullptr, "x");
	char *s = custom_header_get_str(a);
	EXPECT_STREQ(s, "4:x-mine: v: 1");
	g_free(s);
	s = custom_header_get_str(nameless);
	EXPECT_STREQ(s, "4:: x");
	g_free(s);

	// The nameless header stands first, so the search has to get past a NULL name to reach the
	// match.
	GSList *list = g_slist_append(g_slist_append(nullptr, nameless), a);
	EXPECT_EQ(custom_header_find(list, "X-MINE"), a);
	EXPECT_EQ(custom_header_find(list, ""), nullptr);
	EXPECT_EQ(custom_header_find(list, "X-Other"), nullptr);
	free_list(list);
	custom_header_free(nullptr);
}

class CustomHeaderFileTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(mkdir((home + "/.mirelant").c_str(), 0700), 0);
		rc = home + "/.mirelant/customheaderrc";
	}
	std::string rc;
};

TEST_F(CustomHeaderFileTest, ReadingTakesOnlyTheAccountsLines)
{
	GSList *list = g_slist_append(nullptr, make(2, "Old", "x"));
	// The old entry must be gone afterwards: reading replaces the list it is given and does not
	// append to it.
	prefs_custom_header_read_config(2, &list);  // no file: empty
	EXPECT_EQ(list, nullptr);

	write_file(rc, "2:X-A: one\n1:X-B: other\nbroken\n2:X-C:two:three\n");
	prefs_custom_header_read_config(2, &list);
	ASSERT_EQ(g_slist_length(list), 2u);
	EXPECT_STREQ(((CustomHeader *)list->data)->name, "X-A");
	EXPECT_STREQ(((CustomHeader *)list->next->data)->value, "two:three");
	free_list(list);
}

TEST_F(CustomHeaderFileTest, SavingKeepsTheOtherAccountsFirst)
{
	// Account 1's old line gives way to the new list. The line without colons and the one with a
	// blank after its number do not parse and are lost. Account 2's lines are kept and rewritten
	// in the standard form, with one blank before the value.
	write_file(rc, "2:X-A:   one\n1:X-Old: gone\nnot a header\n 3 :X-B: two\n2:X-C:x\n");
	// Without the removal of the line break, the rest of this value would become a separate line
	// in the file.
	GSList *mine = g_slist_append(nullptr, make(1, "X-New", "new\r\nBcc: forged"));
	mine = g_slist_append(mine, make(1, "X-Second", nullptr));
	prefs_custom_header_write_config(1, mine);
	EXPECT_EQ(read_file(rc), "2:X-A: one\n2:X-C: x\n1:X-New: newBcc: forged\n1:X-Second: \n");
	EXPECT_EQ(read_file(rc + ".bak"),
		  "2:X-A:   one\n1:X-Old: gone\nnot a header\n 3 :X-B: two\n2:X-C:x\n");
	struct stat st;
	ASSERT_EQ(stat(rc.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);

	GSList *back = nullptr;
	prefs_custom_header_read_config(1, &back);
	ASSERT_EQ(g_slist_length(back), 2u);
	EXPECT_STREQ(((CustomHeader *)back->data)->value, "newBcc: forged");
	// The NULL value was written as an empty one and comes back as NULL.
	EXPECT_EQ(((CustomHeader *)back->next->data)->value, nullptr);
	free_list(back);
	free_list(mine);
}

}  // namespace
