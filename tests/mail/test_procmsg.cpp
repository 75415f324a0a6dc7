// Lists of messages: the reply tree, moving and copying in runs by
// destination, message files, the send queue and printing.
#include "mail/procmsg.h"

#include "mh_fixture.h"
#include "support/logcapture.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>

using namespace mhtest;
using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The strings are copied because the caller releases the message, ids included, with
// procmsg_msginfo_free. A null argument leaves that field null.
MsgInfo *threaded(const char *id, const char *reply_to)
{
	MsgInfo *m = procmsg_msginfo_new();
	m->msgid = id ? g_strdup(id) : nullptr;
	m->inreplyto = reply_to ? g_strdup(reply_to) : nullptr;
	return m;
}

// "(a (b (c)) d)"-like text of a tree, each node by its msgid ("-" for none).
std::string shape(GNode *node)
{
	// The node passed in is not printed, only what hangs below it, so the root that holds the
	// top-level messages leaves no mark. For a root with a over b the recursion gives "a(b)".
	std::string s;
	for (GNode *c = node->children; c; c = c->next) {
		auto *m = static_cast<MsgInfo *>(c->data);
		if (!s.empty())
			s += " ";
		s += m->msgid ? m->msgid : "-";
		if (c->children)
			s += "(" + shape(c) + ")";
	}
	return s;
}

// Nodes without data, such as the tree's root, are skipped so that the total can be compared with
// the number of messages. Returning FALSE keeps g_node_traverse going; TRUE would end it at the
// first node.
gboolean count_node(GNode *node, gpointer data)
{
	if (node->data)
		static_cast<std::multiset<MsgInfo *> *>(data)->insert(static_cast<MsgInfo *>(node->data));
	return FALSE;
}

// Builds the thread tree for the messages in the given order, checks that as many come out as went
// in, and returns the tree as text. Only the list cells and tree nodes are freed here, so a caller
// can pass the same messages again in another order and must free them itself.
std::string tree_of(std::vector<MsgInfo *> msgs)
{
	GSList *list = nullptr;
	for (MsgInfo *m : msgs)
		list = g_slist_append(list, m);
	GNode *root = procmsg_get_thread_tree(list);
	std::string s = shape(root);
	std::multiset<MsgInfo *> seen;
	g_node_traverse(root, G_PRE_ORDER, G_TRAVERSE_ALL, -1, count_node, &seen);
	EXPECT_EQ(seen.size(), msgs.size()) << "a message was dropped or doubled: " << s;
	g_node_destroy(root);
	g_slist_free(list);
	return s;
}

}  // namespace

TEST(ProcmsgThread, TreesInBothOrdersAndWithCycles)
{
	MsgInfo *m1 = threaded("a", nullptr);
	MsgInfo *m2 = threaded("b", "a");
	MsgInfo *m3 = threaded("c", "b");
	MsgInfo *m4 = threaded("d", nullptr);
	EXPECT_EQ(tree_of({m1, m2, m3, m4}), "d a(b(c))");
	// Here each reply comes before its parent in the list, and the tree must still be the same.
	EXPECT_EQ(tree_of({m3, m2, m1}), "a(b(c))");

	// Replies to each other, to themselves, and a longer ring: none lost.
	MsgInfo *x = threaded("x", "y");
	MsgInfo *y = threaded("y", "x");
	MsgInfo *self = threaded("s", "s");
	EXPECT_EQ(tree_of({x, y}), "x(y)");
	EXPECT_EQ(tree_of({y, x}), "y(x)");
	EXPECT_EQ(tree_of({self}), "s");
	MsgInfo *r1 = threaded("r1", "r3");
	MsgInfo *r2 = threaded("r2", "r1");
	MsgInfo *r3 = threaded("r3", "r2");
	// r1 answers r3, r2 answers r1 and r3 answers r2. One link of the ring has to be given up, and
	// the expected trees give up that of the first message in the list: r3 comes first here, so it
	// stays on top.
	EXPECT_EQ(tree_of({r3, r2, r1}), "r3(r1(r2))");
	EXPECT_EQ(tree_of({r1, r2, r3}), "r1(r2(r3))");

	// The first message with an id wins; a message without one is a leaf.
	MsgInfo *dup = threaded("a", nullptr);
	MsgInfo *anon = threaded(nullptr, "a");
	// anon answers a, so it hangs below a node with that id, and prints as "-" because it has no
	// id of its own.
	EXPECT_EQ(tree_of({m1, dup, anon}), "a a(-)");

	for (MsgInfo *m : {m1, m2, m3, m4, x, y, self, r1, r2, r3, dup, anon})
		procmsg_msginfo_free(m);
}

TEST(ProcmsgThread, RandomRepliesAndCyclesKeepEveryMessage)
{
	// A fixed seed makes the generator yield the same numbers on each run, so a failure can be
	// repeated.
	std::mt19937 rng(3);
	for (int round = 0; round < 50; round++) {
		int n = 1 + (int)(rng() % 40);
		std::vector<MsgInfo *> msgs;
		for (int i = 0; i < n; i++) {
			std::string id = "m" + std::to_string(i);
			// The parent is drawn from all n ids, the message's own included, so self-replies and
			// rings turn up. About one message in four gets no parent at all.
			std::string to = "m" + std::to_string(rng() % n);
			msgs.push_back(threaded(id.c_str(), rng() % 4 ? to.c_str() : nullptr));
		}
		std::shuffle(msgs.begin(), msgs.end(), rng);
		// The text is ignored; the check is the count made inside tree_of.
		tree_of(msgs);
		for (MsgInfo *m : msgs)
			procmsg_msginfo_free(m);
	}
}

namespace {

// One call of a move or copy callback. It keeps message numbers instead of the list, so it stays
// readable whatever becomes of the list after the call.
struct Batch {
	FolderItem *dest;
	std::vector<guint> nums;
	bool move;
};
std::vector<Batch> batches;
int stub_scans = 0;

void stub_scan(Folder *, FolderItem *item)
{
	stub_scans++;
	item->last_num = 0;
}

gint record_batch(FolderItem *dest, GSList *list, bool move)
{
	Batch b{dest, {}, move};
	for (MsgInfo *m : to_vector(list))
		b.nums.push_back(m->msgnum);
	batches.push_back(b);
	return 1;
}

gint stub_move(Folder *, FolderItem *dest, GSList *list)
{
	return record_batch(dest, list, true);
}

gint stub_copy(Folder *, FolderItem *dest, GSList *list)
{
	return record_batch(dest, list, false);
}

// Callbacks not named here are null. The three given touch no files, which is why the test can use
// a folder path that does not exist.
const FolderClass stub_class = {
	.move_msgs_with_dest = stub_move,
	.copy_msgs_with_dest = stub_copy,
	.scan = stub_scan,
};

}  // namespace

TEST(ProcmsgMove, RunsBySameDestinationAreOneBatchEach)
{
	folder_register_class(F_MH, &stub_class);
	Folder *folder = folder_new(F_MH, "stub", "/nonexistent");
	auto *root = static_cast<FolderItem *>(folder->node->data);
	FolderItem *x = folder_item_new("x", "x");
	FolderItem *y = folder_item_new("y", "y");
	folder_item_append(root, x);
	folder_item_append(root, y);

	std::vector<MsgInfo *> msgs;
	// Message numbers are index plus one, so 1 goes to x, 2 to y, 3 and 4 to x, 5 nowhere and 6 to
	// x.
	FolderItem *targets[] = {x, y, x, x, nullptr, x};
	GSList *list = nullptr;
	for (int i = 0; i < 6; i++) {
		MsgInfo *m = procmsg_msginfo_new();
		m->msgnum = (guint)(i + 1);
		m->folder = root;
		m->to_folder = targets[i];
		msgs.push_back(m);
		list = g_slist_append(list, m);
	}
	procmsg_move_messages(list);
	// x receives two of the three batches, yet the total is 2, so its second batch must not scan
	// it again.
	EXPECT_EQ(stub_scans, 2);  // each destination once
	ASSERT_EQ(batches.size(), 3u);
	EXPECT_EQ(batches[0].dest, x);
	EXPECT_EQ(batches[0].nums, (std::vector<guint>{1}));
	EXPECT_EQ(batches[1].dest, y);
	EXPECT_EQ(batches[1].nums, (std::vector<guint>{2}));
	EXPECT_EQ(batches[2].dest, x);
	// A message without a destination is passed over and does not end the run, so 6 joins 3 and 4.
	EXPECT_EQ(batches[2].nums, (std::vector<guint>{3, 4, 6}));  // 5 has no destination
	EXPECT_TRUE(batches[0].move);

	// The same list is used again, so the move's records must go first or the copy's batches would
	// be added after them.
	batches.clear();
	procmsg_copy_messages(list);
	ASSERT_EQ(batches.size(), 3u);
	EXPECT_FALSE(batches[0].move);

	g_slist_free(list);
	for (MsgInfo *m : msgs)
		procmsg_msginfo_free(m);
	folder_destroy(folder);
	// Takes the stub out of the class table, so that later tests in this process do not get it.
	// The folder is destroyed first, while its class is still registered.
	folder_register_class(F_MH, nullptr);
}

namespace {

class ProcmsgMhTest : public MhTest {
protected:
	void TearDown() override
	{
		// The tests pass the address of a local ProcmsgHooks. TearDown also runs after a failed
		// ASSERT, so the hooks are cleared before the next test either way.
		procmsg_set_hooks(nullptr);
		MhTest::TearDown();
	}
};

std::set<std::string> sent_files;
std::string fail_suffix;

// Stands in for sending: a file whose name ends in fail_suffix fails and is not recorded. The
// suffix must be checked for emptiness, since an empty one would match any name, and the size
// check keeps the subtraction from wrapping round for short names.
gint fake_send(const char *file)
{
	std::string f = file;
	if (!fail_suffix.empty() && f.size() >= fail_suffix.size() &&
	    f.compare(f.size() - fail_suffix.size(), fail_suffix.size(), fail_suffix) == 0)
		return -1;
	sent_files.insert(f);
	return 0;
}

std::string text_part = "first line\nsecond line\n";

// Each call opens a new stream at the start of text_part. The stream reads the string's own
// storage, so text_part must not change while it is open; the const_cast does no harm because the
// mode is read-only.
FILE *fake_text(MsgInfo *)
{
	return fmemopen(const_cast<char *>(text_part.data()), text_part.size(), "rb");
}

}  // namespace

TEST_F(ProcmsgMhTest, QueueKeepsOnlyTheMessageThatFailed)
{
	FolderItem *queue = folder->queue;
	ASSERT_NE(queue, nullptr);
	// Each queue file begins with an "S:" line and a blank line, and the mail itself follows.
	for (int i = 1; i <= 3; i++)
		write_file(dir_of(queue) + "/" + std::to_string(i), "S:a@example.org\n\n" + render(Msg(), i));
	ProcmsgHooks hooks = {fake_send, nullptr};
	procmsg_set_hooks(&hooks);
	fail_suffix = "/2";
	LogCapture log;
	EXPECT_EQ(procmsg_send_queue(), -1);
	EXPECT_TRUE(log.contains("Sending queued message 2 failed."));
	// Two files sent, 1 and 3, shows that the run goes on after 2 fails, though the result is
	// still -1.
	EXPECT_EQ(sent_files.size(), 2u);
	EXPECT_FALSE(testsupport::path_exists(dir_of(queue) + "/1"));
	EXPECT_TRUE(testsupport::path_exists(dir_of(queue) + "/2"));
	EXPECT_FALSE(testsupport::path_exists(dir_of(queue) + "/3"));

	fail_suffix.clear();
	EXPECT_EQ(procmsg_send_queue(), 0);
	EXPECT_FALSE(testsupport::path_exists(dir_of(queue) + "/2"));
	EXPECT_EQ(procmsg_send_queue(), 0);  // empty queue
}

TEST_F(ProcmsgMhTest, QueuedMessageOpensAtItsFirstRealHeader)
{
	FolderItem *queue = folder->queue;
	// The block before the mail may have several lines, and may end in LF or CRLF; both forms have
	// to be skipped.
	for (const char *block : {"S:a@example.org\nSSV:smtp\n\n", "S:a@example.org\r\n\r\n"}) {
		write_file(dir_of(queue) + "/1", std::string(block) + "From: a@example.org\nSubject: x\n\nbody\n");
		MsgInfo m = {};
		m.msgnum = 1;
		m.folder = queue;
		m.flags.tmp_flags = MSG_QUEUED;
		FILE *fp = procmsg_open_message(&m);
		ASSERT_NE(fp, nullptr);
		char buf[64];
		ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
		EXPECT_STREQ(buf, "From: a@example.org\n");
		fclose(fp);

		m.flags.tmp_flags = 0;  // not queued: the whole file
		fp = procmsg_open_message(&m);
		ASSERT_NE(fgets(buf, sizeof buf, fp), nullptr);
		EXPECT_EQ(strncmp(buf, "S:", 2), 0);
		fclose(fp);
	}
	MsgInfo missing = {};
	missing.msgnum = 77;
	missing.folder = queue;
	EXPECT_EQ(procmsg_open_message(&missing), nullptr);
	// The capture starts after the open above, so the expected line must come from
	// procmsg_get_message_file.
	LogCapture log;
	EXPECT_EQ(procmsg_get_message_file(&missing), nullptr);
	EXPECT_TRUE(log.contains("can't fetch message 77"));
}

TEST_F(ProcmsgMhTest, MessageFilePathsAndExistence)
{
	write_msg(inbox, 3);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	auto *m = static_cast<MsgInfo *>(list->data);
	char *path = procmsg_get_message_file_path(m);
	EXPECT_EQ(std::string(path), root + "/inbox/3");
	g_free(path);
	char *file = procmsg_get_message_file(m);
	EXPECT_EQ(std::string(file), root + "/inbox/3");
	g_free(file);
	EXPECT_TRUE(procmsg_msg_exist(m));
	Msg other;
	other.body = "a different, longer body\n";
	write_msg(inbox, 3, other);
	// A file numbered 3 is still there, but its content was replaced by a longer one. The number
	// alone is therefore not enough for the message to count as existing.
	EXPECT_FALSE(procmsg_msg_exist(m));
	EXPECT_FALSE(procmsg_msg_exist(nullptr));
	free_list(list);
}

TEST_F(ProcmsgMhTest, EmptyTrashRemovesOnlyTheTrash)
{
	write_msg(folder->trash, 1);
	write_msg(folder->trash, 2);
	// It shares number 1 with a message in the trash, so the test would notice a removal by number
	// in the wrong folder.
	write_msg(inbox, 1);
	procmsg_empty_trash();
	EXPECT_FALSE(testsupport::path_exists(dir_of(folder->trash) + "/1"));
	EXPECT_FALSE(testsupport::path_exists(dir_of(folder->trash) + "/2"));
	EXPECT_TRUE(testsupport::path_exists(dir_of(inbox) + "/1"));
}

TEST(ProcmsgPrint, CommandLineCheck)
{
	// The accepted lines hold exactly one %s and no other percent sign. "lpr 100% %s" fails
	// because of the bare percent, even though its %s is fine.
	struct {
		const char *cmdline;
		bool valid;
	} cases[] = {
		{"lpr %s", true},      {"a2ps -1 '%s'", true}, {"lpr", false},
		{"lpr %s %s", false},  {"lpr %d", false},      {"lpr 100% %s", false},
		{"lpr %s 50%", false}, {"", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(procmsg_print_cmdline_is_valid(c.cmdline), c.valid) << c.cmdline;
	EXPECT_FALSE(procmsg_print_cmdline_is_valid(nullptr));
}

namespace {

// Waits for a file the printing child writes (no time limit is asserted).
std::string wait_for(const std::string &path)
{
	// Tries 500 times, 10 ms apart, so about five seconds at most. A newline at the end is taken
	// as the sign that the child has finished writing; on giving up, whatever is there is returned
	// and the caller's checks fail.
	for (int i = 0; i < 500; i++) {
		std::string s = read_file(path);
		if (!s.empty() && s.back() == '\n')
			return s;
		usleep(10000);
	}
	return read_file(path);
}

}  // namespace

TEST_F(ProcmsgMhTest, PrintWritesHeadersAndTextAndPassesThePathAsOneArgument)
{
	ProcmsgHooks hooks = {nullptr, fake_text};
	procmsg_set_hooks(&hooks);
	MsgInfo m = {};
	m.date = g_strdup("Mon, 5 Jan 2004 09:03:07 +0900");
	m.from = g_strdup("Alice <alice@example.org>");
	m.subject = g_strdup("Printed");

	const std::string out = home + "/argv.txt";
	// The child inherits the environment, so this has to be set before printing starts.
	setenv("MIRELANT_ARGV_OUT", out.c_str(), 1);
	const std::string print_argv = MIRELANT_BINARY_DIR "/tests/print_argv";
	procmsg_print_message(&m, (print_argv + " -x %s").c_str());
	std::string args = wait_for(out);
	ASSERT_EQ(args.substr(0, 5), "[-x]\n");
	// The output looks like "[-x]\n[PATH]\n". Six characters come before the path and two after
	// it, hence the start at 6 and the length less 8: for "/p" the size is 10 and two characters
	// are taken.
	std::string path = args.substr(6, args.size() - 8);
	EXPECT_NE(path.find("/mimetmp/printtmp."), std::string::npos);
	EXPECT_EQ(read_file(path),
		  "Date: Mon, 5 Jan 2004 09:03:07 +0900\nFrom: Alice <alice@example.org>\n"
		  "Subject: Printed\n\nfirst line\nsecond line\n");

	// An invalid command line becomes "lpr %s" (here a stand-in named lpr).
	const std::string bin = home + "/bin";
	ASSERT_EQ(make_dir_hier(bin.c_str()), 0);
	ASSERT_EQ(symlink(print_argv.c_str(), (bin + "/lpr").c_str()), 0);
	std::string old_path = getenv("PATH") ? getenv("PATH") : "";
	setenv("PATH", (bin + ":" + old_path).c_str(), 1);
	// The output of the first print already ends in a newline, so wait_for would return it at once
	// if it were left in place.
	unlink(out.c_str());
	LogCapture log;
	procmsg_print_message(&m, "lpr %s %s");
	EXPECT_TRUE(log.contains("Print command line is invalid: `lpr %s %s'"));
	args = wait_for(out);
	// One line means one argument, the path; the first print gave two because of -x.
	EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1) << args;
	setenv("PATH", old_path.c_str(), 1);

	// Without a text part nothing is printed.
	hooks.get_first_text_content = nullptr;
	procmsg_set_hooks(&hooks);
	procmsg_print_message(&m, "lpr %s");
	EXPECT_TRUE(log.contains("Can't get text part"));

	// m lives on the stack, so its strings are freed one by one instead of through
	// procmsg_msginfo_free.
	g_free(m.date);
	g_free(m.from);
	g_free(m.subject);
}
