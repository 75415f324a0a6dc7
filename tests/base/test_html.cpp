#include "base/html.h"
#include "support/testhome.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct MemFile {
	explicit MemFile(const std::string &data) : text(data)
	{
		fp = fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
		if (fp == nullptr && text.empty())
			fp = fopen("/dev/null", "r");
	}
	~MemFile()
	{
		if (fp)
			fclose(fp);
	}
	std::string text;
	FILE *fp = nullptr;
};

// Latin-1 to UTF-8, as a code converter would give it.
int latin1_conv(void *, const char *in, size_t len, std::string *out)
{
	if (in == nullptr)
		return 0;
	gsize written = 0;
	gchar *s = g_convert(in, len, "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
	if (s == nullptr)
		return -1;
	out->append(s, written);
	g_free(s);
	return 0;
}

int failing_conv(void *, const char *, size_t, std::string *)
{
	return -1;
}

// Gives "_" on the final call, as a converter does for a character cut at
// the end of the input.
int holding_conv(void *, const char *in, size_t len, std::string *out)
{
	if (in == nullptr) {
		*out += "_";
		return 0;
	}
	out->append(in, len);
	return 0;
}

std::vector<std::string> chunks_of(const std::string &html, const char *charset = nullptr,
				   HTMLConvFunc conv = nullptr)
{
	MemFile f(html);
	HTMLParser *parser = html_parser_new_with_conv(f.fp, charset, conv, nullptr);
	std::vector<std::string> chunks;
	const char *s;
	while ((s = html_parse(parser)) != nullptr)
		chunks.emplace_back(s);
	html_parser_destroy(parser);
	return chunks;
}

std::string text_of(const std::string &html, const char *charset = nullptr,
		    HTMLConvFunc conv = nullptr)
{
	std::string all;
	for (const std::string &c : chunks_of(html, charset, conv))
		all += c;
	return all;
}

} // namespace

TEST(Html, DocumentTable)
{
	struct Case {
		const char *html;
		const char *text;
	} cases[] = {
		// White space and entities.
		{"a&nbsp;&nbsp;b", "a  b"},
		{"a    \t  b\n", "a b"},
		{"   leading\n", "leading"},
		{"one\ntwo\n", "one two"},
		{"&lt;tag&gt; &amp; &quot;q&quot; &trade; &#153;", "<tag> & \"q\" (TM) (TM)"},
		{"&#65;&#066;", "AB"},
		{"&#233; &#0; &#x41; &#128;", "&#233; &#0; &#x41; &#128;"},
		{"&copy; &eacute; &Agrave; &frac12;", "(C) e' A` 1/2"},
		{"&nosuch; &deg;", "&nosuch; &deg;"},
		{"a &toolongname; b", "a &toolongname; b"},
		{"fish & chips", "fish & chips"},
		{"AT&T", "AT&T"},
		{"&", "&"},
		// Tags.
		{"a<BR>b", "a\nb"},
		{"a<br/>b<br />c<BR/>d", "a\nb\nc\nd"},
		{"a<br><br>b", "a\n\nb"},
		{"<p>one<p>two</p>three", "one\n\ntwothree"},
		{"x</h1>y", "x\n\ny"},
		{"x<h2>y</h2>z", "x\ny\n\nz"},
		{"x<hr>y", "x\n------------------------------------------------\ny"},
		{"<hr/>", "------------------------------------------------\n"},
		{"<ul><li>one</li><li>two</li></ul>", "one\ntwo\n"},
		{"<table><tr><td>a</td><td>b</td></tr></table>after", "ab\n\nafter"},
		{"<div>a</div><div>b</div>", "a\nb\n"},
		{"<a href=\"http://x.example/\">link</a> and <b>bold</b>", "link and bold"},
		{"<img src=x.png alt=\"pic\">", ""},
		{"<p/>x", "x"},
		// pre keeps every blank and line feed.
		{"<pre>  a  b\n\tc\n</pre>after", "  a  b\n\tc\nafter"},
		{"<PRE>x\r\ny</PRE>", "x\ny"},
		// Comments, style and script.
		{"<!-- hidden -->shown", "shown"},
		{"a<!-- spans\nlines\n-->b", "ab"},
		{"<style type=\"text/css\">p { color: red }</style>text", "text"},
		{"<STYLE>\nx\n</Style>text", "text"},
		{"<script>if (a < b) x();</SCRIPT>y", "y"},
		// Broken markup swallows nothing.
		{"<!-- never closed\nmore text", "never closed more text"},
		{"<style>never closed", ">never closed"},
		{"text <unterminated tag", "text unterminated tag"},
		{"a<>b", "ab"},
		{"</>x", "x"},
		{"<br", "br"},
		{"&#;&#", "&#;&#"},
		{"<tag\nspanning lines>after", "after"},
		// CR LF line ends.
		{"a\r\nb\r\n", "a b"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.html)));
		EXPECT_EQ(text_of(c.html), c.text);
	}
}

TEST(Html, EntityTableFollowsTheCharset)
{
	// ISO-8859-1: Latin-1 entities and numbers up to 255, as UTF-8.
	EXPECT_EQ(text_of("&eacute;&Agrave;&shy;&yuml;&#233;&#255;&#256;", "ISO-8859-1",
			  latin1_conv),
		  "\xC3\xA9\xC3\x80\xC2\xAD\xC3\xBF\xC3\xA9\xC3\xBF&#256;");
	// The Japanese charsets: the EUC-JP approximations, as UTF-8.
	for (const char *cs : {"ISO-2022-JP", "iso-2022-jp-2", "EUC-JP", "EUCJP", "Shift_JIS"}) {
		SCOPED_TRACE(cs);
		EXPECT_EQ(text_of("&deg; &yen; &auml; &eacute;", cs),
			  "\xC2\xB0 \xEF\xBF\xA5 a\xC2\xA8 e'");
	}
	// Any other charset: ASCII approximations only.
	EXPECT_EQ(text_of("&deg; &eacute; &#233;", "UTF-8"), "&deg; e' &#233;");
	EXPECT_EQ(text_of("&eacute;", nullptr), "e'");
}

TEST(Html, EntityTablesHaveTheirRows)
{
	const HTMLSymbolTable *def = html_get_symbol_table(nullptr);
	const HTMLSymbolTable *jp = html_get_symbol_table("EUC-JP");
	const HTMLSymbolTable *latin = html_get_symbol_table("ISO-8859-1");
	EXPECT_EQ(def->size(), 7u + 55u);
	EXPECT_EQ(jp->size(), 7u + 81u);
	EXPECT_EQ(latin->size(), 7u + 95u);

	// The Latin-1 rows against Python's own entity names.
	std::string out;
	ASSERT_EQ(testsupport::run_command(
			  "python3 -c \"from html.entities import codepoint2name as c;"
			  "print(' '.join(c[i] for i in range(0xa1, 0x100)))\"", &out), 0);
	gchar **names = g_strsplit(g_strstrip(out.data()), " ", -1);
	int cp = 0xA1;
	for (gchar **n = names; *n; n++, cp++) {
		auto it = latin->find(std::string("&") + *n + ";");
		ASSERT_NE(it, latin->end()) << *n;
		char utf8[8];
		utf8[g_unichar_to_utf8(cp, utf8)] = '\0';
		EXPECT_EQ(it->second, utf8) << *n;
	}
	g_strfreev(names);
	EXPECT_EQ(cp, 0x100);
}

TEST(Html, EucJpApproximationsAreWhatIconvGives)
{
	struct Row {
		const char *entity;
		const char *euc;
	} rows[] = {
		{"&cent;", "\xA1\xF1"}, {"&pound;", "\xA1\xF2"}, {"&yen;", "\xA1\xEF"},
		{"&sect;", "\xA1\xF8"}, {"&uml;", "\xA1\xAF"}, {"&deg;", "\xA1\xEB"},
		{"&plusmn;", "\xA1\xDE"}, {"&micro;", "\xA6\xCC"}, {"&para;", "\xA2\xF9"},
		{"&middot;", "\xA1\xA6"}, {"&times;", "\xA1\xDF"}, {"&divide;", "\xA1\xE0"},
		{"&eth;", "\xA2\xDF"}, {"&Ouml;", "O\xA1\xAF"}, {"&yuml;", "y\xA1\xAF"},
		{"&aring;", "a\xA1\xEB"},
	};
	const HTMLSymbolTable *jp = html_get_symbol_table("ISO-2022-JP");
	for (const Row &r : rows) {
		SCOPED_TRACE(r.entity);
		gchar *utf8 = g_convert(r.euc, -1, "UTF-8", "EUC-JP", nullptr, nullptr, nullptr);
		ASSERT_NE(utf8, nullptr);
		EXPECT_EQ(jp->at(r.entity), utf8);
		g_free(utf8);
	}
}

TEST(Html, TextBeforeATagComesAsItsOwnChunk)
{
	std::vector<std::string> chunks = chunks_of("one<br>two<b>three</b>\n");
	ASSERT_GE(chunks.size(), 3u);
	EXPECT_EQ(chunks[0], "one");
	EXPECT_EQ(chunks[1], "\ntwo");
	EXPECT_EQ(chunks[2], "three");
}

TEST(Html, LongSingleLineIsKeptWhole)
{
	// 20 KB on one line, words separated by single spaces.
	std::string words;
	while (words.size() < 20000)
		words += "word" + std::to_string(words.size()) + " ";
	words.pop_back();
	EXPECT_EQ(text_of("<html><body>" + words + "</body></html>\n"), words);
	// The same with a tag spanning far past 8 KB.
	EXPECT_EQ(text_of("<a title=\"" + std::string(20000, 't') + "\">x</a>"), "x");
}

TEST(Html, ConversionToUtf8)
{
	// A Latin-1 line reaches the text as UTF-8.
	EXPECT_EQ(text_of("caf\xE9 <b>cr\xE8me</b>", "ISO-8859-1", latin1_conv),
		  "caf\xC3\xA9 cr\xC3\xA8me");
	// A failed conversion logs a warning and keeps the line, with what is not
	// UTF-8 turned into "_".
	EXPECT_EQ(text_of("caf\xE9 ok", "ISO-8859-1", failing_conv), "caf_ ok");
	// What the converter held back at the end comes out with the last text.
	EXPECT_EQ(text_of("last", nullptr, holding_conv), "last_");
	// Unconverted input is taken as UTF-8 the same way; NUL bytes are dropped.
	EXPECT_EQ(text_of(std::string("a\xC3\xA9\xFF" "b\0c", 7)), "a\xC3\xA9_bc");
}

TEST(Html, EmptyInputAndArguments)
{
	EXPECT_TRUE(chunks_of("").empty());
	EXPECT_EQ(html_parser_new_with_conv(nullptr, nullptr, nullptr, nullptr), nullptr);
	EXPECT_EQ(html_parse(nullptr), nullptr);
	html_parser_destroy(nullptr);
}

TEST(Html, BrokenMarkupNeverCrashes)
{
	// Every prefix of a messy document parses to the end.
	std::string doc =
		"<html><head><style>x{}</style><script>a<b</script></head>\n"
		"<body bgcolor=#fff><p>T&amp;C &#99999999999; &#x; &;; &#12\n"
		"<pre>  keep\n<!-- c --></pre><table><tr><td>cell</td></tr></table>\n"
		"<br/><hr><h3>head</h3><ul><li>x</ul><!-- open\n<<<>>> &\n";
	for (size_t len = 0; len <= doc.size(); len++)
		text_of(doc.substr(0, len));
	SUCCEED();
}

namespace {

// The letters and digits of a text, without anything between them.
std::string alnum_of(const std::string &text)
{
	std::string out;
	for (char c : text)
		if (g_ascii_isalnum(c))
			out += c;
	return out;
}

} // namespace

TEST(Html, KeepsTheTextW3mKeeps)
{
	// Mails of the usual kinds (a newsletter in tables, a reply in divs, an
	// order with a pre block) against "w3m -dump": the same letters and
	// digits in the same order (layout and separators differ), except the
	// title, which this converter shows as text and w3m does not.
	struct Case {
		const char *file;
		const char *title;
	} cases[] = {
		{"newsletter.html", "Monthly update"},
		{"reply.html", ""},
		{"shop.html", "Your order"},
	};
	std::string out;
	ASSERT_EQ(testsupport::run_command("command -v w3m", &out), 0)
		<< "w3m is not installed: run scripts/install-deps";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		std::string path = std::string(MIRELANT_TEST_DATA) + "/html/" + c.file;
		std::string w3m;
		ASSERT_EQ(testsupport::run_command(
				  "w3m -dump -T text/html -I UTF-8 -O UTF-8 -cols 200 '" + path + "'",
				  &w3m), 0);
		std::string ours = text_of(testsupport::read_file(path), "UTF-8");
		EXPECT_EQ(alnum_of(ours), alnum_of(std::string(c.title) + w3m));
	}
}
