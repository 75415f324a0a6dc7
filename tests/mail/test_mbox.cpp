// mbox files: the split table, Python's mailbox module as writer and
// reader, export and import giving the text back, filing through the
// rules, locking against another process.
#include "mail/mbox.h"

#include "base/prefs_common.h"
#include "mail/filter.h"
#include "mh_fixture.h"
#include "support/logcapture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace mhtest;
using testsupport::LogCapture;
using testsupport::path_exists;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

namespace {

// Splits mbox text with the pull reader: the messages, or {"-1"} when the
// file is refused.
std::vector<std::string> split(const std::string &text)
{
	// Opened for reading only, so the const_cast never leads to a write into the caller's string.
	// fmemopen() may refuse a size of zero, hence /dev/null for an empty text.
	FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
	if (text.empty())
		in = fopen("/dev/null", "rb");
	MboxSplit ctx;
	std::vector<std::string> out;
	if (mbox_split_init(&ctx, in, "test.mbox") < 0) {
		fclose(in);
		return {"-1"};
	}
	for (;;) {
		char *buf = nullptr;
		size_t len = 0;
		FILE *mem = open_memstream(&buf, &len);
		int r = mbox_split_next(&ctx, mem);
		// buf and len are final only after the stream is closed, so this has to come before they
		// are used. The buffer is then ours to free, also when no message was read.
		fclose(mem);
		if (r > 0)
			out.emplace_back(buf, len);
		free(buf);
		// Both the end of the file (0) and an error (below 0) stop the loop, so a failure part way
		// shows up as missing messages.
		if (r <= 0)
			break;
	}
	fclose(in);
	return out;
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and opened again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

// Gives the file contents in the order of the folder's message list. The tests compare by position
// and so depend on that order.
std::vector<std::string> folder_files(FolderItem *item)
{
	GSList *list = mh_get_msg_list(item->folder, item, FALSE);
	std::vector<std::string> out;
	for (MsgInfo *m : to_vector(list)) {
		char *p = procmsg_get_message_file_path(m);
		out.push_back(read_file(p));
		g_free(p);
	}
	free_list(list);
	return out;
}

class MboxTest : public MhTest {
protected:
	void TearDown() override
	{
		// The filters are released before the list cells that point to them. The list is a global,
		// so it is set to null afterwards or the next test would start with freed rules.
		for (GSList *cur = prefs_common.filter_rule_list; cur; cur = cur->next)
			filter_free(static_cast<Filter *>(cur->data));
		g_slist_free(prefs_common.filter_rule_list);
		prefs_common.filter_rule_list = nullptr;
		mbox_set_lock_sleep(nullptr);
		MhTest::TearDown();
	}
	// No scratch file of the split is left in the settings directory.
	void expect_no_scratch()
	{
		// An ASSERT in a helper returns only from the helper, but it still marks the test as
		// failed.
		DIR *dp = opendir(get_rc_dir());
		ASSERT_NE(dp, nullptr);
		while (struct dirent *d = readdir(dp))
			EXPECT_NE(strncmp(d->d_name, "tmpfile", 7), 0) << d->d_name;
		closedir(dp);
	}
	FolderItem *make_folder(const char *name)
	{
		// The new folder goes directly under the root item of the tree. The result can be null,
		// which the callers check.
		return folder->create_folder(folder, static_cast<FolderItem *>(folder->node->data), name);
	}
};

}  // namespace

TEST(MboxSplit, Table)
{
	const std::string sep = "From a@example.org Mon Jan  5 09:03:07 2004\n";
	struct Case {
		const char *what;
		// A separator is "From " after an empty line, or without one when a header, a ">From "
		// line or another "From " line follows. Otherwise the line is body text: "From the
		// start\nit went on" stays in the message.
		std::string mbox;
		// The separator comes back as a Return-Path line with the sender, its first word. One
		// empty line before the next separator or the end of the file belongs to the format and is
		// dropped, so "body\n\n\n" gives "body\n\n". One ">" is taken off quoted "From " lines, so
		// ">>From y" gives ">From y", while ">Frozen" is left alone.
		std::vector<std::string> messages;
	} cases[] = {
		{"one empty line between two", sep + "A: 1\n\nbody\n\n" + sep + "B: 2\n\nbody2\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n", "Return-Path: a@example.org\nB: 2\n\nbody2\n"}},
		{"two empty lines keep one", sep + "A: 1\n\nbody\n\n\n" + sep + "B: 2\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n\n", "Return-Path: a@example.org\nB: 2\n"}},
		{"empty lines before the end of the file", sep + "A: 1\n\nbody\n\n\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n\n"}},
		{"quoted From lines lose one >",
		 sep + "A: 1\n\n>From x\n>>From y\n>Frozen\nFrom: not a separator\n",
		 {"Return-Path: a@example.org\nA: 1\n\nFrom x\n>From y\n>Frozen\nFrom: not a separator\n"}},
		{"From and a header line start a message",
		 sep + "A: 1\n\nbody\nFrom b@example.org x y\nB: 2\n\nbody2\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n", "Return-Path: b@example.org\nB: 2\n\nbody2\n"}},
		{"From and a >From line start a message", sep + "A: 1\n\nbody\nFrom c@example.org\n>From here\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n", "Return-Path: c@example.org\nFrom here\n"}},
		{"two From lines: the second is the separator",
		 sep + "A: 1\n\nbody\nFrom first@x\nFrom second@x\nB: 2\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n", "Return-Path: second@x\nB: 2\n"}},
		{"an unescaped From is kept", sep + "A: 1\n\nFrom the start\nit went on\n",
		 {"Return-Path: a@example.org\nA: 1\n\nFrom the start\nit went on\n"}},
		{"a last From line is kept", sep + "A: 1\n\nbody\n\nFrom the end\n",
		 {"Return-Path: a@example.org\nA: 1\n\nbody\n\nFrom the end\n"}},
		{"empty sender", "From \nA: 1\n", {"Return-Path: \nA: 1\n"}},
		{"leading empty lines", "\n\r\n" + sep + "A: 1\n", {"Return-Path: a@example.org\nA: 1\n"}},
		{"a line longer than any buffer", sep + "A: 1\n\n" + std::string(20000, 'x') + "From y\n",
		 {"Return-Path: a@example.org\nA: 1\n\n" + std::string(20000, 'x') + "From y\n"}},
		{"no separator", "A: 1\n\nbody\n", {"-1"}},
		{"only a separator", sep, {"-1"}},
		{"empty file", "", {"-1"}},
	};
	for (const auto &c : cases) {
		// Captures the log anew for each row, so the warnings that some rows cause stay out of the
		// test output.
		LogCapture log;
		EXPECT_EQ(split(c.mbox), c.messages) << c.what;
	}
	LogCapture log;
	// The result was compared in the table already; this run is only for the warning.
	split(sep + "A: 1\n\nFrom the start\nit went on\n");
	EXPECT_TRUE(log.contains("unescaped From found:\nFrom the start"));
}

TEST_F(MboxTest, SplitsWhatPythonWritesByteForByte)
{
	std::vector<std::string> originals;
	// The messages go into the script as hex digits, so that no quote, line end or 8-bit byte
	// needs escaping and Python gets exactly these bytes.
	std::string py = "import mailbox, sys\nmb = mailbox.mbox(sys.argv[1])\nmsgs = [\n";
	for (int i = 1; i <= 6; i++) {
		Msg m;
		m.subject = "Python " + std::to_string(i);
		// Python writes this body line as ">From the body, unquoted", so the import has to take
		// the ">" off again to match the original.
		m.body = "line one\nFrom the body, unquoted\n";
		if (i == 3)
			m.body += std::string(10000, 'y') + "\n";
		if (i == 4)
			m.body += "\n\n";  // ends in empty lines
		if (i == 5)
			m.body = "";
		originals.push_back(render(m, i));
		py += "    " + std::string("bytes.fromhex('");
		// The bytes must be unsigned: a negative char would be widened and printed as eight
		// digits, too many for hx, which holds two and the final zero.
		for (unsigned char ch : originals.back()) {
			char hx[3];
			snprintf(hx, sizeof hx, "%02x", ch);
			py += hx;
		}
		py += "'),\n";
	}
	py += "]\nfor m in msgs:\n    mb.add(m)\nmb.flush()\n";
	write_file(home + "/write.py", py);
	const std::string mbox = home + "/py.mbox";
	std::string out;
	ASSERT_EQ(run_command("python3 " + shell_quote(home + "/write.py") + " " + shell_quote(mbox), &out), 0) << out;

	EXPECT_EQ(proc_mbox(inbox, mbox.c_str(), nullptr), 6);
	std::vector<std::string> got = folder_files(inbox);
	ASSERT_EQ(got.size(), originals.size());
	// Python writes MAILER-DAEMON as the sender when a message brings no From line of its own, and
	// the import turns that into the Return-Path.
	for (size_t i = 0; i < got.size(); i++)
		EXPECT_EQ(got[i], "Return-Path: MAILER-DAEMON\n" + originals[i]) << "message " << i + 1;
	expect_no_scratch();
	struct stat st;
	ASSERT_EQ(stat((dir_of(inbox) + "/1").c_str(), &st), 0);
	// Filed mail must be readable by its owner only.
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MboxTest, ExportThenImportGivesEveryMessageBack)
{
	FolderItem *src = make_folder("src");
	FolderItem *back = make_folder("back");
	ASSERT_TRUE(src && back);
	std::vector<std::string> texts;
	// The second body has lines at several depths of quoting and one that only looks similar. The
	// fourth puts "From " right after the header, where the empty line before it would make it
	// look like a separator if it were not quoted.
	const char *bodies[] = {
		"plain\n",
		"From x\n>From y\n>>From z\n>Frozen\n",
		"ends with empty lines\n\n\n",
		"From the first line\n",
	};
	for (int i = 0; i < 4; i++) {
		Msg m;
		m.from = "Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>";
		m.body = bodies[i];
		texts.push_back(render(m, i + 1));
		write_msg(src, i + 1, m);
	}
	const std::string mbox = home + "/out.mbox";
	// Starts from an existing file with wider permissions: the export has to replace the text and
	// also narrow the mode to 0600, not just create a file with it.
	write_file(mbox, "old content\n");
	chmod(mbox.c_str(), 0644);
	ASSERT_EQ(export_to_mbox(src, mbox.c_str()), 0);
	struct stat st;
	ASSERT_EQ(stat(mbox.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	std::string exported = read_file(mbox);
	// Each line of the form "From ", with or without leading ">", gains one ">", which makes the
	// step reversible. ">Frozen" does not match and stays.
	EXPECT_NE(exported.find("\n>From x\n>>From y\n>>>From z\n>Frozen\n"), std::string::npos);
	EXPECT_EQ(exported.compare(0, 21, "From s0@example.org M"), 0) << exported.substr(0, 40);

	ASSERT_EQ(proc_mbox(back, mbox.c_str(), nullptr), 4);
	std::vector<std::string> got = folder_files(back);
	ASSERT_EQ(got.size(), 4u);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(got[i], "Return-Path: s" + std::to_string(i) + "@example.org\n" + texts[i]);

	// Python's reader finds the same four messages, each exactly as quoted
	// on disk, with the sender in its From line.
	const std::string py =
		"import mailbox, sys\n"
		"mb = mailbox.mbox(sys.argv[1])\n"
		"for key in mb.iterkeys():\n"
		"    sys.stdout.write(mb.get_message(key).get_from().split(' ')[0] + ' ' + mb.get_bytes(key).hex() + '\\n')\n";
	write_file(home + "/read.py", py);
	std::string out;
	ASSERT_EQ(run_command("python3 " + shell_quote(home + "/read.py") + " " + shell_quote(mbox), &out), 0) << out;
	std::string expect;
	for (int i = 0; i < 4; i++) {
		std::string quoted;
		const std::string &text = texts[i];
		// Works out the quoting separately from the exporter, line by line. For ">From y" q is 1
		// and "From " follows, so it becomes ">>From y". For ">Frozen" the five characters are
		// "Froze", so nothing is added.
		for (size_t pos = 0; pos < text.size();) {
			size_t nl = text.find('\n', pos);
			// A last line without a line end runs to the end of the text; pos then reaches
			// text.size() and the loop stops.
			std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
			size_t q = l.find_first_not_of('>');
			if (q != std::string::npos && l.compare(q, 5, "From ") == 0)
				quoted += ">";
			quoted += l;
			pos += l.size();
		}
		expect += "s" + std::to_string(i) + "@example.org ";
		for (unsigned char ch : quoted) {
			char hx[3];
			snprintf(hx, sizeof hx, "%02x", ch);
			expect += hx;
		}
		expect += "\n";
	}
	EXPECT_EQ(out, expect);

	// A write that fails is reported.
	EXPECT_EQ(export_to_mbox(src, "/dev/full"), -1);
	// Here the open itself fails, because the directory is missing. /dev/full can be opened and
	// fails only when data is written, with "no space left".
	EXPECT_EQ(export_to_mbox(src, (home + "/no/such/dir/x").c_str()), -1);
}

TEST_F(MboxTest, RulesChooseTheFoldersAndTheTableNamesThem)
{
	FolderItem *lists = make_folder("lists");
	ASSERT_NE(lists, nullptr);
	// The rules are put into the global list that proc_mbox() consults; TearDown() frees them.
	prefs_common.filter_rule_list = g_slist_append(nullptr, filter_read_str("Subject\t[dev]\t \t\t\tlists"));
	prefs_common.filter_rule_list =
		g_slist_append(prefs_common.filter_rule_list, filter_read_str("From\tspam\t \t\t\t//NOT_RECEIVE//"));
	std::string mbox;
	const char *subjects[] = {"[dev] one", "hello", "[dev] two"};
	for (int i = 0; i < 3; i++) {
		Msg m;
		m.subject = subjects[i];
		// The added "\n" is the empty line that the format wants before the next separator.
		mbox += "From x@example.org Mon Jan  5 09:03:07 2004\n" + render(m, i) + "\n";
	}
	Msg spam;
	spam.from = "spam@example.com";
	mbox += "From y Mon Jan  5 09:03:07 2004\n" + render(spam, 9) + "\n";
	write_file(home + "/spool", mbox);

	GHashTable *table = g_hash_table_new(g_direct_hash, g_direct_equal);
	// All four messages count, including the one the second rule matches.
	EXPECT_EQ(proc_mbox(inbox, (home + "/spool").c_str(), table), 4);
	// The table is a set of folders, not of messages: four messages went to two places. The keys
	// are the FolderItem pointers themselves, hence the direct hash functions.
	EXPECT_EQ(g_hash_table_size(table), 2u);
	EXPECT_TRUE(g_hash_table_contains(table, inbox));
	EXPECT_TRUE(g_hash_table_contains(table, lists));
	g_hash_table_destroy(table);
	EXPECT_EQ(folder_files(lists).size(), 2u);
	EXPECT_EQ(folder_files(inbox).size(), 2u);  // "hello" and the do-not-receive one
	expect_no_scratch();
}

TEST_F(MboxTest, FailurePartWayKeepsWhatWasFiledAndSaysSo)
{
	FolderItem *broken = make_folder("broken");
	ASSERT_NE(broken, nullptr);
	prefs_common.filter_rule_list = g_slist_append(nullptr, filter_read_str("Subject\tsecond\t \t\t\tbroken"));
	std::string mbox;
	for (const char *s : {"first", "second", "third"}) {
		Msg m;
		m.subject = s;
		mbox += "From x@example.org Mon Jan  5 09:03:07 2004\n" + render(m, 1) + "\n";
	}
	write_file(home + "/spool", mbox);
	ASSERT_EQ(rmdir(dir_of(broken).c_str()), 0);  // the folder's directory is gone
	// A plain file under the directory's name makes filing fail even if the code tries to create
	// the directory again, and also when the tests run as root, for whom permission bits would not
	// help.
	write_file(dir_of(broken), "a file in the way");

	GHashTable *table = g_hash_table_new(g_direct_hash, g_direct_equal);
	LogCapture log;
	EXPECT_EQ(proc_mbox(inbox, (home + "/spool").c_str(), table), -1);
	EXPECT_TRUE(log.contains("the first 1 message(s)")) << log.all();
	g_hash_table_destroy(table);
	// "third" matches no rule and would have gone to the inbox, so a single file there shows that
	// the import stopped at the failure.
	EXPECT_EQ(folder_files(inbox).size(), 1u);
	expect_no_scratch();
}

TEST_F(MboxTest, FlockAgainstAnotherProcess)
{
	const std::string box = home + "/spool";
	write_file(box, "");
	const std::string marker = home + "/held";
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		setpgid(0, 0);  // flock, its shell and sleep go together
		// flock runs the command only once it has the lock, so the marker file means that the lock
		// is held. The sleep then keeps it held.
		execlp("flock", "flock", "-n", box.c_str(), "-c", ("touch '" + marker + "'; sleep 30").c_str(),
		       (char *)nullptr);
		_exit(127);
	}
	// Waits at most 500 times 10 ms, about five seconds, for the other process.
	for (int i = 0; i < 500 && !path_exists(marker); i++)
		usleep(10000);
	ASSERT_TRUE(path_exists(marker));
	{
		LogCapture log;
		EXPECT_EQ(lock_mbox(box.c_str(), LOCK_FLOCK), -1);
		EXPECT_TRUE(log.contains("can't lock"));
	}
	// The negative number signals the whole process group. Killing flock alone would leave its
	// sleep running with the inherited descriptor, and so with the lock.
	kill(-pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	// flock(1)'s shell child may hold the descriptor a moment longer.
	int fd = -1;
	for (int i = 0; i < 500 && fd < 0; i++) {
		// A fresh capture for each try hides the "can't lock" messages that are expected while the
		// lock is still going away.
		LogCapture quiet;
		fd = lock_mbox(box.c_str(), LOCK_FLOCK);
		if (fd < 0)
			usleep(10000);
	}
	ASSERT_GE(fd, 0);
	// An independent program must find the file locked, and after unlock_mbox() free again. That
	// shows a lock other programs can see, not just a good return value.
	EXPECT_NE(run_command("flock -n " + shell_quote(box) + " true"), 0);
	EXPECT_EQ(unlock_mbox(box.c_str(), fd, LOCK_FLOCK), 0);
	EXPECT_EQ(run_command("flock -n " + shell_quote(box) + " true"), 0);
}

namespace {
int sleeps = 0;
// Takes the place of sleep() so that the test does not really wait. Returning 0 means, as with
// sleep(), that no time was left over.
unsigned count_sleep(unsigned)
{
	sleeps++;
	return 0;
}
}  // namespace

TEST_F(MboxTest, LockFileWaitsThenGivesUpLeavingNothing)
{
	const std::string box = home + "/spool";
	write_file(box, "");
	mbox_set_lock_sleep(count_sleep);
	// A lock file needs no open descriptor, so success is 0 here, where LOCK_FLOCK returns the
	// descriptor to pass to unlock_mbox().
	EXPECT_EQ(lock_mbox(box.c_str(), LOCK_FILE), 0);
	EXPECT_TRUE(path_exists(box + ".lock"));
	// This name, made from the process number, must not be left behind, neither after success nor
	// after giving up.
	const std::string pidfile = box + "." + std::to_string(getpid());
	EXPECT_FALSE(path_exists(pidfile));

	// Held (or stale): six attempts, five waits, then failure.
	LogCapture log;
	EXPECT_EQ(lock_mbox(box.c_str(), LOCK_FILE), -1);
	// The count covers both calls, so it also shows that the first one, which met no lock, did not
	// wait.
	EXPECT_EQ(sleeps, MBOX_LOCK_RETRIES);
	EXPECT_TRUE(log.contains("mailbox is owned by another process, waiting..."));
	EXPECT_FALSE(path_exists(pidfile));
	EXPECT_EQ(unlock_mbox(box.c_str(), 0, LOCK_FILE), 0);
	EXPECT_FALSE(path_exists(box + ".lock"));
	// The lock file is already gone, so a second unlock is reported as a failure.
	EXPECT_EQ(unlock_mbox(box.c_str(), 0, LOCK_FILE), -1);
	EXPECT_EQ(lock_mbox(box.c_str(), (LockType)7), -1);
}

TEST_F(MboxTest, CopyAndEmpty)
{
	const std::string box = home + "/spool";
	write_file(box, "From a\nA: 1\n\nx\n");
	EXPECT_EQ(copy_mbox(box.c_str(), (home + "/copy").c_str()), 0);
	EXPECT_EQ(read_file(home + "/copy"), read_file(box));
	// Emptying must leave the file itself in place with nothing in it, not remove it.
	empty_mbox(box.c_str());
	EXPECT_TRUE(path_exists(box));
	EXPECT_EQ(read_file(box), "");
}
