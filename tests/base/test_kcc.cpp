#include "base/kcc/kcc.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include "support/iconv_oracle.h"
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::gconv;

std::string kcc(const std::string &in, const char *out_code, const char *in_code)
{
	std::string out;
	KCC_filter(out, out_code, in.c_str(), in_code);
	return out;
}

// Where two byte strings first differ, for a readable failure.
std::string first_diff(const std::string &a, const std::string &b)
{
	size_t i = 0;
	while (i < a.size() && i < b.size() && a[i] == b[i])
		i++;
	char buf[64];
	snprintf(buf, sizeof buf, "differ at byte %zu of %zu/%zu", i, a.size(), b.size());
	return buf;
}

// Every character of JIS X 0208 that iconv maps in all three encodings, 40
// to a line.
struct Plane {
	std::string euc, sjis, jis;
};

Plane make_x0208_plane()
{
	Plane p;
	int n = 0;
	for (int r = 0xA1; r <= 0xFE; r++) {
		for (int c = 0xA1; c <= 0xFE; c++) {
			std::string ch = {(char)r, (char)c};
			bool ok1, ok2;
			gconv(ch, "EUC-JP", "SHIFT_JIS", &ok1);
			gconv(ch, "EUC-JP", "ISO-2022-JP", &ok2);
			if (!ok1 || !ok2)
				continue;
			p.euc += ch;
			if (++n % 40 == 0)
				p.euc += '\n';
		}
	}
	p.euc += '\n';
	p.sjis = gconv(p.euc, "EUC-JP", "SHIFT_JIS");
	p.jis = gconv(p.euc, "EUC-JP", "ISO-2022-JP");
	return p;
}

TEST(KccTest, Jisx0208PlaneAgainstIconv)
{
	Plane p = make_x0208_plane();
	ASSERT_GT(p.euc.size(), 13000u);  // about 6900 characters

	std::string got = kcc(p.sjis, "EUC", "SJIS");
	EXPECT_TRUE(got == p.euc) << "SJIS to EUC " << first_diff(got, p.euc);
	got = kcc(p.jis, "EUC", "AUTO");
	EXPECT_TRUE(got == p.euc) << "JIS to EUC " << first_diff(got, p.euc);
	got = kcc(p.euc, "JISBB", "AUTO");
	EXPECT_TRUE(got == p.jis) << "EUC to JIS " << first_diff(got, p.jis);
	got = kcc(p.euc, "EUC", "AUTO");
	EXPECT_TRUE(got == p.euc) << "EUC to EUC " << first_diff(got, p.euc);
	// Detection finds Shift_JIS in the unlabelled plane.
	got = kcc(p.sjis, "EUC", "AUTO");
	EXPECT_TRUE(got == p.euc) << "detected SJIS to EUC " << first_diff(got, p.euc);
}

TEST(KccTest, Jisx0212AgainstIconv)
{
	std::string euc;
	int n = 0;
	for (int r = 0xA1; r <= 0xFE; r++) {
		for (int c = 0xA1; c <= 0xFE; c++) {
			std::string ch = {(char)0x8F, (char)r, (char)c};
			bool ok;
			std::string j = gconv(ch, "EUC-JP", "ISO-2022-JP-2", &ok);
			if (!ok || j.compare(0, 4, "\x1b$(D") != 0)
				continue;
			euc += ch;
			if (++n % 40 == 0)
				euc += '\n';
		}
	}
	euc += '\n';
	ASSERT_GT(n, 5000);
	std::string jis = gconv(euc, "EUC-JP", "ISO-2022-JP-2");
	std::string got = kcc(euc, "JISBB", "AUTO");
	EXPECT_TRUE(got == jis) << first_diff(got, jis);
	got = kcc(jis, "EUC", "AUTO");
	EXPECT_TRUE(got == euc) << first_diff(got, euc);
}

TEST(KccTest, HalfWidthKana)
{
	std::string sjis;
	for (int c = 0xA1; c <= 0xDF; c++)
		sjis += (char)c;
	sjis += '\n';
	std::string euc = gconv(sjis, "SHIFT_JIS", "EUC-JP");
	EXPECT_EQ(kcc(sjis, "EUC", "SJIS"), euc);
	// JIS output shifts kana with SO and back with SI before ASCII.
	EXPECT_EQ(kcc("\xb1" "a", "JISBB", "SJIS"), "\x0e\x31\x0f" "a");
	EXPECT_EQ(kcc("\x8e\xb1\xa4\xa2" "b", "JISBB", "AUTO"),
		  "\x0e\x31\x0f\x1b$B$\"\x1b(Bb");
	// ESC ( I designates kana in JIS input.
	EXPECT_EQ(kcc("\x1b(I12\x1b(Bx", "EUC", "AUTO"), "\x8e\xb1\x8e\xb2x");
}

struct Case {
	const char *name;
	std::string in;
	const char *out_code;
	const char *in_code;
	std::string want;
};

TEST(KccTest, DesignCases)
{
	const Case cases[] = {
		{"jis kanji", "\x1b$BF|K\\\x1b(B", "EUC", "AUTO", "\xc6\xfc\xcb\xdc"},
		{"jis line end in kanji mode", "\x1b$B0!\n0!\x1b(B", "EUC", "AUTO",
		 "\xb0\xa1\n\xb0\xa1"},
		{"jis old kanji-in and roman", "\x1b$@0!\x1b(Jx", "EUC", "AUTO", "\xb0\xa1x"},
		{"jis 1983 sequence", "\x1b&@\x1b$B0!\x1b(Hx", "EUC", "AUTO", "\xb0\xa1x"},
		{"euc decided by 0xF0", "\xf0\xa1\xa4\xa2", "EUC", "AUTO", "\xf0\xa1\xa4\xa2"},
		{"euc undecided at end", "\xa4\xa2\xa4\xa2\n\xa4\xa2\n", "EUC", "AUTO",
		 "\xa4\xa2\xa4\xa2\n\xa4\xa2\n"},
		{"sjis decided by 0x82", "\x82\xa0", "EUC", "AUTO", "\xa4\xa2"},
		{"sjis kana", "\xb1", "EUC", "SJIS", "\x8e\xb1"},
		{"jis output", "a\xb0\xa1" "b", "JISBB", "AUTO", "a\x1b$B0!\x1b(Bb"},
		{"jis output ends in kanji", "a\xb0\xa1", "JISBB", "AUTO", "a\x1b$B0!"},
		{"0xFF ends input", "ab\xff" "cd", "EUC", "AUTO", "ab"},
		// The first line decides EUC-JP; the second is converted as such.
		{"lone 0x8E dropped", "\xf0\xa1\n\x8e\n", "EUC", "AUTO", "\xf0\xa1\n\n"},
		{"0x8F without bytes dropped", "\xf0\xa1\n\x8f" "A", "EUC", "AUTO",
		 "\xf0\xa1\nA"},
		{"0x8F cut at the end", "\xf0\xa1\n\x8f\xb0", "EUC", "AUTO", "\xf0\xa1\n\xb0"},
		{"lead at the end", "\xf0\xa1\n\xb0", "EUC", "AUTO", "\xf0\xa1\n\xb0"},
		// A lead byte never takes the line end with it.
		{"euc lead before LF", "\xf0\xa1\n\xa4\n", "EUC", "AUTO", "\xf0\xa1\n\xa4\n"},
		{"sjis lead before LF", "\x82\xa0\n\x82\n", "EUC", "AUTO", "\xa4\xa2\n\x82\n"},
		{"jis byte before LF", "\x1b$B0\n0!", "EUC", "AUTO", "0\n\xb0\xa1"},
		// Valid as Shift_JIS only: 0x8F 0x41 is one character there.
		{"detected sjis", "a\x8f" "A", "EUC", "AUTO", "a\xbd\xa2"},
		{"cut escape at the end", "ab\x1b$", "EUC", "AUTO", "ab\x1b$"},
		{"unknown escape kept", "\x1b[0m", "EUC", "AUTO", "\x1b[0m"},
	};
	for (const Case &c : cases) {
		// Exactly sized, so that ASan sees any read past the NUL.
		std::vector<char> buf(c.in.begin(), c.in.end());
		buf.push_back('\0');
		std::string out;
		int r = KCC_filter(out, c.out_code, buf.data(), c.in_code);
		EXPECT_GE(r, 0) << c.name;
		EXPECT_EQ(out, c.want) << c.name;
	}
}

TEST(KccTest, HoldsUndecidedTextUpToTheLimit)
{
	// Hiragana in EUC-JP is also valid Shift_JIS kana; a later Shift_JIS
	// line decides the held lines while fewer than 8192 bytes are held.
	std::string ambiguous;
	while (ambiguous.size() < 4000)
		ambiguous += "\xa4\xa2\xa4\xa4\n";
	std::string sjis_line = "\x82\xa0\n";
	std::string want = gconv(ambiguous + sjis_line, "SHIFT_JIS", "EUC-JP");
	EXPECT_EQ(kcc(ambiguous + sjis_line, "EUC", "AUTO"), want);

	// Past the limit the held text is taken as EUC-JP, and so is the rest.
	std::string big;
	while (big.size() <= KCC_HOLD_SIZE + 100)
		big += "\xa4\xa2\xa4\xa4\n";
	std::string out = kcc(big + sjis_line, "EUC", "AUTO");
	EXPECT_EQ(out.substr(0, big.size()), big);
	EXPECT_EQ(out.substr(big.size()), "\x82\xa0\n");
}

// Detection of unlabelled text against nkf, which converts what it guesses.
TEST(KccTest, DetectionAgainstNkf)
{
	using testsupport::run_command;
	using testsupport::write_file;
	std::string dir = testsupport::make_temp_dir();
	const char *texts[] = {
		"日本語の文章です。\nこんにちは、世界。\n",
		"漢字かなまじり文と ASCII text 123\n二行目も漢字。\n",
		"カタカナとひらがな、そして「記号」。\n",
		"English first line\nそして日本語の行\n",
		"表示と予定、ソフトウェアの能力\n",	// 0x5C second bytes in Shift_JIS
	};
	const char *encodings[] = {"EUC-JP", "SHIFT_JIS", "ISO-2022-JP"};
	const char *nkf_names[] = {"EUC-JP", "Shift_JIS", "ISO-2022-JP"};
	int n = 0;
	for (const char *t : texts) {
		for (int e = 0; e < 3; e++) {
			std::string in = gconv(t, "UTF-8", encodings[e]);
			std::string path = dir + "/in" + std::to_string(n++);
			write_file(path, in);
			std::string guess, want;
			ASSERT_EQ(run_command("nkf --guess < " + path, &guess), 0);
			EXPECT_EQ(guess.substr(0, guess.find_first_of(" \n")), nkf_names[e]) << t;
			ASSERT_EQ(run_command("nkf -e -x -m0 < " + path, &want), 0);
			EXPECT_EQ(kcc(in, "EUC", "AUTO"), want) << t << " as " << encodings[e];
		}
	}
	testsupport::remove_tree(dir);
}

// A context fed in pieces split at every byte gives what one call gives.
TEST(KccTest, StreamingSplitAtEveryByte)
{
	std::string utf =
		"日本語の文章です。\nｶﾀｶﾅ\nこんにちは、世界。ABC\n補助漢字なし\n";
	struct {
		const char *enc;
		const char *in_code;
		int options;
	} runs[] = {
		{"ISO-2022-JP", "AUTO", 0},
		{"ISO-2022-JP", "AUTO", KCC_OPT_DISPLAY},
		{"SHIFT_JIS", "SJIS", 0},
		{"SHIFT_JIS", "SJIS", KCC_OPT_DISPLAY},
		{"EUC-JP", "AUTO", 0},
	};
	for (const auto &run : runs) {
		std::string enc_utf = utf;
		if (strcmp(run.enc, "ISO-2022-JP") == 0) {
			// glibc's ISO-2022-JP has no half-width kana.
			enc_utf.replace(enc_utf.find("ｶﾀｶﾅ"), strlen("ｶﾀｶﾅ"), "カタカナ");
		}
		std::string in = gconv(enc_utf, "UTF-8", run.enc);
		// The EUC-JP run is decided on its first line.
		std::string prefix = strcmp(run.enc, "EUC-JP") == 0 ? "\xfe\xfe\n" : "";
		in = prefix + in;
		std::string whole;
		KCCContext *ctx = kcc_context_new("EUC", run.in_code, run.options);
		ASSERT_EQ(kcc_context_feed(ctx, whole, in.data(), in.size(), true), in.size());
		kcc_context_free(ctx);

		for (size_t cut = 1; cut < in.size(); cut++) {
			KCCContext *c = kcc_context_new("EUC", run.in_code, run.options);
			std::string out, rest;
			std::string first = in.substr(0, cut);
			size_t done = kcc_context_feed(c, out, first.data(), first.size(), false);
			ASSERT_LE(first.size() - done, 6u);
			rest = first.substr(done) + in.substr(cut);
			kcc_context_feed(c, out, rest.data(), rest.size(), true);
			kcc_context_free(c);
			ASSERT_EQ(out, whole) << run.enc << " cut at " << cut;
		}

		// And one byte at a time.
		KCCContext *c = kcc_context_new("EUC", run.in_code, run.options);
		std::string out, pending;
		for (char ch : in) {
			pending += ch;
			size_t done = kcc_context_feed(c, out, pending.data(), pending.size(), false);
			pending.erase(0, done);
		}
		kcc_context_feed(c, out, pending.data(), pending.size(), true);
		kcc_context_free(c);
		EXPECT_EQ(out, whole) << run.enc << " byte by byte";
		EXPECT_EQ(whole, prefix + gconv(enc_utf, "UTF-8", "EUC-JP")) << run.enc;
	}
}

TEST(KccTest, HostileInputNeverCrashes)
{
	unsigned seed = 12345;
	auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
	const char *codes[][2] = {{"EUC", "AUTO"}, {"EUC", "SJIS"}, {"JISBB", "AUTO"}, {"JISBB", "SJIS"}};
	for (int round = 0; round < 400; round++) {
		size_t len = rnd() % 200;
		std::vector<char> in;
		for (size_t i = 0; i < len; i++) {
			int b = rnd();
			// Plenty of escapes, shifts and line ends.
			if (b < 20)
				b = 0x1B;
			else if (b < 30)
				b = '\n';
			else if (b < 35)
				b = 0x0E;
			if (b == 0)
				b = 'x';
			in.push_back((char)b);
		}
		in.push_back('\0');
		for (const auto &c : codes) {
			std::string out;
			EXPECT_GE(KCC_filter(out, c[0], in.data(), c[1]), 0);
			KCCContext *ctx = kcc_context_new(c[0], c[1], KCC_OPT_DISPLAY);
			std::string o2;
			size_t n = in.size() - 1;
			size_t done = kcc_context_feed(ctx, o2, in.data(), n / 2, false);
			std::string rest = std::string(in.data() + done, n / 2 - done) +
					   std::string(in.data() + n / 2, n - n / 2);
			kcc_context_feed(ctx, o2, rest.data(), rest.size(), true);
			kcc_context_free(ctx);
			// Display output keeps every line end.
			size_t lf_in = std::count(in.begin(), in.end(), '\n');
			if (strcmp(c[0], "EUC") == 0) {
				EXPECT_EQ((size_t)std::count(o2.begin(), o2.end(), '\n'), lf_in);
			}
		}
	}
	// A huge line.
	std::string huge(1 << 20, '\xa4');
	std::string out;
	KCC_filter(out, "EUC", huge.c_str(), "AUTO");
	EXPECT_EQ(out.size(), huge.size());
}

}  // namespace
