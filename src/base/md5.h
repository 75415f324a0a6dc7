#pragma once
// MD5 (RFC 1321) for the APOP login and HMAC-MD5 (RFC 2104) for SMTP AUTH
// CRAM-MD5. The program's own code, so the digests need no crypto library.

#include <cstddef>
#include <cstdint>

struct MD5Context {
	uint32_t state[4];     // the chaining words A, B, C, D
	uint64_t count;        // bytes processed
	unsigned char buf[64]; // partial block
	unsigned int buf_len;  // bytes in buf
	bool finalized;
	unsigned char digest[16]; // valid once finalized
};

void md5_init(MD5Context *ctx);
// Adds len bytes; does nothing once the context is finalized.
void md5_update(MD5Context *ctx, const unsigned char *data, size_t len);
// Finalizes the context the first time and copies the 16-byte digest;
// later calls copy the same digest.
void md5_final(unsigned char digest[16], MD5Context *ctx);

// MD5 of the string's bytes (without the NUL) as 32 lowercase hexadecimal
// characters and a NUL: out holds at least 33 bytes.
void md5_hex_digest(char *out, const unsigned char *input);

// HMAC-MD5 of text under key (block size 64; a longer key is first replaced
// by its digest).
void md5_hmac(unsigned char digest[16], const unsigned char *text, int text_len,
	      const unsigned char *key, int key_len);
// The same as 32 lowercase hexadecimal characters and a NUL (33 bytes).
void md5_hex_hmac(char *hexdigest, const unsigned char *text, int text_len,
		  const unsigned char *key, int key_len);
