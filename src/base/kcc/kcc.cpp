/*
 * Converts Japanese text in JIS, EUC-JP, Shift_JIS or 8-bit kana to EUC-JP or 7-bit JIS, finding
 * the input encoding as it goes. feed cuts the input into lines, guess strikes out encodings a
 * line is not valid in, and lines that fit both EUC-JP and Shift_JIS wait in hold for later text
 * of the same feed. convert then decodes by the remaining flags and writes through the put
 * functions. Escape states last between calls, so a context serves one stream, fed in order.
 */
#include "base/kcc/kcc.h"

#include <cstring>
#include <glib.h>

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

// JIS input states; the output state uses 0..3 with the same meaning.
enum { JIS_ASCII = 0, JIS_X0208 = 1, JIS_X0212 = 2, JIS_SO_KANA = 3, JIS_ESC_KANA = 4 };

// These 94 values are the JIS bytes 0x21 to 0x7E with the high bit set, so "& 0x7F" and "| 0x80"
// convert between the two.
bool is_euc_byte(unsigned char c)
{
	return c >= 0xA1 && c <= 0xFE;
}

bool is_jis_byte(unsigned char c)
{
	return c >= 0x21 && c <= 0x7E;
}

// The range takes in ASCII letters, so a second byte makes sense only together with the first byte
// before it.
bool is_sjis_trail(unsigned char c)
{
	return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// Includes 0xF0 to 0xFC, which guess does not accept as a first byte; put_sjis sends that area to
// JIS X 0212.
bool is_sjis_lead(unsigned char c)
{
	return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A recognised escape sequence at p (p[0] is ESC).
struct Escape {
	int len;	// 0: not recognised; -1: a cut prefix of one
	int out_state;
	// Only 0 or 1: with 0 guess examines the bytes that follow, with 1 it passes over them as
	// 7-bit JIS text.
	int guess_state;
};

// Needs at least one byte. "ESC $" at the end of the data gives -1, since more bytes could
// complete it, while "ESC X" gives 0.
Escape match_escape(const unsigned char *p, size_t avail)
{
	static const struct {
		const char *seq;
		int out_state;
		int guess_state;
	} table[] = {
		{"\x1b$B", JIS_X0208, 1},
		{"\x1b$@", JIS_X0208, 1},
		{"\x1b&@\x1b$B", JIS_X0208, 1},
		{"\x1b(B", JIS_ASCII, 0},
		{"\x1b(J", JIS_ASCII, 0},
		{"\x1b(H", JIS_ASCII, 0},
		{"\x1b(I", JIS_ESC_KANA, 1},
		{"\x1b$(D", JIS_X0212, 1},
	};
	bool cut = false;
	for (const auto &e : table) {
		size_t n = strlen(e.seq);
		if (avail >= n) {
			if (memcmp(p, e.seq, n) == 0)
				return {(int)n, e.out_state, e.guess_state};
		} else if (memcmp(p, e.seq, avail) == 0) {
			cut = true;
		}
	}
	return {cut ? -1 : 0, 0, 0};
}

}  // namespace

struct KCCContext {
	bool out_jis = false;
	int options = 0;
	int init_flags = 0;
	// The candidate bits say which encodings are still possible. Conversion only removes them;
	// display mode restores them from init_flags at each feed.
	int flags = 0;
	// Separate from inmode because guess runs ahead: a held chunk has been examined but not yet
	// converted.
	int gsmode = JIS_ASCII;		// detection pass
	int inmode = JIS_ASCII;		// output pass
	int outmode = JIS_ASCII;	// JIS output
	std::string hold;		// undecided chunks
	bool hold_partial = false;	// the last held chunk may continue
	// Set only for the length of one feed; not owned.
	std::string *out = nullptr;

	bool display() const { return options & KCC_OPT_DISPLAY; }

	// Output writers.
	void put_ascii(unsigned char b)
	{
		// JIS output returns to ASCII before any plain byte, line ends included. Kana mode is left
		// with SI, the double-byte sets with an escape sequence.
		if (out_jis && outmode != JIS_ASCII) {
			if (outmode == JIS_SO_KANA)
				out->push_back((char)SI);
			else
				out->append("\x1b(B");
			outmode = JIS_ASCII;
		}
		out->push_back((char)b);
	}
	// a and b are 7-bit JIS bytes. EUC-JP output sets their high bits; JIS output writes the
	// escape sequence only when the set changes, so a run of characters shares one.
	void put_x0208(unsigned char a, unsigned char b)
	{
		if (!out_jis) {
			out->push_back((char)(a | 0x80));
			out->push_back((char)(b | 0x80));
			return;
		}
		if (outmode != JIS_X0208) {
			if (outmode == JIS_SO_KANA)
				out->push_back((char)SI);
			out->append("\x1b$B");
			outmode = JIS_X0208;
		}
		out->push_back((char)a);
		out->push_back((char)b);
	}
	void put_x0212(unsigned char a, unsigned char b)
	{
		if (!out_jis) {
			// In EUC-JP the prefix 0x8F marks a three-byte JIS X 0212 character.
			out->push_back((char)0x8F);
			out->push_back((char)(a | 0x80));
			out->push_back((char)(b | 0x80));
			return;
		}
		if (outmode != JIS_X0212) {
			if (outmode == JIS_SO_KANA)
				out->push_back((char)SI);
			out->append("\x1b$(D");
			outmode = JIS_X0212;
		}
		out->push_back((char)a);
		out->push_back((char)b);
	}
	void put_kana(unsigned char k)
	{
		if (!out_jis) {
			out->push_back((char)0x8E);
			out->push_back((char)(k | 0x80));
			return;
		}
		if (outmode != JIS_SO_KANA) {
			// ASCII is restored before SO, so that the later SI alone leads back to ASCII, as
			// put_ascii assumes.
			if (outmode != JIS_ASCII)
				out->append("\x1b(B");
			out->push_back((char)SO);
			outmode = JIS_SO_KANA;
		}
		out->push_back((char)k);
	}
	// A byte that is no character of the input's encoding.
	void put_invalid(unsigned char b)
	{
		// Display mode shows "_". Otherwise the byte is copied, except that EUC-JP output drops
		// 0x8E and 0x8F, which a reader would take for the start of a longer character.
		if (display())
			put_ascii('_');
		else if (out_jis || (b != 0x8E && b != 0x8F))
			put_ascii(b);
	}

	int guess(const unsigned char *p, size_t len, bool partial);
	size_t convert(const unsigned char *p, size_t len, bool partial, int *fl);
	void put_sjis(unsigned char c1, unsigned char c2);
	size_t flush_hold(bool partial);
	size_t feed(const unsigned char *p, size_t len, bool final);
};

// Detection of one chunk: which encodings it is valid in.
int KCCContext::guess(const unsigned char *p, size_t len, bool partial)
{
	// Both encodings are checked side by side, and each fails for good at its first bad byte. A4
	// A2 passes both, as one EUC-JP character or two Shift_JIS kana; 82 A0 passes only as
	// Shift_JIS.
	int r = 0;
	// Used as a state rather than a plain count: 2 (after 0x8E) takes one kana byte and returns to
	// 0, while 3 (after 0x8F) goes through 1 and so takes two bytes.
	int euc = 0;		// bytes still expected of an EUC-JP character
	bool euc_bad = false;
	int sjis = 0;		// 1: after a Shift_JIS first byte
	bool sjis_bad = false;
	bool sjis_double = false;

	auto examine = [&](unsigned char c) {
		if (c & 0x80)
			r |= KCC_F_8BIT;
		if (!euc_bad) {
			if (euc == 0) {
				if (is_euc_byte(c))
					euc = 1;
				else if (c == 0x8E)
					euc = 2;
				else if (c == 0x8F)
					euc = 3;	// JIS X 0212: two more bytes
				else if (c & 0x80)
					euc_bad = true;
			} else if (euc == 3) {
				if (is_euc_byte(c))
					euc = 1;
				else
					euc_bad = true;
			} else if (euc == 2) {
				if (c >= 0xA1 && c <= 0xDF)
					euc = 0;
				else
					euc_bad = true;
			} else {
				if (is_euc_byte(c))
					euc = 0;
				else
					euc_bad = true;
			}
		}
		if (!sjis_bad) {
			if (sjis == 0) {
				if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
					sjis = 1;
					// One double-byte character is enough to rule out text made of 8-bit kana
					// alone.
					sjis_double = true;
				} else if (c == 0x80 || c == 0xA0 || c >= 0xF0) {
					sjis_bad = true;
				}
			} else {
				if (is_sjis_trail(c))
					sjis = 0;
				else
					sjis_bad = true;
			}
		}
	};

	for (size_t i = 0; i < len;) {
		unsigned char c = p[i];
		if (c == ESC && gsmode != JIS_SO_KANA) {
			Escape e = match_escape(p + i, len - i);
			if (e.len > 0) {
				// The escape byte is shown to both checks because it may cut a double-byte
				// character short, which makes that encoding invalid.
				if (gsmode == JIS_ASCII)
					examine(c);
				r |= KCC_F_ESC;
				gsmode = e.guess_state;
				i += e.len;
				continue;
			}
			examine(c);
			i++;
			continue;
		}
		if (c == SO && gsmode == JIS_ASCII) {
			gsmode = JIS_SO_KANA;
			r |= KCC_F_ESC;
			i++;
			continue;
		}
		if (c == SI && gsmode == JIS_SO_KANA) {
			gsmode = JIS_ASCII;
			r |= KCC_F_ESC;
			i++;
			continue;
		}
		// Bytes inside a JIS escape state say nothing about the 8-bit encoding and are not
		// examined.
		if (gsmode == JIS_ASCII)
			examine(c);
		i++;
	}
	// A chunk cut inside a character may still be valid.
	if (!euc_bad && (euc == 0 || partial))
		r |= KCC_F_EUC;
	if (!sjis_bad && (sjis == 0 || partial)) {
		r |= KCC_F_SJIS;
		if (!sjis_double)
			r |= KCC_F_KANA8;
	}
	return r;
}

// Shift_JIS to JIS X 0208 (or, for the user-defined area, JIS X 0212).
void KCCContext::put_sjis(unsigned char c1, unsigned char c2)
{
	// One first byte covers two JIS rows, and second bytes above 0x9E belong to the second. For 82
	// A0, j1 is 2 * 130 - 225 = 35, raised to 36 (0x24), and j2 is 0xA0 - 0x7E = 0x22, giving 24
	// 22.
	int j1, j2;
	if (c1 < 0xA0)
		j1 = 2 * c1 - 225;
	else if (c1 < 0xF0)
		j1 = 2 * c1 - 353;
	else
		j1 = 2 * c1 - 447;
	if (c2 > 0x9E) {
		j1++;
		j2 = c2 - 0x7E;
	} else {
		// Second bytes skip 0x7F, hence the two offsets: 0x7E gives 0x5F and 0x80 gives 0x60,
		// without a gap.
		j2 = c2 < 0x80 ? c2 - 0x1F : c2 - 0x20;
	}
	if (c1 >= 0xF0)
		put_x0212((unsigned char)j1, (unsigned char)j2);
	else
		put_x0208((unsigned char)j1, (unsigned char)j2);
}

// Converts one run of bytes with the flags *fl (changed as candidates fall).
// Returns the bytes consumed: all of them unless partial, when a character or
// escape sequence cut at the end is left for the next run.
size_t KCCContext::convert(const unsigned char *p, size_t len, bool partial, int *fl)
{
	size_t i = 0;
	while (i < len) {
		unsigned char c = p[i];
		size_t avail = len - i;
		if (c == ESC && inmode != JIS_SO_KANA) {
			Escape e = match_escape(p + i, avail);
			if (e.len > 0) {
				*fl |= KCC_F_ESC;
				inmode = e.out_state;
				i += e.len;
				continue;
			}
			// A cut sequence is left for the next run. At the real end, or when nothing matches,
			// the escape byte is handled like any other byte below.
			if (e.len < 0 && partial)
				return i;
		}
		if (c == SO && inmode == JIS_ASCII) {
			*fl |= KCC_F_ESC;
			inmode = JIS_SO_KANA;
			i++;
			continue;
		}
		if (c == SI && inmode == JIS_SO_KANA) {
			inmode = JIS_ASCII;
			i++;
			continue;
		}
		if (inmode != JIS_ASCII) {
			// Control characters and high bytes are written without touching inmode, so a line end
			// does not end a double-byte state of the input.
			if (!is_jis_byte(c)) {
				if ((c & 0x80) && display())
					put_invalid(c);
				else
					put_ascii(c);
				i++;
			} else if (inmode == JIS_X0208 || inmode == JIS_X0212) {
				if (avail < 2) {
					if (partial)
						return i;
					put_invalid(c);
					i++;
				} else if (!is_jis_byte(p[i + 1] & 0x7F)) {
					// A lone byte: the byte after it (a line end) stays.
					put_invalid(c);
					i++;
				} else {
					// The second byte is accepted with or without its high bit, which is cleared
					// here.
					if (inmode == JIS_X0208)
						put_x0208(c, p[i + 1] & 0x7F);
					else
						put_x0212(c, p[i + 1] & 0x7F);
					i += 2;
				}
			} else {
				put_kana(c);
				i++;
			}
			continue;
		}
		if (c < 0x80) {
			put_ascii(c);
			i++;
			continue;
		}
		// Tested before Shift_JIS, so text for which both flags are still set is read as EUC-JP.
		if (*fl & KCC_F_EUC) {
			if (is_euc_byte(c) || c == 0x8E) {
				if (avail < 2) {
					if (partial)
						return i;
					put_invalid(c);
					i++;
				} else if (!is_euc_byte(p[i + 1])) {
					put_invalid(c);
					i++;
				} else {
					if (c == 0x8E)
						put_kana(p[i + 1] & 0x7F);
					else
						put_x0208(c & 0x7F, p[i + 1] & 0x7F);
					i += 2;
				}
			} else if (c == 0x8F) {
				// Counts 0x8F and the valid bytes after it, up to 3. With 8F B0 at the end of a
				// partial run it is 2 and the character is left for later; if a wrong byte
				// follows, only 0x8F is given up and the rest is read again.
				size_t have = 1;
				while (have < 3 && have < avail && is_euc_byte(p[i + have]))
					have++;
				if (have == 3) {
					put_x0212(p[i + 1] & 0x7F, p[i + 2] & 0x7F);
					i += 3;
				} else if (partial && i + have == len) {
					return i;
				} else {
					put_invalid(c);
					i++;
				}
			} else {
				put_invalid(c);
				i++;
			}
		} else if (*fl & (KCC_F_SJIS | KCC_F_KANA8)) {
			// Bytes 0xA1 to 0xDF are single kana in Shift_JIS and 8-bit kana alike. Any other high
			// byte means double-byte text, so the kana-only candidate falls.
			if ((*fl & KCC_F_SJIS) && !(c >= 0xA1 && c <= 0xDF)) {
				*fl &= ~KCC_F_KANA8;
				if (!is_sjis_lead(c)) {
					put_invalid(c);
					i++;
				} else if (avail < 2) {
					if (partial)
						return i;
					put_invalid(c);
					i++;
				} else if (!is_sjis_trail(p[i + 1])) {
					put_invalid(c);
					i++;
				} else {
					put_sjis(c, p[i + 1]);
					i += 2;
				}
			} else if (c >= 0xA1 && c <= 0xDF) {
				put_kana(c & 0x7F);
				i++;
			} else {
				put_invalid(c);
				i++;
			}
		} else {
			// No candidate is left. Outside display mode the byte is copied as it is, even 0x8E or
			// 0x8F.
			if (display())
				put_invalid(c);
			else
				put_ascii(c);
			i++;
		}
	}
	return i;
}

// Converts the held chunks with the flags as they stand.
size_t KCCContext::flush_hold(bool partial)
{
	if (hold.empty())
		return 0;
	std::string held;
	held.swap(hold);
	int fl = flags;
	size_t done = convert((const unsigned char *)held.data(), held.size(),
			      partial && hold_partial, &fl);
	// Takes over from convert only a newly seen escape and the loss of candidates; the other bits
	// stay as they were.
	flags = (flags | (fl & KCC_F_ESC)) & (fl | ~KCC_F_CANDIDATES);
	hold_partial = false;
	return held.size() - done;
}

size_t KCCContext::feed(const unsigned char *p, size_t len, bool final)
{
	size_t n = 0;
	// The input ends at a NUL and, outside display mode, also at 0xFF.
	while (n < len && p[n] != '\0' && (display() || p[n] != 0xFF))
		n++;
	bool ended = n < len && p[n] != '\0';  // stopped at 0xFF
	if (ended)
		final = true;
	// In display mode each feed detects the encoding afresh, so one string does not influence the
	// next.
	if (display())
		flags = init_flags;

	size_t pos = 0;
	size_t left = 0;	// bytes of the end left unconsumed
	while (pos < n) {
		const unsigned char *nl = (const unsigned char *)memchr(p + pos, '\n', n - pos);
		size_t end = nl ? (size_t)(nl - p) + 1 : n;
		const unsigned char *chunk = p + pos;
		size_t clen = end - pos;
		// Only a last piece without a line end, in a feed that is not final, may stop inside a
		// character.
		bool partial = !final && !nl;
		pos = end;

		bool undecided_both = (flags & (KCC_F_EUC | KCC_F_SJIS)) ==
				      (KCC_F_EUC | KCC_F_SJIS);
		// Guessing goes on until a high byte has been seen and at most one of EUC-JP and Shift_JIS
		// remains, or until KCC_F_DECIDE stops it.
		if ((!(flags & KCC_F_8BIT) && (flags & KCC_F_CANDIDATES)) ||
		    (undecided_both && !(flags & KCC_F_DECIDE))) {
			int r = guess(chunk, clen, partial);
			flags = (flags | (r & (KCC_F_8BIT | KCC_F_ESC))) &
				(r | ~KCC_F_CANDIDATES);
			if ((flags & KCC_F_8BIT) &&
			    (flags & (KCC_F_EUC | KCC_F_SJIS)) == (KCC_F_EUC | KCC_F_SJIS)) {
				// The hold has a size limit. When a chunk no longer fits, the decision is forced,
				// and convert then prefers EUC-JP.
				if (hold.size() + clen <= KCC_HOLD_SIZE) {
					hold.append((const char *)chunk, clen);
					hold_partial = partial;
					continue;
				}
				flags |= KCC_F_DECIDE;
			}
		}
		// Held chunks come earlier in the input, so they must be written before this one, now with
		// the flags it has settled.
		if (!hold.empty())
			flush_hold(false);
		int fl = flags;
		size_t done = convert(chunk, clen, partial, &fl);
		flags = (flags | (fl & KCC_F_ESC)) & (fl | ~KCC_F_CANDIDATES);
		left = clen - done;
	}
	if (!hold.empty()) {
		// Still undecided at the end: EUC-JP.
		int saved = flags & KCC_F_DECIDE;
		// convert picks EUC-JP because both flags are set. The decide bit is put back afterwards,
		// so later input can still settle the question.
		flags |= KCC_F_DECIDE;
		left = flush_hold(!final);
		flags = (flags & ~KCC_F_DECIDE) | saved;
	}
	// After 0xFF the rest of the data is dropped and counts as consumed.
	if (ended)
		return len;
	// The caller must pass the unconsumed end again in front of the next data: 41 B0 in a feed
	// that is not final writes "A" and returns 1.
	return n - left;
}

KCCContext *kcc_context_new(const char *outcode, const char *incode, int options)
{
	KCCContext *ctx = new KCCContext;
	// NULL or "EUC" selects EUC-JP output; any other name selects JIS.
	ctx->out_jis = outcode && g_ascii_strcasecmp(outcode, "EUC") != 0;
	ctx->options = options;
	bool sjis = incode && g_ascii_strcasecmp(incode, "SJIS") == 0;
	// Only "SJIS" narrows the candidates from the start; NULL or any other name leaves the
	// detection open.
	ctx->init_flags = sjis ? KCC_F_SJIS : (KCC_F_EUC | KCC_F_SJIS | KCC_F_KANA8);
	ctx->flags = ctx->init_flags;
	return ctx;
}

void kcc_context_free(KCCContext *ctx)
{
	delete ctx;
}

// Appends to out and returns the number of bytes consumed, which may be less than len.
size_t kcc_context_feed(KCCContext *ctx, std::string &out, const char *data,
			size_t len, bool final)
{
	if (!ctx || !data)
		return 0;
	ctx->out = &out;
	size_t done = ctx->feed((const unsigned char *)data, len, final);
	ctx->out = nullptr;
	return done;
}

int kcc_context_flags(const KCCContext *ctx)
{
	return ctx ? ctx->flags : 0;
}

int kcc_context_jis_state(const KCCContext *ctx)
{
	return ctx ? ctx->inmode : 0;
}

int KCC_filter(std::string &out, const char *outcode, const char *in,
	       const char *incode, int, int, int)
{
	// Cleared before in is read, so in must not point into out.
	out.clear();
	if (!in)
		return 0;
	// A fresh context per call: nothing carries over between strings, and the three unnamed
	// arguments have no effect.
	KCCContext ctx;
	ctx.out_jis = outcode && g_ascii_strcasecmp(outcode, "EUC") != 0;
	bool sjis = incode && g_ascii_strcasecmp(incode, "SJIS") == 0;
	ctx.init_flags = sjis ? KCC_F_SJIS : (KCC_F_EUC | KCC_F_SJIS | KCC_F_KANA8);
	ctx.flags = ctx.init_flags;
	ctx.out = &out;
	// Only a hint to save reallocations; escape sequences may make the result longer.
	out.reserve(strlen(in) * 2 + 1);
	ctx.feed((const unsigned char *)in, strlen(in), true);
	return ctx.flags & 0xFF;
}
