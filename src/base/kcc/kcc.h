#pragma once
// The Japanese code converter: JIS (ISO-2022-JP and relatives), EUC-JP and
// Shift_JIS, mapped by arithmetic (no tables). It detects by itself which
// encoding unlabelled 8-bit input is in and follows JIS escape sequences in
// any input.

#include <cstddef>
#include <string>

// Undecided 8-bit text is held up to this many bytes waiting for a later line
// to tell EUC-JP from Shift_JIS; past it the text is taken as EUC-JP.
constexpr size_t KCC_HOLD_SIZE = 8192;

// Detection flags, one word per conversion.
enum {
	KCC_F_8BIT = 0x01,	// an 8-bit byte was seen
	KCC_F_ESC = 0x02,	// a JIS escape sequence or shift code was seen
	KCC_F_DECIDE = 0x08,	// decide now
	KCC_F_EUC = 0x10,	// may be EUC-JP
	KCC_F_SJIS = 0x40,	// may be Shift_JIS
	KCC_F_KANA8 = 0x80,	// may be 8-bit half-width kana
	KCC_F_CANDIDATES = 0xF0
};

// Options of a conversion context.
enum {
	// For display: a 0xFF byte does not end the input, bytes that cannot be
	// converted come out as "_", and every feed starts its detection afresh
	// (one bad line never spoils the lines after it).
	KCC_OPT_DISPLAY = 0x01
};

struct KCCContext;

// A new context converting to outcode ("EUC" or "JISBB") from incode ("SJIS"
// means Shift_JIS, any other name automatic detection). Free it with
// kcc_context_free.
KCCContext *kcc_context_new(const char *outcode, const char *incode, int options);
void kcc_context_free(KCCContext *ctx);

// Converts len bytes of data (stopping at a NUL) and appends the result to
// out. Unless final, a character or escape sequence cut at the end is left
// unconsumed: the result is the number of bytes consumed, and the caller
// passes the rest again in front of the next data. With final set everything
// is consumed (a cut character is written as an invalid byte).
size_t kcc_context_feed(KCCContext *ctx, std::string &out, const char *data,
			size_t len, bool final);

// Detection flags as they stand (KCC_F_*).
int kcc_context_flags(const KCCContext *ctx);
// The input's JIS shift state: 0 in ASCII, else inside a JIS set.
int kcc_context_jis_state(const KCCContext *ctx);

// Whole-string conversion: converts the NUL-terminated input (which also ends
// at a 0xFF byte) from incode to outcode, replacing out. Output codes "EUC"
// and "JISBB" (ESC $ B, ESC ( B); JIS output is not closed with a return to
// ASCII. Never reads past the input's NUL. Result: the final detection flags
// (non-negative). The trailing integers are unused options, always 0.
int KCC_filter(std::string &out, const char *outcode, const char *in,
	       const char *incode, int bsmode = 0, int level = 0, int width = 0);
