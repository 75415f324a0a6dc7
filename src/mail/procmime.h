#pragma once
// MIME structure of stored messages: a tree of part records scanned from a
// message file, decoding of one part's body (quoted-printable, base64,
// uuencode or as it stands) into a stream or a file, the text of a part as
// UTF-8 (HTML through the HTML converter), scratch file names for parts, and
// content types of file names through "mime.types".
//
// Lines are read whole (a long line is never cut); positions are byte
// offsets in the message file. Broken messages give a tree as far as it can
// be read: nothing here fails on bad MIME, it only stops early.

#include <glib.h>

#include <cstdio>
#include <string>

#include "mail/procmsg.h"

// Deepest level at which a multipart still gets its parts scanned; deeper
// ones keep their content unscanned. Bounds the recursion a hostile message
// can cause.
constexpr int MIME_MAX_NESTING_LEVEL = 7;

// Longest base name of a scratch file (the file system's NAME_MAX): a longer
// part name is shortened, keeping its extension, so the file can be made.
constexpr size_t MIME_TMP_NAME_MAX = 255;

// Most extensions one "mime.types" row maps; the last piece keeps the rest.
constexpr int MIME_TYPES_MAX_EXTENSIONS = 16;

enum ContentType {
	MIME_TEXT = 0,
	MIME_TEXT_HTML = 1,
	MIME_MESSAGE_RFC822 = 2,
	MIME_APPLICATION = 3,
	MIME_APPLICATION_OCTET_STREAM = 4,
	MIME_MULTIPART = 5,
	MIME_IMAGE = 6,
	MIME_AUDIO = 7,
	MIME_UNKNOWN = 8
};

enum EncodingType {
	ENC_7BIT = 0,
	ENC_8BIT = 1,
	ENC_QUOTED_PRINTABLE = 2,
	ENC_BASE64 = 3,
	ENC_X_UUENCODE = 4,
	ENC_UNKNOWN = 5
};

// Names of the encodings by EncodingType; NULL for ENC_UNKNOWN.
extern const char *const encoding_str[];

// One node of a message's MIME tree. Strings are g_malloc'd and owned (NULL
// when absent); text fields hold UTF-8.
struct MimeInfo {
	char *encoding;             // Content-Transfer-Encoding as written, trimmed
	EncodingType encoding_type;
	ContentType mime_type;
	char *content_type;         // "type/subtype" as written; "text/plain" by default
	char *charset;
	char *name;                 // name parameter, header words decoded
	char *boundary;
	char *content_disposition;
	char *filename;             // filename parameter, header words decoded

	long fpos;                  // offset of the part's header block
	int size;                   // bytes up to the line that ended the part

	MimeInfo *main;             // encapsulated header: its message/rfc822 part (not owned)
	MimeInfo *sub;              // message/rfc822 part: the encapsulated header (owned)
	MimeInfo *next;             // next sibling (owned)
	MimeInfo *parent;           // enclosing multipart (not owned)
	MimeInfo *children;         // first part of a multipart (owned)
	int level;
};

// ---- Records ----

// A new zeroed record (MIME_UNKNOWN, ENC_UNKNOWN).
MimeInfo *procmime_mimeinfo_new(void);
// Frees one record, its strings and its sub record (not children or
// siblings); NULL is ignored.
void procmime_mimeinfo_free(MimeInfo *mimeinfo);
// Frees the record with its sub and children trees, then every following
// sibling the same way; NULL is ignored.
void procmime_mimeinfo_free_all(MimeInfo *mimeinfo);
// Appends mimeinfo as the last child of parent (sets parent and level);
// returns mimeinfo.
MimeInfo *procmime_mimeinfo_insert(MimeInfo *parent, MimeInfo *mimeinfo);
// The next record in walk order (children, sub, next, then up), or NULL
// after the last. Visits every part, encapsulated messages included.
MimeInfo *procmime_mimeinfo_next(MimeInfo *mimeinfo);

// ---- Scanning ----

// The record of the header block at the stream's position (MIME_TEXT,
// ENC_7BIT unless the header says otherwise); the stream is left after the
// block's empty line. NULL only for a NULL stream.
MimeInfo *procmime_scan_mime_header(FILE *fp);
// The path of a message's file (g_free): its file_path when set, else its
// folder's directory and number; NULL without either. Stands in for the
// message store's own path function until that exists.
char *procmime_get_message_file_path(MsgInfo *msginfo);
// The whole tree of a stored message, or NULL when its file cannot be
// opened. Free with procmime_mimeinfo_free_all.
MimeInfo *procmime_scan_message(MsgInfo *msginfo);
// The same for a message file by path; queued skips a queued message's
// status block first (the offsets stay those of the file).
MimeInfo *procmime_scan_message_file(const char *file, gboolean queued);
// The tree of the message at the start of an open stream (the stream is
// left where the scan ended). NULL for a NULL stream.
MimeInfo *procmime_scan_message_stream(FILE *fp);
// Adds the parts found in the body to mimeinfo (a multipart needs a
// boundary; without one the body is one part running to the end).
void procmime_scan_multipart_message(MimeInfo *mimeinfo, FILE *fp);
// The class of a content type text (prefixes compared without case).
ContentType procmime_scan_mime_type(const char *content_type);
// Field parsers of the part header: each replaces what its field sets.
void procmime_scan_encoding(MimeInfo *mimeinfo, const char *encoding);
void procmime_scan_content_type(MimeInfo *mimeinfo, const char *content_type);
void procmime_scan_content_disposition(MimeInfo *mimeinfo, const char *content_disposition);

// TRUE when line (len bytes) begins with "--" and the boundary; with
// closing set to whether "--" follows. A NULL boundary matches nothing.
gboolean procmime_is_boundary_line(const char *line, size_t len, const char *boundary,
				   gboolean *closing);

// Opens a message file for reading at its header; queued skips the lines
// up to and including the first empty one. NULL (with the system message
// for "fopen") when it cannot be opened.
FILE *procmime_open_message_file(const char *file, gboolean queued);

// ---- Decoding ----

// Decodes the body of mimeinfo, from infp standing at the start of the
// body up to the next boundary line of its parent (or the end of file).
// Into outfp when given (returned, not rewound); else into a new anonymous
// scratch stream, returned rewound. NULL when no scratch stream can be
// made. Broken encodings stop early with a warning; what was decoded stays.
// A part that is not text loses the line break that belongs to the
// boundary after it, so saved binaries are byte-identical.
FILE *procmime_decode_content(FILE *outfp, FILE *infp, MimeInfo *mimeinfo);
// Writes the decoded body of the part of the message file infile to
// outfile (created or truncated): 0, or -1 (with the system message; a
// failed close removes outfile).
int procmime_get_part(const char *outfile, const char *infile, MimeInfo *mimeinfo);
// The text of a MIME_TEXT or MIME_TEXT_HTML part as UTF-8 in a new scratch
// stream (rewound; the caller closes it), converted from forced_charset,
// else the part's charset; NULL for another class or without a stream.
FILE *procmime_get_text_content(MimeInfo *mimeinfo, FILE *fp);
// The text of the message's first text part (else its first HTML part as
// text) as procmime_get_text_content gives it; NULL when there is none or
// the file cannot be read.
FILE *procmime_get_first_text_content(MsgInfo *msginfo);
// TRUE when the text of any text or HTML part of the message contains str
// (one line at a time; case-insensitive unless case_sens).
gboolean procmime_find_string(MsgInfo *msginfo, const char *str, gboolean case_sens);
gboolean procmime_find_string_part(MimeInfo *mimeinfo, const char *filename, const char *str,
				   gboolean case_sens);

// The charset a part's text is read in: forced_charset when set, else the
// part's own (may be NULL: unlabelled).
const char *procmime_get_source_charset(const MimeInfo *mimeinfo);
// Line function for the HTML converter over a CodeConverter given as conv:
// appends the UTF-8 of len bytes (in NULL: what the converter held back).
int procmime_html_conv(void *conv, const char *in, size_t len, std::string *out);

// ---- Names and types ----

// A new path (g_free) of a scratch file for the part inside the MIME
// scratch directory: eight hexadecimal digits of a counter, ".", then the
// last path component of the part's file name or name ("mimetmp.html" for
// HTML, "mimetmp" when there is none or it is "." or ".."). The file is
// created empty with mode 0600 and O_EXCL, so the name is the caller's
// alone; an existing file makes the counter go on.
char *procmime_get_tmp_file_name(MimeInfo *mimeinfo);
// The base name procmime_get_tmp_file_name uses for a part's name text
// (never empty, never "." or "..", no "/"), without the prefix; g_free.
char *procmime_get_part_file_base(const char *name, gboolean html);
// "type/subtype" (g_free) for the extension of filename through the
// "mime.types" files, or NULL (no extension, no row, no file). Extensions
// are compared with case.
char *procmime_get_mime_type(const char *filename);
// Forgets the rows read, so the next lookup reads the files again.
void procmime_mime_types_free(void);
// The system files read before the settings directory's "mime.types" (the
// second only when the first gives no rows). Tests point them elsewhere.
extern const char *procmime_system_mime_types[2];

// ENC_7BIT for "ISO-2022-*" and "US-ASCII" (without case), else ENC_8BIT
// (also for NULL).
EncodingType procmime_get_encoding_for_charset(const char *charset);
// Static name of an encoding; NULL for ENC_UNKNOWN and other values.
const char *procmime_get_encoding_str(EncodingType encoding);
