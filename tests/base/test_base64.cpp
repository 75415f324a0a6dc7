#include "base/base64.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string encode(const std::string &in)
{
	std::string out((in.size() + 2) / 3 * 4 + 1, '\0');
	to64frombits(reinterpret_cast<unsigned char *>(out.data()),
		     reinterpret_cast<const unsigned char *>(in.data()),
		     static_cast<int>(in.size()));
	out.resize(strlen(out.c_str()));
	return out;
}

// -1 is returned as the string "ERR".
std::string decode_line(const std::string &line)
{
	std::string out(line.size() / 4 * 3 + 3, '\0');
	int n = from64tobits(out.data(), line.c_str());
	if (n < 0)
		return "ERR";
	out.resize(n);
	return out;
}

// Feeds the pieces in turn to one decoder; "ERR" when a call fails.
std::string stream_decode(const std::vector<std::string> &pieces)
{
	Base64Decoder *dec = base64_decoder_new();
	std::string result;
	for (const std::string &p : pieces) {
		std::string out(p.size() / 4 * 3 + 6, '\0');
		int n = base64_decoder_decode(dec, p.c_str(),
					      reinterpret_cast<guchar *>(out.data()));
		if (n < 0) {
			base64_decoder_free(dec);
			return "ERR";
		}
		result.append(out.data(), n);
	}
	base64_decoder_free(dec);
	return result;
}

const struct {
	const char *plain;
	const char *encoded;
} rfc4648[] = {
	{"", ""},
	{"f", "Zg=="},
	{"fo", "Zm8="},
	{"foo", "Zm9v"},
	{"foob", "Zm9vYg=="},
	{"fooba", "Zm9vYmE="},
	{"foobar", "Zm9vYmFy"},
};

} // namespace

TEST(Base64, Rfc4648Vectors)
{
	for (const auto &c : rfc4648) {
		SCOPED_TRACE(c.plain);
		EXPECT_EQ(encode(c.plain), c.encoded);
		EXPECT_EQ(stream_decode({c.encoded}), c.plain);
		if (*c.encoded) {
			EXPECT_EQ(decode_line(c.encoded), c.plain);
		}
	}
}

TEST(Base64, AlphabetAndInverseTable)
{
	EXPECT_STREQ(base64digits,
		     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
	for (int c = 0; c < 128; c++) {
		const char *pos = c ? strchr(base64digits, c) : nullptr;
		EXPECT_EQ(base64val[c], pos ? pos - base64digits : 255) << c;
	}
}

TEST(Base64, LineDecoderCases)
{
	struct Case {
		const char *line;
		const char *result; // "ERR" for -1
	} cases[] = {
		{"+ Zm9v", "foo"},                // continuation prefix skipped
		{"\r\n", ""},                     // line end only: 0
		{"\n", ""},
		{"", "ERR"},                      // empty line: bad group
		{"Zm9vYmFy\r\n", "foobar"},       // stops at CR LF
		{"Zm9vYmFy\n", "foobar"},
		{"Zm*v", "ERR"},
		{"=m9v", "ERR"},                  // first two must be alphabet
		{"Zm9", "ERR"},                   // short group
		{"Zg==Zm9v", "f"},                // stops after padding
		{"Zm8=Zm9v", "fo"},
		{"Zm9vZg", "ERR"},                // second group short
		{"PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5jb20+",
		 "<1896.697170952@postoffice.reston.mci.com>"},
		{"\xc3\xa9xyz", "ERR"},           // 8-bit byte
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
		EXPECT_EQ(decode_line(c.line), c.result);
	}
	// Bytes written before a bad group stay written.
	char out[16] = {};
	EXPECT_EQ(from64tobits(out, "Zm9v*AAA"), -1);
	EXPECT_EQ(std::string(out, 3), "foo");
}

TEST(Base64, EncodeZeroBytesWritesOnlyNul)
{
	unsigned char out[4] = {'x', 'x', 'x', 'x'};
	to64frombits(out, reinterpret_cast<const unsigned char *>(""), 0);
	EXPECT_EQ(out[0], '\0');
	EXPECT_EQ(out[1], 'x');
}

TEST(Base64, StreamGroupSplitOverTwoCalls)
{
	Base64Decoder *dec = base64_decoder_new();
	guchar out[8];
	EXPECT_EQ(base64_decoder_decode(dec, "Zm", out), 0);
	EXPECT_EQ(base64_decoder_decode(dec, "9v", out), 3);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "foo");
	base64_decoder_free(dec);
}

TEST(Base64, StreamStrayCharacterKeepsState)
{
	Base64Decoder *dec = base64_decoder_new();
	guchar out[16];
	EXPECT_EQ(base64_decoder_decode(dec, "Zm9vY", out), 3);
	EXPECT_EQ(base64_decoder_decode(dec, "mF*y", out), -1);
	// The failed call left the one buffered "Y" alone.
	EXPECT_EQ(base64_decoder_decode(dec, "mFy", out), 3);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "bar");
	base64_decoder_free(dec);

	EXPECT_EQ(stream_decode({"Zm9v\r\n", "Zm9v", "\x80"}), "ERR");
}

TEST(Base64, StreamPaddingEndsDataAndResets)
{
	// The rest of the call after a padded group is ignored; a later call
	// starts afresh.
	EXPECT_EQ(stream_decode({"Zg==Zm9v", "Zm8="}), "ffo");
	// A group that starts with padding ends everything for this decoder.
	EXPECT_EQ(stream_decode({"Zm9v====", "Zm9v"}), "foo");
	EXPECT_EQ(stream_decode({"Zm9v", "====", "Zm9v", "Zm9v"}), "foo");
}

TEST(Base64, StreamSplitAtEveryByte)
{
	// Lines as a message part carries them, padding only at the end.
	std::string plain;
	for (int i = 0; i < 130; i++)
		plain += static_cast<char>(i * 37 + 11);
	std::string text;
	for (size_t i = 0; i < plain.size(); i += 57)
		text += encode(plain.substr(i, 57)) + "\r\n";

	ASSERT_EQ(stream_decode({text}), plain);
	for (size_t split = 0; split <= text.size(); split++)
		ASSERT_EQ(stream_decode({text.substr(0, split), text.substr(split)}), plain)
			<< split;
	// One character per call.
	std::vector<std::string> chars;
	for (char c : text)
		chars.emplace_back(1, c);
	EXPECT_EQ(stream_decode(chars), plain);
	// One line per call.
	std::vector<std::string> lines;
	for (size_t pos = 0; pos < text.size();) {
		size_t nl = text.find('\n', pos);
		lines.push_back(text.substr(pos, nl + 1 - pos));
		pos = nl + 1;
	}
	EXPECT_EQ(stream_decode(lines), plain);
}

TEST(Base64, RandomDataAgainstCoreutils)
{
	std::mt19937 rng(4648);
	std::string dir = testsupport::make_temp_dir();
	for (size_t len : {1, 2, 3, 56, 57, 58, 1000, 4099}) {
		std::string data(len, '\0');
		for (char &ch : data)
			ch = static_cast<char>(rng());
		testsupport::write_file(dir + "/data", data);
		std::string out;
		ASSERT_EQ(testsupport::run_command("base64 -w 76 < '" + dir + "/data'", &out), 0);

		// Our encoder on 57-byte chunks gives the same 76-column lines.
		std::string mine;
		for (size_t i = 0; i < data.size(); i += 57)
			mine += encode(data.substr(i, 57)) + "\n";
		EXPECT_EQ(mine, out) << len;

		// And both decoders read coreutils' output back.
		EXPECT_EQ(stream_decode({out}), data) << len;
		std::string lines;
		for (size_t pos = 0; pos < out.size();) {
			size_t nl = out.find('\n', pos);
			lines += decode_line(out.substr(pos, nl + 1 - pos));
			pos = nl + 1;
		}
		EXPECT_EQ(lines, data) << len;

		// coreutils decodes what we wrote in one piece.
		testsupport::write_file(dir + "/enc", encode(data));
		std::string back;
		ASSERT_EQ(testsupport::run_command("base64 -d < '" + dir + "/enc' | od -An -tx1 -v",
						   &back), 0);
		std::string expect_hex;
		testsupport::run_command("od -An -tx1 -v < '" + dir + "/data'", &expect_hex);
		EXPECT_EQ(back, expect_hex) << len;
	}
	testsupport::remove_tree(dir);
}

TEST(Base64, NullArgumentsAreRefused)
{
	Base64Decoder *dec = base64_decoder_new();
	guchar out[4];
	EXPECT_EQ(base64_decoder_decode(nullptr, "Zm9v", out), -1);
	EXPECT_EQ(base64_decoder_decode(dec, nullptr, out), -1);
	EXPECT_EQ(base64_decoder_decode(dec, "Zm9v", nullptr), -1);
	base64_decoder_free(dec);
}
