/*
 * Decodes encoded words in mail header values and quoted-printable body lines. The header splitter
 * walks the string once, switching between plain text up to the next "=?" and runs of encoded
 * words, and hands each word's text to the decoder that its encoding letter selects. The joined
 * string form is built from those same segments. Both quoted-printable decoders rely on one helper
 * that turns a pair of hex digits into a byte. Charset names are carried along but never applied
 * here, and no state is kept between calls.
 */
#include "base/unmime.h"

#include "base/base64.h"
#include "base/defs.h"

#include <cstring>

namespace {

inline bool is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void add_plain(std::vector<UnMimeSegment> &segs, const char *p, size_t len)
{
	if (len == 0)
		return;
	// After a rejected "=?" the text behind it joins the plain run before it.
	if (!segs.empty() && !segs.back().encoded)
		segs.back().text.append(p, len);
	else
		segs.push_back({std::string(p, len), std::string(), false});
}

std::string decode_q(const char *p, size_t len)
{
	std::string out;
	out.reserve(len);
	for (size_t i = 0; i < len; i++) {
		unsigned char byte;
		// The length test keeps both digits inside the word, because p is not terminated at len.
		if (p[i] == '=' && i + 2 < len &&
		    qp_char(p[i + 1], p[i + 2], &byte) == 0) {
			out += static_cast<char>(byte);
			i += 2;
		} else if (p[i] == '_') {
			out += ' ';
		} else {
			out += p[i];
		}
	}
	return out;
}

std::string decode_b(const char *p, size_t len)
{
	// The line decoder needs a terminated line that ends with the word.
	std::string in(p, len);
	// Whole groups of four give three bytes each, plus three for a partial group: 10 characters
	// reserve 9 bytes.
	std::string out(len / 4 * 3 + 3, '\0');
	int n = from64tobits(out.data(), in.c_str());
	if (n < 0)
		return std::string();
	out.resize(n);
	return out;
}

} // namespace

std::vector<UnMimeSegment> unmime_header_segments(const char *str)
{
	std::vector<UnMimeSegment> segs;

	if (str == nullptr)
		return segs;

	const char *p = str;
	for (;;) {
		const char *start = strstr(p, "=?");
		if (start == nullptr) {
			add_plain(segs, p, strlen(p));
			break;
		}
		add_plain(segs, p, start - p);

		// A run of encoded words, each directly after the previous one or
		// after white space only.
		for (;;) {
			const char *cs = start + 2;
			const char *q = strchr(cs, '?');
			// The encoding must be one character between two question marks; testing q[1] first
			// keeps q[2] from being read past the NUL.
			if (q == nullptr || q[1] == '\0' || q[2] != '?') {
				// Not a word: drop the "=?" and go on as plain text.
				p = start + 2;
				break;
			}
			char enc = g_ascii_tolower(q[1]);
			const char *text = q + 3;
			const char *end = strstr(text, "?=");
			size_t text_len = end ? static_cast<size_t>(end - text) : strlen(text);

			UnMimeSegment seg{std::string(), std::string(cs, q - cs), true};
			if (enc == 'q')
				seg.text = decode_q(text, text_len);
			else if (enc == 'b')
				seg.text = decode_b(text, text_len);
			else
				seg.text.assign(text, text_len);
			segs.push_back(std::move(seg));

			// p stays directly after the word while next looks ahead, so white space before plain
			// text is kept.
			p = end ? end + 2 : text + text_len;
			const char *next = p;
			while (is_space(*next))
				next++;
			if (next[0] == '=' && next[1] == '?') {
				start = next;
				continue;
			}
			break;
		}
		if (*p == '\0')
			break;
	}
	return segs;
}

std::string UnMimeHeader(const char *str)
{
	std::string out;
	for (const UnMimeSegment &seg : unmime_header_segments(str))
		out += seg.text;
	return out;
}

int unhex(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

int qp_char(unsigned char c1, unsigned char c2, unsigned char *out)
{
	int hi = unhex(c1);
	int lo = unhex(c2);
	if (hi < 0 || lo < 0)
		return 1;
	*out = static_cast<unsigned char>((hi << 4) | lo);
	return 0;
}

gboolean DoOneQPLine(char **str, gboolean mbox, gboolean prevresult)
{
	(void)mbox;
	(void)prevresult;
	return_val_if_fail(str != nullptr && *str != nullptr, FALSE);

	char *r = *str; // read position
	char *w = *str; // write position, never ahead of r
	gboolean soft = FALSE;

	while (*r != '\0') {
		if (*r != '=') {
			*w++ = *r++;
			continue;
		}
		// The line break is consumed too: "ab=" CR LF gives "ab" and TRUE.
		if (r[1] == '\0' || r[1] == '\r' || r[1] == '\n') {
			soft = TRUE;
			r++;
			if (*r == '\r')
				r++;
			if (*r == '\n')
				r++;
			continue;
		}
		unsigned char byte;
		// r[1] is not NUL here, so r[2] may be read. An "=" without two hex digits is copied as it
		// stands.
		if (r[2] != '\0' && qp_char(r[1], r[2], &byte) == 0) {
			*w++ = static_cast<char>(byte);
			r += 3;
			continue;
		}
		*w++ = *r++;
	}
	*w = '\0';
	*str = w;
	return soft;
}
