/*
 * Checks the MD5 and HMAC-MD5 code against fixed vectors and against outside programs. Two helpers
 * turn the raw interfaces into hex strings: one drives init, update and final by hand, the other
 * calls the one-shot HMAC function. The tests then vary what usually breaks a block hash: where
 * the input is split, how long it is, and how long the key is. Two tests run md5sum and python3
 * through a shell command, so both must be installed.
 */
#include "base/md5.h"
#include "base/base64.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Goes through the streaming calls instead of md5_hex_digest, so tests can compare the two routes.
// It passes an explicit length and therefore also handles data with zero bytes.
std::string hex_of(const std::string &data)
{
	MD5Context ctx;
	unsigned char digest[16];
	char hex[33];
	static const char digits[] = "0123456789abcdef";

	md5_init(&ctx);
	md5_update(&ctx, reinterpret_cast<const unsigned char *>(data.data()), data.size());
	md5_final(digest, &ctx);
	for (int i = 0; i < 16; i++) {
		// The high half of the byte comes first: 0xd4 gives 'd' and then '4'.
		hex[i * 2] = digits[digest[i] >> 4];
		hex[i * 2 + 1] = digits[digest[i] & 15];
	}
	hex[32] = '\0';
	return hex;
}

// Takes the text first and the key second, the same order as md5_hex_hmac. The buffer holds 32
// digits and the terminating zero.
std::string hmac_hex(const std::string &text, const std::string &key)
{
	char out[33];
	md5_hex_hmac(out, reinterpret_cast<const unsigned char *>(text.data()),
		     static_cast<int>(text.size()),
		     reinterpret_cast<const unsigned char *>(key.data()),
		     static_cast<int>(key.size()));
	return out;
}

} // namespace

TEST(Md5, Rfc1321Suite)
{
	struct Case {
		const char *input;
		const char *digest;
	} cases[] = {
		{"", "d41d8cd98f00b204e9800998ecf8427e"},
		{"a", "0cc175b9c0f1b6a831c399e269772661"},
		{"abc", "900150983cd24fb0d6963f7d28e17f72"},
		{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
		{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
		 "d174ab98d277d9f5a5611c2c9f419d9f"},
		{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
		 "57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.input);
		char out[33];
		md5_hex_digest(out, reinterpret_cast<const unsigned char *>(c.input));
		EXPECT_STREQ(out, c.digest);
		// The same input must give the same digest through the one-shot function and through the
		// streaming calls.
		EXPECT_EQ(hex_of(c.input), c.digest);
	}
}

TEST(Md5, UpdateSplitAtEveryByteAndFinalTwice)
{
	// 200 bytes cross several block boundaries and the padding cases.
	std::string data;
	for (int i = 0; i < 200; i++)
		data += static_cast<char>(i * 7 + 3);
	const std::string whole = hex_of(data);

	// Both ends are included, so split 0 and split 200 each pass one update of length zero.
	for (size_t split = 0; split <= data.size(); split++) {
		MD5Context ctx;
		unsigned char d1[16], d2[16];
		md5_init(&ctx);
		md5_update(&ctx, reinterpret_cast<const unsigned char *>(data.data()), split);
		md5_update(&ctx, reinterpret_cast<const unsigned char *>(data.data()) + split,
			   data.size() - split);
		md5_final(d1, &ctx);
		// Once finalised the digest stays, whatever is added.
		md5_update(&ctx, reinterpret_cast<const unsigned char *>("x"), 1);
		md5_final(d2, &ctx);
		ASSERT_EQ(memcmp(d1, d2, 16), 0) << split;
		char hex[33];
		// Each snprintf writes two digits and a zero that the next round overwrites. The last one
		// lands in hex[32] and ends the string.
		for (int i = 0; i < 16; i++)
			snprintf(hex + i * 2, 3, "%02x", d1[i]);
		ASSERT_EQ(hex, whole) << split;
	}
}

TEST(Md5, RandomDataMatchesMd5sum)
{
	// A fixed seed gives the same bytes on each run, so a failure can be repeated.
	std::mt19937 rng(1321);
	std::string dir = testsupport::make_temp_dir();
	// Padding needs one marker byte and eight length bytes. 55 + 9 = 64 still fits one block,
	// while 56 spills into a second; 119 and 120 are the same edge one block later. 65537 goes
	// past a 16-bit length.
	for (size_t len : {55, 56, 63, 64, 65, 119, 120, 1000, 65537}) {
		std::string data(len, '\0');
		for (char &ch : data)
			ch = static_cast<char>(rng());
		std::string path = dir + "/data";
		testsupport::write_file(path, data);
		std::string out;
		ASSERT_EQ(testsupport::run_command("md5sum < '" + path + "'", &out), 0);
		// md5sum prints a file name mark after the digest, so only the first 32 characters are
		// compared.
		EXPECT_EQ(hex_of(data), out.substr(0, 32)) << len;
	}
	testsupport::remove_tree(dir);
}

TEST(Md5, HmacRfc2202Cases)
{
	struct Case {
		std::string key;
		std::string data;
		const char *digest;
	} cases[] = {
		{std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
		{"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
		{std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
		{"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
		 "\x11\x12\x13\x14\x15\x16\x17\x18\x19",
		 std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
		{std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
		{std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
		 "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
		{std::string(80, '\xaa'),
		 "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
		 "6f630fad67cda0ee1fb1f562db3aa53e"},
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		// Counting from 1 makes the trace match the usual numbering of the test cases.
		SCOPED_TRACE(i + 1);
		EXPECT_EQ(hmac_hex(cases[i].data, cases[i].key), cases[i].digest);
	}
}

TEST(Md5, CramMd5ExampleOfRfc2195)
{
	// The whole exchange: decode the challenge, answer "user digest" in base64.
	char challenge[64] = {};
	// The decoder is given the server line with its leading "+ " and has to skip it. The
	// zero-filled buffer keeps the result terminated for the string comparison below.
	int n = from64tobits(challenge, "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+");
	ASSERT_EQ(n, 42);
	EXPECT_STREQ(challenge, "<1896.697170952@postoffice.reston.mci.net>");
	std::string digest = hmac_hex(std::string(challenge, n), "tanstaaftanstaaf");
	EXPECT_EQ(digest, "b913a602c7eda7a495b4e6e7334d3890");
	std::string response = "tim " + digest;
	// The response is 4 + 32 = 36 bytes, which becomes 48 base64 characters and a terminating
	// zero, well within 80.
	unsigned char out[80];
	to64frombits(out, reinterpret_cast<const unsigned char *>(response.data()),
		     static_cast<int>(response.size()));
	EXPECT_STREQ(reinterpret_cast<char *>(out),
		     "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST(Md5, HmacKeyOfExactlyOneBlockIsUsedAsItIs)
{
	// 64 bytes is not "longer than the block": compare against a key that
	// differs only in being hashed first, which must give another digest.
	std::string key(64, 'k');
	std::string text = "text";
	std::string direct = hmac_hex(text, key);
	// One byte over the block size, so this key is hashed before use.
	std::string key65(65, 'k');
	EXPECT_NE(direct, hmac_hex(text, key65));
	// Python's hmac module as the oracle for both lengths.
	std::string out;
	ASSERT_EQ(testsupport::run_command(
			  "python3 -c \"import hmac,hashlib;"
			  "print(hmac.new(b'k'*64,b'text',hashlib.md5).hexdigest());"
			  "print(hmac.new(b'k'*65,b'text',hashlib.md5).hexdigest())\"",
			  &out),
		  0);
	// Each print ends its line, so the output is the 64-byte result, then the 65-byte one, each
	// followed by a newline.
	EXPECT_EQ(out, direct + "\n" + hmac_hex(text, key65) + "\n");
}
