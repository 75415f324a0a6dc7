/*
 * Exercises the table-driven settings reader and writer, and the file writer beneath it that
 * replaces a file through a scratch copy. One static record and one parameter table serve the
 * whole file; the table holds the addresses of the record's fields, so reading fills the record
 * and saving writes it out. Tests typically write a settings file by hand, call read(), and
 * compare fields, or change a field, save, and compare bytes. Because the record is shared, its
 * strings are freed through the table between reads and after each test. The later tests make
 * writing fail or kill the writer to see what is left on disk.
 */
#include "base/defs.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/utils.h"
#include "support/testhome.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::path_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// One field for each kind of value and each special default in the table. The char pointers own
// g_malloc memory, so a test that replaces one calls g_free on the old value first.
struct Rec {
	char *str;
	char *spaced;
	char *env;
	char *home;
	char *none;
	int num;
	int flag;
	int flag_false;
	int flag_one;
	int mode;
	unsigned short port;
};

Rec rec;

// Each row gives key, default text, target address and type, and the row with a NULL name ends the
// table. The defaults exercise the parser: " -42x" gives -42, "7" as a boolean gives 1, and
// "65537" in 16 bits gives 65537 - 65536 = 1. The "env_" prefix takes the value from an
// environment variable, and "~" becomes the home directory. Row order matters, since saved files
// are compared in this order.
PrefParam param[] = {
	{"str", "text", &rec.str, P_STRING, NULL, NULL, NULL},
	{"spaced", "-- ", &rec.spaced, P_STRING, NULL, NULL, NULL},
	{"env", "env_MIRELANT_TEST_VAR", &rec.env, P_STRING, NULL, NULL, NULL},
	{"home", "~/.signature", &rec.home, P_STRING, NULL, NULL, NULL},
	{"none", NULL, &rec.none, P_STRING, NULL, NULL, NULL},
	{"num", " -42x", &rec.num, P_INT, NULL, NULL, NULL},
	{"flag", "true", &rec.flag, P_BOOL, NULL, NULL, NULL},
	{"flag_false", "FALSE", &rec.flag_false, P_BOOL, NULL, NULL, NULL},
	{"flag_one", "7", &rec.flag_one, P_BOOL, NULL, NULL, NULL},
	{"mode", "3", &rec.mode, P_ENUM, NULL, NULL, NULL},
	{"port", "65537", &rec.port, P_USHORT, NULL, NULL, NULL},
	{NULL, NULL, NULL, P_OTHER, NULL, NULL, NULL},
};

class PrefsTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		rc_dir = home + "/.mirelant";
		ASSERT_EQ(mkdir(rc_dir.c_str(), 0700), 0);
		// Stops the test if the settings directory is not the one in the temporary home, before
		// anything is written there.
		ASSERT_EQ(std::string(get_rc_dir()), rc_dir);
		rc = rc_dir + "/testrc";
		// Clears the pointers and numbers left by the previous test, whose strings were freed in
		// TearDown.
		rec = Rec{};
		setenv("MIRELANT_TEST_VAR", "from env", 1);
	}
	void TearDown() override
	{
		prefs_free(param);
		// Reset here so that a test which turns debugging on cannot affect the next one, even if
		// it stops early.
		debug_mode = 0;
		TestHome::TearDown();
	}
	void read(const std::string &label = "Common")
	{
		// Frees the strings of the previous read, so that a test can call this repeatedly.
		prefs_free(param);
		prefs_read_config(param, label.c_str(), "testrc");
	}
	std::string rc_dir;
	std::string rc;
};

// Makes NULL comparable and printable, since a std::string must not be built from a null pointer.
std::string str(const char *s)
{
	return s ? s : "(null)";
}

TEST_F(PrefsTest, DefaultsWithoutFileOrBlock)
{
	// The first round has no file at all. The second has a file without the wanted block, and its
	// "str=x" must not be picked up.
	for (const char *content : {(const char *)nullptr, "[Other]\nstr=x\n"}) {
		SCOPED_TRACE(content ? content : "no file");
		if (content)
			write_file(rc, content);
		read();
		EXPECT_EQ(str(rec.str), "text");
		EXPECT_EQ(str(rec.spaced), "-- ");
		EXPECT_EQ(str(rec.env), "from env");  // "ENV_" in any case
		EXPECT_EQ(str(rec.home), home + "/.signature");
		EXPECT_EQ(rec.none, nullptr);
		EXPECT_EQ(rec.num, -42);
		EXPECT_EQ(rec.flag, 1);
		EXPECT_EQ(rec.flag_false, 0);
		EXPECT_EQ(rec.flag_one, 1);
		EXPECT_EQ(rec.mode, 3);
		EXPECT_EQ(rec.port, 1);
	}
	unsetenv("MIRELANT_TEST_VAR");
	read();
	// An unset variable gives NULL, not an empty string.
	EXPECT_EQ(rec.env, nullptr);
}

TEST_F(PrefsTest, ReadingKeyLines)
{
	struct Case {
		const char *file;
		const char *want_str;
		int want_num;
		int want_flag;
	};
	// Fields not named in a case keep their table defaults: "text", -42 and 1. Keys match in any
	// case, but "str " with a blank is a different key. A number too large for int stops at
	// 2147483647, and text without digits gives 0. In the last case, a line without "=" and a line
	// with nothing before it are skipped, and reading goes on to "str=last".
	const Case cases[] = {
		{"[Common]\nSTR=caps\nNum=5\n", "caps", 5, 1},
		{"[Common]\nstr =blank\nnum = 6\n", "text", -42, 1},      // blank before "="
		{"[Common]\nstr=  both  \nnum= 7\n", "  both  ", 7, 1},  // nothing trimmed
		{"[Common]\nflag=FALSE\n", "text", -42, 1},             // only "0" is false
		{"[Common]\nflag=0\n", "text", -42, 0},
		{"[Common]\nflag=\n", "text", -42, 0},
		{"[Common]\nstr=\n", nullptr, -42, 1},                  // empty value is NULL
		{"[Common]\nstr=one\nstr=two\n", "two", -42, 1},        // later line wins
		{"[Common] trailing text\nstr=opened\n", "opened", -42, 1},
		{"[Commonwealth]\nstr=longer\n", "text", -42, 1},
		{"[Common]\nnum=1\n[Next]\nstr=later\n", "text", 1, 1},
		{"[Next]\nstr=before\n\n[Common]\r\nstr=crlf\r\n", "crlf", -42, 1},
		{"[Common]\nnum=99999999999\n", "text", 2147483647, 1},
		{"[Common]\nnum=abc\n", "text", 0, 1},
		{"[Common]\n\n# comment\nunknown=1\nstr\n=x\nstr=last\n", "last", -42, 1},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		write_file(rc, cases[i].file);
		read();
		EXPECT_EQ(str(rec.str), str(cases[i].want_str));
		EXPECT_EQ(rec.num, cases[i].want_num);
		EXPECT_EQ(rec.flag, cases[i].want_flag);
	}
}

TEST_F(PrefsTest, UshortKeepsItsLow16Bits)
{
	write_file(rc, "[Common]\nport=70000\n");
	read();
	// 70000 - 65536 = 4464 is what remains.
	EXPECT_EQ(rec.port, 70000 & 0xFFFF);
}

TEST_F(PrefsTest, CorruptFileGivesDefaultsAndNoCrash)
{
	std::string junk;
	// 7919 is odd, so multiples of it run through all 256 byte values, zero bytes and line ends
	// included.
	for (int i = 0; i < 4096; i++)
		junk += (char)((i * 7919) & 0xFF);
	std::replace(junk.begin(), junk.end(), '[', ']');  // keep the block open
	// The explicit length of 8 is needed because the text begins with a zero byte, where a plain C
	// string would end. Its final newline puts "num=3" on a line of its own, so that key must
	// still be found after the junk.
	write_file(rc, "[Common]\n" + junk + std::string("\0str=\0x\n", 8) + "num=3\n");
	read();
	EXPECT_EQ(rec.num, 3);
	EXPECT_EQ(str(rec.spaced), "-- ");
}

TEST_F(PrefsTest, LongValuesAreReadAndWrittenWhole)
{
	prefs_set_default(param);
	std::string big(5000, 'q');
	g_free(rec.str);
	rec.str = g_strdup(big.c_str());
	prefs_save_config(param, "Common", "testrc");
	prefs_free(param);
	read();
	EXPECT_EQ(str(rec.str), big);
	EXPECT_EQ(rec.num, -42);  // the next key line was not swallowed
}

TEST_F(PrefsTest, ALineBreakInAValueNeverMakesANewKey)
{
	prefs_set_default(param);
	g_free(rec.str);
	rec.str = g_strdup("name\nnum=1234\r\n[Evil]");
	prefs_save_config(param, "Common", "testrc");
	std::string file = read_file(rc);
	// The text "num=1234" does stay in the file as part of the value. What must not happen is that
	// it starts a line, so the search includes the newline.
	EXPECT_EQ(file.find("\nnum=1234"), std::string::npos);
	EXPECT_EQ(file.find("\n[Evil]"), std::string::npos);
	read();
	EXPECT_EQ(str(rec.str), "namenum=1234[Evil]");
	EXPECT_EQ(rec.num, -42);
	// And the stored form is stable.
	prefs_save_config(param, "Common", "testrc");
	EXPECT_EQ(read_file(rc), file);
}

TEST_F(PrefsTest, SavingOneBlockKeepsEveryOtherByte)
{
	const std::string before = "# head comment\n[First]\nstr=first\n\n";
	// The tail holds CRLF lines, a line without "=" and a second [Common] block. Only the first
	// [Common] is read and rewritten, so the second must survive as it is.
	const std::string after = "[Last]\r\nstr=last\r\nodd line\n[Common]\nstr=second copy\n";
	write_file(rc, before + "[Common]\nstr=old\nunknown=dropped\n\n" + after);
	read();
	EXPECT_EQ(str(rec.str), "old");
	g_free(rec.str);
	rec.str = g_strdup("new");
	prefs_save_config(param, "Common", "testrc");

	std::string got = read_file(rc);
	ASSERT_EQ(got.compare(0, before.size(), before), 0) << got;
	ASSERT_GE(got.size(), after.size());
	EXPECT_EQ(got.substr(got.size() - after.size()), after);
	// What lies between the untouched head and tail is the rewritten block.
	std::string block = got.substr(before.size(), got.size() - before.size() - after.size());
	EXPECT_EQ(block.rfind("[Common]\nstr=new\nspaced=-- \n", 0), 0u) << block;
	EXPECT_EQ(block.find("unknown"), std::string::npos);
	EXPECT_EQ(block.substr(block.size() - 4), "=1\n\n");  // port's line, one empty line
	// The first empty line found is the one at the end, so there is none inside the block.
	EXPECT_EQ(block.find("\n\n"), block.size() - 2);
}

TEST_F(PrefsTest, SavingAMissingBlockAppendsIt)
{
	struct Case {
		const char *old;
		const char *prefix;
	};
	const Case cases[] = {
		{"[Other]\nstr=x\n", "[Other]\nstr=x\n[Common]\n"},
		{"[Other]\nstr=x", "[Other]\nstr=x\n[Common]\n"},  // no line end at the end
		{"", "[Common]\n"},
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		write_file(rc, cases[i].old);
		read();
		prefs_save_config(param, "Common", "testrc");
		std::string got = read_file(rc);
		EXPECT_EQ(got.rfind(cases[i].prefix, 0), 0u) << got;
		// The last table row is port with its default of 1, and "port=1\n" is 7 characters long.
		EXPECT_EQ(got.substr(got.size() - 7), "port=1\n");
		read("Other");
		// The third file had no [Other] block, so reading it gives the default.
		EXPECT_EQ(str(rec.str), i < 2 ? "x" : "text");
	}
}

TEST_F(PrefsTest, WrittenLinesFollowTheTableFormat)
{
	read();
	rec.port = 65535;
	rec.num = -7;
	std::string path = home + "/plain";
	FILE *fp = fopen(path.c_str(), "w");
	ASSERT_NE(fp, nullptr);
	EXPECT_EQ(prefs_write_param(param, fp), 0);
	fclose(fp);
	EXPECT_EQ(read_file(path),
		  "str=text\nspaced=-- \nenv=from env\nhome=" + home + "/.signature\n"
		  "none=\nnum=-7\nflag=1\nflag_false=0\nflag_one=1\nmode=3\nport=65535\n");
}

TEST_F(PrefsTest, SafeWriterKeepsBackupAndMode)
{
	write_file(rc, "old content\n");
	chmod(rc.c_str(), 0644);
	PrefFile *pf = prefs_write_open(rc.c_str());
	ASSERT_NE(pf, nullptr);
	struct stat st;
	// The scratch file must be private from the moment it is opened, although the file it will
	// replace is readable by others.
	ASSERT_EQ(stat((rc + ".tmp").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	fputs("new content\n", pf->fp);
	EXPECT_EQ(read_file(rc), "old content\n");  // untouched until the close
	EXPECT_EQ(prefs_write_close(pf), 0);
	EXPECT_EQ(read_file(rc), "new content\n");
	EXPECT_EQ(read_file(rc + ".bak"), "old content\n");
	ASSERT_EQ(stat(rc.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_FALSE(path_exists(rc + ".tmp"));
	EXPECT_FALSE(path_exists(rc + ".bak.tmp"));

	pf = prefs_write_open(rc.c_str());
	ASSERT_NE(pf, nullptr);
	fputs("abandoned\n", pf->fp);
	// Reverting drops the scratch file and leaves both the file and its backup alone. The backup
	// still holds the content from before the first write.
	EXPECT_EQ(prefs_write_close_revert(pf), 0);
	EXPECT_EQ(read_file(rc), "new content\n");
	EXPECT_EQ(read_file(rc + ".bak"), "old content\n");
	EXPECT_FALSE(path_exists(rc + ".tmp"));
}

std::string warnings;

void catch_warning(const char *text, LogType type)
{
	if (type == LOG_WARNING)
		warnings += text;
}

TEST_F(PrefsTest, FailedWriteLeavesTheOldFile)
{
	write_file(rc, "[Common]\nstr=old\n");
	LogHooks hooks = {catch_warning, nullptr};
	log_set_hooks(&hooks);
	// The default action of this signal ends the process. Ignoring it turns the exceeded limit
	// into an ordinary write error.
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit old_limit;
	getrlimit(RLIMIT_FSIZE, &old_limit);
	struct rlimit small = old_limit;
	// Only the soft limit is lowered, so it can be raised again without privileges. Nothing was
	// read here, so the record is all zero, and the block still comes to about 90 bytes.
	small.rlim_cur = 64;  // the block is longer: the write fails with EFBIG
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	prefs_save_config(param, "Common", "testrc");
	// The limit holds for the whole process, so it is lifted before the checks produce output.
	setrlimit(RLIMIT_FSIZE, &old_limit);
	log_set_hooks(nullptr);

	EXPECT_EQ(warnings, "failed to write configuration to file\n");
	EXPECT_EQ(read_file(rc), "[Common]\nstr=old\n");
	EXPECT_FALSE(path_exists(rc + ".tmp"));
	EXPECT_FALSE(path_exists(rc + ".bak"));
}

TEST_F(PrefsTest, FailedRenameLeavesNoScratchFile)
{
	// A directory where the file should be: nothing can replace it.
	ASSERT_EQ(mkdir(rc.c_str(), 0700), 0);
	// Opening succeeds because the scratch file has its own name beside the directory. The failure
	// comes only when the close tries to rename it over the directory.
	PrefFile *pf = prefs_write_open(rc.c_str());
	ASSERT_NE(pf, nullptr);
	fputs("x\n", pf->fp);
	testing::internal::CaptureStderr();
	EXPECT_EQ(prefs_write_close(pf), -1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("rename"), std::string::npos);
	EXPECT_FALSE(path_exists(rc + ".tmp"));
	struct stat st;
	ASSERT_EQ(stat(rc.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));

	EXPECT_EQ(prefs_write_open((rc_dir + "/no/such/dir").c_str()), nullptr);
}

// A writer killed at any moment leaves the file (and its ".bak") complete.
TEST_F(PrefsTest, FileIsNeverAbsent)
{
	// The two contents differ in letter and length, so a mixed or shortened file equals neither,
	// and the size in the failure message hints at what was seen.
	const std::string a = "[Common]\n" + std::string(5000, 'a') + "\n";
	const std::string b = "[Common]\n" + std::string(7000, 'b') + "\n";
	write_file(rc, a);
	// One complete write first, so that a backup exists before the loop starts reading it.
	PrefFile *pf = prefs_write_open(rc.c_str());
	ASSERT_NE(pf, nullptr);
	fputs(b.c_str(), pf->fp);
	ASSERT_EQ(prefs_write_close(pf), 0);

	for (int round = 0; round < 10; round++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			// The child writes b and a in turn until the parent kills it. It leaves with _exit on
			// failure, so that it does not run the test program's own exit handlers.
			for (int i = 0;; i++) {
				PrefFile *p = prefs_write_open(rc.c_str());
				if (!p)
					_exit(1);
				fputs(i % 2 ? a.c_str() : b.c_str(), p->fp);
				if (prefs_write_close(p) < 0)
					_exit(1);
			}
		}
		// The number of reads grows from 50 to 230 over the ten rounds, which moves the moment of
		// the kill.
		for (int i = 0; i < 50 + round * 20; i++) {
			std::string now = read_file(rc);
			ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size();
			std::string bak = read_file(rc + ".bak");
			ASSERT_TRUE(bak == a || bak == b) << "round " << round << ": " << bak.size();
		}
		kill(pid, SIGKILL);
		int status;
		waitpid(pid, &status, 0);
		// If the child had left by itself after a failed write, it would not count as signalled,
		// and the test fails here.
		ASSERT_TRUE(WIFSIGNALED(status));
		std::string now = read_file(rc);
		ASSERT_TRUE(now == a || now == b);
		std::string bak = read_file(rc + ".bak");
		ASSERT_TRUE(bak == a || bak == b);
	}
}

TEST_F(PrefsTest, DebugOutputNamesKeysNeverValues)
{
	write_file(rc, "[Common]\nstr=s3cr3t-value\n");
	debug_mode = 1;
	testing::internal::CaptureStdout();
	read();
	std::string out = testing::internal::GetCapturedStdout();
	// The key name must show up, which proves that debug output was produced at all; otherwise the
	// next check would pass on empty output.
	EXPECT_NE(out.find("str"), std::string::npos);
	EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
	EXPECT_EQ(str(rec.str), "s3cr3t-value");
}

TEST_F(PrefsTest, NullArgumentsAreRefused)
{
	prefs_read_config(nullptr, "Common", "testrc");
	prefs_read_config(param, nullptr, "testrc");
	prefs_save_config(param, "Common", nullptr);
	EXPECT_EQ(prefs_write_open(nullptr), nullptr);
	EXPECT_EQ(prefs_write_close(nullptr), -1);
	// The refused save must not have created the file either.
	EXPECT_FALSE(path_exists(rc));
}

}  // namespace
