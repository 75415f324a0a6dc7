#pragma once
// Character sets: the table of charset names and ids, the locale's charset,
// the charset of outgoing mail, code converters that turn message text into
// the display encoding (UTF-8), whole-string conversion, decoding of MIME
// header words and encoding of outgoing header values.
//
// Display conversion: Japanese encodings go through the program's own
// converter to EUC-JP and then through iconv to UTF-8; every other labelled
// charset through iconv. Unlabelled text that is valid UTF-8 passes; text
// holding JIS escape sequences, and any 8-bit text under a Japanese locale,
// goes through the Japanese converter with detection; other text is taken as
// the locale's charset, then as ISO-8859-1. Bytes that cannot be converted
// become "_"; nothing is cut and no line is dropped.

#include <cstddef>
#include <memory>
#include <string>

enum CharSet {
	C_AUTO = 0,		// unknown
	C_US_ASCII = 1,
	C_UTF_8 = 2,
	C_ISO_8859_1 = 3,
	C_ISO_8859_2 = 4,
	C_ISO_8859_4 = 5,
	C_ISO_8859_5 = 6,
	C_ISO_8859_7 = 7,
	C_ISO_8859_8 = 8,
	C_ISO_8859_9 = 9,
	C_ISO_8859_11 = 10,
	C_ISO_8859_13 = 11,
	C_ISO_8859_15 = 12,
	C_BALTIC = 13,
	C_CP1251 = 14,
	C_WINDOWS_1251 = 15,
	C_KOI8_R = 16,
	C_KOI8_U = 17,
	C_ISO_2022_JP = 18,
	C_ISO_2022_JP_2 = 19,
	C_EUC_JP = 20,
	C_SHIFT_JIS = 21,
	C_ISO_2022_KR = 22,
	C_EUC_KR = 23,
	C_ISO_2022_CN = 24,
	C_EUC_CN = 25,
	C_GB2312 = 26,
	C_EUC_TW = 27,
	C_BIG5 = 28,
	C_TIS_620 = 29,
	C_WINDOWS_874 = 30
};

struct CodeConverter;
struct ConvState;

// A display conversion step: converts len bytes of in and appends UTF-8 to
// out. Unless final, a character or escape sequence cut at the end is left
// unconsumed; the result is the number of bytes consumed.
typedef size_t (*CodeConvFunc)(CodeConverter *conv, std::string &out,
			       const char *in, size_t len, bool final);

struct CodeConverter {
	CodeConvFunc code_conv_func;
	char *charset_str;	// copy of the name it was made for, or NULL
	CharSet charset;	// that name's id
	ConvState *state;	// private: converter state kept between lines
};

// ---- Charset names and ids ----

// The first name of an id in the table ("EUC-JP", never "EUCJP"); NULL for
// C_AUTO or an id outside the table. Static, not freed.
const char *conv_get_charset_str(CharSet charset);
// The id of a name, compared without case; C_AUTO for NULL or an unknown name.
CharSet conv_get_charset_from_str(const char *charset);

// The charset id of a locale name by the locale table (NULL gives US-ASCII,
// a name holding "UTF-8" or "UTF8" gives UTF-8, no matching row C_AUTO).
CharSet conv_charset_from_locale_name(const char *locale);
// The locale's charset from LC_ALL, LC_CTYPE, LANG or the C library's
// LC_CTYPE name, decided once per run.
CharSet conv_get_current_charset(void);
// Its name; "US-ASCII" when it has none. Static, not freed.
const char *conv_get_current_charset_str(void);
// The outgoing charset for "AUTO": the locale's, with EUC-JP and Shift_JIS
// giving ISO-2022-JP; decided once per run.
CharSet conv_get_outgoing_charset(void);
// The outgoing charset name: the outgoing_charset setting when it is set,
// begins with a letter and is not "AUTO"; a setting not beginning with a
// letter is reset to "AUTO"; for "AUTO" the name of
// conv_get_outgoing_charset, or "US-ASCII".
std::string conv_get_outgoing_charset_str(void);
// LC_ALL, else LANG, else the C library's LC_CTYPE name; may be NULL.
// Not freed by the caller.
const char *conv_get_current_locale(void);

// The settings record registers these at start-up so this layer reads and
// resets the outgoing_charset setting; with none registered the setting
// counts as "AUTO".
struct ConvPrefsHooks {
	const char *(*get_outgoing_charset)(void);	// the setting or NULL
	void (*set_outgoing_charset)(const char *value);
};
void conv_set_prefs_hooks(const ConvPrefsHooks *hooks);

// ---- Display conversion ----

// The steps chosen by conv_get_code_conv_func (names without case):
// ISO-2022-JP, ISO-2022-JP-2: Japanese converter with detection;
// Shift_JIS, SHIFT-JIS, SJIS, X-SJIS: Japanese converter from Shift_JIS;
// EUC-JP, EUCJP: EUC-JP filter then iconv;
// US-ASCII: every 8-bit byte becomes "_";
// ISO-8859-*: bytes 0x80..0x9F become "_", then iconv;
// other names: iconv from that charset (an unknown one counts as unlabelled);
// NULL: the unlabelled rules above.
size_t conv_jistodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
size_t conv_sjistodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
size_t conv_euctodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
size_t conv_ustodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
size_t conv_latintodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
size_t conv_noconv(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
size_t conv_anytodisp(CodeConverter *conv, std::string &out, const char *in, size_t len, bool final);
CodeConvFunc conv_get_code_conv_func(const char *charset);

// In-place filters of the display steps; each removes a CR directly before
// a LF. EUC-JP: invalid or unassigned two-byte characters and stray 8-bit
// bytes become "_". 8-bit: every byte 0x80..0xFF becomes "_". Latin: bytes
// 0x80..0x9F become "_".
void conv_unreadable_eucjp(std::string &str);
void conv_unreadable_8bit(std::string &str);
void conv_unreadable_latin(std::string &str);

// A new converter for a charset name (NULL: unlabelled text). Free it with
// conv_code_converter_destroy, which also frees the name copy.
CodeConverter *conv_code_converter_new(const char *charset);
void conv_code_converter_destroy(CodeConverter *conv);
struct CodeConverterDeleter {
	void operator()(CodeConverter *conv) const { conv_code_converter_destroy(conv); }
};
using CodeConverterPtr = std::unique_ptr<CodeConverter, CodeConverterDeleter>;

// Converts a NUL-terminated piece of text (normally one line) to UTF-8,
// replacing out. State carries over between calls: a multibyte character or
// escape sequence cut at the end of one piece is completed by the next, and
// a JIS shift state lasts over line ends. Result: 0 (-1 only for a NULL
// argument). out is always valid UTF-8.
int conv_convert(CodeConverter *conv, std::string &out, const char *in);
// The text held back at the end of the input (a cut character becomes "_"),
// replacing out; call once after the last piece. Result: 0.
int conv_convert_flush(CodeConverter *conv, std::string &out);

// Folds full-width letters, digits, the ideographic space and common
// full-width punctuation of a UTF-8 text to ASCII, in place (the text only
// shrinks).
void conv_mb_alnum(char *str);

// ---- Whole-string conversion ----

// text converted from charset src to dest. dest NULL or UTF-8: to the
// display encoding as conv_convert does (src NULL: unlabelled). dest
// ISO-2022-JP: through EUC-JP, ending in ASCII. Equal names (without case)
// give a copy; a pair iconv does not know gives a copy. Characters the
// destination cannot hold become "_". NULL text gives "".
std::string conv_codeset_strdup(const char *text, const char *src, const char *dest);

// The Japanese converter on whole strings. jistoeuc: detection to EUC-JP;
// sjistoeuc: Shift_JIS to EUC-JP; euctojis: detection to ISO-2022-JP, the
// result always ends in ASCII; anytojis: detection to ISO-2022-JP as it
// comes. NULL gives "".
std::string conv_jistoeuc(const char *in);
std::string conv_sjistoeuc(const char *in);
std::string conv_euctojis(const char *in);
std::string conv_anytojis(const char *in);

// ---- Header words ----

// A header value with its RFC 2047 words decoded, each from its own charset,
// and the rest by the unlabelled rules: valid UTF-8. NULL gives "".
std::string conv_unmime_header(const char *str);
// The same in place: value is replaced by its decoded form (which may be
// longer).
void conv_unmime_header_overwrite(std::string &value);

// The value (UTF-8) for an outgoing header line whose name, colon and space
// take header_len columns. An ASCII value is unchanged when the outgoing
// charset is not ISO-2022-JP; otherwise words with non-ASCII characters
// become "B" encoded words in the outgoing charset (ISO-2022-JP through
// EUC-JP) and lines are folded with "\n " at 76 columns (a single word longer
// than a line stays long). Nothing of the value is dropped; a character the
// charset cannot hold becomes "_" with a warning.
std::string conv_encode_header(const char *src, int header_len);
