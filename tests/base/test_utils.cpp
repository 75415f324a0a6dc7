// String, list, address and URI helpers.
#include "base/utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the strings, so the result stays valid after the list has been freed.
std::vector<std::string> slist_to_vector(GSList *list)
{
	std::vector<std::string> out;
	for (GSList *cur = list; cur; cur = cur->next)
		out.push_back((const char *)cur->data);
	return out;
}

std::vector<std::string> list_to_vector(GList *list)
{
	std::vector<std::string> out;
	for (GList *cur = list; cur; cur = cur->next)
		out.push_back((const char *)cur->data);
	return out;
}

// The strings are reached through the links, so they have to be freed before the links are.
void free_slist(GSList *list)
{
	slist_free_strings(list);
	g_slist_free(list);
}

void free_list(GList *list)
{
	list_free_strings(list);
	g_list_free(list);
}

// Runs an in-place function on a copy of input and returns the result.
std::string in_place(const std::function<char *(char *)> &fn, const std::string &input)
{
	// The buffer has room for the text and its terminator and nothing more, so a function that
	// lengthens the text would write outside it.
	std::vector<char> buf(input.begin(), input.end());
	buf.push_back('\0');
	char *ret = fn(buf.data());
	// The functions used here shift the text within the buffer and return its start, not a pointer
	// further in.
	EXPECT_EQ(ret, buf.data());
	return std::string(buf.data());
}

TEST(UtilsNumbers, ToNumberItosAndHumanReadable)
{
	// -1 reports text that is no number, so the row "-1" can't tell a refusal from a parsed value.
	// Leading zeros stay decimal, a leading blank is refused, and 2147483648, one above INT_MAX,
	// fails instead of wrapping round.
	struct {
		const char *in;
		int out;
	} numbers[] = {
		{"", -1}, {"12a", -1}, {"007", 7}, {"123", 123}, {"-1", -1}, {" 1", -1},
		{"2147483647", INT_MAX}, {"2147483648", -1}, {"99999999999999999999", -1},
	};
	for (auto &c : numbers) {
		SCOPED_TRACE(c.in);
		EXPECT_EQ(to_number(c.in), c.out);
	}

	// INT_MIN is the longest case: 11 characters and the terminator have to fit.
	char buf[ITOS_BUFSIZE];
	EXPECT_STREQ(itos_buf(buf, INT_MIN), "-2147483648");
	EXPECT_STREQ(itos(INT_MIN), "-2147483648");
	EXPECT_STREQ(itos(INT_MAX), "2147483647");
	EXPECT_STREQ(itos(0), "0");

	// The unit is chosen before rounding. 1048575 is one byte short of a megabyte, so it stays in
	// KB, and 1023.999 rounds to "1024.0KB". KB has one decimal, MB and GB have two. The casts
	// make the products be computed as off_t, since 999 * 1073741824 does not fit an int.
	struct {
		off_t size;
		const char *text;
	} sizes[] = {
		{0, "0B"},
		{1023, "1023B"},
		{1024, "1.0KB"},
		{1048575, "1024.0KB"},
		{1048576, "1.00MB"},
		{0x3FFFFFFF, "1024.00MB"},
		{1073741824, "1.00GB"},
		{(off_t)999 * 1073741824, "999.00GB"},
		// Past 9 characters the number is still shown whole.
		{(off_t)2048 * 1073741824, "2048.00GB"},
	};
	for (auto &c : sizes) {
		SCOPED_TRACE(c.size);
		EXPECT_STREQ(to_human_readable(c.size), c.text);
	}
}

TEST(UtilsCompare, Strcmp2AndPathCmp)
{
	// A null on either side gives -1, so swapping the arguments does not swap the sign. An
	// ordering that can meet null must not rely on it.
	EXPECT_EQ(strcmp2(nullptr, "a"), -1);
	EXPECT_EQ(strcmp2("a", nullptr), -1);
	EXPECT_EQ(strcmp2("a", "a"), 0);
	EXPECT_LT(strcmp2("a", "b"), 0);

	// One trailing slash makes no difference, but a longer name such as "Mailbox" does. An empty
	// or null path equals nothing, not even another empty one.
	struct {
		const char *a, *b;
		bool equal;
	} paths[] = {
		{"/home/u/Mail", "/home/u/Mail/", true},
		{"/home/u/Mail/", "/home/u/Mail", true},
		{"/home/u/Mail", "/home/u/Mail", true},
		{"/home/u/Mail", "/home/u/Mailbox", false},
		{"/home/u/Mailbox", "/home/u/Mail/", false},
		{"", "", false},
		{nullptr, "/", false},
	};
	for (auto &c : paths) {
		SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + c.b);
		EXPECT_EQ(path_cmp(c.a, c.b) == 0, c.equal);
	}
	EXPECT_EQ(path_cmp("", "x"), -1);
}

TEST(UtilsCompare, OwnCaseInsensitiveSearchDiffersFromTheSystemOne)
{
	const char *hay = "Hello World";
	// The result points into the searched text, at the W.
	EXPECT_EQ(mir::strcasestr(hay, "wORLD"), hay + 6);
	EXPECT_EQ(mir::strcasestr(hay, "hello"), hay);
	EXPECT_EQ(mir::strcasestr(hay, "planet"), nullptr);
	EXPECT_EQ(mir::strcasestr(hay, "Hello World!"), nullptr);
	// The system's version finds an empty needle at the start; ours does not.
	EXPECT_EQ(mir::strcasestr(hay, ""), nullptr);
	// The qualifiers matter: the two functions share a name, and on an empty needle they give
	// different answers.
	EXPECT_EQ(::strcasestr(hay, ""), hay);
	EXPECT_EQ(mir::strcasestr(nullptr, "a"), nullptr);

	const wchar_t *whay = L"Gr\u00fc\u00dfe AUS Berlin";
	// "Grüße" and the blank fill positions 0 to 5, so the match begins at 6.
	EXPECT_EQ(mir::wcscasestr(whay, L"aus"), whay + 6);
	EXPECT_EQ(mir::wcscasestr(whay, L""), nullptr);
	EXPECT_EQ(mir::wcscasestr(L"ab", L"abc"), nullptr);
	EXPECT_EQ(mir::wcscasestr(whay, L"paris"), nullptr);

	// With n = 2 the differing third letters are not looked at.
	EXPECT_EQ(mir::wcsncasecmp(L"ABC", L"abd", 2), 0);
	EXPECT_NE(mir::wcsncasecmp(L"ABC", L"abd", 3), 0);
	// The comparison ends at the terminator even when n is larger than both texts.
	EXPECT_EQ(mir::wcsncasecmp(L"ab", L"AB", 10), 0);
	EXPECT_LT(mir::wcsncasecmp(L"ab", L"ABC", 10), 0);
	EXPECT_EQ(mir::wcsncasecmp(L"x", L"y", 0), 0);

	wchar_t *copy = mir::wcsdup(L"abc");
	EXPECT_STREQ(copy, L"abc");
	g_free(copy);
	EXPECT_EQ(mir::wcsdup(nullptr), nullptr);
	// The limit counts characters and the copy is terminated after them; a limit beyond the end
	// copies just what is there.
	copy = wcsndup(L"abcdef", 3);
	EXPECT_STREQ(copy, L"abc");
	g_free(copy);
	copy = wcsndup(L"ab", 10);
	EXPECT_STREQ(copy, L"ab");
	g_free(copy);
}

TEST(UtilsCompare, SubjectCompare)
{
	// Both subjects lose their leading "Re:", "[...]" and "(...)" parts and outer blanks before
	// they are compared. "Fw:" is not such a part, and letter case counts. When nothing is left
	// after trimming there is no match, so "Re:" does not even match itself and unrelated empty
	// subjects are not tied together.
	struct {
		const char *a, *b;
		bool match;
	} cases[] = {
		{"Hello", "Hello", true},
		{"Re: Hello", "Hello", true},
		{"Re: [ml:0123] Hello", "Hello", true},
		{"[ml:0124] Re: Hello", "Re: Hello", true},
		{"RE: re:  Hello", "Hello", true},
		{"Re:Hello", "Hello", true},
		{"(was: Old) New", "New", true},
		{"  Hello  ", "Hello", true},
		{"Hello", "hello", false},
		{"Fw: Hello", "Hello", false},
		{"Re:", "Re:", false},
		{"[ml]", "[ml]", false},
		{"", "", false},
		{nullptr, "Hello", false},
		{"Hello", nullptr, false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " | " + (c.b ? c.b : "(null)"));
		EXPECT_EQ(subject_compare(c.a, c.b) == 0, c.match);
	}
	EXPECT_EQ(subject_compare("Re:", "Re:"), -1);
	// The parts are stripped in turn, in whatever order they come: "Re:", then "[x]", then "(y)",
	// then the second "Re:".
	EXPECT_EQ(in_place(trim_subject, "Re: [x] (y) Re: z"), "z");
}

TEST(UtilsCompare, QuotedSearch)
{
	// Text between quotes is skipped. In "'a b' c" the blank at 2 is quoted, so the one at 5 is
	// found. One kind of quote has no meaning inside the other, and an open quote hides the rest
	// of the text. An empty needle is not found, unlike with strstr().
	struct {
		const char *hay, *needle;
		int pos;  // -1: not found
	} cases[] = {
		{"a 'b c' d", " ", 1},
		{"'a b' c", " ", 5},
		{"\"it's here\" x", " ", 11},   // a single quote inside double quotes
		{"'say \"hi' there", " ", 9},   // and the other way round
		{"'open quote never closes", " ", -1},
		{"abc", "", -1},
		{"a", "ab", -1},
		{"abc", "bc", 1},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.hay);
		const char *got = strstr_with_skip_quote(c.hay, c.needle);
		EXPECT_EQ(got ? got - c.hay : -1, c.pos);
	}

	const char *s = "\"Doe, J\" <j@x>, k@x";
	// The comma at 4 is inside the quoted name; the one at 14 separates the two addresses.
	EXPECT_EQ(strchr_with_skip_quote(s, '"', ','), s + 14);
	EXPECT_EQ(strchr_with_skip_quote("\"a,b", '"', ','), nullptr);
}

TEST(UtilsRewrite, InPlaceTable)
{
	using Fn = std::function<char *(char *)>;
	// For the parenthesis rows: nested pairs count as one group, so "(b (c) d)" goes as a whole,
	// together with the blanks after it. Extraction keeps inner pairs and joins several groups
	// with a space: "(a)" and "(b (c))" give "a b (c)". A group that is never closed runs to the
	// end of the text, for removal as well as for extraction.
	struct {
		const char *name;
		// A common signature for the table; functions that need extra arguments are wrapped in
		// lambdas which supply them.
		Fn fn;
		// For the address rows: a quoted display name is dropped, but a quoted part directly
		// before "@" belongs to the address and stays. Brackets inside quotes don't count, so
		// "<b>" in a quoted name is not taken for the address. An unclosed quote makes the rest
		// unusable: "x@y, " keeps what stood before it, and with nothing before it the result is
		// empty.
		const char *in, *out;
	} cases[] = {
		{"strretchomp", strretchomp, "line\r\n\r\n", "line"},
		{"strretchomp", strretchomp, "a\rb\n", "a\rb"},
		{"strtailchomp", [](char *s) { return strtailchomp(s, '/'); }, "a/b///", "a/b"},
		{"strtailchomp 0", [](char *s) { return strtailchomp(s, '\0'); }, "ab", "ab"},
		{"strcrchomp", strcrchomp, "line\r\n", "line\n"},
		{"strcrchomp", strcrchomp, "line\n", "line\n"},
		{"strcrchomp", strcrchomp, "a\r\nb", "a\r\nb"},
		{"remove_return", remove_return, "a\r\nb\nc\r", "abc"},
		{"remove_space", remove_space, " a b\tc\r\n", "abc"},
		{"unfold_line", unfold_line, "word\r\n  next", "word next"},
		{"unfold_line", unfold_line, "a\nb\rc", "a b c"},
		{"subst_char", [](char *s) { return subst_char(s, '/', '.'); }, "a/b/c", "a.b.c"},
		{"eliminate_parenthesis", [](char *s) { return eliminate_parenthesis(s, '(', ')'); },
		 "a (b (c) d) e (f", "a e "},
		{"eliminate_parenthesis", [](char *s) { return eliminate_parenthesis(s, '[', ']'); },
		 "[ml:1]  Subject", "Subject"},
		{"extract_parenthesis", [](char *s) { return extract_parenthesis(s, '(', ')'); },
		 "x (a) y (b (c)) z (d", "a b (c) d"},
		{"extract_parenthesis", [](char *s) { return extract_parenthesis(s, '(', ')'); },
		 "no group", ""},
		{"extract_parenthesis_with_skip_quote",
		 [](char *s) { return extract_parenthesis_with_skip_quote(s, '"', '<', '>'); },
		 "\"a <b>\" <\"x>y\"@z>", "\"x>y\"@z"},
		{"extract_parenthesis_with_skip_quote",
		 [](char *s) { return extract_parenthesis_with_skip_quote(s, '"', '(', ')'); },
		 "(one) \"(q)\" (two", "one two"},
		{"extract_one_parenthesis_with_skip_quote",
		 [](char *s) { return extract_one_parenthesis_with_skip_quote(s, '"', '<', '>'); },
		 "\"<no>\" <a> <b>", "a"},
		{"extract_one_parenthesis_with_skip_quote",
		 [](char *s) { return extract_one_parenthesis_with_skip_quote(s, '"', '<', '>'); },
		 "none", ""},
		{"extract_quote", [](char *s) { return extract_quote(s, '"'); }, "ab\"cd\"ef", "abcd"},
		{"extract_quote", [](char *s) { return extract_quote(s, '"'); }, "ab\"cd", "ab\"cd"},
		{"eliminate_address_comment", eliminate_address_comment,
		 "\"Doe, John\" <john@example.com> (work)", "<john@example.com> "},
		{"eliminate_address_comment", eliminate_address_comment,
		 "\"quoted local\"@example.com (c)", "\"quoted local\"@example.com "},
		{"eliminate_address_comment", eliminate_address_comment,
		 "a@b (x (y) z) c", "a@b c"},
		{"eliminate_address_comment", eliminate_address_comment, "a@b (open", "a@b "},
		{"eliminate_address_comment", eliminate_address_comment,
		 "x@y, \"unclosed <a@b>", "x@y, "},
		{"eliminate_address_comment", eliminate_address_comment,
		 "\"(not a comment)\"@x", "\"(not a comment)\"@x"},
		{"extract_address", extract_address, "\"Doe, John\" <john@example.com>",
		 "john@example.com"},
		{"extract_address", extract_address, "john@example.com (John Doe)",
		 "john@example.com"},
		{"extract_address", extract_address, "John <j@x>", "j@x"},
		{"extract_address", extract_address, "  a@b  ", "a@b"},
		{"extract_address", extract_address, "\"unclosed <a@b>", ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(std::string(c.name) + ": " + c.in);
		EXPECT_EQ(in_place(c.fn, c.in), c.out);
	}

	char buf[4];
	// The size includes the terminator: 4 leaves room for "abc", and 1 for the terminator alone.
	// The source is cut to fit and the result is still terminated.
	EXPECT_STREQ(strncpy2(buf, "abcdef", sizeof(buf)), "abc");
	EXPECT_STREQ(strncpy2(buf, "ab", sizeof(buf)), "ab");
	EXPECT_STREQ(strncpy2(buf, "ab", 1), "");
}

TEST(UtilsTests, LineClassification)
{
	// A header line needs a name before its colon. A space within the name rules it out, while a
	// tab does not.
	struct {
		const char *line;
		bool header;
	} headers[] = {
		{"From: a@b", true},  {":bad", false}, {"Fr om: x", false},
		{"A\tB: c", true},    {"NoColon", false}, {"", false},
	};
	for (auto &c : headers) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(is_header_line(c.line) != FALSE, c.header);
	}

	// Tab, CR and LF pass along with the printable characters; other control characters, DEL and
	// bytes above 0x7F fail.
	EXPECT_TRUE(is_ascii_str("plain text\t\r\n~"));
	EXPECT_FALSE(is_ascii_str("del\x7f"));
	EXPECT_FALSE(is_ascii_str("ctl\x01"));
	EXPECT_FALSE(is_ascii_str("caf\xc3\xa9"));

	// Levels count from 0, and -1 means no quote. Blanks between the marks don't matter, so ">>"
	// and "> >" are both level 1. One word may stand before a mark, as in "foo> bar", but two
	// words, as in "a b > c", or a "<" before it make the line ordinary text.
	struct {
		const char *line;
		int level;
	} quotes[] = {
		{">text", 0},      {"> text", 0},       {"> > text", 1},   {">> text", 1},
		{"text", -1},      {"<a> > x", -1},     {"foo> bar", 0},   {"- > x", 0},
		{"> foo> bar", 1}, {"  >x", 0},         {"a b > c", -1},   {"foo>bar>baz", 1},
		{"", -1},
	};
	for (auto &c : quotes) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(get_quote_level(c.line), c.level);
	}

	// The answer concerns the first word after the leading blanks: here that is "abc", and the
	// accented word behind it is not looked at.
	EXPECT_FALSE(is_next_nonascii(L"  abc d\u00e9f"));
	EXPECT_TRUE(is_next_nonascii(L" d\u00e9f abc"));
	EXPECT_FALSE(is_next_nonascii(L""));
	const wchar_t *w = L"  ab cd";
	// The blanks at 0 and 1 are skipped, so the result is the one at 4, which ends the word. A
	// word that runs to the end of the text gives null.
	EXPECT_EQ(find_wspace(w), w + 4);
	EXPECT_EQ(find_wspace(L"  abc"), nullptr);
}

TEST(UtilsLists, AddressReferenceAndNewsgroupLists)
{
	// The quoted comma does not split the name, the "(work)" comment is dropped, and the empty
	// piece between two commas adds nothing.
	GSList *list = address_list_append(
		nullptr, "a@example.com, \"Doe, John\" <john@example.com> (work), , b@example.com");
	EXPECT_EQ(slist_to_vector(list),
		  (std::vector<std::string>{"a@example.com", "john@example.com", "b@example.com"}));
	list = address_list_append(list, "Carol <c@example.com>");
	// Null adds nothing and returns the list as it was, hence four entries below and not five.
	list = address_list_append(list, nullptr);
	EXPECT_EQ(slist_to_vector(list).size(), 4u);
	EXPECT_EQ(slist_to_vector(list).back(), "c@example.com");
	free_slist(list);

	// An unclosed quote cuts the text there: what follows it is not an address.
	list = address_list_append(nullptr, "\"Smith, J\" <j@x>, \"Unclosed <u@x>, c@x");
	EXPECT_EQ(slist_to_vector(list), (std::vector<std::string>{"j@x"}));
	free_slist(list);

	// A blank id and one without a closing ">" are both skipped; text outside the brackets is
	// ignored.
	list = references_list_append(nullptr, "<a@b> < > <unclosed");
	EXPECT_EQ(slist_to_vector(list), (std::vector<std::string>{"a@b"}));
	list = references_list_append(list, "<x><y> trailing");
	EXPECT_EQ(slist_to_vector(list), (std::vector<std::string>{"a@b", "x", "y"}));
	free_slist(list);

	// Blanks around a name are trimmed and the blank entry is dropped. The quoted comma does not
	// split, and the quotes remain part of the name.
	list = newsgroup_list_append(nullptr, "comp.lang.c, ,alt.test ,\"we,ird\"");
	EXPECT_EQ(slist_to_vector(list),
		  (std::vector<std::string>{"comp.lang.c", "alt.test", "\"we,ird\""}));
	free_slist(list);
}

TEST(UtilsLists, HistoryKeepsSixteenNewestFirst)
{
	GList *list = nullptr;
	// Each string goes to the front, so "0" ends up last and is the first to be dropped.
	for (int i = 0; i < 16; i++)
		list = add_history(list, std::to_string(i).c_str());
	ASSERT_EQ(g_list_length(list), 16u);

	list = add_history(list, "new");
	EXPECT_EQ(g_list_length(list), 16u);
	EXPECT_STREQ((const char *)list->data, "new");
	EXPECT_STREQ((const char *)g_list_last(list)->data, "1");  // "0" was dropped

	// An entry that is already present moves to the front. Nothing has to be dropped for it, so
	// "1" stays last.
	list = add_history(list, "5");
	EXPECT_EQ(g_list_length(list), 16u);
	EXPECT_STREQ((const char *)list->data, "5");
	EXPECT_STREQ((const char *)g_list_last(list)->data, "1");
	// The search starts at the head, so getting the head back shows that the newest entry is the
	// match. The count below rules out a second copy further on.
	EXPECT_EQ(g_list_find_custom(list, "5", (GCompareFunc)strcmp2), list);
	int fives = 0;
	for (GList *cur = list; cur; cur = cur->next)
		fives += strcmp((const char *)cur->data, "5") == 0;
	EXPECT_EQ(fives, 1);

	EXPECT_EQ(add_history(list, nullptr), list);
	free_list(list);
}

TEST(UtilsSplit, StrsplitWithQuote)
{
	using V = std::vector<std::string>;
	// max counts the splits, not the pieces: 2 turns "a b c d" into three pieces, where
	// g_strsplit() would return two. Zero and negative values set no limit. Quoted parts are not
	// split and keep their quotes. A delimiter at the very end adds no empty piece, so "a b "
	// gives two, while "a  " gives "a" and one empty piece.
	struct {
		const char *str, *delim;
		int max;
		V out;
	} cases[] = {
		{"a  b", " ", 0, V{"a", "", "b"}},
		{"a 'b c' \"d e\"", " ", 0, V{"a", "'b c'", "\"d e\""}},
		{"a b ", " ", 0, V{"a", "b"}},
		{"a  ", " ", 0, V{"a", ""}},
		{"a b c d", " ", 2, V{"a", "b", "c d"}},
		{"a b c d", " ", -1, V{"a", "b", "c", "d"}},
		{"", " ", 0, V{}},
		{"abc", ", ", 0, V{"abc"}},
		{"a, b, c", ", ", 1, V{"a", "b, c"}},
		{"x \"it's\" y", " ", 0, V{"x", "\"it's\"", "y"}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.str);
		char **v = strsplit_with_quote(c.str, c.delim, c.max);
		// Empty input gives an empty array, not null; null is kept for null arguments.
		ASSERT_NE(v, nullptr);
		V got;
		for (char **p = v; *p; p++)
			got.push_back(*p);
		EXPECT_EQ(got, c.out);
		g_strfreev(v);
	}
	EXPECT_EQ(strsplit_with_quote(nullptr, " ", 0), nullptr);
	EXPECT_EQ(strsplit_with_quote("a", nullptr, 0), nullptr);
}

TEST(UtilsUri, DecodeUri)
{
	// A "+" becomes a space. A "%" without two hex digits after it is dropped and the characters
	// behind it stay, so "%zzx" gives "zzx" and "100%" gives "100".
	struct {
		const char *in, *out;
	} cases[] = {
		{"a%20b", "a b"}, {"a+b", "a b"}, {"%zzx", "zzx"}, {"%4", "4"},
		{"100%", "100"},  {"%41%6a%6A", "Ajj"}, {"plain", "plain"}, {"", ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.in);
		// Decoding doesn't lengthen the text, so the input's size is enough. The X filling would
		// expose a missing terminator.
		std::vector<char> out(strlen(c.in) + 1, 'X');
		decode_uri(out.data(), c.in);
		EXPECT_STREQ(out.data(), c.out);
	}
}

TEST(UtilsUri, UriListFileNames)
{
	using V = std::vector<std::string>;
	// Lines that start with "#" or have another scheme are skipped, and so is "FILE:", as the
	// prefix has to be in lower case. Blanks around an entry are trimmed, and an entry with no
	// path gives no name. A host name is removed when it is empty or localhost. An escaped slash,
	// "%2F", keeps the whole name undecoded.
	struct {
		const char *list;
		V names;
	} cases[] = {
		{"file:/tmp/a.txt   \r\n# comment\r\nhttp://x/y\r\nfile:/tmp/b", V{"/tmp/a.txt", "/tmp/b"}},
		// What GTK 3 file managers send.
		{"file:///home/u/my%20file.txt\r\nfile:///home/u/caf%C3%A9\r\n",
		 V{"/home/u/my file.txt", "/home/u/caf\xc3\xa9"}},
		{"file://localhost/tmp/x\n", V{"/tmp/x"}},
		// Not well-formed: taken as written.
		{"file:/tmp/100%zz\n", V{"/tmp/100%zz"}},
		{"file:/tmp/a%2Fb\n", V{"/tmp/a%2Fb"}},
		{"file://otherhost/tmp/x\n", V{"//otherhost/tmp/x"}},
		{"  file:/tmp/c\n", V{"/tmp/c"}},
		{"FILE:/x\nfile:\nfile:   \n#file:/y\n", V{}},
		{"", V{}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.list);
		GList *list = uri_list_extract_filenames(c.list);
		EXPECT_EQ(list_to_vector(list), c.names);
		free_list(list);
	}
}

// Switches LC_CTYPE for one test.
class CtypeLocale {
public:
	explicit CtypeLocale(const char *name)
	{
		// setlocale() returns storage that a later call may overwrite, so the name is copied into
		// old_ before the locale is changed.
		old_ = setlocale(LC_CTYPE, nullptr);
		// A failed switch leaves the old locale in place, and ok() lets the test skip itself.
		ok_ = setlocale(LC_CTYPE, name) != nullptr;
	}
	~CtypeLocale() { setlocale(LC_CTYPE, old_.c_str()); }
	bool ok() const { return ok_; }

private:
	std::string old_;
	bool ok_;
};

TEST(UtilsWide, MultibyteConversionsNeverRunPastTheText)
{
	{
		CtypeLocale loc("C.UTF-8");
		if (!loc.ok())
			GTEST_SKIP() << "C.UTF-8 locale missing";
		wchar_t *w = strdup_mbstowcs("a\xc3\xa9z");
		// Two bytes become one wide character, and the way back has to restore both.
		EXPECT_STREQ(w, L"a\u00e9z");
		char *back = strdup_wcstombs(w);
		EXPECT_STREQ(back, "a\xc3\xa9z");
		g_free(back);
		g_free(w);

		// Each bad byte becomes one replacement character.
		w = strdup_mbstowcs("a\xff\xfe b\xc3");
		// The last byte opens a sequence that the end of the text cuts off. It is replaced like
		// the two others, and the conversion must not look past the terminator for the rest.
		EXPECT_STREQ(w, L"a\ufffd\ufffd b\ufffd");
		g_free(w);

		w = strdup_mbstowcs("");
		EXPECT_STREQ(w, L"");
		g_free(w);
		EXPECT_EQ(strdup_mbstowcs(nullptr), nullptr);
		EXPECT_EQ(strdup_wcstombs(nullptr), nullptr);
	}
	{
		// This locale has no é, so a "?" takes its place and the letters before it are kept.
		CtypeLocale loc("C");
		char *s = strdup_wcstombs(L"caf\u00e9");
		EXPECT_STREQ(s, "caf?");
		g_free(s);
	}
}

TEST(UtilsFree, ContainersOfStrings)
{
	GPtrArray *array = g_ptr_array_new();
	g_ptr_array_add(array, g_strdup("a"));
	g_ptr_array_add(array, g_strdup("b"));
	ptr_array_free_strings(array);
	// TRUE frees the pointer block but not the strings it pointed to, so those have to be freed
	// first.
	g_ptr_array_free(array, TRUE);

	// Created without destroy functions, so g_hash_table_destroy() would leave all four strings
	// behind. The two calls before it have to release keys and values between them.
	GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
	g_hash_table_insert(table, g_strdup("k1"), g_strdup("v1"));
	g_hash_table_insert(table, g_strdup("k2"), g_strdup("v2"));
	hash_free_value_mem(table);
	hash_free_strings(table);
	g_hash_table_destroy(table);
	// The leak checker of the test run is the oracle here.
}

}  // namespace
