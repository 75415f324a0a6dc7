// The local spool reader, with python3's mailbox module making and reading
// the spools and playing the delivery agent that locks them.
#include "mail/inc_spool.h"

#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/inc_pop.h"
#include "pop3_support.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace testsupport;

namespace {

// Spools and their messages through python's mailbox module.
const char *MBOX_TOOL = R"PY(
import mailbox, sys, os, time
cmd, path = sys.argv[1], sys.argv[2]
if cmd == 'make':
    box = mailbox.mbox(path)
    for i, subj in enumerate(sys.argv[3:]):
        m = mailbox.mboxMessage()
        m['From'] = 'sender%d@example.org' % i
        m['Subject'] = subj
        m.set_payload('Body of %s\nFrom the start of a line\n>From quoted\n\n' % subj)
        m.set_from('sender%d@example.org' % i, time.gmtime(1700000000 + i))
        box.add(m)
    box.flush()
elif cmd == 'bodies':
    # each message as the reader files it: without its From_ line
    box = mailbox.mbox(path)
    out = sys.argv[3]
    for i, key in enumerate(box.keys()):
        with open(os.path.join(out, '%d' % (i + 1)), 'wb') as f:
            f.write(box.get_bytes(key))
elif cmd == 'count':
    print(len(mailbox.mbox(path)))
elif cmd == 'subjects':
    for m in mailbox.mbox(path):
        print(m['Subject'])
elif cmd == 'deliver':
    # a delivery agent: lock (fcntl and dot file) or wait, then append
    box = mailbox.mbox(path)
    told = False
    while True:
        try:
            box.lock()
            break
        except mailbox.ExternalClashError:
            if not told:
                print('busy', flush=True)
                told = True
            time.sleep(0.01)
    m = mailbox.mboxMessage()
    m['Subject'] = 'arrived meanwhile'
    m.set_payload('late\n')
    box.add(m)
    box.flush()
    box.unlock()
    print('done', flush=True)
elif cmd == 'hold-fcntl':
    import fcntl
    f = open(path, 'r+')
    fcntl.lockf(f, fcntl.LOCK_EX)
    print('ready', flush=True)
    sys.stdin.read()
)PY";

// What the registered splitter saw and did.
std::string seen_copy;
int split_calls = 0;
int split_result_override = 0;  // 0: normal, else this result
// Runs inside the splitter, while inc_spool() still holds its locks. Tests use it to make
// something happen to the spool in the middle of a read.
std::function<void()> during_split;
std::string tool_path;

// Stands in for the real splitter under the same contract: the number of messages filed, or -1 on
// failure. An override returns before anything is filed.
int test_proc_mbox(FolderItem *dest, const char *mbox, GHashTable *table)
{
	split_calls++;
	// The text is kept now because the copy is gone once inc_spool() returns.
	seen_copy = read_file(mbox);
	if (during_split)
		during_split();
	if (split_result_override)
		return split_result_override;
	std::string out = std::string(mbox) + ".d";
	mkdir(out.c_str(), 0700);
	EXPECT_EQ(run_command("python3 " + tool_path + " bodies " + mbox + " " + out), 0);
	// The tool numbers its files from 1, so the first missing number ends the loop. With three
	// messages, "4" is not found and n is 3.
	int n = 0;
	for (;;) {
		std::string f = out + "/" + std::to_string(n + 1);
		if (!path_exists(f))
			break;
		if (folder_item_add_msg(dest, f.c_str(), TRUE) < 0)
			return -1;
		n++;
	}
	// rmdir() removes only an empty directory, so the numbered files must have been taken away by
	// the filing before this point.
	rmdir(out.c_str());
	return n;
}

// A child process running a command, with a pipe to read its output lines
// and its standard input held open until the object goes.
class Child {
public:
	explicit Child(const std::string &cmd)
	{
		int in[2], out[2];
		EXPECT_EQ(pipe(in), 0);
		EXPECT_EQ(pipe(out), 0);
		pid_ = fork();
		if (pid_ == 0) {
			// Puts the pipe ends in place of standard input and output before the shell starts, so
			// the command needs to know nothing about the pipes.
			dup2(in[0], 0);
			dup2(out[1], 1);
			close(in[1]);
			close(out[0]);
			execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
			// _exit() and not exit(): the child is a copy of the test program and must not run its
			// exit handlers or flush its buffered output a second time.
			_exit(127);
		}
		// The parent drops the child's ends. If it kept out[1] open, line() would never see the
		// end of the output after the child is gone.
		close(in[0]);
		close(out[1]);
		to_ = in[1];
		from_ = fdopen(out[0], "r");
	}
	// Blocks until the child prints a line, which is how the tests wait for "ready", "busy" or
	// "done" without guessing at times. A command that dies early yields "<EOF>", which matches
	// none of these.
	std::string line()
	{
		char buf[256];
		if (!fgets(buf, sizeof buf, from_))
			return "<EOF>";
		return strretchomp(buf);
	}
	// Closing the pipe comes first: a holder sits reading its standard input and ends, dropping
	// its lock, only at end of file. Waiting before closing would hang. Both members are reset, so
	// the destructor can call this again after an explicit finish(); the second call does nothing
	// and returns -1.
	int finish()
	{
		if (to_ >= 0)
			close(to_);
		to_ = -1;
		int status = -1;
		if (pid_ > 0)
			waitpid(pid_, &status, 0);
		pid_ = -1;
		return status;
	}
	~Child()
	{
		finish();
		fclose(from_);
	}

private:
	pid_t pid_ = -1;
	int to_ = -1;
	FILE *from_ = nullptr;
};

class SpoolTest : public TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		store = make_test_store(home + "/Mail");
		tool_path = home + "/mboxtool.py";
		write_file(tool_path, MBOX_TOOL);
		spool_dir = home + "/spool";
		mkdir(spool_dir.c_str(), 0700);
		// Must come from g_strdup(), since TearDown() and PathFromTheSettings release it with
		// g_free(). It is set before inc_spool_path() is asked, because the answer depends on it.
		prefs_common.spool_path = g_strdup(spool_dir.c_str());
		spool = inc_spool_path();
		IncFilingHooks hooks = {};
		hooks.proc_mbox = test_proc_mbox;
		inc_set_filing_hooks(&hooks);
	}
	void TearDown() override
	{
		inc_set_filing_hooks(nullptr);
		g_free(prefs_common.spool_path);
		prefs_common.spool_path = nullptr;
		TestHome::TearDown();
	}
	// The shell splits the subjects at blanks, so "one two three" makes three messages with one
	// word each.
	void make_spool(const std::string &subjects)
	{
		ASSERT_EQ(run_command("python3 " + tool_path + " make " + spool + " " + subjects), 0);
	}
	std::string tool(const std::string &cmd)
	{
		std::string out;
		run_command("python3 " + tool_path + " " + cmd + " " + spool, &out);
		return out;
	}
	// The spool's messages as python reads them, before the run.
	std::vector<std::string> expected_messages()
	{
		// Has to be called before inc_spool(), which empties the spool this reads.
		std::string out = home + "/expected";
		mkdir(out.c_str(), 0700);
		EXPECT_EQ(run_command("python3 " + tool_path + " bodies " + spool + " " + out), 0);
		std::vector<std::string> v;
		for (int i = 1; path_exists(out + "/" + std::to_string(i)); i++)
			v.push_back(read_file(out + "/" + std::to_string(i)));
		return v;
	}
	int leftovers()
	{
		int n = 0;
		if (DIR *dp = opendir(get_rc_dir())) {
			// Compares only the first seven characters, so the splitter's ".d" directory beside a
			// copy of that name is counted as well.
			while (struct dirent *d = readdir(dp))
				if (strncmp(d->d_name, "tmpmbox", 7) == 0)
					n++;
			closedir(dp);
		}
		return n;
	}
	TestStore store;
	std::string spool_dir, spool;
};

}  // namespace

TEST_F(SpoolTest, PathFromTheSettings)
{
	EXPECT_EQ(spool, spool_dir + "/" + g_get_user_name());
	g_free(prefs_common.spool_path);
	prefs_common.spool_path = g_strdup("");
	EXPECT_EQ(inc_spool_path(), std::string("/var/mail/") + g_get_user_name());
}

TEST_F(SpoolTest, ThreeMessagesAreFiledAndTheSpoolEmptied)
{
	make_spool("one two three");
	std::string before = read_file(spool);
	std::vector<std::string> expected = expected_messages();
	ASSERT_EQ(expected.size(), 3u);

	EXPECT_EQ(inc_spool(), 3);
	EXPECT_EQ(seen_copy, before);  // the copy is the spool, byte for byte
	EXPECT_EQ(folder_messages(store.inbox), expected);
	// The size is checked before the tool runs, because Python's mailbox.mbox() creates a missing
	// file and would count 0 in that case too.
	EXPECT_EQ(get_file_size(spool.c_str()), 0);
	EXPECT_EQ(tool("count"), "0\n");
	EXPECT_FALSE(path_exists(spool + ".lock"));
	EXPECT_EQ(leftovers(), 0);
}

TEST_F(SpoolTest, EmptyOrMissingSpoolTouchesNothing)
{
	EXPECT_EQ(inc_spool(), 0);  // missing
	write_file(spool, "");
	EXPECT_EQ(inc_spool(), 0);
	EXPECT_EQ(split_calls, 0);
	EXPECT_FALSE(path_exists(spool + ".lock"));
}

TEST_F(SpoolTest, LockedByAnotherProgramReadsNothing)
{
	make_spool("one two");
	std::string before = read_file(spool);
	// flock() and fcntl() locks do not see each other on a local Linux file system, so each kind
	// needs a holder of its own.
	struct {
		const char *name;
		std::string cmd;  // a holder that prints "ready"
	} holders[] = {
		{"flock(1)", "flock -x " + spool + " sh -c 'echo ready; cat >/dev/null'"},
		{"fcntl", "python3 " + tool_path + " hold-fcntl " + spool},
	};
	for (auto &h : holders) {
		SCOPED_TRACE(h.name);
		// The holder lives for one round of the loop. Its destructor ends the process and so frees
		// the lock before the next round.
		Child holder(h.cmd);
		ASSERT_EQ(holder.line(), "ready");
		EXPECT_EQ(inc_spool(), -1);
		EXPECT_EQ(split_calls, 0);
		EXPECT_EQ(read_file(spool), before);
	}
	// A dot-lock of another program: it stays, and so does the spool.
	write_file(spool + ".lock", "12345\n");
	EXPECT_EQ(inc_spool(), -1);
	EXPECT_EQ(split_calls, 0);
	EXPECT_TRUE(path_exists(spool + ".lock"));
	unlink((spool + ".lock").c_str());
	// The same two messages can still be read once the lock file is gone, so the refused runs
	// changed nothing and left no lock of their own.
	EXPECT_EQ(inc_spool(), 2);
}

TEST_F(SpoolTest, MailDeliveredDuringTheFetchIsKept)
{
	make_spool("one two");
	// Declared outside the hook so that the process outlives it: its "done" can come only after
	// inc_spool() has released the spool.
	std::unique_ptr<Child> deliverer;
	during_split = [&]() {
		// The delivery agent finds the spool locked and waits.
		EXPECT_TRUE(path_exists(spool + ".lock"));
		deliverer = std::make_unique<Child>("python3 " + tool_path + " deliver " + spool);
		// Waiting for "busy" makes sure the agent has met the lock. Without it the agent might
		// start only after the read was over, and the test would prove nothing.
		EXPECT_EQ(deliverer->line(), "busy");
	};
	EXPECT_EQ(inc_spool(), 2);
	// The hook would start a second agent during the next inc_spool() below.
	during_split = nullptr;
	ASSERT_TRUE(deliverer);
	// The spool may be looked at only after this line, when the late message is completely
	// written.
	EXPECT_EQ(deliverer->line(), "done");
	deliverer->finish();
	EXPECT_EQ(tool("subjects"), "arrived meanwhile\n");
	EXPECT_EQ(folder_messages(store.inbox).size(), 2u);

	// And the next read takes it.
	EXPECT_EQ(inc_spool(), 1);
	EXPECT_EQ(tool("count"), "0\n");
}

TEST_F(SpoolTest, MailAppendedDespiteTheLocksIsKept)
{
	make_spool("one");
	// Writes without asking for a lock, after the copy was made. The reader may therefore remove
	// only the part it has copied: "one" goes and "rude" stays.
	during_split = [&]() {
		FILE *fp = fopen(spool.c_str(), "a");
		fputs("From rude@example.org Thu Jan  1 00:00:00 2026\nSubject: rude\n\nx\n\n", fp);
		fclose(fp);
	};
	EXPECT_EQ(inc_spool(), 1);
	during_split = nullptr;
	EXPECT_EQ(tool("subjects"), "rude\n");
}

TEST_F(SpoolTest, FailedFilingLeavesTheSpool)
{
	make_spool("one two");
	std::string before = read_file(spool);
	// The splitter reports failure before filing anything, so the spool must stay byte for byte
	// and the copy must still be cleaned up.
	split_result_override = -1;
	EXPECT_EQ(inc_spool(), -1);
	split_result_override = 0;
	EXPECT_EQ(read_file(spool), before);
	EXPECT_EQ(leftovers(), 0);

	// Without a splitter nothing is read at all.
	inc_set_filing_hooks(nullptr);
	EXPECT_EQ(inc_spool(), -1);
	EXPECT_EQ(read_file(spool), before);
}

namespace {

std::vector<FolderItem *> updated;
void note_update(FolderItem *item)
{
	updated.push_back(item);
}

}  // namespace

TEST_F(SpoolTest, TheInboxRowIsRedrawnUnlessAllIsScannedLater)
{
	IncHooks hooks = {};
	hooks.folder_updated = note_update;
	inc_set_hooks(&hooks);
	make_spool("one");
	EXPECT_EQ(inc_spool(), 1);
	EXPECT_EQ(updated, std::vector<FolderItem *>{store.inbox});
	EXPECT_EQ(store.inbox->total, 1);

	prefs_common.scan_all_after_inc = 1;
	make_spool("two");
	EXPECT_EQ(inc_spool(), 1);
	// Still the one entry from the first run: with scan_all_after_inc set, the second run adds no
	// call.
	EXPECT_EQ(updated.size(), 1u);
	// SpoolTest::TearDown() resets neither this setting nor the IncHooks, so the test does it
	// here.
	prefs_common.scan_all_after_inc = 0;
	inc_set_hooks(nullptr);
}
