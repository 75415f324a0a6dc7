/*
 * Checks the XML reader, the writer's escaping and the reference-counted string table that holds
 * tag and attribute names. Input goes through a temporary file and then either through the pull
 * calls, one tag at a time, or through xml_parse_file, which builds a whole tree; both results are
 * turned into short strings and compared with expected text. LogCapture collects the warnings
 * raised on the way. The tests share the global xml_string_table, so a count of zero entries at
 * the end of a test shows that closed files, freed tags and freed trees gave their names back.
 */
#include "base/xml.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

namespace {

class XmlTest : public ::testing::Test {
protected:
	void SetUp() override { dir = testsupport::make_temp_dir("mirelant-xml"); }
	void TearDown() override { testsupport::remove_tree(dir); }

	// The default name is the same on each call, so a loop over cases reuses one path; a case must
	// be done with its file before the next put().
	std::string put(const std::string &data, const char *name = "in.xml")
	{
		std::string path = dir + "/" + name;
		write_file(path, data);
		return path;
	}

	std::string dir;
};

// Gives "item[n=2,m=3]" for a tag with two attributes, in list order, and "a[]" for a tag with
// none.
std::string tag_text(const XMLTag *tag)
{
	std::string s = tag->name;
	s += "[";
	for (GList *cur = tag->attributes; cur; cur = cur->next) {
		auto *a = static_cast<XMLAttr *>(cur->data);
		s += std::string(a->name) + "=" + a->value + (cur->next ? "," : "");
	}
	return s + "]";
}

// Walks a file with the pull functions and writes down what each call gives:
// "+name[attrs]{element}" for a start, "-" for a close, "F" for a failure.
std::string pull_trace(const std::string &path, size_t read_size, bool dtd = true)
{
	XMLFile *file = xml_open_file(path.c_str());
	if (!file)
		return "NOFILE";
	// Set before the first parse call, so that the declaration too is read in pieces of this size.
	file->read_size = read_size;
	std::string out;
	// "D(...)" holds the declaration text without its angle brackets; "ND" means xml_get_dtd
	// failed, and the walk goes on after whatever that call consumed.
	if (dtd)
		out += xml_get_dtd(file) == 0 ? std::string("D(") + file->declaration + ")" : "ND";
	// A failed call does not end the walk, so the fixed number of rounds is what bounds it on
	// input with very many broken tags.
	for (int i = 0; i < 400; i++) {
		// xml_parse_next_tag returns 0 for start and end tags alike; only the change in depth
		// tells them apart. An empty element such as <b/> takes two calls, one going up and one
		// coming down.
		int before = file->depth;
		if (xml_parse_next_tag(file) != 0) {
			out += " F";
			// A failure is final only when the stream is at its end and the unread buffer holds no
			// further '<'. Otherwise a broken tag was passed and the next one can still parse.
			if (feof(file->stream) &&
			    file->input.find('<', file->input_pos) == std::string::npos)
				break;
			continue;
		}
		if (file->depth > before) {
			out += " +" + tag_text(xml_get_current_tag(file));
			if (char *e = xml_get_element(file)) {
				out += std::string("{") + e + "}";
				g_free(e);
			}
		} else {
			out += " -";
		}
		// The depth after the call follows each successful step, so <a><b/></a> reads " +a[]1
		// +b[]2 -1 -0".
		out += std::to_string(file->depth);
	}
	xml_close_file(file);
	// How many failures occur at the end depends on when end of file is noticed, and so on the
	// read size. Dropping them makes traces comparable: " -0 F F" becomes " -0". Failures followed
	// by a successful step stay.
	while (out.size() >= 2 && out.compare(out.size() - 2, 2, " F") == 0)
		out.resize(out.size() - 2);
	return out;
}

// Writes a node as its tag, then its text in braces, then its children in parentheses:
// "r[a=1](c1[]{after c1} c2[])". A null element leaves the braces out, so missing text can be told
// from empty text.
std::string tree_text(GNode *node)
{
	if (!node)
		return "NULL";
	auto *x = static_cast<XMLNode *>(node->data);
	std::string s = tag_text(x->tag);
	if (x->element)
		s += std::string("{") + x->element + "}";
	if (node->children) {
		s += "(";
		for (GNode *c = node->children; c; c = c->next)
			s += tree_text(c) + (c->next ? " " : "");
		s += ")";
	}
	return s;
}

// Frees the tree once it is rendered, so callers get a plain string and own nothing. A null root
// gives "NULL".
std::string parse_tree(const std::string &path)
{
	GNode *root = xml_parse_file(path.c_str());
	std::string s = tree_text(root);
	if (root)
		xml_free_tree(root);
	return s;
}

const char DECL[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A null warning means the log is not looked at, not that it must be empty.
struct PullCase {
	const char *name;
	std::string input;
	const char *trace;
	const char *warning;  // expected among the warnings, or nullptr
};

TEST_F(XmlTest, PullParserEdgeCases)
{
	// In the unquoted value case b=2 gives F, yet t stays open at depth 1; u therefore opens at 2
	// and closes to 1, and the failures at the end are cut. In the case without a declaration
	// xml_get_dtd eats <a>, so b opens at depth 1, and the </a> that is left fails with nothing
	// open. The NUL byte is added as a separate string because a literal would end there.
	const PullCase cases[] = {
		{"empty element closes on the next call", std::string(DECL) + "<a><b x=\"1\"  /></a>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +a[]1 +b[x=1]2 -1 -0", nullptr},
		{"quotes of both kinds, blanks around =", std::string(DECL) + "<t one = 'a\"b'\ttwo=\"c'd\"/>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +t[one=a\"b,two=c'd]1 -0", nullptr},
		{"unquoted value is a syntax error, tag stays open", std::string(DECL) + "<t a=\"1\" b=2><u/>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) F +u[]2 -1", "Syntax error in tag"},
		{"name without = is a syntax error", std::string(DECL) + "<t a><u/>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) F +u[]2 -1", "Syntax error in tag"},
		{"missing closing quote", std::string(DECL) + "<t a=\"1><u/>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) F +u[]2 -1", "Syntax error in tag"},
		{"end tag of another name changes nothing", std::string(DECL) + "<a></b></a>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +a[]1 F -0", "Tag name mismatch: /b"},
		{"end tag with no tag open", std::string(DECL) + "</a><b/>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) F +b[]1 -0", "Tag name mismatch"},
		{"element trimmed, entities resolved, char refs kept",
		 std::string(DECL) + "<e>  a &lt;b&gt; &amp;lt; &apos;&quot; &#65; &x; </e>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +e[]{a <b> &lt; '\" &#65; &x;}1 -0", nullptr},
		{"no declaration: first tag consumed with a warning", "<a><b/></a>",
		 "ND +b[]1 -0", "Can't get xml dtd"},
		{"empty tag", std::string(DECL) + "<><a/>", "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) F +a[]1 -0",
		 "Tag name is empty"},
		{"ampersand without semicolon", std::string(DECL) + "<e a=\"x & y\">t &amp z</e>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +e[a=x & y]{t &amp z}1 -0", "Unescaped `&'"},
		{"ampersand whose ; belongs to a later entity", std::string(DECL) + "<e>a & b &lt;</e>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +e[]{a & b &lt;}1 -0", nullptr},
		{"case-sensitive names", std::string(DECL) + "<A></a></A>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +A[]1 F -0", "mismatch"},
		{"text outside elements skipped", std::string(DECL) + "junk<a>x</a>junk<b/>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +a[]{x}1 -0 +b[]1 -0", nullptr},
		{"invalid UTF-8 and NUL read as _",
		 std::string(DECL) + "<e v=\"a\xff" + std::string(1, '\0') + "b\">\xc3\xa9\xc3</e>",
		 "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +e[v=a__b]{\xc3\xa9_}1 -0", nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = put(c.input);
		// A new capture for each case keeps a warning from an earlier case from satisfying this
		// one.
		LogCapture log;
		EXPECT_EQ(pull_trace(path, XML_READ_CHUNK), c.trace);
		if (c.warning) {
			EXPECT_TRUE(log.contains(c.warning)) << log.all();
		}
	}
}

TEST_F(XmlTest, LongTagIsNotCut)
{
	// A value far past the old 8191-byte tag limit, with entities across
	// every refill boundary.
	std::string value;
	// Each round adds "v&amp;" and a number, 48890 bytes in all; resolved, "v&amp;12" becomes
	// "v&12" and the value shrinks to 28890 bytes.
	for (int i = 0; i < 5000; i++)
		value += "v&amp;" + std::to_string(i);
	std::string expect;
	for (int i = 0; i < 5000; i++)
		expect += "v&" + std::to_string(i);
	std::string path = put(std::string(DECL) + "<a long=\"" + value + "\" after=\"x\"><b/></a>");
	// Sizes 1 and 7 make refills fall at changing places inside "&amp;". The attribute after the
	// long value shows that parsing carries on correctly behind it.
	for (size_t rs : {size_t(1), size_t(7), size_t(4096), XML_READ_CHUNK}) {
		SCOPED_TRACE(rs);
		EXPECT_EQ(pull_trace(path, rs),
			  "D(?xml version=\"1.0\" encoding=\"UTF-8\"?) +a[long=" + expect +
				  ",after=x]1 +b[]2 -1 -0");
	}
}

// Each input read in pieces of every size from 1 byte up gives the same
// trace as a whole read.
TEST_F(XmlTest, SameResultWhateverTheReadSize)
{
	// The inputs mix sound files with a bad declaration, a mismatched end tag, an unquoted value,
	// a lone '<' at the end and an unclosed element, so recovery after a failure must not depend
	// on the read size either.
	const std::string inputs[] = {
		std::string(DECL) + "\n<folderlist>\n  <folder type=\"mh\" name=\"Mail&amp;box\">\n"
				    "   <folderitem path='in box' />text after\n  </folder>\n</folderlist>\n",
		std::string(DECL) + "<a b='1' c=\"2\"><x>el &lt;&gt; t</x></a><z/>",
		"<? xml?><a></b><c d=\"1\" e=2/><f/>trailing<",
		std::string(DECL) + "<a><b>unterminated",
	};
	for (const auto &in : inputs) {
		std::string path = put(in);
		std::string whole = pull_trace(path, XML_READ_CHUNK);
		// The upper bound goes one past the file size because a stdio read of exactly that many
		// bytes does not yet set end of file, while asking for one more does.
		for (size_t rs = 1; rs <= in.size() + 1; rs++) {
			SCOPED_TRACE(rs);
			ASSERT_EQ(pull_trace(path, rs), whole);
		}
	}
}

struct TreeCase {
	const char *name;
	std::string input;
	const char *tree;
};

TEST_F(XmlTest, TreeBuilding)
{
	// A failed tag ends the level it occurs in. In <r><a></b><c/></a><d/></r> the </b> ends a, so
	// c becomes a child of r; </a> then does not match r and ends that level, so d is lost. In the
	// broken tag case the failure is at r's own level, which leaves r without children.
	const TreeCase cases[] = {
		{"children in order, text after empty element is its element",
		 std::string(DECL) + "<r a=\"1\"><c1/>after c1<c2>two<g/></c2></r>",
		 "r[a=1](c1[]{after c1} c2[]{two}(g[]))"},
		{"only the first element counts", std::string(DECL) + "<r/><s/>", "r[]"},
		{"no element", std::string(DECL) + "just text", "NULL"},
		{"empty file", "", "NULL"},
		{"broken tag ends its level, the parent reads on",
		 std::string(DECL) + "<r><a x=1><b/></a><c/></r>", "r[]"},
		{"mismatched end tag", std::string(DECL) + "<r><a></b><c/></a><d/></r>",
		 "r[](a[] c[])"},
		{"unclosed elements keep what was built", std::string(DECL) + "<r><a><b>text",
		 "r[](a[](b[]))"},
		{"declaration missing: the first tag is lost", "<r><a/><b/></r>", "a[]"},
		{"a doctype is no more than a broken tag",
		 std::string(DECL) + "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
		 "NULL"},
		{"entities other than the five stay as written",
		 std::string(DECL) + "<r>&x; &#x41; &passwd;</r>", "r[]{&x; &#x41; &passwd;}"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		LogCapture log;
		EXPECT_EQ(parse_tree(put(c.input)), c.tree);
	}
}

TEST_F(XmlTest, MissingFileGivesNull)
{
	LogCapture log;
	EXPECT_EQ(xml_open_file((dir + "/none.xml").c_str()), nullptr);
	// Must come before the xml_parse_file call, which logs a message into the same capture;
	// opening a missing file by itself is silent.
	EXPECT_TRUE(log.messages.empty());
	EXPECT_EQ(xml_parse_file((dir + "/none.xml").c_str()), nullptr);
	EXPECT_TRUE(log.contains("file != NULL"));
}

// No exact result is expected here: the calls must return, a tree must keep within the depth
// limit, and the names must be released.
TEST_F(XmlTest, HostileInputsFailCleanly)
{
	// The same 100000 levels are tried unclosed and closed, since the two end in different ways:
	// one at end of file, the other through end tags.
	std::string deep = DECL;
	for (int i = 0; i < 100000; i++)
		deep += "<d>";
	std::string deep_closed = deep;
	for (int i = 0; i < 100000; i++)
		deep_closed += "</d>";
	// The names k0 to k19999 all differ, so the string table has to take in and give back a
	// separate entry for each.
	std::string many_attrs = std::string(DECL) + "<a";
	for (int i = 0; i < 20000; i++)
		many_attrs += " k" + std::to_string(i) + "=\"v\"";
	many_attrs += "/>";
	// The string of NUL bytes needs its explicit length, or it would be empty; 8 is the seven
	// bytes written plus the literal's own terminator.
	const std::string inputs[] = {
		deep,
		deep_closed,
		many_attrs,
		std::string(DECL) + std::string(200000, '<'),
		std::string(DECL) + std::string(200000, '>'),
		std::string(DECL) + "<a " + std::string(100000, '=') + ">",
		std::string(DECL) + "<a b=\"" + std::string(100000, '&') + "\"/>",
		std::string(DECL) + "<a>" + std::string(100000, ';') + "&</a>",
		std::string("\0\0\0<\0>\0", 8),
		std::string(DECL) + "</></ ></a/></a b c/>",
	};
	for (size_t i = 0; i < std::size(inputs); i++) {
		SCOPED_TRACE(i);
		LogCapture log;
		std::string path = put(inputs[i]);
		GNode *root = xml_parse_file(path.c_str());
		if (root) {
			// A null root is accepted too. g_node_max_height counts a lone root as 1, so a tree of
			// exactly XML_MAX_DEPTH levels still passes.
			EXPECT_LE(g_node_max_height(root), (guint)XML_MAX_DEPTH);
			xml_free_tree(root);
		}
		// The trace is ignored; the call is made to run the pull functions on the same input and
		// to close the file, possibly with tags still open.
		pull_trace(path, XML_READ_CHUNK);
	}
	// The table is global, so names left behind by an earlier test in the same process would show
	// here as well.
	EXPECT_EQ(g_hash_table_size(xml_string_table->hash_table), 0u);
}

TEST_F(XmlTest, NamesReleasedWhenDone)
{
	std::string path = put(std::string(DECL) +
			       "<list n=\"1\"><item n=\"2\" m=\"3\"/><item n=\"4\"><sub/></item></list>");
	XMLFile *file = xml_open_file(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(xml_get_dtd(file), 0);
	ASSERT_EQ(xml_parse_next_tag(file), 0);
	// The first call opened list and this one opens item, so item is the current tag while list is
	// still open beneath it.
	ASSERT_EQ(xml_parse_next_tag(file), 0);
	EXPECT_TRUE(xml_compare_tag(file, "item"));
	EXPECT_FALSE(xml_compare_tag(file, "list"));
	// list, item and the copy below each hold "n".
	XMLTag *copy = xml_copy_tag(xml_get_current_tag(file));
	EXPECT_EQ(string_table_get_ref_count(xml_string_table, "n"), 3);
	EXPECT_EQ(tag_text(copy), "item[n=2,m=3]");
	xml_close_file(file);  // with tags still open
	// Closing the file drops the references of list and item, 3 down to 1. The copy holds its own
	// and stays valid until xml_free_tag.
	EXPECT_EQ(string_table_get_ref_count(xml_string_table, "n"), 1);
	xml_free_tag(copy);

	GNode *root = xml_parse_file(path.c_str());
	ASSERT_NE(root, nullptr);
	// The two item nodes account for the count of 2; a tree keeps its names until it is freed.
	EXPECT_EQ(string_table_get_ref_count(xml_string_table, "item"), 2);
	xml_free_tree(root);
	EXPECT_EQ(g_hash_table_size(xml_string_table->hash_table), 0u);
}

TEST(StringTable, CountsUpAndDown)
{
	StringTable *t = string_table_new();
	const char *a = string_table_insert_string(t, "name");
	// Equal text at another address: getting the same pointer back shows that the table compares
	// contents, not addresses.
	std::string other = "name";
	const char *b = string_table_insert_string(t, other.c_str());
	EXPECT_EQ(a, b);
	EXPECT_NE(a, other.c_str());
	EXPECT_EQ(string_table_get_ref_count(t, "name"), 2);
	// The count falls from 2 to 1, so the string that a and b point to must survive this call.
	string_table_free_string(t, "name");
	EXPECT_STREQ(a, "name");  // still held once
	// This drops the last reference through the table's own pointer, so a and b must not be read
	// afterwards.
	string_table_free_string(t, a);  // the interned string itself
	EXPECT_EQ(string_table_get_ref_count(t, "name"), 0);
	string_table_free_string(t, "never");  // ignored
	string_table_free_string(t, "name");   // ignored once gone
	EXPECT_EQ(g_hash_table_size(t->hash_table), 0u);
	string_table_free(t);
}

// The memory stream sets buf and len reliably only once it is flushed or closed, so they are read
// after fclose. The buffer comes from malloc and is released with free.
std::string escape(const std::string &s)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *fp = open_memstream(&buf, &len);
	xml_file_put_escape_str(fp, s.c_str());
	fclose(fp);
	std::string out(buf, len);
	free(buf);
	return out;
}

TEST(XmlEscape, EscapeThenResolveGivesTheTextBack)
{
	EXPECT_EQ(escape("a\"b&c'd<e>f"), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
	// An ampersand is escaped even where it already starts an entity; otherwise the literal text
	// "&lt;" would be read back as "<".
	EXPECT_EQ(escape("&lt;"), "&amp;lt;");
	// The invalid byte and the control character each become one "_", while valid UTF-8 and the
	// tab pass through.
	EXPECT_EQ(escape("caf\xc3\xa9 \xff\x01\t"), "caf\xc3\xa9 __\t");
	EXPECT_EQ(xml_file_put_escape_str(nullptr, "x"), -1);
	EXPECT_EQ(escape(""), "");

	// The fixed seed gives the same strings on each run, so the round number in a failure message
	// is enough to find the case again.
	std::mt19937 rng(12345);
	// The letters can form entity names such as lt, gt, amp and quot by chance. The two bytes of é
	// are drawn separately, so some strings are not valid UTF-8.
	const char alphabet[] = "&;<>\"'aZ #lgtampqou\xc3\xa9\n";
	for (int round = 0; round < 2000; round++) {
		std::string s;
		int n = rng() % 40;
		for (int i = 0; i < n; i++)
			s += alphabet[rng() % (sizeof alphabet - 1)];
		// Escaping replaces invalid bytes with "_", so such a string could not come back
		// unchanged.
		if (!g_utf8_validate(s.data(), s.size(), nullptr))
			continue;
		std::string back = escape(s);
		LogCapture log;
		xml_unescape_str(back);
		ASSERT_EQ(back, s) << "round " << round;
	}
}

// What the writer produces is well-formed for a real XML parser, and the
// reader gives every value back.
TEST_F(XmlTest, WrittenFileReadsBackAndPassesXmllint)
{
	// The control character literal is split before "bad" because those letters are hex digits and
	// would be taken into the \x1f escape.
	const std::string values[] = {
		"plain", "quote\" apos' amp& lt< gt>", "&lt; already escaped", "日本語 ünïcödé",
		std::string(20000, 'x') + "&end", "ctrl\x01\x1f" "bad\xfe", "a  b",
	};
	std::string path = dir + "/out.xml";
	FILE *fp = fopen(path.c_str(), "w");
	ASSERT_NE(fp, nullptr);
	fputs(DECL, fp);
	fputs("<root>\n", fp);
	for (const auto &v : values) {
		fputs("  <item value=\"", fp);
		xml_file_put_escape_str(fp, v.c_str());
		fputs("\">", fp);
		// The same value goes into the attribute and the element text, so the one escaping
		// function is tested in both places.
		xml_file_put_escape_str(fp, v.c_str());
		fputs("</item>\n", fp);
	}
	fputs("</root>\n", fp);
	// Closing flushes the buffered text; xmllint and the reader open the file by path and need it
	// complete.
	ASSERT_EQ(fclose(fp), 0);

	std::string out;
	ASSERT_EQ(run_command("xmllint --noout '" + path + "' 2>&1", &out), 0) << out;

	GNode *root = xml_parse_file(path.c_str());
	ASSERT_NE(root, nullptr);
	size_t i = 0;
	for (GNode *c = root->children; c; c = c->next, i++) {
		ASSERT_LT(i, std::size(values));
		auto *x = static_cast<XMLNode *>(c->data);
		std::string expect = values[i];
		// The writer puts "_" for these bytes, so "ctrl\x01\x1f" "bad\xfe" is expected back as
		// "ctrl__bad_".
		for (auto &ch : expect)
			if ((unsigned char)ch == 0x01 || (unsigned char)ch == 0x1f || (unsigned char)ch == 0xfe)
				ch = '_';
		auto *a = static_cast<XMLAttr *>(x->tag->attributes->data);
		EXPECT_EQ(a->value, expect);
		// Element text is trimmed; these values have no outer blanks.
		EXPECT_STREQ(x->element, expect.c_str());
	}
	// Without this check the loop would also pass if the tree held too few items.
	EXPECT_EQ(i, std::size(values));
	xml_free_tree(root);
}

}  // namespace
