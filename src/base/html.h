#pragma once
// HTML message bodies as plain text: reads the decoded HTML line by line,
// converts each line to UTF-8, drops tags (a few become line breaks, blank
// lines or a rule), skips comments, style and script blocks, collapses white
// space outside <pre> and replaces character entities. The text comes back
// in chunks; the text pane writes each chunk as it comes.

#include <cstdio>
#include <string>
#include <unordered_map>

enum HTMLState {
	HTML_NORMAL = 0,
	HTML_PAR = 1,
	HTML_BR = 2,
	HTML_HR = 3,
	HTML_PRE = 7,
	HTML_UNKNOWN = 8,
	HTML_CONV_FAILED = 9,
	HTML_EOF = 10
};

// Converts one line of the part's text (in, len bytes, in the part's
// charset, no NUL inside) to UTF-8, appending to *out. Gives 0, or -1 when
// the line could not be converted (out is then left as it was). At the end
// of the input it is called once more with in NULL to append what it held
// back (a character cut at the end).
using HTMLConvFunc = int (*)(void *data, const char *in, size_t len, std::string *out);

// Entity text with "&" and ";" -> UTF-8 replacement.
using HTMLSymbolTable = std::unordered_map<std::string, std::string>;

struct HTMLParser {
	FILE *fp;                            // the decoded HTML, not owned
	HTMLConvFunc conv_func;              // NULL: the input is UTF-8 already
	void *conv_data;                     // handed to conv_func, not owned
	bool latin;                          // the part's charset is ISO-8859-1
	const HTMLSymbolTable *symbol_table; // chosen by the charset, process-wide
	std::string str;                     // output of the current chunk
	std::string buf;                     // converted input not yet consumed
	size_t bufp;                         // offset of the next input character
	HTMLState state;
	bool newline;                        // output stands at a line start
	bool empty_line;                     // output ends with an empty line
	bool space;                          // a run of white space is pending
	bool pre;                            // inside a pre block
	char *line;                          // read buffer (malloc, owned)
	size_t line_size;
	bool flushed;                        // conv_func had its final call
};

// A parser over fp, which stands at the start of the decoded HTML of a part
// in charset (NULL: unknown). The charset picks the entity table: ISO-8859-1
// the Latin-1 entities, the Japanese charsets the EUC-JP approximations,
// every other the ASCII ones. conv_func turns each line into UTF-8; with
// NULL the lines are taken as UTF-8. NULL fp gives NULL. Free with
// html_parser_destroy.
HTMLParser *html_parser_new_with_conv(FILE *fp, const char *charset,
				      HTMLConvFunc conv_func, void *conv_data);

// The next chunk of UTF-8 text, or NULL at the end of the input. The chunk
// belongs to the parser and stays valid until the next call; it may be
// empty, hold several lines, or end without a line break.
const char *html_parse(HTMLParser *parser);

// Frees the parser and its buffers, not the stream or the converter.
void html_parser_destroy(HTMLParser *parser);

// The entity table a part in this charset uses (for tests and tools).
const HTMLSymbolTable *html_get_symbol_table(const char *charset);
