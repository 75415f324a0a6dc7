/*
 * Converts a string through iconv with descriptors cached for the whole process, returning
 * whatever was converted before the first failure.
 */
#include "support/iconv_oracle.h"

#include <cerrno>
#include <iconv.h>
#include <map>

namespace testsupport {

std::string gconv(const std::string &in, const char *from, const char *to, bool *ok)
{
	static auto &cds = *new std::map<std::string, iconv_t>;  // one per pair, for speed
	std::string key = std::string(from) + ">" + to;
	// A failed open is cached too, so an unsupported pair is not tried again.
	if (!cds.count(key))
		cds[key] = iconv_open(to, from);
	iconv_t cd = cds[key];
	// Clears shift state left by the previous conversion on this cached descriptor.
	if (cd != (iconv_t)-1)
		iconv(cd, nullptr, nullptr, nullptr, nullptr);
	if (cd == (iconv_t)-1) {
		if (ok)
			*ok = false;
		return std::string();
	}
	std::string out;
	char *ip = const_cast<char *>(in.data());
	size_t il = in.size();
	bool good = true;
	char buf[4096];
	while (il > 0) {
		char *op = buf;
		size_t ol = sizeof buf;
		size_t r = iconv(cd, &ip, &il, &op, &ol);
		out.append(buf, op - buf);
		// E2BIG only means buf is full; ip and il have advanced, so the loop continues.
		if (r == (size_t)-1 && errno != E2BIG) {
			good = false;
			break;
		}
	}
	char *op = buf;
	size_t ol = sizeof buf;
	// Writes any closing shift sequence a stateful charset needs.
	iconv(cd, nullptr, nullptr, &op, &ol);
	out.append(buf, op - buf);
	if (ok)
		*ok = good;
	return out;
}

}  // namespace testsupport
