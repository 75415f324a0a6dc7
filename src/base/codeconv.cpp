/*
 * Turns text in a named or unknown charset into UTF-8 for display, and UTF-8 header values into
 * encoded words for sending. A converter holds a step function chosen from the charset name;
 * conv_feed hands it one piece at a time, keeps the unconsumed tail in ConvState and checks the
 * appended output, and conv_finish pushes the last tail out. Whole strings and decoded header
 * words take the same path through to_display. The iconv descriptor cache, the charsets decided
 * from the locale and the settings hooks are process-wide and unlocked, so conversions must not
 * run in parallel. The locale's charset sticks at its first use, so the environment has to be set
 * before that.
 */
#include "base/codeconv.h"

#include "base/base64.h"
#include "base/defs.h"
#include "base/kcc/kcc.h"
#include "base/log.h"
#include "base/unmime.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <iconv.h>
#include <map>
#include <vector>

namespace {

// What iconv_open returns on failure. It also marks a descriptor not opened yet and, in
// conv_encode_header, output that stays UTF-8.
const iconv_t NO_ICONV = (iconv_t)-1;

// Longest cut tail a step may hold back (an ESC & @ ESC $ B prefix, a UTF-8
// character); anything longer means a step made no progress.
constexpr size_t MAX_PENDING = 16;

// Order matters where an id has two rows: conv_get_charset_str returns the first, so the name to
// be written into mail goes above its aliases. The search by name accepts either.
const struct {
	CharSet id;
	const char *name;
} charsets[] = {
	{C_US_ASCII, "US-ASCII"},
	{C_US_ASCII, "ANSI_X3.4-1968"},
	{C_UTF_8, "UTF-8"},
	{C_ISO_8859_1, "ISO-8859-1"},
	{C_ISO_8859_2, "ISO-8859-2"},
	{C_ISO_8859_4, "ISO-8859-4"},
	{C_ISO_8859_5, "ISO-8859-5"},
	{C_ISO_8859_7, "ISO-8859-7"},
	{C_ISO_8859_8, "ISO-8859-8"},
	{C_ISO_8859_9, "ISO-8859-9"},
	{C_ISO_8859_11, "ISO-8859-11"},
	{C_ISO_8859_13, "ISO-8859-13"},
	{C_ISO_8859_15, "ISO-8859-15"},
	{C_BALTIC, "BALTIC"},
	{C_CP1251, "CP1251"},
	{C_WINDOWS_1251, "Windows-1251"},
	{C_KOI8_R, "KOI8-R"},
	{C_KOI8_U, "KOI8-U"},
	{C_ISO_2022_JP, "ISO-2022-JP"},
	{C_ISO_2022_JP_2, "ISO-2022-JP-2"},
	{C_EUC_JP, "EUC-JP"},
	{C_EUC_JP, "EUCJP"},
	{C_SHIFT_JIS, "Shift_JIS"},
	{C_ISO_2022_KR, "ISO-2022-KR"},
	{C_EUC_KR, "EUC-KR"},
	{C_ISO_2022_CN, "ISO-2022-CN"},
	{C_EUC_CN, "EUC-CN"},
	{C_GB2312, "GB2312"},
	{C_EUC_TW, "EUC-TW"},
	{C_BIG5, "Big5"},
	{C_TIS_620, "TIS-620"},
	{C_WINDOWS_874, "Windows-874"},
};

// Matched by prefix from the top, so a row with a codeset must stand above the bare one:
// "ru_RU.KOI8-R" below "ru_RU" would not be reached. For the same reason "ca_ES" has to stay above
// the one-letter "C".
const struct {
	const char *locale;
	CharSet charset;
} locale_table[] = {
	{"ja_JP.eucJP", C_EUC_JP},
	{"ja_JP.ujis", C_EUC_JP},
	{"ja_JP.EUC", C_EUC_JP},
	{"ja_JP.SJIS", C_SHIFT_JIS},
	{"ja_JP.JIS", C_ISO_2022_JP},
	{"ja_JP", C_EUC_JP},
	{"ko_KR", C_EUC_KR},
	{"zh_CN.GB2312", C_GB2312},
	{"zh_CN", C_GB2312},
	{"zh_TW.eucTW", C_EUC_TW},
	{"zh_TW.Big5", C_BIG5},
	{"zh_TW", C_BIG5},
	{"ru_RU.KOI8-R", C_KOI8_R},
	{"ru_RU.CP1251", C_CP1251},
	{"en_US", C_ISO_8859_1},
	{"ca_ES", C_ISO_8859_1},
	{"da_DK", C_ISO_8859_1},
	{"de_DE", C_ISO_8859_1},
	{"nl_NL", C_ISO_8859_1},
	{"et_EE", C_ISO_8859_1},
	{"fi_FI", C_ISO_8859_1},
	{"fr_FR", C_ISO_8859_1},
	{"is_IS", C_ISO_8859_1},
	{"it_IT", C_ISO_8859_1},
	{"no_NO", C_ISO_8859_1},
	{"pt_PT", C_ISO_8859_1},
	{"pt_BR", C_ISO_8859_1},
	{"es_ES", C_ISO_8859_1},
	{"sv_SE", C_ISO_8859_1},
	{"hr_HR", C_ISO_8859_2},
	{"hu_HU", C_ISO_8859_2},
	{"pl_PL", C_ISO_8859_2},
	{"ro_RO", C_ISO_8859_2},
	{"sk_SK", C_ISO_8859_2},
	{"sl_SI", C_ISO_8859_2},
	{"ru_RU", C_ISO_8859_5},
	{"el_GR", C_ISO_8859_7},
	{"iw_IL", C_ISO_8859_8},
	{"tr_TR", C_ISO_8859_9},
	{"th_TH", C_ISO_8859_11},
	{"lt_LT.iso88594", C_ISO_8859_4},
	{"lt_LT.ISO8859-4", C_ISO_8859_4},
	{"lt_LT.ISO_8859-4", C_ISO_8859_4},
	{"lt_LT", C_ISO_8859_13},
	{"lv_LV", C_ISO_8859_13},
	{"C", C_US_ASCII},
	{"POSIX", C_US_ASCII},
	{"ANSI_X3.4-1968", C_US_ASCII},
};

// Both pointers are null until hooks are registered, so each is tested before its call.
ConvPrefsHooks prefs_hooks = {};

// A null on either side is no match, which lets callers pass a missing charset label straight in.
bool name_is(const char *a, const char *b)
{
	return a && b && g_ascii_strcasecmp(a, b) == 0;
}

bool name_is_utf8(const char *name)
{
	return name_is(name, "UTF-8") || name_is(name, "UTF8");
}

bool name_is_jis(const char *name)
{
	return name_is(name, "ISO-2022-JP") || name_is(name, "ISO-2022-JP-2");
}

bool name_is_sjis(const char *name)
{
	return name_is(name, "Shift_JIS") || name_is(name, "SHIFT-JIS") ||
	       name_is(name, "SJIS") || name_is(name, "X-SJIS");
}

bool name_is_euc(const char *name)
{
	return name_is(name, "EUC-JP") || name_is(name, "EUCJP");
}

// Descriptors for one-shot conversions, opened once per run. Each use starts
// from the initial shift state and ends with a flush.
iconv_t iconv_cached(const char *to, const char *from)
{
	// Never destroyed: the descriptors live as long as the program.
	static auto *cache = new std::map<std::string, iconv_t>;
	// The line feed keeps the two names apart: without it "AB" + "C" and "A" + "BC" would share
	// one entry.
	std::string key = std::string(to) + "\n" + from;
	auto it = cache->find(key);
	// A failed open is stored as well, so an unknown pair is looked up in iconv just once.
	if (it == cache->end())
		it = cache->emplace(key, iconv_open(to, from)).first;
	// The previous user may have stopped half-way, as a strict iconv_append does. Because of this
	// reset, a second user must not fetch the same pair while the first is still converting.
	if (it->second != NO_ICONV)
		iconv(it->second, nullptr, nullptr, nullptr, nullptr);
	return it->second;
}

// Length of a bad unit to skip, by the source encoding.
typedef size_t (*BadLenFunc)(const unsigned char *p, size_t avail);

// The range of both bytes of a two-byte EUC-JP character. The lead bytes 0x8E and 0x8F lie outside
// it and are tested separately.
bool is_euc_byte(unsigned char c)
{
	return c >= 0xA1 && c <= 0xFE;
}

// Gives the full length only when the trailing bytes fit the lead, else 1, so that a good byte
// after a stray lead survives: A4 A2 gives 2, A4 41 gives 1 and the "A" is read next. avail must
// be at least 1.
size_t euc_charlen(const unsigned char *p, size_t avail)
{
	unsigned char c = p[0];
	if (c == 0x8F)
		return avail >= 3 && is_euc_byte(p[1]) && is_euc_byte(p[2]) ? 3 : 1;
	if (c == 0x8E)
		return avail >= 2 && (p[1] & 0x80) ? 2 : 1;
	if (is_euc_byte(c))
		return avail >= 2 && is_euc_byte(p[1]) ? 2 : 1;
	return 1;
}

// UTF-8 sequence at p: its length when valid; 0 when it is the valid start
// of a sequence cut by the end; else minus the length of the bad prefix.
long utf8_seq(const unsigned char *p, size_t avail)
{
	unsigned char c = p[0];
	if (c < 0x80)
		return 1;
	size_t need;
	// Limits for the second byte. They are narrowed below so that overlong forms (after E0 and
	// F0), surrogates (after ED) and code points above U+10FFFF (after F4) are refused; the later
	// bytes take the full 80..BF.
	unsigned char lo = 0x80, hi = 0xBF;
	if (c >= 0xC2 && c <= 0xDF) {
		need = 2;
	} else if (c >= 0xE0 && c <= 0xEF) {
		need = 3;
		if (c == 0xE0)
			lo = 0xA0;
		else if (c == 0xED)
			hi = 0x9F;
	} else if (c >= 0xF0 && c <= 0xF4) {
		need = 4;
		if (c == 0xF0)
			lo = 0x90;
		else if (c == 0xF4)
			hi = 0x8F;
	} else {
		// A stray trailing byte, the leads C0 and C1, which could only start overlong forms, and
		// F5 and above.
		return -1;
	}
	for (size_t k = 1; k < need; k++) {
		// Tested before the byte is read. What came before was valid, so the sequence is cut
		// rather than bad: E3 81 at the end gives 0, while E3 81 41 fails at k = 2 and gives -2.
		if (k >= avail)
			return 0;
		unsigned char t = p[k];
		if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF))
			return -(long)k;
	}
	return (long)need;
}

// Maps the three results of utf8_seq to a length to skip: a whole character the target cannot
// hold, the entire rest when the end cuts it, or the bad prefix.
size_t utf8_badlen(const unsigned char *p, size_t avail)
{
	long n = utf8_seq(p, avail);
	if (n > 0)
		return (size_t)n;
	if (n == 0)
		return avail;
	return (size_t)-n;
}

// For charsets whose character lengths are not worked out here: after one byte iconv gets another
// try at the next.
size_t one_byte(const unsigned char *, size_t)
{
	return 1;
}

// Appends the iconv conversion of in to out; a bad unit becomes one "_" per
// byte. Unless final, a character cut at the end is left: the result is the
// number of bytes consumed. strict: stop at the first bad unit and give
// (size_t)-1.
size_t iconv_append(iconv_t cd, std::string &out, const char *in, size_t len,
		    bool final, BadLenFunc badlen, bool strict = false)
{
	char buf[4096];
	char *ip = const_cast<char *>(in);
	size_t il = len;
	// With len 0 the loop is skipped but a final call still flushes, which conv_finish relies on
	// when nothing is pending.
	while (il > 0) {
		char *op = buf;
		size_t ol = sizeof buf;
		size_t r = iconv(cd, &ip, &il, &op, &ol);
		// Saved at once, since the append below may allocate and change errno.
		int err = errno;
		// iconv moves its pointers up to the point of failure, so the part converted before an
		// error is kept first.
		out.append(buf, op - buf);
		if (r != (size_t)-1)
			continue;
		// Only the buffer was full: go on with an emptied one.
		if (err == E2BIG)
			continue;
		// EINVAL is a character cut by the end of the input. It waits for the next piece; on the
		// final call it falls through and becomes "_".
		if (err == EINVAL && !final)
			break;
		// out may already hold converted text and cd may be in a shifted state, so a strict caller
		// has to discard its output.
		if (strict)
			return (size_t)-1;
		if (*ip == '\n' || *ip == '\r') {
			// A line end the shift state refuses (ISO-2022-KR without
			// SI): the line end stays and the next line starts afresh.
			iconv(cd, nullptr, nullptr, nullptr, nullptr);
			out.push_back(*ip);
			ip++;
			il--;
			continue;
		}
		size_t n = badlen((const unsigned char *)ip, il);
		// At least one byte is skipped, or the loop would meet the same bad unit for ever, and no
		// more than is left.
		if (n < 1 || n > il)
			n = 1;
		// A whole UTF-8 character the target cannot hold is one "_".
		bool one = badlen == utf8_badlen && utf8_seq((const unsigned char *)ip, il) > 0;
		// U+3042 going to ISO-8859-1 skips 3 bytes and writes one "_"; the broken prefix E3 81
		// before "A" skips 2 and writes two.
		out.append(one ? 1 : n, '_');
		ip += n;
		il -= n;
	}
	// For a stateful target this writes the return to the initial state, and it lets iconv release
	// a character it held back.
	if (final) {
		char *op = buf;
		size_t ol = sizeof buf;
		iconv(cd, nullptr, nullptr, &op, &ol);
		out.append(buf, op - buf);
	}
	return ip - in;
}

// Valid UTF-8 passes, a bad byte becomes "_". Unless final, a character cut
// at the end is left unconsumed.
size_t utf8_sanitize(std::string &out, const char *in, size_t len, bool final)
{
	const unsigned char *p = (const unsigned char *)in;
	size_t i = 0;
	while (i < len) {
		const gchar *end;
		if (g_utf8_validate_len(in + i, len - i, &end)) {
			out.append(in + i, len - i);
			return len;
		}
		size_t good = end - (in + i);
		out.append(in + i, good);
		// Validation failed, so i is still below len here and utf8_seq has a byte to read.
		i += good;
		long n = utf8_seq(p + i, len - i);
		if (n == 0 && !final)
			return i;
		// n is above 0 for a NUL byte: GLib's check refuses it within a counted length although
		// utf8_seq takes it as ASCII. It becomes a single "_".
		size_t bad = n < 0 ? (size_t)-n : (n == 0 ? len - i : 1);
		out.append(bad, '_');
		i += bad;
	}
	return len;
}

// How much of in is valid UTF-8, allowing (unless final) a character cut at
// the end; (size_t)-1 when something is invalid.
size_t utf8_valid_len(const char *in, size_t len, bool final)
{
	const gchar *end;
	if (g_utf8_validate_len(in, len, &end))
		return len;
	size_t good = end - in;
	// utf8_seq gives 0 only if nothing follows the valid start, so an error in mid-text is not
	// mistaken for a cut. "a" E3 81 gives 1 when not final and (size_t)-1 when final.
	if (!final && utf8_seq((const unsigned char *)end, len - good) == 0)
		return good;
	return (size_t)-1;
}

// An ISO-8859-1 byte is its own code point, so the upper half takes two UTF-8 bytes: E9 gives C0 |
// 3 = C3 and 80 | 29 = A9.
void latin1_append(std::string &out, const char *in, size_t len)
{
	for (size_t i = 0; i < len; i++) {
		unsigned char c = in[i];
		if (c < 0x80) {
			out.push_back((char)c);
		} else {
			out.push_back((char)(0xC0 | (c >> 6)));
			out.push_back((char)(0x80 | (c & 0x3F)));
		}
	}
}

bool has_jis_escape(const char *in, size_t len)
{
	const char *p = in;
	const char *end = in + len;
	while ((p = (const char *)memchr(p, 0x1B, end - p)) != nullptr) {
		// An ESC as the last byte does not count, as nothing after it shows what it starts.
		if (p + 1 < end && (p[1] == '$' || p[1] == '(' || p[1] == '&'))
			return true;
		p++;
	}
	return false;
}

// A proper prefix of a JIS escape sequence.
bool is_cut_escape(const char *p, size_t len)
{
	static const char *const seqs[] = {"\x1b$B", "\x1b$@", "\x1b&@\x1b$B", "\x1b(B",
					   "\x1b(J", "\x1b(H", "\x1b(I", "\x1b$(D"};
	// A complete sequence is not cut, hence the strict "<", which also keeps memcmp inside seq:
	// ESC $ matches, ESC $ B does not.
	for (const char *seq : seqs)
		if (len < strlen(seq) && memcmp(p, seq, len) == 0)
			return true;
	return false;
}

// Unlabelled text is Japanese under a Japanese locale.
bool locale_is_japanese(void)
{
	if (conv_get_outgoing_charset() == C_ISO_2022_JP)
		return true;
	// A Japanese UTF-8 locale has UTF-8 as its outgoing charset, so the language part of the name
	// is tested too.
	const char *loc = conv_get_current_locale();
	return loc && g_ascii_strncasecmp(loc, "ja", 2) == 0;
}

}  // namespace

// What a converter remembers between pieces; owned by its CodeConverter. The Japanese context and
// the descriptor are made on first need, so a converter that meets plain text may hold neither.
struct ConvState {
	std::string pending;		// cut tail, completed by the next piece
	KCCContext *kcc = nullptr;	// Japanese converter, to EUC-JP
	iconv_t cd = NO_ICONV;		// labelled charset to UTF-8
	// Set even when the open fails, so that an unknown name is not tried again for each piece.
	bool cd_tried = false;
	bool cd_shared = false;		// from the one-shot cache: not closed
	// The converter is used for one whole text and dropped, so it may borrow a cached descriptor.
	// A longer-lived one needs its own, whose shift state must last between calls.
	bool oneshot = false;

	~ConvState()
	{
		kcc_context_free(kcc);
		// Closing a shared descriptor would leave a dead entry in the cache for the next user.
		if (cd != NO_ICONV && !cd_shared)
			iconv_close(cd);
	}
};

namespace {

// Opens the descriptor on first use. NO_ICONV means no name or one iconv does not know; the steps
// then fall back to conv_anytodisp.
iconv_t state_cd(CodeConverter *conv)
{
	ConvState *st = conv->state;
	if (!st->cd_tried) {
		st->cd_tried = true;
		if (conv->charset_str) {
			if (st->oneshot) {
				st->cd = iconv_cached("UTF-8", conv->charset_str);
				st->cd_shared = true;
			} else {
				st->cd = iconv_open("UTF-8", conv->charset_str);
			}
		}
	}
	return st->cd;
}

// EUC-JP made by the Japanese converter (whole characters) to UTF-8.
void euc_to_utf8(std::string &out, std::string &euc)
{
	// Edits euc itself, so the caller's string is changed. It runs before iconv so that unassigned
	// characters are already "_".
	conv_unreadable_eucjp(euc);
	iconv_t cd = iconv_cached("UTF-8", "EUC-JP");
	// Without an EUC-JP table in iconv just the ASCII part can be shown.
	if (cd == NO_ICONV) {
		conv_unreadable_8bit(euc);
		out += euc;
		return;
	}
	iconv_append(cd, out, euc.data(), euc.size(), true, euc_charlen);
}

// Runs a piece through the Japanese converter to EUC-JP and on to UTF-8, and returns the bytes
// consumed. The context is made at the first call and kept for its shift state, so incode counts
// only then.
size_t kcc_to_disp(CodeConverter *conv, std::string &out, const char *in,
		   size_t len, bool final, const char *incode)
{
	ConvState *st = conv->state;
	if (!st->kcc)
		st->kcc = kcc_context_new("EUC", incode, KCC_OPT_DISPLAY);
	std::string euc;
	size_t n = kcc_context_feed(st->kcc, euc, in, len, final);
	euc_to_utf8(out, euc);
	return n;
}

// What a step appended from start on, made valid UTF-8: iconv passes some
// forms through that are none (code points above U+10FFFF).
void make_valid_from(std::string &out, size_t start)
{
	if (g_utf8_validate_len(out.data() + start, out.size() - start, nullptr))
		return;
	// Copied out first, because utf8_sanitize appends to the very string being shortened.
	std::string tail = out.substr(start);
	out.resize(start);
	utf8_sanitize(out, tail.data(), tail.size(), true);
}

// Feeds data through the converter's step, keeping a cut tail pending.
void conv_feed(CodeConverter *conv, std::string &out, const char *in, size_t len)
{
	ConvState *st = conv->state;
	// Marks where this piece's output begins, so that only new text is checked and earlier lines
	// are not scanned again.
	size_t start = out.size();
	if (st->pending.empty()) {
		size_t n = conv->code_conv_func(conv, out, in, len, false);
		if (n < len)
			st->pending.assign(in + n, len - n);
	} else {
		std::string data;
		// Joins the held tail with the new piece. If E3 81 was held and the piece starts with 82,
		// the step sees E3 81 82 and writes U+3042.
		data.swap(st->pending);
		data.append(in, len);
		size_t n = conv->code_conv_func(conv, out, data.data(), data.size(), false);
		if (n < data.size())
			st->pending.assign(data, n, std::string::npos);
	}
	// Keeps pending from growing without end: a tail this long is forced through as if the input
	// had ended.
	if (st->pending.size() > MAX_PENDING) {
		std::string data;
		data.swap(st->pending);
		conv->code_conv_func(conv, out, data.data(), data.size(), true);
	}
	make_valid_from(out, start);
}

// Runs the step even with nothing pending, since the final call is also what makes the converters
// flush their own state.
void conv_finish(CodeConverter *conv, std::string &out)
{
	ConvState *st = conv->state;
	size_t start = out.size();
	std::string data;
	data.swap(st->pending);
	conv->code_conv_func(conv, out, data.data(), data.size(), true);
	make_valid_from(out, start);
}

CodeConverter *converter_new(const char *charset, bool oneshot)
{
	CodeConverter *conv = new CodeConverter;
	// The step and iconv both go by the name, not the id, so a name missing from the table (id
	// C_AUTO) still converts if iconv knows it.
	conv->code_conv_func = conv_get_code_conv_func(charset);
	conv->charset_str = charset ? g_strdup(charset) : nullptr;
	conv->charset = conv_get_charset_from_str(charset);
	conv->state = new ConvState;
	conv->state->oneshot = oneshot;
	return conv;
}

// Whole text to UTF-8, line by line as the text view does.
std::string to_display(const char *text, size_t len, const char *charset)
{
	std::string out;
	CodeConverterPtr conv(converter_new(charset, true));
	size_t pos = 0;
	while (pos < len) {
		// Each piece keeps its line feed. Splitting matters for unlabelled text, where
		// conv_anytodisp judges every piece by itself: one UTF-8 line and one ISO-8859-1 line can
		// both come out right.
		const char *nl = (const char *)memchr(text + pos, '\n', len - pos);
		size_t end = nl ? (size_t)(nl - text) + 1 : len;
		conv_feed(conv.get(), out, text + pos, end - pos);
		pos = end;
	}
	conv_finish(conv.get(), out);
	return out;
}

}  // namespace

// ---- Charset names and ids ----

const char *conv_get_charset_str(CharSet charset)
{
	for (const auto &c : charsets)
		if (c.id == charset)
			return c.name;
	return nullptr;
}

CharSet conv_get_charset_from_str(const char *charset)
{
	if (!charset)
		return C_AUTO;
	for (const auto &c : charsets)
		if (g_ascii_strcasecmp(c.name, charset) == 0)
			return c.id;
	return C_AUTO;
}

CharSet conv_charset_from_locale_name(const char *locale)
{
	if (!locale)
		return C_US_ASCII;
	// Must come before the table, where the prefix "ja_JP" would claim "ja_JP.UTF-8" for EUC-JP.
	if (strcasestr(locale, "UTF-8") || strcasestr(locale, "UTF8"))
		return C_UTF_8;
	size_t len = strlen(locale);
	for (const auto &row : locale_table) {
		size_t plen = strlen(row.locale);
		if (g_ascii_strncasecmp(locale, row.locale, plen) == 0)
			return row.charset;
		// A bare language name takes the row without a codeset: "ja" passes over "ja_JP.eucJP" and
		// the like and stops at "ja_JP", giving EUC-JP.
		const char *us = strchr(row.locale, '_');
		if (len == 2 && us && !strchr(us, '.') &&
		    g_ascii_strncasecmp(locale, row.locale, 2) == 0)
			return row.charset;
	}
	return C_AUTO;
}

CharSet conv_get_current_charset(void)
{
	static CharSet cur_charset = C_AUTO;
	// A separate flag, because C_AUTO is also a possible answer and could not mark "not decided
	// yet".
	static bool decided = false;
	if (decided)
		return cur_charset;
	decided = true;
	const char *name = nullptr;
	for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
		const char *v = g_getenv(var);
		// A variable set to the empty string counts as unset, and the next one is asked.
		if (v && *v) {
			name = v;
			break;
		}
	}
	if (!name)
		name = setlocale(LC_CTYPE, nullptr);
	debug_print("current locale: %s\n", name ? name : "(none)");
	cur_charset = conv_charset_from_locale_name(name);
	return cur_charset;
}

const char *conv_get_current_charset_str(void)
{
	static const char *str = nullptr;
	if (!str) {
		str = conv_get_charset_str(conv_get_current_charset());
		if (!str)
			str = "US-ASCII";
	}
	return str;
}

CharSet conv_get_outgoing_charset(void)
{
	static CharSet out_charset = C_AUTO;
	static bool decided = false;
	if (decided)
		return out_charset;
	decided = true;
	CharSet cur = conv_get_current_charset();
	// Japanese mail customarily travels in 7-bit ISO-2022-JP. Other charsets pass as they are,
	// including C_AUTO, which conv_get_outgoing_charset_str turns into "US-ASCII".
	out_charset = (cur == C_EUC_JP || cur == C_SHIFT_JIS) ? C_ISO_2022_JP : cur;
	return out_charset;
}

std::string conv_get_outgoing_charset_str(void)
{
	const char *pref = prefs_hooks.get_outgoing_charset
			   ? prefs_hooks.get_outgoing_charset() : nullptr;
	if (pref && *pref) {
		// pref is not read again after the reset, as the setter may replace the string it points
		// to.
		if (!g_ascii_isalpha(pref[0])) {
			if (prefs_hooks.set_outgoing_charset)
				prefs_hooks.set_outgoing_charset("AUTO");
		} else if (strcmp(pref, "AUTO") != 0) {
			// Returned as written, without a table lookup; conv_encode_header falls back to UTF-8
			// if iconv does not know the name.
			return pref;
		}
	}
	const char *str = conv_get_charset_str(conv_get_outgoing_charset());
	return str ? str : "US-ASCII";
}

const char *conv_get_current_locale(void)
{
	const char *cur = g_getenv("LC_ALL");
	if (!cur || !*cur)
		cur = g_getenv("LANG");
	if (!cur || !*cur)
		cur = setlocale(LC_CTYPE, nullptr);
	debug_print("current locale: %s\n", cur ? cur : "(none)");
	return cur;
}

void conv_set_prefs_hooks(const ConvPrefsHooks *hooks)
{
	// A copy is kept, so the caller's record may be temporary. NULL removes both hooks.
	prefs_hooks = hooks ? *hooks : ConvPrefsHooks{};
}

// ---- Filters ----

void conv_unreadable_eucjp(std::string &str)
{
	size_t n = str.size();
	// Write position. No branch writes more bytes than it reads, so w cannot overtake i and the
	// filter can work in place.
	size_t w = 0;
	for (size_t i = 0; i < n;) {
		unsigned char c = str[i];
		if (c == '\r' && i + 1 < n && str[i + 1] == '\n') {
			i++;
			continue;
		}
		if (is_euc_byte(c)) {
			// 0 stands for a missing second byte and fails the range test, so a lone lead at the
			// end becomes a single "_".
			unsigned char c2 = i + 1 < n ? str[i + 1] : 0;
			// Leads A9..AF are rows without assigned characters. A9 A1 gives "__"; A4 41 gives
			// "_A", because a 7-bit second byte is kept as text.
			if (is_euc_byte(c2) && !(c >= 0xA9 && c <= 0xAF)) {
				str[w++] = (char)c;
				str[w++] = (char)c2;
			} else {
				str[w++] = '_';
				if (i + 1 < n)
					str[w++] = (c2 & 0x80) ? '_' : (char)c2;
			}
			i += i + 1 < n ? 2 : 1;
		} else if (c == 0x8F && i + 2 < n && is_euc_byte(str[i + 1]) &&
			   is_euc_byte(str[i + 2])) {
			// JIS X 0212: the whole character stays.
			str[w++] = (char)c;
			str[w++] = str[i + 1];
			str[w++] = str[i + 2];
			i += 3;
		} else if (c == 0x8E && i + 1 < n && (str[i + 1] & 0x80)) {
			// Half-width kana: 0x8E and one more byte, held to the same high-bit test as in
			// euc_charlen.
			str[w++] = (char)c;
			str[w++] = str[i + 1];
			i += 2;
		} else if (c >= 0x80) {
			str[w++] = '_';
			i++;
		} else {
			str[w++] = (char)c;
			i++;
		}
	}
	str.resize(w);
}

void conv_unreadable_8bit(std::string &str)
{
	size_t n = str.size();
	size_t w = 0;
	for (size_t i = 0; i < n; i++) {
		unsigned char c = str[i];
		// Only the CR of a CR LF pair goes; a lone CR stays.
		if (c == '\r' && i + 1 < n && str[i + 1] == '\n')
			continue;
		str[w++] = (c & 0x80) ? '_' : (char)c;
	}
	str.resize(w);
}

void conv_unreadable_latin(std::string &str)
{
	size_t n = str.size();
	size_t w = 0;
	for (size_t i = 0; i < n; i++) {
		unsigned char c = str[i];
		if (c == '\r' && i + 1 < n && str[i + 1] == '\n')
			continue;
		// These are control codes in the ISO-8859 sets. Bytes from A0 up stay 8-bit, so the result
		// is not UTF-8 until a caller converts it.
		str[w++] = (c >= 0x80 && c <= 0x9F) ? '_' : (char)c;
	}
	str.resize(w);
}

// ---- Display steps ----

size_t conv_jistodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final)
{
	return kcc_to_disp(conv, out, in, len, final, "AUTO");
}

size_t conv_sjistodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final)
{
	return kcc_to_disp(conv, out, in, len, final, "SJIS");
}

size_t conv_euctodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final)
{
	const unsigned char *p = (const unsigned char *)in;
	size_t n = len;
	// Lead and trail bytes share one range, so the last byte alone does not show whether a
	// character is cut; the walk has to start at the beginning of the piece. With "A" A4, i = 1
	// needs 2 bytes, 1 + 2 > 2, and n becomes 1.
	if (!final) {
		// Leave a character cut at the end for the next piece.
		for (size_t i = 0; i < len;) {
			unsigned char c = p[i];
			size_t need = c == 0x8F ? 3 : (c == 0x8E || is_euc_byte(c)) ? 2 : 1;
			if (i + need > len) {
				// Held back only if the bytes after the lead could belong to it: 8F A4 waits for a
				// third byte, while 8F 41 is bad already and is filtered now.
				bool prefix = true;
				for (size_t k = i + 1; k < len; k++)
					if (!(p[k] & 0x80))
						prefix = false;
				if (prefix) {
					n = i;
					break;
				}
			}
			i += euc_charlen(p + i, len - i);
		}
	}
	std::string euc(in, n);
	euc_to_utf8(out, euc);
	return n;
}

size_t conv_ustodisp(CodeConverter *, std::string &out, const char *in, size_t len, bool)
{
	// No character here spans two bytes, so the whole piece is consumed whether final or not, and
	// the filtered 7-bit text is valid UTF-8 as it stands.
	std::string s(in, len);
	conv_unreadable_8bit(s);
	out += s;
	return len;
}

size_t conv_latintodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final)
{
	iconv_t cd = state_cd(conv);
	if (cd == NO_ICONV)
		return conv_anytodisp(conv, out, in, len, final);
	std::string s(in, len);
	conv_unreadable_latin(s);
	// Single-byte charsets have no cut characters, so the call can be final each time. Its count
	// is ignored: s may be shorter than in, and the caller needs the length of in.
	iconv_append(cd, out, s.data(), s.size(), true, one_byte);
	return len;
}

size_t conv_noconv(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final)
{
	// Text labelled UTF-8 needs no conversion, just its bad bytes replaced, so no descriptor is
	// opened.
	if (name_is_utf8(conv->charset_str))
		return utf8_sanitize(out, in, len, final);
	iconv_t cd = state_cd(conv);
	if (cd == NO_ICONV)
		return conv_anytodisp(conv, out, in, len, final);
	return iconv_append(cd, out, in, len, final, one_byte);
}

size_t conv_anytodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final)
{
	ConvState *st = conv->state;
	if (!final) {
		// A JIS escape sequence cut at the end decides nothing yet.
		size_t from = len > 6 ? len - 6 : 0;
		// The longest known sequence has 6 bytes, so a cut one starts within the last 5 and a
		// short look back is enough.
		const char *esc = (const char *)memrchr(in + from, 0x1B, len - from);
		if (esc && is_cut_escape(esc, in + len - esc)) {
			size_t n = esc - in;
			// The recursion handles the sequence that contains a second ESC. With "ab" ESC & @ ESC
			// $, the first call holds back ESC $, the next finds ESC & @ at the new end and holds
			// that too, and "ab" alone is converted: the result is 2.
			return n ? conv_anytodisp(conv, out, in, n, false) : 0;
		}
	}
	// Must come before the UTF-8 test: shifted JIS text is made of 7-bit bytes and would pass as
	// ASCII.
	if ((st->kcc && kcc_context_jis_state(st->kcc) != 0) || has_jis_escape(in, len))
		return kcc_to_disp(conv, out, in, len, final, "AUTO");
	size_t n = utf8_valid_len(in, len, final);
	if (n != (size_t)-1) {
		out.append(in, n);
		return n;
	}
	if (locale_is_japanese())
		return kcc_to_disp(conv, out, in, len, final, "AUTO");
	CharSet cur = conv_get_current_charset();
	const char *cur_str = conv_get_charset_str(cur);
	// UTF-8 has just failed, US-ASCII has no 8-bit characters, and ISO-8859-1 is what the fallback
	// below does anyway.
	if (cur != C_UTF_8 && cur != C_US_ASCII && cur_str && cur != C_ISO_8859_1) {
		iconv_t cd = iconv_cached("UTF-8", cur_str);
		if (cd != NO_ICONV) {
			// A strict conversion that fails may have written part of the text, so it goes to a
			// scratch string first.
			std::string tmp;
			size_t done = iconv_append(cd, tmp, in, len, final, one_byte, true);
			if (done != (size_t)-1) {
				out += tmp;
				return done;
			}
		}
	}
	std::string s(in, len);
	conv_unreadable_latin(s);
	latin1_append(out, s.data(), s.size());
	return len;
}

CodeConvFunc conv_get_code_conv_func(const char *charset)
{
	if (!charset)
		return conv_anytodisp;
	if (name_is_jis(charset))
		return conv_jistodisp;
	if (name_is_sjis(charset))
		return conv_sjistodisp;
	if (name_is_euc(charset))
		return conv_euctodisp;
	if (name_is(charset, "US-ASCII"))
		return conv_ustodisp;
	// The prefix takes in every part of ISO-8859, including those missing from the table.
	if (g_ascii_strncasecmp(charset, "ISO-8859-", 9) == 0)
		return conv_latintodisp;
	return conv_noconv;
}

// ---- Converters ----

CodeConverter *conv_code_converter_new(const char *charset)
{
	return converter_new(charset, false);
}

void conv_code_converter_destroy(CodeConverter *conv)
{
	if (!conv)
		return;
	// Frees the Japanese context and any descriptor of its own. The name was copied by g_strdup,
	// so it goes back through g_free.
	delete conv->state;
	g_free(conv->charset_str);
	delete conv;
}

int conv_convert(CodeConverter *conv, std::string &out, const char *in)
{
	// Cleared before the checks, so out is empty on failure as well. For the same reason in must
	// not point into out.
	out.clear();
	return_val_if_fail(conv != nullptr, -1);
	return_val_if_fail(in != nullptr, -1);
	conv_feed(conv, out, in, strlen(in));
	return 0;
}

int conv_convert_flush(CodeConverter *conv, std::string &out)
{
	out.clear();
	return_val_if_fail(conv != nullptr, -1);
	conv_finish(conv, out);
	return 0;
}

void conv_mb_alnum(char *str)
{
	// Symbols folded besides letters and digits. Full-width forms not listed, such as U+FF0F, stay
	// as they are.
	static const struct {
		gunichar from;
		char to;
	} symbols[] = {
		{0x3000, ' '}, {0xFF0C, ','}, {0xFF0E, '.'}, {0xFF1A, ':'},
		{0xFF1B, ';'}, {0xFF1F, '?'}, {0xFF01, '!'}, {0xFF08, '('},
		{0xFF09, ')'}, {0xFF3B, '['}, {0xFF3D, ']'}, {0xFF5B, '{'},
		{0xFF5D, '}'}, {0xFF0B, '+'}, {0x2212, '-'}, {0xFF1D, '='},
		{0xFF1C, '<'}, {0xFF1E, '>'},
	};
	if (!str)
		return;
	char *r = str;
	char *w = str;
	char *end = str + strlen(str);
	while (r < end) {
		unsigned char c = *r;
		long n = c < 0x80 ? 1 : utf8_seq((const unsigned char *)r, end - r);
		// ASCII and malformed bytes are copied one at a time, so broken input passes through
		// unchanged.
		if (c < 0x80 || n <= 0) {
			*w++ = *r++;
			continue;
		}
		gunichar u = g_utf8_get_char(r);
		char to = 0;
		// Full-width digits and letters lie at a fixed distance from ASCII: U+FF21 gives 21 + 20 =
		// 41 hex, "A".
		if ((u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF3A) ||
		    (u >= 0xFF41 && u <= 0xFF5A))
			to = (char)(u - 0xFF00 + 0x20);
		else
			for (const auto &s : symbols)
				if (s.from == u)
					to = s.to;
		if (to) {
			*w++ = to;
			// A folded character takes 3 bytes in UTF-8 and gives 1, so w stays at or behind r.
			r += n;
		} else {
			for (long k = 0; k < n; k++)
				*w++ = *r++;
		}
	}
	*w = '\0';
}

// ---- Whole-string conversion ----

std::string conv_jistoeuc(const char *in)
{
	std::string out;
	KCC_filter(out, "EUC", in, "AUTO", 0, 0, 0);
	return out;
}

std::string conv_sjistoeuc(const char *in)
{
	std::string out;
	KCC_filter(out, "EUC", in, "SJIS", 0, 0, 0);
	return out;
}

std::string conv_euctojis(const char *in)
{
	std::string out;
	if (!in)
		return out;
	size_t len = strlen(in);
	// 0 for an empty string, which then takes the plain branch.
	unsigned char last = len ? (unsigned char)in[len - 1] : 0;
	if (is_euc_byte(last) || last == 0x8E || last == 0x8F) {
		// Ending inside Japanese text: a line end makes the converter
		// return to ASCII.
		std::string tmp(in, len);
		tmp.push_back('\n');
		KCC_filter(out, "JISBB", tmp.c_str(), "AUTO", 0, 0, 0);
		if (!out.empty() && out.back() == '\n')
			out.pop_back();
	} else {
		KCC_filter(out, "JISBB", in, "AUTO", 0, 0, 0);
	}
	return out;
}

std::string conv_anytojis(const char *in)
{
	std::string out;
	KCC_filter(out, "JISBB", in, "AUTO", 0, 0, 0);
	return out;
}

namespace {

// UTF-8 or any charset iconv knows into dest; NO_ICONV pairs give a copy.
std::string iconv_strdup(const char *text, size_t len, const char *src, const char *dest)
{
	// Both names must be non-null, as the cache builds its key from them.
	iconv_t cd = iconv_cached(dest, src);
	if (cd == NO_ICONV)
		return std::string(text, len);
	std::string out;
	// Sets how much one failure skips, and so how many "_" appear: UTF-8 gives one per whole
	// character, EUC-JP one per byte of the character.
	BadLenFunc badlen = name_is_utf8(src) ? utf8_badlen
			    : name_is_euc(src) ? euc_charlen : one_byte;
	iconv_append(cd, out, text, len, true, badlen);
	return out;
}

// Any text as EUC-JP, on the way to ISO-2022-JP.
std::string to_eucjp(const char *text, size_t len, const char *src)
{
	// A missing label takes the same way as JIS, since conv_jistoeuc detects the encoding. The
	// Japanese converter reads up to the NUL, so len must be the full string length.
	if (!src || name_is_jis(src))
		return conv_jistoeuc(text);
	if (name_is_euc(src))
		return std::string(text, len);
	if (name_is_sjis(src))
		return conv_sjistoeuc(text);
	return iconv_strdup(text, len, src, "EUC-JP");
}

}  // namespace

std::string conv_codeset_strdup(const char *text, const char *src, const char *dest)
{
	if (!text)
		return std::string();
	size_t len = strlen(text);
	// Tested before the equal-name copy, so UTF-8 to UTF-8 still has its bad bytes replaced.
	if (!dest || name_is_utf8(dest))
		return to_display(text, len, src);
	if (src && g_ascii_strcasecmp(src, dest) == 0)
		return std::string(text, len);
	if (name_is_jis(dest)) {
		std::string euc = to_eucjp(text, len, src);
		return conv_euctojis(euc.c_str());
	}
	// Without a source name iconv has nothing to convert from.
	if (!src)
		return std::string(text, len);
	return iconv_strdup(text, len, src, dest);
}

// ---- Header words ----

std::string conv_unmime_header(const char *str)
{
	if (!str)
		return std::string();
	// Short cut for the common case. ESC rules it out because raw JIS text is 7-bit and would look
	// like plain ASCII.
	bool plain = strstr(str, "=?") == nullptr;
	if (plain) {
		const char *p = str;
		while (*p && !((unsigned char)*p & 0x80) && *p != 0x1B)
			p++;
		if (!*p)
			return str;
	}
	std::string out;
	for (const UnMimeSegment &seg : unmime_header_segments(str)) {
		if (seg.text.empty())
			continue;
		if (!seg.encoded) {
			// Each segment gets a fresh converter, so a shift state left open in one cannot garble
			// the next.
			out += to_display(seg.text.data(), seg.text.size(), nullptr);
			continue;
		}
		// RFC 2231 lets a word name its language after "*".
		std::string cs = seg.charset.substr(0, seg.charset.find('*'));
		// "ISO-8859-1*en" is looked up as "ISO-8859-1"; an empty name is treated as unlabelled.
		out += to_display(seg.text.data(), seg.text.size(), cs.empty() ? nullptr : cs.c_str());
	}
	return out;
}

void conv_unmime_header_overwrite(std::string &value)
{
	// The new text is complete before it replaces the old one it is read from. Reading stops at a
	// NUL inside value.
	value = conv_unmime_header(value.c_str());
}

namespace {

// The ideographic space U+3000 is not listed: it counts as non-ASCII text and is encoded, not used
// as a place to fold.
bool enc_space(gunichar c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One character of a header value. Lines are measured and split in these units, so no encoded word
// ends inside a character.
struct EncChar {
	gunichar c;
	std::string utf8;	// the character as written into a plain piece
	size_t bytes;		// its bytes in the counting form
};

// The bytes of one character in the outgoing charset (EUC-JP for the
// ISO-2022-JP path); empty when that charset cannot hold it.
std::string char_bytes(iconv_t cd, const std::string &utf8)
{
	if (cd == NO_ICONV)
		return utf8;
	// Each character is measured from the initial state, whatever a failed one before it left
	// behind.
	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	std::string out;
	if (iconv_append(cd, out, utf8.data(), utf8.size(), true, utf8_badlen, true) ==
	    (size_t)-1)
		return std::string();
	return out;
}

}  // namespace

std::string conv_encode_header(const char *src, int header_len)
{
	if (!src)
		return std::string();
	std::string cs = conv_get_outgoing_charset_str();
	bool jis = name_is(cs.c_str(), "ISO-2022-JP");
	bool ascii = true;
	// ASCII text still goes on for ISO-2022-JP, where it is folded but not encoded.
	for (const char *p = src; *p; p++)
		if ((unsigned char)*p & 0x80)
			ascii = false;
	if (ascii && !jis)
		return src;

	iconv_t cd = NO_ICONV;
	if (jis) {
		cd = iconv_cached("EUC-JP", "UTF-8");
	} else {
		// Non-ASCII text cannot be sent as US-ASCII: UTF-8 holds it all.
		if (!name_is(cs.c_str(), "US-ASCII") && !name_is_utf8(cs.c_str()))
			cd = iconv_cached(cs.c_str(), "UTF-8");
		// The label has to name what is really written, so UTF-8 replaces US-ASCII and any charset
		// iconv could not open.
		if (cd == NO_ICONV)
			cs = "UTF-8";
	}

	// The value as characters; bad UTF-8 bytes become "_".
	std::vector<EncChar> w;
	size_t len = strlen(src);
	for (size_t i = 0; i < len;) {
		long n = utf8_seq((const unsigned char *)src + i, len - i);
		EncChar ec;
		if (n <= 0) {
			ec = {'_', "_", 1};
			// One "_" stands for the whole broken prefix (n < 0) or for the cut rest of the value
			// (n == 0).
			i += n < 0 ? (size_t)-n : len - i;
		} else {
			ec.utf8.assign(src + i, n);
			ec.c = g_utf8_get_char(ec.utf8.c_str());
			ec.bytes = 1;
			if (ec.c >= 0x80) {
				std::string mb = char_bytes(cd, ec.utf8);
				if (mb.empty()) {
					log_warning("invalid wide character\n");
					// The substitute is ASCII, so it does not by itself cause its word to be
					// encoded.
					ec = {'_', "_", 1};
				} else {
					ec.bytes = mb.size();
				}
			}
			i += n;
		}
		w.push_back(ec);
	}

	const size_t n = w.size();
	// 2 + 3 + 2 characters around the name: 12 for UTF-8, 18 for ISO-2022-JP.
	const size_t frame = 7 + cs.size();	// "=?", name, "?B?", "?="
	// Tells whether the word at p, after any spaces there, holds a non-ASCII character.
	auto next_nonascii = [&](size_t p) {
		while (p < n && enc_space(w[p].c))
			p++;
		for (; p < n && !enc_space(w[p].c); p++)
			if (w[p].c >= 0x80)
				return true;
		return false;
	};
	auto find_space = [&](size_t p) {
		while (p < n && !enc_space(w[p].c))
			p++;
		return p;
	};

	std::string out;
	size_t col = header_len > 0 ? (size_t)header_len : 0;
	size_t i = 0;
	while (i < n) {
		// The chunk: the next word, or a run of words with non-ASCII text.
		size_t end;
		// Neighbouring non-ASCII words form one chunk with their spaces inside, because a decoder
		// drops white space between adjacent encoded words. "Hi X Y bye" with X and Y non-ASCII
		// gives "Hi", "X Y" and "bye".
		if (next_nonascii(i)) {
			size_t p = i;
			for (;;) {
				size_t s = find_space(p);
				if (s >= n) {
					end = n;
					break;
				}
				if (!next_nonascii(s)) {
					end = s;
					break;
				}
				p = s + 1;
			}
		} else {
			end = find_space(i);
		}
		// Spaces beyond the first after the chunk. The first one is not stored: it returns as the
		// " " or the fold before the next piece.
		size_t nspc = 0;
		size_t next = n;
		if (end < n) {
			next = end + 1;
			while (next + nspc < n && enc_space(w[next + nspc].c))
				nspc++;
		}

		size_t k = i;
		while (k < end) {
			std::string piece;
			size_t pbytes = 0;
			size_t allow = 0;
			bool enc = false;
			bool prev_one = true;
			bool empty = true;
			while (k < end) {
				const EncChar &ec = w[k];
				size_t b = ec.bytes;
				// The extra spaces follow the chunk's last character on the same line, so that
				// character must leave room for them.
				size_t extra = k + 1 == end ? nspc : 0;
				bool two = ec.c >= 0x80;
				// Each change from ASCII to Japanese costs two 3-byte escape sequences, one in and
				// one back, which the EUC-JP count does not include.
				size_t nallow = allow + (jis && two && prev_one ? 6 : 0);
				// One non-ASCII character makes the entire piece encoded, so the ASCII collected
				// before it is measured as encoded from here on.
				bool nenc = enc || two;
				bool fits;
				if (!nenc) {
					// Past column 1 a space will be put before the piece and takes one column.
					size_t limit = col < 2 ? 76 : 75;
					fits = col + pbytes + b + extra <= limit;
				} else {
					// Base64 writes 4 characters for each 3 bytes begun. Two kanji in ISO-2022-JP:
					// 4 + 6 = 10 bytes, (10 + 2) / 3 = 4 groups, 16 characters, 34 with the frame.
					size_t wl = frame + 4 * ((pbytes + nallow + b + 2) / 3);
					fits = wl + col + extra + (col > 1 ? 1 : 0) <= 76;
				}
				if (!fits) {
					if (empty) {
						// Not even the first character fits, so fold and measure again. At column
						// 1 a fold would gain nothing: the character is taken regardless, or the
						// loop would not advance.
						if (col > 1) {
							out += "\n ";
							col = 1;
							allow = 0;
							continue;
						}
					} else if (nenc) {
						// The word is full; the outer loop starts another one with this character.
						break;
					} else if (pbytes + b + 1 + extra > 75) {
						break;
					} else {
						// The piece is not in out yet, so the fold lands before it and what was
						// collected moves to the new line.
						out += "\n ";
						col = 1;
						continue;
					}
				}
				piece += ec.utf8;
				pbytes += b;
				allow = nallow;
				enc = nenc;
				prev_one = !two;
				empty = false;
				k++;
			}
			// Separates words, and also two encoded words of one chunk. After a fold col is 1 and
			// the fold's own space serves; at the very start the space after the header name does.
			if (col > 1 && !out.empty()) {
				out += ' ';
				col++;
			}
			if (!enc) {
				out += piece;
				col += pbytes;
				continue;
			}
			std::string raw;
			if (jis) {
				// The detour through EUC-JP ends in ASCII for each word, so every encoded word can
				// be decoded without its neighbours.
				std::string euc = iconv_strdup(piece.data(), piece.size(),
							       "UTF-8", "EUC-JP");
				raw = conv_euctojis(euc.c_str());
			} else if (cd != NO_ICONV) {
				raw = iconv_strdup(piece.data(), piece.size(), "UTF-8", cs.c_str());
			} else {
				raw = piece;
			}
			// Room for the last partial group and the NUL: 10 bytes give 3 * 4 + 5 = 17, for 16
			// characters and the end mark that strlen finds below.
			std::string b64(raw.size() / 3 * 4 + 5, '\0');
			to64frombits((unsigned char *)b64.data(), (const unsigned char *)raw.data(),
				     (int)raw.size());
			b64.resize(strlen(b64.c_str()));
			std::string word = "=?" + cs + "?B?" + b64 + "?=";
			out += word;
			// Counts the real length, not the estimate used for fitting.
			col += word.size();
		}
		for (size_t s = 0; s < nspc; s++)
			out += w[next + s].utf8;
		col += nspc;
		i = next + nspc;
	}
	return out;
}
