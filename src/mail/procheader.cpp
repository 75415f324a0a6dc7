/*
 * Reads message headers from a stream and turns them into header lists, filled lookup tables or a
 * MsgInfo record, and converts header dates to and from time_t. Line reading, name matching and
 * unfolding happen in get_one_field, which the public readers wrap with either a growing string or
 * a fixed buffer. It reports the blank line after the headers and the end of the file alike, as
 * -1, and this ends the callers' loops. At a blank line that line has been consumed, so the stream
 * then stands at the body.
 */
#include "mail/procheader.h"

#include "base/codeconv.h"
#include "base/defs.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// These are row positions in hentry_full and hentry_short, as returned by get_one_field. The order
// here and in both tables must stay the same.
enum {
	H_DATE = 0,
	H_FROM = 1,
	H_TO = 2,
	H_NEWSGROUPS = 3,
	H_SUBJECT = 4,
	H_MSGID = 5,
	H_REFERENCES = 6,
	H_IN_REPLY_TO = 7,
	H_CONTENT_TYPE = 8,
	H_SEEN = 9,
	H_X_FACE = 10
};

// The names include the colon, so that matching by prefix cannot take a longer header name for a
// shorter one. The last member chooses unfolding: TRUE joins continuation lines with a space,
// FALSE keeps their line breaks and white space.
HeaderEntry hentry_full[] = {
	{"Date:", nullptr, FALSE},
	{"From:", nullptr, TRUE},
	{"To:", nullptr, TRUE},
	{"Newsgroups:", nullptr, TRUE},
	{"Subject:", nullptr, TRUE},
	{"Message-Id:", nullptr, FALSE},
	{"References:", nullptr, FALSE},
	{"In-Reply-To:", nullptr, FALSE},
	{"Content-Type:", nullptr, FALSE},
	{"Seen:", nullptr, FALSE},
	{"X-Face:", nullptr, FALSE},
	{nullptr, nullptr, FALSE},
};

// The same rows as hentry_full without the last, X-Face. New rows that only one table has must go
// at the end, or the H_ numbers would no longer fit both.
HeaderEntry hentry_short[] = {
	{"Date:", nullptr, FALSE},
	{"From:", nullptr, TRUE},
	{"To:", nullptr, TRUE},
	{"Newsgroups:", nullptr, TRUE},
	{"Subject:", nullptr, TRUE},
	{"Message-Id:", nullptr, FALSE},
	{"References:", nullptr, FALSE},
	{"In-Reply-To:", nullptr, FALSE},
	{"Content-Type:", nullptr, FALSE},
	{"Seen:", nullptr, FALSE},
	{nullptr, nullptr, FALSE},
};

// unique_ptr does not call its deleter for a null pointer, so a failed fopen needs no special case
// here.
struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// One line with its LF, or at most limit bytes of it; false at end of file
// with nothing read.
bool read_piece(FILE *fp, std::string &out, size_t limit)
{
	out.clear();
	int c;
	// getc_unlocked takes no lock, so the stream must not be in use by another thread. A last line
	// without LF is still returned.
	while (out.size() < limit && (c = getc_unlocked(fp)) != EOF) {
		out += (char)c;
		if (c == '\n')
			break;
	}
	return !out.empty();
}

void chomp(std::string &s)
{
	while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
		s.pop_back();
}

// The shared reader of one header. len 0: the value grows as needed; else
// the design's fixed buffer of len bytes (lines come in pieces of len - 1
// bytes and a value stops growing when fewer than 3 bytes are left).
gint get_one_field(std::string &text, FILE *fp, HeaderEntry *hentry, size_t len, bool unfold_all)
{
	const size_t limit = len ? len - 1 : SIZE_MAX;
	HeaderEntry *hp = nullptr;
	gint hnum = 0;
	std::string line;

	for (;;) {
		if (!read_piece(fp, line, limit))
			return -1;
		if (line[0] == '\r' || line[0] == '\n')
			return -1;
		// Without a table the first line is accepted whatever it holds; callers sort out lines
		// that are not headers.
		if (!hentry)
			break;
		if (line[0] == ' ' || line[0] == '\t')
			continue;  // a continuation of a skipped header
		hnum = 0;
		// hnum moves along with hp, so on a match it is the row's index. Case is ignored:
		// "SUBJECT:" finds "Subject:".
		for (hp = hentry; hp->name; hp++, hnum++)
			if (g_ascii_strncasecmp(line.c_str(), hp->name, strlen(hp->name)) == 0)
				break;
		if (hp->name)
			break;
	}
	text.swap(line);

	// Room left in the fixed buffer, the final NUL included. With len 100 and 60 bytes of text,
	// left() is 40 and rest_limit() is 39.
	auto left = [&]() -> size_t { return len ? (len > text.size() ? len - text.size() : 0) : SIZE_MAX; };
	auto rest_limit = [&]() -> size_t { return len ? left() - 1 : SIZE_MAX; };

	if (unfold_all || (hp && hp->unfold)) {
		// Set once white space has been seen at the start of the next line, which marks it as a
		// continuation. "Subject: one", CR LF, three blanks and "two" become "Subject: one two".
		bool folded = false;
		for (;;) {
			int c = getc_unlocked(fp);
			if (c == ' ' || c == '\t') {
				folded = true;
				continue;
			}
			if (c == EOF)
				break;
			if (!folded || left() <= 2) {
				// The next header, or no room left: the rest is
				// read as the following lines.
				ungetc(c, fp);
				break;
			}
			// The continuation joins with one space in place of its
			// leading white space and the line break before it.
			chomp(text);
			text += ' ';
			if (c == '\r' || c == '\n') {
				// A line of white space only: one space is all it adds.
				if (c == '\r') {
					int n = getc_unlocked(fp);
					if (n != '\n' && n != EOF)
						ungetc(n, fp);
				}
				// Stands in for the line end just consumed; the chomp of the next continuation, or
				// the one at the end, takes it off again.
				text += '\n';
			} else {
				text += (char)c;
				std::string rest;
				// At least 3 bytes were left above, and the space and this character use 2 of
				// them, so left() is still 1 or more and the subtraction in rest_limit cannot
				// wrap.
				size_t lim = rest_limit();
				if (lim == 0 || !read_piece(fp, rest, lim))
					break;
				text += rest;
			}
			folded = false;
		}
	} else {
		// Here the value keeps its folding: the line break and the white space after it stay
		// inside the text.
		for (;;) {
			int c = getc_unlocked(fp);
			if (c != ' ' && c != '\t') {
				if (c != EOF)
					ungetc(c, fp);
				break;
			}
			if (left() <= 2) {
				ungetc(c, fp);
				break;
			}
			text += (char)c;
			std::string rest;
			size_t lim = rest_limit();
			if (lim == 0 || !read_piece(fp, rest, lim))
				break;
			text += rest;
		}
	}

	chomp(text);
	return hentry ? hnum : 0;
}

// Record fields reach protocol lines and widgets: no CR, LF or NUL.
char *field_dup(const std::string &s)
{
	// Only the line break characters go; the white space that followed them stays, so two folded
	// ids remain separated by it.
	std::string out;
	out.reserve(s.size());
	for (char c : s)
		if (c != '\r' && c != '\n' && c != '\0')
			out += c;
	return g_strdup(out.c_str());
}

// RFC 2047 words of a header value decoded to UTF-8, each word from its
// own charset; undeclared 8-bit text by the unlabelled rules.
std::string unmime(const std::string &value)
{
	return conv_unmime_header(value.c_str());
}

const char *skip_blanks(const char *p)
{
	while (*p == ' ' || *p == '\t')
		p++;
	return p;
}

// Splits "Name: value" as the header lists do; false for a line that is
// not a header line.
bool split_header_line(const std::string &line, std::string &name, std::string &value,
		       bool skip_value_blanks)
{
	if (line.empty() || line[0] == ':')
		return false;
	size_t colon = line.find(':');
	if (colon == std::string::npos)
		return false;
	// A space before the colon rules the line out, as in "From ann 10:20", where the colon belongs
	// to a time.
	for (size_t i = 0; i < colon; i++)
		if (line[i] == ' ')
			return false;
	name = line.substr(0, colon);
	const char *v = line.c_str() + colon + 1;
	if (skip_value_blanks)
		v = skip_blanks(v);
	value = v;
	return true;
}

// The caller owns the result and releases it with procheader_header_free.
Header *header_new(const std::string &name, const std::string &body)
{
	auto *header = g_new0(Header, 1);
	header->name = g_strndup(name.data(), name.size());
	header->body = g_strdup(body.c_str());
	return header;
}

void append_joined(char **field, const std::string &value, const char *sep)
{
	// The old string is read while joining, so it may only be freed afterwards. A first value is
	// stored without a separator.
	char *joined = *field ? g_strconcat(*field, sep, value.c_str(), nullptr) : g_strdup(value.c_str());
	g_free(*field);
	*field = joined;
}

// Copies src into dest of len bytes, cut before a UTF-8 character that
// would not fit whole.
void copy_utf8_cut(char *dest, size_t len, const char *src)
{
	if (len == 0)
		return;
	size_t n = strlen(src);
	if (n >= len) {
		n = len - 1;
		// src[n] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut
		// would split a character, so n moves back to that character's first byte. For "abéc" and
		// len 4, n starts at 3, inside the two-byte é, and drops to 2, leaving "ab".
		while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80)
			n--;
	}
	memcpy(dest, src, n);
	dest[n] = '\0';
}

}  // namespace

gint procheader_get_one_field(std::string &buf, FILE *fp, HeaderEntry hentry[])
{
	return_val_if_fail(fp != NULL, -1);
	return get_one_field(buf, fp, hentry, 0, false);
}

gint procheader_get_one_field(char *buf, size_t len, FILE *fp, HeaderEntry hentry[])
{
	return_val_if_fail(buf != NULL, -1);
	return_val_if_fail(fp != NULL, -1);
	// Gives pieces of at least 3 bytes, so the CR LF of a blank line is read in one go.
	return_val_if_fail(len >= 4, -1);

	std::string text;
	gint r = get_one_field(text, fp, hentry, len, false);
	// On -1 the caller's buffer is left untouched.
	if (r >= 0)
		copy_utf8_cut(buf, len, text.c_str());
	return r;
}

bool procheader_get_unfolded_line(std::string &buf, FILE *fp)
{
	return_val_if_fail(fp != NULL, false);
	// Without a table and with unfold_all set, each call gives one logical line, header or not.
	return get_one_field(buf, fp, nullptr, 0, true) >= 0;
}

char *procheader_get_unfolded_line(char *buf, size_t len, FILE *fp)
{
	return_val_if_fail(buf != NULL, nullptr);
	return_val_if_fail(fp != NULL, nullptr);
	return_val_if_fail(len >= 4, nullptr);

	std::string text;
	if (get_one_field(text, fp, nullptr, len, true) < 0)
		return nullptr;
	copy_utf8_cut(buf, len, text.c_str());
	return buf;
}

GSList *procheader_get_header_list_from_file(const char *file)
{
	return_val_if_fail(file != NULL, nullptr);

	FilePtr fp(fopen(file, "rb"));
	if (!fp) {
		FILE_OP_ERROR(file, "fopen");
		return nullptr;
	}
	return procheader_get_header_list(fp.get());
}

GSList *procheader_get_header_list(FILE *fp)
{
	return_val_if_fail(fp != NULL, nullptr);

	GSList *hlist = nullptr;
	std::string line, name, value;
	while (get_one_field(line, fp, nullptr, 0, true) >= 0) {
		// A line that is not a header is skipped and does not end the list.
		if (!split_header_line(line, name, value, true))
			continue;
		hlist = g_slist_prepend(hlist, header_new(name, unmime(value)));
	}
	// Prepending and reversing once keeps the file's order without walking the list for each
	// header.
	return g_slist_reverse(hlist);
}

GPtrArray *procheader_get_header_array_asis(FILE *fp)
{
	return_val_if_fail(fp != NULL, nullptr);

	GPtrArray *headers = g_ptr_array_new();
	std::string line, name, value;
	// Unlike the list reader, this keeps folds and the blanks after the colon, though encoded
	// words are still decoded.
	while (get_one_field(line, fp, nullptr, 0, false) >= 0) {
		if (!split_header_line(line, name, value, false))
			continue;
		g_ptr_array_add(headers, header_new(name, unmime(value)));
	}
	return headers;
}

void procheader_header_free(Header *header)
{
	if (!header)
		return;
	g_free(header->name);
	g_free(header->body);
	g_free(header);
}

void procheader_header_list_destroy(GSList *hlist)
{
	for (GSList *cur = hlist; cur; cur = cur->next)
		procheader_header_free(static_cast<Header *>(cur->data));
	g_slist_free(hlist);
}

void procheader_header_array_destroy(GPtrArray *harray)
{
	if (!harray)
		return;
	// The array was made without an element free function, so the headers are released one by one
	// before the array itself.
	for (guint i = 0; i < harray->len; i++)
		procheader_header_free(static_cast<Header *>(g_ptr_array_index(harray, i)));
	g_ptr_array_free(harray, TRUE);
}

void procheader_get_header_fields(FILE *fp, HeaderEntry hentry[])
{
	if (!hentry)
		return;
	return_if_fail(fp != NULL);

	std::string line;
	gint hnum;
	while ((hnum = get_one_field(line, fp, hentry, 0, false)) != -1) {
		HeaderEntry *hp = hentry + hnum;
		// The line is known to start with the row's name, so skipping that many bytes stays within
		// it.
		std::string value = skip_blanks(line.c_str() + strlen(hp->name));
		// The first value wins, except that repeated "To:" and "Cc:" lines are joined: "a@x" and
		// "b@x" give "a@x, b@x". A body already set on entry counts as a first value. The bodies
		// are allocated here and are left for the caller to free.
		if (!hp->body) {
			hp->body = g_strdup(value.c_str());
		} else if (!g_ascii_strcasecmp(hp->name, "To:") || !g_ascii_strcasecmp(hp->name, "Cc:")) {
			append_joined(&hp->body, value, ", ");
		}
	}
}

MsgInfo *procheader_parse(const char *file, MsgFlags flags, gboolean full)
{
	return_val_if_fail(file != NULL, nullptr);

	FilePtr fp(fopen(file, "rb"));
	if (!fp) {
		FILE_OP_ERROR(file, "fopen");
		return nullptr;
	}
	return procheader_parse_stream(fp.get(), flags, full);
}

MsgInfo *procheader_parse_stream(FILE *fp, MsgFlags flags, gboolean full)
{
	return_val_if_fail(fp != NULL, nullptr);

	std::string line;
	if (flags.tmp_flags & MSG_QUEUED) {
		// The queue's own header block comes first.
		while (read_piece(fp, line, SIZE_MAX))
			if (line[0] == '\r' || line[0] == '\n')
				break;
	}

	MsgInfo *msginfo = procmsg_msginfo_new();
	msginfo->flags = flags;
	msginfo->inreplyto = nullptr;

	HeaderEntry *hentry = full ? hentry_full : hentry_short;
	char *reference = nullptr;
	gint hnum;
	while ((hnum = get_one_field(line, fp, hentry, 0, false)) != -1) {
		std::string value = skip_blanks(line.c_str() + strlen(hentry[hnum].name));

		switch (hnum) {
		case H_DATE:
			if (msginfo->date)
				break;
			// With no dest only the time is computed. An unreadable date gives 0, while its text
			// is still kept in date.
			msginfo->date_t = procheader_date_parse(nullptr, value.c_str(), 0);
			msginfo->date = field_dup(value);
			break;
		case H_FROM:
			if (msginfo->from)
				break;
			// Decoding comes before field_dup because an encoded word can itself contain CR or LF,
			// which must not reach the record.
			msginfo->from = field_dup(unmime(value));
			msginfo->fromname = procheader_get_fromname(msginfo->from);
			break;
		case H_TO: {
			char *to = field_dup(unmime(value));
			append_joined(&msginfo->to, to, ", ");
			g_free(to);
			break;
		}
		case H_NEWSGROUPS: {
			char *groups = field_dup(value);
			append_joined(&msginfo->newsgroups, groups, ",");
			g_free(groups);
			break;
		}
		case H_SUBJECT:
			if (msginfo->subject)
				break;
			msginfo->subject = field_dup(unmime(value));
			break;
		case H_MSGID:
			if (msginfo->msgid)
				break;
			{
				char *id = field_dup(value);
				extract_parenthesis(id, '<', '>');
				remove_space(id);
				msginfo->msgid = id;
			}
			break;
		case H_REFERENCES:
		case H_IN_REPLY_TO:
			// References and In-Reply-To share one slot: the first header to yield an id fills it.
			// A header without a usable id leaves it empty for a later one.
			if (reference)
				break;
			{
				char *refs = field_dup(value);
				eliminate_parenthesis(refs, '(', ')');
				// The last id in the value is the one taken: "<a@x> <b@x>" gives "b@x".
				char *lt = strrchr(refs, '<');
				char *gt = lt ? strchr(lt + 1, '>') : nullptr;
				if (gt) {
					*gt = '\0';
					remove_space(lt + 1);
					if (lt[1] != '\0')
						reference = g_strdup(lt + 1);
				}
				g_free(refs);
			}
			break;
		case H_CONTENT_TYPE:
			if (g_ascii_strncasecmp(value.c_str(), "multipart", 9) == 0)
				MSG_SET_TMP_FLAGS(msginfo->flags, MSG_MIME);
			break;
		case H_SEEN:
			// The header's presence is enough; its value is not looked at.
			MSG_UNSET_PERM_FLAGS(msginfo->flags, MSG_NEW | MSG_UNREAD);
			break;
		case H_X_FACE:
			if (!msginfo->xface)
				msginfo->xface = g_strdup(value.c_str());
			break;
		default:
			break;
		}
	}
	// Ownership of the id passes to the record; it is NULL when neither header gave one.
	msginfo->inreplyto = reference;
	return msginfo;
}

char *procheader_get_fromname(const char *str)
{
	if (!str)
		return nullptr;

	// The work is done on a copy, which the caller must free. A leading quote is tried first, then
	// '<', then '('.
	char *name = g_strdup(str);
	if (*name == '"') {
		extract_quote(name, '"');
		g_strstrip(name);
	} else if (strchr(name, '<')) {
		eliminate_parenthesis(name, '<', '>');
		g_strstrip(name);
		// Nothing stood outside the brackets, so it starts again from the full text and takes what
		// is inside them.
		if (*name == '\0') {
			g_free(name);
			name = g_strdup(str);
			extract_parenthesis(name, '<', '>');
			g_strstrip(name);
		}
	} else if (strchr(name, '(')) {
		extract_parenthesis(name, '(', ')');
		g_strstrip(name);
	} else {
		g_strstrip(name);
	}

	// If no name could be found, the input is returned unchanged.
	if (*name == '\0') {
		g_free(name);
		name = g_strdup(str);
	}
	return name;
}

time_t procheader_date_parse(char *dest, const char *src, gint len)
{
	static const char monthstr[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
	// Each buffer is one byte larger than the width in its sscanf conversion, to hold the NUL.
	char weekday[11];
	char month[10];
	char zone[6];
	int day, year, hh, mm, ss = 0;

	if (!src)
		src = "";
	// Four layouts are tried in turn: with and without a weekday, first with seconds, then
	// without. A layout counts only if each of its fields was read. The later two reset ss, which
	// an earlier attempt may have filled.
	if (sscanf(src, "%10s %d %9s %d %2d:%2d:%2d %5s", weekday, &day, month, &year, &hh, &mm,
		   &ss, zone) != 8 &&
	    sscanf(src, "%d %9s %d %2d:%2d:%2d %5s", &day, month, &year, &hh, &mm, &ss, zone) != 7 &&
	    (ss = 0, sscanf(src, "%10s %d %9s %d %2d:%2d %5s", weekday, &day, month, &year, &hh, &mm,
			    zone) != 7) &&
	    (ss = 0, sscanf(src, "%d %9s %d %2d:%2d %5s", &day, month, &year, &hh, &mm, zone) != 6)) {
		g_warning("Invalid date: %s\n", src);
		if (dest && len > 0)
			strncpy2(dest, src, len);
		return 0;
	}

	// Out of any calendar: refused before the arithmetic could overflow.
	if (year < 0 || year > 1000000 || day < -1000000 || day > 1000000) {
		g_warning("Invalid date: %s\n", src);
		if (dest && len > 0)
			strncpy2(dest, src, len);
		return 0;
	}
	// Two-digit years are split at 70: 69 becomes 2069 and 70 becomes 1970.
	if (year < 100) {
		if (year > 69)
			year += 1900;
		else
			year += 2000;
	}

	// Cuts a full month name such as "January" to "Jan"; a shorter name already ends before this
	// point.
	month[3] = '\0';
	int mon = 0;
	const char *p = strlen(month) == 3 ? strstr(monthstr, month) : nullptr;
	// Only a hit on a three-letter boundary is a month: "Mar" is at offset 6 and gives 6 / 3 + 1 =
	// 3, while "anF" is found at offset 1 and is refused.
	if (p && (p - monthstr) % 3 == 0) {
		mon = (int)(p - monthstr) / 3 + 1;
	} else {
		g_warning("Invalid month: %s\n", month);
		mon = 0;
	}

	// The fields are the sender's wall clock: taken as UTC directly, then
	// moved by the zone the text names. No local zone is involved, so a
	// daylight-saving change here cannot shift the result.
	struct tm t = {};
	t.tm_sec = ss;
	t.tm_min = mm;
	t.tm_hour = hh;
	t.tm_mday = day;
	t.tm_mon = mon - 1;
	t.tm_year = year - 1900;
	// The zone's offset is taken away to reach UTC: 12:00 at +0900 is 03:00 UTC.
	time_t timer = timegm(&t) - remote_tzoffset_sec(zone);

	if (dest)
		procheader_date_get_localtime(dest, len, timer);
	return timer;
}

void procheader_date_get_localtime(char *dest, gint len, time_t t)
{
	if (!dest || len <= 0)
		return;

	struct tm lt;
	// Fails when the year does not fit struct tm; dest then becomes an empty string.
	if (!localtime_r(&t, &lt)) {
		dest[0] = '\0';
		return;
	}
	const char *format = prefs_common.date_format && *prefs_common.date_format
		? prefs_common.date_format
		: "%y/%m/%d(%a) %H:%M";
	char buf[BUFFSIZE];
	size_t n = strftime(buf, sizeof buf, format, &lt);
	// strftime returns 0 when the text does not fit and leaves the buffer's contents undefined, so
	// ending the string at n makes it empty in that case.
	buf[n] = '\0';
	// strftime writes in the locale's charset; widgets take UTF-8.
	char *utf8 = g_locale_to_utf8(buf, -1, nullptr, nullptr, nullptr);
	// If the conversion fails, invalid bytes are replaced, so dest still gets valid UTF-8.
	if (!utf8)
		utf8 = g_utf8_make_valid(buf, -1);
	copy_utf8_cut(dest, (size_t)len, utf8);
	g_free(utf8);
}
