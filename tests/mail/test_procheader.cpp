/*
 * Checks the mail header parser against expected values written by hand, against Python's email
 * package and against broken input. A message usually goes into a MemFile, whose stream parse()
 * hands to the parser; the test then compares the record's fields through s() and frees the record
 * itself. Date tests set the process-wide time zone through TZGuard, so local time does not depend
 * on the machine. The two tests with a Python oracle write a script into a temporary directory,
 * run it once for all their inputs and match its output with the parser's results.
 */
#include "mail/procheader.h"

#include "base/prefs_common.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

using testsupport::LogCapture;
using testsupport::run_command;
using testsupport::write_file;

namespace {

// A read stream over a private copy of the message. The stream reads straight from buf, so it is
// valid only while this object lives, and copying the object would close fp twice.
struct MemFile {
	explicit MemFile(const std::string &data) : buf(data)
	{
		// The length is passed explicitly, so NUL bytes inside a message are read like any others.
		// An empty message asks for size 0; if fmemopen refuses that, /dev/null stands in as a
		// stream that is at its end at once.
		fp = fmemopen(buf.empty() ? nullptr : buf.data(), buf.size(), "rb");
		if (!fp)
			fp = fopen("/dev/null", "rb");
	}
	~MemFile() { fclose(fp); }
	std::string buf;
	FILE *fp;
};

// The caller frees the record with procmsg_msginfo_free. The stream is closed before the record is
// looked at. Every record starts as new and unread, so a test can see a header clear those flags;
// tmp_flags carries MSG_QUEUED where a status block comes first.
MsgInfo *parse(const std::string &msg, guint32 tmp_flags = 0, bool full = false)
{
	MemFile f(msg);
	MsgFlags flags = {MSG_NEW | MSG_UNREAD, tmp_flags};
	return procheader_parse_stream(f.fp, flags, full);
}

// Turns a null field into visible text, so that a missing field and an empty one compare as
// different and a null never reaches std::string.
std::string s(const char *p)
{
	return p ? p : "(null)";
}

TEST(ProcHeader, FromName)
{
	const std::pair<const char *, const char *> cases[] = {
		{"\"Doe, John\" <john@example.org>", "Doe, John"},
		{"  \" Spaced \"   <a@b>", "\" Spaced \""},  // not quote-first: brackets removed
		{"john@example.org (John Doe)", "John Doe"},
		{"<john@example.org>", "john@example.org"},
		{"john@example.org", "john@example.org"},
		{"John Doe <john@example.org>", "John Doe"},
		{"\"\" <a@b>", "\"\" <a@b>"},  // nothing left: the whole value
		{"()", "()"},
		{"", ""},
		{"  padded@example.org  ", "padded@example.org"},
	};
	for (const auto &[in, out] : cases) {
		SCOPED_TRACE(in);
		// The name comes back as a new GLib string even when it equals the input, so each one is
		// freed here.
		char *name = procheader_get_fromname(in);
		EXPECT_STREQ(name, out);
		g_free(name);
	}
	EXPECT_EQ(procheader_get_fromname(nullptr), nullptr);
}

TEST(ProcHeader, RecordFromHeaders)
{
	// Repeated headers follow two rules: To and Newsgroups collect all their values, while
	// Subject, From and Date keep the first. The text after the empty line looks like a header but
	// must not count as one.
	MsgInfo *m = parse(
		"Return-Path: <x@y>\n"
		"From: \"Doe,\n"
		"  John\" <john@example.org>\n"
		"To: a@example.org,\n"
		"\tb@example.org\n"
		"Cc: ignored@example.org\n"
		"To: c@example.org\n"
		"Newsgroups: comp.a,\n"
		" comp.b\n"
		"Newsgroups: comp.c\n"
		"Subject: first\n"
		"Subject: second\n"
		"From: second@example.org\n"
		"Date: Mon, 7 Jan 2002 10:20:30 +0900\n"
		"Date: Tue, 8 Jan 2002 10:20:30 +0900\n"
		"Message-Id: <abc @example.org>\n"
		"Content-Type: MultiPart/Mixed; boundary=x\n"
		"X-Face: abc\n"
		"  def\n"
		"\n"
		"Subject: in the body\n",
		0, true);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(s(m->from), "\"Doe, John\" <john@example.org>");
	EXPECT_EQ(s(m->fromname), "Doe, John");
	EXPECT_EQ(s(m->to), "a@example.org, b@example.org, c@example.org");
	// The space after the first comma comes from the fold between comp.a and comp.b. Separate
	// Newsgroups headers are joined with a bare comma, unlike To headers, which get a comma and a
	// space.
	EXPECT_EQ(s(m->newsgroups), "comp.a, comp.b,comp.c");
	EXPECT_EQ(s(m->subject), "first");
	EXPECT_EQ(s(m->date), "Mon, 7 Jan 2002 10:20:30 +0900");
	// 10:20:30 at +0900 is 01:20:30 UTC on the same day: 1010361600 for midnight plus 4830
	// seconds.
	EXPECT_EQ(m->date_t, 1010366430);
	EXPECT_EQ(s(m->msgid), "abc@example.org");
	// Cc stays unset even when the full table is asked for.
	EXPECT_EQ(m->cc, nullptr);
	EXPECT_TRUE(MSG_IS_MIME(m->flags));
	EXPECT_TRUE(MSG_IS_NEW(m->flags));
	// Unlike the other folded fields, X-Face keeps its line break and the blanks after it.
	EXPECT_EQ(s(m->xface), "abc\n  def");
	procmsg_msginfo_free(m);

	// The mere presence of Seen clears both the new and the unread flag; its value is not looked
	// at.
	m = parse("Content-Type: text/plain\nSeen: whatever\nX-Face: abc\n\n");
	EXPECT_FALSE(MSG_IS_MIME(m->flags));
	EXPECT_FALSE(MSG_IS_NEW(m->flags));
	EXPECT_FALSE(MSG_IS_UNREAD(m->flags));
	EXPECT_EQ(m->xface, nullptr) << "only the full table reads X-Face";
	procmsg_msginfo_free(m);
}

// Decoded words become UTF-8; what a decoded word carries in CR, LF or NUL
// never reaches a field.
TEST(ProcHeader, EncodedWords)
{
	// Decoding happens after the header lines are split, so an encoded CR LF cannot start a new
	// header: it is dropped and the text around it closes up. An encoded NUL becomes an
	// underscore, since it would otherwise end the C string early.
	const std::pair<std::string, const char *> subjects[] = {
		{"=?UTF-8?B?w6nDqA==?=", "\xc3\xa9\xc3\xa8"},
		{"=?ISO-8859-1?Q?caf=E9?= ok", "caf\xc3\xa9 ok"},
		{"=?UTF-8?Q?a=0D=0AInjected:_x?=", "aInjected: x"},
		{"=?UTF-8?Q?a=00b?=", "a_b"},
		{"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
	};
	for (const auto &[in, out] : subjects) {
		SCOPED_TRACE(in);
		MsgInfo *m = parse("Subject: " + in + "\nTo: =?UTF-8?Q?T=C3=BC?= <t@x>\n\n");
		EXPECT_EQ(s(m->subject), out);
		EXPECT_EQ(s(m->to), "T\xc3\xbc <t@x>");
		procmsg_msginfo_free(m);
	}
	// The encoded underscore gives the space between "the" and "boss", and the encoded LF after it
	// vanishes. The Subject holds a raw byte that is not valid UTF-8, yet the stored field must
	// be.
	MsgInfo *m = parse("From: =?UTF-8?Q?J=C3=B6rg_=22the_=0Aboss=22?= <j@x>\nSubject: caf\xe9\n\n");
	EXPECT_EQ(s(m->from), "J\xc3\xb6rg \"the boss\" <j@x>");
	// The quotes stay because the decoded value does not begin with one; only the address in
	// brackets is removed.
	EXPECT_EQ(s(m->fromname), "J\xc3\xb6rg \"the boss\"");
	EXPECT_TRUE(g_utf8_validate(m->subject, -1, nullptr)) << m->subject;
	procmsg_msginfo_free(m);
}

TEST(ProcHeader, ReferencesAndInReplyTo)
{
	// The first header that yields an id fills the field, whichever of the two names it has, and
	// the last id in that header is taken. An unclosed last id yields nothing instead of falling
	// back to the one before it, so "<a@x> <b@x" leaves the field to the next header. An empty
	// "<>" does the same.
	const std::pair<const char *, const char *> cases[] = {
		{"References: <a@x> <b@x>\nIn-Reply-To: <c@x>\n", "b@x"},
		{"In-Reply-To: <c@x>\nReferences: <a@x> <b@x>\n", "c@x"},
		{"In-Reply-To: (comment <not@this>) <c@x>\n", "c@x"},
		{"References: <a@x> <b@x\nIn-Reply-To: <c@x>\n", "c@x"},
		{"References: <a@x> <b@x\nReferences: <d @x>\n", "d@x"},
		{"In-Reply-To: <>\nReferences: <e@x>\n", "e@x"},
		{"In-Reply-To: Your message of Monday\n", "(null)"},
		{"References: <a@x>\n  <folded@x>\n", "folded@x"},
	};
	for (const auto &[hdr, ref] : cases) {
		SCOPED_TRACE(hdr);
		MsgInfo *m = parse(std::string(hdr) + "\nbody\n");
		EXPECT_EQ(s(m->inreplyto), ref);
		procmsg_msginfo_free(m);
	}
}

TEST(ProcHeader, QueuedBlockIsSkipped)
{
	const std::string msg = "S:sender@example.org\nSSV:smtp.example.org\nSubject: queue\n\n"
				"From: real@example.org\nSubject: real\n\nbody\n";
	// The same bytes are parsed twice. With MSG_QUEUED the block up to the first empty line is
	// passed over; without it that block is the header and the real one counts as body.
	MsgInfo *m = parse(msg, MSG_QUEUED);
	EXPECT_EQ(s(m->subject), "real");
	EXPECT_EQ(s(m->from), "real@example.org");
	procmsg_msginfo_free(m);
	m = parse(msg);
	EXPECT_EQ(s(m->subject), "queue");
	procmsg_msginfo_free(m);
}

TEST(ProcHeader, UnfoldingAndLongValues)
{
	// The value is joined with one space per fold; nothing is cut.
	for (size_t size : {size_t(100), size_t(8191), size_t(8192), size_t(8193), size_t(100000)}) {
		SCOPED_TRACE(size);
		std::string word(size, 'w');
		// The line with only a tab is still a continuation, not the end of the header. It adds one
		// space and no text, and the fold before "tail" adds another, hence the two spaces
		// expected there.
		std::string msg = "Subject: " + word + "\n  " + word + "\n\t\n   tail\nTo: t@x\n\n";
		MsgInfo *m = parse(msg);
		EXPECT_EQ(s(m->subject), word + " " + word + "  tail");
		EXPECT_EQ(s(m->to), "t@x");
		procmsg_msginfo_free(m);
	}

	// CR LF line ends leave no CR behind, even for a blank continuation.
	MsgInfo *m = parse("Subject: a\r\n b\r\n \r\n c\r\nTo: t@x\r\n\r\nbody\r\n");
	EXPECT_EQ(s(m->subject), "a b  c");
	EXPECT_EQ(s(m->to), "t@x");
	procmsg_msginfo_free(m);

	// The design's fixed buffer: a value stops growing, the rest comes as
	// following lines.
	std::string big(9000, 'x');
	MemFile f("Subject: " + big + "\nTo: t@x\n\n");
	char buf[PROCHEADER_BUFSIZE];
	// The return value is the row number in this table, and the row with a null name ends it.
	HeaderEntry table[] = {{"Subject:", nullptr, TRUE}, {"To:", nullptr, TRUE}, {nullptr, nullptr, FALSE}};
	ASSERT_EQ(procheader_get_one_field(buf, sizeof buf, f.fp, table), 0);
	EXPECT_EQ(strlen(buf), sizeof buf - 1);
	// The rest of the long Subject matches no row and is passed over, so the second call lands on
	// To, row 1. The next call meets the empty line and returns -1.
	ASSERT_EQ(procheader_get_one_field(buf, sizeof buf, f.fp, table), 1);
	EXPECT_STREQ(buf, "To: t@x");
	EXPECT_EQ(procheader_get_one_field(buf, sizeof buf, f.fp, table), -1);
}

TEST(ProcHeader, ListsArraysAndFields)
{
	// The nameless line and the line without a colon are dropped without ending the scan, which
	// leaves six headers. The lowercase "cc" must still match a table row named "Cc:".
	const std::string msg = "From: a@x\nTo: b@x,\n c@x\n: no name\nbad line\nX-Key:value\ncc: d@x\n"
				"To: e@x\nSubject:  spaced\n\nBody: no\n";
	{
		MemFile f(msg);
		GSList *list = procheader_get_header_list(f.fp);
		std::string got;
		for (GSList *cur = list; cur; cur = cur->next) {
			auto *h = static_cast<Header *>(cur->data);
			got += std::string(h->name) + "=" + h->body + "|";
		}
		EXPECT_EQ(got, "From=a@x|To=b@x, c@x|X-Key=value|cc=d@x|To=e@x|Subject=spaced|");
		procheader_header_list_destroy(list);
	}
	{
		MemFile f(msg);
		// This variant keeps the body exactly as it follows the colon, leading blanks and folds
		// included, where the list above unfolds and trims it.
		GPtrArray *arr = procheader_get_header_array_asis(f.fp);
		ASSERT_EQ(arr->len, 6u);
		auto *to = static_cast<Header *>(g_ptr_array_index(arr, 1));
		EXPECT_STREQ(to->body, " b@x,\n c@x");
		auto *subj = static_cast<Header *>(g_ptr_array_index(arr, 5));
		EXPECT_STREQ(subj->body, "  spaced");
		procheader_header_array_destroy(arr);
	}
	{
		MemFile f(msg);
		// A body that is already set is extended, not replaced: "pre@x" becomes "pre@x, d@x". It
		// has to be a GLib allocation, because the loop at the end frees every row's body.
		HeaderEntry table[] = {{"To:", nullptr, TRUE},
				       {"Cc:", g_strdup("pre@x"), FALSE},
				       {"Subject:", nullptr, TRUE},
				       {"Body:", nullptr, FALSE},
				       {nullptr, nullptr, FALSE}};
		procheader_get_header_fields(f.fp, table);
		EXPECT_EQ(s(table[0].body), "b@x, c@x, e@x");
		EXPECT_EQ(s(table[1].body), "pre@x, d@x");
		EXPECT_EQ(s(table[2].body), "spaced");
		EXPECT_EQ(table[3].body, nullptr) << "the body is not read";
		for (auto &e : table)
			g_free(e.body);
	}
	EXPECT_EQ(procheader_get_header_list_from_file("/nonexistent/x"), nullptr);
}

// Broken messages: no crash, no header line taken from the body, no CR,
// LF or NUL in a field; the message cut at any byte parses the same as
// long as its header block is whole.
TEST(ProcHeader, BrokenMessages)
{
	// The row with NUL bytes gives its length, 26, because a plain literal would stop at the first
	// NUL.
	const std::string broken[] = {
		"",
		"\n",
		"no header at all",
		"Subject: no end of header",
		std::string("Subject: a\0b\nFrom: x\0y@z\n\n", 26),
		std::string(300000, 'A') + "\nSubject: after a huge line\n\n",
		"Subject: " + std::string(200000, ' ') + "\n\n",
		"From:\nTo:\nSubject:\nDate:\nMessage-Id:\nReferences:\n\n",
		"\x01\x02\xff\xfe: binary\n\xff\n\n",
		"Subject: ok\n \n \n \n",
		"Date: Mon, 7 Jan -2147483648 10:20:30 +0900\n\n",
		"Date: 99999999999999999999 Jan 2002 10:20 +0000\n\n",
		"Date: Mon, 7 Foo 2002 10:20:30 +0000\n\n",
	};
	for (size_t i = 0; i < std::size(broken); i++) {
		SCOPED_TRACE(i);
		LogCapture log;
		// Even an empty message must give a record, not null.
		MsgInfo *m = parse(broken[i]);
		ASSERT_NE(m, nullptr);
		for (const char *f : {m->from, m->to, m->subject, m->date, m->msgid, m->inreplyto}) {
			if (f) {
				EXPECT_EQ(strpbrk(f, "\r\n"), nullptr);
			}
		}
		procmsg_msginfo_free(m);
	}

	const std::string msg = "From: \"A\" <a@x>\nTo: b@x,\n c@x\nSubject: cut\n folded\n"
				"Date: Mon, 7 Jan 2002 10:20 GMT\nReferences: <r@x>\n\nSubject: body\n";
	size_t end = msg.find("\n\n") + 2;
	MsgInfo *whole = parse(msg);
	for (size_t cut = 0; cut <= msg.size(); cut++) {
		SCOPED_TRACE(cut);
		LogCapture log;
		MsgInfo *m = parse(msg.substr(0, cut));
		// Here end is just past the empty line, so end - 1 keeps the line break of the last header
		// but not the empty line itself. From that length on every field must match; shorter cuts
		// only have to parse and free cleanly.
		if (cut >= end - 1) {
			EXPECT_EQ(s(m->from), s(whole->from));
			EXPECT_EQ(s(m->to), s(whole->to));
			EXPECT_EQ(s(m->subject), s(whole->subject));
			EXPECT_EQ(m->date_t, whole->date_t);
			EXPECT_EQ(s(m->inreplyto), s(whole->inreplyto));
		}
		procmsg_msginfo_free(m);
	}
	// Checks the reference record itself, since the loop only proves that the cut messages agree
	// with it.
	EXPECT_EQ(s(whole->subject), "cut folded");
	procmsg_msginfo_free(whole);
}

// Sets TZ for the life of the object and puts the former state back, also when an assertion leaves
// the test early. The setting belongs to the whole process, and tzset is needed after each change
// to make the C library read it.
class TZGuard {
public:
	explicit TZGuard(const char *tz)
	{
		const char *old = getenv("TZ");
		// An unset TZ and an empty one mean different things, so the difference is kept. The value
		// is copied because setenv may invalidate the pointer from getenv.
		had = old != nullptr;
		if (old)
			saved = old;
		setenv("TZ", tz, 1);
		tzset();
	}
	~TZGuard()
	{
		if (had)
			setenv("TZ", saved.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

private:
	bool had;
	std::string saved;
};

// Python's parsedate_to_datetime as the oracle for the time given.
std::map<std::string, long long> python_dates(const std::vector<std::string> &dates, const std::string &dir)
{
	// Dates go in one per line and the script prints exactly one line for each, also on failure,
	// so results are matched by position alone.
	std::string in = dir + "/dates.txt";
	std::string all;
	for (const auto &d : dates)
		all += d + "\n";
	write_file(in, all);
	std::string script = dir + "/dates.py";
	write_file(script,
		   "import sys, email.utils\n"
		   "for line in open(sys.argv[1]):\n"
		   "    d = line.rstrip('\\n')\n"
		   "    try:\n"
		   "        t = email.utils.parsedate_to_datetime(d)\n"
		   "        print(int(t.timestamp()) if t.tzinfo else 'naive')\n"
		   "    except Exception:\n"
		   "        print('fail')\n");
	std::string out;
	EXPECT_EQ(run_command("/usr/bin/python3 " + script + " " + in, &out), 0);
	std::map<std::string, long long> result;
	size_t pos = 0;
	for (const auto &d : dates) {
		size_t nl = out.find('\n', pos);
		std::string v = out.substr(pos, nl - pos);
		pos = nl + 1;
		// LLONG_MIN marks a date that Python rejects or reads without a zone; the caller asserts
		// that it does not occur.
		result[d] = (v == "fail" || v == "naive") ? LLONG_MIN : std::stoll(v);
	}
	return result;
}

TEST(ProcHeader, DatesAgreeWithPython)
{
	std::string dir = testsupport::make_temp_dir("mirelant-dates");
	// A zone with clock changes shows up any detour through local time: only the offset in the
	// date may count. 02:30 on 27 Oct 2002 is 00:30 UTC with +0200 and 01:30 UTC with +0100,
	// though Berlin's clock shows the same time twice.
	TZGuard tz("Europe/Berlin");
	const std::vector<std::string> dates = {
		"Mon, 7 Jan 2002 10:20:30 +0900",
		"7 Jan 2002 10:20:30 +0900",
		"Mon, 7 Jan 2002 10:20 +0900",
		"7 Jan 02 10:20 GMT",
		"Thu, 1 Jan 99 00:00:00 -0500",
		"Thu, 1 Jan 05 23:59:59 +0000",
		"Thu, 1 Jan 70 00:00:00 +0000",
		"Sat, 1 Jan 00 12:00:00 +0130",
		"Fri, 1 Jan 68 12:00:00 -0130",
		"Sun, 31 Mar 2002 02:30:00 +0100",  // in Berlin's spring-forward gap
		"Sun, 27 Oct 2002 02:30:00 +0200",  // in Berlin's repeated hour
		"Sun, 27 Oct 2002 02:30:00 +0100",
		"Tue, 29 Feb 2000 23:59:59 -1200",
		"Wed, 31 Dec 1969 23:59:59 +0000",
		"Sat, 19 Jan 2038 03:14:08 +0000",
		"Mon, 1 Jan 2106 00:00:00 +0000",
		"Mon, 7 Jan 2002 10:20:30 EST",
		"Mon, 7 Jan 2002 10:20:30 PDT",
		"Mon, 7 Jan 2002 10:20:30 UT",
	};
	auto oracle = python_dates(dates, dir);
	for (const auto &d : dates) {
		SCOPED_TRACE(d);
		ASSERT_NE(oracle[d], LLONG_MIN) << "the oracle must parse every case";
		// With a null buffer only the return value is wanted and no text is written.
		EXPECT_EQ((long long)procheader_date_parse(nullptr, d.c_str(), 0), oracle[d]);
	}
	testsupport::remove_tree(dir);
}

TEST(ProcHeader, DatesOfTheDesign)
{
	TZGuard tz("UTC");
	LogCapture log;
	// A date that cannot be read returns 0, the same value as the epoch itself, so only the
	// warning tells them apart.
	EXPECT_EQ(procheader_date_parse(nullptr, "Jan 7 2002", 0), 0);
	EXPECT_TRUE(log.contains("Invalid date: Jan 7 2002"));
	// 69 is 2069 here (Python would say 1969).
	EXPECT_EQ(procheader_date_parse(nullptr, "1 Jan 69 00:00 +0000", 0), 3124224000);
	// An unknown month warns and counts as December of the year before.
	EXPECT_EQ(procheader_date_parse(nullptr, "1 Foo 2002 00:00 +0000", 0),
		  procheader_date_parse(nullptr, "1 Dec 2001 00:00 +0000", 0));
	EXPECT_TRUE(log.contains("Invalid month: Foo"));
	// Month names are case-sensitive.
	EXPECT_EQ(procheader_date_parse(nullptr, "1 jan 2002 00:00 +0000", 0),
		  procheader_date_parse(nullptr, "1 Dec 2001 00:00 +0000", 0));

	char buf[64];
	g_free(prefs_common.date_format);
	prefs_common.date_format = g_strdup("%Y-%m-%d %H:%M");
	EXPECT_EQ(procheader_date_parse(buf, "Mon, 7 Jan 2002 10:20:30 +0900", sizeof buf), 1010366430);
	EXPECT_STREQ(buf, "2002-01-07 01:20");
	// An unreadable date is passed on as its raw text, cut to the buffer: size 8 leaves "garbage"
	// and the NUL.
	EXPECT_EQ(procheader_date_parse(buf, "garbage date text", 8), 0);
	EXPECT_STREQ(buf, "garbage");
	g_free(prefs_common.date_format);
	// A null format selects the built-in one tested next. The setting is global and must not keep
	// pointing at the freed string.
	prefs_common.date_format = nullptr;
	procheader_date_get_localtime(buf, sizeof buf, 1010366430);
	EXPECT_STREQ(buf, "02/01/07(Mon) 01:20");
	procheader_date_get_localtime(buf, 5, 1010366430);
	EXPECT_STREQ(buf, "02/0");
}

// Real messages that nobody here wrote, parsed by Python's email package
// for the oracle.
TEST(ProcHeader, RealMessagesAgreeWithPython)
{
	const std::string data = "/usr/lib/python3.11/test/test_email/data";
	DIR *dp = opendir(data.c_str());
	if (!dp)
		GTEST_SKIP() << "libpython3.11-testsuite is not installed";
	std::vector<std::string> files;
	while (struct dirent *d = readdir(dp)) {
		std::string n = d->d_name;
		if (n.rfind("msg_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt")
			files.push_back(data + "/" + n);
	}
	closedir(dp);
	// Guards against passing on a nearly empty directory.
	ASSERT_GT(files.size(), 40u);

	std::string dir = testsupport::make_temp_dir("mirelant-msgs");
	std::string script = dir + "/fields.py";
	// Python gives each field as its parser found it; folding is undone the
	// way this program unfolds (a line break and the blanks after it
	// become one space). Values are printed in hex: they may hold anything.
	write_file(script,
		   "import sys, re, email, email.policy, email.utils\n"
		   "def unfold(v):\n"
		   "    return re.sub(r'\\r?\\n[ \\t]+', ' ', v).strip(' \\t')\n"
		   "def out(f, k, v):\n"
		   "    print(f, k, '-' if v is None else v.encode('utf-8', 'surrogateescape').hex())\n"
		   "for f in sys.argv[1:]:\n"
		   "    m = email.message_from_binary_file(open(f, 'rb'), policy=email.policy.compat32)\n"
		   "    fr = m.get('From')\n"
		   "    out(f, 'from', None if fr is None else unfold(str(fr)))\n"
		   "    tos = m.get_all('To')\n"
		   "    out(f, 'to', None if tos is None else ', '.join(unfold(str(t)) for t in tos))\n"
		   "    su = m.get('Subject')\n"
		   "    out(f, 'subject', None if su is None else unfold(str(su)))\n"
		   "    mid = m.get('Message-ID')\n"
		   "    if mid is not None:\n"
		   "        g = re.search(r'<([^>]*)>', str(mid))\n"
		   "        mid = re.sub(r'\\s', '', g.group(1)) if g else ''\n"
		   "    out(f, 'msgid', mid)\n"
		   "    d = m.get('Date')\n"
		   "    t = None\n"
		   "    if d is not None:\n"
		   "        try:\n"
		   "            x = email.utils.parsedate_to_datetime(str(d))\n"
		   "            t = str(int(x.timestamp())) if x.tzinfo else None\n"
		   "        except Exception:\n"
		   "            t = None\n"
		   "    out(f, 'date_t', t)\n");
	std::string cmd = "/usr/bin/python3 " + script;
	for (const auto &f : files)
		cmd += " " + f;
	std::string out;
	ASSERT_EQ(run_command(cmd, &out), 0);

	auto unhex = [](const std::string &h) {
		std::string r;
		for (size_t i = 0; i + 1 < h.size(); i += 2)
			r += (char)std::stoi(h.substr(i, 2), nullptr, 16);
		return r;
	};
	std::map<std::string, std::map<std::string, std::string>> oracle;
	size_t pos = 0;
	while (pos < out.size()) {
		size_t nl = out.find('\n', pos);
		std::string line = out.substr(pos, nl - pos);
		pos = nl + 1;
		// Each line is path, field and value split at the first two spaces, so the paths must hold
		// none. A lone "-" means the header is missing, while an empty value means it is there but
		// empty; the two must stay distinct.
		size_t a = line.find(' '), b = line.find(' ', a + 1);
		std::string v = line.substr(b + 1);
		oracle[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = v == "-" ? "(null)" : unhex(v);
	}

	int dates_compared = 0;
	for (const auto &f : files) {
		SCOPED_TRACE(f);
		LogCapture log;
		MsgFlags flags = {0, 0};
		MsgInfo *m = procheader_parse(f.c_str(), flags, FALSE);
		ASSERT_NE(m, nullptr);
		auto &o = oracle[f];
		EXPECT_EQ(s(m->from), o["from"]);
		EXPECT_EQ(s(m->to), o["to"]);
		EXPECT_EQ(s(m->subject), o["subject"]);
		EXPECT_EQ(s(m->msgid), o["msgid"]);
		// Dates are compared only where Python found a time with a zone. The count checked after
		// the loop keeps this filter from silently skipping nearly all of them.
		if (o["date_t"] != "(null)") {
			EXPECT_EQ(std::to_string((long long)m->date_t), o["date_t"]);
			dates_compared++;
		}
		procmsg_msginfo_free(m);
	}
	EXPECT_GT(dates_compared, 10);
	testsupport::remove_tree(dir);
}

}  // namespace
