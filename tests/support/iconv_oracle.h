#pragma once
// glibc iconv as a test oracle.
#include <string>

namespace testsupport {

// in converted from one charset to another by glibc iconv; ok (when given)
// is false when any character failed. Converters are kept per pair.
std::string gconv(const std::string &in, const char *from, const char *to, bool *ok = nullptr);

}  // namespace testsupport
