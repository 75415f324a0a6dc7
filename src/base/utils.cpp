// String, list, address, URI and wide-string utilities.
#include "base/utils.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

inline bool is_space(char c)
{
	return isspace((unsigned char)c) != 0;
}

// In-place strip of white space at both ends (g_strstrip uses ASCII rules).
char *strip(char *str)
{
	char *s = str;
	while (is_space(*s))
		s++;
	// The end is trimmed by length only, so a string of nothing but white space has len 0 here and
	// becomes "". The ranges may overlap, hence memmove.
	size_t len = strlen(s);
	while (len > 0 && is_space(s[len - 1]))
		len--;
	memmove(str, s, len);
	str[len] = '\0';
	return str;
}

// Replaces the contents of a caller's buffer with a result no longer than it.
char *put_back(char *str, const std::string &result)
{
	// The NUL is copied as well; without it the tail of the longer old text would show.
	memcpy(str, result.c_str(), result.size() + 1);
	return str;
}

// The end of a group whose opening character is just before p: the position
// after its closing character, or the end of the string for an unclosed one.
// The text of the group is [p, *content_end).
const char *group_end(const char *p, char op, char cl, char quote_chr, bool skip_quote,
		      const char **content_end)
{
	// The caller has already passed the opening character, so one level is open. For "a(b)c)d" the
	// depth goes 1, 2, 1, 0 and the content is "a(b)c".
	int depth = 1;
	bool in_quote = false;
	for (; *p; p++) {
		if (skip_quote && *p == quote_chr) {
			in_quote = !in_quote;
			continue;
		}
		if (in_quote)
			continue;
		if (*p == op) {
			depth++;
		} else if (*p == cl) {
			if (--depth == 0) {
				*content_end = p;
				return p + 1;
			}
		}
	}
	*content_end = p;
	return p;
}

// The shared core of the extract_parenthesis family.
char *extract_groups(char *str, char quote_chr, bool skip_quote, char op, char cl, bool first_only)
{
	std::string out;
	bool any = false;
	const char *p = str;
	for (;;) {
		// The search resumes after a closed group, so nested groups are not visited again; they
		// stay inside the content of the outer one.
		const char *start = skip_quote ? strchr_with_skip_quote(p, quote_chr, op)
					       : strchr(p, op);
		if (!start)
			break;
		const char *content_end;
		const char *next = group_end(start + 1, op, cl, quote_chr, skip_quote, &content_end);
		// The flag, not an empty out, decides on the separator, so an empty first group still
		// counts: "()(a)" gives " a".
		if (any)
			out += ' ';
		out.append(start + 1, content_end - (start + 1));
		any = true;
		if (first_only || *next == '\0')
			break;
		p = next;
	}
	// str is still being read until the loop ends, so the result is built apart and written back
	// last. Each group loses its opening character and gains at most one space, so the result
	// fits.
	return put_back(str, out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Freeing

void list_free_strings(GList *list)
{
	// The nodes keep pointers to the freed strings, so the caller must not read the data again
	// before freeing the list.
	for (GList *cur = list; cur; cur = cur->next)
		g_free(cur->data);
}

void slist_free_strings(GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next)
		g_free(cur->data);
}

void hash_free_strings(GHashTable *table)
{
	if (!table)
		return;
	// The table still holds the freed keys, so no lookup may follow, since that would hash or
	// compare them. It should go straight to being destroyed.
	g_hash_table_foreach(table, [](gpointer key, gpointer, gpointer) { g_free(key); }, nullptr);
}

void hash_free_value_mem(GHashTable *table)
{
	if (!table)
		return;
	g_hash_table_foreach(table, [](gpointer, gpointer value, gpointer) { g_free(value); },
			     nullptr);
}

void ptr_array_free_strings(GPtrArray *array)
{
	return_if_fail(array != NULL);
	for (guint i = 0; i < array->len; i++)
		g_free(g_ptr_array_index(array, i));
}

// ---------------------------------------------------------------------------
// Numbers

int to_number(const char *nstr)
{
	if (!nstr || *nstr == '\0')
		return -1;
	// The limit is checked after each digit, so val is at most INT_MAX before the next
	// multiplication and cannot overflow. "2147483648" passes INT_MAX on its last digit and gives
	// -1.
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

char *itos_buf(char *nstr, int n)
{
	g_snprintf(nstr, ITOS_BUFSIZE, "%d", n);
	return nstr;
}

char *itos(int n)
{
	static char nstr[ITOS_BUFSIZE];
	return itos_buf(nstr, n);
}

char *to_human_readable(off_t size)
{
	// Up to 999.99GB fits in the 9 characters the size column expects;
	// the room beyond that shows a huge size whole.
	static char str[32];
	// The steps are powers of 1024: 1023 is still shown in bytes, 1048575 (0xFFFFF) is the last
	// size in KB, and 1048576 is the first in MB.
	if (size < 1024)
		g_snprintf(str, sizeof(str), "%dB", (int)size);
	else if (size <= 0xFFFFF)
		g_snprintf(str, sizeof(str), "%.1fKB", (double)size / 1024);
	else if (size <= 0x3FFFFFFF)
		g_snprintf(str, sizeof(str), "%.2fMB", (double)size / (1024 * 1024));
	else
		g_snprintf(str, sizeof(str), "%.2fGB", (double)size / (1024 * 1024 * 1024));
	return str;
}

// ---------------------------------------------------------------------------
// Comparison and search

int strcmp2(const char *s1, const char *s2)
{
	// Two NULLs also count as different, so 0 always means two real, equal strings.
	if (!s1 || !s2)
		return -1;
	return strcmp(s1, s2);
}

int path_cmp(const char *s1, const char *s2)
{
	if (!s1 || !s2 || *s1 == '\0' || *s2 == '\0')
		return -1;
	size_t len1 = strlen(s1);
	size_t len2 = strlen(s2);
	if (s1[len1 - 1] == G_DIR_SEPARATOR)
		len1--;
	if (s2[len2 - 1] == G_DIR_SEPARATOR)
		len2--;
	// Comparing over the longer length makes a mere prefix differ: "/a" and "/ab" are compared
	// over 3 characters. "/a/" and "/a" both have length 2, so the trailing separator is left out.
	return strncmp(s1, s2, MAX(len1, len2));
}

namespace mir {

char *strcasestr(const char *haystack, const char *needle)
{
	if (!haystack || !needle)
		return nullptr;
	size_t haystack_len = strlen(haystack);
	size_t needle_len = strlen(needle);
	if (needle_len == 0 || haystack_len < needle_len)
		return nullptr;
	// haystack_len is the number of characters left, so the loop ends as soon as the needle no
	// longer fits.
	for (; haystack_len >= needle_len; haystack++, haystack_len--)
		if (strncasecmp(haystack, needle, needle_len) == 0)
			return const_cast<char *>(haystack);
	return nullptr;
}

wchar_t *wcscasestr(const wchar_t *haystack, const wchar_t *needle)
{
	if (!haystack || !needle)
		return nullptr;
	size_t haystack_len = wcslen(haystack);
	size_t needle_len = wcslen(needle);
	if (needle_len == 0 || haystack_len < needle_len)
		return nullptr;
	for (; haystack_len >= needle_len; haystack++, haystack_len--)
		if (mir::wcsncasecmp(haystack, needle, needle_len) == 0)
			return const_cast<wchar_t *>(haystack);
	return nullptr;
}

int wcsncasecmp(const wchar_t *s1, const wchar_t *s2, size_t n)
{
	while (n-- > 0) {
		wint_t c1 = towlower((wint_t)*s1++);
		wint_t c2 = towlower((wint_t)*s2++);
		if (c1 != c2)
			return (int)c1 - (int)c2;
		// The two characters are equal here, so one test finds the common end and stops before
		// either string is read past its terminator.
		if (c1 == 0)
			break;
	}
	return 0;
}

wchar_t *wcsdup(const wchar_t *s)
{
	if (!s)
		return nullptr;
	size_t len = wcslen(s);
	wchar_t *new_str = g_new(wchar_t, len + 1);
	wmemcpy(new_str, s, len + 1);
	return new_str;
}

}  // namespace mir

char *trim_subject(char *str)
{
	// Groups go before the "Re:" loop, because a tag may stand in front of the prefix or between
	// two of them: "[list] Re: [x] foo" becomes "Re: foo" and then "foo".
	eliminate_parenthesis(str, '[', ']');
	eliminate_parenthesis(str, '(', ')');
	strip(str);
	char *p = str;
	while (strncasecmp(p, "Re:", 3) == 0) {
		p += 3;
		while (is_space(*p))
			p++;
	}
	memmove(str, p, strlen(p) + 1);
	return str;
}

int subject_compare(const char *s1, const char *s2)
{
	if (!s1 || !s2 || !*s1 || !*s2)
		return -1;
	// Trimming edits in place, so it works on copies and the caller's subjects stay untouched.
	char *str1 = g_strdup(s1);
	char *str2 = g_strdup(s2);
	trim_subject(str1);
	trim_subject(str2);
	// Subjects that trim to nothing never match, so two messages titled just "Re:" are not
	// threaded together.
	int result = (!*str1 || !*str2) ? -1 : strcmp(str1, str2);
	g_free(str1);
	g_free(str2);
	return result;
}

char *strstr_with_skip_quote(const char *haystack, const char *needle)
{
	if (!haystack || !needle)
		return nullptr;
	size_t haystack_len = strlen(haystack);
	size_t needle_len = strlen(needle);
	if (needle_len == 0 || haystack_len < needle_len)
		return nullptr;
	bool in_squote = false, in_dquote = false;
	for (; haystack_len >= needle_len; haystack++, haystack_len--) {
		// The match is tested before the quote state changes, so a needle that itself begins with
		// a quote can be found at an opening quote. Only the start of the match has to be outside
		// quotes.
		if (!in_squote && !in_dquote && strncmp(haystack, needle, needle_len) == 0)
			return const_cast<char *>(haystack);
		if (*haystack == '\'') {
			if (in_squote)
				in_squote = false;
			else if (!in_dquote)
				in_squote = true;
		} else if (*haystack == '"') {
			if (in_dquote)
				in_dquote = false;
			else if (!in_squote)
				in_dquote = true;
		}
	}
	return nullptr;
}

char *strchr_with_skip_quote(const char *str, int quote_chr, int c)
{
	if (!str)
		return nullptr;
	bool in_quote = false;
	for (const char *p = str; *p; p++) {
		// The quote character is tested first, so searching for that same character never
		// succeeds. An unclosed quote hides the rest of the string.
		if (*p == (char)quote_chr)
			in_quote = !in_quote;
		else if (!in_quote && *p == (char)c)
			return const_cast<char *>(p);
	}
	return nullptr;
}

// ---------------------------------------------------------------------------
// Trimming and rewriting in place

char *strretchomp(char *str)
{
	if (!str || !*str)
		return str;
	char *s = str + strlen(str);
	// The bound on s lets a string made only of line ends shrink to "" without reading in front of
	// it.
	while (s > str && (s[-1] == '\n' || s[-1] == '\r'))
		*--s = '\0';
	return str;
}

char *strtailchomp(char *str, char tail_char)
{
	if (!str || !*str || tail_char == '\0')
		return str;
	char *s = str + strlen(str);
	while (s > str && s[-1] == tail_char)
		*--s = '\0';
	return str;
}

char *strcrchomp(char *str)
{
	if (!str)
		return str;
	size_t len = strlen(str);
	if (len >= 2 && str[len - 2] == '\r' && str[len - 1] == '\n') {
		str[len - 2] = '\n';
		str[len - 1] = '\0';
	}
	return str;
}

char *remove_return(char *str)
{
	if (!str)
		return str;
	char *out = str;
	for (const char *p = str; *p; p++)
		if (*p != '\r' && *p != '\n')
			*out++ = *p;
	*out = '\0';
	return str;
}

char *remove_space(char *str)
{
	if (!str)
		return str;
	char *out = str;
	for (const char *p = str; *p; p++)
		if (!is_space(*p))
			*out++ = *p;
	*out = '\0';
	return str;
}

char *unfold_line(char *str)
{
	if (!str)
		return str;
	char *out = str;
	const char *p = str;
	while (*p) {
		// A whole fold collapses into one space, since LF after CR counts as white space: "a" CR
		// LF TAB "b" gives "a b". White space in front of the break is kept.
		if (*p == '\r' || *p == '\n') {
			*out++ = ' ';
			p++;
			while (is_space(*p))
				p++;
		} else {
			*out++ = *p++;
		}
	}
	*out = '\0';
	return str;
}

char *subst_char(char *str, char orig, char subst)
{
	if (!str)
		return str;
	for (char *p = str; *p; p++)
		if (*p == orig)
			*p = subst;
	return str;
}

char *strncpy2(char *dest, const char *src, size_t n)
{
	if (!dest || n == 0)
		return dest;
	// Unlike strncpy, the rest of dest is not padded, and a NULL src gives "". With n = 4,
	// "abcdef" is cut to "abc".
	size_t i = 0;
	if (src)
		for (; i + 1 < n && src[i]; i++)
			dest[i] = src[i];
	dest[i] = '\0';
	return dest;
}

char *eliminate_parenthesis(char *str, char op, char cl)
{
	if (!str)
		return str;
	char *dest = str;
	// dest does not advance after a removal, because another group may have moved to that spot.
	// Each pass removes at least the opening character, so the loop ends.
	while ((dest = strchr(dest, op)) != nullptr) {
		const char *content_end;
		const char *src = group_end(dest + 1, op, cl, '\0', false, &content_end);
		while (is_space(*src))
			src++;
		memmove(dest, src, strlen(src) + 1);
	}
	return str;
}

char *extract_parenthesis(char *str, char op, char cl)
{
	if (!str)
		return str;
	return extract_groups(str, '\0', false, op, cl, false);
}

char *extract_parenthesis_with_skip_quote(char *str, char quote_chr, char op, char cl)
{
	if (!str)
		return str;
	return extract_groups(str, quote_chr, true, op, cl, false);
}

char *extract_one_parenthesis_with_skip_quote(char *str, char quote_chr, char op, char cl)
{
	if (!str)
		return str;
	return extract_groups(str, quote_chr, true, op, cl, true);
}

char *extract_quote(char *str, char quote_chr)
{
	if (!str)
		return str;
	char *first = strchr(str, quote_chr);
	if (!first)
		return str;
	// Both quotes are located before anything is changed, so a lone quote leaves the text as it
	// was.
	char *second = strchr(first + 1, quote_chr);
	if (!second)
		return str;
	*second = '\0';
	// The byte count takes in the NUL just written over the second quote. In a"bc"d the quotes are
	// at 1 and 4, so 3 bytes move and the result is "abc".
	memmove(first, first + 1, second - first);
	return str;
}

char *eliminate_address_comment(char *str)
{
	if (!str)
		return str;
	char *dest = str;
	while ((dest = strchr(dest, '"')) != nullptr) {
		char *src = strchr(dest + 1, '"');
		if (!src) {
			*dest = '\0';
			break;
		}
		src++;
		// A kept local part has to be stepped over, or the next search would find the same quotes
		// again. In the other branch dest stays, since new text has moved there.
		if (*src == '@') {
			dest = src + 1;
		} else {
			while (is_space(*src))
				src++;
			memmove(dest, src, strlen(src) + 1);
		}
	}

	// Quotes left by the first pass belong to local parts, and a "(" inside them is not a comment.
	// Searching on from dest with a fresh quote state works because dest was itself found outside
	// quotes.
	dest = str;
	while ((dest = strchr_with_skip_quote(dest, '"', '(')) != nullptr) {
		const char *content_end;
		const char *src = group_end(dest + 1, '(', ')', '\0', false, &content_end);
		while (is_space(*src))
			src++;
		memmove(dest, src, strlen(src) + 1);
	}
	return str;
}

// ---------------------------------------------------------------------------
// Tests

gboolean is_header_line(const char *str)
{
	if (!str || str[0] == ':')
		return FALSE;
	// The space test keeps prose out: "Subject: x" is a header line, "see this: x" is not.
	for (; *str != '\0' && *str != ' '; str++)
		if (*str == ':')
			return TRUE;
	return FALSE;
}

gboolean is_ascii_str(const char *str)
{
	if (!str)
		return FALSE;
	// Bytes are read as unsigned, so 0x80 and above are caught by the upper limit whatever the
	// signedness of char.
	for (const unsigned char *p = (const unsigned char *)str; *p; p++)
		if (*p != '\t' && *p != '\n' && *p != '\r' && (*p < 0x20 || *p > 0x7e))
			return FALSE;
	return TRUE;
}

int get_quote_level(const char *str)
{
	if (!str)
		return -1;
	const char *first_pos = strchr(str, '>');
	if (!first_pos)
		return -1;
	// A "<" before the first mark: an address or a tag, not a quotation.
	if (memchr(str, '<', first_pos - str))
		return -1;
	// The scan stops at the last mark, so the ordinary text behind it is never taken for an
	// attribution.
	const char *last_pos = strrchr(first_pos, '>');

	// Starting at -1 makes the first mark level 0. For "> foo> bar" the first mark gives 0, "foo"
	// is skipped up to its mark, which gives 1, and that is the last mark.
	int quote_level = -1;
	const char *p = str;
	// A "-" at the start of a step is passed over without counting. A word that meets white space
	// or "-" before a mark ends the scan, so "foo bar> x" stays at -1.
	while (p <= last_pos) {
		while (p < last_pos && is_space(*p))
			p++;
		if (*p == '>') {
			quote_level++;
		} else if (*p != '-' && !is_space(*p)) {
			// A short attribution ("foo>") before a mark counts as the mark.
			while (*p != '-' && *p != '>' && !is_space(*p) && p < last_pos)
				p++;
			if (*p == '>')
				quote_level++;
			else
				break;
		}
		p++;
	}
	return quote_level;
}

gboolean is_next_nonascii(const wchar_t *s)
{
	if (!s)
		return FALSE;
	const wchar_t *wp = s;
	while (*wp && iswspace((wint_t)*wp))
		wp++;
	// The loop ends at the first white space after the word, so a non-ASCII character in a later
	// word does not count.
	for (; *wp && !iswspace((wint_t)*wp); wp++)
		if ((unsigned long)*wp > 127)
			return TRUE;
	return FALSE;
}

wchar_t *find_wspace(const wchar_t *s)
{
	if (!s)
		return nullptr;
	const wchar_t *wp = s;
	while (*wp && iswspace((wint_t)*wp))
		wp++;
	for (; *wp; wp++)
		if (iswspace((wint_t)*wp))
			return const_cast<wchar_t *>(wp);
	return nullptr;
}

// ---------------------------------------------------------------------------
// Address and identifier lists

char *extract_address(char *str)
{
	if (!str)
		return str;
	eliminate_address_comment(str);
	// Extraction leaves "" when there is no group, so a bare "j@x" must skip it. Comments were
	// removed first, so a "<" inside a quoted display name is already gone.
	if (strchr_with_skip_quote(str, '"', '<'))
		extract_parenthesis_with_skip_quote(str, '"', '<', '>');
	return strip(str);
}

namespace {

// Appends to a list while keeping its tail, so long lists stay linear.
struct SListAppender {
	GSList *head;
	GSList *tail;
	// For an empty list g_slist_last gives NULL, which append takes as the sign to set head
	// instead of linking behind tail.
	explicit SListAppender(GSList *list) : head(list), tail(g_slist_last(list)) {}
	void append(char *data)
	{
		GSList *node = g_slist_append(nullptr, data);
		if (tail)
			tail->next = node;
		else
			head = node;
		tail = node;
	}
};

// Calls piece(start, len) for each piece of str between commas outside
// double quotes.
template <typename F>
void for_each_comma_piece(char *str, F piece)
{
	char *p = str;
	for (;;) {
		char *comma = strchr_with_skip_quote(p, '"', ',');
		if (!comma) {
			// The last piece is passed on even when empty, as after a final comma or for "", so
			// callers test for that themselves.
			piece(p);
			break;
		}
		*comma = '\0';
		// str is cut up in place, so it must be a writable copy. The next start comes from comma,
		// not from the piece's length, so the callback may shorten its piece freely.
		piece(p);
		p = comma + 1;
	}
}

}  // namespace

GSList *address_list_append(GSList *addr_list, const char *str)
{
	if (!str)
		return addr_list;
	char *work = g_strdup(str);
	if (!work) {
		log_warning(_("can't allocate memory\n"));
		return addr_list;
	}
	// Names and comments go before the split because they may hold commas: "Doe, J" <j@x>, k@y is
	// first reduced to <j@x>, k@y and then gives j@x and k@y.
	eliminate_address_comment(work);
	SListAppender list(addr_list);
	for_each_comma_piece(work, [&](char *piece) {
		if (strchr_with_skip_quote(piece, '"', '<'))
			extract_parenthesis_with_skip_quote(piece, '"', '<', '>');
		strip(piece);
		if (*piece)
			list.append(g_strdup(piece));
	});
	g_free(work);
	return list.head;
}

GSList *references_list_append(GSList *msgid_list, const char *str)
{
	if (!str)
		return msgid_list;
	SListAppender list(msgid_list);
	const char *p = str;
	while (*p) {
		const char *start = strchr(p, '<');
		if (!start)
			break;
		const char *end = strchr(start + 1, '>');
		if (!end)
			break;
		// The list takes over this string when it is not empty; otherwise it is freed here. For
		// "<a@x> text <b@y" only "a@x" is added, as the second pair is never closed.
		char *msgid = g_strndup(start + 1, end - start - 1);
		strip(msgid);
		if (*msgid)
			list.append(msgid);
		else
			g_free(msgid);
		p = end + 1;
	}
	return list.head;
}

GSList *newsgroup_list_append(GSList *group_list, const char *str)
{
	if (!str)
		return group_list;
	char *work = g_strdup(str);
	if (!work) {
		log_warning(_("can't allocate memory\n"));
		return group_list;
	}
	// The pieces point into work, so the list receives copies and work can be freed afterwards.
	SListAppender list(group_list);
	for_each_comma_piece(work, [&](char *piece) {
		strip(piece);
		if (*piece)
			list.append(g_strdup(piece));
	});
	g_free(work);
	return list.head;
}

GList *add_history(GList *list, const char *str)
{
	return_val_if_fail(str != NULL, list);
	// An equal entry makes room by leaving, so the oldest is dropped only when str is new. str
	// must not point into a stored entry, since that entry is freed before str is copied.
	GList *old = g_list_find_custom(list, str, (GCompareFunc)strcmp2);
	if (old) {
		g_free(old->data);
		list = g_list_delete_link(list, old);
	} else if (g_list_length(list) >= MAX_HISTORY_SIZE) {
		GList *last = g_list_last(list);
		g_free(last->data);
		list = g_list_delete_link(list, last);
	}
	return g_list_prepend(list, g_strdup(str));
}

// ---------------------------------------------------------------------------
// Splitting

char **strsplit_with_quote(const char *str, const char *delim, int max_tokens)
{
	return_val_if_fail(str != NULL, NULL);
	return_val_if_fail(delim != NULL, NULL);

	GPtrArray *pieces = g_ptr_array_new();
	size_t delim_len = strlen(delim);
	// A negative count never reaches 0 and so means no limit. With max_tokens 2, "a,b,c,d" is cut
	// twice into "a", "b" and "c,d", one piece more than the number of cuts.
	long cuts_left = max_tokens < 1 ? -1 : max_tokens;
	const char *s;
	// Each search starts with a fresh quote state, which holds because the delimiter before it was
	// found outside quotes. An empty delim never matches, so the text stays in one piece.
	while (cuts_left != 0 && (s = strstr_with_skip_quote(str, delim)) != nullptr) {
		g_ptr_array_add(pieces, g_strndup(str, s - str));
		str = s + delim_len;
		if (cuts_left > 0)
			cuts_left--;
	}
	// "a,,b," gives "a", "" and "b"; an empty str gives a vector holding just the final NULL.
	if (*str)
		g_ptr_array_add(pieces, g_strdup(str));
	g_ptr_array_add(pieces, nullptr);
	// FALSE frees only the GPtrArray wrapper and hands its pointer block to the caller.
	return (char **)g_ptr_array_free(pieces, FALSE);
}

// ---------------------------------------------------------------------------
// URIs

void decode_uri(char *decoded_uri, const char *encoded_uri)
{
	const char *in = encoded_uri;
	char *out = decoded_uri;
	while (*in) {
		// At most one byte is written for each byte read, so out never overtakes in and both
		// arguments may be the same buffer.
		if (*in == '%') {
			in++;
			// in[1] is read only after in[0] proved to be a digit, so a "%" at the very end does
			// not read past the NUL. For "%zz" the "%" goes and "zz" is copied by the next steps.
			if (g_ascii_isxdigit(in[0]) && g_ascii_isxdigit(in[1])) {
				*out++ = (char)(g_ascii_xdigit_value(in[0]) * 16 +
						g_ascii_xdigit_value(in[1]));
				in += 2;
			}
		} else if (*in == '+') {
			*out++ = ' ';
			in++;
		} else {
			*out++ = *in++;
		}
	}
	*out = '\0';
}

namespace {

// The local path of a well-formed "file:" URI (escapes decoded; no host or
// "localhost"), or NULL when it is not one.
char *file_uri_to_path(const char *uri)
{
	char *hostname = nullptr;
	char *path = g_filename_from_uri(uri, &hostname, nullptr);
	if (path && hostname && g_ascii_strcasecmp(hostname, "localhost") != 0) {
		g_free(path);
		path = nullptr;
	}
	g_free(hostname);
	return path;
}

}  // namespace

GList *uri_list_extract_filenames(const char *uri_list)
{
	GList *result = nullptr;
	if (!uri_list)
		return nullptr;
	const char *p = uri_list;
	while (*p) {
		const char *line_end = p;
		while (*line_end && *line_end != '\r' && *line_end != '\n')
			line_end++;
		// A comment is recognised only by "#" in the first column, whereas white space before
		// "file:" is accepted.
		if (*p != '#') {
			const char *s = p;
			while (s < line_end && is_space(*s))
				s++;
			if (line_end - s >= 5 && strncmp(s, "file:", 5) == 0) {
				const char *e = line_end;
				while (e > s + 5 && is_space(e[-1]))
					e--;
				// A "file:" with nothing but white space after it adds no entry; the trimming
				// above stops at s + 5 and never eats into the prefix.
				if (e > s + 5) {
					char *uri = g_strndup(s, e - s);
					char *path = file_uri_to_path(uri);
					if (!path)
						path = g_strdup(uri + 5);
					g_free(uri);
					result = g_list_prepend(result, path);
				}
			}
		}
		// Next line: past this line's end and its CR / LF.
		p = line_end;
		while (*p == '\r' || *p == '\n')
			p++;
	}
	// Prepending and reversing once keeps the order of the lines without walking the list for each
	// entry.
	return g_list_reverse(result);
}

// ---------------------------------------------------------------------------
// Wide and multibyte copies

wchar_t *wcsndup(const wchar_t *s, size_t n)
{
	if (!s)
		return nullptr;
	// wcsnlen looks at no more than n characters, so s needs no terminator when it holds at least
	// n.
	size_t len = wcsnlen(s, n);
	wchar_t *new_str = g_new(wchar_t, len + 1);
	wmemcpy(new_str, s, len);
	new_str[len] = L'\0';
	return new_str;
}

wchar_t *strdup_mbstowcs(const char *s)
{
	if (!s)
		return nullptr;
	size_t len = strlen(s);
	// Never more characters than bytes.
	wchar_t *buf = g_new(wchar_t, len + 1);
	size_t n = 0;
	mbstate_t state = {};
	const char *p = s;
	const char *end = s + len;
	while (p < end) {
		wchar_t wc;
		// The remaining length keeps the decoder inside the string; a character cut off at the end
		// is reported as incomplete (-2) and handled like an invalid one.
		size_t r = mbrtowc(&wc, p, end - p, &state);
		if (r == (size_t)-1 || r == (size_t)-2 || r == 0) {
			// An invalid or truncated sequence: one replacement per byte.
			buf[n++] = (wchar_t)0xFFFD;
			p++;
			// The shift state is unspecified after an error, so it is cleared before the next byte
			// is tried. In a UTF-8 locale "a", byte 0xFF, "b" gives "a", U+FFFD, "b".
			state = mbstate_t{};
			continue;
		}
		buf[n++] = wc;
		p += r;
	}
	buf[n] = L'\0';
	return (wchar_t *)g_realloc(buf, (n + 1) * sizeof(wchar_t));
}

char *strdup_wcstombs(const wchar_t *s)
{
	if (!s)
		return nullptr;
	size_t len = wcslen(s);
	size_t max = MB_CUR_MAX;
	// Room for the longest character per wide character, plus a final shift.
	char *buf = g_new(char, len * max + max + 1);
	size_t n = 0;
	mbstate_t state = {};
	for (size_t i = 0; i < len; i++) {
		size_t r = wcrtomb(buf + n, s[i], &state);
		// After a failure the state is unspecified, so it is reset before "?" is converted in the
		// locale's own encoding; the raw byte is the last resort.
		if (r == (size_t)-1) {
			state = mbstate_t{};
			r = wcrtomb(buf + n, L'?', &state);
			if (r == (size_t)-1) {
				buf[n] = '?';
				r = 1;
			}
		}
		n += r;
	}
	// Converting the NUL also emits what is needed to return to the initial state. In an encoding
	// without shift states r is 1 and n does not change.
	size_t r = wcrtomb(buf + n, L'\0', &state);
	if (r != (size_t)-1)
		n += r - 1;  // a shift sequence back to the initial state, without the NUL
	buf[n] = '\0';
	return (char *)g_realloc(buf, n + 1);
}
