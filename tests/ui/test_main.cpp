// Start-up as a user meets it: the command line, the single instance between
// real processes, and the settings directory the first start creates.
#include "ui/main.h"
#include "base/log.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/mh.h"
#include "mail/pop3_support.h"
#include "support/testhome.h"
#include "config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Checks option parsing inside the test process and everything else on the built program run as
// child processes, judged by exit status, captured standard output, the socket and the files they
// leave. A child learns of the test's home and tmpdir only through its environment, so all runs
// within one test share the same settings and socket. The usual path is to prepare files, start a
// first instance, wait until its socket accepts, aim short-lived runs at it, stop it and read what
// it wrote. Stopping comes before the reading wherever the program writes its files at exit.
extern char **environ;

using testsupport::path_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The arguments after the program name, then the values expected in cmd and debug_mode. A null
// mailto means compose_mailto has to be null too, since EXPECT_STREQ tells null from an empty
// string.
struct CmdCase {
	std::vector<const char *> args;
	int receive, receive_all, compose;
	const char *mailto;
	int status, debug;
};

TEST(CommandLine, OptionsTable)
{
	// The word after --compose becomes the address unless it is empty or an option, and a leading
	// "mailto:" is dropped. --receive-all must not set receive as well, although --receive is a
	// prefix of it.
	const CmdCase cases[] = {
		{{"--receive"}, 1, 0, 0, nullptr, 0, 0},
		{{"--receive-all"}, 0, 1, 0, nullptr, 0, 0},
		{{"--receive-allx"}, 0, 1, 0, nullptr, 0, 0},  // prefix match
		{{"--receive-all", "--receive"}, 1, 1, 0, nullptr, 0, 0},
		{{"--compose"}, 0, 0, 1, nullptr, 0, 0},
		{{"--compose", "a@b.example"}, 0, 0, 1, "a@b.example", 0, 0},
		{{"--compose", "mailto:a@b.example"}, 0, 0, 1, "a@b.example", 0, 0},
		{{"--compose", "--receive"}, 1, 0, 1, nullptr, 0, 0},
		{{"--compose", ""}, 0, 0, 1, nullptr, 0, 0},
		{{"--status", "--debug"}, 0, 0, 0, nullptr, 1, 1},
		{{"--unknown", "plain"}, 0, 0, 0, nullptr, 0, 0},
	};
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(i);
		const CmdCase &c = cases[i];
		std::vector<char *> argv{const_cast<char *>("mirelant")};
		for (const char *a : c.args)
			argv.push_back(const_cast<char *>(a));
		// argv ends in a null pointer as it does for main, but argc must not count it: for
		// "--status", "--debug" the vector holds 4 entries and argc is 3.
		argv.push_back(nullptr);
		// Both are globals that outlive the call, so a flag set by one row would still be set in
		// the next without this.
		cmd = Cmd{};
		debug_mode = 0;
		parse_cmd_opt(argv.size() - 1, argv.data());
		EXPECT_EQ(cmd.receive, c.receive);
		EXPECT_EQ(cmd.receive_all, c.receive_all);
		EXPECT_EQ(cmd.compose, c.compose);
		EXPECT_STREQ(cmd.compose_mailto, c.mailto);
		EXPECT_EQ(cmd.status, c.status);
		EXPECT_EQ(debug_mode, c.debug);
	}
	debug_mode = 0;
}

TEST(CommandLine, HelpAndVersionExit)
{
	char prog[] = "/usr/bin/mirelant", help[] = "--help", version[] = "--version";
	char *hv[] = {prog, help, nullptr};
	char *vv[] = {prog, version, nullptr};
	// parse_cmd_opt ends the process for these options, so each call runs in a death-test child.
	// The empty pattern accepts whatever is written to standard error.
	EXPECT_EXIT(parse_cmd_opt(2, hv), testing::ExitedWithCode(1), "");
	EXPECT_EXIT(parse_cmd_opt(2, vv), testing::ExitedWithCode(0), "");
}

// Runs the real program with its own HOME and TMPDIR.
class Instance : public testsupport::TestHome {
protected:
	// Given to children as TMPDIR, which keeps their socket away from that of an instance the same
	// user may have running. Captured output goes here too.
	std::string tmpdir;
	std::string bin = MIRELANT_BINARY_DIR "/src/mirelant";

	void SetUp() override
	{
		TestHome::SetUp();
		tmpdir = testsupport::make_temp_dir("mirelant-tmp");
	}
	void TearDown() override
	{
		// A test that stops early leaves its children here. They are killed and reaped before
		// tmpdir goes, as a live one could still write into it.
		for (pid_t p : running) {
			kill(p, SIGKILL);
			waitpid(p, nullptr, 0);
		}
		testsupport::remove_tree(tmpdir);
		TestHome::TearDown();
	}

	// Has to match the path the program itself builds from TMPDIR and the user id; for user id
	// 1000 the file is "mirelant-1000" in tmpdir.
	std::string socket_path() const
	{
		return tmpdir + "/mirelant-" + std::to_string(getuid());
	}

	pid_t spawn(const std::vector<std::string> &args, const std::string &out)
	{
		return spawn_program(bin, args, out);
	}

	// Runs any executable in the same environment and blocks until it ends. Death by a signal
	// gives -1, which cannot be mistaken for an exit status of 0 to 255.
	int run_program(const std::string &prog, const std::vector<std::string> &args)
	{
		pid_t pid = spawn_program(prog, args, tmpdir + "/run.out");
		int st = 0;
		waitpid(pid, &st, 0);
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}

	// Starts prog with input from /dev/null and standard output to a file; standard error stays
	// that of the test. The caller has to wait for the returned pid.
	pid_t spawn_program(std::string prog, const std::vector<std::string> &args,
			    const std::string &out)
	{
		std::vector<std::string> env;
		// The inherited HOME and TMPDIR are left out before the private ones are added, because
		// with two entries of one name it would be open which one the child sees.
		for (char **e = environ; *e; e++)
			if (strncmp(*e, "HOME=", 5) && strncmp(*e, "TMPDIR=", 7))
				env.push_back(*e);
		env.push_back("HOME=" + home);
		env.push_back("TMPDIR=" + tmpdir);
		// These hold bare pointers into prog, env and a. The strings must be complete before their
		// pointers are taken, as a later push_back could move them.
		std::vector<char *> envp, argv{prog.data()};
		for (auto &e : env)
			envp.push_back(e.data());
		envp.push_back(nullptr);
		std::vector<std::string> a = args;
		for (auto &s : a)
			argv.push_back(s.data());
		argv.push_back(nullptr);

		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
		pid_t pid = -1;
		// EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
		// compile in a function that returns a pid.
		EXPECT_EQ(posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
		posix_spawn_file_actions_destroy(&fa);
		return pid;
	}

	// Runs to the end; returns the exit status and fills its output.
	int run(const std::vector<std::string> &args, std::string *out = nullptr)
	{
		std::string file = tmpdir + "/run.out";
		pid_t pid = spawn(args, file);
		int st = 0;
		waitpid(pid, &st, 0);
		if (out)
			*out = read_file(file);
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}

	// Returns once the instance accepts connections, or after the time limit without reporting a
	// failure, so the tests' later checks have to show it. The pid is entered before the wait so
	// that TearDown covers it in any case.
	pid_t start_first(const std::string &out)
	{
		pid_t pid = spawn({"--debug"}, out);
		running.push_back(pid);
		wait_until([&] { return is_listening(); });
		return pid;
	}

	// Connects instead of looking for the file, since a socket file can exist with no process
	// behind it. A successful probe closes again without sending anything, so the instance also
	// meets clients that stay silent.
	bool is_listening() const
	{
		int fd = socket(AF_UNIX, SOCK_STREAM, 0);
		struct sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		strncpy(addr.sun_path, socket_path().c_str(), sizeof addr.sun_path - 1);
		bool ok = connect(fd, (struct sockaddr *)&addr, sizeof addr) == 0;
		close(fd);
		return ok;
	}

	// Polls up to 500 times with 20 ms between, about 10 seconds plus the time cond takes. It
	// returns at the first success, so the full limit is spent only on failure.
	template <typename F> static bool wait_until(F cond)
	{
		for (int i = 0; i < 500; i++) {
			if (cond())
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return false;
	}

	// Sends SIGTERM, so a result of 0 means that the program caught the signal and exited by
	// itself; dying from it gives -1. The pid leaves running once reaped, so TearDown does not
	// signal it again.
	int stop(pid_t pid)
	{
		kill(pid, SIGTERM);
		int st = 0;
		waitpid(pid, &st, 0);
		std::erase(running, pid);
		return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}

	// Settings for receiving: an MH mailbox at ~/Mail in the folder list,
	// one POP3 account on 127.0.0.1:port (password for this run only, as
	// without a Secret Service), no local spool.
	void receiving_setup(int port)
	{
		// Reaches the child through spawn_program, which copies this environment. The 1 replaces
		// an address inherited from the desktop session.
		setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		mh_register_class();
		Folder *folder = folder_new(F_MH, "Mailbox", (home + "/Mail").c_str());
		folder_add(folder);
		ASSERT_EQ(folder->create_tree(folder), 0);
		folder->scan_tree(folder);
		folder_write_list();
		std::string rc = std::string(get_rc_dir()) + "/";
		write_file(rc + "mirelantrc", "[Common]\ninc_local=0\nreceive_dialog_mode=0\n");
		write_file(rc + "accountrc", "[Account: 1]\naccount_name=test\nprotocol=0\n"
					     "receive_server=127.0.0.1\nuser_id=tester\n"
					     "password=secret\nset_popport=1\npop_port=" +
						     std::to_string(port) +
						     "\nremove_mail=0\ninbox=inbox\n");
	}

	// Reads the MH files 1, 2, 3 and so on and stops at the first gap: with 1, 2 and 4 present it
	// returns two messages. It is empty while the directory does not exist.
	std::vector<std::string> inbox() const
	{
		std::vector<std::string> out;
		for (int n = 1; path_exists(home + "/Mail/inbox/" + std::to_string(n)); n++)
			out.push_back(read_file(home + "/Mail/inbox/" + std::to_string(n)));
		return out;
	}

	std::vector<pid_t> running;
};

TEST_F(Instance, StatusWithoutInstanceCreatesNothing)
{
	std::string out;
	EXPECT_EQ(run({"--status"}, &out), 0);
	EXPECT_EQ(out, "0 Mirelant not running.\n");
	// Asking for the status must not count as a first start, so no settings directory may appear.
	EXPECT_FALSE(path_exists(home + "/.mirelant"));
}

TEST_F(Instance, SecondStartHandsItsCommandOver)
{
	std::string first_out = tmpdir + "/first.out";
	pid_t first = start_first(first_out);

	// Only one command is passed on when several options are given: receive_all goes before
	// receive, and receive before compose. No option at all sends popup.
	struct Case {
		std::vector<std::string> args;
		const char *line;
	} cases[] = {
		{{}, "lock socket: popup\n"},
		{{"--receive"}, "lock socket: receive\n"},
		{{"--receive-all", "--receive"}, "lock socket: receive_all\n"},
		{{"--receive", "--compose"}, "lock socket: receive\n"},
		{{"--compose"}, "lock socket: compose\n"},
		{{"--compose", "mailto:someone@example.com"}, "lock socket: compose someone@example.com\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.line);
		std::string out;
		EXPECT_EQ(run(c.args, &out), 0);
		EXPECT_EQ(out, "");
		// Polled, as the second process may be gone before the first has acted. The newline in the
		// searched line keeps "receive" from matching "receive_all".
		EXPECT_TRUE(wait_until([&] {
			return read_file(first_out).find(c.line) != std::string::npos;
		}));
	}
	std::string out;
	EXPECT_EQ(run({"--version"}, &out), 0);
	EXPECT_EQ(out, "Mirelant version 0.6.6\n");
	EXPECT_EQ(run({"--status"}, &out), 0);
	EXPECT_EQ(out, "0 0 0\n");

	EXPECT_EQ(stop(first), 0);
	EXPECT_FALSE(path_exists(socket_path()));
}

TEST_F(Instance, FirstStartMakesAndRepairsTheSettingsDirectory)
{
	write_file(home + "/.mirelant", "stray file\n");
	pid_t first = start_first(tmpdir + "/first.out");
	EXPECT_EQ(stop(first), 0);

	EXPECT_EQ(read_file(home + "/.mirelant.bak"), "stray file\n");
	for (const char *d : {"", "/imapcache", "/newscache", "/mimetmp"}) {
		struct stat st;
		SCOPED_TRACE(d);
		ASSERT_EQ(stat((home + "/.mirelant" + d).c_str(), &st), 0);
		EXPECT_TRUE(S_ISDIR(st.st_mode));
		EXPECT_EQ(st.st_mode & 0777, 0700u);
	}
	std::string log = home + "/.mirelant/mirelant.log";
	EXPECT_TRUE(path_exists(log));
	write_file(log, "old run\n");

	first = start_first(tmpdir + "/first.out");
	EXPECT_EQ(stop(first), 0);
	EXPECT_EQ(read_file(log + ".bak"), "old run\n");
	struct stat st;
	ASSERT_EQ(stat(log.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Instance, FileInPlaceOfACacheDirectoryStopsStartUp)
{
	ASSERT_EQ(mkdir((home + "/.mirelant").c_str(), 0700), 0);
	write_file(home + "/.mirelant/imapcache", "in the way\n");
	// The warning panel waits for its answer; the helper gives it one on a
	// display of its own, so no other test's window takes the key.
	std::string helper = MIRELANT_SOURCE_DIR "/tests/helpers/answer-window.sh";
	// The status is that of the helper script, which gets the program's path as its last argument.
	int rc = run_program(helper, {"Warning", "Return", bin});
	EXPECT_EQ(rc, 1);
	// A file in place of .mirelant is moved aside, but this one must stay as it was and stop the
	// start.
	EXPECT_EQ(read_file(home + "/.mirelant/imapcache"), "in the way\n");
}

TEST_F(Instance, StaleSocketIsReplaced)
{
	// A socket file nobody listens on, as a crashed run leaves it.
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	struct sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, socket_path().c_str(), sizeof addr.sun_path - 1);
	// bind creates the file, nothing calls listen, and close does not remove it. Connecting is
	// therefore refused although the path exists.
	ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0);
	close(fd);
	ASSERT_FALSE(is_listening());

	pid_t first = start_first(tmpdir + "/first.out");
	EXPECT_TRUE(is_listening());
	struct stat st;
	ASSERT_EQ(lstat(socket_path().c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_EQ(stop(first), 0);
}

TEST_F(Instance, ForeignPathIsLeftAlone)
{
	write_file(socket_path(), "not a socket\n");
	EXPECT_EQ(run({}), 0);
	EXPECT_EQ(read_file(socket_path()), "not a socket\n");
	// The run gives up before it makes any settings, and still exits with 0.
	EXPECT_FALSE(path_exists(home + "/.mirelant"));

	if (geteuid() != 0)
		GTEST_SKIP() << "making a socket of another user needs root";
	unlink(socket_path().c_str());
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	struct sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, socket_path().c_str(), sizeof addr.sun_path - 1);
	ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0);
	close(fd);
	// Now only the owner differs from the stale socket that a start replaces, and that alone must
	// keep this one in place.
	ASSERT_EQ(chown(socket_path().c_str(), 65534, 65534), 0);
	EXPECT_EQ(run({}), 0);
	struct stat st;
	ASSERT_EQ(lstat(socket_path().c_str(), &st), 0);
	EXPECT_TRUE(S_ISSOCK(st.st_mode));
	EXPECT_EQ(st.st_uid, 65534u);
}

TEST_F(Instance, ReceivesAtStartAndOnTheSecondStartsCommand)
{
	testsupport::Dovecot dovecot;
	std::string why;
	if (!dovecot.start(&why))
		GTEST_SKIP() << why;
	// The line starting with a dot travels over POP3 with a second dot in front, which the
	// receiver has to take off again.
	std::vector<std::string> msgs = {"Subject: one\r\n\r\nfirst\r\n.dot\r\n",
					 "Subject: two\r\n\r\nsecond\r\n"};
	dovecot.deliver("1700000001.M1P1.test", msgs[0]);
	dovecot.deliver("1700000002.M1P1.test", msgs[1]);
	receiving_setup(dovecot.pop3_port());

	// "--receive" on the first start receives before the main loop runs.
	std::string out = tmpdir + "/first.out";
	pid_t first = spawn({"--debug", "--receive"}, out);
	// start_first() passes only --debug, so this child is entered by hand for TearDown.
	running.push_back(first);
	ASSERT_TRUE(wait_until([&] { return inbox().size() == 2; })) << read_file(out);
	EXPECT_EQ(inbox(), (std::vector<std::string>{testsupport::lf_only(msgs[0]),
						       testsupport::lf_only(msgs[1])}));

	// A second start hands "receive" and "receive_all" over.
	ASSERT_TRUE(wait_until([&] { return is_listening(); }));
	const std::string later[] = {"Subject: three\r\n\r\nthird\r\n",
				     "Subject: four\r\n\r\nfourth\r\n"};
	// Each message is waited for before the next is delivered. That fixes the file numbers, so
	// "three" is got[2] and "four" is got[3].
	dovecot.deliver("1700000003.M1P1.test", later[0]);
	EXPECT_EQ(run({"--receive"}), 0);
	EXPECT_TRUE(wait_until([&] { return inbox().size() == 3; }));
	dovecot.deliver("1700000004.M1P1.test", later[1]);
	EXPECT_EQ(run({"--receive-all"}), 0);
	EXPECT_TRUE(wait_until([&] { return inbox().size() == 4; }));
	EXPECT_TRUE(wait_until([&] {
		return read_file(out).find("lock socket: receive_all\n") != std::string::npos;
	}));
	std::vector<std::string> got = inbox();
	ASSERT_EQ(got.size(), 4u);
	EXPECT_EQ(got[2], testsupport::lf_only(later[0]));
	EXPECT_EQ(got[3], testsupport::lf_only(later[1]));

	EXPECT_EQ(stop(first), 0);
	EXPECT_EQ(inbox().size(), 4u);  // nothing fetched twice
	// The account has remove_mail=0, so fetched messages stay on the server and later fetches have
	// to recognise them.
	EXPECT_EQ(dovecot.mailbox_count(), 4);
}

}  // namespace

namespace {

// The main window of the instance, found through the X server (other tests
// share the display).
std::string find_main_window(pid_t pid)
{
	// Polls, as the socket may accept before the window is shown. With --all a window has to match
	// both pid and title. Only the first id is returned, or an empty string after 250 tries.
	std::string out;
	std::string cmd = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
			  " --name '^Mirelant version'";
	for (int i = 0; i < 250; i++) {
		if (testsupport::run_command(cmd, &out) == 0 &&
		    !out.empty())
			return out.substr(0, out.find('\n'));
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return std::string();
}

// Finds key only at the start of a line, and not on the very first line, as the search includes
// the newline before it. In "[Common]\nmainwin_x=150\n" that newline is at 8, so the value starts
// at 8 + 9 + 2 = 19 and runs to the next newline.
std::string setting(const std::string &rc, const std::string &key)
{
	size_t pos = rc.find("\n" + key + "=");
	if (pos == std::string::npos)
		return std::string();
	pos += key.size() + 2;
	return rc.substr(pos, rc.find('\n', pos) - pos);
}

TEST_F(Instance, WindowGeometryIsKeptAcrossRuns)
{
	if (testsupport::run_command("command -v xdotool >/dev/null") != 0)
		GTEST_SKIP() << "xdotool is not installed (scripts/install-deps)";
	// The position and size are on disk before the first start, so the checks below show that they
	// were read and not chosen by default.
	mkdir((home + "/.mirelant").c_str(), 0700);
	testsupport::write_file(home + "/.mirelant/mirelantrc",
				"[Common]\nmainwin_x=100\nmainwin_y=80\nmainwin_width=700\n"
				"mainwin_height=500\n");
	pid_t first = start_first(tmpdir + "/first.out");
	std::string win = find_main_window(first);
	ASSERT_FALSE(win.empty());

	std::string geo;
	testsupport::run_command("xwininfo -id " + win, &geo);
	EXPECT_NE(geo.find("Absolute upper-left X:  100\n"), std::string::npos) << geo;
	EXPECT_NE(geo.find("Absolute upper-left Y:  80\n"), std::string::npos) << geo;
	EXPECT_NE(geo.find("Width: 700\n"), std::string::npos) << geo;

	// The user moves and resizes the window.
	ASSERT_EQ(testsupport::run_command("xdotool windowmove --sync " + win + " 150 120"), 0);
	ASSERT_EQ(testsupport::run_command("xdotool windowsize --sync " + win + " 720 520"), 0);
	// One command through the socket: the running side has seen the moves.
	std::string status;
	EXPECT_EQ(run({"--status"}, &status), 0);
	EXPECT_EQ(stop(first), 0);

	std::string rc = read_file(home + "/.mirelant/mirelantrc");
	EXPECT_EQ(setting(rc, "mainwin_x"), "150");
	EXPECT_EQ(setting(rc, "mainwin_y"), "120");
	EXPECT_EQ(setting(rc, "mainwin_width"), "720");
	EXPECT_EQ(setting(rc, "mainwin_height"), "520");

	first = start_first(tmpdir + "/first.out");
	win = find_main_window(first);
	ASSERT_FALSE(win.empty());
	testsupport::run_command("xwininfo -id " + win, &geo);
	EXPECT_NE(geo.find("Absolute upper-left X:  150\n"), std::string::npos) << geo;
	EXPECT_NE(geo.find("Absolute upper-left Y:  120\n"), std::string::npos) << geo;
	EXPECT_NE(geo.find("Width: 720\n"), std::string::npos) << geo;
	EXPECT_NE(geo.find("Height: 520\n"), std::string::npos) << geo;
	EXPECT_EQ(stop(first), 0);
}

TEST_F(Instance, FirstStartShowsTheFolderListWithCounts)
{
	mkdir((home + "/.mirelant").c_str(), 0700);
	testsupport::write_file(
		home + "/.mirelant/folderlist.xml",
		"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderlist>\n"
		"  <folder type=\"mh\" name=\"Mailbox\" path=\"Mail\">\n"
		"    <folderitem type=\"inbox\" name=\"inbox\" path=\"inbox\" new=\"2\" unread=\"3\" total=\"12\" />\n"
		"    <folderitem type=\"outbox\" name=\"sent\" path=\"sent\" new=\"0\" unread=\"0\" total=\"4\" />\n"
		"    <folderitem type=\"queue\" name=\"queue\" path=\"queue\" new=\"0\" unread=\"0\" total=\"1\" />\n"
		"    <folderitem type=\"draft\" name=\"drafts\" path=\"drafts\" new=\"0\" unread=\"0\" total=\"2\" />\n"
		"    <folderitem type=\"trash\" name=\"trash\" path=\"trash\" new=\"0\" unread=\"1\" total=\"5\" />\n"
		"  </folder>\n</folderlist>\n");
	pid_t first = start_first(tmpdir + "/first.out");
	std::string win = find_main_window(first);
	ASSERT_FALSE(win.empty());

	std::string status;
	EXPECT_EQ(run({"--status"}, &status), 0);
	// The three numbers are sums over the folders listed above: new 2, unread 3 + 1 = 4, total 12
	// + 4 + 1 + 2 + 5 = 24. The test makes no mail directories, so they come from the list.
	EXPECT_EQ(status, "2 4 24\n");

	EXPECT_EQ(stop(first), 0);
	// The list is written back at exit with its counts.
	std::string list = read_file(home + "/.mirelant/folderlist.xml");
	EXPECT_NE(list.find("path=\"drafts\""), std::string::npos);
	EXPECT_NE(list.find("total=\"12\""), std::string::npos);
}

}  // namespace
