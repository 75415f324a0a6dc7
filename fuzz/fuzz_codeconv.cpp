// Charset conversion of outside text: header words, the Japanese converter
// and the display converters fed in two pieces. Nothing may crash, leak or
// give invalid UTF-8 for display.
#include "base/codeconv.h"
#include "base/kcc/kcc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <string>

namespace {

const char *outgoing = "UTF-8";
const char *get_outgoing(void)
{
	return outgoing;
}

void check_utf8(const std::string &s)
{
	if (!g_utf8_validate(s.data(), s.size(), nullptr))
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const char *const charsets[] = {
		nullptr, "ISO-2022-JP", "Shift_JIS", "EUC-JP", "US-ASCII", "ISO-8859-1",
		"UTF-8", "KOI8-R", "ISO-2022-KR", "Big5", "GB18030", "x-unknown",
	};
	if (size < 2)
		return 0;
	// The first byte picks the charset and the cut; the rest is the text.
	const char *cs = charsets[data[0] % (sizeof charsets / sizeof charsets[0])];
	std::string text((const char *)data + 1, size - 1);
	text = text.c_str();  // the converters take NUL-terminated text
	size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);

	check_utf8(conv_unmime_header(text.c_str()));

	CodeConverter *conv = conv_code_converter_new(cs);
	std::string out, all;
	conv_convert(conv, out, text.substr(0, cut).c_str());
	check_utf8(out);
	all += out;
	conv_convert(conv, out, text.substr(cut).c_str());
	check_utf8(out);
	all += out;
	conv_convert_flush(conv, out);
	check_utf8(out);
	conv_code_converter_destroy(conv);

	std::string kcc;
	KCC_filter(kcc, data[0] & 1 ? "JISBB" : "EUC", text.c_str(), data[0] & 2 ? "SJIS" : "AUTO");
	conv_euctojis(text.c_str());

	if (g_utf8_validate(text.data(), text.size(), nullptr)) {
		static const ConvPrefsHooks hooks = {get_outgoing, nullptr};
		conv_set_prefs_hooks(&hooks);
		static const char *const out_charsets[] = {"UTF-8", "ISO-2022-JP", "ISO-8859-1",
							   "US-ASCII", "KOI8-R"};
		outgoing = out_charsets[data[0] % 5];
		conv_encode_header(text.c_str(), data[0] % 80);
		std::string copy = text;
		conv_mb_alnum(copy.data());
		copy.resize(strlen(copy.c_str()));  // folding shortens the text in place
		check_utf8(copy);
	}
	return 0;
}
