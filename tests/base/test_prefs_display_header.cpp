/*
 * Checks the list of header names chosen for display, held in prefs_common.display_header_list,
 * against its saved form in dispheaderrc. The fixture gives each test a temporary home and frees
 * the global list afterwards. The tests call the read and write functions and compare the list or
 * the file text, where a leading "-" marks a hidden header.
 */
#include "base/prefs_common.h"
#include "base/prefs_display_header.h"
#include "support/testhome.h"

#include <string>
#include <sys/stat.h>

using testsupport::read_file;
using testsupport::write_file;

namespace {

class DisplayHeaderTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(mkdir((home + "/.mirelant").c_str(), 0700), 0);
		rc = home + "/.mirelant/dispheaderrc";
	}
	void TearDown() override
	{
		// The list is global and outlives the test object, so the entries go first, then the
		// links, and the pointer is reset so the next test starts with none.
		for (GSList *cur = prefs_common.display_header_list; cur; cur = cur->next)
			display_header_prop_free((DisplayHeaderProp *)cur->data);
		g_slist_free(prefs_common.display_header_list);
		prefs_common.display_header_list = nullptr;
		TestHome::TearDown();
	}
	// The list in its text forms, one a line.
	std::string list_text()
	{
		std::string out;
		for (GSList *cur = prefs_common.display_header_list; cur; cur = cur->next) {
			char *s = display_header_prop_get_str((DisplayHeaderProp *)cur->data);
			out += std::string(s) + "\n";
			g_free(s);
		}
		return out;
	}
	std::string rc;
};

TEST_F(DisplayHeaderTest, BuiltInListWhenNoFile)
{
	prefs_display_header_read_config();
	// 13 headers to show and 12 hidden ones, as the written file below spells out.
	EXPECT_EQ(g_slist_length(prefs_common.display_header_list), 25u);
	prefs_display_header_write_config();
	EXPECT_EQ(read_file(rc),
		  "From\nTo\nCc\nReply-To\nNewsgroups\nFollowup-To\nSubject\nDate\nSender\n"
		  "Organization\nX-Mailer\nX-Newsreader\nUser-Agent\n"
		  "-Received\n-Message-Id\n-In-Reply-To\n-References\n-Mime-Version\n"
		  "-Content-Type\n-Content-Transfer-Encoding\n-X-UIDL\n-Precedence\n"
		  "-Status\n-Priority\n-X-Face\n");
	struct stat st;
	ASSERT_EQ(stat(rc.c_str(), &st), 0);
	// The mask drops the file type bits and leaves the permission bits.
	EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DisplayHeaderTest, ReadingReplacesTheList)
{
	// Trailing blanks are trimmed, while the empty line and the bare "-" give no entry. The blank
	// before "-Odd" is kept, so that dash is part of a shown name.
	write_file(rc, "Subject  \r\n\n-\n -Odd\n-X-Face\t\nFrom");
	prefs_display_header_read_config();
	prefs_display_header_read_config();  // read twice: nothing doubles
	EXPECT_EQ(list_text(), "Subject\n -Odd\n-X-Face\nFrom\n");
	DisplayHeaderProp *last =
		(DisplayHeaderProp *)g_slist_nth_data(prefs_common.display_header_list, 2);
	EXPECT_TRUE(last->hidden);
	EXPECT_STREQ(last->name, "X-Face");

	prefs_display_header_write_config();
	EXPECT_EQ(read_file(rc), "Subject\n -Odd\n-X-Face\nFrom\n");
	EXPECT_EQ(read_file(rc + ".bak"), "Subject  \r\n\n-\n -Odd\n-X-Face\t\nFrom");
}

TEST_F(DisplayHeaderTest, TextForm)
{
	EXPECT_EQ(display_header_prop_read_str(""), nullptr);
	EXPECT_EQ(display_header_prop_read_str("-"), nullptr);
	// One dash is taken as the hidden mark; the second belongs to the name.
	DisplayHeaderProp *dp = display_header_prop_read_str("--X");
	ASSERT_NE(dp, nullptr);
	EXPECT_STREQ(dp->name, "-X");
	EXPECT_TRUE(dp->hidden);
	char *s = display_header_prop_get_str(dp);
	EXPECT_STREQ(s, "--X");
	g_free(s);
	display_header_prop_free(dp);
	display_header_prop_free(nullptr);
}

TEST_F(DisplayHeaderTest, ANameWithALineBreakStaysOneLine)
{
	DisplayHeaderProp *dp = display_header_prop_read_str("X-A\nX-B");
	// The list now holds dp, so TearDown frees it.
	prefs_common.display_header_list = g_slist_append(nullptr, dp);
	prefs_display_header_write_config();
	// A line break kept in the name would read back as two headers.
	EXPECT_EQ(read_file(rc), "X-AX-B\n");
}

}  // namespace
