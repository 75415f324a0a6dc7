// Filter rules: the "filterrc" line format both ways, matching, choosing
// the destination, and the rule file.
#include "mail/filter.h"

#include "base/prefs_common.h"
#include "mail/procheader.h"
#include "mh_fixture.h"
#include "support/logcapture.h"

using namespace mhtest;
using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Building a std::string from a null pointer is undefined, so null becomes a marker text. That
// also keeps a null field distinct from an empty one in the comparisons.
std::string s(const char *v)
{
	return v ? v : "<NULL>";
}

}  // namespace

// Each line is parsed, compared field by field and written back. A line with six fields gets the
// defaults on writing: the second case ends at the destination, reads as flags 1 and 1, takes its
// action from that destination and comes back with 1, 1 and n added.
TEST(FilterLine, ReadAndWriteBack)
{
	struct Case {
		const char *line;
		const char *name1, *body1, *name2, *body2, *dest;
		int flag1, flag2, cond, action;
		const char *written;  // NULL: the line itself
	} cases[] = {
		{"Subject\tkeyword\t \t\t\tlists/dev\t1\t1\tm", "Subject", "keyword", nullptr, nullptr,
		 "lists/dev", 1, 1, FLT_AND, FLT_MOVE, nullptr},
		{"From\tspam\t&\tTo\tme\t//NOT_RECEIVE//", "From", "spam", "To", "me", FILTER_NOT_RECEIVE, 1, 1,
		 FLT_AND, FLT_NOTRECV, "From\tspam\t&\tTo\tme\t//NOT_RECEIVE//\t1\t1\tn"},
		{"From\ta\t|\tCc\tb\tinbox\t3\t0\td", "From", "a", "Cc", "b", "inbox", 3, 0, FLT_OR, FLT_DELETE,
		 nullptr},
		{"\tx\t \t\t\tinbox\t1\t1\tm", nullptr, "x", nullptr, nullptr, "inbox", 1, 1, FLT_AND, FLT_MOVE,
		 nullptr},
		{"Subject\tx\t \t\t\tinbox\t1\t1\tm\textra\tmore", "Subject", "x", nullptr, nullptr, "inbox", 1, 1,
		 FLT_AND, FLT_MOVE, "Subject\tx\t \t\t\tinbox\t1\t1\tm"},
		{"Subject\t\t \t\t\t\t0\t2\tn", "Subject", nullptr, nullptr, nullptr, nullptr, 0, 2, FLT_AND,
		 FLT_NOTRECV, nullptr},
		// A name2 without operator character stays AND.
		{"Subject\tx\t\tTo\ty\tinbox", "Subject", "x", "To", "y", "inbox", 1, 1, FLT_AND, FLT_MOVE,
		 "Subject\tx\t&\tTo\ty\tinbox\t1\t1\tm"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		Filter *f = filter_read_str(c.line);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(s(f->name1), s(c.name1));
		EXPECT_EQ(s(f->body1), s(c.body1));
		EXPECT_EQ(s(f->name2), s(c.name2));
		EXPECT_EQ(s(f->body2), s(c.body2));
		EXPECT_EQ(s(f->dest), s(c.dest));
		EXPECT_EQ(f->flag1, c.flag1);
		EXPECT_EQ(f->flag2, c.flag2);
		EXPECT_EQ(f->cond, c.cond);
		EXPECT_EQ(f->action, c.action);
		char *back = filter_get_str(f);
		// A null written means the line must come back unchanged. The case with eleven fields has
		// its own text because the two extra ones are dropped.
		EXPECT_EQ(s(back), c.written ? c.written : c.line);
		g_free(back);
		filter_free(f);
	}

	// These have zero or one, five, seven and eight fields. The accepted lines above have six,
	// nine or more, so a tail of flags without its action letter is refused as a whole.
	for (const char *bad : {"", "Subject", "a\tb\tc\td\te", "a\tb\tc\td\te\tf\t1", "a\tb\tc\td\te\tf\t1\t1"})
		EXPECT_EQ(filter_read_str(bad), nullptr) << bad;

	LogCapture log;
	// An unknown action letter does not reject the rule. It is logged, and the action is then
	// chosen from the destination as for a line with six fields.
	Filter *f = filter_read_str("Subject\tx\t \t\t\t//NOT_RECEIVE//\t1\t1\tz");
	ASSERT_NE(f, nullptr);
	EXPECT_TRUE(log.contains("Invalid action: `z'"));
	EXPECT_EQ(f->action, FLT_NOTRECV);  // taken from dest
	filter_free(f);
	filter_free(nullptr);
}

TEST(FilterLine, FieldsThatWouldBreakTheLineAreRefused)
{
	for (const char *field : {"key\tword", "key\nword", "key\rword"}) {
		// The struct lives on the stack, so its strings are released one by one and not through
		// filter_free.
		Filter f = {};
		f.name1 = g_strdup("Subject");
		f.body1 = g_strdup(field);
		f.dest = g_strdup("inbox");
		EXPECT_NE(filter_get_store_error(&f), nullptr);
		EXPECT_EQ(filter_get_str(&f), nullptr);
		g_free(f.body1);
		// With body1 cleared and the bad text moved to dest, the second refusal can come only from
		// the destination check. A null body1 alone is storable, as the table above shows.
		f.body1 = nullptr;
		g_free(f.dest);
		f.dest = g_strdup(field);
		EXPECT_EQ(filter_get_str(&f), nullptr);
		g_free(f.name1);
		g_free(f.dest);
	}
}

namespace {

class FilterMatch : public testsupport::TestHome {
protected:
	// Writes the text to one fixed file, so a later call overwrites the earlier message. The
	// caller owns the returned list and frees it with procheader_header_list_destroy.
	GSList *headers(const std::string &text)
	{
		std::string path = home + "/msg";
		write_file(path, text);
		return procheader_get_header_list_from_file(path.c_str());
	}
};

}  // namespace

// The first flag holds two bits: 1 asks for the keyword to be contained and 2 for exact case, so 3
// is both and 0 is "does not contain" without case. With 0, one header of the name that lacks the
// keyword is enough: "list" is missing from bob's To line and matches, while "example" is in both
// and does not.
TEST_F(FilterMatch, ConditionsTable)
{
	const std::string msg =
		"From: Alice <alice@Example.org>\n"
		"To: list@example.org\n"
		"To: bob@example.org\n"
		"Subject: =?UTF-8?B?R3LDvMOfZQ==?= from the team\n"
		"\nbody\n";
	GSList *hl = headers(msg);
	struct Case {
		const char *line;
		bool match;
	} cases[] = {
		{"Subject\tgrÜße\t \t\t\tx\t1\t1\tm", false},  // case folded for ASCII only
		{"Subject\tGrüße\t \t\t\tx\t1\t1\tm", true},   // decoded words
		{"subject\tTEAM\t \t\t\tx\t1\t1\tm", true},    // names and keywords without case
		{"Subject\tTEAM\t \t\t\tx\t3\t1\tm", false},   // exact case
		{"Subject\tteam\t \t\t\tx\t3\t1\tm", true},
		{"Subject\tteam\t \t\t\tx\t0\t1\tm", false},   // not contain
		{"Subject\tnothing\t \t\t\tx\t2\t1\tm", true}, // not contain, exact case
		{"Subject\t\t \t\t\tx\t1\t1\tm", true},        // any value
		{"Cc\t\t \t\t\tx\t1\t1\tm", false},            // header absent
		{"From\texample\t&\tTo\tbob\tx\t1\t1\tm", true},
		{"From\texample\t&\tCc\tbob\tx\t1\t1\tm", false},  // AND lacking the second header
		{"Cc\tbob\t|\tTo\tbob\tx\t1\t1\tm", true},          // OR on its second header only
		{"Cc\tbob\t|\tReply-To\tbob\tx\t1\t1\tm", false},
		{"To\tlist\t \t\t\tx\t0\t1\tm", true},   // one To lacks the keyword
		{"To\texample\t \t\t\tx\t0\t1\tm", false},
		{"\tteam\t \t\t\tx\t1\t1\tm", false},    // no name1: never
	};
	LogCapture log;
	for (const auto &c : cases) {
		Filter *f = filter_read_str(c.line);
		ASSERT_NE(f, nullptr) << c.line;
		EXPECT_EQ(filter_match_condition(f, hl), c.match) << c.line;
		filter_free(f);
	}
	Filter bad = {};
	bad.name1 = g_strdup("Subject");
	// Set by hand because the line format holds the condition as an operator character, so this
	// value could not come from a parsed line. An unknown condition must give no match.
	bad.cond = 7;
	EXPECT_FALSE(filter_match_condition(&bad, hl));
	g_free(bad.name1);
	procheader_header_list_destroy(hl);
}

namespace {

class FilterDest : public MhTest {
protected:
	// The rule list is global and outlives the fixture. It is freed and set to null here so that
	// the next test neither sees these rules nor follows a dangling pointer.
	void TearDown() override
	{
		for (GSList *cur = prefs_common.filter_rule_list; cur; cur = cur->next)
			filter_free(static_cast<Filter *>(cur->data));
		g_slist_free(prefs_common.filter_rule_list);
		prefs_common.filter_rule_list = nullptr;
		MhTest::TearDown();
	}
	// Appends, so the list keeps the order of the lines, which decides the winner when several
	// rules match. The caller releases the result with free_rules.
	GSList *rules(std::initializer_list<const char *> lines)
	{
		GSList *list = nullptr;
		for (const char *l : lines)
			list = g_slist_append(list, filter_read_str(l));
		return list;
	}
	void free_rules(GSList *list)
	{
		for (GSList *cur = list; cur; cur = cur->next)
			filter_free(static_cast<Filter *>(cur->data));
		g_slist_free(list);
	}
};

}  // namespace

TEST_F(FilterDest, FirstMatchDecides)
{
	FolderItem *lists = folder->create_folder(folder, static_cast<FolderItem *>(folder->node->data), "lists");
	ASSERT_NE(lists, nullptr);
	std::string file = home + "/msg";
	write_file(file, "From: spammer@example.com\nSubject: cheap lists\n\nbuy\n");

	// The message fits both rules, by its subject and by its sender. Swapping them in the next
	// block therefore swaps the result, which shows that order alone decides.
	GSList *r = rules({"Subject\tlists\t \t\t\tlists\t1\t1\tm", "From\tspammer\t \t\t\t//NOT_RECEIVE//"});
	EXPECT_EQ(filter_get_dest_folder(r, file.c_str()), lists);
	free_rules(r);

	r = rules({"From\tspammer\t \t\t\t//NOT_RECEIVE//", "Subject\tlists\t \t\t\tlists"});
	FolderItem *marker = filter_get_dest_folder(r, file.c_str());
	ASSERT_NE(marker, nullptr);
	// The marker is recognised by its path, which is the special destination text and not a folder
	// of the store.
	EXPECT_STREQ(marker->path, FILTER_NOT_RECEIVE);
	EXPECT_EQ(filter_get_dest_folder(r, file.c_str()), marker);  // one marker for the run
	free_rules(r);

	// The first match names no folder: NULL, the later rule is not tried.
	r = rules({"Subject\tcheap\t \t\t\tgone\t1\t1\tm", "Subject\tlists\t \t\t\tlists"});
	EXPECT_EQ(filter_get_dest_folder(r, file.c_str()), nullptr);
	free_rules(r);

	// No match, an unreadable message file and an empty rule list all give the same null result.
	r = rules({"Subject\tnothing\t \t\t\tlists"});
	EXPECT_EQ(filter_get_dest_folder(r, file.c_str()), nullptr);
	EXPECT_EQ(filter_get_dest_folder(r, (home + "/missing").c_str()), nullptr);
	free_rules(r);
	EXPECT_EQ(filter_get_dest_folder(nullptr, file.c_str()), nullptr);
}

TEST_F(FilterDest, RuleFileRoundTrip)
{
	const std::string rc = std::string(get_rc_dir()) + "/" FILTER_RC;
	const std::string text =
		"Subject\tkeyword\t \t\t\tlists/dev\t1\t1\tm\n"
		"From\tspam\t&\tTo\tme\t//NOT_RECEIVE//\n"
		"too\tfew\n"
		"From\ta\t|\tCc\tb\tinbox\t3\t0\td   \n";
	write_file(rc, text);
	prefs_filter_read_config();
	// Four lines are in the file, but "too few" has two fields and is skipped, which leaves three
	// rules.
	ASSERT_EQ(g_slist_length(prefs_common.filter_rule_list), 3u);
	prefs_filter_write_config();
	// The rewrite normalises the file: the short rule gains its flags and action, the skipped line
	// is gone and the blanks after the last action letter are stripped.
	EXPECT_EQ(read_file(rc),
		  "Subject\tkeyword\t \t\t\tlists/dev\t1\t1\tm\n"
		  "From\tspam\t&\tTo\tme\t//NOT_RECEIVE//\t1\t1\tn\n"
		  "From\ta\t|\tCc\tb\tinbox\t3\t0\td\n");
	struct stat st;
	ASSERT_EQ(stat(rc.c_str(), &st), 0);
	// The rule file must be readable and writable by its owner alone.
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	// A rule that cannot be stored is left out with a warning; the others stay.
	auto *bad = static_cast<Filter *>(prefs_common.filter_rule_list->data);
	g_free(bad->body1);
	// A tab inside the keyword would split into an extra field when read back, so this rule cannot
	// be stored.
	bad->body1 = g_strdup("two\tparts");
	LogCapture log;
	prefs_filter_write_config();
	EXPECT_TRUE(log.contains("filter rule not saved"));
	// Reading replaces the list in memory, which still holds all three rules after the write. The
	// count of two thus reflects what reached the file.
	prefs_filter_read_config();
	EXPECT_EQ(g_slist_length(prefs_common.filter_rule_list), 2u);

	// A missing file keeps the list.
	unlink(rc.c_str());
	prefs_filter_read_config();
	EXPECT_EQ(g_slist_length(prefs_common.filter_rule_list), 2u);
}
