#pragma once
// The program's header reader: one header line with its continuation lines
// (unfolded or kept), all headers of a block as a list or array, a table of
// wanted headers, a MsgInfo from a message file, the display name of a From
// value, and RFC 822 dates.
//
// Every reader works on an open stream at the start of a header block and
// stops after the first empty line (one whose first character is CR or LF),
// which it consumes, or at end of file. The std::string forms grow with the
// header (no value is ever cut); the char-buffer forms keep the design's
// fixed buffer and cut as it says.

#include <glib.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "mail/procmsg.h"

struct Header {
	char *name;  // without the colon, g_malloc'd
	char *body;  // g_malloc'd
};

// A row of a table of wanted headers; a table ends with a NULL name. The
// index of a row identifies its header.
struct HeaderEntry {
	const char *name;  // with the colon, e.g. "From:"
	char *body;        // filled by the reader; freed by the table's user
	gboolean unfold;
};

// The buffer size the design's char-buffer callers pass.
constexpr size_t PROCHEADER_BUFSIZE = 8192;

// Reads the next header (with a table: the next one the table lists,
// skipping others and their continuation lines) into buf with its
// continuation lines, unfolded when the row says so, without the final line
// break. Returns the row's index (0 without a table), or -1 at the end of
// the header block.
gint procheader_get_one_field(std::string &buf, FILE *fp, HeaderEntry hentry[]);
// The same into a fixed buffer of len bytes: long lines come in pieces and a
// value stops growing when fewer than 3 bytes are left.
gint procheader_get_one_field(char *buf, size_t len, FILE *fp, HeaderEntry hentry[]);

// The next header line with its continuation lines unfolded: true, or false
// at the end of the header block.
bool procheader_get_unfolded_line(std::string &buf, FILE *fp);
// Fixed-buffer form: buf, or NULL at the end of the block.
char *procheader_get_unfolded_line(char *buf, size_t len, FILE *fp);

// Headers of the block in file order, from unfolded lines, bodies decoded
// from RFC 2047 words with leading blanks removed. NULL stream: argument
// error, NULL. Free with procheader_header_list_destroy.
GSList *procheader_get_header_list(FILE *fp);
// The same from a file; NULL (with the system message) when it cannot be
// opened.
GSList *procheader_get_header_list_from_file(const char *file);
// Headers as written: continuation lines keep their line breaks and the body
// keeps its leading white space; words decoded. Free with
// procheader_header_array_destroy.
GPtrArray *procheader_get_header_array_asis(FILE *fp);
void procheader_header_list_destroy(GSList *hlist);
void procheader_header_array_destroy(GPtrArray *harray);
void procheader_header_free(Header *header);

// Fills the body of each row with its header's first value (leading blanks
// removed, unfolded where the row says); further "To:" and "Cc:" values are
// appended with ", ". Rows that already have a body count as seen. The
// caller frees the bodies.
void procheader_get_header_fields(FILE *fp, HeaderEntry hentry[]);

// A new MsgInfo from the message file's header, with flags as given
// (full: X-Face too). msgnum, size, mtime and folder are the caller's to
// set. NULL (with the system message) when the file cannot be opened.
MsgInfo *procheader_parse(const char *file, MsgFlags flags, gboolean full);
// The same from an open stream at the start of the message (a queued
// message's leading block is skipped when flags say MSG_QUEUED).
MsgInfo *procheader_parse_stream(FILE *fp, MsgFlags flags, gboolean full);

// The display name of a From value, g_malloc'd (the whole value when no
// name can be found). NULL gives NULL.
char *procheader_get_fromname(const char *str);

// UTC seconds of an RFC 822 date text, 0 when it cannot be parsed (logged).
// With dest, dest (len bytes) receives the local time formatted for display,
// or on failure the text cut to len.
time_t procheader_date_parse(char *dest, const char *src, gint len);
// Formats the local time of t into dest (at most len bytes, UTF-8) with the
// date_format setting, or "%y/%m/%d(%a) %H:%M" when it is empty.
void procheader_date_get_localtime(char *dest, gint len, time_t t);
