// The text pane's decisions without a widget: links and addresses in a
// line, quotation colours, and the header fields shown in which order.
#include "mail/textscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/prefs_common.h"
#include "base/prefs_display_header.h"
#include "base/utils.h"
#include "mail/procheader.h"
#include "support/testhome.h"

namespace {

// The links of a line as "text=>uri" pieces joined by "|".
std::string links(const char *line)
{
	std::string out;
	for (const auto &l : textscan_find_links(line)) {
		if (!out.empty())
			out += "|";
		// start and end are byte offsets with end exclusive, so their difference is the length of
		// the matched text; uri is printed separately because it can differ, as when an address
		// gains a "mailto:" prefix.
		out += std::string(line + l.start, l.end - l.start) + "=>" + l.uri;
	}
	return out;
}

}  // namespace

TEST(TextScan, LinkTable)
{
	struct Case {
		const char *line;
		const char *links;
	} cases[] = {
		{"no links here", ""},
		{"http://", ""},
		{"see http://a", ""},
		{"see http://ab", "http://ab=>http://ab"},
		{"at http://example.org/x.", "http://example.org/x=>http://example.org/x"},
		{"(http://example.org/a)b", "http://example.org/a=>http://example.org/a"},
		{"<https://example.org/?q=1&r=2>", "https://example.org/?q=1&r=2=>https://example.org/?q=1&r=2"},
		{"HTTP://Example.ORG/Up", "HTTP://Example.ORG/Up=>HTTP://Example.ORG/Up"},
		{"ftp://ftp.example.org/pub/", "ftp://ftp.example.org/pub/=>ftp://ftp.example.org/pub/"},
		{"dir http://x.org/a/!?", "http://x.org/a/=>http://x.org/a/"},
		{"\"http://q.org/\"", "http://q.org/=>http://q.org/"},
		// The mailto row wins over the "@" inside it.
		{"write mailto:me@example.org?subject=hi now",
		 "mailto:me@example.org?subject=hi=>mailto:me@example.org?subject=hi"},
		{"From: Someone <some.one@example.org>.", "some.one@example.org=>mailto:some.one@example.org"},
		{"@home is no address", ""},
		{"me@ and nobody", ""},
		{"(a@b) and x_y@host.example.", "a@b=>mailto:a@b|x_y@host.example=>mailto:x_y@host.example"},
		{"..--joe@example.org--..", "joe@example.org=>mailto:joe@example.org"},
		{"two http://a.org/ http://b.org/", "http://a.org/=>http://a.org/|http://b.org/=>http://b.org/"},
		{"\xe3\x81\x82http://jp.example/\xe3\x81\x82", "http://jp.example/=>http://jp.example/"},
		{"url http://x.org/@user then", "http://x.org/@user=>http://x.org/@user"},
		{"mailto:", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(links(c.line), c.links);
	}
	// A null line is accepted and gives an empty result.
	EXPECT_TRUE(textscan_find_links(nullptr).empty());
	// Byte offsets: after a multibyte character.
	auto l = textscan_find_links("\xc3\xa9 x@y.z");
	// ASSERT stops the test here on a wrong count, since l[0] below would be out of bounds for an
	// empty result.
	ASSERT_EQ(l.size(), 1u);
	// The accented letter takes bytes 0 and 1 and the space byte 2, so the five-byte address
	// covers 3 up to 8.
	EXPECT_EQ(l[0].start, 3u);
	EXPECT_EQ(l[0].end, 8u);
}

// An address scan never reaches back into text already scanned.
TEST(TextScan, AddressStopsAtScanPosition)
{
	const char *line = "abc@def.org";
	const char *bp, *ep;
	EXPECT_TRUE(get_email_part(line, line + 2, line + 3, &bp, &ep));
	EXPECT_EQ(bp, line + 2);
	EXPECT_EQ(ep, line + 11);
	EXPECT_FALSE(get_email_part(line, line + 3, line + 3, &bp, &ep));
}

// The expected colour is the number of ">" marks less one, or -1 for no quotation. Without recycle
// it stays at 2 for deeper levels; with recycle it wraps after three colours, so four marks give 3
// % 3 = 0 and five give 4 % 3 = 1. With color off the result is -1 whatever recycle says.
TEST(TextScan, QuoteColours)
{
	struct Case {
		const char *line;
		gboolean color, recycle;
		int expect;
	} cases[] = {
		{"plain line", TRUE, FALSE, -1},
		{"> one", TRUE, FALSE, 0},
		{">> two", TRUE, FALSE, 1},
		{"> > > three", TRUE, FALSE, 2},
		{"> > > > four", TRUE, FALSE, 2},
		{"> > > > four", TRUE, TRUE, 0},
		{">>>>> five", TRUE, TRUE, 1},
		{"foo> one", TRUE, FALSE, 0},
		{"a <b> c", TRUE, FALSE, -1},
		{"> one", FALSE, FALSE, -1},
		{"> > > > four", FALSE, TRUE, -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(textscan_quote_color(c.line, c.color, c.recycle), c.expect);
	}
}

TEST(TextScan, HeaderKinds)
{
	// Names match without regard to case but only as a whole: "CC" unfolds, "Subjects" does not.
	EXPECT_TRUE(textscan_header_unfolds("subject"));
	EXPECT_TRUE(textscan_header_unfolds("CC"));
	EXPECT_FALSE(textscan_header_unfolds("Date"));
	EXPECT_FALSE(textscan_header_unfolds("Subjects"));
	// The header name, the start of the body after a leading space, and the flag must all fit; the
	// rows below break one condition at a time.
	EXPECT_TRUE(textscan_is_emphasis_header("X-Mailer", " Mirelant version 0.6.6", TRUE));
	EXPECT_TRUE(textscan_is_emphasis_header("X-Newsreader", "Mirelant", TRUE));
	EXPECT_FALSE(textscan_is_emphasis_header("X-Mailer", "Mirelant", FALSE));
	EXPECT_FALSE(textscan_is_emphasis_header("X-Mailer", "Other 1.0", TRUE));
	EXPECT_FALSE(textscan_is_emphasis_header("User-Agent", "Mirelant", TRUE));
}

class HeaderSelection : public testsupport::TestHome {};

// Display order is the list's order, within one name the file's order;
// hidden names never show; others follow only with show_other_header.
TEST_F(HeaderSelection, OrderFromDispheaderrc)
{
	std::string rc = get_rc_dir();
	// write_file creates the file but no parent directories, so the directory has to exist first.
	make_dir_hier(rc.c_str());
	testsupport::write_file(rc + "/dispheaderrc", "Subject\nFrom\n-Received\nTo\nX-Nothing\n");
	prefs_display_header_read_config();

	// The encoded word holds the bytes c3 a9, which the expected strings contain decoded. The
	// lower-case "to" checks that names match the list in any case yet are shown as the message
	// wrote them.
	const char *msg =
		"Received: one\nTo: t1@x\nX-Other: o\nFrom: f@x\nReceived: two\n"
		"Subject: =?UTF-8?B?w6k=?=\nto: t2@x\nX-Last: l\n\nbody\n";
	// Parses the message afresh on each call, because the selected headers are destroyed before it
	// returns.
	auto shown = [&](gboolean other) {
		FILE *fp = fmemopen((void *)msg, strlen(msg), "r");
		GPtrArray *sel = textscan_select_headers(procheader_get_header_array_asis(fp),
							 prefs_common.display_header_list, other);
		fclose(fp);
		std::string out;
		for (guint i = 0; i < sel->len; i++) {
			auto *h = static_cast<Header *>(g_ptr_array_index(sel, i));
			out += std::string(h->name) + ":" + h->body + "|";
		}
		procheader_header_array_destroy(sel);
		return out;
	};
	// Received is absent from both results, and X-Nothing adds nothing because the message has no
	// such header. The unlisted X-Other and X-Last come last, in message order.
	EXPECT_EQ(shown(FALSE), "Subject: \xc3\xa9|From: f@x|To: t1@x|to: t2@x|");
	EXPECT_EQ(shown(TRUE), "Subject: \xc3\xa9|From: f@x|To: t1@x|to: t2@x|X-Other: o|X-Last: l|");
}
