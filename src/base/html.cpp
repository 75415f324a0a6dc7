/*
 * Turns an HTML stream into plain UTF-8 text, handed out in chunks by html_parse. Lines flow from
 * getline through the optional converter into buf, bufp walks over them, and characters, entities
 * and tags append to str. The layout flags and bufp outlive a chunk, while str is cleared at each
 * call. The entity tables are built once and shared by the parsers, which only point at them. A
 * parser is created, called until it gives NULL, then destroyed.
 */
#include "base/html.h"

#include "base/defs.h"
#include "base/log.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The key holds the whole entity text, "&" and ";" included, because html_parse_special looks it
// up in that form.
struct SymbolRow {
	const char *key;
	const char *val;
};

// Rows common to all three tables. "&#153;" has to be a row: the table is searched before numbers
// are decoded, and with ISO-8859-1 the number would otherwise become the character U+0099.
const SymbolRow symbol_list[] = {
	{"&lt;", "<"},
	{"&gt;", ">"},
	{"&amp;", "&"},
	{"&quot;", "\""},
	{"&nbsp;", " "},
	{"&trade;", "(TM)"},
	{"&#153;", "(TM)"},
};

const SymbolRow ascii_symbol_list[] = {
	{"&iexcl;", "^!"}, {"&brvbar;", "|"}, {"&copy;", "(C)"},
	{"&laquo;", "<<"}, {"&reg;", "(R)"}, {"&sup2;", "^2"},
	{"&sup3;", "^3"}, {"&acute;", "'"}, {"&cedil;", ","},
	{"&sup1;", "^1"}, {"&raquo;", ">>"}, {"&frac14;", "1/4"},
	{"&frac12;", "1/2"}, {"&frac34;", "3/4"}, {"&iquest;", "^?"},
	{"&AElig;", "AE"}, {"&aelig;", "ae"},

	{"&Agrave;", "A`"}, {"&Aacute;", "A'"}, {"&Acirc;", "A^"}, {"&Atilde;", "A~"},
	{"&Egrave;", "E`"}, {"&Eacute;", "E'"}, {"&Ecirc;", "E^"},
	{"&Igrave;", "I`"}, {"&Iacute;", "I'"}, {"&Icirc;", "I^"},
	{"&Ntilde;", "N~"},
	{"&Ograve;", "O`"}, {"&Oacute;", "O'"}, {"&Ocirc;", "O^"}, {"&Otilde;", "O~"},
	{"&Ugrave;", "U`"}, {"&Uacute;", "U'"}, {"&Ucirc;", "U^"},
	{"&Yacute;", "Y'"},

	{"&agrave;", "a`"}, {"&aacute;", "a'"}, {"&acirc;", "a^"}, {"&atilde;", "a~"},
	{"&egrave;", "e`"}, {"&eacute;", "e'"}, {"&ecirc;", "e^"},
	{"&igrave;", "i`"}, {"&iacute;", "i'"}, {"&icirc;", "i^"},
	{"&ntilde;", "n~"},
	{"&ograve;", "o`"}, {"&oacute;", "o'"}, {"&ocirc;", "o^"}, {"&otilde;", "o~"},
	{"&ugrave;", "u`"}, {"&uacute;", "u'"}, {"&ucirc;", "u^"},
	{"&yacute;", "y'"},
};

// The JIS X 0208 approximations, written as the UTF-8 their EUC-JP codes
// convert to (the code is in each comment).
const SymbolRow eucjp_symbol_list[] = {
	{"&cent;", "\xC2\xA2"},        // A1 F1
	{"&pound;", "\xC2\xA3"},       // A1 F2
	{"&yen;", "\xEF\xBF\xA5"},     // A1 EF
	{"&sect;", "\xC2\xA7"},        // A1 F8
	{"&uml;", "\xC2\xA8"},         // A1 AF
	{"&deg;", "\xC2\xB0"},         // A1 EB
	{"&plusmn;", "\xC2\xB1"},      // A1 DE
	{"&micro;", "\xCE\xBC"},       // A6 CC
	{"&para;", "\xC2\xB6"},        // A2 F9
	{"&middot;", "\xE3\x83\xBB"},  // A1 A6
	{"&times;", "\xC3\x97"},       // A1 DF
	{"&divide;", "\xC3\xB7"},      // A1 E0
	{"&eth;", "\xE2\x88\x82"},     // A2 DF
	{"&Auml;", "A\xC2\xA8"}, {"&Euml;", "E\xC2\xA8"}, {"&Iuml;", "I\xC2\xA8"},
	{"&Ouml;", "O\xC2\xA8"}, {"&Uuml;", "U\xC2\xA8"},
	{"&auml;", "a\xC2\xA8"}, {"&euml;", "e\xC2\xA8"}, {"&iuml;", "i\xC2\xA8"},
	{"&ouml;", "o\xC2\xA8"}, {"&uuml;", "u\xC2\xA8"}, {"&yuml;", "y\xC2\xA8"},
	{"&Aring;", "A\xC2\xB0"}, {"&aring;", "a\xC2\xB0"},
};

// HTML 4 names of the Latin-1 characters U+00A1 to U+00FF.
const char *const latin_names[] = {
	"iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy",
	"ordf", "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2",
	"sup3", "acute", "micro", "para", "middot", "cedil", "sup1", "ordm",
	"raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute",
	"Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute",
	"Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde",
	"Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave",
	"Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute",
	"acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave", "eacute",
	"ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde",
	"ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave",
	"uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};
// The table builder indexes by c - 0xA1, so there must be exactly 95 names; a lost one would shift
// all names after it.
static_assert(sizeof(latin_names) / sizeof(latin_names[0]) == 0xFF - 0xA1 + 1);

// Longest entity text looked up: "&" plus at most 7 characters up to ";".
constexpr size_t HTML_MAX_ENTITY_SPAN = 7;
// A horizontal rule is drawn as this many "-".
constexpr int HTML_RULE_WIDTH = 48;

// g_unichar_to_utf8 writes at most 6 bytes and no closing NUL, so the string is built from the
// returned length.
std::string utf8_of(gunichar c)
{
	char buf[8];
	int n = g_unichar_to_utf8(c, buf);
	return std::string(buf, n);
}

// N is deduced from the array, so no count has to be kept in step. emplace leaves an existing key
// alone: of two rows with the same key the first one added wins.
template <size_t N>
void add_rows(HTMLSymbolTable &table, const SymbolRow (&rows)[N])
{
	for (const SymbolRow &r : rows)
		table.emplace(r.key, r.val);
}

// The values index the array in symbol_table, so their order must match the order of its
// initialisers.
enum TableKind { TABLE_DEFAULT, TABLE_EUCJP, TABLE_LATIN };

const HTMLSymbolTable &symbol_table(TableKind kind)
{
	// Built on first use and kept for the run.
	static const HTMLSymbolTable tables[3] = {
		[] {
			HTMLSymbolTable t;
			add_rows(t, symbol_list);
			add_rows(t, ascii_symbol_list);
			return t;
		}(),
		[] {
			HTMLSymbolTable t;
			add_rows(t, symbol_list);
			add_rows(t, ascii_symbol_list);
			add_rows(t, eucjp_symbol_list);
			return t;
		}(),
		[] {
			HTMLSymbolTable t;
			add_rows(t, symbol_list);
			// Pairs each name with its character: 0xE9 - 0xA1 is index 72, "eacute", which becomes
			// the two UTF-8 bytes of U+00E9.
			for (gunichar c = 0xA1; c <= 0xFF; c++)
				t.emplace(std::string("&") + latin_names[c - 0xA1] + ";", utf8_of(c));
			return t;
		}(),
	};
	return tables[kind];
}

// A NULL charset matches no name, which sends table_kind to its default.
bool charset_is(const char *charset, const char *name)
{
	return charset && g_ascii_strcasecmp(charset, name) == 0;
}

// Names are compared whole, ignoring ASCII case. NULL and any spelling not listed here, UTF-8
// included, get the default table.
TableKind table_kind(const char *charset)
{
	if (charset_is(charset, "ISO-8859-1"))
		return TABLE_LATIN;
	if (charset_is(charset, "ISO-2022-JP") || charset_is(charset, "ISO-2022-JP-2") ||
	    charset_is(charset, "EUC-JP") || charset_is(charset, "EUCJP") ||
	    charset_is(charset, "Shift_JIS"))
		return TABLE_EUCJP;
	return TABLE_DEFAULT;
}

// Appends text taken as UTF-8; bytes that are not become "_".
void append_valid_utf8(std::string *out, const char *p, size_t len)
{
	const char *end = p + len;
	while (p < end) {
		const char *valid_end;
		// valid_end is the first byte that does not fit. Only that byte is skipped, so the loop
		// always advances and "a", 0xFF, 0xFE, "b" gives "a__b".
		g_utf8_validate(p, end - p, &valid_end);
		out->append(p, valid_end - p);
		if (valid_end == end)
			break;
		out->push_back('_');
		p = valid_end + 1;
	}
}

// Reads one whole line and appends it, converted, to buf.
HTMLState html_read_line(HTMLParser *parser)
{
	// getline allocates and grows the buffer itself; n counts the line end too, and the last line
	// may lack one.
	ssize_t n = getline(&parser->line, &parser->line_size, parser->fp);
	if (n < 0) {
		if (parser->conv_func && !parser->flushed) {
			std::string rest;
			// Set before the call so that the converter is flushed once whatever it returns. If it
			// gives text, the end of the input is reported by the next read.
			parser->flushed = true;
			if (parser->conv_func(parser->conv_data, nullptr, 0, &rest) == 0 &&
			    !rest.empty()) {
				append_valid_utf8(&parser->buf, rest.data(), rest.size());
				return HTML_NORMAL;
			}
		}
		parser->state = HTML_EOF;
		return HTML_EOF;
	}
	// A NUL byte would end the chunk for C callers: it is dropped.
	std::string raw;
	const char *p = parser->line;
	if (memchr(p, '\0', n)) {
		raw.reserve(n);
		for (ssize_t i = 0; i < n; i++)
			if (p[i] != '\0')
				raw.push_back(p[i]);
		// p now points into raw, which is why raw is declared outside this block: it must live
		// until the line has been appended.
		p = raw.data();
		n = static_cast<ssize_t>(raw.size());
	}

	if (parser->conv_func) {
		std::string conv;
		if (parser->conv_func(parser->conv_data, p, n, &conv) == 0) {
			append_valid_utf8(&parser->buf, conv.data(), conv.size());
			return HTML_NORMAL;
		}
		// The line is kept rather than lost: its raw bytes are appended, with "_" for those that
		// are not UTF-8. Callers only test for HTML_EOF, so parsing goes on.
		log_warning("html_read_line(): code conversion failed\n");
		append_valid_utf8(&parser->buf, p, n);
		return HTML_CONV_FAILED;
	}
	append_valid_utf8(&parser->buf, p, n);
	return HTML_NORMAL;
}

// Writes a pending blank before ch, so "a", several blanks and "b" come out as "a b". Inside a pre
// block the pending blank is left alone.
void html_append_char(HTMLParser *parser, char ch)
{
	std::string &str = parser->str;

	if (!parser->pre && parser->space) {
		str.push_back(' ');
		parser->space = false;
	}
	// Looked at before ch is added: a "\n" directly after another "\n" in this chunk makes an
	// empty line.
	bool prev_lf = !str.empty() && str.back() == '\n';
	str.push_back(ch);
	parser->empty_line = false;
	if (ch == '\n') {
		parser->newline = true;
		if (prev_lf)
			parser->empty_line = true;
	} else {
		parser->newline = false;
	}
}

void html_append_str(HTMLParser *parser, const std::string &s)
{
	std::string &str = parser->str;

	if (!parser->pre && parser->space) {
		str.push_back(' ');
		parser->space = false;
	}
	str += s;
	// The flags come from the end of the whole chunk, not of s alone, so "\n" appended after text
	// ending in "\n" counts as an empty line.
	size_t len = str.size();
	parser->newline = len >= 1 && str[len - 1] == '\n';
	parser->empty_line = len >= 2 && str[len - 1] == '\n' && str[len - 2] == '\n';
}

// Does nothing at a line start, so "<div><div>" gives one break, not two. The pending blank is
// dropped to keep it off the end of the line.
void html_line_break(HTMLParser *parser)
{
	if (!parser->newline) {
		parser->space = false;
		html_append_char(parser, '\n');
	}
}

// After "text" this adds two "\n", at a line start only one, and after an empty line none, so
// neighbouring paragraph tags do not pile up blank lines.
void html_paragraph_break(HTMLParser *parser)
{
	if (!parser->empty_line) {
		parser->space = false;
		if (!parser->newline)
			html_append_char(parser, '\n');
		html_append_char(parser, '\n');
	}
}

// Finds needle in buf from pos on, reading further lines until it is there
// or the input ends (npos). Case is ignored when nocase is set.
size_t find_reading(HTMLParser *parser, size_t pos, const char *needle, bool nocase)
{
	size_t nlen = strlen(needle);
	for (;;) {
		const std::string &buf = parser->buf;
		if (nocase) {
			for (size_t i = pos; i + nlen <= buf.size(); i++)
				if (g_ascii_strncasecmp(buf.data() + i, needle, nlen) == 0)
					return i;
		} else {
			size_t f = buf.find(needle, pos);
			if (f != std::string::npos)
				return f;
		}
		// Only the tail that could start a match needs looking at again.
		if (buf.size() >= pos + nlen)
			pos = buf.size() - nlen + 1;
		// New lines are added behind the old text, so pos and the caller's offsets stay valid. The
		// restart keeps nlen - 1 characters: with "-->" and 10 characters in buf the search goes
		// on at 8, where a "--" may wait for its ">".
		if (html_read_line(parser) == HTML_EOF)
			return std::string::npos;
	}
}

// pos must not lie beyond the end of buf, or the unsigned subtraction would wrap round.
bool starts_with_nocase(const std::string &buf, size_t pos, const char *prefix)
{
	size_t n = strlen(prefix);
	return buf.size() - pos >= n && g_ascii_strncasecmp(buf.data() + pos, prefix, n) == 0;
}

// At a "<": skips a comment, style or script block, or takes the tag text
// (between "<" and ">") into *tag. With no end marker before the end of the
// input, *tag stays empty and reading resumes after the opening marker.
void html_get_parenthesis(HTMLParser *parser, std::string *tag)
{
	// The opening texts carry no ">" because attributes may follow the name. The closing text is
	// searched right after them, so the attributes are skipped with the block.
	struct Block {
		const char *open;
		const char *close;
		bool nocase;
	} blocks[] = {
		{"<!--", "-->", false},
		{"<style", "</style>", true},
		{"<script", "</script>", true},
	};

	tag->clear();
	for (const Block &b : blocks) {
		if (!starts_with_nocase(parser->buf, parser->bufp, b.open))
			continue;
		size_t start = parser->bufp + strlen(b.open);
		size_t end = find_reading(parser, start, b.close, b.nocase);
		parser->bufp = end == std::string::npos ? start : end + strlen(b.close);
		return;
	}

	size_t start = parser->bufp + 1;
	size_t end = find_reading(parser, start, ">", false);
	if (end == std::string::npos) {
		parser->bufp = start;
		return;
	}
	tag->assign(parser->buf, start, end - start);
	parser->bufp = end + 1;
}

// Takes the text up to the first white space as the name, in lower case, and ignores the
// attributes. Only the names below affect the output or the pre flag.
void html_parse_tag(HTMLParser *parser)
{
	std::string tag;

	html_get_parenthesis(parser, &tag);

	size_t n = 0;
	while (n < tag.size() && !g_ascii_isspace(tag[n]))
		n++;
	std::string name = tag.substr(0, n);
	for (char &c : name)
		c = g_ascii_tolower(c);
	// "<br/>" is a br tag: a trailing slash closes the tag, not its name.
	while (!name.empty() && name.back() == '/' && name.size() > 1)
		name.pop_back();
	if (name == "/")
		name.clear();

	// Stays so for skipped blocks and for tags not listed below, such as "<b>"; they add no text.
	parser->state = HTML_UNKNOWN;
	if (name.empty())
		return;

	// at is 0 for "h2" and 1 for "/h2". The size test keeps both reads inside the string, and the
	// digit keeps "hr" and "html" out.
	auto is_heading = [](const std::string &s, size_t at) {
		return s.size() > at + 1 && s[at] == 'h' && g_ascii_isdigit(s[at + 1]);
	};

	if (name == "br") {
		// The break is added unconditionally, unlike in html_line_break, so "<br><br>" leaves an
		// empty line.
		parser->space = false;
		html_append_char(parser, '\n');
		parser->state = HTML_BR;
	} else if (name == "p") {
		parser->space = false;
		html_paragraph_break(parser);
		parser->state = HTML_PAR;
	} else if (name == "pre") {
		parser->pre = true;
		parser->state = HTML_PRE;
	} else if (name == "/pre") {
		parser->pre = false;
		parser->state = HTML_NORMAL;
	} else if (name == "hr") {
		html_line_break(parser);
		html_append_str(parser, std::string(HTML_RULE_WIDTH, '-') + "\n");
		parser->state = HTML_HR;
	} else if (name == "div" || name == "ul" || name == "li" || name == "table" ||
		   name == "tr" || is_heading(name, 0)) {
		html_line_break(parser);
		parser->state = HTML_NORMAL;
	} else if (name == "/table" || (name[0] == '/' && is_heading(name, 1))) {
		// The end of a table or heading leaves an empty line, while its start only begins a new
		// line.
		html_paragraph_break(parser);
		parser->state = HTML_NORMAL;
	} else if (name == "/div" || name == "/ul" || name == "/li") {
		html_line_break(parser);
		parser->state = HTML_NORMAL;
	}
}

void html_parse_special(HTMLParser *parser)
{
	const std::string &buf = parser->buf;
	size_t amp = parser->bufp;
	size_t semi = buf.find(';', amp);

	// The distance from "&" to ";" may be 7 at most: "&frac14;" just fits. Otherwise "&" is plain
	// text and parsing resumes right behind it, which also covers a bare "&" in a sentence.
	if (semi == std::string::npos || semi - amp > HTML_MAX_ENTITY_SPAN) {
		html_append_char(parser, '&');
		parser->bufp = amp + 1;
		parser->state = HTML_NORMAL;
		return;
	}

	std::string entity = buf.substr(amp, semi - amp + 1);
	// Moved on before the lookup, so each path below has consumed the entity.
	parser->bufp = semi + 1;

	auto it = parser->symbol_table->find(entity);
	if (it != parser->symbol_table->end()) {
		// The replacement goes straight to the output and is not parsed again: "&lt;" cannot open
		// a tag, and "&nbsp;" is not collapsed like white space.
		html_append_str(parser, it->second);
		parser->state = HTML_NORMAL;
		return;
	}

	// The shortest number is "&#", one digit and ";". The span limit leaves room for 5 digits, so
	// value cannot overflow. "&#65;" gives 6 * 10 + 5 = 65, "A"; a hexadecimal form fails the
	// digit test and stays as text.
	if (entity.size() > 3 && entity[1] == '#') {
		bool digits = true;
		long value = 0;
		for (size_t i = 2; i + 1 < entity.size(); i++) {
			if (!g_ascii_isdigit(entity[i])) {
				digits = false;
				break;
			}
			value = value * 10 + (entity[i] - '0');
		}
		// Numbers from 128 to 255 are decoded only for an ISO-8859-1 part; elsewhere they fall
		// through and are shown as written.
		if (digits && ((value >= 1 && value <= 127) ||
			       (parser->latin && value >= 128 && value <= 255))) {
			html_append_str(parser, utf8_of(static_cast<gunichar>(value)));
			parser->state = HTML_NORMAL;
			return;
		}
	}

	html_append_str(parser, entity);
	parser->state = HTML_UNKNOWN;
}

} // namespace

// The table is shared and lives until the program ends; callers must not free it.
const HTMLSymbolTable *html_get_symbol_table(const char *charset)
{
	return &symbol_table(table_kind(charset));
}

HTMLParser *html_parser_new_with_conv(FILE *fp, const char *charset,
				      HTMLConvFunc conv_func, void *conv_data)
{
	return_val_if_fail(fp != nullptr, nullptr);

	HTMLParser *parser = new HTMLParser{};
	parser->fp = fp;
	parser->conv_func = conv_func;
	parser->conv_data = conv_data;
	parser->latin = table_kind(charset) == TABLE_LATIN;
	parser->symbol_table = html_get_symbol_table(charset);
	parser->bufp = 0;
	parser->state = HTML_NORMAL;
	// The output counts as standing after an empty line, so leading white space and paragraph or
	// block tags add nothing before the first text.
	parser->newline = true;
	parser->empty_line = true;
	parser->space = false;
	parser->pre = false;
	// NULL and size 0 tell getline to allocate the buffer on the first read.
	parser->line = nullptr;
	parser->line_size = 0;
	parser->flushed = false;
	return parser;
}

const char *html_parse(HTMLParser *parser)
{
	return_val_if_fail(parser != nullptr, nullptr);

	parser->state = HTML_NORMAL;
	parser->str.clear();

	// Input left over from the last call is used up before more is read; buf is emptied only here,
	// together with its offset.
	if (parser->bufp >= parser->buf.size()) {
		parser->buf.clear();
		parser->bufp = 0;
		if (html_read_line(parser) == HTML_EOF)
			return nullptr;
	}

	while (parser->bufp < parser->buf.size()) {
		char c = parser->buf[parser->bufp];

		if (c == '\r' && parser->bufp + 1 < parser->buf.size() &&
		    parser->buf[parser->bufp + 1] == '\n') {
			// CR LF counts as the LF.
			parser->bufp++;
			continue;
		}
		switch (c) {
		case '\t':
		case '\n':
		case '\r':
		case ' ':
			if (parser->pre) {
				html_append_char(parser, c);
			} else if (!parser->newline) {
				// A whole run sets one flag. The next text writes a single blank, possibly in a
				// later chunk, and a break tag drops it. At a line start the run vanishes.
				parser->space = true;
			}
			parser->bufp++;
			break;
		case '&':
			html_parse_special(parser);
			break;
		case '<':
			// Text before a tag is handed out first, with bufp still on the "<". So "Hi<br>there"
			// gives "Hi", then "\nthere", the tag being parsed by the second call while str is
			// empty.
			if (!parser->str.empty())
				return parser->str.c_str();
			html_parse_tag(parser);
			break;
		default:
			// UTF-8 characters pass through byte by byte; their bytes are all above 0x7F and
			// cannot match a case above.
			html_append_char(parser, c);
			parser->bufp++;
			break;
		}
	}
	return parser->str.c_str();
}

void html_parser_destroy(HTMLParser *parser)
{
	if (parser == nullptr)
		return;
	// The buffer comes from getline, so it needs free, not delete. The symbol table is shared and
	// stays.
	free(parser->line);
	delete parser;
}
