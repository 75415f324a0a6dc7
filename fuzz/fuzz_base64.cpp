// Base64 from outside: the line decoder and the streaming decoder stay in
// their output bounds, and the stream gives the same bytes however the
// text is cut when it holds no padding (the first byte chooses the cut).
#include "base/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Bytes from feeding the pieces; "-" prefix marks a failed call.
std::string feed(const std::string &a, const std::string &b)
{
	Base64Decoder *dec = base64_decoder_new();
	std::string out;
	for (const std::string *piece : {&a, &b}) {
		std::string buf(piece->size() / 4 * 3 + 6, '\0');
		int n = base64_decoder_decode(dec, piece->c_str(),
					      reinterpret_cast<guchar *>(buf.data()));
		if (n < 0) {
			out = "-";
			break;
		}
		out.append(buf.data(), n);
	}
	base64_decoder_free(dec);
	return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
	text = text.c_str();

	std::string line_out(text.size() / 4 * 3 + 3, '\0');
	if (from64tobits(line_out.data(), text.c_str()) > static_cast<int>(line_out.size()))
		abort();

	size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
	std::string whole = feed(text, "");
	std::string split = feed(text.substr(0, cut), text.substr(cut));
	// Without padding (which ends the data of one call) the cut changes
	// nothing.
	if (text.find('=') == std::string::npos && whole != split)
		abort();
	return 0;
}
