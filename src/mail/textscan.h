#pragma once
// What the text pane decides about message text without any widget: the
// links and mail addresses in a line, the quotation colour of a body line,
// and which header fields are shown in which order.
//
// Lines are UTF-8; offsets are byte offsets into the line. Links and
// addresses consist of ASCII characters only, so they never start or end
// inside a multibyte character.

#include <glib.h>

#include <cstddef>
#include <string>
#include <vector>

// One link of a line: bytes [start, end) of the line, and what it opens
// (the text as written, or "mailto:" and the address).
struct TextLink {
	size_t start;
	size_t end;
	std::string uri;
};

// A row of the link scanner: the text searched for (without case), the
// function that finds the link's extent around a match, and the one that
// builds its URI. parse gets the line, the scan position and the match, and
// sets [*bp, *ep); false when there is no link there.
struct TextScanParser {
	const char *needle;
	bool (*parse)(const char *start, const char *scanpos, const char *pos, const char **bp,
		      const char **ep);
	std::string (*build)(const char *bp, const char *ep);
};

// The scanner table in search order: "http://", "https://", "ftp://",
// "mailto:", "@".
extern const TextScanParser textscan_parser[];
extern const size_t textscan_parser_len;

// Web link around a scheme at pos: printable ASCII up to white space, a
// parenthesis, an angle bracket or a double quote, less trailing
// punctuation other than "/" (at least two characters stay).
bool get_uri_part(const char *start, const char *scanpos, const char *pos, const char **bp,
		  const char **ep);
// Mail address around the "@" at pos, not reaching back before scanpos;
// leading and trailing characters that are not letters or digits are
// dropped. False when either side is empty.
bool get_email_part(const char *start, const char *scanpos, const char *pos, const char **bp,
		    const char **ep);
std::string make_uri_string(const char *bp, const char *ep);
std::string make_email_string(const char *bp, const char *ep);

// The links of a line in order. The earliest match of any row wins (at one
// position the row listed first); a link must be at least two characters
// longer than its needle; scanning goes on after each link.
std::vector<TextLink> textscan_find_links(const char *line);

// The quotation colour of a body line: -1 for the default colour, 0..2 for
// quote colours 1..3. Only with enable_color and a ">" in the line; levels
// above 2 become level % 3 with recycle, else 2.
int textscan_quote_color(const char *line, gboolean enable_color, gboolean recycle);

// TRUE for the header names whose value is unfolded before display: From,
// To, Cc and Subject (without case).
gboolean textscan_header_unfolds(const char *name);
// TRUE when a header value is shown in the emphasis colour: with
// enable_color, an "X-Mailer" or "X-Newsreader" header whose value names
// this program.
gboolean textscan_is_emphasis_header(const char *name, const char *value, gboolean enable_color);

// The header fields to show, in display order: for each entry of
// display_header_list (DisplayHeaderProp *) in order, the fields of that
// name (without case) in file order, hidden ones dropped; then, with
// show_other, the remaining fields in file order. Takes headers (an array
// of Header * as the header reader gives it) and returns a new array of the
// shown ones; everything not shown is freed. Free the result with
// procheader_header_array_destroy.
GPtrArray *textscan_select_headers(GPtrArray *headers, GSList *display_header_list,
				   gboolean show_other);
