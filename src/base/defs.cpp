/*
 * Defines the program-wide strings and the critical-level logger behind the argument-check macros.
 */
#include "base/defs.h"

const char *prog_version = PROG_VERSION;
char *startup_dir = nullptr;

void mirelant_assert_failed(const char *file, int line, const char *func, const char *expr)
{
	g_log(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL,
	      "file %s: line %d (%s): assertion `%s' failed.", file, line, func, expr);
}
