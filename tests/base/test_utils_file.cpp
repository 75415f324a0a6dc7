// Settings paths, files and directories, child processes, time zones, dates.
#include "base/utils.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::path_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Exercises the helpers on a real file system, with real child processes and real zone data, and
// checks both the return value and what is left behind. The file tests share a fixture that
// supplies a private home, a second tree that stands for everything a removal must leave alone,
// and the starting directory to go back to. The process tests build on it: a small program records
// its arguments in a file named by an environment variable, and the tests read that file back,
// polling when the command runs detached. The time tests need no fixture and switch TZ for one
// scope at a time.
const std::string PRINT_ARGV = MIRELANT_BINARY_DIR "/tests/print_argv";

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits and keeps permissions plus setuid, setgid and sticky. A missing path gives 0,
// which cannot pass for the 0600 or 0700 that callers expect.
mode_t mode_of(const std::string &path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) < 0)
		return 0;
	return st.st_mode & 07777;
}

// The GLib string belongs to the caller, so it is copied before being freed.
std::string cwd()
{
	char *d = g_get_current_dir();
	std::string s = d;
	g_free(d);
	return s;
}

class UtilsFileTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		outside = testsupport::make_temp_dir("mirelant-outside");
		// Recorded before the test body runs, so tests can also check that a helper left the
		// working directory as it found it.
		start_dir = cwd();
	}
	void TearDown() override
	{
		// Goes back before any tree is deleted, because a test may end with its working directory
		// inside home. A failure is only added to the result, not asserted, so the cleanup below
		// still runs.
		if (chdir(start_dir.c_str()) < 0)
			ADD_FAILURE() << "chdir back";
		testsupport::remove_tree(outside);
		TestHome::TearDown();
	}
	std::string outside;  // a directory removal must never reach
	std::string start_dir;
};

TEST_F(UtilsFileTest, SettingsPathsAndHostName)
{
	std::string rc = home + "/.mirelant";
	EXPECT_EQ(get_home_dir(), home);
	EXPECT_EQ(get_rc_dir(), rc);
	EXPECT_EQ(get_news_cache_dir(), rc + "/newscache");
	EXPECT_EQ(get_imap_cache_dir(), rc + "/imapcache");
	EXPECT_EQ(get_mime_tmp_dir(), rc + "/mimetmp");
	EXPECT_EQ(get_template_dir(), rc + "/templates");
	EXPECT_EQ(get_tmp_file(), rc + "/tmpfile");
	EXPECT_EQ(get_rc_dir(), get_rc_dir());  // computed once

	char host[256] = "";
	// With no separate domain configured here, the domain name is expected to be the plain host
	// name.
	ASSERT_EQ(gethostname(host, sizeof(host)), 0);
	EXPECT_STREQ(get_domain_name(), host);
}

TEST_F(UtilsFileTest, FileTestsAndSizes)
{
	std::string file = home + "/f", fifo = home + "/fifo", dir = home + "/d";
	write_file(file, "0123456789");
	// The second argument of file_exist decides whether a FIFO counts as a file. A directory is
	// refused even when it is TRUE.
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);

	EXPECT_TRUE(file_exist(file.c_str(), FALSE));
	EXPECT_FALSE(file_exist(fifo.c_str(), FALSE));
	EXPECT_TRUE(file_exist(fifo.c_str(), TRUE));
	EXPECT_FALSE(file_exist(dir.c_str(), TRUE));
	EXPECT_FALSE(file_exist((home + "/missing").c_str(), TRUE));
	EXPECT_FALSE(file_exist((file + "/below-a-file").c_str(), FALSE));
	EXPECT_TRUE(is_dir_exist(dir.c_str()));
	EXPECT_FALSE(is_dir_exist(file.c_str()));
	EXPECT_FALSE(is_dir_exist((home + "/missing").c_str()));

	EXPECT_EQ(get_file_size(file.c_str()), 10);
	EXPECT_EQ(get_file_size((home + "/missing").c_str()), -1);

	FILE *fp = fopen(file.c_str(), "rb");
	ASSERT_NE(fp, nullptr);
	// Ten bytes with the position at 3 leave 7. The ftell check then shows that measuring put the
	// position back.
	ASSERT_EQ(fseek(fp, 3, SEEK_SET), 0);
	EXPECT_EQ(get_left_file_size(fp), 7);
	EXPECT_EQ(ftell(fp), 3);
	fclose(fp);

	// Starts from 0644 so that finding 0600 afterwards proves the call changed the mode, whatever
	// the umask gave the new file.
	ASSERT_EQ(chmod(file.c_str(), 0644), 0);
	fp = fopen(file.c_str(), "ab");
	ASSERT_NE(fp, nullptr);
	EXPECT_EQ(change_file_mode_rw(fp, file.c_str()), 0);
	fclose(fp);
	EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(UtilsFileTest, MakeDirHierCreatesEachLevelOwnerOnly)
{
	std::string base = home + "/a";
	std::string deep = base + "/b/c";
	EXPECT_EQ(make_dir_hier(deep.c_str()), 0);
	// Checks the intermediate levels too, since a private leaf under an open parent would
	// otherwise go unnoticed.
	for (const std::string &d : {base, base + "/b", deep}) {
		SCOPED_TRACE(d);
		EXPECT_TRUE(is_dir_exist(d.c_str()));
		EXPECT_EQ(mode_of(d), 0700u);
	}
	// A hierarchy that is already there counts as success, with or without a trailing slash. A
	// regular file in the middle of the path is an error.
	EXPECT_EQ(make_dir_hier(deep.c_str()), 0);
	EXPECT_EQ(make_dir_hier((deep + "/").c_str()), 0);

	write_file(home + "/file", "x");
	EXPECT_EQ(make_dir_hier((home + "/file/sub").c_str()), -1);
}

TEST_F(UtilsFileTest, RemoveNumberedFilesTakesOnlyTheRangeAndNeverFollowsLinks)
{
	std::string dir = home + "/folder";
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	// Covers both bounds of the range 3 to 5, their neighbours 2 and 6, and names that only look
	// numeric: "5a" has a trailing letter, so it is not a number.
	for (const char *name : {"2", "3", "5", "6", "5a", "abc", "007", ".mirelant_cache"})
		write_file(dir + "/" + name, name);
	write_file(outside + "/4", "precious");
	// "4" lies inside the range but is a link to a file elsewhere. The link has to go while the
	// file it points to keeps its contents.
	ASSERT_EQ(symlink((outside + "/4").c_str(), (dir + "/4").c_str()), 0);
	ASSERT_EQ(mkdir((dir + "/44").c_str(), 0700), 0);

	EXPECT_EQ(remove_numbered_files(dir.c_str(), 3, 5), 0);
	for (const char *gone : {"3", "4", "5"})
		EXPECT_FALSE(path_exists(dir + "/" + gone)) << gone;
	for (const char *kept : {"2", "6", "5a", "abc", "007", ".mirelant_cache", "44"})
		EXPECT_TRUE(path_exists(dir + "/" + kept)) << kept;
	EXPECT_EQ(read_file(outside + "/4"), "precious");

	// "007" is 7; the directory "44" cannot be unlinked and is skipped.
	EXPECT_EQ(remove_all_numbered_files(dir.c_str()), 0);
	for (const char *gone : {"2", "6", "007"})
		EXPECT_FALSE(path_exists(dir + "/" + gone)) << gone;
	for (const char *kept : {"5a", "abc", ".mirelant_cache", "44"})
		EXPECT_TRUE(path_exists(dir + "/" + kept)) << kept;

	EXPECT_EQ(remove_numbered_files((home + "/missing").c_str(), 0, 10), -1);
	// Guards against a removal that changes into the folder and does not come back.
	EXPECT_EQ(cwd(), start_dir);
}

TEST_F(UtilsFileTest, RemoveAllFilesUnlinksLinksNotTheirTargets)
{
	std::string dir = home + "/cache";
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	write_file(dir + "/a", "a");
	write_file(dir + "/.hidden", "h");
	write_file(outside + "/target", "keep");
	ASSERT_EQ(symlink((outside + "/target").c_str(), (dir + "/link").c_str()), 0);
	// A link to a directory is the risky entry: treated as a directory it would lead into the
	// outside tree. It must be unlinked like a file, while the real directory "sub" is passed over
	// without turning the result into an error.
	ASSERT_EQ(symlink(outside.c_str(), (dir + "/dirlink").c_str()), 0);
	ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);

	EXPECT_EQ(remove_all_files(dir.c_str()), 0);
	for (const char *gone : {"a", ".hidden", "link", "dirlink"})
		EXPECT_FALSE(path_exists(dir + "/" + gone)) << gone;
	EXPECT_TRUE(path_exists(dir + "/sub"));
	EXPECT_EQ(read_file(outside + "/target"), "keep");
	EXPECT_EQ(cwd(), start_dir);
	EXPECT_EQ(remove_all_files((home + "/missing").c_str()), -1);
}

TEST_F(UtilsFileTest, RemoveDirRecursiveStaysInsideItsTree)
{
	std::string top = home + "/tree";
	ASSERT_EQ(make_dir_hier((top + "/a/b/c").c_str()), 0);
	write_file(top + "/f", "f");
	write_file(top + "/a/b/c/deep", "d");
	write_file(outside + "/file", "keep");
	ASSERT_EQ(mkdir((outside + "/sub").c_str(), 0700), 0);
	write_file(outside + "/sub/inner", "keep");
	// Links to the outside tree sit at two depths, one to a directory and one to a file, so the
	// recursion meets both kinds below the top level.
	ASSERT_EQ(symlink(outside.c_str(), (top + "/a/to_outside").c_str()), 0);
	ASSERT_EQ(symlink((outside + "/file").c_str(), (top + "/a/b/to_file").c_str()), 0);

	EXPECT_EQ(remove_dir_recursive(top.c_str()), 0);
	EXPECT_FALSE(path_exists(top));
	EXPECT_EQ(read_file(outside + "/file"), "keep");
	EXPECT_EQ(read_file(outside + "/sub/inner"), "keep");
	EXPECT_EQ(cwd(), start_dir);

	// A link given as the path (even with a trailing slash) is removed itself.
	std::string link = home + "/link";
	ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
	// The trailing slash matters because path lookup then resolves the link and reports the
	// directory behind it. Without dropping the slash first, the removal would empty the outside
	// tree.
	EXPECT_EQ(remove_dir_recursive((link + "/").c_str()), 0);
	EXPECT_FALSE(path_exists(link));
	EXPECT_EQ(read_file(outside + "/sub/inner"), "keep");

	// A path that is already gone counts as removed, so this gives 0 where the two file-removing
	// helpers above give -1. A plain file is accepted as well.
	EXPECT_EQ(remove_dir_recursive((home + "/missing").c_str()), 0);
	write_file(home + "/plain", "p");
	EXPECT_EQ(remove_dir_recursive((home + "/plain").c_str()), 0);
	EXPECT_FALSE(path_exists(home + "/plain"));
}

TEST_F(UtilsFileTest, RemoveDirRecursiveOfTheWorkingDirectoryMovesToItsParent)
{
	std::string dir = home + "/here";
	ASSERT_EQ(make_dir_hier((dir + "/x").c_str()), 0);
	write_file(dir + "/x/y", "y");
	// Makes the doomed directory the current one. The process must not be left in a deleted
	// directory, so the expected end point is its parent, here home.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	EXPECT_EQ(remove_dir_recursive(dir.c_str()), 0);
	EXPECT_FALSE(path_exists(dir));
	EXPECT_EQ(cwd(), home);
}

TEST_F(UtilsFileTest, CopyFileKeepsTheOldDestinationAsBak)
{
	std::string src = home + "/src", dest = home + "/dest";
	std::string big(100000, 'x');
	write_file(src, big);

	EXPECT_EQ(copy_file(src.c_str(), dest.c_str()), 0);
	EXPECT_EQ(read_file(dest), big);
	EXPECT_EQ(mode_of(dest), 0600u);
	// There was no destination to preserve on the first copy, so no backup may appear. The second
	// copy overwrites an existing file and has to leave the old bytes in ".bak".
	EXPECT_FALSE(path_exists(dest + ".bak"));

	write_file(src, "new");
	EXPECT_EQ(copy_file(src.c_str(), dest.c_str()), 0);
	EXPECT_EQ(read_file(dest), "new");
	EXPECT_EQ(read_file(dest + ".bak"), big);

	// A source that cannot be opened must fail without disturbing the destination.
	EXPECT_EQ(copy_file((home + "/missing").c_str(), dest.c_str()), -1);
	EXPECT_EQ(read_file(dest), "new");
}

TEST_F(UtilsFileTest, CopyFileFailingWriteRestoresTheOldDestination)
{
	std::string src = home + "/src", dest = home + "/dest";
	// A big source fails in a write; a small one stays buffered and fails
	// only when the destination is closed.
	struct {
		size_t size;
		rlim_t limit;
	} cases[] = {{200000, 16384}, {100, 0}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.size);
		write_file(src, std::string(c.size, 'x'));
		write_file(dest, "old contents");

		// A file-size limit makes the writes fail as a full disk would; it
		// is set in a child so that nothing else of the test run meets it.
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			// By default SIGXFSZ kills the process that exceeds the limit. Ignored, it lets the
			// write fail with an error that copy_file can handle.
			signal(SIGXFSZ, SIG_IGN);
			struct rlimit rl;
			getrlimit(RLIMIT_FSIZE, &rl);
			// Only the soft limit is lowered, so no privilege is needed.
			rl.rlim_cur = c.limit;
			setrlimit(RLIMIT_FSIZE, &rl);
			// Turns the expected failure into exit status 0. _exit ends the child without running
			// exit handlers or flushing stdio buffers copied from the parent, which could repeat
			// test output.
			_exit(copy_file(src.c_str(), dest.c_str()) == -1 ? 0 : 1);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), 0) << "copy_file reported success";
		// The old file must be back under its own name, and the missing ".bak" shows that it was
		// put back rather than merely copied.
		EXPECT_EQ(read_file(dest), "old contents");
		EXPECT_FALSE(path_exists(dest + ".bak"));
	}
}

TEST_F(UtilsFileTest, CopyFileOntoAFullDeviceFailsAndLeavesTheDevice)
{
	std::string src = home + "/src";
	write_file(src, std::string(50000, 'x'));
	// Our own node of the full device when we may make one, so a fault here
	// can never remove the system's /dev/full.
	std::string full = home + "/full";
	if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) < 0) {
		// Root could really delete the system's node, so the fallback is used only by other users.
		if (geteuid() == 0)
			GTEST_SKIP() << "cannot make a device node";
		full = "/dev/full";
	}
	EXPECT_EQ(copy_file(src.c_str(), full.c_str()), -1);
	struct stat st;
	ASSERT_EQ(stat(full.c_str(), &st), 0);
	// Cleaning up after a failed copy must not unlink the device or leave a regular file in its
	// place.
	EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(UtilsFileTest, MoveFile)
{
	std::string a = home + "/a", b = home + "/b";
	write_file(a, "A");
	write_file(b, "B");
	// An existing destination makes the move fail, and both files keep their contents.
	EXPECT_EQ(move_file(a.c_str(), b.c_str()), -1);
	EXPECT_EQ(read_file(a), "A");
	EXPECT_EQ(read_file(b), "B");

	std::string c = home + "/c";
	EXPECT_EQ(move_file(a.c_str(), c.c_str()), 0);
	EXPECT_FALSE(path_exists(a));
	EXPECT_EQ(read_file(c), "A");

	EXPECT_EQ(move_file((home + "/missing").c_str(), (home + "/d").c_str()), -1);

	// Across file systems the copy comes first, then the source goes.
	struct stat st_home, st_shm;
	if (stat("/dev/shm", &st_shm) == 0 && stat(home.c_str(), &st_home) == 0 &&
	    st_shm.st_dev != st_home.st_dev && access("/dev/shm", W_OK) == 0) {
		// The process id keeps simultaneous runs apart. The file lies outside home, so the fixture
		// does not remove it and the test unlinks it itself.
		std::string other = std::string("/dev/shm/mirelant-move-") + std::to_string(getpid());
		EXPECT_EQ(move_file(c.c_str(), other.c_str()), 0);
		EXPECT_FALSE(path_exists(c));
		EXPECT_EQ(read_file(other), "A");
		unlink(other.c_str());
	}
}

TEST_F(UtilsFileTest, MyTmpfileIsPrivateAndNameless)
{
	FILE *fp = my_tmpfile();
	ASSERT_NE(fp, nullptr);
	ASSERT_GE(fputs("scratch", fp), 0);
	// A stdio stream needs a repositioning call between writing and reading.
	rewind(fp);
	char buf[16] = "";
	ASSERT_NE(fgets(buf, sizeof(buf), fp), nullptr);
	EXPECT_STREQ(buf, "scratch");
	struct stat st;
	ASSERT_EQ(fstat(fileno(fp), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	// A link count of 0 means no directory entry names the file, so its storage is released when
	// the last descriptor closes.
	EXPECT_EQ(st.st_nlink, 0u);
	// Close-on-exec keeps the scratch data from reaching programs started later.
	EXPECT_TRUE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC);
	fclose(fp);
}

// ---------------------------------------------------------------------------
// Child processes

class UtilsExecTest : public UtilsFileTest {
protected:
	void SetUp() override
	{
		UtilsFileTest::SetUp();
		out = home + "/argv.out";
		// Tells print_argv where to write. The path lies in home, so each test starts without old
		// output.
		setenv("MIRELANT_ARGV_OUT", out.c_str(), 1);
	}
	void TearDown() override
	{
		unsetenv("MIRELANT_ARGV_OUT");
		UtilsFileTest::TearDown();
	}
	// Waits for a detached command to finish writing its file.
	std::string wait_for_output(const std::string &expected)
	{
		std::string got;
		for (int i = 0; i < 1000; i++) {
			// Compares the whole text, because a read may catch the file missing or half written.
			// It tries 1000 times, 10 ms apart, so about 10 seconds, then returns the last text
			// seen so that the caller's comparison shows the difference.
			got = read_file(out);
			if (got == expected)
				break;
			g_usleep(10000);
		}
		return got;
	}
	std::string out;
};

TEST_F(UtilsExecTest, CommandLineSplittingReachesTheProgram)
{
	// Quotes that open an argument are stripped and keep its spaces, while quotes inside a word
	// stay, as in f"g". Each space separates, so '' and the double space between x and y both give
	// an empty argument.
	std::string cmd = PRINT_ARGV + " a 'b c' \"d 'e'\" f\"g\" '' x  y";
	EXPECT_EQ(execute_command_line(cmd.c_str(), FALSE), 0);
	EXPECT_EQ(read_file(out), "[a]\n[b c]\n[d 'e']\n[f\"g\"]\n[]\n[x]\n[]\n[y]\n");

	EXPECT_EQ(execute_command_line("", FALSE), -1);
	// A program that does not exist: the child reports it, the caller gets 0.
	EXPECT_EQ(execute_command_line("/nonexistent/program arg", FALSE), 0);
}

// No child of ours is left, running or zombie.
void expect_no_children()
{
	int status;
	// Cleared first so that a stale ECHILD cannot satisfy the check. With WNOHANG, waitpid gives 0
	// for a running child and a pid for a zombie; only -1 with ECHILD means there are none.
	errno = 0;
	EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
	EXPECT_EQ(errno, ECHILD);
}

TEST_F(UtilsExecTest, ExecuteAsyncLeavesNoZombie)
{
	std::string cmd = PRINT_ARGV + " async 'one arg'";
	EXPECT_EQ(execute_command_line(cmd.c_str(), TRUE), 0);
	// Checked at once, when the command may still be running, and again after its output is
	// complete, when a zombie would show.
	expect_no_children();
	EXPECT_EQ(wait_for_output("[async]\n[one arg]\n"), "[async]\n[one arg]\n");
	expect_no_children();
}

TEST_F(UtilsExecTest, ChildGetsNoInheritedDescriptors)
{
	int fd = open(home.c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
	ASSERT_GE(fd, 0);
	// A high number is unlikely to be one that the shell or ls opens for itself, so finding 57 in
	// the list would mean it was inherited. The copy made by dup2 has close-on-exec off.
	ASSERT_EQ(dup2(fd, 57), 57);
	std::string list = home + "/fds";
	std::string script = "ls /proc/self/fd > " + list;
	const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
	EXPECT_EQ(execute_sync((char *const *)argv), 0);
	std::string fds = read_file(list);
	EXPECT_EQ(fds.find("57\n"), std::string::npos) << fds;
	// Shows that the listing was really produced, since an empty file would pass the check for 57
	// as well.
	EXPECT_NE(fds.find("0\n"), std::string::npos);
	close(57);
	close(fd);
}

TEST_F(UtilsExecTest, OpenUriPassesTheUriAsOneArgument)
{
	// The space, both kinds of quote, & and %41 would each be altered by a shell, by a second
	// round of splitting or by use as a format string. The URI has to arrive byte for byte.
	const char *uri = "http://example.com/a b'c\"d?x=1&y=%41";
	std::string cmd = PRINT_ARGV + " --open '%s'";
	EXPECT_EQ(open_uri(uri, cmd.c_str()), 0);
	std::string expected = std::string("[--open]\n[") + uri + "]\n";
	EXPECT_EQ(wait_for_output(expected), expected);
	expect_no_children();

	EXPECT_EQ(open_uri(nullptr, cmd.c_str()), -1);
}

// Collects warnings of the "Mirelant" log domain while it is in scope. The handler holds a pointer
// to this object, so it must not be copied or moved; the destructor unregisters the handler before
// the pointer goes stale.
struct WarningCatcher {
	std::vector<std::string> messages;
	guint id;
	WarningCatcher()
	{
		id = g_log_set_handler(
			"Mirelant", G_LOG_LEVEL_WARNING,
			[](const gchar *, GLogLevelFlags, const gchar *msg, gpointer data) {
				static_cast<WarningCatcher *>(data)->messages.push_back(msg);
			},
			this);
	}
	~WarningCatcher() { g_log_remove_handler("Mirelant", id); }
};

TEST_F(UtilsExecTest, OpenUriWithABadCommandLineUsesTheDefault)
{
	// The default browser command, played by print_argv.
	std::string bin = home + "/bin";
	ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
	ASSERT_EQ(symlink(PRINT_ARGV.c_str(), (bin + "/netscape").c_str()), 0);
	const char *old_path = getenv("PATH");
	// Copied because the setenv below may invalidate the pointer that getenv returned.
	std::string saved = old_path ? old_path : "";
	setenv("PATH", (bin + ":" + saved).c_str(), 1);

	struct {
		// Each line breaks the rule of exactly one %s and no other conversion: two of them, none,
		// a %d, and a stray % before a valid one.
		const char *cmdline;
	} cases[] = {{"print_argv %s %s"}, {"print_argv"}, {"print_argv %d"}, {"print_argv 100% %s"}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.cmdline);
		// All cases expect the same text, so output left by the previous one would satisfy the
		// wait at once.
		unlink(out.c_str());
		WarningCatcher warnings;
		EXPECT_EQ(open_uri("http://x/", c.cmdline), 0);
		ASSERT_EQ(warnings.messages.size(), 1u);
		EXPECT_EQ(warnings.messages[0],
			  std::string("Open URI command line is invalid: `") + c.cmdline + "'");
		std::string expected = "[-remote]\n[openURL(http://x/,raise)]\n";
		EXPECT_EQ(wait_for_output(expected), expected);
	}
	{
		unlink(out.c_str());
		WarningCatcher warnings;
		// No command line at all selects the default too, but it is not an error and must not
		// warn.
		EXPECT_EQ(open_uri("http://y/", nullptr), 0);
		EXPECT_TRUE(warnings.messages.empty());
		std::string expected = "[-remote]\n[openURL(http://y/,raise)]\n";
		EXPECT_EQ(wait_for_output(expected), expected);
	}
	setenv("PATH", saved.c_str(), 1);
}

TEST(UtilsCmdline, SubstitutionKeepsEachDatumOneArgument)
{
	char **argv = cmdline_split("metamail -d -c %s '%s' tail");
	// The second value holds spaces, quotes and a %s of its own. It must stay one argument, and
	// its %s must not be expanded again.
	const char *data[] = {"text/plain", "/tmp/my file's \"name\" %s.txt"};
	cmdline_subst(argv, data, 2);
	std::vector<std::string> got;
	for (char **p = argv; *p; p++)
		got.push_back(*p);
	EXPECT_EQ(got, (std::vector<std::string>{"metamail", "-d", "-c", "text/plain",
						 "/tmp/my file's \"name\" %s.txt", "tail"}));
	g_strfreev(argv);

	argv = cmdline_split("viewer --file=%s:%s");
	// Values are used up from left to right even within a single argument, so "--file=%s:%s"
	// becomes "--file=a:b".
	const char *two[] = {"a", "b"};
	cmdline_subst(argv, two, 2);
	EXPECT_STREQ(argv[1], "--file=a:b");
	g_strfreev(argv);
}

// ---------------------------------------------------------------------------
// Time

// Sets TZ (and tzset) for one scope.
class TzScope {
public:
	explicit TzScope(const char *tz)
	{
		const char *old = getenv("TZ");
		had_ = old != nullptr;
		if (old)
			old_ = old;
		setenv("TZ", tz, 1);
		// The C library may keep using the old zone until tzset is called, so both the change and
		// the restore need it.
		tzset();
	}
	~TzScope()
	{
		if (had_)
			setenv("TZ", old_.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

private:
	std::string old_;
	// Tells an unset TZ from an empty one, which mean different things, so the destructor knows
	// whether to restore or to unset.
	bool had_;
};

// Takes the calendar year and a month from 1, and converts them to the offsets struct tm uses:
// 2024 becomes 124 and January 0. timegm ignores TZ, so the results do not depend on the zone in
// force.
time_t utc(int y, int mon, int d, int h, int min)
{
	struct tm tm = {};
	tm.tm_year = y - 1900;
	tm.tm_mon = mon - 1;
	tm.tm_mday = d;
	tm.tm_hour = h;
	tm.tm_min = min;
	return timegm(&tm);
}

TEST(UtilsTime, LocalOffsetWithRealZones)
{
	// An unknown zone name quietly behaves like UTC, so without the database the table would fail
	// for the wrong reason.
	if (access("/usr/share/zoneinfo/Pacific/Kiritimati", R_OK) != 0)
		GTEST_SKIP() << "tzdata missing";
	// Several rows put local time and UTC on different dates. Kolkata at 20:00 UTC is 01:30 the
	// next day, and Kiritimati at noon on 31 December 2023 is 02:00 on 1 January, where the day of
	// the year falls from 364 to 0. The last row is a POSIX rule, whose sign is reversed: 5:30
	// means west of Greenwich.
	struct {
		const char *tz;
		time_t when;
		int seconds;
		const char *text;
	} cases[] = {
		{"UTC", utc(2024, 1, 15, 12, 0), 0, "+0000"},
		{"Asia/Kolkata", utc(2024, 1, 15, 12, 0), 19800, "+0530"},
		{"Asia/Kolkata", utc(2024, 1, 15, 20, 0), 19800, "+0530"},  // local next day
		{"America/St_Johns", utc(2024, 1, 15, 12, 0), -12600, "-0330"},
		{"America/St_Johns", utc(2024, 1, 15, 1, 0), -12600, "-0330"},  // local day before
		{"America/St_Johns", utc(2024, 7, 15, 12, 0), -9000, "-0230"},
		{"Pacific/Auckland", utc(2024, 1, 15, 12, 0), 46800, "+1300"},
		{"Pacific/Auckland", utc(2024, 7, 15, 12, 0), 43200, "+1200"},
		{"Pacific/Kiritimati", utc(2024, 1, 15, 12, 0), 50400, "+1400"},
		{"Pacific/Kiritimati", utc(2023, 12, 31, 12, 0), 50400, "+1400"},  // local new year
		{"Pacific/Pago_Pago", utc(2024, 1, 1, 5, 0), -39600, "-1100"},     // local old year
		{"<-0530>5:30", utc(2024, 3, 1, 0, 0), -(5 * 3600 + 30 * 60), "-0530"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.when));
		TzScope tz(c.tz);
		EXPECT_EQ(tzoffset_sec(c.when), c.seconds);
		EXPECT_STREQ(tzoffset(c.when), c.text);
	}
}

TEST(UtilsTime, RemoteZones)
{
	struct {
		const char *zone;
		int seconds;
	} cases[] = {
		{"+0900", 9 * 3600},
		{"-0330", -(3 * 3600 + 30 * 60)},
		{"+1400", 14 * 3600},
		{"-0000", 0},
		{"EDT", -4 * 3600},
		{"EST", -5 * 3600},
		{"CST", -6 * 3600},
		{"CDT", -5 * 3600},
		{"MST", -7 * 3600},
		{"MDT", -6 * 3600},
		{"PST", -8 * 3600},
		{"PDT", -7 * 3600},
		{"GMT", 0},
		{"UT", 0},
		{"UTC", 0},
		{"A", -3600},
		{"I", -9 * 3600},
		{"K", -10 * 3600},
		{"M", -12 * 3600},
		{"N", 3600},
		{"Y", 12 * 3600},
		{"Z", 0},
		{"J", 0},
		{"XYZ", 0},
		{"STP", 0},  // a match must start at a multiple of three
		{"+", 0},
		{"+99999999999999", 0},
		{"", 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.zone);
		EXPECT_EQ(remote_tzoffset_sec(c.zone), c.seconds);
	}
}

TEST(UtilsTime, Rfc822DateIsEnglishWhateverTheLocale)
{
	TzScope tz("Asia/Tokyo");
	// Copied at once, because the next setlocale call may overwrite the returned string.
	std::string old_time = setlocale(LC_TIME, nullptr);
	if (!setlocale(LC_TIME, "de_DE.UTF-8"))
		GTEST_SKIP() << "de_DE.UTF-8 locale missing";

	// The C locale's strftime is the oracle; retry if the second changed.
	locale_t c_loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
	ASSERT_NE(c_loc, (locale_t)0);
	char date[128], expected[128];
	bool same = false;
	for (int i = 0; i < 5 && !same; i++) {
		time_t before = time(nullptr);
		get_rfc822_date(date, sizeof(date));
		time_t after = time(nullptr);
		// Equal readings on both sides mean the date was made within that same second, so the
		// expected text can be built from it.
		if (before != after)
			continue;
		struct tm lt;
		localtime_r(&before, &lt);
		char day[8];
		strftime_l(day, sizeof(day), "%a", &lt, c_loc);
		char rest[64];
		strftime_l(rest, sizeof(rest), "%b %Y %H:%M:%S %z", &lt, c_loc);
		// The day of the month is printed separately because RFC 822 dates here have no leading
		// zero, which strftime's %d would add.
		g_snprintf(expected, sizeof(expected), "%s, %d %s", day, lt.tm_mday, rest);
		same = true;
	}
	freelocale(c_loc);
	// Restored before the assertion, so a failure cannot leave later tests with German names.
	setlocale(LC_TIME, old_time.c_str());
	ASSERT_TRUE(same);
	EXPECT_STREQ(date, expected);
	EXPECT_TRUE(std::regex_match(date, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9][0-9]? "
						      "[A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\+0900")))
		<< date;

	// The full date does not fit in 8 bytes. The result must be cut to 7 characters plus the
	// terminating NUL.
	char small[8];
	get_rfc822_date(small, sizeof(small));
	EXPECT_EQ(strlen(small), 7u);
}

}  // namespace
