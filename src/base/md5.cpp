/*
 * Computes MD5 digests incrementally and builds HMAC-MD5 on top of them. A context goes through
 * md5_init, any number of md5_update calls and md5_final; input collects in its buffer until 64
 * bytes can go through md5_transform, which folds them into the four state words. The HMAC runs
 * two such passes over one context, and the hex variants turn the 16 digest bytes into text.
 */
#include "base/md5.h"

#include "base/defs.h"

#include <cstring>

namespace {

constexpr int MD5_BLOCK = 64;

// n must lie between 1 and 31, since a shift by 32 is undefined; the table S holds 4 to 23.
inline uint32_t rotl(uint32_t x, int n)
{
	return (x << n) | (x >> (32 - n));
}

// Per-round shift amounts and the sine table of the standard.
constexpr int S[64] = {
	7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
	5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
	4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
	6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21
};

constexpr uint32_t K[64] = {
	0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
	0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
	0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
	0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
	0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
	0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
	0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
	0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
	0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
	0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
	0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
};

void md5_transform(uint32_t state[4], const unsigned char block[MD5_BLOCK])
{
	uint32_t x[16];
	// Assembles little-endian words byte by byte, so the host's byte order and the alignment of
	// block do not matter: 01 02 03 04 gives 0x04030201.
	for (int i = 0; i < 16; i++)
		x[i] = static_cast<uint32_t>(block[i * 4]) |
		       (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
		       (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
		       (static_cast<uint32_t>(block[i * 4 + 3]) << 24);

	uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
	for (int i = 0; i < 64; i++) {
		uint32_t f;
		int g;
		// Each group of 16 steps has its own mixing function and its own order of reading the
		// words: step 16 takes word 1, step 32 word 5 and step 48 word 0.
		if (i < 16) {
			f = (b & c) | (~b & d);
			g = i;
		} else if (i < 32) {
			f = (b & d) | (c & ~d);
			g = (5 * i + 1) % 16;
		} else if (i < 48) {
			f = b ^ c ^ d;
			g = (3 * i + 5) % 16;
		} else {
			f = c ^ (b | ~d);
			g = (7 * i) % 16;
		}
		// The order matters: c must take the old b before b is replaced, and tmp keeps the old d
		// that becomes the next a.
		uint32_t tmp = d;
		d = c;
		c = b;
		b = b + rotl(a + f + K[i] + x[g], S[i]);
		a = tmp;
	}
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
}

void to_hex(char *out, const unsigned char digest[16])
{
	static const char hex[] = "0123456789abcdef";
	for (int i = 0; i < 16; i++) {
		out[i * 2] = hex[digest[i] >> 4];
		out[i * 2 + 1] = hex[digest[i] & 0x0f];
	}
	out[32] = '\0';
}

} // namespace

void md5_init(MD5Context *ctx)
{
	return_if_fail(ctx != nullptr);
	ctx->state[0] = 0x67452301;
	ctx->state[1] = 0xefcdab89;
	ctx->state[2] = 0x98badcfe;
	ctx->state[3] = 0x10325476;
	ctx->count = 0;
	ctx->buf_len = 0;
	ctx->finalized = false;
	memset(ctx->buf, 0, sizeof(ctx->buf));
	memset(ctx->digest, 0, sizeof(ctx->digest));
}

void md5_update(MD5Context *ctx, const unsigned char *data, size_t len)
{
	return_if_fail(ctx != nullptr);
	// Tested before the null check on data, so a null pointer with length 0 is accepted.
	if (ctx->finalized || len == 0)
		return;
	return_if_fail(data != nullptr);

	ctx->count += len;
	// A partial block is completed first. With 10 bytes held and 100 arriving, 54 fill the block
	// and the other 46 end up in the buffer. On return buf_len is below 64, which the padding in
	// md5_final relies on.
	if (ctx->buf_len > 0) {
		size_t n = MD5_BLOCK - ctx->buf_len;
		if (n > len)
			n = len;
		memcpy(ctx->buf + ctx->buf_len, data, n);
		ctx->buf_len += n;
		data += n;
		len -= n;
		if (ctx->buf_len < MD5_BLOCK)
			return;
		md5_transform(ctx->state, ctx->buf);
		ctx->buf_len = 0;
	}
	for (; len >= MD5_BLOCK; len -= MD5_BLOCK, data += MD5_BLOCK)
		md5_transform(ctx->state, data);
	memcpy(ctx->buf, data, len);
	ctx->buf_len = len;
}

void md5_final(unsigned char digest[16], MD5Context *ctx)
{
	return_if_fail(ctx != nullptr);
	return_if_fail(digest != nullptr);

	if (!ctx->finalized) {
		// Taken before padding, because the md5_update calls below raise count as well.
		uint64_t bits = ctx->count * 8;
		unsigned char pad[MD5_BLOCK * 2] = {0x80};
		// Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes held it
		// adds 53; with 60 held it adds 60 and the message runs into one more block. At least the
		// 0x80 byte is added each time.
		size_t padlen = (ctx->buf_len < 56) ? 56 - ctx->buf_len : 120 - ctx->buf_len;
		unsigned char lenbytes[8];

		for (int i = 0; i < 8; i++)
			lenbytes[i] = static_cast<unsigned char>(bits >> (8 * i));
		md5_update(ctx, pad, padlen);
		md5_update(ctx, lenbytes, 8);
		for (int i = 0; i < 4; i++)
			for (int j = 0; j < 4; j++)
				ctx->digest[i * 4 + j] =
					static_cast<unsigned char>(ctx->state[i] >> (8 * j));
		// Set after the two updates, since md5_update ignores a finalized context.
		ctx->finalized = true;
	}
	memcpy(digest, ctx->digest, 16);
}

void md5_hex_digest(char *out, const unsigned char *input)
{
	MD5Context ctx;
	unsigned char digest[16];

	return_if_fail(out != nullptr);
	return_if_fail(input != nullptr);

	md5_init(&ctx);
	md5_update(&ctx, input, strlen(reinterpret_cast<const char *>(input)));
	md5_final(digest, &ctx);
	to_hex(out, digest);
}

void md5_hmac(unsigned char digest[16], const unsigned char *text, int text_len,
	      const unsigned char *key, int key_len)
{
	MD5Context ctx;
	unsigned char keybuf[16];
	unsigned char k_ipad[MD5_BLOCK];
	unsigned char k_opad[MD5_BLOCK];

	return_if_fail(digest != nullptr);
	return_if_fail(text != nullptr || text_len == 0);
	return_if_fail(key != nullptr || key_len == 0);
	return_if_fail(text_len >= 0 && key_len >= 0);

	// A key of exactly 64 bytes is used as it is; shorter ones are filled up with zeros below.
	if (key_len > MD5_BLOCK) {
		md5_init(&ctx);
		md5_update(&ctx, key, key_len);
		md5_final(keybuf, &ctx);
		key = keybuf;
		key_len = 16;
	}

	memset(k_ipad, 0, sizeof(k_ipad));
	memset(k_opad, 0, sizeof(k_opad));
	if (key_len > 0) {
		memcpy(k_ipad, key, key_len);
		memcpy(k_opad, key, key_len);
	}
	for (int i = 0; i < MD5_BLOCK; i++) {
		k_ipad[i] ^= 0x36;
		k_opad[i] ^= 0x5c;
	}

	md5_init(&ctx);
	md5_update(&ctx, k_ipad, MD5_BLOCK);
	md5_update(&ctx, text, text_len);
	md5_final(digest, &ctx);

	// The second pass reads the inner digest from digest and then overwrites it with the final
	// one. md5_init has to run again, as the context is still marked finalized.
	md5_init(&ctx);
	md5_update(&ctx, k_opad, MD5_BLOCK);
	md5_update(&ctx, digest, 16);
	md5_final(digest, &ctx);
}

void md5_hex_hmac(char *hexdigest, const unsigned char *text, int text_len,
		  const unsigned char *key, int key_len)
{
	unsigned char digest[16];

	return_if_fail(hexdigest != nullptr);
	md5_hmac(digest, text, text_len, key, key_len);
	to_hex(hexdigest, digest);
}
