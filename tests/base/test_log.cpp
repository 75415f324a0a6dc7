/*
 * Checks where each kind of log text ends up: the log file, stdout, and the two display hooks. The
 * fixture installs hooks that write into two globals, so a test can log something and then compare
 * window text, status text and file contents. The logger keeps its state for the whole process, so
 * SetUp clears the globals and TearDown closes the file and removes the hooks before the temporary
 * home goes away.
 */
#include "base/log.h"
#include "support/testhome.h"

#include <string>
#include <sys/stat.h>

using testsupport::read_file;

namespace {

std::string window_text;
std::string status_text;

void window_append(const char *text, LogType type)
{
	// The numeric type goes in front of the text, so the expected strings also pin the enum
	// values: protocol lines show as 0, messages as 1 and warnings as 2.
	window_text += std::to_string(type) + ":" + text;
}

void statusbar_puts_all(const char *text)
{
	status_text = text;
}

class LogTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		window_text.clear();
		status_text.clear();
		LogHooks h = {window_append, statusbar_puts_all};
		log_set_hooks(&h);
	}
	void TearDown() override
	{
		close_log_file();
		log_set_hooks(nullptr);
		TestHome::TearDown();
	}
};

TEST_F(LogTest, EachKindReachesItsPlaces)
{
	std::string path = home + "/mirelant.log";
	set_log_file(path.c_str());
	log_print("POP3> STAT\n");
	EXPECT_EQ(status_text, "");
	log_verbosity_set(TRUE);
	log_print("POP3< +OK\n");
	EXPECT_EQ(status_text, "POP3< +OK\n");
	log_verbosity_set(FALSE);
	// A second FALSE after a single TRUE must leave the verbosity at 0, not below it.
	log_verbosity_set(FALSE);
	EXPECT_EQ(log_verbosity_get(), 0);
	status_text.clear();
	log_print("POP3> QUIT\n");
	EXPECT_EQ(status_text, "");

	log_message("done\n");
	EXPECT_EQ(status_text, "done\n");
	status_text.clear();
	log_warning("bad\n");
	EXPECT_EQ(status_text, "");
	close_log_file();

	EXPECT_EQ(read_file(path),
		  "POP3> STAT\nPOP3< +OK\nPOP3> QUIT\nmessage: done\n*** warning: bad\n");
	EXPECT_EQ(window_text, "0:POP3> STAT\n0:POP3< +OK\n0:POP3> QUIT\n1:done\n2:bad\n");
}

TEST_F(LogTest, WidgetsGetValidUtf8WhileTheFileKeepsTheBytes)
{
	std::string path = home + "/mirelant.log";
	set_log_file(path.c_str());
	log_print("S: \xff\xfe ok\n");
	close_log_file();
	EXPECT_EQ(read_file(path), "S: \xff\xfe ok\n");
	EXPECT_TRUE(g_utf8_validate(window_text.c_str(), -1, nullptr));
}

TEST_F(LogTest, LongLineIsCutOnACharacterBoundary)
{
	std::string path = home + "/mirelant.log";
	set_log_file(path.c_str());
	// 8190 letters plus two 2-byte characters make 8194 bytes. A cut at byte 8191 would keep half
	// of the first accented character, so that character is dropped whole and 8190 bytes remain.
	std::string s(8190, 'a');
	s += "\xc3\xa9\xc3\xa9";  // crosses the 8191-byte limit
	log_print("%s", s.c_str());
	close_log_file();
	std::string got = read_file(path);
	EXPECT_EQ(got.size(), 8190u);
	EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr));
}

TEST_F(LogTest, DebugPrintOnlyInDebugMode)
{
	testing::internal::CaptureStdout();
	debug_print("hidden %d\n", 1);
	log_print("POP3> NOOP\n");  // protocol lines reach stdout only in debug mode too
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	debug_mode = 1;
	testing::internal::CaptureStdout();
	debug_print("shown %d\n", 2);
	log_print("POP3> NOOP\n");
	std::string out = testing::internal::GetCapturedStdout();
	// The flag is global and this fixture does not reset it, so it is cleared before the checks.
	debug_mode = 0;
	EXPECT_EQ(out, "shown 2\nPOP3> NOOP\n");
	EXPECT_EQ(window_text, "0:POP3> NOOP\n0:POP3> NOOP\n");  // debug output is not logged
}

TEST_F(LogTest, LogFileIsPrivateAndOpenedOnce)
{
	std::string path = home + "/mirelant.log";
	std::string other = home + "/other.log";
	testsupport::write_file(path, "previous run\n");
	// The file starts with wider permissions and old content, which shows that opening it both
	// tightens the mode and truncates it.
	chmod(path.c_str(), 0644);
	set_log_file(path.c_str());
	set_log_file(other.c_str());  // one log file per run
	log_message("first\n");
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_FALSE(testsupport::path_exists(other));
	close_log_file();
	EXPECT_EQ(read_file(path), "message: first\n");

	testing::internal::CaptureStderr();
	// The earlier log file is closed by now, so this call really tries to open its path and fails
	// on the missing directory.
	set_log_file((home + "/no/such/dir/mirelant.log").c_str());
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("fopen"), std::string::npos);
	log_message("no file, no crash\n");
	EXPECT_EQ(status_text, "no file, no crash\n");
}

}  // namespace
