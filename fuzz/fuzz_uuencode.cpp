// Uuencoded lines from outside: decoding never reads past the line's end
// (the line sits in a buffer of its exact size) nor writes past 45 bytes.
#include "base/uuencode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::unique_ptr<char[]> line(new char[size + 1]);
	memcpy(line.get(), data, size);
	line[size] = '\0';
	char out[UU_MAX_LINE_BYTES];
	int r = fromuutobits(out, line.get());
	if (r > UU_MAX_LINE_BYTES || r < -3)
		abort();
	return 0;
}
