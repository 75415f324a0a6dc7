/*
 * Decides how message text is presented: which parts of a line are links, which quotation colour
 * it gets, and which header fields appear in what order. textscan_find_links drives the link
 * search: it looks for the needles in textscan_parser, then lets the matching row's parse function
 * set the bounds and its build function make the URI. The header functions work independently of
 * that search.
 */
#include "mail/textscan.h"

#include <cstddef>
#include <cstring>

#include "base/defs.h"
#include "base/prefs_display_header.h"
#include "base/utils.h"
#include "mail/procheader.h"

const TextScanParser textscan_parser[] = {
	{"http://", get_uri_part, make_uri_string},
	{"https://", get_uri_part, make_uri_string},
	{"ftp://", get_uri_part, make_uri_string},
	{"mailto:", get_uri_part, make_uri_string},
	{"@", get_email_part, make_email_string},
};
const size_t textscan_parser_len = G_N_ELEMENTS(textscan_parser);

namespace {

bool is_uri_char(unsigned char c)
{
	// The upper limit ends a link at the first byte of a multibyte character. The lower one also
	// keeps NUL away from strchr, which would find it as the terminator of the set.
	return c > 0x20 && c < 0x7f && !strchr("()<>\"", c);
}

bool is_addr_char(unsigned char c)
{
	return c > 0x20 && c < 0x7f && !strchr("()<>\"", c);
}

}  // namespace

bool get_uri_part(const char *start, const char *scanpos, const char *pos, const char **bp,
		  const char **ep)
{
	(void)start;
	(void)scanpos;
	const char *e = pos;
	while (*e && is_uri_char((unsigned char)*e))
		e++;
	while (e - pos > 2 && g_ascii_ispunct(e[-1]) && e[-1] != '/')
		e--;
	*bp = pos;
	*ep = e;
	return true;
}

bool get_email_part(const char *start, const char *scanpos, const char *pos, const char **bp,
		    const char **ep)
{
	(void)start;
	const char *b = pos;
	// Stopping at scanpos keeps an address from overlapping the link found before it.
	while (b > scanpos && is_addr_char((unsigned char)b[-1]))
		b--;
	while (b < pos && !g_ascii_isalnum(*b))
		b++;
	if (b == pos)
		return false;

	const char *e = pos + 1;
	while (*e && is_addr_char((unsigned char)*e))
		e++;
	while (e > pos + 1 && !g_ascii_isalnum(e[-1]))
		e--;
	if (e == pos + 1)
		return false;
	*bp = b;
	*ep = e;
	return true;
}

std::string make_uri_string(const char *bp, const char *ep)
{
	return std::string(bp, ep - bp);
}

std::string make_email_string(const char *bp, const char *ep)
{
	return "mailto:" + std::string(bp, ep - bp);
}

std::vector<TextLink> textscan_find_links(const char *line)
{
	std::vector<TextLink> links;
	if (!line)
		return links;
	const char *scanpos = line;
	for (;;) {
		const char *best = nullptr;
		const TextScanParser *row = nullptr;
		for (size_t i = 0; i < textscan_parser_len; i++) {
			const char *p = mir::strcasestr(scanpos, textscan_parser[i].needle);
			if (p && (!best || p < best)) {
				best = p;
				row = &textscan_parser[i];
			}
		}
		if (!best)
			break;
		const char *bp, *ep;
		size_t nlen = strlen(row->needle);
		if (row->parse(line, scanpos, best, &bp, &ep) && (ep - bp) - 1 > (ptrdiff_t)nlen) {
			links.push_back({(size_t)(bp - line), (size_t)(ep - line), row->build(bp, ep)});
			// Resuming at the link's end keeps the "@" inside a "mailto:" link from being reported
			// as a second link.
			scanpos = ep;
		} else {
			scanpos = best + nlen;
		}
	}
	return links;
}

int textscan_quote_color(const char *line, gboolean enable_color, gboolean recycle)
{
	if (!line || !enable_color || !strchr(line, '>'))
		return -1;
	int level = get_quote_level(line);
	// With recycle, level 3 becomes 0, 4 becomes 1 and 5 becomes 2; levels up to 2 are returned
	// unchanged.
	if (level > 2)
		level = recycle ? level % 3 : 2;
	return level;
}

gboolean textscan_header_unfolds(const char *name)
{
	static const char *const names[] = {"From", "To", "Cc", "Subject"};
	if (!name)
		return FALSE;
	for (const char *n : names)
		if (g_ascii_strcasecmp(name, n) == 0)
			return TRUE;
	return FALSE;
}

gboolean textscan_is_emphasis_header(const char *name, const char *value, gboolean enable_color)
{
	if (!enable_color || !name || !value)
		return FALSE;
	if (g_ascii_strncasecmp(name, "X-Mailer", 8) != 0 &&
	    g_ascii_strncasecmp(name, "X-Newsreader", 12) != 0)
		return FALSE;
	return strstr(value, "Mirelant") != nullptr;
}

GPtrArray *textscan_select_headers(GPtrArray *headers, GSList *display_header_list,
				   gboolean show_other)
{
	GPtrArray *sorted = g_ptr_array_new();
	return_val_if_fail(headers != nullptr, sorted);

	// Marks instead of removals: a message may carry very many fields.
	std::vector<bool> taken(headers->len, false);
	for (GSList *cur = display_header_list; cur; cur = cur->next) {
		auto *dp = static_cast<DisplayHeaderProp *>(cur->data);
		if (!dp || !dp->name)
			continue;
		for (guint i = 0; i < headers->len; i++) {
			auto *header = static_cast<Header *>(g_ptr_array_index(headers, i));
			// taken has to be tested first: a hidden field is already freed, and its name must not
			// be read. The test also lets the first entry win when the display list names a field
			// twice.
			if (taken[i] || g_ascii_strcasecmp(header->name, dp->name) != 0)
				continue;
			taken[i] = true;
			if (dp->hidden)
				procheader_header_free(header);
			else
				g_ptr_array_add(sorted, header);
		}
	}
	for (guint i = 0; i < headers->len; i++) {
		if (taken[i])
			continue;
		auto *header = static_cast<Header *>(g_ptr_array_index(headers, i));
		if (show_other)
			g_ptr_array_add(sorted, header);
		else
			procheader_header_free(header);
	}
	// Drops the old array only; its fields now belong to sorted or were freed above.
	g_ptr_array_free(headers, TRUE);
	return sorted;
}
