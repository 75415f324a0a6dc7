#pragma once
// gettext markers: _() translates now, N_() marks a text translated later.
#include <libintl.h>

#define _(String)	gettext(String)
#define N_(String)	(String)
