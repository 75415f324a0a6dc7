// MIME scanning, part decoding and part text; scratch names and
// "mime.types" are in procmime_names.cpp.
#include "mail/procmime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/base64.h"
#include "base/codeconv.h"
#include "base/defs.h"
#include "base/html.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/unmime.h"
#include "base/utils.h"
#include "base/uuencode.h"
#include "mail/folder.h"
#include "mail/procheader.h"

// Subscripted by EncodingType, both when a header value is looked up and when a name is handed
// out, so the order of the strings must follow the enum and a new encoding needs its string at the
// same position.
const char *const encoding_str[] = {
	"7bit", "8bit", "quoted-printable", "base64", "x-uuencode", nullptr,
};

namespace {

struct FileCloser {
	void operator()(FILE *fp) const
	{
		if (fp)
			fclose(fp);
	}
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Whole lines, however long, in one reusable buffer.
struct LineReader {
	char *buf = nullptr;
	size_t cap = 0;
	// getline's count, which takes in the line break and any NUL bytes inside the line; raw copies
	// rely on it where strlen would stop short.
	ssize_t len = -1;
	// getline allocates with malloc, hence free and not g_free. The reader owns the buffer, so a
	// reader must not be copied.
	~LineReader() { free(buf); }
	// The length of the next line with its line break, or -1 at the end.
	ssize_t read(FILE *fp)
	{
		len = getline(&buf, &cap, fp);
		return len;
	}
	bool starts_header_end() const { return len > 0 && (buf[0] == '\r' || buf[0] == '\n'); }
};

std::string strip(const std::string &s)
{
	size_t b = 0, e = s.size();
	while (b < e && g_ascii_isspace(s[b]))
		b++;
	while (e > b && g_ascii_isspace(s[e - 1]))
		e--;
	return s.substr(b, e - b);
}

// The old value is freed first, so a field can be set again when a header or parameter occurs
// twice; the later value then stands unless the caller guards against it, as is done for filename.
void set_str(char **field, const std::string &value)
{
	g_free(*field);
	*field = g_strdup(value.c_str());
}

// The boundary that ends the parts of a record: only a multipart has one.
const char *record_boundary(const MimeInfo *mimeinfo)
{
	// A null record is accepted because callers pass the parent, which the root record does not
	// have. A null result means there is no line to stop at, so reading goes on to end of file.
	if (!mimeinfo || mimeinfo->mime_type != MIME_MULTIPART)
		return nullptr;
	return mimeinfo->boundary;
}

// Parameters after the first ";" of a header value: pieces between ";"
// (quotes not considered), each "attr=value"; the list ends at a piece
// without "=". Values are unquoted or lose their comments.
template <typename Func>
void scan_parameters(const std::string &params, Func &&each)
{
	size_t pos = 0;
	// The test includes equality so that a trailing ";" gives one more turn with an empty piece;
	// that has no "=" and ends the loop. Both find and substr accept a position equal to the size.
	while (pos <= params.size()) {
		// For ' charset="utf-8"; name=a.txt (x)' the first turn reports charset with utf-8, the
		// second name with a.txt.
		size_t semi = params.find(';', pos);
		std::string piece = params.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
		size_t eq = piece.find('=');
		if (eq == std::string::npos)
			break;
		std::string attr = strip(piece.substr(0, eq));
		std::string value = strip(piece.substr(eq + 1));
		if (!value.empty() && value[0] == '"') {
			// The helper edits the characters in place and leaves a shorter C string; the
			// std::string still has its old length, so it is cut to match.
			extract_quote(value.data(), '"');
			value.resize(strlen(value.c_str()));
		} else {
			eliminate_parenthesis(value.data(), '(', ')');
			value = strip(value.c_str());
		}
		// An empty value is not reported: "name=" leaves the field as it was and scanning goes on
		// with the next parameter.
		if (!value.empty())
			each(attr, value);
		if (semi == std::string::npos)
			break;
		pos = semi + 1;
	}
}

// Links a new part after the given last child (the scanner keeps the tail
// so that many parts cost no walk each).
void append_child(MimeInfo *parent, MimeInfo **last, MimeInfo *child)
{
	// The parent's level must be set before this call, since the child's depth is derived from it.
	// *last must be the true tail or null for an empty list; anything else would cut off siblings.
	// The parent's tree owns the child from here on.
	child->parent = parent;
	child->level = parent->level + 1;
	if (*last)
		(*last)->next = child;
	else
		parent->children = child;
	*last = child;
}

// Leaves the stream at the first byte after the empty line, which is the body of a part or, for a
// queued message, the start of the real message.
void skip_header(FILE *fp)
{
	LineReader lr;
	while (lr.read(fp) >= 0)
		if (lr.starts_header_end())
			break;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records.

MimeInfo *procmime_mimeinfo_new(void)
{
	// Zeroed memory matters here: the string fields are freed before they are set, and the links
	// are followed until null.
	MimeInfo *mimeinfo = g_new0(MimeInfo, 1);
	mimeinfo->mime_type = MIME_UNKNOWN;
	mimeinfo->encoding_type = ENC_UNKNOWN;
	return mimeinfo;
}

static void mimeinfo_free_strings(MimeInfo *mimeinfo)
{
	g_free(mimeinfo->encoding);
	g_free(mimeinfo->content_type);
	g_free(mimeinfo->charset);
	g_free(mimeinfo->name);
	g_free(mimeinfo->boundary);
	g_free(mimeinfo->content_disposition);
	g_free(mimeinfo->filename);
}

// Frees one record and its encapsulated header tree. Siblings and children are not visited; a
// whole tree goes through procmime_mimeinfo_free_all.
void procmime_mimeinfo_free(MimeInfo *mimeinfo)
{
	if (!mimeinfo)
		return;
	mimeinfo_free_strings(mimeinfo);
	procmime_mimeinfo_free_all(mimeinfo->sub);
	g_free(mimeinfo);
}

void procmime_mimeinfo_free_all(MimeInfo *mimeinfo)
{
	// Siblings in a loop: a message may have very many parts. Nesting is
	// bounded by the scanner.
	while (mimeinfo) {
		// The link is read before the record that holds it is freed. The parent and main pointers
		// only refer back and are not followed.
		MimeInfo *next = mimeinfo->next;
		mimeinfo_free_strings(mimeinfo);
		procmime_mimeinfo_free_all(mimeinfo->sub);
		procmime_mimeinfo_free_all(mimeinfo->children);
		g_free(mimeinfo);
		mimeinfo = next;
	}
}

MimeInfo *procmime_mimeinfo_insert(MimeInfo *parent, MimeInfo *mimeinfo)
{
	return_val_if_fail(parent != nullptr, mimeinfo);
	return_val_if_fail(mimeinfo != nullptr, nullptr);
	MimeInfo *last = parent->children;
	// This walk finds the tail on each call; the scanner avoids it by keeping its own tail
	// pointer.
	while (last && last->next)
		last = last->next;
	append_child(parent, &last, mimeinfo);
	return mimeinfo;
}

// Preorder walk without a stack. For a multipart holding a message/rfc822 part A with inner header
// S, followed by part B, the order is root, A, S, B: S has no next, so the climb goes through main
// to A and finds B there. Going through S's parent instead would skip B.
MimeInfo *procmime_mimeinfo_next(MimeInfo *mimeinfo)
{
	return_val_if_fail(mimeinfo != nullptr, nullptr);
	if (mimeinfo->children)
		return mimeinfo->children;
	if (mimeinfo->sub)
		return mimeinfo->sub;
	// Climb: an encapsulated header's place in the tree is under its
	// message/rfc822 part.
	for (MimeInfo *cur = mimeinfo; cur; cur = cur->main ? cur->main : cur->parent)
		if (cur->next)
			return cur->next;
	return nullptr;
}

// ---------------------------------------------------------------------------
// Header fields.

ContentType procmime_scan_mime_type(const char *mime_type)
{
	return_val_if_fail(mime_type != nullptr, MIME_UNKNOWN);
	// The first matching prefix wins, so a full type must stand before its general prefix: with
	// "text/" first, "text/html" would become plain text. Other message types, such as
	// message/delivery-status, are treated as text.
	static const struct {
		const char *prefix;
		ContentType type;
	} rules[] = {
		{"text/html", MIME_TEXT_HTML},
		{"text/", MIME_TEXT},
		{"message/rfc822", MIME_MESSAGE_RFC822},
		{"message/", MIME_TEXT},
		{"application/octet-stream", MIME_APPLICATION_OCTET_STREAM},
		{"application/", MIME_APPLICATION},
		{"multipart/", MIME_MULTIPART},
		{"image/", MIME_IMAGE},
		{"audio/", MIME_AUDIO},
	};
	for (const auto &r : rules)
		if (g_ascii_strncasecmp(mime_type, r.prefix, strlen(r.prefix)) == 0)
			return r.type;
	// A bare "text" without a subtype matches no prefix in the table.
	if (g_ascii_strcasecmp(mime_type, "text") == 0)
		return MIME_TEXT;
	return MIME_UNKNOWN;
}

// The trimmed text is kept even when it matches no known name; the type is then ENC_UNKNOWN and
// procmime_decode_content copies the body unchanged.
void procmime_scan_encoding(MimeInfo *mimeinfo, const char *encoding)
{
	return_if_fail(mimeinfo != nullptr);
	return_if_fail(encoding != nullptr);
	std::string value = strip(encoding);
	set_str(&mimeinfo->encoding, value);
	mimeinfo->encoding_type = ENC_UNKNOWN;
	for (int i = ENC_7BIT; i < ENC_UNKNOWN; i++)
		if (g_ascii_strcasecmp(value.c_str(), encoding_str[i]) == 0)
			mimeinfo->encoding_type = (EncodingType)i;
}

void procmime_scan_content_type(MimeInfo *mimeinfo, const char *content_type)
{
	return_if_fail(mimeinfo != nullptr);
	return_if_fail(content_type != nullptr);

	g_free(mimeinfo->content_type);
	g_free(mimeinfo->charset);
	g_free(mimeinfo->name);
	// The pointers are cleared after freeing because set_str frees the old value again, and
	// because a second Content-Type without a charset or name must not keep the first one's.
	mimeinfo->content_type = mimeinfo->charset = mimeinfo->name = nullptr;

	std::string value = content_type;
	size_t semi = value.find(';');
	std::string type = strip(value.substr(0, semi));
	set_str(&mimeinfo->content_type, type);
	mimeinfo->mime_type = procmime_scan_mime_type(type.c_str());

	if (semi != std::string::npos)
		scan_parameters(value.substr(semi + 1), [&](const std::string &attr, const std::string &val) {
			if (g_ascii_strcasecmp(attr.c_str(), "charset") == 0)
				set_str(&mimeinfo->charset, val);
			else if (g_ascii_strcasecmp(attr.c_str(), "name") == 0)
				set_str(&mimeinfo->name, conv_unmime_header(val.c_str()));
			else if (g_ascii_strcasecmp(attr.c_str(), "boundary") == 0)
				set_str(&mimeinfo->boundary, val);
		});

	// A multipart cannot be split without a boundary, and the scanner refuses such a record, so it
	// is shown as text instead.
	if (mimeinfo->mime_type == MIME_MULTIPART && !mimeinfo->boundary)
		mimeinfo->mime_type = MIME_TEXT;
}

void procmime_scan_content_disposition(MimeInfo *mimeinfo, const char *content_disposition)
{
	return_if_fail(mimeinfo != nullptr);
	return_if_fail(content_disposition != nullptr);

	std::string value = content_disposition;
	size_t semi = value.find(';');
	set_str(&mimeinfo->content_disposition, strip(value.substr(0, semi)));

	if (semi == std::string::npos)
		return;
	// The first non-empty filename wins; later ones are ignored, unlike the parameters of
	// Content-Type, where the last one stands.
	bool found = false;
	scan_parameters(value.substr(semi + 1), [&](const std::string &attr, const std::string &val) {
		if (!found && g_ascii_strcasecmp(attr.c_str(), "filename") == 0) {
			set_str(&mimeinfo->filename, conv_unmime_header(val.c_str()));
			found = true;
		}
	});
}

// Reads one header block and leaves the stream at the start of the body, where the scanner goes
// on. Without the matching headers the result is 7bit text/plain, the MIME default; encoding then
// stays null although encoding_type is set.
MimeInfo *procmime_scan_mime_header(FILE *fp)
{
	return_val_if_fail(fp != nullptr, nullptr);

	enum { H_CONTENT_TRANSFER_ENCODING, H_CONTENT_TYPE, H_CONTENT_DISPOSITION };
	HeaderEntry hentry[] = {
		{"Content-Transfer-Encoding:", nullptr, FALSE},
		{"Content-Type:", nullptr, TRUE},
		{"Content-Disposition:", nullptr, TRUE},
		{nullptr, nullptr, FALSE},
	};

	MimeInfo *mimeinfo = procmime_mimeinfo_new();
	mimeinfo->mime_type = MIME_TEXT;
	mimeinfo->encoding_type = ENC_7BIT;
	// The position of the header, not of the body. Code that later reads the body must seek here
	// and then skip the header.
	mimeinfo->fpos = ftell(fp);
	if (mimeinfo->fpos < 0) {
		FILE_OP_ERROR("procmime_scan_mime_header()", "ftell");
		mimeinfo->fpos = 0;
	}

	std::string buf;
	gint hnum;
	while ((hnum = procheader_get_one_field(buf, fp, hentry)) != -1) {
		// The buffer holds the whole header with its name, so the value begins after the row's
		// name; the row index serves as the case label, so the enum and the table must keep the
		// same order.
		const char *value = buf.c_str() + strlen(hentry[hnum].name);
		switch (hnum) {
		case H_CONTENT_TRANSFER_ENCODING:
			procmime_scan_encoding(mimeinfo, value);
			break;
		case H_CONTENT_TYPE:
			procmime_scan_content_type(mimeinfo, value);
			break;
		case H_CONTENT_DISPOSITION:
			procmime_scan_content_disposition(mimeinfo, value);
			break;
		}
	}

	// A generic type says little, so the type is looked up from the Content-Type name. Just
	// mime_type changes: content_type keeps the text from the header, and the filename of
	// Content-Disposition is not consulted.
	if (mimeinfo->mime_type == MIME_APPLICATION_OCTET_STREAM && mimeinfo->name) {
		char *type = procmime_get_mime_type(mimeinfo->name);
		if (type) {
			mimeinfo->mime_type = procmime_scan_mime_type(type);
			g_free(type);
		}
	}
	if (!mimeinfo->content_type)
		mimeinfo->content_type = g_strdup("text/plain");
	return mimeinfo;
}

// ---------------------------------------------------------------------------
// Scanning.

gboolean procmime_is_boundary_line(const char *line, size_t len, const char *boundary,
				   gboolean *closing)
{
	if (closing)
		*closing = FALSE;
	if (!line || !boundary)
		return FALSE;
	// The length is checked before memcmp so that a short line is not read past its end. For
	// boundary "abc", "--abc" plus line break (6 bytes) opens a part, and "--abc--" plus line
	// break (8 bytes, at least 7 needed) is closing.
	size_t blen = strlen(boundary);
	if (len < 2 + blen || line[0] != '-' || line[1] != '-' || memcmp(line + 2, boundary, blen) != 0)
		return FALSE;
	if (closing)
		*closing = len >= 4 + blen && line[2 + blen] == '-' && line[3 + blen] == '-';
	return TRUE;
}

// Adds a child for each part found from the current stream position on. With a boundary, the text
// before the first boundary line is skipped; without one, as for a single image, the loop body
// runs once and its part reaches to end of file. Nested calls share the stream, so the position
// one level leaves is where the outer level continues.
void procmime_scan_multipart_message(MimeInfo *mimeinfo, FILE *fp)
{
	return_if_fail(mimeinfo != nullptr);
	return_if_fail(fp != nullptr);
	if (mimeinfo->mime_type == MIME_MULTIPART) {
		return_if_fail(mimeinfo->boundary != nullptr);
		return_if_fail(mimeinfo->sub == nullptr);
	}
	const char *boundary = record_boundary(mimeinfo);
	LineReader lr;
	gboolean closing = FALSE;

	if (boundary) {
		bool found = false;
		while (lr.read(fp) >= 0)
			if (procmime_is_boundary_line(lr.buf, lr.len, boundary, &closing)) {
				found = true;
				break;
			}
		// A closing line first: the multipart is empty.
		if (!found || closing)
			return;
	}

	// New parts go after children the record already has.
	MimeInfo *last = mimeinfo->children;
	while (last && last->next)
		last = last->next;

	for (;;) {
		// Taken before the header is read, as the size below counts from here.
		long fpos = ftell(fp);
		if (fpos < 0) {
			FILE_OP_ERROR("procmime_scan_multipart_message()", "ftell");
			break;
		}
		MimeInfo *partinfo = procmime_scan_mime_header(fp);
		append_child(mimeinfo, &last, partinfo);

		// Past the nesting limit the multipart stays as a leaf and its body is passed over by the
		// search below. The limit also bounds the recursion when the tree is freed.
		if (partinfo->mime_type == MIME_MULTIPART) {
			if (partinfo->level <= MIME_MAX_NESTING_LEVEL)
				procmime_scan_multipart_message(partinfo, fp);
		} else if (partinfo->mime_type == MIME_MESSAGE_RFC822) {
			// The body of this part is itself a message, so its header follows directly and
			// becomes the sub record.
			MimeInfo *sub = procmime_scan_mime_header(fp);
			sub->level = partinfo->level + 1;
			// The parent is the one of the enclosing part, not the part itself, so that decoding
			// the inner body stops at the boundary around the whole message. The way back to the
			// part is main.
			sub->parent = partinfo->parent;
			sub->main = partinfo;
			partinfo->sub = sub;
			if (sub->mime_type == MIME_MULTIPART && sub->level <= MIME_MAX_NESTING_LEVEL)
				procmime_scan_multipart_message(sub, fp);
		}

		bool found = false;
		ssize_t last_len = 0;
		while (lr.read(fp) >= 0) {
			last_len = lr.len;
			if (procmime_is_boundary_line(lr.buf, lr.len, boundary, &closing)) {
				found = true;
				break;
			}
		}
		long end = ftell(fp);
		if (end < 0) {
			FILE_OP_ERROR("procmime_scan_multipart_message()", "ftell");
			break;
		}
		// With a boundary line found, the size runs from the part's header to the start of that
		// line: header at 1000, position 1510 after a 10-byte boundary line, size 500. The header
		// is therefore included. The range is limited because the field is an int.
		partinfo->size = (int)MIN((long)G_MAXINT, MAX(0L, end - fpos - (long)last_len));
		if (!found || closing)
			break;
	}
}

MimeInfo *procmime_scan_message_stream(FILE *fp)
{
	return_val_if_fail(fp != nullptr, nullptr);
	MimeInfo *mimeinfo = procmime_scan_mime_header(fp);
	if (mimeinfo->mime_type != MIME_MULTIPART) {
		// Back to the start of the header: the scan below then reads it again as that of a single
		// child part, and for plain text the caller gets the stream at the message start.
		if (fseek(fp, mimeinfo->fpos, SEEK_SET) < 0)
			FILE_OP_ERROR("procmime_scan_message()", "fseek");
	}
	// Plain text needs no children; the root record itself describes the body.
	if (mimeinfo->mime_type != MIME_TEXT)
		procmime_scan_multipart_message(mimeinfo, fp);
	return mimeinfo;
}

FILE *procmime_open_message_file(const char *file, gboolean queued)
{
	return_val_if_fail(file != nullptr, nullptr);
	FILE *fp = fopen(file, "rb");
	if (!fp) {
		FILE_OP_ERROR(file, "fopen");
		return nullptr;
	}
	// A queued message has a block of its own before the real header. Positions recorded later
	// still count from the start of the file, so a reader that seeks to fpos need not skip this
	// block again.
	if (queued)
		skip_header(fp);
	return fp;
}

MimeInfo *procmime_scan_message_file(const char *file, gboolean queued)
{
	return_val_if_fail(file != nullptr, nullptr);
	FilePtr fp(procmime_open_message_file(file, queued));
	if (!fp)
		return nullptr;
	return procmime_scan_message_stream(fp.get());
}

// Builds the path without fetching; procmime_find_string uses the fetching form instead. The
// caller frees the result with g_free.
char *procmime_get_message_file_path(MsgInfo *msginfo)
{
	return_val_if_fail(msginfo != nullptr, nullptr);
	if (msginfo->file_path)
		return g_strdup(msginfo->file_path);
	if (!msginfo->folder)
		return nullptr;
	char *dir = folder_item_get_path(msginfo->folder);
	if (!dir)
		return nullptr;
	char *path = g_strdup_printf("%s%c%u", dir, G_DIR_SEPARATOR, msginfo->msgnum);
	g_free(dir);
	return path;
}

// As msginfo_file_path, fetching a remote message into its cache.
static char *msginfo_fetch_file(MsgInfo *msginfo)
{
	if (msginfo->file_path)
		return g_strdup(msginfo->file_path);
	if (!msginfo->folder)
		return nullptr;
	char *file = folder_item_fetch_msg(msginfo->folder, (gint)msginfo->msgnum);
	if (!file)
		log_warning(_("can't fetch message %d\n"), (int)msginfo->msgnum);
	return file;
}

MimeInfo *procmime_scan_message(MsgInfo *msginfo)
{
	return_val_if_fail(msginfo != nullptr, nullptr);
	char *file = procmime_get_message_file_path(msginfo);
	if (!file)
		return nullptr;
	MimeInfo *mimeinfo = procmime_scan_message_file(file, MSG_IS_QUEUED(msginfo->flags));
	g_free(file);
	return mimeinfo;
}

// ---------------------------------------------------------------------------
// Decoding.

namespace {

// Writes decoded bytes; for parts that are not text, the line break at the
// end of what was written is held back until more follows, so the one
// before a boundary line is dropped.
struct PartWriter {
	FILE *out;
	bool hold;
	// Empty or one line break ("\n" or "\r\n") that has been received but not written.
	std::string held;

	void write(const char *data, size_t len)
	{
		if (len == 0)
			return;
		if (!held.empty()) {
			fwrite(held.data(), 1, held.size(), out);
			held.clear();
		}
		if (hold) {
			// With hold set, "abc\r\n" writes "abc" and keeps "\r\n"; a following "def\n" writes
			// "\r\n", then "def", and keeps "\n".
			size_t keep = 0;
			if (len >= 1 && data[len - 1] == '\n')
				keep = (len >= 2 && data[len - 2] == '\r') ? 2 : 1;
			held.assign(data + len - keep, keep);
			len -= keep;
		}
		fwrite(data, 1, len, out);
	}
	// Must be called once after the last write. If reading ended other than at a boundary, the
	// held line break is written, so a truncated part keeps it.
	void finish(bool at_boundary)
	{
		if (!at_boundary && !held.empty())
			fwrite(held.data(), 1, held.size(), out);
		held.clear();
	}
};

bool is_text_class(ContentType type)
{
	return type == MIME_TEXT || type == MIME_TEXT_HTML || type == MIME_MESSAGE_RFC822;
}

}  // namespace

// Expects infp at the start of the body and reads to the parent's boundary line or end of file. A
// given outfp is neither rewound nor closed; without one, a temporary file is returned rewound,
// and the caller closes it.
FILE *procmime_decode_content(FILE *outfp, FILE *infp, MimeInfo *mimeinfo)
{
	return_val_if_fail(infp != nullptr, nullptr);
	return_val_if_fail(mimeinfo != nullptr, nullptr);

	FILE *out = outfp;
	if (!out) {
		out = my_tmpfile();
		if (!out) {
			FILE_OP_ERROR("procmime_decode_content()", "tmpfile");
			return nullptr;
		}
	}

	const char *boundary = record_boundary(mimeinfo->parent);
	PartWriter writer{out, boundary != nullptr && !is_text_class(mimeinfo->mime_type), {}};
	LineReader lr;
	bool at_boundary = false;
	// Shared by the decoders below, so that they stop at the same place; at_boundary tells finish
	// why reading ended.
	auto next_line = [&]() -> bool {
		if (lr.read(infp) < 0)
			return false;
		if (procmime_is_boundary_line(lr.buf, lr.len, boundary, nullptr)) {
			at_boundary = true;
			return false;
		}
		return true;
	};

	switch (mimeinfo->encoding_type) {
	case ENC_QUOTED_PRINTABLE: {
		gboolean soft = FALSE;
		while (next_line()) {
			char *p = lr.buf;
			// Decodes within the line buffer and moves p to the end of the result, so p minus the
			// buffer start is the decoded length. The returned soft flag goes into the next call
			// because a soft line break joins two lines.
			soft = DoOneQPLine(&p, FALSE, soft);
			writer.write(lr.buf, p - lr.buf);
		}
		break;
	}
	case ENC_BASE64: {
		// One decoder serves the whole part, since a group of four characters may be split between
		// lines.
		Base64Decoder *decoder = base64_decoder_new();
		std::string outbuf;
		while (next_line()) {
			// Four characters give three bytes; the spare 12 make up for the rounding and for
			// characters carried over. A 77-byte line gives 19 * 3 + 12 = 69 bytes of room for 57
			// decoded ones.
			outbuf.resize((size_t)lr.len / 4 * 3 + 12);
			int len = base64_decoder_decode(decoder, lr.buf, (guchar *)outbuf.data());
			if (len < 0) {
				log_warning(_("Bad BASE64 content\n"));
				break;
			}
			writer.write(outbuf.data(), (size_t)len);
		}
		base64_decoder_free(decoder);
		break;
	}
	case ENC_X_UUENCODE: {
		bool begun = false;
		char outbuf[UU_MAX_LINE_BYTES + 1];
		while (next_line()) {
			// Lines before "begin " are ignored, and the begin line itself carries no data.
			if (!begun) {
				begun = strncmp(lr.buf, "begin ", 6) == 0;
				continue;
			}
			int len = fromuutobits(outbuf, lr.buf);
			// Zero ends the data normally and a negative count is logged; what was decoded before
			// is kept in both cases.
			if (len <= 0) {
				if (len < 0)
					log_warning(_("Bad UUENCODE content(%d)\n"), len);
				break;
			}
			writer.write(outbuf, (size_t)len);
		}
		break;
	}
	// 7bit, 8bit and unknown encodings are copied by length, so NUL bytes survive.
	default:
		while (next_line())
			writer.write(lr.buf, (size_t)lr.len);
		break;
	}
	writer.finish(at_boundary);

	if (!outfp)
		rewind(out);
	return out;
}

// infile is opened without skipping a queue block, because fpos counts from the start of the file.
// Returns 0, or -1 after logging a file error.
int procmime_get_part(const char *outfile, const char *infile, MimeInfo *mimeinfo)
{
	return_val_if_fail(outfile != nullptr, -1);
	return_val_if_fail(infile != nullptr, -1);
	return_val_if_fail(mimeinfo != nullptr, -1);

	FilePtr infp(fopen(infile, "rb"));
	if (!infp) {
		FILE_OP_ERROR(infile, "fopen");
		return -1;
	}
	if (fseek(infp.get(), mimeinfo->fpos, SEEK_SET) < 0) {
		FILE_OP_ERROR(infile, "fseek");
		return -1;
	}
	FILE *outfp = fopen(outfile, "wb");
	if (!outfp) {
		FILE_OP_ERROR(outfile, "fopen");
		return -1;
	}
	skip_header(infp.get());
	procmime_decode_content(outfp, infp.get(), mimeinfo);
	// Read before fclose, after which the stream may not be used. fclose stands first in the test
	// below so that it runs even when an earlier write failed; it can itself report an error when
	// buffered data is flushed. The partial file is then removed.
	bool failed = ferror(outfp) != 0;
	if (fclose(outfp) == EOF || failed) {
		FILE_OP_ERROR(outfile, "fclose");
		unlink(outfile);
		return -1;
	}
	return 0;
}

// ---------------------------------------------------------------------------
// Text of parts.

int procmime_html_conv(void *data, const char *in, size_t len, std::string *out)
{
	auto *conv = static_cast<CodeConverter *>(data);
	std::string piece;
	if (!in) {
		conv_convert_flush(conv, piece);
	} else {
		// The copy supplies the terminating NUL that conv_convert needs, since the input comes
		// with a length.
		std::string line(in, len);
		if (conv_convert(conv, piece, line.c_str()) < 0)
			return -1;
	}
	out->append(piece);
	return 0;
}

// The user's forced charset overrides what the part declares. The pointer is borrowed and must not
// be freed; it is null when neither is set.
const char *procmime_get_source_charset(const MimeInfo *mimeinfo)
{
	if (prefs_common.forced_charset)
		return prefs_common.forced_charset;
	return mimeinfo ? mimeinfo->charset : nullptr;
}

// Decodes the transfer encoding into one temporary file, then converts the charset, and for HTML
// extracts the text, into a second one that the caller closes. infp may stand anywhere, as it is
// repositioned here, and stays open. Other part types give null.
FILE *procmime_get_text_content(MimeInfo *mimeinfo, FILE *infp)
{
	return_val_if_fail(mimeinfo != nullptr, nullptr);
	return_val_if_fail(infp != nullptr, nullptr);
	if (mimeinfo->mime_type != MIME_TEXT && mimeinfo->mime_type != MIME_TEXT_HTML)
		return nullptr;

	if (fseek(infp, mimeinfo->fpos, SEEK_SET) < 0) {
		FILE_OP_ERROR("procmime_get_text_content()", "fseek");
		return nullptr;
	}
	skip_header(infp);
	FilePtr tmpfp(procmime_decode_content(nullptr, infp, mimeinfo));
	if (!tmpfp)
		return nullptr;
	FILE *outfp = my_tmpfile();
	if (!outfp) {
		FILE_OP_ERROR("procmime_get_text_content()", "tmpfile");
		return nullptr;
	}

	CodeConverterPtr conv(conv_code_converter_new(procmime_get_source_charset(mimeinfo)));
	if (mimeinfo->mime_type == MIME_TEXT) {
		LineReader lr;
		std::string out;
		bool conv_fail = false;
		while (lr.read(tmpfp.get()) >= 0) {
			// A line that cannot be converted is written raw, so that one bad line does not lose
			// the text. The warning comes once after the loop, not per line.
			if (conv_convert(conv.get(), out, lr.buf) < 0) {
				fwrite(lr.buf, 1, (size_t)lr.len, outfp);
				conv_fail = true;
				continue;
			}
			fputs(out.c_str(), outfp);
		}
		conv_convert_flush(conv.get(), out);
		fputs(out.c_str(), outfp);
		if (conv_fail)
			log_warning(_("procmime_get_text_content(): Code conversion failed.\n"));
	} else {
		HTMLParser *parser = html_parser_new_with_conv(tmpfp.get(), mimeinfo->charset,
							       procmime_html_conv, conv.get());
		const char *str;
		while ((str = html_parse(parser)) != nullptr)
			fputs(str, outfp);
		html_parser_destroy(parser);
	}
	rewind(outfp);
	return outfp;
}

FILE *procmime_get_first_text_content(MsgInfo *msginfo)
{
	return_val_if_fail(msginfo != nullptr, nullptr);
	MimeInfo *mimeinfo = procmime_scan_message(msginfo);
	if (!mimeinfo)
		return nullptr;
	FILE *outfp = nullptr;
	char *file = procmime_get_message_file_path(msginfo);
	FilePtr fp(file ? procmime_open_message_file(file, MSG_IS_QUEUED(msginfo->flags)) : nullptr);
	g_free(file);
	if (fp) {
		MimeInfo *text = nullptr, *html = nullptr;
		// Plain text wins even when it comes after HTML, so the walk ends at the first plain part
		// but merely remembers the first HTML one as a fallback.
		for (MimeInfo *p = mimeinfo; p && !text; p = procmime_mimeinfo_next(p)) {
			if (p->mime_type == MIME_TEXT)
				text = p;
			else if (p->mime_type == MIME_TEXT_HTML && !html)
				html = p;
		}
		if (text || html)
			outfp = procmime_get_text_content(text ? text : html, fp.get());
	}
	procmime_mimeinfo_free_all(mimeinfo);
	return outfp;
}

// Searches the decoded and converted text, not the raw file, line by line: a string that spans a
// line break in that text is not found, while one split by a quoted-printable soft break is.
gboolean procmime_find_string_part(MimeInfo *mimeinfo, const char *filename, const char *str,
				   gboolean case_sens)
{
	return_val_if_fail(mimeinfo != nullptr, FALSE);
	return_val_if_fail(filename != nullptr, FALSE);
	return_val_if_fail(str != nullptr, FALSE);

	FilePtr infp(fopen(filename, "rb"));
	if (!infp) {
		FILE_OP_ERROR(filename, "fopen");
		return FALSE;
	}
	FilePtr outfp(procmime_get_text_content(mimeinfo, infp.get()));
	if (!outfp)
		return FALSE;
	LineReader lr;
	while (lr.read(outfp.get()) >= 0) {
		if (case_sens ? strstr(lr.buf, str) != nullptr : mir::strcasestr(lr.buf, str) != nullptr)
			return TRUE;
	}
	return FALSE;
}

gboolean procmime_find_string(MsgInfo *msginfo, const char *str, gboolean case_sens)
{
	return_val_if_fail(msginfo != nullptr, FALSE);
	return_val_if_fail(str != nullptr, FALSE);

	// A remote message is fetched first, so a search may cause network traffic.
	char *filename = msginfo_fetch_file(msginfo);
	if (!filename)
		return FALSE;
	MimeInfo *mimeinfo = procmime_scan_message_file(filename, MSG_IS_QUEUED(msginfo->flags));
	gboolean found = FALSE;
	// The walk stops at the first hit. If scanning failed, the null tree skips the loop and is
	// accepted by the free call.
	for (MimeInfo *p = mimeinfo; p && !found; p = procmime_mimeinfo_next(p))
		if (p->mime_type == MIME_TEXT || p->mime_type == MIME_TEXT_HTML)
			found = procmime_find_string_part(p, filename, str, case_sens);
	procmime_mimeinfo_free_all(mimeinfo);
	g_free(filename);
	return found;
}

// Chooses a transfer encoding for outgoing text: ISO-2022 charsets use escape sequences of 7-bit
// bytes, so ISO-2022-JP gives 7bit, while UTF-8 or a null charset gives 8bit.
EncodingType procmime_get_encoding_for_charset(const char *charset)
{
	if (!charset)
		return ENC_8BIT;
	if (g_ascii_strncasecmp(charset, "ISO-2022-", 9) == 0 || g_ascii_strcasecmp(charset, "US-ASCII") == 0)
		return ENC_7BIT;
	return ENC_8BIT;
}

const char *procmime_get_encoding_str(EncodingType encoding)
{
	// The range check keeps the subscript inside the table; ENC_UNKNOWN has no name and gives
	// null.
	if (encoding < ENC_7BIT || encoding >= ENC_UNKNOWN)
		return nullptr;
	return encoding_str[encoding];
}
