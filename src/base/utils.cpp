// String, list, address, URI and wide-string utilities.
#include "base/utils.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"

#include <cctype>
#include <climits>
#include <cstring>

int to_number(const char *nstr)
{
	if (!nstr || *nstr == '\0')
		return -1;
	long long val = 0;
	for (const char *p = nstr; *p; p++) {
		if (*p < '0' || *p > '9')
			return -1;
		val = val * 10 + (*p - '0');
		if (val > INT_MAX)
			return -1;
	}
	return (int)val;
}

char *strretchomp(char *str)
{
	if (!str || !*str)
		return str;
	char *s = str + strlen(str);
	while (s > str && (s[-1] == '\n' || s[-1] == '\r'))
		*--s = '\0';
	return str;
}

char *strncpy2(char *dest, const char *src, size_t n)
{
	if (!dest || n == 0)
		return dest;
	size_t i = 0;
	if (src)
		for (; i + 1 < n && src[i]; i++)
			dest[i] = src[i];
	dest[i] = '\0';
	return dest;
}
