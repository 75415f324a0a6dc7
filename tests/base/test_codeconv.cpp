/*
 * Checks the charset converter against answers from outside it: text made by iconv, header words
 * decoded by Python and nkf, and byte strings written by hand. Two pieces of process-wide state
 * matter, the locale and the outgoing charset setting. The locale's charset is fixed once per
 * process, so tests that need a certain locale fork, while tests that only need an outgoing
 * charset install hooks and take them out at the end. Conversion is tried on whole strings and in
 * pieces, with "_" marking what could not be converted.
 */
#include "base/codeconv.h"
#include "base/base64.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include "support/iconv_oracle.h"
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::gconv;

// A null argument removes the variable, so that a value set outside the test takes no part in the
// choice of locale.
void set_locale_env(const char *lc_all, const char *lc_ctype, const char *lang)
{
	const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
	const char *vals[] = {lc_all, lc_ctype, lang};
	for (int i = 0; i < 3; i++) {
		if (vals[i])
			setenv(vars[i], vals[i], 1);
		else
			unsetenv(vars[i]);
	}
}

// The locale's charset is decided once per process: each case runs in a
// child of its own. The test fails unless the child passes.
template <class F>
void in_child(F f)
{
	// Output still buffered here would be copied into the child and could be printed twice.
	fflush(nullptr);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		f();
		// _exit skips the exit handlers inherited from the parent, and only the exit status
		// reports back. HasFailure looks at the whole test so far, so a failure from before the
		// fork also gives 1.
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The setting the settings record would hold.
std::string outgoing_setting;
bool outgoing_set = false;
const char *get_outgoing(void)
{
	return outgoing_set ? outgoing_setting.c_str() : nullptr;
}
void set_outgoing(const char *v)
{
	outgoing_setting = v;
	outgoing_set = true;
}
// Installs the hooks and puts a value behind them; nullptr makes the setting absent. Tests outside
// a child must call conv_set_prefs_hooks(nullptr) afterwards, or later tests in the process would
// still see the setting.
void use_outgoing(const char *charset)
{
	static const ConvPrefsHooks hooks = {get_outgoing, set_outgoing};
	conv_set_prefs_hooks(&hooks);
	outgoing_set = charset != nullptr;
	outgoing_setting = charset ? charset : "";
}

// Feeds the text one line per call, each with its line end, and adds what the flush gives. It
// counts on conv_convert replacing the content of out, since out is added to the result after each
// call. An unfinished last line is passed on as it is. The pieces go in as C strings, so the text
// must hold no NUL.
std::string convert_lines(const char *charset, const std::string &text)
{
	CodeConverterPtr conv(conv_code_converter_new(charset));
	std::string all, out;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		size_t end = nl == std::string::npos ? text.size() : nl + 1;
		EXPECT_EQ(conv_convert(conv.get(), out, text.substr(pos, end - pos).c_str()), 0);
		all += out;
		pos = end;
	}
	conv_convert_flush(conv.get(), out);
	return all + out;
}

bool valid_utf8(const std::string &s)
{
	return g_utf8_validate(s.data(), s.size(), nullptr);
}

// The half-width kana in the second line exist in Shift_JIS and EUC-JP but not in plain
// ISO-2022-JP, so tests of that charset use a text with full-width kana.
const char *JA_TEXT = "日本語の文章です。\nｶﾀｶﾅと、ひらがな「記号」ABC\n最後の行\n";

// ---- Charset names and locales ----

TEST(CodeconvTest, CharsetTable)
{
	EXPECT_STREQ(conv_get_charset_str(C_EUC_JP), "EUC-JP");
	EXPECT_EQ(conv_get_charset_from_str("eucjp"), C_EUC_JP);
	EXPECT_EQ(conv_get_charset_from_str("ansi_x3.4-1968"), C_US_ASCII);
	EXPECT_EQ(conv_get_charset_from_str("windows-1251"), C_WINDOWS_1251);
	EXPECT_EQ(conv_get_charset_from_str("x-unknown"), C_AUTO);
	EXPECT_EQ(conv_get_charset_from_str(nullptr), C_AUTO);
	EXPECT_EQ(conv_get_charset_str(C_AUTO), nullptr);
	// Ids with a name run from 1 to 30 and 31 is the first without one, so a charset added at the
	// end changes both this line and the loop.
	EXPECT_EQ(conv_get_charset_str((CharSet)31), nullptr);
	for (int id = 1; id <= 30; id++) {
		const char *name = conv_get_charset_str((CharSet)id);
		ASSERT_NE(name, nullptr) << id;
		EXPECT_EQ(conv_get_charset_from_str(name), id) << name;
	}
}

TEST(CodeconvTest, LocaleNames)
{
	// The part after the dot decides when there is one: ja_JP.SJIS gives Shift_JIS, while ja_JP
	// alone gives EUC-JP. A name without it goes by language and country, and an unknown one gives
	// C_AUTO, unlike C, POSIX and a null name, which mean US-ASCII.
	const struct {
		const char *name;
		CharSet want;
	} cases[] = {
		{nullptr, C_US_ASCII},
		{"ja", C_EUC_JP},
		{"ja_JP", C_EUC_JP},
		{"ja_JP.EUC-JP", C_EUC_JP},
		{"ja_JP.eucJP", C_EUC_JP},
		{"ja_JP.SJIS", C_SHIFT_JIS},
		{"ja_JP.JIS", C_ISO_2022_JP},
		{"ja_JP.UTF-8", C_UTF_8},
		{"en_US.utf8", C_UTF_8},
		{"C.UTF-8", C_UTF_8},
		{"de_DE@euro", C_ISO_8859_1},
		{"ru", C_ISO_8859_5},
		{"ru_RU.KOI8-R", C_KOI8_R},
		{"lt_LT.ISO8859-4", C_ISO_8859_4},
		{"lt_LT", C_ISO_8859_13},
		{"zh_TW", C_BIG5},
		{"ko", C_EUC_KR},
		{"C", C_US_ASCII},
		{"POSIX", C_US_ASCII},
		{"xx_YY", C_AUTO},
		{"x", C_AUTO},
	};
	for (const auto &c : cases)
		EXPECT_EQ(conv_charset_from_locale_name(c.name), c.want)
			<< (c.name ? c.name : "(null)");
}

TEST(CodeconvTest, LocaleFromEnvironment)
{
	in_child([] {
		set_locale_env(nullptr, nullptr, "ja_JP.eucJP");
		EXPECT_EQ(conv_get_current_charset(), C_EUC_JP);
		EXPECT_STREQ(conv_get_current_charset_str(), "EUC-JP");
		EXPECT_EQ(conv_get_outgoing_charset(), C_ISO_2022_JP);
		EXPECT_EQ(conv_get_outgoing_charset_str(), "ISO-2022-JP");
		EXPECT_STREQ(conv_get_current_locale(), "ja_JP.eucJP");
	});
	in_child([] {
		set_locale_env("ja_JP.UTF-8", nullptr, "de_DE");
		EXPECT_EQ(conv_get_current_charset(), C_UTF_8);
		EXPECT_EQ(conv_get_outgoing_charset_str(), "UTF-8");
		EXPECT_STREQ(conv_get_current_locale(), "ja_JP.UTF-8");
	});
	in_child([] {
		// LC_CTYPE counts for the charset, not for the locale name.
		set_locale_env(nullptr, "ru_RU.KOI8-R", "de_DE.UTF-8");
		EXPECT_EQ(conv_get_current_charset(), C_KOI8_R);
		EXPECT_STREQ(conv_get_current_locale(), "de_DE.UTF-8");
	});
	in_child([] {
		set_locale_env(nullptr, nullptr, nullptr);
		// With the variables gone, the C library's own locale is set as well, so that nothing from
		// outside is left to decide the result.
		setlocale(LC_CTYPE, "POSIX");
		EXPECT_EQ(conv_get_current_charset(), C_US_ASCII);
		EXPECT_EQ(conv_get_outgoing_charset_str(), "US-ASCII");
	});
	in_child([] {
		set_locale_env(nullptr, nullptr, "xx_YY");
		// An unknown locale keeps the id C_AUTO, but asking for a name gives US-ASCII, both for
		// the locale and for the outgoing charset.
		EXPECT_EQ(conv_get_current_charset(), C_AUTO);
		EXPECT_STREQ(conv_get_current_charset_str(), "US-ASCII");
		EXPECT_EQ(conv_get_outgoing_charset_str(), "US-ASCII");
	});
}

TEST(CodeconvTest, OutgoingCharsetSetting)
{
	// One child can try several settings in a row: only the locale's charset is fixed per process,
	// and each use_outgoing call takes effect at once.
	in_child([] {
		set_locale_env(nullptr, nullptr, "ja_JP.eucJP");
		use_outgoing("UTF-8");
		EXPECT_EQ(conv_get_outgoing_charset_str(), "UTF-8");
		use_outgoing("AUTO");
		EXPECT_EQ(conv_get_outgoing_charset_str(), "ISO-2022-JP");
		use_outgoing(nullptr);
		EXPECT_EQ(conv_get_outgoing_charset_str(), "ISO-2022-JP");
		use_outgoing("8bit");
		EXPECT_EQ(conv_get_outgoing_charset_str(), "ISO-2022-JP");
		// The unusable value was also written back as AUTO, through set_outgoing.
		EXPECT_EQ(outgoing_setting, "AUTO");
		conv_set_prefs_hooks(nullptr);
	});
}

// ---- Display conversion ----

TEST(CodeconvTest, LabelledTextToUtf8)
{
	std::string euc = gconv(JA_TEXT, "UTF-8", "EUC-JP");
	std::string sjis = gconv(JA_TEXT, "UTF-8", "SHIFT_JIS");
	std::string ja_full = "日本語の文章です。\nカタカナと、ひらがな「記号」ABC\n最後の行\n";
	std::string jis = gconv(ja_full, "UTF-8", "ISO-2022-JP");
	std::string kr = gconv("한국어 텍스트\n두 번째 줄\n", "UTF-8", "ISO-2022-KR");
	std::string big5 = gconv("中文測試\n第二行\n", "UTF-8", "BIG5");
	std::string koi8 = gconv("Привет, мир\n", "UTF-8", "KOI8-R");
	// Each byte that cannot be shown becomes one "_", so F5 87 8A 97 gives four of them; in
	// ISO-8859-15 this includes the control codes 80 and 9F. CR LF becomes LF. The literal "a\xff"
	// "b" is in two parts because the compiler would take the b as a further hex digit.
	const struct {
		const char *charset;
		std::string in;
		std::string want;
	} cases[] = {
		{"ISO-2022-JP", jis, ja_full},
		{"iso-2022-jp-2", jis, ja_full},
		{"Shift_JIS", sjis, JA_TEXT},
		{"x-sjis", sjis, JA_TEXT},
		{"EUC-JP", euc, JA_TEXT},
		{"EUC-JP", "a\r\nb\r\n", "a\nb\n"},
		{"EUC-JP", "\x8f\xb0\xa1\n", gconv("\x8f\xb0\xa1\n", "EUC-JP", "UTF-8")},
		{"EUC-JP", "\xa9\xa1x\x80y\n", "__x_y\n"},	// unassigned row, stray byte
		{"ISO-8859-15", "\xa4 caf\xe9 \x80\x9f\n", "€ café __\n"},
		{"ISO-8859-1", "caf\xe9\r\n", "café\n"},
		{"US-ASCII", "caf\xe9\n", "caf_\n"},
		{"KOI8-R", koi8, "Привет, мир\n"},
		{"windows-1252", "\x93hi\x94\n", "“hi”\n"},
		{"ISO-2022-KR", kr, "한국어 텍스트\n두 번째 줄\n"},
		{"Big5", big5, "中文測試\n第二行\n"},
		{"UTF-8", "naïve\n", "naïve\n"},
		{"utf-8", "a\xff" "b\xc3\n", "a_b_\n"},
		{"x-unknown", "naïve\n", "naïve\n"},	// unknown label: unlabelled rules
		{"UTF%8", "a\xf5\x87\x8a\x97\n", "a____\n"},	// iconv's UTF8, beyond U+10FFFF
	};
	for (const auto &c : cases) {
		EXPECT_EQ(conv_codeset_strdup(c.in.c_str(), c.charset, nullptr), c.want) << c.charset;
		EXPECT_EQ(convert_lines(c.charset, c.in), c.want) << c.charset << " by lines";
	}
}

TEST(CodeconvTest, UnlabelledText)
{
	std::string euc = gconv(JA_TEXT, "UTF-8", "EUC-JP");
	std::string sjis = gconv(JA_TEXT, "UTF-8", "SHIFT_JIS");
	std::string jis = gconv("日本語\n", "UTF-8", "ISO-2022-JP");
	in_child([&] {
		set_locale_env(nullptr, nullptr, "de_DE.UTF-8");
		EXPECT_EQ(convert_lines(nullptr, "naïve\n"), "naïve\n");
		EXPECT_EQ(convert_lines(nullptr, "caf\xe9 \x85\n"), "café _\n");  // ISO-8859-1
		// JIS escapes say Japanese in any locale.
		EXPECT_EQ(convert_lines(nullptr, jis), "日本語\n");
	});
	in_child([&] {
		set_locale_env(nullptr, nullptr, "ru_RU.KOI8-R");
		EXPECT_EQ(convert_lines(nullptr, gconv("Привет\n", "UTF-8", "KOI8-R")), "Привет\n");
	});
	in_child([&] {
		// No label and a Japanese locale: the converter has to tell EUC-JP from Shift_JIS by the
		// bytes, while valid UTF-8 in the last check passes unchanged.
		set_locale_env(nullptr, nullptr, "ja_JP.eucJP");
		EXPECT_EQ(convert_lines(nullptr, euc), JA_TEXT);
		EXPECT_EQ(convert_lines(nullptr, sjis), JA_TEXT);
		EXPECT_EQ(convert_lines(nullptr, "naïve\n"), "naïve\n");
	});
	in_child([&] {
		// A UTF-8 Japanese desktop still detects Japanese encodings.
		set_locale_env(nullptr, nullptr, "ja_JP.UTF-8");
		EXPECT_EQ(convert_lines(nullptr, euc), JA_TEXT);
		EXPECT_EQ(conv_codeset_strdup(sjis.c_str(), nullptr, nullptr), JA_TEXT);
	});
}

// Pieces split inside characters and escape sequences give what whole lines
// give.
TEST(CodeconvTest, StreamingSplitAtEveryByte)
{
	std::string ja_full = "日本語の文章です。\nカタカナ ABC\n最後の行";
	// Picked for long characters and for state kept between calls: the EUC-JP run ends with a
	// three-byte character, the GB18030 run holds one of four bytes, and the ISO-2022 charsets
	// carry a shift state.
	const struct {
		const char *charset;
		std::string in;
	} runs[] = {
		{"ISO-2022-JP", gconv(ja_full, "UTF-8", "ISO-2022-JP")},
		{"Shift_JIS", gconv(JA_TEXT, "UTF-8", "SHIFT_JIS")},
		{"EUC-JP", gconv(JA_TEXT, "UTF-8", "EUC-JP") + "\x8f\xb0\xa1"},
		{"UTF-8", JA_TEXT},
		{nullptr, JA_TEXT},
		{nullptr, gconv(ja_full, "UTF-8", "ISO-2022-JP")},
		{"ISO-2022-KR", gconv("한국어 텍스트\n두 번째 줄\n", "UTF-8", "ISO-2022-KR")},
		{"Big5", gconv("中文測試\n第二行\n", "UTF-8", "BIG5")},
		{"GB18030", gconv("中文😀测试\n", "UTF-8", "GB18030")},
	};
	for (const auto &run : runs) {
		const char *name = run.charset ? run.charset : "(none)";
		std::string whole = convert_lines(run.charset, run.in);
		ASSERT_TRUE(valid_utf8(whole)) << name;
		// None of the inputs holds "_", so finding one means that a byte was replaced. Without
		// this check the comparisons below could pass with both sides wrong in the same way.
		ASSERT_EQ(whole.find('_'), std::string::npos) << name << ": " << whole;
		for (size_t cut = 1; cut < run.in.size(); cut++) {
			CodeConverterPtr conv(conv_code_converter_new(run.charset));
			std::string a, b, c;
			conv_convert(conv.get(), a, run.in.substr(0, cut).c_str());
			conv_convert(conv.get(), b, run.in.substr(cut).c_str());
			conv_convert_flush(conv.get(), c);
			// Each of these two outputs must be valid UTF-8 by itself, so the converter has to
			// hold back a character cut in two until its rest arrives.
			ASSERT_TRUE(valid_utf8(a) && valid_utf8(b)) << name << " cut at " << cut;
			ASSERT_EQ(a + b + c, whole) << name << " cut at " << cut;
		}
		CodeConverterPtr conv(conv_code_converter_new(run.charset));
		std::string all, out;
		for (char ch : run.in) {
			conv_convert(conv.get(), out, std::string(1, ch).c_str());
			all += out;
		}
		conv_convert_flush(conv.get(), out);
		EXPECT_EQ(all + out, whole) << name << " byte by byte";
	}
}

TEST(CodeconvTest, HostileInput)
{
	unsigned seed = 4711;
	// The fixed seed and a simple recurrence give the same bytes in every run, so a failing round
	// can be repeated. The result is bits 16 to 23, a value from 0 to 255.
	auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
	const char *charsets[] = {nullptr, "ISO-2022-JP", "Shift_JIS", "EUC-JP", "US-ASCII",
				  "ISO-8859-1", "UTF-8", "KOI8-R", "ISO-2022-KR", "Big5",
				  "GB18030", "x-unknown"};
	for (int round = 0; round < 150; round++) {
		std::string in;
		size_t len = rnd() % 300;
		for (size_t i = 0; i < len; i++) {
			int b = rnd();
			// Of 256 values, 16 become ESC, 12 a line feed and 4 SO, so the bytes that switch
			// state come up often. The rest are 32 and above; a NUL, which would cut the C string
			// short, cannot occur.
			if (b < 16)
				b = 0x1B;
			else if (b < 28)
				b = '\n';
			else if (b < 32)
				b = 0x0E;
			if (b == 0)
				b = '$';
			in += (char)b;
		}
		size_t lf = std::count(in.begin(), in.end(), '\n');
		for (const char *cs : charsets) {
			std::string out = convert_lines(cs, in);
			EXPECT_TRUE(valid_utf8(out)) << (cs ? cs : "(none)");
			// Never a dropped line.
			EXPECT_EQ((size_t)std::count(out.begin(), out.end(), '\n'), lf)
				<< (cs ? cs : "(none)") << " round " << round;
			std::string hdr = conv_unmime_header(("=?" + std::string(cs ? cs : "x") +
							      "?B?" + in).c_str());
			EXPECT_TRUE(valid_utf8(hdr));
		}
	}
	// A huge line, in 8191-byte pieces as a reader would give it.
	std::string big;
	while (big.size() < (1 << 20))
		big += gconv("日本語", "UTF-8", "ISO-2022-JP");
	CodeConverterPtr conv(conv_code_converter_new("ISO-2022-JP"));
	std::string all, out;
	// 日本語 takes 12 bytes here: two escapes of 3 and three characters of 2. As 8191 is 682 * 12 +
	// 7, the cuts fall at shifting places inside escapes and characters.
	for (size_t pos = 0; pos < big.size(); pos += 8191) {
		conv_convert(conv.get(), out, big.substr(pos, 8191).c_str());
		all += out;
	}
	conv_convert_flush(conv.get(), out);
	all += out;
	EXPECT_EQ(all.find('_'), std::string::npos);
	// 12 bytes of input give 9 of UTF-8, three characters of 3 bytes, and nothing may be lost at a
	// cut.
	EXPECT_EQ(all.size(), big.size() / 12 * 9);
}

TEST(CodeconvTest, MbAlnum)
{
	// The full-width forms as iconv maps the EUC-JP codes folded to ASCII.
	const struct {
		const char *euc;
		const char *ascii;
	} symbols[] = {
		{"\xa1\xa1", " "}, {"\xa1\xa4", ","}, {"\xa1\xa5", "."}, {"\xa1\xa7", ":"},
		{"\xa1\xa8", ";"}, {"\xa1\xa9", "?"}, {"\xa1\xaa", "!"}, {"\xa1\xca", "("},
		{"\xa1\xcb", ")"}, {"\xa1\xce", "["}, {"\xa1\xcf", "]"}, {"\xa1\xd0", "{"},
		{"\xa1\xd1", "}"}, {"\xa1\xdc", "+"}, {"\xa1\xdd", "-"}, {"\xa1\xe1", "="},
		{"\xa1\xe3", "<"}, {"\xa1\xe4", ">"},
	};
	for (const auto &s : symbols) {
		std::string u = gconv(s.euc, "EUC-JP", "UTF-8");
		// Folds in place: three bytes of UTF-8 shrink to one of ASCII while the string object
		// keeps its old size, so the result is compared as a C string.
		conv_mb_alnum(u.data());
		EXPECT_STREQ(u.c_str(), s.ascii) << s.ascii;
	}
	for (int c = 0xB0; c <= 0xFA; c++) {
		std::string euc = {(char)0xA3, (char)c};
		bool ok;
		std::string u = gconv(euc, "EUC-JP", "UTF-8", &ok);
		if (!ok)
			continue;
		conv_mb_alnum(u.data());
		// In hex, A3 C1 is the full-width A, and C1 less 80 is 41, the ASCII A.
		EXPECT_EQ(u.c_str(), std::string(1, (char)(c - 0x80)));
	}
	std::string text = "ＡＢＣ　漢字１２３、テスト";
	conv_mb_alnum(text.data());
	EXPECT_STREQ(text.c_str(), "ABC 漢字123、テスト");
}

// ---- Whole-string conversion ----

TEST(CodeconvTest, CodesetStrdup)
{
	std::string euc = gconv("漢字", "UTF-8", "EUC-JP");
	std::string jis = conv_codeset_strdup(euc.c_str(), "EUC-JP", "ISO-2022-JP");
	// 漢字 is B4 C1 BB FA in EUC-JP; with the top bits off that is 34 41 3B 7A, or 4A;z, between the
	// escape into kanji and the one back to ASCII.
	EXPECT_EQ(jis, "\x1b$B4A;z\x1b(B");
	// The compose window's text is UTF-8.
	std::string text = "件名と本文\nASCII line\nｶﾅ\n";
	// The kana line is left out of the reference, as iconv's ISO-2022-JP has no half-width kana.
	// Its bytes are checked by hand: B6 and C5 less 80 are 36 and 45.
	std::string want = gconv("件名と本文\nASCII line\n", "UTF-8", "ISO-2022-JP");
	std::string got = conv_codeset_strdup(text.c_str(), "UTF-8", "ISO-2022-JP");
	EXPECT_EQ(got.substr(0, want.size()), want);
	EXPECT_EQ(got.substr(want.size()), "\x0e\x36\x45\x0f\n");  // half-width kana by SO
	std::string sjis = gconv("漢字", "UTF-8", "SHIFT_JIS");
	EXPECT_EQ(conv_codeset_strdup(sjis.c_str(), "Shift_JIS", "ISO-2022-JP"), jis);
	EXPECT_EQ(conv_codeset_strdup(sjis.c_str(), "Shift_JIS", "EUC-JP"), euc);
	// A character missing from the target gives one "_" whatever its length in bytes, so 日本 gives
	// two.
	EXPECT_EQ(conv_codeset_strdup("café 日本", "UTF-8", "ISO-8859-1"), "caf\xe9 __");
	EXPECT_EQ(conv_codeset_strdup("a\xff", "UTF-8", "ISO-8859-1"), "a_");
	EXPECT_EQ(conv_codeset_strdup("same", "koi8-r", "KOI8-R"), "same");
	EXPECT_EQ(conv_codeset_strdup("x\xff", "x-foo", "x-bar"), "x\xff");
	EXPECT_EQ(conv_codeset_strdup(nullptr, "UTF-8", nullptr), "");
	EXPECT_EQ(conv_euctojis(euc.c_str()), jis);
	// Unlike conv_euctojis, this leaves out the closing escape back to ASCII.
	EXPECT_EQ(conv_anytojis(euc.c_str()), "\x1b$B4A;z");
	EXPECT_EQ(conv_jistoeuc(jis.c_str()), euc);
	EXPECT_EQ(conv_sjistoeuc(sjis.c_str()), euc);
}

// ---- Header words ----

std::string unfold(std::string s)
{
	// Joins folded lines by dropping the line feed and keeping one space. Each pass removes a line
	// feed, so the loop ends.
	for (size_t p; (p = s.find("\n ")) != std::string::npos;)
		s.replace(p, 2, " ");
	return s;
}

// Python's email.header decodes each value (hex in, hex out).
std::vector<std::string> python_decode(const std::vector<std::string> &values)
{
	std::string dir = testsupport::make_temp_dir();
	std::string in;
	for (const auto &v : values) {
		for (unsigned char c : v) {
			char b[3];
			snprintf(b, sizeof b, "%02x", c);
			in += b;
		}
		in += '\n';
	}
	testsupport::write_file(dir + "/in", in);
	std::string out;
	int rc = testsupport::run_command(
		"python3 -c 'import sys\n"
		"from email.header import decode_header\n"
		"for l in sys.stdin:\n"
		"  v = bytes.fromhex(l.strip()).decode(\"utf-8\")\n"
		"  s = \"\".join(b.decode(c or \"utf-8\") if isinstance(b, bytes) else b\n"
		"                for b, c in decode_header(v))\n"
		"  print(s.encode(\"utf-8\").hex())' < " +
			dir + "/in",
		&out);
	testsupport::remove_tree(dir);
	EXPECT_EQ(rc, 0);
	std::vector<std::string> res;
	size_t pos = 0;
	while (pos < out.size()) {
		size_t nl = out.find('\n', pos);
		std::string hex = out.substr(pos, nl - pos);
		std::string bytes;
		for (size_t i = 0; i + 1 < hex.size(); i += 2)
			bytes += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
		res.push_back(bytes);
		pos = nl + 1;
	}
	return res;
}

TEST(CodeconvTest, UnmimeHeaderAgainstPython)
{
	auto b64 = [](const std::string &s) {
		// Room for a last partial group and the NUL: 4 bytes give 8 characters, and 4 / 3 * 4 + 5
		// is 9.
		std::string out(s.size() / 3 * 4 + 5, '\0');
		to64frombits((unsigned char *)out.data(), (const unsigned char *)s.data(), s.size());
		return std::string(out.c_str());
	};
	std::vector<std::string> values = {
		// RFC 2047, section 8.
		"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>",
		"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
		"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
		"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\n "
		"=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
		"=?ISO-8859-1?Q?Olle_J=E4rnefors?= <ojarnef@admin.kth.se>",
		"(=?ISO-8859-1?Q?a?=)",
		"(=?ISO-8859-1?Q?a?= b)",
		"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)",
		"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)",
		"(=?ISO-8859-1?Q?a?=\n    =?ISO-8859-1?Q?b?=)",
		"(=?ISO-8859-1?Q?a_b?=)",
		"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)",
		// Several charsets in one value.
		"=?ISO-2022-JP?B?" + b64(gconv("日本語", "UTF-8", "ISO-2022-JP")) + "?= "
		"=?UTF-8?B?" + b64("ünïcödé") + "?= "
		"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?= plain "
		"=?Shift_JIS?B?" + b64(gconv("シフト", "UTF-8", "SHIFT_JIS")) + "?= and "
		"=?EUC-JP?B?" + b64(gconv("ユーク", "UTF-8", "EUC-JP")) + "?=",
		"Re: =?iso-2022-jp?B?" + b64(gconv("返信", "UTF-8", "ISO-2022-JP")) + "?=",
		"=?windows-1252?Q?=93quoted=94?= text",
	};
	std::vector<std::string> want = python_decode(values);
	ASSERT_EQ(want.size(), values.size());
	for (size_t i = 0; i < values.size(); i++) {
		EXPECT_EQ(conv_unmime_header(values[i].c_str()), want[i]) << values[i];
		std::string v = values[i];
		conv_unmime_header_overwrite(v);
		EXPECT_EQ(v, want[i]);
	}
}

TEST(CodeconvTest, UnmimeHeaderCases)
{
	// Damaged or odd words still give text: a word without "?=" runs to the end of the value, a
	// language after "*" is dropped, and raw bytes outside words follow the rules for unlabelled
	// text.
	const struct {
		const char *in;
		const char *want;
	} cases[] = {
		{"plain value", "plain value"},
		{"=?UTF-8?Q?unterminated_word", "unterminated word"},
		{"=?x-unknown?Q?caf=C3=A9?=", "café"},	// unlabelled rules
		{"=?UTF-8*en?Q?language?=", "language"},
		{"=?UTF-8?Q?bad=FF?=", "bad_"},
		{"raw \xe6\x97\xa5\xe6\x9c\xac", "raw 日本"},
		{"raw \x1b$BF|K\\\x1b(B jis", "raw 日本 jis"},
		{"=?ISO-2022-JP?B?GyRCRnw=?=", "日"},	// no return to ASCII
		{"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(conv_unmime_header(c.in), c.want) << c.in;
	EXPECT_EQ(conv_unmime_header(nullptr), "");
	// The decoded value may be longer than the encoded one.
	std::string v = "=?UTF-8?B?" + std::string("5pel") + "?=\xe9";
	// The word gives the three bytes of 日, and the single byte E9 after it is read as ISO-8859-1
	// and grows to two.
	conv_unmime_header_overwrite(v);
	EXPECT_EQ(v, "日é");
}

// Every line of an encoded value within 76 columns (the first one counted
// after the header name), unless a single word is longer.
void expect_line_lengths(const std::string &enc, int header_len)
{
	size_t pos = 0;
	// Only the first line shares its row with the header name; with 9 columns for "Subject: ", 67
	// are left for it.
	size_t col = header_len;
	while (true) {
		size_t nl = enc.find('\n', pos);
		std::string line = enc.substr(pos, nl == std::string::npos ? nl : nl - pos);
		// The search starts at 1 because a continuation line begins with the space of the fold.
		bool one_word = line.find(' ', 1) == std::string::npos;
		EXPECT_TRUE(col + g_utf8_strlen(line.c_str(), -1) <= 76 || one_word)
			<< "line \"" << line << "\"";
		if (nl == std::string::npos)
			break;
		pos = nl + 1;
		col = 0;
	}
}

TEST(CodeconvTest, EncodeHeaderRoundTrips)
{
	std::string to;
	for (int i = 0; i < 80; i++)
		to += std::string(i ? ", " : "") + "山田 太郎" + std::to_string(i) +
		      " <taro" + std::to_string(i) + "@example.com>";
	ASSERT_GT(to.size(), 2500u);
	const std::vector<std::string> ja = {
		"日本語の件名",
		"日本語 テスト",
		"Re: 会議の議事録について (第3回) と ASCII words mixed in",
		"とても長い日本語の件名でありまして一行には到底収まらないほどの文字数を含んでいるのです本当に",
		to,
	};
	// Half-width kana join only the UTF-8 run, since plain ISO-2022-JP cannot hold them.
	std::vector<std::string> ja_utf8 = ja;
	ja_utf8.push_back("ｶﾀｶﾅの件名");
	const std::vector<std::string> latin = {
		"Café crème",
		"Grüße aus Köln, wie geht es Ihnen heute? Ich hoffe, alles ist in Ordnung mit Ihnen",
	};
	const struct {
		const char *charset;
		std::vector<std::string> values;
	} runs[] = {
		{"ISO-2022-JP", ja},
		{"UTF-8", ja_utf8},
		{"UTF-8", latin},
		{"ISO-8859-1", latin},
		{"KOI8-R", {"Привет, как дела? Это длинная строка для проверки переноса строк"}},
		{"US-ASCII", {"naïve ☃"}},	// non-ASCII cannot stay US-ASCII: UTF-8 words
	};
	std::vector<std::string> encoded, values, names;
	for (const auto &run : runs) {
		use_outgoing(run.charset);
		for (const auto &v : run.values) {
			std::string enc = conv_encode_header(v.c_str(), 9);
			expect_line_lengths(enc, 9);
			for (unsigned char c : enc)
				ASSERT_LT(c, 0x80) << enc;
			// All values are collected first, so that one Python run decodes them; the three lists
			// stay in step by index.
			encoded.push_back(unfold(enc));
			values.push_back(v);
			names.push_back(run.charset);
		}
	}
	std::vector<std::string> dec = python_decode(encoded);
	ASSERT_EQ(dec.size(), values.size());
	for (size_t i = 0; i < dec.size(); i++)
		EXPECT_EQ(dec[i], values[i]) << names[i] << ": " << encoded[i];
	conv_set_prefs_hooks(nullptr);
}

TEST(CodeconvTest, EncodeHeaderJisAgainstNkf)
{
	use_outgoing("ISO-2022-JP");
	std::string dir = testsupport::make_temp_dir();
	const char *values[] = {
		"日本語の件名",
		"Re: 会議の議事録について (第3回) と ASCII words mixed in",
		"とても長い日本語の件名でありまして一行には到底収まらないほどの文字数を含んでいるのです本当に",
	};
	for (const char *v : values) {
		std::string enc = conv_encode_header(v, 9);
		testsupport::write_file(dir + "/h", "Subject: " + enc + "\n");
		std::string out;
		ASSERT_EQ(testsupport::run_command("nkf -w -m < " + dir + "/h", &out), 0);
		EXPECT_EQ(unfold(out), "Subject: " + std::string(v) + "\n") << enc;
		// Each word's text is ISO-2022-JP that ends in ASCII.
		for (size_t p = 0; (p = enc.find("?B?", p)) != std::string::npos; p += 3) {
			size_t e = enc.find("?=", p);
			std::string b = enc.substr(p + 3, e - p - 3);
			std::string raw(b.size(), '\0');
			int n = from64tobits(raw.data(), b.c_str());
			ASSERT_GT(n, 3);
			raw.resize(n);
			// An encoded word is decoded by itself, so the last escape in each must be the one to
			// ASCII; a word with no escape never left ASCII.
			size_t esc = raw.rfind('\x1b');
			if (esc != std::string::npos) {
				EXPECT_EQ(raw.substr(esc, 3), "\x1b(B") << b;
			}
		}
	}
	testsupport::remove_tree(dir);
	conv_set_prefs_hooks(nullptr);
}

TEST(CodeconvTest, EncodeHeaderCases)
{
	use_outgoing("UTF-8");
	std::string long_ascii(200, 'a');
	EXPECT_EQ(conv_encode_header("Plain ASCII subject", 9), "Plain ASCII subject");
	// Under UTF-8 an ASCII word of 200 characters stays on one line, in contrast to ISO-2022-JP
	// further down.
	EXPECT_EQ(conv_encode_header(long_ascii.c_str(), 9), long_ascii);

	use_outgoing("ISO-2022-JP");
	EXPECT_EQ(conv_encode_header("Plain ASCII subject", 9), "Plain ASCII subject");
	// Two Japanese words: one encoded word with the space inside.
	std::string enc = conv_encode_header("日本語 テスト", 9);
	EXPECT_EQ(enc, "=?ISO-2022-JP?B?" +
			       [] {
				       std::string j = gconv("日本語 テスト", "UTF-8", "ISO-2022-JP");
				       std::string o(j.size() * 2 + 5, '\0');
				       to64frombits((unsigned char *)o.data(),
						    (const unsigned char *)j.data(), j.size());
				       return std::string(o.c_str());
			       }() +
			       "?=");
	// A word followed by a long run of spaces still ends.
	std::string spaces = "日本 " + std::string(300, ' ') + "x";
	enc = conv_encode_header(spaces.c_str(), 9);
	EXPECT_NE(enc.find("?= "), std::string::npos);
	EXPECT_EQ(enc.back(), 'x');
	// A character ISO-2022-JP cannot hold becomes "_".
	enc = conv_encode_header("雪だるま☃", 9);
	std::vector<std::string> dec = python_decode({enc});
	EXPECT_EQ(dec[0], "雪だるま_");
	// A long ASCII word is split over lines, as the design has it.
	enc = conv_encode_header(long_ascii.c_str(), 9);
	std::string joined = unfold(enc);
	// Folding put spaces into the word at places this test does not fix; without them the 200
	// letters must be whole.
	joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
	EXPECT_EQ(joined, long_ascii);
	expect_line_lengths(enc, 9);
	EXPECT_EQ(conv_encode_header(nullptr, 9), "");
	conv_set_prefs_hooks(nullptr);
}

}  // namespace
