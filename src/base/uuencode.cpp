/*
 * Turns one uuencoded line into bytes: the first character gives the byte count, then groups of
 * four characters with six bits each are packed into three bytes, and a short last group yields
 * fewer.
 */
#include "base/uuencode.h"

#include "base/defs.h"

namespace {

// Value of a uuencoded character; "`" stands for 0 as the space does.
inline int uu_value(unsigned char c)
{
	return c == '`' ? 0 : c - ' ';
}

inline bool is_line_end(char c)
{
	return c == '\0' || c == '\r' || c == '\n';
}

} // namespace

int fromuutobits(char *out, const char *in)
{
	return_val_if_fail(out != nullptr, -1);
	return_val_if_fail(in != nullptr, -1);

	if (is_line_end(in[0]))
		return -2;
	int outlen = uu_value(in[0]);
	if (outlen < 0 || outlen > UU_MAX_LINE_BYTES)
		return -2;
	if (outlen == 0)
		return 0;
	in++;

	// Characters needed, rounded up: 1 byte takes 2, 2 take 3, 3 take 4 and 45 take 60.
	int inlen = (outlen * 4 + 2) / 3;
	int len = 0;

	for (; inlen > 0; inlen -= 4) {
		int v[4] = {0, 0, 0, 0};
		int count = inlen < 4 ? inlen : 4;

		for (int i = 0; i < count; i++) {
			if (is_line_end(in[i]))
				return -3;
			v[i] = uu_value(in[i]);
			if (v[i] < 0 || v[i] >= 64)
				return -1;
		}
		// count is at least 2: (4n + 2) / 3 leaves no group of one.
		out[len++] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
		if (count >= 3)
			out[len++] = static_cast<char>(((v[1] << 4) & 0xf0) | (v[2] >> 2));
		if (count >= 4)
			out[len++] = static_cast<char>(((v[2] << 6) & 0xc0) | v[3]);
		in += count;
	}

	return len == outlen ? len : -3;
}
