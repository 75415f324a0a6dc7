// HTML bodies from outside: the converter reads to the end without a crash
// and every chunk is valid UTF-8. The first byte picks the part's charset.
#include "base/html.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const char *const charsets[] = {nullptr, "ISO-8859-1", "EUC-JP", "UTF-8"};
	if (size == 0)
		return 0;
	const char *charset = charsets[data[0] % 4];
	std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
	if (text.empty())
		return 0;

	FILE *fp = fmemopen(text.data(), text.size(), "r");
	if (fp == nullptr)
		return 0;
	HTMLParser *parser = html_parser_new_with_conv(fp, charset, nullptr, nullptr);
	const char *chunk;
	while ((chunk = html_parse(parser)) != nullptr)
		if (!g_utf8_validate(chunk, -1, nullptr))
			abort();
	html_parser_destroy(parser);
	fclose(fp);
	return 0;
}
