#include "base/uuencode.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace {

// Decodes the lines between "begin" and "end" one by one, as the part
// decoder does; stops at the first line that gives 0 or an error.
std::string uu_decode_body(const std::string &text, int *last = nullptr)
{
	std::istringstream in(text);
	std::string line, out;
	bool begun = false;
	int r = 0;
	while (std::getline(in, line)) {
		if (!begun) {
			begun = line.rfind("begin ", 0) == 0;
			continue;
		}
		line += '\n';
		char buf[UU_MAX_LINE_BYTES];
		r = fromuutobits(buf, line.c_str());
		if (r <= 0)
			break;
		out.append(buf, r);
	}
	if (last)
		*last = r;
	return out;
}

std::string make_random_bytes(std::mt19937 &rng, size_t len)
{
	std::string data(len, '\0');
	for (char &ch : data)
		ch = static_cast<char>(rng());
	return data;
}

} // namespace

TEST(Uuencode, LineCases)
{
	struct Case {
		const char *line;
		int result;
		const char *bytes;
	} cases[] = {
		{"#0V%T\n", 3, "Cat"},
		{"#0V%T", 3, "Cat"},
		{"#0V%T\r\n", 3, "Cat"},
		{"!80``\n", 1, "a"},            // padding characters after the count are not read
		{"\"86(`\n", 2, "ab"},
		{"`\n", 0, ""},                  // end of data
		{" \n", 0, ""},
		{"\n", -2, ""},                  // no count at all
		{"", -2, ""},
		{"\x1f" "abc\n", -2, ""},        // count below 0
		{"N\n", -2, ""},                 // 46
		{"M\n", -3, ""},                 // says 45, carries nothing
		{"M86)C\n", -3, ""},             // says 45, carries 4 characters
		{"#0V%", -3, ""},                // short by its last character
		{"#0V\x7f" "T\n", -1, ""},       // outside the alphabet
		{"#0V\tT\n", -1, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
		char out[UU_MAX_LINE_BYTES] = {};
		int r = fromuutobits(out, c.line);
		EXPECT_EQ(r, c.result);
		if (r > 0) {
			EXPECT_EQ(std::string(out, r), c.bytes);
		}
	}
}

TEST(Uuencode, ShortLineIsNeverReadPastItsEnd)
{
	// Each prefix of a full line sits alone in a heap buffer of its exact
	// size, so the sanitizer catches a read beyond the NUL.
	std::string full = "M" + std::string(60, 'A');
	for (size_t len = 1; len < full.size(); len++) {
		std::unique_ptr<char[]> buf(new char[len + 1]);
		memcpy(buf.get(), full.data(), len);
		buf[len] = '\0';
		char out[UU_MAX_LINE_BYTES];
		EXPECT_EQ(fromuutobits(out, buf.get()), -3) << len;
	}
	char out[UU_MAX_LINE_BYTES];
	EXPECT_EQ(fromuutobits(out, full.c_str()), 45);
}

TEST(Uuencode, DecodesRealUuencodeFiles)
{
	std::string out;
	if (testsupport::run_command("command -v uuencode", &out) != 0)
		GTEST_FAIL() << "uuencode (sharutils) is not installed: run scripts/install-deps";
	std::mt19937 rng(45);
	std::string dir = testsupport::make_temp_dir();
	for (size_t len : {0, 1, 2, 3, 44, 45, 46, 90, 1000, 4097}) {
		std::string data = make_random_bytes(rng, len);
		testsupport::write_file(dir + "/data", data);
		std::string enc;
		ASSERT_EQ(testsupport::run_command("uuencode data < '" + dir + "/data'", &enc), 0);
		int last = 99;
		EXPECT_EQ(uu_decode_body(enc, &last), data) << len;
		EXPECT_EQ(last, 0) << len;  // the "`" line ends the data
	}
	testsupport::remove_tree(dir);
}

TEST(Uuencode, DecodesPythonB2aUuLines)
{
	// binascii.b2a_uu with both padding characters (space and backtick).
	std::string script_dir = testsupport::make_temp_dir();
	testsupport::write_file(script_dir + "/uu.py", R"PY(
import binascii, random, sys
rng = random.Random(7)
for case in range(100):
    n = rng.randint(0, 45)
    data = bytes(rng.randrange(256) for _ in range(n))
    line = binascii.b2a_uu(data, backtick=bool(case % 2))
    sys.stdout.write(data.hex() + '\t' + line.hex() + '\n')
)PY");
	std::string out;
	ASSERT_EQ(testsupport::run_command("python3 '" + script_dir + "/uu.py'", &out), 0);
	testsupport::remove_tree(script_dir);

	auto unhex = [](const std::string &hex) {
		std::string s;
		for (size_t i = 0; i + 1 < hex.size(); i += 2)
			s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
		return s;
	};
	std::istringstream lines(out);
	std::string row;
	int n = 0;
	while (std::getline(lines, row)) {
		size_t tab = row.find('\t');
		std::string data = unhex(row.substr(0, tab));
		std::string line = unhex(row.substr(tab + 1));
		SCOPED_TRACE(line);
		char buf[UU_MAX_LINE_BYTES];
		int r = fromuutobits(buf, line.c_str());
		ASSERT_EQ(r, static_cast<int>(data.size()));
		EXPECT_EQ(std::string(buf, r), data);
		n++;
	}
	EXPECT_EQ(n, 100);
}
