// The MH back-end: numbering, counts, adding, moving, copying and removing
// messages, the folder tree, and nmh as a second reader and writer of the
// same folders.
#include "mail/mh.h"

#include "mh_fixture.h"
#include "support/logcapture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

using namespace mhtest;
using testsupport::LogCapture;
using testsupport::path_exists;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

namespace {

// Copies the number out as its four raw bytes in the host's byte order, so that words can be
// joined into the body of a mark file. The length is passed explicitly because most small values
// contain zero bytes, at which a plain C string would end.
std::string word(guint32 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 4);
}

FolderItem *root_item(Folder *folder)
{
	return static_cast<FolderItem *>(folder->node->data);
}

// Walks the tree parent first and gives the item whose path matches exactly, or null when there is
// none. g_node_traverse passes a single user pointer, so the wanted path and the place for the
// result travel together as a pair.
FolderItem *find_item(Folder *folder, const char *path)
{
	FolderItem *found = nullptr;
	std::pair<const char *, FolderItem **> query(path, &found);
	g_node_traverse(
		folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, -1,
		[](GNode *node, gpointer data) -> gboolean {
			auto *p = static_cast<std::pair<const char *, FolderItem **> *>(data);
			auto *item = static_cast<FolderItem *>(node->data);
			// An item may have no path, and strcmp must not be given a null.
			if (item->path && strcmp(item->path, p->first) == 0) {
				*p->second = item;
				// TRUE ends the traversal at the first match; FALSE carries on.
				return TRUE;
			}
			return FALSE;
		},
		&query);
	return found;
}

// Collects the paths in sorted order, because the order in which a directory is read is not fixed
// and the tests compare whole lists. Items without a path are left out.
std::vector<std::string> tree_paths(Folder *folder)
{
	std::vector<std::string> out;
	g_node_traverse(
		folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, -1,
		[](GNode *node, gpointer data) -> gboolean {
			auto *item = static_cast<FolderItem *>(node->data);
			if (item->path)
				static_cast<std::vector<std::string> *>(data)->push_back(item->path);
			return FALSE;
		},
		&out);
	std::sort(out.begin(), out.end());
	return out;
}

class MhBackendTest : public MhTest {
protected:
	// Runs an nmh command with a private profile whose Path is ~/Mail.
	int nmh(const std::string &cmd, std::string *out = nullptr)
	{
		// The relative Path is resolved against HOME, which the command line below sets to the
		// test's home, so nmh works on the same folders as the back-end and leaves the real user's
		// mail alone.
		write_file(home + "/.mh_profile", "Path: Mail\n");
		if (out)
			out->clear();
		// Error output is merged into the captured text, so a failing command shows its reason
		// through the "<< out" of the assertions, and an unexpected warning breaks the exact
		// comparisons.
		return run_command("HOME='" + home + "' MH='" + home + "/.mh_profile' /usr/bin/mh/" + cmd +
					   " 2>&1",
				   out);
	}
	bool have_nmh() { return access("/usr/bin/mh/scan", X_OK) == 0; }

	// Makes a folder directly below the root. The check is an EXPECT because the ASSERT macros
	// return without a value and cannot be used in a function that returns one.
	FolderItem *make_folder(const char *name)
	{
		FolderItem *item = folder->create_folder(folder, root_item(folder), name);
		EXPECT_NE(item, nullptr);
		return item;
	}
};

}  // namespace

TEST_F(MhBackendTest, NumberingWithGapsAndADirectoryAmongTheFiles)
{
	// The numbers 3 and 4 are left free on purpose, and the entries made below resemble messages
	// without being any: a directory called 3 and files whose names are not purely digits. Only 1,
	// 2 and 5 may count, which gives a total of 3 but a highest number of 5.
	for (int n : {1, 2, 5})
		write_msg(inbox, n);
	ASSERT_EQ(mkdir((dir_of(inbox) + "/3").c_str(), 0700), 0);
	write_file(dir_of(inbox) + "/4.bak", "x");
	write_file(dir_of(inbox) + "/,6", "x");
	mh_scan_folder(folder, inbox);
	EXPECT_EQ(inbox->total, 3);
	EXPECT_EQ(inbox->last_num, 5);
	EXPECT_EQ(inbox->new_msgs, 3);
	EXPECT_EQ(inbox->unread, 3);

	std::string src = home + "/incoming";
	write_file(src, render(Msg(), 0));
	// The next number is the highest plus one, 5 + 1 = 6; the gap at 4 is not filled. FALSE keeps
	// the source file, which the next check confirms.
	EXPECT_EQ(mh_add_msg(folder, inbox, src.c_str(), FALSE), 6);
	EXPECT_TRUE(path_exists(src));
	EXPECT_EQ(read_file(dir_of(inbox) + "/6"), read_file(src));

	GSList *list = mh_get_msg_list(folder, inbox, TRUE);
	EXPECT_EQ(numbers(list), (std::vector<int>{1, 2, 5, 6}));
	free_list(list);
	char *path = mh_fetch_msg(folder, inbox, 5);
	EXPECT_EQ(std::string(path), root + "/inbox/5");
	g_free(path);
	EXPECT_EQ(mh_fetch_msg(folder, inbox, 3), nullptr);  // a directory
	EXPECT_EQ(mh_fetch_msg(folder, inbox, 4), nullptr);
}

TEST_F(MhBackendTest, FirstAddIntoAnEmptyFolderIsOne)
{
	FolderItem *empty = make_folder("empty");
	// -1 means that the folder has not been numbered yet, while 0 after the scan means numbered
	// and empty. The first message then gets 0 + 1 = 1.
	EXPECT_EQ(empty->last_num, -1);
	mh_scan_folder(folder, empty);
	EXPECT_EQ(empty->last_num, 0);
	EXPECT_EQ(empty->total, 0);
	std::string src = home + "/m";
	write_file(src, render(Msg(), 0));
	// chmod is not subject to the umask, so the mode to look for after the add is exactly 0640.
	chmod(src.c_str(), 0640);
	EXPECT_EQ(folder_item_add_msg(empty, src.c_str(), TRUE), 1);
	EXPECT_FALSE(path_exists(src));
	struct stat st;
	ASSERT_EQ(stat((dir_of(empty) + "/1").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u);  // a hard link keeps the source's mode
}

TEST_F(MhBackendTest, CountsWithAPartialMarkFile)
{
	for (int n = 1; n <= 3; n++)
		write_msg(inbox, n);
	// After the leading word come pairs of message number and flags. Message 1 has no flags and
	// counts as read, message 2 is unread but not new, and message 3 has no entry and counts as
	// both. That makes one new message (3) and two unread ones (2 and 3).
	write_file(dir_of(inbox) + "/" MARK_FILE, word(2) + word(1) + word(0) + word(2) + word(MSG_UNREAD));
	mh_scan_folder(folder, inbox);
	EXPECT_EQ(inbox->new_msgs, 1);
	EXPECT_EQ(inbox->unread, 2);
	EXPECT_EQ(inbox->total, 3);
}

TEST_F(MhBackendTest, TreeSkipsMaildirAndDotDirectoriesAndNeverLoops)
{
	// An ASSERT inside a lambda returns from the lambda only, so a directory that cannot be made
	// is reported but does not stop the test.
	auto mk = [&](const std::string &rel) { ASSERT_EQ(make_dir_hier((root + "/" + rel).c_str()), 0); };
	mk("work/inbox");
	mk("work/sub");
	// A directory with new, cur and tmp is taken for a maildir and left out together with its
	// contents. "almost" lacks tmp, so it stays an ordinary folder with two children.
	mk("maildir/new");
	mk("maildir/cur");
	mk("maildir/tmp");
	mk("almost/new");
	mk("almost/cur");
	mk(".hidden/x");
	write_file(root + "/work/7", render(Msg(), 7));
	write_file(root + "/work/8", render(Msg(), 8));
	// A link back up to the root, and a second name for a folder.
	ASSERT_EQ(symlink(root.c_str(), (root + "/work/sub/loop").c_str()), 0);
	ASSERT_EQ(symlink((root + "/work").c_str(), (root + "/alias").c_str()), 0);

	folder->scan_tree(folder);
	std::vector<std::string> paths = tree_paths(folder);
	// Which of the two names is met first depends on the order of the directory entries, so either
	// may appear, but not both. The rest of the test uses whichever name won.
	int work_like = (int)std::count(paths.begin(), paths.end(), "work") +
			(int)std::count(paths.begin(), paths.end(), "alias");
	EXPECT_EQ(work_like, 1) << "the same directory under two names";
	std::vector<std::string> expect = {"almost", "almost/cur", "almost/new", "draft",
					   "inbox",  "outbox",     "queue",      "trash"};
	std::string w = std::count(paths.begin(), paths.end(), "work") ? "work" : "alias";
	// The empty suffix stands for the folder itself: with w = "work" this adds work, work/inbox
	// and work/sub. work/sub/loop is not expected, since it leads back to the root.
	for (const char *p : {"", "/inbox", "/sub"})
		expect.push_back(w + p);
	std::sort(expect.begin(), expect.end());
	EXPECT_EQ(paths, expect);

	ASSERT_NE(folder->inbox, nullptr);
	EXPECT_STREQ(folder->inbox->path, "inbox");
	FolderItem *deep = find_item(folder, (w + "/inbox").c_str());
	ASSERT_NE(deep, nullptr);
	// Only the inbox directly below the root gets the special role; a folder of the same name
	// deeper down is an ordinary one.
	EXPECT_EQ(deep->stype, F_NORMAL);
	FolderItem *work = find_item(folder, w.c_str());
	EXPECT_EQ(work->total, 2);
	// The tree scan counts the two messages but does not number the folder, so last_num still has
	// its unscanned value.
	EXPECT_EQ(work->last_num, -1);
	EXPECT_NE(folder->trash, nullptr);
	EXPECT_EQ(folder->trash->stype, F_TRASH);
}

TEST_F(MhBackendTest, RenameMovesTheSubTree)
{
	FolderItem *a = make_folder("a");
	FolderItem *b = folder->create_folder(folder, a, "b");
	FolderItem *x = folder->create_folder(folder, b, "x");
	ASSERT_NE(x, nullptr);
	EXPECT_STREQ(x->path, "a/b/x");
	write_msg(x, 1);
	// The new name is a bare name within the same parent, not a path. The existing items are
	// updated in place, so b and x stay usable, and the paths of everything below the renamed
	// folder have to change with it: a/b/x becomes a/c/x.
	EXPECT_EQ(mh_rename_folder(folder, b, "c"), 0);
	EXPECT_STREQ(b->path, "a/c");
	EXPECT_STREQ(b->name, "c");
	EXPECT_STREQ(x->path, "a/c/x");
	EXPECT_TRUE(path_exists(root + "/a/c/x/1"));
	EXPECT_FALSE(path_exists(root + "/a/b"));

	// Never over another folder, even an empty one.
	FolderItem *d = folder->create_folder(folder, a, "d");
	ASSERT_NE(d, nullptr);
	// POSIX rename() silently replaces an empty directory, so the system call alone would succeed
	// here; the refusal has to come from the back-end.
	EXPECT_EQ(mh_rename_folder(folder, b, "d"), -1);
	EXPECT_STREQ(b->path, "a/c");
	EXPECT_TRUE(path_exists(root + "/a/c/x/1"));
	// Names that would leave the parent, and the root itself.
	EXPECT_EQ(mh_rename_folder(folder, b, "../z"), -1);
	EXPECT_EQ(mh_rename_folder(folder, root_item(folder), "z"), -1);
	EXPECT_EQ(folder->create_folder(folder, a, ".."), nullptr);
	EXPECT_EQ(folder->create_folder(folder, a, "p/q"), nullptr);
	EXPECT_EQ(folder->create_folder(folder, a, "d"), nullptr);  // exists
}

TEST_F(MhBackendTest, RemoveFolderNeverFollowsLinks)
{
	FolderItem *doomed = make_folder("doomed");
	std::string keep = home + "/keep";
	ASSERT_EQ(mkdir(keep.c_str(), 0700), 0);
	write_file(keep + "/precious", "x");
	// The link points to a directory outside the mail tree. Removal has to delete the link itself;
	// descending through it would delete the file in the target directory.
	ASSERT_EQ(symlink(keep.c_str(), (dir_of(doomed) + "/link").c_str()), 0);
	write_msg(doomed, 1);
	EXPECT_EQ(mh_remove_folder(folder, doomed), 0);
	EXPECT_FALSE(path_exists(root + "/doomed"));
	EXPECT_TRUE(path_exists(keep + "/precious"));
	// The item leaves the tree along with the directory, so the doomed pointer is not used after
	// the removal.
	EXPECT_EQ(find_item(folder, "doomed"), nullptr);
}

TEST_F(MhBackendTest, MoveFlagsIntoTrashAndOrdinaryFolders)
{
	FolderItem *other = make_folder("other");
	for (int n = 1; n <= 3; n++)
		write_msg(inbox, n);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	// The flags are added to those the messages got when they were listed. With no marks written
	// by this test that is new and unread, which is why four flags are expected in the ordinary
	// folder below.
	for (MsgInfo *m : to_vector(list))
		MSG_SET_PERM_FLAGS(m->flags, MSG_DELETED | MSG_MARKED);
	auto v = to_vector(list);
	// These one-element lists share their MsgInfo with the full list. At the end only their cells
	// are freed, and free_list releases the messages once.
	GSList *to_trash = g_slist_append(nullptr, v[0]);
	GSList *to_other = g_slist_append(nullptr, v[1]);
	EXPECT_EQ(mh_move_msgs_with_dest(folder, folder->trash, to_trash), 1);
	EXPECT_EQ(mh_move_msgs_with_dest(folder, other, to_other), 1);
	GHashTable *t = procmsg_read_mark_file(dir_of(folder->trash).c_str());
	// The mark table is keyed by the number in the destination, which is 1 in an empty folder.
	// Going into the trash drops new, unread and deleted and keeps only marked.
	EXPECT_EQ(static_cast<MsgFlags *>(g_hash_table_lookup(t, GUINT_TO_POINTER(1)))->perm_flags, MSG_MARKED);
	g_hash_table_destroy(t);
	t = procmsg_read_mark_file(dir_of(other).c_str());
	EXPECT_EQ(static_cast<MsgFlags *>(g_hash_table_lookup(t, GUINT_TO_POINTER(1)))->perm_flags,
		  MSG_NEW | MSG_UNREAD | MSG_DELETED | MSG_MARKED);
	g_hash_table_destroy(t);
	EXPECT_FALSE(path_exists(dir_of(inbox) + "/1"));
	EXPECT_FALSE(path_exists(dir_of(inbox) + "/2"));

	// Into the folder it is in: refused, left there.
	LogCapture log;
	GSList *same = g_slist_append(nullptr, v[2]);
	EXPECT_EQ(mh_move_msg(folder, inbox, v[2]), -1);
	mh_move_msgs_with_dest(folder, inbox, same);
	EXPECT_TRUE(log.contains("the src folder is identical to the dest."));
	EXPECT_TRUE(path_exists(dir_of(inbox) + "/3"));

	// Single-message slots give the new number.
	EXPECT_EQ(mh_copy_msg(folder, other, v[2]), 2);
	EXPECT_EQ(mh_move_msg(folder, other, v[2]), 3);
	EXPECT_FALSE(path_exists(dir_of(inbox) + "/3"));
	g_slist_free(same);
	g_slist_free(to_trash);
	g_slist_free(to_other);
	free_list(list);
}

TEST_F(MhBackendTest, TakenNumbersAreSkippedAndNeverOverwritten)
{
	FolderItem *dest = make_folder("dest");
	write_msg(dest, 1);
	mh_scan_folder(folder, dest);
	// From here last_num is out of date on purpose: it still says 1 after the files 2 and 3 have
	// appeared.
	ASSERT_EQ(dest->last_num, 1);
	// Another program delivers 2 and 3 after our scan.
	write_file(dir_of(dest) + "/2", "theirs 2\n");
	write_file(dir_of(dest) + "/3", "theirs 3\n");

	std::string src = home + "/new";
	write_file(src, "ours\n");
	// Counting starts at 2, finds 2 and 3 taken and settles on 4. The foreign files must keep
	// their contents, and must not be set aside under a backup name either.
	EXPECT_EQ(mh_add_msg(folder, dest, src.c_str(), TRUE), 4);
	EXPECT_EQ(read_file(dir_of(dest) + "/2"), "theirs 2\n");
	EXPECT_EQ(read_file(dir_of(dest) + "/3"), "theirs 3\n");
	EXPECT_EQ(read_file(dir_of(dest) + "/4"), "ours\n");
	EXPECT_FALSE(path_exists(dir_of(dest) + "/2.bak"));

	// The same for moves and copies.
	write_msg(inbox, 1);
	write_msg(inbox, 2);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	write_file(dir_of(dest) + "/5", "theirs 5\n");
	GSList *one = g_slist_append(nullptr, list->data);
	// last_num is 4 after the add and 5 has just been taken, so the message becomes 6. In the same
	// way the copy below finds 7 taken and becomes 8.
	EXPECT_EQ(mh_move_msgs_with_dest(folder, dest, one), 6);
	write_file(dir_of(dest) + "/7", "theirs 7\n");
	GSList *two = g_slist_append(nullptr, list->next->data);
	EXPECT_EQ(mh_copy_msgs_with_dest(folder, dest, two), 8);
	EXPECT_EQ(read_file(dir_of(dest) + "/5"), "theirs 5\n");
	EXPECT_EQ(read_file(dir_of(dest) + "/7"), "theirs 7\n");
	EXPECT_EQ(read_file(dir_of(dest) + "/6"), render(Msg(), 1));
	EXPECT_EQ(read_file(dir_of(dest) + "/8"), render(Msg(), 2));
	g_slist_free(one);
	g_slist_free(two);
	free_list(list);
}

TEST_F(MhBackendTest, BatchStoppedPartWayGivesMinusOneAndKeepsWhatMoved)
{
	FolderItem *dest = make_folder("dest");
	for (int n = 1; n <= 3; n++)
		write_msg(inbox, n);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	// The list was read before this, so it still names message 2. The batch moves 1, fails on 2
	// and stops, leaving 3 where it was.
	ASSERT_EQ(unlink((dir_of(inbox) + "/2").c_str()), 0);  // vanished meanwhile
	EXPECT_EQ(mh_move_msgs_with_dest(folder, dest, list), -1);
	EXPECT_EQ(dest->last_num, 1);
	EXPECT_TRUE(path_exists(dir_of(dest) + "/1"));
	EXPECT_TRUE(path_exists(dir_of(inbox) + "/3"));
	// The marks of the message that did get across must be on disk although the batch as a whole
	// failed; otherwise its flags would be lost.
	GHashTable *t = procmsg_read_mark_file(dir_of(dest).c_str());
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(g_hash_table_size(t), 1u);
	g_hash_table_destroy(t);
	free_list(list);
}

TEST_F(MhBackendTest, OtherFileSystemFallsBackToACopy)
{
	// /dev/shm is a tmpfs, another file system than the test's home.
	struct stat shm, h;
	// Hard links and renames fail between file systems, which is what forces the copy. If both
	// directories are on the same device that path would not be taken, so the test is skipped.
	if (stat("/dev/shm", &shm) < 0 || stat(home.c_str(), &h) < 0 || shm.st_dev == h.st_dev)
		GTEST_SKIP() << "no second file system";
	// mkdtemp replaces the X characters in place, so the template has to be a writable array and
	// not a string literal.
	char templ[] = "/dev/shm/mirelant-mh.XXXXXX";
	ASSERT_NE(mkdtemp(templ), nullptr);
	std::string other_root = templ;

	std::string src = other_root + "/incoming";
	write_file(src, "across\n");
	EXPECT_EQ(mh_add_msg(folder, inbox, src.c_str(), TRUE), 1);
	EXPECT_FALSE(path_exists(src));
	EXPECT_EQ(read_file(dir_of(inbox) + "/1"), "across\n");

	Folder *tmpfs = folder_new(F_MH, "tmpfs", other_root.c_str());
	ASSERT_EQ(tmpfs->create_tree(tmpfs), 0);
	tmpfs->scan_tree(tmpfs);
	write_msg(tmpfs->inbox, 1);
	write_msg(tmpfs->inbox, 2);
	GSList *list = mh_get_msg_list(tmpfs, tmpfs->inbox, FALSE);
	// The inbox already holds message 1, so the two arrivals become 2 and 3, and the batch returns
	// the last number given.
	EXPECT_EQ(mh_move_msgs_with_dest(folder, inbox, list), 3);
	EXPECT_FALSE(path_exists(other_root + "/inbox/1"));
	EXPECT_FALSE(path_exists(other_root + "/inbox/2"));
	EXPECT_EQ(read_file(dir_of(inbox) + "/2"), render(Msg(), 1));
	EXPECT_EQ(read_file(dir_of(inbox) + "/3"), render(Msg(), 2));
	free_list(list);
	folder_destroy(tmpfs);
	testsupport::remove_tree(other_root);
}

TEST_F(MhBackendTest, RemovingMessages)
{
	for (int n = 1; n <= 3; n++)
		write_msg(inbox, n);
	mh_scan_folder(folder, inbox);
	LogCapture log;
	// 0 is not a message number and 4 has no file; both fail without touching the other messages.
	// Removing 2 a second time fails as well, because its file is gone.
	EXPECT_EQ(mh_remove_msg(folder, inbox, 0), -1);
	EXPECT_EQ(mh_remove_msg(folder, inbox, 4), -1);
	EXPECT_EQ(mh_remove_msg(folder, inbox, 2), 0);
	EXPECT_EQ(mh_remove_msg(folder, inbox, 2), -1);
	EXPECT_EQ(folder_item_remove_msg(inbox, 3), 0);
	EXPECT_EQ(inbox->last_num, 1);  // rescanned after the last one went
	write_file(dir_of(inbox) + "/notes", "kept");
	// Only files named as messages are deleted, so a stray file in the folder survives.
	EXPECT_EQ(mh_remove_all_msg(folder, inbox), 0);
	EXPECT_FALSE(path_exists(dir_of(inbox) + "/1"));
	EXPECT_TRUE(path_exists(dir_of(inbox) + "/notes"));
}

TEST_F(MhBackendTest, CreateTreeRefusesAFileInTheWay)
{
	// The relative path "Blocked" resolves to this file below the home directory, so the folder's
	// root cannot be made.
	write_file(home + "/Blocked", "x");
	Folder *blocked = folder_new(F_MH, "b", "Blocked");
	LogCapture log;
	EXPECT_EQ(blocked->create_tree(blocked), -1);
	EXPECT_TRUE(log.contains("already exists"));
	folder_destroy(blocked);

	struct stat st;
	ASSERT_EQ(stat((root + "/queue").c_str(), &st), 0);
	// Mail folders are created for their owner alone.
	EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MhBackendTest, NmhReadsWhatWeWrite)
{
	if (!have_nmh())
		GTEST_SKIP() << "nmh not installed";
	FolderItem *lists = make_folder("lists");
	FolderItem *sub = folder->create_folder(folder, lists, "dev");
	ASSERT_NE(sub, nullptr);
	Msg m;
	for (int i = 1; i <= 4; i++) {
		m.subject = "Subject number " + std::to_string(i);
		std::string src = home + "/src";
		write_file(src, render(m, i));
		ASSERT_EQ(folder_item_add_msg(inbox, src.c_str(), TRUE), i);
	}
	GSList *list = mh_get_msg_list(folder, inbox, TRUE);
	ASSERT_EQ(procmsg_write_cache_list(inbox, list), 0);
	// Index 1 in the list is message 2, so nmh should see 1, 3 and 4 in the inbox and the moved
	// message as number 1 in lists/dev.
	GSList *move = g_slist_append(nullptr, g_slist_nth_data(list, 1));
	ASSERT_EQ(mh_move_msgs_with_dest(folder, sub, move), 1);
	g_slist_free(move);
	free_list(list);

	std::string out;
	ASSERT_EQ(nmh("scan +inbox -format '%(msg) %{subject}'", &out), 0) << out;
	EXPECT_EQ(out, "1 Subject number 1\n3 Subject number 3\n4 Subject number 4\n");
	ASSERT_EQ(nmh("scan +lists/dev -format '%(msg) %{subject}'", &out), 0) << out;
	EXPECT_EQ(out, "1 Subject number 2\n");
	ASSERT_EQ(nmh("folders -fast -recurse", &out), 0) << out;
	std::vector<std::string> theirs;
	// g_strstrip works inside the buffer of out and removes the final newline, which would
	// otherwise give an empty last element.
	gchar **lines = g_strsplit(g_strstrip(out.data()), "\n", -1);
	for (gchar **l = lines; *l; l++)
		theirs.push_back(*l);
	g_strfreev(lines);
	std::sort(theirs.begin(), theirs.end());
	EXPECT_EQ(theirs, tree_paths(folder));
}

TEST_F(MhBackendTest, WeReadWhatNmhWrites)
{
	if (!have_nmh())
		GTEST_SKIP() << "nmh not installed";
	// In an mbox file each message starts with a "From " line and is followed by a blank line; inc
	// splits the file there and numbers the messages 1 to 3.
	std::string mbox;
	for (int i = 1; i <= 3; i++)
		mbox += "From sender@example.org Mon Jan  5 09:03:07 2004\n" + render(Msg{.subject = "nmh " + std::to_string(i)}, i) + "\n";
	write_file(home + "/in.mbox", mbox);
	std::string out;
	ASSERT_EQ(nmh("inc -file '" + home + "/in.mbox' +inbox -notruncate -silent", &out), 0) << out;
	ASSERT_EQ(nmh("folder -create +archive", &out), 0) << out;
	ASSERT_EQ(nmh("refile 2 +archive -src +inbox", &out), 0) << out;

	// The archive folder was made by nmh, so only a new tree scan can find it. The checks below
	// then use folder->inbox as it stands after that scan.
	folder->scan_tree(folder);
	FolderItem *archive = find_item(folder, "archive");
	ASSERT_NE(archive, nullptr);
	GSList *list = mh_get_msg_list(folder, folder->inbox, TRUE);
	EXPECT_EQ(numbers(list), (std::vector<int>{1, 3}));  // ",2" and .mh_sequences are not messages
	auto v = to_vector(list);
	EXPECT_EQ(str(v[1]->subject), "nmh 3");
	ASSERT_EQ(nmh("scan +inbox -format '%(msg) %{subject}'", &out), 0);
	EXPECT_EQ(out, "1 nmh 1\n3 nmh 3\n");
	free_list(list);
	list = mh_get_msg_list(folder, archive, TRUE);
	ASSERT_EQ(g_slist_length(list), 1u);
	EXPECT_EQ(str(static_cast<MsgInfo *>(list->data)->subject), "nmh 2");
	free_list(list);
	mh_scan_folder(folder, folder->inbox);
	// Refiling 2 leaves a gap: two messages remain, but the highest number is still 3.
	EXPECT_EQ(folder->inbox->total, 2);
	EXPECT_EQ(folder->inbox->last_num, 3);
}

// A child process moves a batch and is killed at an arbitrary moment, ten times over. A message
// may at no point be in both folders or in neither, so a link followed by a separate unlink could
// fail here when the kill lands between the two.
TEST_F(MhBackendTest, KilledMovesLoseAndDoubleNothing)
{
	FolderItem *a = make_folder("a");
	FolderItem *b = make_folder("b");
	const int n = 150;
	for (int i = 1; i <= n; i++)
		write_file(dir_of(a) + "/" + std::to_string(i), "Subject: m\n\nunique body " + std::to_string(i) + "\n");

	// Gathers the bodies from both folders. Each body is unique, so a lost message shows up as a
	// missing element and a doubled one as an extra; a plain set would hide the doubling.
	auto bodies = [&]() {
		std::multiset<std::string> all;
		for (FolderItem *f : {a, b}) {
			GSList *list = mh_get_msg_list(folder, f, TRUE);  // every folder still opens
			for (MsgInfo *m : to_vector(list)) {
				char *p = procmsg_get_message_file_path(m);
				all.insert(read_file(p));
				g_free(p);
			}
			free_list(list);
		}
		return all;
	};
	const std::multiset<std::string> original = bodies();
	ASSERT_EQ(original.size(), (size_t)n);

	// The fixed seed repeats the same delays in each run, though the point the child has reached
	// still depends on scheduling.
	std::mt19937 rng(5);
	for (int round = 0; round < 10; round++) {
		FolderItem *from = round % 2 ? b : a;
		FolderItem *to = round % 2 ? a : b;
		// The child changes only its own copy of the FolderItem, so the parent's numbers do not
		// match the files after a round. -1 marks both folders as unscanned.
		from->last_num = to->last_num = -1;
		GSList *list = mh_get_msg_list(folder, from, TRUE);
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			mh_move_msgs_with_dest(folder, to, list);
			// _exit skips the exit handlers and the flushing of buffers copied from the parent,
			// which would otherwise run or print twice.
			_exit(0);
		}
		// Waits between 0 and 7.999 ms, so the kill can land before, during or after the batch.
		usleep(rng() % 8000);
		kill(pid, SIGKILL);
		int status;
		// Until it is reaped here the child's pid cannot be reused, so the kill above cannot hit
		// another process. Waiting also ensures that the child has stopped before the folders are
		// read.
		waitpid(pid, &status, 0);
		free_list(list);
		EXPECT_EQ(bodies(), original) << "round " << round;
	}
}
