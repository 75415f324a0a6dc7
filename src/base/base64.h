#pragma once
// Base64 with the standard alphabet: encoding of whole values, a line
// decoder (SMTP AUTH challenges, "b" header words) and a streaming decoder
// for base64 message parts fed any number of lines at a time.

#include <glib.h>

// The 64 characters, in value order.
extern const char base64digits[];
// Value 0..63 of each ASCII code of the alphabet, 255 for every other code.
extern const unsigned char base64val[128];

// Encodes inlen bytes with "=" padding and no line breaks, then a NUL.
// out needs 4 characters per started group of 3 bytes, plus 1.
void to64frombits(unsigned char *out, const unsigned char *in, int inlen);

// Decodes one line: a leading "+ " (server continuation) is skipped, a line
// that then begins with CR or LF gives 0. Groups of four are decoded until a
// group ends in "=" or the next character is NUL, CR or LF. A bad group gives
// -1 (bytes written before it stay written), so does an empty string.
// out needs 3 bytes per 4 input characters. Result: bytes written.
int from64tobits(char *out, const char *in);

struct Base64Decoder {
	int buf_len;   // characters buffered, 0..4
	char buf[4];
};

// A new zeroed decoder; free with base64_decoder_free.
Base64Decoder *base64_decoder_new(void);
void base64_decoder_free(Base64Decoder *decoder);

// Feeds a NUL-terminated text of any length (line ends are skipped); returns
// the bytes written to out, or -1 on a character outside the alphabet (the
// decoder then keeps the state it had before the call). A group with "=" ends
// the data: the rest of this text is ignored and the decoder starts afresh on
// the next call. out needs 3 bytes per 4 characters of buffered plus new text.
int base64_decoder_decode(Base64Decoder *decoder, const char *in, guchar *out);
