#pragma once
// General utilities: strings and lists of header values, addresses, URIs,
// wide strings; the settings directory's paths, file and directory helpers,
// child processes, time zones and RFC 822 dates.
//
// Functions that edit a caller's NUL-terminated string in place keep char *
// signatures and allocate nothing. Lists built here are GLib lists of
// g_malloc'ed strings owned by the caller (free the strings with
// slist_free_strings / list_free_strings, then the list). "White space" is
// isspace() in the current locale; bytes compare as bytes unless said.
// Failing system calls are reported on standard error as "path: call: error".

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <glib.h>
#include <sys/types.h>
#include <wchar.h>

// ---------------------------------------------------------------------------
// Freeing the strings held in GLib containers (the containers stay).

void list_free_strings(GList *list);
void slist_free_strings(GSList *list);
// Frees every key / every value; the table must not own them itself.
void hash_free_strings(GHashTable *table);
void hash_free_value_mem(GHashTable *table);
// A NULL array is an argument error.
void ptr_array_free_strings(GPtrArray *array);

// ---------------------------------------------------------------------------
// Numbers.

// Room for any int as "%d" with its NUL ("-2147483648" is 11 characters).
constexpr size_t ITOS_BUFSIZE = 12;

// -1 for an empty string, one holding a non-digit, or a value above INT_MAX;
// else the decimal value ("007" gives 7). Recognises numbered message files.
int to_number(const char *nstr);
// Writes n as "%d" into nstr (at least ITOS_BUFSIZE bytes) and returns nstr.
char *itos_buf(char *nstr, int n);
// The same in a static buffer, overwritten by the next call.
char *itos(int n);
// "%dB" below 1024, "%.1fKB" up to 0xFFFFF, "%.2fMB" up to 0x3FFFFFFF, else
// "%.2fGB". Static buffer overwritten by the next call; at most 9 characters
// below 1000 GB, more digits (never cut) above.
char *to_human_readable(off_t size);

// ---------------------------------------------------------------------------
// Comparison and search.

// strcmp, or -1 when either is NULL.
int strcmp2(const char *s1, const char *s2);
// 0 when equal after dropping one trailing "/" from each; -1 when either is
// NULL or empty; else strncmp over the longer shortened length.
int path_cmp(const char *s1, const char *s2);

// These keep the program's own behaviour and live in namespace mir: glibc has
// functions of the same names that behave differently (glibc's strcasestr
// returns the haystack for an empty needle). Always call them qualified.
namespace mir {
// First place of needle in haystack without case (strncasecmp rules), or
// NULL; NULL also for an empty needle, one longer than the haystack, or NULL.
char *strcasestr(const char *haystack, const char *needle);
// The same for wide strings, characters compared after towlower.
wchar_t *wcscasestr(const wchar_t *haystack, const wchar_t *needle);
// Compares at most n characters after towlower, stopping where both end;
// the difference of the first differing lowered characters, or 0.
int wcsncasecmp(const wchar_t *s1, const wchar_t *s2, size_t n);
// A g_malloc'ed copy (free with g_free); NULL for NULL.
wchar_t *wcsdup(const wchar_t *s);
}  // namespace mir

// 0 when two subjects match for threading by subject: both are trimmed
// (trim_subject) and compared with case; -1 when either is NULL, empty or
// empty after trimming; else the strcmp result.
int subject_compare(const char *s1, const char *s2);
// In place: removes "[...]" and "(...)" groups with their following white
// space, strips both ends, then every leading "Re:" (without case) with the
// white space after it. Returns str.
char *trim_subject(char *str);
// First needle outside single and double quotes, or NULL (also for an empty
// needle or one longer than the haystack).
char *strstr_with_skip_quote(const char *haystack, const char *needle);
// First c outside quotes made with quote_chr, or NULL.
char *strchr_with_skip_quote(const char *str, int quote_chr, int c);

// ---------------------------------------------------------------------------
// Trimming and rewriting in place; each returns its string argument.

char *strretchomp(char *str);                 // every CR and LF at the end
char *strtailchomp(char *str, char tail_char); // every tail_char at the end
char *strcrchomp(char *str);                  // a final CR LF becomes LF
char *remove_return(char *str);               // every CR and LF anywhere
char *remove_space(char *str);                // every white-space character
// Each CR or LF becomes one space and the white space after it is removed.
char *unfold_line(char *str);
char *subst_char(char *str, char orig, char subst);
// Copies at most n - 1 bytes and always ends dest with a NUL (n >= 1).
char *strncpy2(char *dest, const char *src, size_t n);
// Removes every op...cl group (nesting counted, an unclosed one runs to the
// end) with the white space after it.
char *eliminate_parenthesis(char *str, char op, char cl);
// Keeps only the contents of the top-level groups, joined by one space
// (inner groups stay as they are); no op at all gives "".
char *extract_parenthesis(char *str, char op, char cl);
// As extract_parenthesis, but groups are found outside quote_chr quotes, and
// inside a group op and cl count only outside such quotes.
char *extract_parenthesis_with_skip_quote(char *str, char quote_chr, char op, char cl);
// Keeps only the contents of the first top-level group outside quotes; ""
// without one.
char *extract_one_parenthesis_with_skip_quote(char *str, char quote_chr, char op, char cl);
// With two quote_chr in str: the first is removed and the text cut at the
// second (text before the first stays); otherwise unchanged.
char *extract_quote(char *str, char quote_chr);
// Removes quoted display names (a quoted local part before "@" stays; an
// unclosed quote cuts the text there) and parenthesised comments, each with
// the white space after it.
char *eliminate_address_comment(char *str);

// ---------------------------------------------------------------------------
// Tests.

// TRUE when the line does not begin with ":" and a ":" comes before the
// first space and the end.
gboolean is_header_line(const char *str);
// TRUE when every byte is tab, LF, CR or 0x20..0x7E.
gboolean is_ascii_str(const char *str);
// Quotation level: -1 none, 0 one level (">", "foo>"), 1 two ("> >"), ...;
// -1 also when a "<" comes before the first ">".
int get_quote_level(const char *str);
// TRUE when the next word (after leading white space) holds a character of
// code 128 or more.
gboolean is_next_nonascii(const wchar_t *s);
// The first white space after the next word, or NULL at the end.
wchar_t *find_wspace(const wchar_t *s);

// ---------------------------------------------------------------------------
// Address and identifier lists. The list functions append new g_malloc'ed
// strings and return the new list head; NULL text leaves the list.

// Reduces an address text in place to the bare address ("\"Doe, J\"
// <j@x>" and "j@x (J)" give "j@x"). Returns str.
char *extract_address(char *str);
// Each address of a comma-separated address text, bare.
GSList *address_list_append(GSList *addr_list, const char *str);
// The contents of each complete "<...>" pair, stripped; empty ones and text
// after the last complete pair are skipped.
GSList *references_list_append(GSList *msgid_list, const char *str);
// Each non-empty piece between commas outside double quotes, stripped.
GSList *newsgroup_list_append(GSList *group_list, const char *str);

// Most entries the command history keeps, newest first.
constexpr guint MAX_HISTORY_SIZE = 16;
// Puts a copy of str first; an equal entry is removed first, else the oldest
// goes when the list is full. NULL str is an argument error (list unchanged).
GList *add_history(GList *list, const char *str);

// ---------------------------------------------------------------------------
// Splitting.

// Cuts str at each delim outside quotes (the quotes stay in the pieces);
// pieces between two delimiters are kept even when empty, the text after the
// last only when not empty. max_tokens >= 1 makes at most that many cuts.
// NULL-terminated, free with g_strfreev; NULL str or delim gives NULL.
char **strsplit_with_quote(const char *str, const char *delim, int max_tokens);

// ---------------------------------------------------------------------------
// URIs.

// Decodes a URI query text: "%XX" gives that byte, a "%" without two hex
// digits is dropped, "+" gives a space. decoded_uri needs
// strlen(encoded_uri) + 1 bytes.
void decode_uri(char *decoded_uri, const char *encoded_uri);
// The file names of a dropped "text/uri-list" (lines beginning with "file:",
// comments skipped). A well-formed local file URI is percent-decoded to its
// path ("file:///tmp/my%20file" gives "/tmp/my file"); any other "file:"
// line gives the text after "file:" as it stands. GList of g_malloc'ed
// strings (free with list_free_strings and g_list_free).
GList *uri_list_extract_filenames(const char *uri_list);

// ---------------------------------------------------------------------------
// Wide and multibyte copies: g_malloc'ed (free with g_free), NULL for NULL.

// At most n characters, always terminated.
wchar_t *wcsndup(const wchar_t *s, size_t n);
// The text in the current locale as a wide string. A byte that does not
// begin a valid (or complete) character becomes U+FFFD and conversion goes
// on at the next byte, so every byte of the text is accounted for.
wchar_t *strdup_mbstowcs(const char *s);
// The wide string as multibyte text of the current locale; a character the
// locale cannot write becomes "?".
char *strdup_wcstombs(const wchar_t *s);

// ===========================================================================
// Files, directories, child processes, time and dates.

// Paths computed on first use and kept for the run; never free them.
const char *get_home_dir(void);
const char *get_rc_dir(void);          // home "/" ".mirelant"
const char *get_news_cache_dir(void);  // settings dir "/" "newscache"
const char *get_imap_cache_dir(void);  // settings dir "/" "imapcache"
const char *get_mime_tmp_dir(void);    // settings dir "/" "mimetmp"
const char *get_template_dir(void);    // settings dir "/" "templates"
const char *get_tmp_file(void);        // settings dir "/" "tmpfile"
// The host name from gethostname, or "unknown" (reported) when it fails.
const char *get_domain_name(void);

// TRUE for a regular file, or a FIFO when allowfifo. A missing path is FALSE
// silently; other stat failures are reported.
gboolean file_exist(const char *file, gboolean allowfifo);
// TRUE for a directory; errors as file_exist.
gboolean is_dir_exist(const char *dir);
// Size in bytes, or -1 (reported).
off_t get_file_size(const char *file);
// Bytes from the current position to the end (position kept), or -1.
off_t get_left_file_size(FILE *fp);
// Sets mode 0600 on the open file (file is not used): 0 or -1.
int change_file_mode_rw(FILE *fp, const char *file);

// Changes the working directory (start-up only): 0 or -1 (reported).
int change_dir(const char *dir);
// Creates every missing directory of the path with mode 0700: 0 or -1.
int make_dir_hier(const char *dir);
// Removes every entry of dir (a sub-directory cannot be removed this way and
// is reported and skipped, like any entry that fails); 0, or -1 when dir
// cannot be opened. dir itself may be a symbolic link to a directory; the
// entries are never followed. The working directory is not changed.
int remove_all_files(const char *dir);
// As remove_all_files, but only entries whose whole name is a decimal number
// (to_number) from first to last inclusive.
int remove_numbered_files(const char *dir, guint first, guint last);
int remove_all_numbered_files(const char *dir);
// Removes a file or a whole directory tree without following symbolic links
// (a link is removed, never entered). 0 also for a missing path; -1 when
// anything could not be removed. When the working directory is dir itself,
// it becomes the parent first.
int remove_dir_recursive(const char *dir);

// Copies src to dest (mode 0600). An existing dest is kept as dest ".bak"; on
// any failure (open, read, write, close) dest is removed, the ".bak" copy is
// put back and the result is -1.
int copy_file(const char *src, const char *dest);
// Renames src to dest, copying across file systems (the source is removed
// only after a successful copy). An existing dest gives -1, both untouched.
int move_file(const char *src, const char *dest);

// An open "w+b" scratch file (mode 0600) that disappears when closed, or NULL.
FILE *my_tmpfile(void);

// Child processes run without a shell; every descriptor above 2 is closed on
// exec. argv is NULL-terminated; argv[0] is looked up in PATH.
// Starts the command detached (no zombie is left, nothing waits for it):
// 0, or -1 when fork fails.
int execute_async(char *const argv[]);
// Runs the command and waits for it (its exit status is not examined):
// 0, or -1 when fork fails.
int execute_sync(char *const argv[]);
// Cuts a command line into arguments at single spaces outside quotes (two
// adjacent spaces give an empty argument); an argument that begins and ends
// with the same quote (' or ") loses both. Free with g_strfreev; NULL for
// NULL, an empty vector for "".
char **cmdline_split(const char *cmdline);
// Puts each datum, as part of its one argument, in place of the first "%s"
// of the next argument that holds one; a datum is never split, whatever
// spaces or quotes it holds. Returns argv with the changed arguments
// reallocated (g_free'd and replaced); data beyond the last "%s" are unused.
char **cmdline_subst(char **argv, const char *const data[], size_t n_data);
// cmdline_split, then execute_async or execute_sync; -1 for an empty line.
int execute_command_line(const char *cmdline, gboolean async);
// Opens uri with the browser command line, which must hold exactly one "%s"
// and no other "%" (otherwise a warning and the built-in default). The URI
// is one argument. 0; a NULL uri is an argument error with -1.
int open_uri(const char *uri, const char *cmdline);

// The local zone's offset from UTC at that time in seconds, within
// +-1439 minutes.
int tzoffset_sec(time_t now);
// The same as "+hhmm" / "-hhmm" in a static buffer.
const char *tzoffset(time_t now);
// Offset in seconds of the zone text of a Date header ("+0900", "-0330",
// "GMT", "UT", "EST" ..., military letters); 0 when not recognised.
int remote_tzoffset_sec(const char *zone);
// Writes now as "Mon, 5 Jan 2004 09:03:07 +0900" (English names whatever
// the locale) into buf of len bytes (cut to fit, always terminated).
void get_rfc822_date(char *buf, size_t len);
