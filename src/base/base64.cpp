/*
 * Converts bytes to base64 text and back. Both decoders turn each group of four characters into
 * one to three bytes, looking characters up through decode64(), which gives BAD for whatever is
 * not in the alphabet. Padding is not in the table either, so they test for "=" before they rely
 * on a lookup. The line decoder keeps no state and needs whole groups, while the streaming one
 * carries an unfinished group from call to call in its Base64Decoder. Neither adds a NUL to its
 * output, so callers must use the returned length.
 */
#include "base/base64.h"

#include "base/defs.h"

#include <cstring>

const char base64digits[] =
	"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lies outside 0..63, so it can't be mistaken for a digit's value.
#define BAD 255
// Must stay the exact inverse of base64digits, or encoded text will not decode to the same bytes.
const unsigned char base64val[128] = {
	BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD,
	BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD,
	BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD, BAD,  62, BAD, BAD, BAD,  63,
	 52,  53,  54,  55,  56,  57,  58,  59,  60,  61, BAD, BAD, BAD, BAD, BAD, BAD,
	BAD,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,
	 15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25, BAD, BAD, BAD, BAD, BAD,
	BAD,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,
	 41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51, BAD, BAD, BAD, BAD, BAD
};

namespace {

// Value of an alphabet character, BAD for anything else (8-bit bytes too).
inline unsigned char decode64(unsigned char c)
{
	return c < 128 ? base64val[c] : BAD;
}

inline bool is_line_end(char c)
{
	return c == '\0' || c == '\r' || c == '\n';
}

} // namespace

void to64frombits(unsigned char *out, const unsigned char *in, int inlen)
{
	return_if_fail(out != nullptr);
	// Three bytes are split into four 6-bit values. "Man" (77, 97, 110) gives 19, 22, 5 and 46,
	// which is "TWFu".
	for (; inlen >= 3; inlen -= 3) {
		*out++ = base64digits[in[0] >> 2];
		*out++ = base64digits[((in[0] << 4) & 0x30) | (in[1] >> 4)];
		*out++ = base64digits[((in[1] << 2) & 0x3c) | (in[2] >> 6)];
		*out++ = base64digits[in[2] & 0x3f];
		in += 3;
	}
	// One or two bytes are left over, and the missing bits are taken as zero: "M" becomes "TQ=="
	// and "Ma" becomes "TWE=".
	if (inlen > 0) {
		unsigned char fragment;

		*out++ = base64digits[in[0] >> 2];
		fragment = (in[0] << 4) & 0x30;
		if (inlen > 1)
			fragment |= in[1] >> 4;
		*out++ = base64digits[fragment];
		*out++ = (inlen < 2) ? '=' : base64digits[(in[1] << 2) & 0x3c];
		*out++ = '=';
	}
	*out = '\0';
}

int from64tobits(char *out, const char *in)
{
	int len = 0;
	unsigned char digit1, digit2, digit3, digit4;

	return_val_if_fail(out != nullptr, -1);
	return_val_if_fail(in != nullptr, -1);

	// in[1] is read only when in[0] is "+", so an empty string is not overrun.
	if (in[0] == '+' && in[1] == ' ')
		in += 2;
	// A blank line gives 0, but an empty string goes on into the loop, where its NUL is no digit
	// and gives -1.
	if (*in == '\r' || *in == '\n')
		return 0;

	do {
		// Stop at the first character that breaks the group, so a short
		// line is never read past its NUL.
		digit1 = in[0];
		if (decode64(digit1) == BAD)
			return -1;
		digit2 = in[1];
		if (decode64(digit2) == BAD)
			return -1;
		digit3 = in[2];
		if (digit3 != '=' && decode64(digit3) == BAD)
			return -1;
		digit4 = in[3];
		if (digit4 != '=' && decode64(digit4) == BAD)
			return -1;
		in += 4;
		*out++ = (decode64(digit1) << 2) | (decode64(digit2) >> 4);
		++len;
		// Padding decides how many bytes the group holds: "TQ==" gives one, "TWE=" two and "TWFu"
		// three.
		if (digit3 != '=') {
			*out++ = ((decode64(digit2) << 4) & 0xf0) | (decode64(digit3) >> 2);
			++len;
			if (digit4 != '=') {
				*out++ = ((decode64(digit3) << 6) & 0xc0) | decode64(digit4);
				++len;
			}
		}
	} while (digit4 != '=' && !is_line_end(*in));

	return len;
}

Base64Decoder *base64_decoder_new(void)
{
	// The braces zero the struct; decoding relies on buf_len starting at 0.
	return new Base64Decoder{};
}

void base64_decoder_free(Base64Decoder *decoder)
{
	delete decoder;
}

int base64_decoder_decode(Base64Decoder *decoder, const char *in, guchar *out)
{
	int len = 0;
	int buf_len;
	char buf[4];

	return_val_if_fail(decoder != nullptr, -1);
	return_val_if_fail(in != nullptr, -1);
	return_val_if_fail(out != nullptr, -1);

	// Work on copies and store them back only on the successful returns. That is what leaves the
	// decoder unchanged when a bad character gives -1, though bytes may already have been written
	// to out.
	buf_len = decoder->buf_len;
	memcpy(buf, decoder->buf, sizeof(buf));

	for (;;) {
		while (buf_len < 4) {
			char c = *in;

			// The text ended inside a group, so keep what there is for the next call. Feeding "TW"
			// returns 0 with two characters kept; "Fu" then completes the group and returns 3.
			if (c == '\0') {
				decoder->buf_len = buf_len;
				memcpy(decoder->buf, buf, sizeof(buf));
				return len;
			}
			++in;
			if (c == '\r' || c == '\n')
				continue;
			if (c != '=' && decode64(static_cast<unsigned char>(c)) == BAD)
				return -1;
			buf[buf_len++] = c;
		}

		// A group starting with padding is no data: the decoder stays full
		// and yields nothing more.
		if (buf[0] == '=' || buf[1] == '=') {
			// buf_len is 4 here, so the next call skips the filling loop, comes straight back to
			// this test and returns 0.
			decoder->buf_len = buf_len;
			memcpy(decoder->buf, buf, sizeof(buf));
			return len;
		}

		unsigned char v0 = decode64(buf[0]);
		unsigned char v1 = decode64(buf[1]);
		unsigned char v2 = buf[2] == '=' ? 0 : decode64(buf[2]);
		unsigned char v3 = buf[3] == '=' ? 0 : decode64(buf[3]);

		*out++ = static_cast<guchar>((v0 << 2) | (v1 >> 4));
		++len;
		if (buf[2] != '=') {
			*out++ = static_cast<guchar>(((v1 << 4) & 0xf0) | (v2 >> 2));
			++len;
			if (buf[3] != '=') {
				*out++ = static_cast<guchar>(((v2 << 6) & 0xc0) | v3);
				++len;
			}
		}

		if (buf[2] == '=' || buf[3] == '=') {
			// Only the count needs clearing, since buf is never read beyond it. "TQ==TWFu" in one
			// call therefore gives a single byte, and the next call starts a new group.
			decoder->buf_len = 0;
			return len;
		}
		buf_len = 0;
	}
}
