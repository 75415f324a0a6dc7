// Header values and quoted-printable lines from outside: decoding never
// crashes, never grows a line, and the joined segments equal UnMimeHeader.
#include "base/unmime.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string value(reinterpret_cast<const char *>(data), size);
	const char *s = value.c_str(); // stops at the first NUL, as a header does

	std::string joined;
	for (const UnMimeSegment &seg : unmime_header_segments(s))
		joined += seg.text;
	if (joined != UnMimeHeader(s))
		abort();

	std::string line = s;
	char *start = line.data();
	char *p = start;
	DoOneQPLine(&p, FALSE, FALSE);
	if (p < start || static_cast<size_t>(p - start) > strlen(s) || *p != '\0')
		abort();
	return 0;
}
