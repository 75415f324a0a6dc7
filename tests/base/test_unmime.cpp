/*
 * Checks the decoding of encoded words in mail headers and of quoted-printable bodies. Fixed
 * tables pin down the edge cases, and random data made by Python's own mail modules gives a second
 * opinion. That data crosses the pipe as hex, so control bytes, line breaks and mixed charsets
 * arrive unchanged. The body decoder works in place on one line at a time, and qp_decode() wraps
 * it for whole bodies.
 */
#include "base/unmime.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// Takes two digits at a time, so "c3bc" becomes the bytes 0xC3 0xBC. A single digit left at the
// end is ignored.
std::string unhex_str(const std::string &hex)
{
	std::string out;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
	return out;
}

// Runs a python3 script (written to a file) and returns its output.
std::string run_python(const std::string &script)
{
	std::string dir = testsupport::make_temp_dir();
	testsupport::write_file(dir + "/oracle.py", script);
	std::string out;
	int status = testsupport::run_command("python3 '" + dir + "/oracle.py'", &out);
	testsupport::remove_tree(dir);
	// EXPECT and not ASSERT, because a fatal assertion returns without a value and can't stand in
	// a function that returns a string.
	EXPECT_EQ(status, 0) << "python3 oracle failed";
	return out;
}

// Decodes a body the way the part decoder does: one line (with its line
// end) per call, writing from the line's start to the returned end.
std::string qp_decode(const std::string &body)
{
	std::string out;
	size_t pos = 0;
	while (pos < body.size()) {
		size_t nl = body.find('\n', pos);
		// The end lies one past the newline, so the line end is passed on; a last line without one
		// runs to the end of the body.
		size_t end = nl == std::string::npos ? body.size() : nl + 1;
		// The decoder overwrites its input, so it works on a copy and body stays intact.
		std::string line = body.substr(pos, end - pos);
		char *start = line.data();
		char *p = start;
		DoOneQPLine(&p, FALSE, FALSE);
		// The decoder leaves p at the end of the decoded text. Appending by length keeps a decoded
		// NUL byte, at which a plain C string would stop.
		out.append(start, p - start);
		pos = end;
	}
	return out;
}

} // namespace

TEST(UnMime, Rfc2047Examples)
{
	// Blanks and folds between two encoded words vanish, while those next to plain text stay: "?=
	// =?" joins a and b to "ab", but "?= b" gives "a b". To keep a space between two words it has
	// to be encoded, as in "_b". Decoded bytes stay in the charset of their word.
	struct Case {
		const char *in;
		const char *out;
	} cases[] = {
		// Section 8 of RFC 2047.
		{"(=?ISO-8859-1?Q?a?=)", "(a)"},
		{"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
		{"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
		{"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
		{"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
		{"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
		{"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
		{"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
		{"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
		 "Keld J\xF8rn Simonsen <keld@dkuug.dk>"},
		{"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
		 "Andr\xE9 Pirard <PIRARD@vm1.ulg.ac.be>"},
		{"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n"
		 " =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
		 "If you can read this you understand the example."},
		{"Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n"
		 " (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
		 "Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n"
		 " (\xED\xE5\xEC\xF9 \xEF\xE1 \xE9\xEC\xE8\xF4\xF0)"},
		// The decoder's own rules.
		{"plain value, no words", "plain value, no words"},
		{"", ""},
		{"=?UTF-8?Q?unterminated_word", "unterminated word"},
		{"=?UTF-8?B?Zm9v", "foo"},
		{"=?UTF-8?Q?a=ZZb=4?=", "a=ZZb=4"},       // "=" without two hex digits stays
		{"=?UTF-8?q?lower=3dcase?=", "lower=case"},
		{"x =?UTF-8?B?Zm9*?= y", "x  y"},          // a bad base64 word yields nothing
		{"=?UTF-8?X?raw_text?=", "raw_text"},      // unknown letter: copied
		{"a =?bogus b", "a bogus b"},              // "=?" without a word is dropped
		{"a =?x?b c", "a x?b c"},
		{"=?UTF-8?B?Zm9v?= =? tail", "foo tail"},
		{"=?UTF-8?Q?a?=b", "ab"},
		{"=?UTF-8?B?Zm9v?= plain =?UTF-8?B?YmFy?=", "foo plain bar"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
		EXPECT_EQ(UnMimeHeader(c.in), c.out);
	}
	// A null header reads as empty text.
	EXPECT_EQ(UnMimeHeader(nullptr), "");
}

TEST(UnMime, SegmentsKeepEachWordsCharset)
{
	auto segs = unmime_header_segments(
		"Re: =?ISO-8859-1?Q?caf=E9?= =?UTF-8?B?5pel5pys?= and =?koi8-r?q?=F0?=");
	// The blank between the first two encoded words yields no segment, which leaves five: plain,
	// word, word, plain, word.
	ASSERT_EQ(segs.size(), 5u);
	EXPECT_FALSE(segs[0].encoded);
	EXPECT_EQ(segs[0].text, "Re: ");
	EXPECT_EQ(segs[0].charset, "");
	EXPECT_TRUE(segs[1].encoded);
	EXPECT_EQ(segs[1].text, "caf\xE9");
	EXPECT_EQ(segs[1].charset, "ISO-8859-1");
	// These are the raw UTF-8 bytes behind the base64 text; the segment names the charset and does
	// no conversion.
	EXPECT_EQ(segs[2].text, "\xE6\x97\xA5\xE6\x9C\xAC");
	EXPECT_EQ(segs[2].charset, "UTF-8");
	EXPECT_FALSE(segs[3].encoded);
	EXPECT_EQ(segs[3].text, " and ");
	EXPECT_EQ(segs[4].text, "\xF0");
	// The charset is given as spelled in the header, without a change of case.
	EXPECT_EQ(segs[4].charset, "koi8-r");
	EXPECT_TRUE(unmime_header_segments(nullptr).empty());
}

TEST(UnMime, AgreesWithPythonEmailHeader)
{
	// Python builds headers of words in several charsets (Q and B, folded
	// by its own encoder) and decodes them with email.header.decode_header.
	std::string out = run_python(R"PY(
import random, sys
from email.header import Header, decode_header
rng = random.Random(2047)
samples = {
    'iso-8859-1': 'Keld Jørn Simonsen André café naïve',
    'utf-8': 'Grüße 日本語 テスト ✓ ok',
    'iso-8859-2': 'Zażółć gęślą jaźń',
    'koi8-r': 'Привет мир тест',
    'iso-2022-jp': '日本語のテスト です',
}
plain = ['Re:', 'hello', '<a@b.example>', '(x)', 'and', 'Fw:']
for case in range(200):
    toks = []
    n = rng.randint(1, 4)
    has_enc = False
    for i in range(n):
        if rng.random() < 0.6 or (i == n - 1 and not has_enc):
            cs = rng.choice(list(samples))
            words = samples[cs].split()
            text = ' '.join(rng.sample(words, rng.randint(1, len(words))))
            toks.append(Header(text, cs, maxlinelen=rng.choice([40, 76, 200])).encode())
            has_enc = True
        else:
            toks.append(rng.choice(plain))
    value = ' '.join(toks)
    out = []
    for b, cs in decode_header(value):
        if isinstance(b, str):
            b = b.encode('ascii')
        out.append((cs or '-') + ':' + b.hex())
    sys.stdout.write(value.encode().hex() + '\t' + ' '.join(out) + '\n')
)PY");
	std::istringstream lines(out);
	std::string line;
	int n = 0;
	while (std::getline(lines, line)) {
		// Each line holds the header value in hex, a tab, and then the expected "charset:hex"
		// parts with spaces between them.
		size_t tab = line.find('\t');
		ASSERT_NE(tab, std::string::npos);
		std::string value = unhex_str(line.substr(0, tab));
		SCOPED_TRACE(value);

		// Python merges neighbours of one charset; do the same.
		std::vector<std::pair<std::string, std::string>> mine;
		for (const UnMimeSegment &s : unmime_header_segments(value.c_str())) {
			// The script also writes "-" for text that has no charset.
			std::string cs = "-";
			if (s.encoded) {
				// Python returns charset names in lower case, while the segment keeps the header's
				// spelling.
				cs = s.charset;
				for (char &ch : cs)
					ch = g_ascii_tolower(ch);
			}
			// Two neighbouring words in utf-8 become one entry here, as they do in the script's
			// output.
			if (!mine.empty() && mine.back().first == cs)
				mine.back().second += s.text;
			else
				mine.emplace_back(cs, s.text);
		}
		std::string got;
		for (auto &[cs, text] : mine) {
			if (!got.empty())
				got += ' ';
			got += cs + ':';
			// A plain char may be signed. The byte 0xE9 would then be widened to ffffffe9, and the
			// three-byte buffer would hold "ff" instead of "e9".
			for (unsigned char ch : text) {
				char hex[3];
				snprintf(hex, sizeof(hex), "%02x", ch);
				got += hex;
			}
		}
		EXPECT_EQ(got, line.substr(tab + 1));
		n++;
	}
	// Without this count an empty output would pass, since the loop would not run at all.
	EXPECT_EQ(n, 200);
}

TEST(QuotedPrintable, DigitHelpers)
{
	EXPECT_EQ(unhex('0'), 0);
	EXPECT_EQ(unhex('9'), 9);
	EXPECT_EQ(unhex('A'), 10);
	EXPECT_EQ(unhex('f'), 15);
	EXPECT_EQ(unhex('g'), -1);
	unsigned char b = 0;
	// 0 means success: 3 * 16 + 13 = 61, the code of "=".
	EXPECT_EQ(qp_char('3', 'D', &b), 0);
	EXPECT_EQ(b, '=');
	// A marker value, to show that a failed conversion leaves the output byte alone.
	b = 'x';
	EXPECT_EQ(qp_char('3', 'Z', &b), 1);
	EXPECT_EQ(b, 'x');
}

TEST(QuotedPrintable, LineCases)
{
	// A "=" that ends the line, with or without a line end after it, is a soft break: it is
	// dropped along with the line end and the result is TRUE. A "=" without two hex digits after
	// it, or with a tab before the line end, is copied as it stands.
	struct Case {
		const char *line;
		const char *out;
		gboolean soft;
	} cases[] = {
		{"plain text\n", "plain text\n", FALSE},
		{"soft break=\n", "soft break", TRUE},
		{"soft break=\r\n", "soft break", TRUE},
		{"soft break=\r", "soft break", TRUE},
		{"at the end=", "at the end", TRUE},
		{"equals =3D sign\n", "equals = sign\n", FALSE},
		{"caf=E9 caf=e9\n", "caf\xE9 caf\xE9\n", FALSE},
		{"tab after =\t\n", "tab after =\t\n", FALSE},
		{"bad =G1 and =4\n", "bad =G1 and =4\n", FALSE},
		{"=", "", TRUE},
		{"", "", FALSE},
		{"a=3D=3D=\n", "a==", TRUE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
		std::string buf = c.line;
		char *start = buf.data();
		char *p = start;
		EXPECT_EQ(DoOneQPLine(&p, FALSE, FALSE), c.soft);
		// The decoder terminates the shortened text at the place where it leaves p. For the line
		// "=" that is the very start of the buffer.
		EXPECT_EQ(*p, '\0');
		EXPECT_EQ(std::string(start, p - start), c.out);
		EXPECT_STREQ(start, c.out);
	}
}

TEST(QuotedPrintable, DecodesWhatPythonQuopriEncodes)
{
	// Random bodies (8-bit bytes, "=", tabs, long lines, trailing blanks)
	// encoded by quopri; decoding line by line must give them back.
	std::string out = run_python(R"PY(
import quopri, random, sys
rng = random.Random(1521)
alphabet = b'abc XYZ=\t.\xe9\xff\x00\x80-_?' + bytes(range(0x20, 0x7f))
for case in range(150):
    lines = []
    for i in range(rng.randint(1, 6)):
        n = rng.choice([0, 1, 10, 75, 76, 77, 200])
        lines.append(bytes(rng.choice(alphabet) for _ in range(n)))
    body = b'\n'.join(lines) + rng.choice([b'', b'\n'])
    enc = quopri.encodestring(body, quotetabs=rng.random() < 0.5)
    sys.stdout.write(body.hex() + '\t' + enc.hex() + '\n')
)PY");
	std::istringstream lines(out);
	std::string line;
	int n = 0;
	while (std::getline(lines, line)) {
		size_t tab = line.find('\t');
		ASSERT_NE(tab, std::string::npos);
		std::string body = unhex_str(line.substr(0, tab));
		// The encoder may have split long lines, so enc can have more lines than body. The soft
		// breaks join them again in qp_decode().
		std::string enc = unhex_str(line.substr(tab + 1));
		SCOPED_TRACE(enc);
		EXPECT_EQ(qp_decode(enc), body);
		n++;
	}
	// Guards against a script that printed nothing.
	EXPECT_EQ(n, 150);
}

TEST(QuotedPrintable, CrLfBodyMatchesQuopriDecoder)
{
	// A hand-written body with CR LF line ends and soft breaks, checked
	// against quopri's own decoder.
	std::string enc = "Gr=C3=BC=C3=9Fe, =\r\nthis line=\r\n continues.\r\n"
			  "=3D=3D end =E2=9C=93\r\n";
	std::string dir = testsupport::make_temp_dir();
	testsupport::write_file(dir + "/in", enc);
	std::string py;
	ASSERT_EQ(testsupport::run_command(
			  "python3 -c \"import quopri,sys;"
			  "sys.stdout.write(quopri.decodestring(open('" + dir +
			  "/in','rb').read()).hex())\"", &py), 0);
	testsupport::remove_tree(dir);
	// Hard CR LF line ends must stay and soft ones go: "e, =" and "this line=" join with what
	// follows to give "e, this line continues." on one line.
	EXPECT_EQ(qp_decode(enc), unhex_str(py));
}
