#pragma once
// Decoders of MIME header words (RFC 2047) and quoted-printable body lines.
// The header decoder keeps each encoded word's bytes together with the
// charset it names, so that the charset layer can convert word by word.

#include <glib.h>

#include <string>
#include <vector>

// One piece of a decoded header value: text outside encoded words (charset
// empty, bytes as they stood), or the decoded bytes of one encoded word with
// the charset the word names (as written, possibly with a "*lang" suffix).
struct UnMimeSegment {
	std::string text;
	std::string charset;
	bool encoded;
};

// Splits a header value into plain runs and decoded words. White space
// between two adjacent encoded words is dropped; a "b" word with a bad group
// yields an empty segment; an unterminated word runs to the end. NULL gives
// an empty list. Adjacent plain runs are merged.
std::vector<UnMimeSegment> unmime_header_segments(const char *str);

// The decoded bytes of every segment joined, charsets ignored: what the
// value becomes with its encoded words decoded and nothing converted.
std::string UnMimeHeader(const char *str);

// Value 0..15 of a hexadecimal digit; -1 for any other character.
int unhex(unsigned char c);
// Writes the byte of two hexadecimal digits to *out and gives 0; gives 1
// (and writes nothing) when either is not a hexadecimal digit.
int qp_char(unsigned char c1, unsigned char c2, unsigned char *out);

// Decodes one quoted-printable line in place (the result is never longer)
// and sets *str to the NUL written after the decoded bytes. TRUE when the
// line ended in a soft line break ("=" before CR, LF or the end). mbox and
// prevresult are unused: the program passes FALSE for mbox.
gboolean DoOneQPLine(char **str, gboolean mbox, gboolean prevresult);
