// MIME scanning and decoding: real messages against Python's email package,
// the header parsers' tables, broken structure, the nesting limit, part
// files, scratch names for hostile part names and "mime.types".
#include "mail/procmime.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/prefs_common.h"
#include "base/utils.h"
#include "support/logcapture.h"
#include "support/testhome.h"

using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

namespace {

const char *const PY_EMAIL_DATA = "/usr/lib/python3.11/test/test_email/data";

struct FileCloser {
	void operator()(FILE *fp) const
	{
		if (fp)
			fclose(fp);
	}
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string slurp(FILE *fp)
{
	std::string s;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
		s.append(buf, n);
	return s;
}

std::string hex(const std::string &s)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : s) {
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

std::string lower(std::string s)
{
	for (auto &c : s)
		c = g_ascii_tolower(c);
	return s;
}

// The decoded body of a part of the message file.
std::string decoded(const std::string &file, MimeInfo *part)
{
	FilePtr fp(fopen(file.c_str(), "rb"));
	EXPECT_TRUE(fp);
	fseek(fp.get(), part->fpos, SEEK_SET);
	MimeInfo *again = procmime_scan_mime_header(fp.get());  // skips the header
	procmime_mimeinfo_free(again);
	FilePtr out(procmime_decode_content(nullptr, fp.get(), part));
	return out ? slurp(out.get()) : std::string("<no stream>");
}

class ProcmimeTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		dir = home + "/msgs";
		mkdir(dir.c_str(), 0700);
		// The settings directory is fixed once per run: use its path.
		rc = get_rc_dir();
		make_dir_hier(rc.c_str());
		// No system table unless a test writes one: results must not
		// depend on the machine.
		sys_types = home + "/system.mime.types";
		procmime_system_mime_types[0] = sys_types.c_str();
		procmime_system_mime_types[1] = nullptr;
		write_file(sys_types, "image/gif\t\tgif\napplication/pdf pdf\n");
		procmime_mime_types_free();
	}
	void TearDown() override
	{
		procmime_mime_types_free();
		g_free(prefs_common.forced_charset);
		prefs_common.forced_charset = nullptr;
		TestHome::TearDown();
	}
	std::string put(const std::string &name, const std::string &data)
	{
		std::string path = dir + "/" + name;
		write_file(path, data);
		return path;
	}
	MimeInfo *scan(const std::string &data)
	{
		last_file = put("m" + std::to_string(count++), data);
		return procmime_scan_message_file(last_file.c_str(), FALSE);
	}
	std::string dir, rc, sys_types, last_file;
	int count = 0;
};

std::vector<MimeInfo *> walk(MimeInfo *top)
{
	std::vector<MimeInfo *> v;
	for (MimeInfo *p = top; p; p = procmime_mimeinfo_next(p))
		v.push_back(p);
	return v;
}

}  // namespace

// Every message of CPython's email tests walked in the same order to the same
// content types, charsets and decoded bytes as Python's email package gives.
TEST_F(ProcmimeTest, RealMessagesMatchPythonEmail)
{
	// Where the two readers differ by design, with the reason:
	struct Known {
		const char *file;
		const char *why;
	} known[] = {
		// multipart/digest parts without a Content-Type are message/rfc822
		// to Python; the scanner takes text/plain.
		{"msg_02.txt", "digest default"},
		{"msg_28.txt", "digest default"},
		{"msg_30.txt", "digest default"},
		{"msg_34.txt", "digest default"},
		// Python reads message/delivery-status and message/external-body
		// bodies as header blocks; here message/* other than rfc822 is text.
		{"msg_16.txt", "delivery-status"},
		{"msg_43.txt", "delivery-status"},
		{"msg_36.txt", "external-body"},
		// A multipart without a single boundary line has no parts here;
		// Python keeps its body as the payload.
		{"msg_17.txt", "no boundary line"},
		{"msg_31.txt", "no boundary line"},
		// The inner multipart reuses the outer boundary: Python guesses.
		{"msg_15.txt", "shared boundary"},
		// No empty line after the header: the lines up to the first empty
		// line are header here; Python stops at the first non-header line.
		{"msg_19.txt", "no header block"},
		{"msg_35.txt", "no header block"},
		// RFC 2231 parameters (charset*=) are not read.
		{"msg_32.txt", "RFC 2231"},
		{"msg_33.txt", "RFC 2231"},
		// Outer boundary lines inside an inner part: Python's stack of
		// boundaries ends the inner part there; here only the innermost
		// boundary counts.
		{"msg_38.txt", "outer boundary inside"},
		{"msg_39.txt", "outer boundary inside"},
		// An encapsulated multipart with no parts is a leaf to Python.
		{"msg_42.txt", "empty multipart"},
	};
	auto is_known = [&](const std::string &f) {
		for (auto &k : known)
			if (f == k.file)
				return true;
		return false;
	};

	DIR *d = opendir(PY_EMAIL_DATA);
	if (!d)
		GTEST_SKIP() << "libpython3.11-testsuite is not installed";
	std::vector<std::string> files;
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.rfind("msg_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt" && !is_known(n))
			files.push_back(n);
	}
	closedir(d);
	std::sort(files.begin(), files.end());
	ASSERT_GE(files.size(), 25u);

	// One Python run for all files.
	std::string cmd = "python3 " MIRELANT_TEST_DATA "/procmime/email_oracle.py";
	for (const auto &name : files)
		cmd += std::string(" ") + PY_EMAIL_DATA + "/" + name;
	std::string out;
	ASSERT_EQ(run_command(cmd, &out), 0);
	std::map<std::string, std::vector<std::vector<std::string>>> oracle;
	{
		std::istringstream is(out);
		std::string line, cur;
		while (std::getline(is, line)) {
			if (line.rfind("== ", 0) == 0) {
				cur = line.substr(3);
				oracle[cur];
				continue;
			}
			std::vector<std::string> cols;
			std::istringstream ls(line);
			std::string col;
			while (std::getline(ls, col, '\t'))
				cols.push_back(col);
			cols.resize(4);
			oracle[cur].push_back(cols);
		}
	}
	auto text_lf = [](std::string s) {
		std::string o;
		for (size_t i = 0; i < s.size(); i++)
			if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
				o += s[i];
		return o;
	};

	int compared = 0;
	for (const auto &name : files) {
		SCOPED_TRACE(name);
		const auto &rows = oracle[name];
		std::string path = std::string(PY_EMAIL_DATA) + "/" + name;
		MimeInfo *top = procmime_scan_message_file(path.c_str(), FALSE);
		ASSERT_NE(top, nullptr);
		std::vector<MimeInfo *> parts;
		for (MimeInfo *p : walk(top)) {
			// A single-part message that is not text carries its own
			// header twice: once as the message, once as its part.
			if (p == top->children && top->mime_type != MIME_MULTIPART)
				continue;
			parts.push_back(p);
		}
		EXPECT_EQ(parts.size(), rows.size());
		if (parts.size() != rows.size()) {
			procmime_mimeinfo_free_all(top);
			continue;
		}
		for (size_t i = 0; i < parts.size(); i++) {
			SCOPED_TRACE(i);
			MimeInfo *p = parts[i];
			std::string ctype = lower(p->content_type);
			if (ctype == "text")  // Python gives a bare "text" its default
				ctype = "text/plain";
			EXPECT_EQ(ctype, rows[i][0]);
			EXPECT_EQ(p->charset ? lower(p->charset) : "-", rows[i][1]);
			bool leaf = p->mime_type != MIME_MULTIPART && p->mime_type != MIME_MESSAGE_RFC822;
			EXPECT_EQ(leaf ? "1" : "0", rows[i][2]);
			if (!leaf)
				continue;
			std::string ours = decoded(path, p);
			std::string py = rows[i][3];
			bool text = p->mime_type == MIME_TEXT || p->mime_type == MIME_TEXT_HTML;
			if (text) {
				// Python gives text with LF line ends and without the line
				// break that RFC 2046 gives to the next boundary; the text
				// pane shows that break as it stands.
				ours = text_lf(ours);
				if (hex(ours) != py && p->parent && p->parent->mime_type == MIME_MULTIPART &&
				    !ours.empty() && ours.back() == '\n')
					ours.pop_back();
			}
			EXPECT_EQ(hex(ours), py);
			compared++;
		}
		procmime_mimeinfo_free_all(top);
	}
	EXPECT_GT(compared, 60);
}

TEST(ProcmimeTypes, ClassTable)
{
	struct Case {
		const char *type;
		ContentType cls;
	} cases[] = {
		{"text/html", MIME_TEXT_HTML},
		{"TEXT/HTML", MIME_TEXT_HTML},
		{"text/plain", MIME_TEXT},
		{"text", MIME_TEXT},
		{"Text", MIME_TEXT},
		{"texts", MIME_UNKNOWN},
		{"message/rfc822", MIME_MESSAGE_RFC822},
		{"message/partial", MIME_TEXT},
		{"application/octet-stream", MIME_APPLICATION_OCTET_STREAM},
		{"application/pdf", MIME_APPLICATION},
		{"multipart/mixed", MIME_MULTIPART},
		{"image/png", MIME_IMAGE},
		{"audio/basic", MIME_AUDIO},
		{"x-foo/bar", MIME_UNKNOWN},
		{"", MIME_UNKNOWN},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type);
		EXPECT_EQ(procmime_scan_mime_type(c.type), c.cls);
	}
}

TEST(ProcmimeTypes, EncodingNames)
{
	EXPECT_EQ(procmime_get_encoding_for_charset("iso-2022-jp"), ENC_7BIT);
	EXPECT_EQ(procmime_get_encoding_for_charset("ISO-2022-KR"), ENC_7BIT);
	EXPECT_EQ(procmime_get_encoding_for_charset("us-ascii"), ENC_7BIT);
	EXPECT_EQ(procmime_get_encoding_for_charset("UTF-8"), ENC_8BIT);
	EXPECT_EQ(procmime_get_encoding_for_charset(nullptr), ENC_8BIT);
	EXPECT_STREQ(procmime_get_encoding_str(ENC_BASE64), "base64");
	EXPECT_STREQ(procmime_get_encoding_str(ENC_X_UUENCODE), "x-uuencode");
	EXPECT_EQ(procmime_get_encoding_str(ENC_UNKNOWN), nullptr);
	EXPECT_EQ(procmime_get_encoding_str((EncodingType)42), nullptr);
}

// The header fields of one part, parsed as the scanner does.
TEST_F(ProcmimeTest, HeaderFields)
{
	struct Case {
		const char *header;
		ContentType cls;
		const char *content_type, *charset, *name, *boundary, *disposition, *filename;
		EncodingType enc;
	} cases[] = {
		{"", MIME_TEXT, "text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, ENC_7BIT},
		// A multipart without boundary is text, with or without parameters.
		{"Content-Type: multipart/mixed\n", MIME_TEXT, "multipart/mixed", nullptr, nullptr, nullptr,
		 nullptr, nullptr, ENC_7BIT},
		{"Content-Type: multipart/mixed; charset=x\n", MIME_TEXT, "multipart/mixed", "x", nullptr,
		 nullptr, nullptr, nullptr, ENC_7BIT},
		{"Content-Type: multipart/mixed; boundary=abc (a comment)\n", MIME_MULTIPART,
		 "multipart/mixed", nullptr, nullptr, "abc", nullptr, nullptr, ENC_7BIT},
		{"Content-Type: multipart/mixed;\n\tboundary=\"=_x y\"; x\n", MIME_MULTIPART,
		 "multipart/mixed", nullptr, nullptr, "=_x y", nullptr, nullptr, ENC_7BIT},
		// The list ends at a piece without "=".
		{"Content-Type: text/plain; junk; charset=utf-8\n", MIME_TEXT, "text/plain", nullptr, nullptr,
		 nullptr, nullptr, nullptr, ENC_7BIT},
		{"Content-Type: text/plain; CHARSET=\"ISO-2022-JP\"; charset=\n", MIME_TEXT, "text/plain",
		 "ISO-2022-JP", nullptr, nullptr, nullptr, nullptr, ENC_7BIT},
		{"Content-Type: image/gif; name=\"=?UTF-8?B?w6kuZ2lm?=\"\n"
		 "Content-Transfer-Encoding:  BASE64 \n"
		 "Content-Disposition: attachment; filename=\"a.gif\"; filename=\"b.gif\"\n",
		 MIME_IMAGE, "image/gif", nullptr, "\xc3\xa9.gif", nullptr, "attachment", "a.gif", ENC_BASE64},
		{"Content-Transfer-Encoding: x-uuencode\n", MIME_TEXT, "text/plain", nullptr, nullptr, nullptr,
		 nullptr, nullptr, ENC_X_UUENCODE},
		{"Content-Transfer-Encoding: binary\n", MIME_TEXT, "text/plain", nullptr, nullptr, nullptr,
		 nullptr, nullptr, ENC_UNKNOWN},
		// A later field wins.
		{"Content-Type: text/html\nContent-Type: image/png\n", MIME_IMAGE, "image/png", nullptr,
		 nullptr, nullptr, nullptr, nullptr, ENC_7BIT},
		// Octet-stream takes the class of its name's extension.
		{"Content-Type: application/octet-stream; name=photo.gif\n", MIME_IMAGE,
		 "application/octet-stream", nullptr, "photo.gif", nullptr, nullptr, nullptr, ENC_7BIT},
		{"Content-Type: application/octet-stream; name=photo.GIF\n", MIME_APPLICATION_OCTET_STREAM,
		 "application/octet-stream", nullptr, "photo.GIF", nullptr, nullptr, nullptr, ENC_7BIT},
	};
	auto eq = [](const char *a, const char *b) {
		return (!a && !b) || (a && b && strcmp(a, b) == 0);
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.header);
		MimeInfo *m = scan(std::string(c.header) + "\nbody\n");
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->mime_type, c.cls);
		EXPECT_STREQ(m->content_type, c.content_type);
		EXPECT_TRUE(eq(m->charset, c.charset)) << (m->charset ? m->charset : "NULL");
		EXPECT_TRUE(eq(m->name, c.name)) << (m->name ? m->name : "NULL");
		EXPECT_TRUE(eq(m->boundary, c.boundary)) << (m->boundary ? m->boundary : "NULL");
		EXPECT_TRUE(eq(m->content_disposition, c.disposition));
		EXPECT_TRUE(eq(m->filename, c.filename));
		EXPECT_EQ(m->encoding_type, c.enc);
		procmime_mimeinfo_free_all(m);
	}
}

// Boundary lines: a prefix match, the closing form, a body running to the
// end when the closing line is missing, no parts when none comes at all.
TEST_F(ProcmimeTest, BrokenBoundaries)
{
	gboolean closing;
	EXPECT_TRUE(procmime_is_boundary_line("--abcXYZ\n", 9, "abc", &closing));
	EXPECT_FALSE(closing);
	EXPECT_TRUE(procmime_is_boundary_line("--abc--\n", 8, "abc", &closing));
	EXPECT_TRUE(closing);
	EXPECT_FALSE(procmime_is_boundary_line("-abc\n", 5, "abc", &closing));
	EXPECT_FALSE(procmime_is_boundary_line("--ab\n", 5, "abc", &closing));
	EXPECT_FALSE(procmime_is_boundary_line("--abc\n", 6, nullptr, &closing));

	const std::string head = "Content-Type: multipart/mixed; boundary=abc\n\n";
	// Missing closing boundary, last boundary at end of file: one more,
	// empty, text/plain part.
	MimeInfo *m = scan(head + "pre\n--abc\n\none\n--abcXYZ\n\ntwo\n--abc\n");
	ASSERT_NE(m->children, nullptr);
	auto parts = walk(m);
	ASSERT_EQ(parts.size(), 4u);
	EXPECT_EQ(decoded(last_file, parts[1]), "one\n");
	EXPECT_EQ(decoded(last_file, parts[2]), "two\n");
	EXPECT_STREQ(parts[3]->content_type, "text/plain");
	EXPECT_EQ(parts[3]->size, 0);
	EXPECT_EQ(parts[1]->size, 5);  // "\n" + "one\n": header block and body
	procmime_mimeinfo_free_all(m);

	// No closing line at all: the last part runs to the end.
	m = scan(head + "--abc\n\none\n--abc\nContent-Type: text/html\n\n<p>x</p>\n");
	parts = walk(m);
	ASSERT_EQ(parts.size(), 3u);
	EXPECT_EQ(parts[2]->mime_type, MIME_TEXT_HTML);
	EXPECT_EQ(decoded(last_file, parts[2]), "<p>x</p>\n");
	procmime_mimeinfo_free_all(m);

	// The first boundary never comes: no parts.
	m = scan(head + "just text\n--abd\n");
	EXPECT_EQ(m->children, nullptr);
	procmime_mimeinfo_free_all(m);

	// A boundary parameter on a part that is not multipart ends nothing.
	m = scan("Content-Type: text/html; boundary=\"--x\"\n\n<p>a</p>\n----x\n<p>b</p>\n");
	parts = walk(m);
	ASSERT_EQ(parts.size(), 2u);
	EXPECT_EQ(decoded(last_file, parts[1]), "<p>a</p>\n----x\n<p>b</p>\n");
	procmime_mimeinfo_free_all(m);
}

// Multiparts nested to MIME_MAX_NESTING_LEVEL get their parts; the next
// level keeps its content unscanned and still ends at its parent's boundary.
TEST_F(ProcmimeTest, NestingLimit)
{
	auto nest = [](int depth) {
		std::string head, tail;
		for (int i = 0; i <= depth; i++) {
			std::string b = "b" + std::to_string(i);
			head += "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n";
		}
		for (int i = depth; i >= 0; i--) {
			std::string b = "b" + std::to_string(i);
			tail += "--" + b + "\nContent-Type: text/plain\n\nafter" + std::to_string(i) + "\n--" + b + "--\n";
		}
		return head + "Content-Type: text/plain\n\ndeep\n" + tail;
	};
	// Top at level 0 plus multiparts at 1..7: all scanned.
	MimeInfo *m = scan(nest(MIME_MAX_NESTING_LEVEL));
	int deepest = 0;
	bool found_deep = false;
	for (MimeInfo *p : walk(m)) {
		deepest = std::max(deepest, p->level);
		if (p->level == MIME_MAX_NESTING_LEVEL + 1 && p->mime_type == MIME_TEXT &&
		    decoded(last_file, p) == "deep\n")
			found_deep = true;
	}
	EXPECT_TRUE(found_deep);
	EXPECT_EQ(deepest, MIME_MAX_NESTING_LEVEL + 1);
	procmime_mimeinfo_free_all(m);

	// One more level: the multipart at level 8 gets no children, and the
	// part after it is still found.
	m = scan(nest(MIME_MAX_NESTING_LEVEL + 1));
	MimeInfo *cut = nullptr;
	int afters = 0;
	for (MimeInfo *p : walk(m)) {
		if (p->level == MIME_MAX_NESTING_LEVEL + 1 && p->mime_type == MIME_MULTIPART)
			cut = p;
		if (p->mime_type == MIME_TEXT && decoded(last_file, p).rfind("after", 0) == 0)
			afters++;
	}
	ASSERT_NE(cut, nullptr);
	EXPECT_EQ(cut->children, nullptr);
	// after0..after7 are found; after8 lies inside the unscanned multipart.
	EXPECT_EQ(afters, MIME_MAX_NESTING_LEVEL + 1);
	procmime_mimeinfo_free_all(m);

	// Thousands of levels cost no deep recursion.
	m = scan(nest(5000));
	EXPECT_NE(m, nullptr);
	procmime_mimeinfo_free_all(m);
}

// message/rfc822 parts carry the encapsulated header in sub; the walk visits
// it and goes on with the part's next sibling.
TEST_F(ProcmimeTest, EncapsulatedMessages)
{
	MimeInfo *m = scan("Content-Type: multipart/mixed; boundary=o\n\n--o\n"
			   "Content-Type: message/rfc822\n\n"
			   "Subject: inner\nContent-Type: multipart/alternative; boundary=i\n\n"
			   "--i\nContent-Type: text/plain\n\nplain\n--i\nContent-Type: text/html\n\n<b>h</b>\n--i--\n"
			   "--o\nContent-Type: message/rfc822\n\nSubject: second\n\nflat\n"
			   "--o\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lG\n--o--\n");
	auto parts = walk(m);
	ASSERT_EQ(parts.size(), 8u);
	MimeInfo *rfc = parts[1];
	ASSERT_EQ(rfc->mime_type, MIME_MESSAGE_RFC822);
	MimeInfo *inner = rfc->sub;
	ASSERT_EQ(parts[2], inner);
	EXPECT_EQ(inner->main, rfc);
	EXPECT_EQ(inner->parent, m);
	EXPECT_EQ(inner->level, 2);
	EXPECT_EQ(inner->mime_type, MIME_MULTIPART);
	EXPECT_EQ(parts[3]->level, 3);
	EXPECT_EQ(decoded(last_file, parts[3]), "plain\n");
	EXPECT_EQ(decoded(last_file, parts[4]), "<b>h</b>\n");
	EXPECT_EQ(parts[5]->mime_type, MIME_MESSAGE_RFC822);
	EXPECT_EQ(parts[6], parts[5]->sub);
	EXPECT_EQ(decoded(last_file, parts[6]), "flat\n");
	EXPECT_EQ(parts[7]->mime_type, MIME_IMAGE);
	procmime_mimeinfo_free_all(m);

	// A message/rfc822 message: one child, a second record of the top,
	// whose sub is the encapsulated message.
	m = scan("Content-Type: message/rfc822\n\nSubject: in\nContent-Type: text/plain\n\nhello\n");
	ASSERT_NE(m->children, nullptr);
	EXPECT_EQ(m->children->next, nullptr);
	EXPECT_EQ(m->children->fpos, m->fpos);
	ASSERT_NE(m->children->sub, nullptr);
	EXPECT_EQ(decoded(last_file, m->children->sub), "hello\n");
	procmime_mimeinfo_free_all(m);
}

TEST_F(ProcmimeTest, DecodingEncodings)
{
	MimeInfo *m = scan("Content-Type: multipart/mixed; boundary=b\n\n"
			   "--b\nContent-Transfer-Encoding: quoted-printable\n\ncaf=C3=A9 =\nsoft\nx=3D1\n"
			   "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
			   "AAEC\nAwQF\n!!!!\nBgcI\n"
			   "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n\n"
			   "junk\nbegin 644 f.bin\n#86)C\n`\nend\n"
			   "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n\n"
			   "begin 644 f.bin\n#8~~~\n"
			   "--b--\n");
	testsupport::LogCapture log;
	auto parts = walk(m);
	ASSERT_EQ(parts.size(), 5u);
	EXPECT_EQ(decoded(last_file, parts[1]), "caf\xc3\xa9 soft\nx=1\n");
	// Bad base64: the bytes before the bad line stay.
	EXPECT_EQ(decoded(last_file, parts[2]), std::string("\0\1\2\3\4\5", 6));
	EXPECT_TRUE(log.contains("Bad BASE64 content"));
	EXPECT_EQ(decoded(last_file, parts[3]), "abc");
	EXPECT_EQ(decoded(last_file, parts[4]), "");
	EXPECT_TRUE(log.contains("Bad UUENCODE content(-1)"));
	procmime_mimeinfo_free_all(m);
}

// A saved binary part is byte-identical to what was encoded; a saved text
// part keeps its last line break.
TEST_F(ProcmimeTest, SavedPartsAreExact)
{
	std::string binary("\x89PNG\r\n\x1a\n\0\xff tail", 15);
	MimeInfo *m = scan("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
			   "--b\r\nContent-Type: application/x-raw\r\n\r\n" +
			   binary + "\r\n--b\r\nContent-Type: text/plain\r\n\r\nline\r\n--b--\r\n");
	auto parts = walk(m);
	ASSERT_EQ(parts.size(), 3u);
	std::string out = home + "/saved";
	ASSERT_EQ(procmime_get_part(out.c_str(), last_file.c_str(), parts[1]), 0);
	EXPECT_EQ(read_file(out), binary);
	ASSERT_EQ(procmime_get_part(out.c_str(), last_file.c_str(), parts[2]), 0);
	EXPECT_EQ(read_file(out), "line\r\n");
	EXPECT_EQ(procmime_get_part((home + "/no/such/dir").c_str(), last_file.c_str(), parts[1]), -1);
	EXPECT_EQ(procmime_get_part(out.c_str(), (home + "/missing").c_str(), parts[1]), -1);
	procmime_mimeinfo_free_all(m);
}

// A queued message starts after its status block; offsets stay those of
// the file.
TEST_F(ProcmimeTest, QueuedMessage)
{
	std::string path = put("q", "S:a@b\nR:<c@d>\n\nContent-Type: text/html\n\n<p>q</p>\n");
	MimeInfo *m = procmime_scan_message_file(path.c_str(), TRUE);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->mime_type, MIME_TEXT_HTML);
	EXPECT_EQ(m->fpos, 15);
	procmime_mimeinfo_free_all(m);

	MsgInfo *msginfo = procmsg_msginfo_new();
	msginfo->file_path = g_strdup(path.c_str());
	MSG_SET_TMP_FLAGS(msginfo->flags, MSG_QUEUED);
	FilePtr fp(procmime_get_first_text_content(msginfo));
	ASSERT_TRUE(fp);
	EXPECT_EQ(slurp(fp.get()), "q");
	g_free(msginfo->file_path);
	procmsg_msginfo_free(msginfo);

	EXPECT_EQ(procmime_scan_message_file((home + "/missing").c_str(), FALSE), nullptr);
}

// Part text as UTF-8: charsets by label (iconv as oracle), forced charset,
// HTML through the converter; the first text part and the string search.
TEST_F(ProcmimeTest, TextContent)
{
	std::string jis;
	ASSERT_EQ(run_command("printf '\\343\\201\\223\\343\\202\\223\\343\\201\\253\\343\\201\\241\\343\\201\\257\\n' | iconv -f UTF-8 -t ISO-2022-JP", &jis), 0);
	std::string latin = "caf\xe9\n";
	MimeInfo *m = scan("Content-Type: multipart/mixed; boundary=b\n\n"
			   "--b\nContent-Type: text/html; charset=ISO-8859-1\n\n<p>Gr&uuml;&szlig;e \xe9</p>\n"
			   "--b\nContent-Type: text/plain; charset=ISO-2022-JP\n\n" + jis +
			   "--b\nContent-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: quoted-printable\n\ncaf=E9\n"
			   "--b--\n");
	auto parts = walk(m);
	ASSERT_EQ(parts.size(), 4u);
	FilePtr fp(fopen(last_file.c_str(), "rb"));
	auto text = [&](MimeInfo *p) {
		FilePtr out(procmime_get_text_content(p, fp.get()));
		return out ? slurp(out.get()) : std::string("<null>");
	};
	EXPECT_EQ(text(parts[1]), "Gr\xc3\xbc\xc3\x9f" "e \xc3\xa9");
	EXPECT_EQ(text(parts[2]), "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\n");
	EXPECT_EQ(text(parts[3]), "caf\xc3\xa9\n");
	EXPECT_EQ(text(m), "<null>");  // a multipart has no text of its own
	prefs_common.forced_charset = g_strdup("ISO-8859-15");
	EXPECT_EQ(text(parts[3]), "caf\xc3\xa9\n");
	g_free(prefs_common.forced_charset);
	prefs_common.forced_charset = nullptr;

	MsgInfo *msginfo = procmsg_msginfo_new();
	msginfo->file_path = g_strdup(last_file.c_str());
	FilePtr first(procmime_get_first_text_content(msginfo));
	ASSERT_TRUE(first);
	EXPECT_EQ(slurp(first.get()).substr(0, 15), "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf");
	EXPECT_TRUE(procmime_find_string(msginfo, "\xe3\x81\xab\xe3\x81\xa1", TRUE));
	EXPECT_TRUE(procmime_find_string(msginfo, "CAF\xc3\xa9", FALSE));
	EXPECT_FALSE(procmime_find_string(msginfo, "CAF\xc3\xa9", TRUE));
	EXPECT_FALSE(procmime_find_string(msginfo, "boundary", FALSE));  // headers are not text
	g_free(msginfo->file_path);
	msginfo->file_path = g_strdup((home + "/missing").c_str());
	EXPECT_FALSE(procmime_find_string(msginfo, "x", FALSE));
	EXPECT_EQ(procmime_get_first_text_content(msginfo), nullptr);
	g_free(msginfo->file_path);
	procmsg_msginfo_free(msginfo);
	procmime_mimeinfo_free_all(m);
}

// Scratch names stay inside the MIME scratch directory whatever the part
// calls itself, differ on every call, and are created by this process.
TEST_F(ProcmimeTest, ScratchNamesStayInside)
{
	std::string tmpdir = std::string(get_mime_tmp_dir());
	struct Case {
		const char *filename, *name;
		ContentType cls;
		const char *base;
	} cases[] = {
		{"../../x", nullptr, MIME_IMAGE, "x"},
		{"/etc/passwd", nullptr, MIME_IMAGE, "passwd"},
		{"dir/", "fallback.txt", MIME_TEXT, "mimetmp"},
		{"..", nullptr, MIME_TEXT, "mimetmp"},
		{".", nullptr, MIME_TEXT, "mimetmp"},
		{nullptr, "a/b/../..", MIME_TEXT, "mimetmp"},
		{nullptr, "report.pdf", MIME_APPLICATION, "report.pdf"},
		{nullptr, nullptr, MIME_TEXT, "mimetmp"},
		{"page.htm", nullptr, MIME_TEXT_HTML, "mimetmp.html"},
		{"..\\..\\win.txt", nullptr, MIME_TEXT, "..\\..\\win.txt"},
	};
	std::vector<std::string> seen;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.filename ? c.filename : "(null)");
		MimeInfo *m = procmime_mimeinfo_new();
		m->mime_type = c.cls;
		m->filename = g_strdup(c.filename);
		m->name = g_strdup(c.name);
		char *path = procmime_get_tmp_file_name(m);
		ASSERT_NE(path, nullptr);
		std::string p = path;
		g_free(path);
		ASSERT_EQ(p.rfind(tmpdir + "/", 0), 0u) << p;
		std::string base = p.substr(tmpdir.size() + 1);
		EXPECT_EQ(base.find('/'), std::string::npos);
		ASSERT_GT(base.size(), 9u);
		EXPECT_EQ(base.substr(8, 1), ".");
		EXPECT_EQ(base.substr(9), c.base);
		struct stat st;
		ASSERT_EQ(lstat(p.c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_mode & 0777, 0600u);
		for (const auto &s : seen)
			EXPECT_NE(s.substr(0, 8), base.substr(0, 8));
		seen.push_back(base);
		procmime_mimeinfo_free(m);
	}

	// A file already there (even a link planted by someone) is never
	// reused: the counter goes on.
	MimeInfo *m = procmime_mimeinfo_new();
	m->filename = g_strdup("same.txt");
	char *first = procmime_get_tmp_file_name(m);
	std::string next_name = std::string(first);
	unsigned id = std::stoul(next_name.substr(tmpdir.size() + 1, 8), nullptr, 16);
	char buf[16];
	snprintf(buf, sizeof buf, "%08x", id + 1);
	std::string planted = tmpdir + "/" + buf + ".same.txt";
	ASSERT_EQ(symlink((home + "/target").c_str(), planted.c_str()), 0);
	char *second = procmime_get_tmp_file_name(m);
	EXPECT_NE(std::string(second), planted);
	EXPECT_FALSE(testsupport::path_exists(home + "/target"));
	g_free(first);
	g_free(second);
	procmime_mimeinfo_free(m);
}

// Names longer than MIME_TMP_NAME_MAX allows are shortened, keeping the
// extension and whole UTF-8 characters.
TEST_F(ProcmimeTest, LongScratchNames)
{
	std::string longname = "x";
	for (int i = 0; i < 200; i++)
		longname += "\xc3\xa9";  // 400 bytes
	longname += ".pdf";
	char *base = procmime_get_part_file_base(longname.c_str(), FALSE);
	std::string b = base;
	g_free(base);
	EXPECT_EQ(b.size() + 9, MIME_TMP_NAME_MAX - 1);  // one byte of a cut character dropped
	EXPECT_EQ(b.substr(b.size() - 4), ".pdf");
	EXPECT_TRUE(g_utf8_validate(b.c_str(), -1, nullptr));

	std::string fits(MIME_TMP_NAME_MAX - 9, 'a');
	base = procmime_get_part_file_base(fits.c_str(), FALSE);
	EXPECT_EQ(std::string(base), fits);
	g_free(base);

	MimeInfo *m = procmime_mimeinfo_new();
	m->filename = g_strdup(longname.c_str());
	char *path = procmime_get_tmp_file_name(m);
	EXPECT_TRUE(testsupport::path_exists(path));
	g_free(path);
	procmime_mimeinfo_free(m);
}

// "mime.types": comments, rows without "/", the 16-extension split, case,
// later rows and the settings directory's file overriding the system's.
TEST_F(ProcmimeTest, MimeTypesLookup)
{
	write_file(sys_types,
		   "# comment\n"
		   "image/gif gif GIFX # trailing comment\n"
		   "notatype foo\n"
		   "application/x-old old\n"
		   "text/x-many a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17\n"
		   "application/x-empty\n");
	write_file(rc + "/mime.types", "application/x-new old\n");
	auto type = [](const char *f) {
		char *t = procmime_get_mime_type(f);
		std::string s = t ? t : "NULL";
		g_free(t);
		return s;
	};
	EXPECT_EQ(type("a.gif"), "image/gif");
	EXPECT_EQ(type("dir.x/a.GIFX"), "image/gif");
	EXPECT_EQ(type("a.GIF"), "NULL");
	EXPECT_EQ(type("a.old"), "application/x-new");
	EXPECT_EQ(type("a.foo"), "NULL");
	EXPECT_EQ(type("x.a15"), "text/x-many");
	EXPECT_EQ(type("x.a16"), "NULL");  // the 16th piece is "a16 a17"
	EXPECT_EQ(type("dir.gif/noext"), "NULL");
	EXPECT_EQ(type("noext"), "NULL");

	// The second system file is read only when the first gives nothing.
	procmime_mime_types_free();
	std::string second = home + "/second.types";
	write_file(second, "audio/x-second snd\n");
	procmime_system_mime_types[1] = second.c_str();
	EXPECT_EQ(type("a.snd"), "NULL");
	procmime_mime_types_free();
	write_file(sys_types, "# nothing\n");
	{
		testsupport::LogCapture log;
		EXPECT_EQ(type("a.snd"), "audio/x-second");
		EXPECT_TRUE(log.contains("Can't read mime.types"));
	}

	// No rows anywhere: a warning, and the next lookup tries again.
	procmime_mime_types_free();
	unlink((rc + "/mime.types").c_str());
	unlink(second.c_str());
	unlink(sys_types.c_str());
	{
		testsupport::LogCapture log;
		EXPECT_EQ(type("a.gif"), "NULL");
		EXPECT_TRUE(log.contains("mime.types not found"));
	}
	write_file(rc + "/mime.types", "image/gif gif\n");
	EXPECT_EQ(type("a.gif"), "image/gif");
}

TEST(ProcmimeRecords, InsertAndFree)
{
	MimeInfo *top = procmime_mimeinfo_new();
	EXPECT_EQ(top->mime_type, MIME_UNKNOWN);
	EXPECT_EQ(top->encoding_type, ENC_UNKNOWN);
	MimeInfo *a = procmime_mimeinfo_insert(top, procmime_mimeinfo_new());
	MimeInfo *b = procmime_mimeinfo_insert(top, procmime_mimeinfo_new());
	MimeInfo *c = procmime_mimeinfo_insert(a, procmime_mimeinfo_new());
	EXPECT_EQ(top->children, a);
	EXPECT_EQ(a->next, b);
	EXPECT_EQ(b->parent, top);
	EXPECT_EQ(c->level, 2);
	std::vector<MimeInfo *> order = walk(top);
	EXPECT_EQ(order, (std::vector<MimeInfo *>{top, a, c, b}));
	procmime_mimeinfo_free_all(top);
	procmime_mimeinfo_free_all(nullptr);
	procmime_mimeinfo_free(nullptr);
}
