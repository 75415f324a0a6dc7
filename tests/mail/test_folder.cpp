/*
 * Checks the list of mail stores and the item trees below them: writing and reading the list file,
 * lookups, paths on disk, message operations and lifetimes. The fixture registers small in-memory
 * back-ends for the MH, IMAP and news types, so the calls under test go through the class table
 * without a server or real message files. Tests build stores with folder_new, put them in the
 * global list with folder_add and hang items below the root with add_item. The store list, the
 * account list, the registered classes and the stub's message numbers are shared by all tests, so
 * TearDown empties each of them.
 */
#include "mail/folder.h"

#include "base/defs.h"
#include "base/utils.h"
#include "mail/account.h"
#include "mail/procmsg.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

namespace {

// A back-end that keeps message numbers in memory, registered by the tests
// for the types they need.
std::map<FolderItem *, std::set<int>> stub_msgs;
// Counts scans across tests, so a test that checks it sets it to 0 first.
int stub_scans = 0;

// Takes the highest number as last_num, which the ordered set gives as its last element. An empty
// folder gets 0, which differs from the -1 of an item that was not scanned yet.
void stub_scan(Folder *, FolderItem *item)
{
	stub_scans++;
	auto &m = stub_msgs[item];
	item->last_num = m.empty() ? 0 : *m.rbegin();
	item->total = (int)m.size();
}

// Hands out last_num + 1 but leaves last_num as it is; advancing it is the wrapper's job. On an
// unscanned item with last_num -1 this would give 0, so a scan has to come first.
gint stub_add_msg(Folder *, FolderItem *dest, const char *, gboolean)
{
	int num = dest->last_num + 1;
	stub_msgs[dest].insert(num);
	return num;
}

// erase returns how many numbers it removed, 0 or 1, so an absent message gives -1.
gint stub_remove_msg(Folder *, FolderItem *item, gint num)
{
	return stub_msgs[item].erase(num) ? 0 : -1;
}

// Returns a newly allocated path that the caller frees with g_free. No file exists under that
// path.
char *stub_fetch_msg(Folder *, FolderItem *item, gint num)
{
	return stub_msgs[item].count(num) ? g_strdup_printf("/stub/%d", num) : nullptr;
}

int stub_tree_created = 0;
gint stub_create_tree(Folder *)
{
	stub_tree_created++;
	return 0;
}

// Callbacks not named in an initialiser are null, which marks an operation the back-end lacks. The
// news table below leaves out add_msg and create_tree in this way.
const FolderClass stub_local_class = {
	.fetch_msg = stub_fetch_msg,
	.add_msg = stub_add_msg,
	.remove_msg = stub_remove_msg,
	.scan = stub_scan,
	.create_tree = stub_create_tree,
};
// A news-like back-end: no add.
const FolderClass stub_news_class = {
	.fetch_msg = stub_fetch_msg,
	.scan = stub_scan,
};

class FolderTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		// The list file is written into this directory, so it has to exist before a test writes
		// one.
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		rc = get_rc_dir();
		folder_register_class(F_MH, &stub_local_class);
		folder_register_class(F_IMAP, &stub_local_class);
		folder_register_class(F_NEWS, &stub_news_class);
	}
	void TearDown() override
	{
		// folder_destroy takes the store off the global list, so the head is fetched anew each
		// time until the list is empty. Walking by next would step through freed links.
		while (GList *l = folder_get_list())
			folder_destroy(static_cast<Folder *>(l->data));
		while (account_list)
			account_destroy(static_cast<PrefsAccount *>(account_list->data));
		// Clears every slot in the range, including types that SetUp did not register, so no stub
		// stays behind for other tests.
		for (int t = F_MH; t <= F_UNKNOWN; t++)
			folder_register_class((FolderType)t, nullptr);
		// The map is keyed by item address. Without the clear, a later item allocated at the same
		// address would inherit old message numbers.
		stub_msgs.clear();
		TestHome::TearDown();
	}

	// The server goes into both the receive and the news field, so one helper serves IMAP, news
	// and POP3 accounts. The account is owned by the global list and freed in TearDown.
	PrefsAccount *add_account(int id, int protocol, const char *server, const char *user)
	{
		PrefsAccount *ac = prefs_account_new();
		ac->account_id = id;
		ac->protocol = protocol;
		ac->account_name = g_strdup_printf("acc%d", id);
		ac->receive_server = g_strdup(server);
		ac->nntp_server = g_strdup(server);
		ac->user_id = g_strdup(user);
		account_list = g_list_append(account_list, ac);
		return ac;
	}

	// Builds the path from the parent's: a root has none, so its child "a" gets "a", and "b" below
	// that gets "a/b". The store's pointer for a special type is set here too, and a second item
	// of the same type takes it over.
	FolderItem *add_item(FolderItem *parent, const char *name, SpecialFolderItemType stype = F_NORMAL)
	{
		std::string path = parent->path ? std::string(parent->path) + "/" + name : name;
		FolderItem *item = folder_item_new(name, path.c_str());
		item->stype = stype;
		folder_item_append(parent, item);
		Folder *f = parent->folder;
		switch (stype) {
		case F_INBOX: f->inbox = item; break;
		case F_OUTBOX: f->outbox = item; break;
		case F_DRAFT: f->draft = item; break;
		case F_QUEUE: f->queue = item; break;
		case F_TRASH: f->trash = item; break;
		default: break;
		}
		return item;
	}

	// The root item is the data of the tree's top node; it stands for the store itself and has no
	// path.
	static FolderItem *root_of(Folder *f) { return static_cast<FolderItem *>(f->node->data); }

	std::string list_path() const { return rc + "/" FOLDER_LIST; }

	std::string rc;
};

TEST_F(FolderTest, WritesTheListByteForByte)
{
	Folder *mh = folder_new(F_MH, "Mailbox", "Mail");
	folder_add(mh);
	add_item(root_of(mh), "inbox", F_INBOX);
	add_item(root_of(mh), "trash", F_TRASH);
	folder_write_list();

	EXPECT_EQ(read_file(list_path()),
		  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		  "\n"
		  "<folderlist>\n"
		  "    <folder type=\"mh\" name=\"Mailbox\" path=\"Mail\">\n"
		  "        <folderitem type=\"inbox\" name=\"inbox\" path=\"inbox\" threaded=\"1\" mtime=\"0\" new=\"0\" unread=\"0\" total=\"0\" />\n"
		  "        <folderitem type=\"trash\" name=\"trash\" path=\"trash\" threaded=\"1\" mtime=\"0\" new=\"0\" unread=\"0\" total=\"0\" />\n"
		  "    </folder>\n"
		  "</folderlist>\n");
	struct stat st;
	ASSERT_EQ(stat(list_path().c_str(), &st), 0);
	// The list is written for its owner alone, with no access for group or others.
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Prints a tree in pre-order, one line per item and two spaces per level, so two trees can be
// compared as text. Null names and paths show as a dash, and accounts show by id, which makes the
// text independent of addresses.
std::string describe_tree(GNode *node, int depth = 0)
{
	auto *item = static_cast<FolderItem *>(node->data);
	std::string s(depth * 2, ' ');
	s += std::to_string(item->stype) + " " + (item->name ? item->name : "-") + " " +
	     (item->path ? item->path : "-") + " ac=" +
	     (item->account ? std::to_string(item->account->account_id) : "none") +
	     " mt=" + std::to_string((long long)item->mtime) + " n=" + std::to_string(item->new_msgs) +
	     " u=" + std::to_string(item->unread) + " t=" + std::to_string(item->total) +
	     " ns=" + std::to_string(item->no_sub) + " nsel=" + std::to_string(item->no_select) +
	     " c=" + std::to_string(item->collapsed) + " th=" + std::to_string(item->threaded) +
	     " last=" + std::to_string(item->last_num) + "\n";
	for (GNode *c = node->children; c; c = c->next)
		s += describe_tree(c, depth + 1);
	return s;
}

// Adds a line per store before its tree, with the special folders shown by path. A pointer that is
// lost or set to the wrong item on reading therefore shows up as a difference.
std::string describe_list()
{
	std::string s;
	for (GList *cur = folder_get_list(); cur; cur = cur->next) {
		auto *f = static_cast<Folder *>(cur->data);
		s += "store " + std::to_string(f->type) + " " + (f->name ? f->name : "-") + " ac=" +
		     (f->account ? std::to_string(f->account->account_id) : "none");
		// The cast to LocalFolder is valid for MH stores, which are the ones printed with a root
		// path.
		if (f->type == F_MH)
			s += std::string(" root=") + static_cast<LocalFolder *>(f)->rootpath;
		auto name_of = [](FolderItem *i) { return std::string(i ? i->path : "-"); };
		s += " specials=" + name_of(f->inbox) + "," + name_of(f->outbox) + "," + name_of(f->draft) +
		     "," + name_of(f->queue) + "," + name_of(f->trash) + "\n";
		s += describe_tree(f->node);
	}
	return s;
}

// Trees with every flag and count written and read back: the same trees
// and, written again, the same bytes; xmllint accepts the file.
TEST_F(FolderTest, ListRoundTrip)
{
	PrefsAccount *imap_ac = add_account(3, A_IMAP4, "imap.example.org", "joe");
	PrefsAccount *news_ac = add_account(7, A_NNTP, "news.example.org", "joe");

	// Ampersand, quotes, angle brackets and an apostrophe need escaping in XML attributes, so the
	// name and path test both directions of it.
	Folder *mh = folder_new(F_MH, "Mail & \"box\" <1>", "/var/mh/it's");
	folder_add(mh);
	root_of(mh)->collapsed = 1;
	FolderItem *inbox = add_item(root_of(mh), "inbox", F_INBOX);
	inbox->mtime = 4000000000u;  // past 2038, written unsigned
	inbox->new_msgs = 3;
	inbox->unread = 5;
	inbox->total = 100000;
	add_item(root_of(mh), "outbox", F_OUTBOX);
	add_item(root_of(mh), "draft", F_DRAFT);
	add_item(root_of(mh), "queue", F_QUEUE)->no_sub = 1;
	add_item(root_of(mh), "trash", F_TRASH)->threaded = 0;
	FolderItem *work = add_item(root_of(mh), "Arbeit ünd Spaß");
	work->collapsed = 1;
	work->account = imap_ac;
	FolderItem *deep = add_item(add_item(work, "a"), "b");
	deep->collapsed = 1;  // a leaf: not written
	deep->no_select = 1;

	Folder *news = folder_new(F_NEWS, "news", nullptr);
	news->account = news_ac;
	folder_add(news);
	add_item(root_of(news), "comp.lang.c++")->unread = 42;

	Folder *imap = folder_new(F_IMAP, "imap", nullptr);
	imap->account = imap_ac;
	folder_add(imap);
	add_item(add_item(root_of(imap), "INBOX", F_INBOX), "Sent");

	// Taken before the stores are destroyed, as the text that the tree read back is compared with.
	std::string before = describe_list();
	folder_write_list();
	std::string written = read_file(list_path());
	// Both searches give the same position only if no_select follows the path directly, with no
	// collapsed attribute between them.
	EXPECT_EQ(written.find("name=\"b\" path=\"Arbeit ünd Spaß/a/b\" no_select=\"1\" threaded"),
		  written.find("name=\"b\""))
		<< "collapsed must not be written on a leaf";

	std::string out;
	EXPECT_EQ(run_command("xmllint --noout '" + list_path() + "' 2>&1", &out), 0) << out;

	while (GList *l = folder_get_list())
		folder_destroy(static_cast<Folder *>(l->data));
	// The accounts outlive the stores. Clearing their pointers makes sure that the links checked
	// below were set by the reading.
	imap_ac->folder = news_ac->folder = nullptr;

	ASSERT_EQ(folder_read_list(), 0);
	// The leaf's collapsed bit does not survive; everything else does.
	std::string expect = before;
	size_t pos = expect.find(" b Arbeit ünd Spaß/a/b");
	ASSERT_NE(pos, std::string::npos);
	// The search starts at the leaf's line because the root and "Arbeit ünd Spaß" above it are
	// collapsed too. Without the start position the first of those would be changed instead.
	size_t c = expect.find(" c=1", pos);
	expect.replace(c, 4, " c=0");
	EXPECT_EQ(describe_list(), expect);
	EXPECT_NE(imap_ac->folder, nullptr);
	EXPECT_EQ(imap_ac->folder->type, F_IMAP);
	EXPECT_EQ(news_ac->folder->type, F_NEWS);

	folder_write_list();
	EXPECT_EQ(read_file(list_path()), written);
}

TEST_F(FolderTest, ReadingKeepsKindOrderAndSkipsWhatItCannotUse)
{
	// Account 1 exists for the news store, while the IMAP store names account 99, which does not.
	// That store is still kept, only without an account.
	add_account(1, A_NNTP, "news.example.org", "u");
	write_file(list_path(),
		   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderlist>\n"
		   "<folder type=\"news\" name=\"n\" account_id=\"1\"><folderitem name=\"g\" path=\"g\"/></folder>\n"
		   "<folder type=\"mbox\" name=\"old\" path=\"mbox\"><folderitem name=\"x\"/></folder>\n"
		   "<folder name=\"typeless\"/>\n"
		   "<folder type=\"MH\" name=\"first\" path=\"Mail\">\n"
		   "  <folderitem type=\"INBOX\" name=\"inbox\" path=\"inbox\"/>\n"
		   "  <bogus name=\"x\"><folderitem name=\"under\" path=\"under\"/></bogus>\n"
		   "  <folderitem name=\"kept\" path=\"kept\" threaded=\"0\" collapsed=\"1\" unknown=\"z\">\n"
		   "    <folderitem name=\"child\" path=\"kept/child\"/>\n"
		   "  </folderitem>\n"
		   "</folder>\n"
		   "<folder type=\"imap\" name=\"i\" account_id=\"99\"/>\n"
		   "<folder type=\"mh\" name=\"second\" path=\"Mail2\"/>\n"
		   "<notafolder/>\n"
		   "<folder type=\"mh\" name=\"never\" path=\"Mail3\"/>\n"
		   "</folderlist>\n");
	LogCapture log;
	ASSERT_EQ(folder_read_list(), 0);
	std::string order;
	for (GList *cur = folder_get_list(); cur; cur = cur->next)
		order += std::string(static_cast<Folder *>(cur->data)->name) + " ";
	// The file order is n, first, i, second, but stores are grouped as MH, IMAP, news. The mbox
	// and the typeless store are skipped, and nothing after the unknown notafolder element is
	// read, so "never" is absent.
	EXPECT_EQ(order, "first second i n ");
	EXPECT_TRUE(log.contains("tag name != \"folderitem\"")) << log.all();
	EXPECT_TRUE(log.contains("tag name != \"folder\"")) << log.all();
	EXPECT_TRUE(log.contains("account_id: 99 not found")) << log.all();
	EXPECT_TRUE(log.contains("folder != NULL")) << log.all();

	Folder *first = folder_get_default_folder();
	// Type names match without case: "INBOX" gives type 1. The bogus element is dropped along with
	// the item inside it, while "kept" after it is still read. Missing attributes take defaults,
	// such as threaded 1 and last_num -1.
	EXPECT_EQ(describe_tree(first->node),
		  "0 first - ac=none mt=0 n=0 u=0 t=0 ns=0 nsel=0 c=0 th=1 last=-1\n"
		  "  1 inbox inbox ac=none mt=0 n=0 u=0 t=0 ns=0 nsel=0 c=0 th=1 last=-1\n"
		  "  0 kept kept ac=none mt=0 n=0 u=0 t=0 ns=0 nsel=0 c=1 th=0 last=-1\n"
		  "    0 child kept/child ac=none mt=0 n=0 u=0 t=0 ns=0 nsel=0 c=0 th=1 last=-1\n");
	EXPECT_EQ(folder_get_default_inbox(), static_cast<FolderItem *>(first->node->children->data));
	EXPECT_EQ(static_cast<FolderItem *>(first->node->children->data)->parent, root_of(first));
}

TEST_F(FolderTest, BrokenListFiles)
{
	const std::pair<const char *, std::string> cases[] = {
		{"missing", ""},
		{"not XML", "garbage"},
		{"wrong root", "<?xml version=\"1.0\"?><folders><folder type=\"mh\" path=\"M\"/></folders>"},
		{"no store", "<?xml version=\"1.0\"?><folderlist></folderlist>"},
		{"only unusable stores", "<?xml version=\"1.0\"?><folderlist><folder type=\"maildir\"/></folderlist>"},
		{"cut short", "<?xml version=\"1.0\"?><folderlist><folder type=\"mh\" path=\"M\"><folderitem na"},
	};
	for (const auto &[name, content] : cases) {
		SCOPED_TRACE(name);
		LogCapture log;
		// Removes the file of the case before, so the missing case really has none and the others
		// start afresh.
		unlink(list_path().c_str());
		// Tests the first letter of the case name, and "missing" is the one that starts with m.
		if (*name != 'm')
			write_file(list_path(), content);
		int r = folder_read_list();
		if (std::string(name) == "cut short") {
			// What was read before the cut is kept.
			EXPECT_EQ(r, 0);
			EXPECT_EQ(g_list_length(folder_get_list()), 1u);
		} else {
			// A file that yields no usable store is a failure, even if it is well-formed XML, and
			// it leaves the list empty.
			EXPECT_EQ(r, -1);
			EXPECT_EQ(folder_get_list(), nullptr);
		}
		while (GList *l = folder_get_list())
			folder_destroy(static_cast<Folder *>(l->data));
	}
}

TEST_F(FolderTest, AddKeepsKindOrder)
{
	Folder *a = folder_new(F_MH, "a", "A");
	Folder *b = folder_new(F_IMAP, "b", nullptr);
	Folder *c = folder_new(F_NEWS, "c", nullptr);
	folder_add(a);
	EXPECT_EQ(folder_get_default_folder(), a);
	folder_add(b);
	folder_add(c);
	Folder *mh2 = folder_new(F_MH, "mh2", "B");
	Folder *imap2 = folder_new(F_IMAP, "imap2", nullptr);
	Folder *news2 = folder_new(F_NEWS, "news2", nullptr);
	folder_add(news2);
	folder_add(imap2);
	folder_add(mh2);
	std::string order;
	for (GList *cur = folder_get_list(); cur; cur = cur->next)
		order += std::string(static_cast<Folder *>(cur->data)->name) + " ";
	// A store goes behind the last one of its own kind, not to the end of the list. news2, imap2
	// and mh2 were added in reverse, yet each lands right after its kind's first store.
	EXPECT_EQ(order, "a mh2 b imap2 c news2 ");
	// SetUp registers no class for these two types, and creating a store of either gives null.
	EXPECT_EQ(folder_new(F_MBOX, "x", "y"), nullptr);
	EXPECT_EQ(folder_new(F_MAILDIR, "x", "y"), nullptr);

	// Without a name the path serves as one. The root item carries the store's name too, so
	// renaming has to change both.
	Folder *named_by_path = folder_new(F_MH, nullptr, "Path");
	EXPECT_STREQ(named_by_path->name, "Path");
	EXPECT_STREQ(root_of(named_by_path)->name, "Path");
	folder_set_name(named_by_path, "New");
	EXPECT_STREQ(root_of(named_by_path)->name, "New");
	folder_destroy(named_by_path);  // never added: nothing else changes
	EXPECT_EQ(g_list_length(folder_get_list()), 6u);
}

TEST_F(FolderTest, DefaultsAndLookups)
{
	EXPECT_EQ(folder_get_default_inbox(), nullptr);
	{
		// The block ends this capture before the rest of the test runs.
		LogCapture log;
		EXPECT_EQ(folder_find_item_from_path("inbox"), nullptr);
		EXPECT_TRUE(log.contains("folder != NULL"));
	}
	// The slash at the end is deliberate: the lookup of "Mail" further down must still find this
	// store.
	Folder *first = folder_new(F_MH, "first", "Mail/");
	folder_add(first);
	FolderItem *sub = add_item(root_of(first), "sub");
	FolderItem *subsub = add_item(sub, "inbox");  // a deeper "inbox" is ordinary
	Folder *second = folder_new(F_MH, "second", "/var/mh");
	folder_add(second);
	FolderItem *inbox2 = add_item(root_of(second), "inbox", F_INBOX);
	FolderItem *other = add_item(root_of(second), "other");

	EXPECT_EQ(folder_get_default_inbox(), nullptr) << "a later store's inbox is not the default";
	EXPECT_EQ(folder_find_item_from_path("sub/inbox/"), subsub);
	EXPECT_EQ(folder_find_item_from_path("sub"), sub);
	// An empty or null path finds nothing; in particular it does not stand for the root item.
	EXPECT_EQ(folder_find_item_from_path(""), nullptr);
	EXPECT_EQ(folder_find_item_from_path(nullptr), nullptr);
	EXPECT_EQ(folder_find_item_from_path("other"), nullptr) << "second store is never searched";
	(void)other;

	FolderItem *inbox = add_item(root_of(first), "inbox", F_INBOX);
	EXPECT_EQ(folder_get_default_inbox(), inbox);
	EXPECT_EQ(folder_find_item_from_path("inbox/"), inbox);
	EXPECT_NE(inbox, inbox2);

	// A slash at the end is ignored on either side: here it is in the stored path, and on the next
	// line it is in the one asked for.
	EXPECT_EQ(folder_find_from_path("Mail"), first);
	EXPECT_EQ(folder_find_from_path("/var/mh/"), second);
	EXPECT_EQ(folder_find_from_path(""), nullptr);
	EXPECT_EQ(folder_find_from_path(nullptr), nullptr);

	inbox->new_msgs = 1;
	inbox->unread = 2;
	inbox->total = 3;
	inbox2->total = 10;
	// Starting from -1 shows that the function sets the sums itself and does not add to what the
	// caller passes in.
	int n = -1, u = -1, t = -1;
	folder_count_total_msgs(&n, &u, &t);
	EXPECT_EQ(n, 1);
	EXPECT_EQ(u, 2);
	// The sums run over all stores: 3 from the first inbox and 10 from the second.
	EXPECT_EQ(t, 13);
}

TEST_F(FolderTest, FolderPathsStayInsideTheirRoot)
{
	Folder *rel = folder_new(F_MH, "rel", "Mail");
	folder_add(rel);
	FolderItem *inbox = add_item(root_of(rel), "inbox", F_INBOX);
	char *p = folder_item_get_path(inbox);
	// A relative root path is taken below the home directory, while an absolute one, as for the
	// next store, is used as it is.
	EXPECT_EQ(std::string(p), home + "/Mail/inbox");
	g_free(p);
	p = folder_item_get_path(root_of(rel));
	EXPECT_EQ(std::string(p), home + "/Mail");
	g_free(p);

	Folder *abs = folder_new(F_MH, "abs", "/var/mh");
	folder_add(abs);
	p = folder_item_get_path(add_item(root_of(abs), "inbox"));
	EXPECT_STREQ(p, "/var/mh/inbox");
	g_free(p);

	PrefsAccount *ac = add_account(1, A_IMAP4, "imap.example.org", "joe");
	Folder *imap = folder_new(F_IMAP, "imap", nullptr);
	imap->account = ac;
	folder_add(imap);
	p = folder_item_get_path(add_item(root_of(imap), "INBOX"));
	// An IMAP path has the server and the user below the cache directory, which keeps two users of
	// one server apart. The news path further down has the server but no user.
	EXPECT_EQ(std::string(p), std::string(get_imap_cache_dir()) + "/imap.example.org/joe/INBOX");
	g_free(p);

	PrefsAccount *nac = add_account(2, A_NNTP, "news.example.org", "joe");
	Folder *news = folder_new(F_NEWS, "news", nullptr);
	news->account = nac;
	folder_add(news);
	p = folder_item_get_path(add_item(root_of(news), "comp.lang.c"));
	EXPECT_EQ(std::string(p), std::string(get_news_cache_dir()) + "/news.example.org/comp.lang.c");
	g_free(p);

	// Names a server chose must never lead outside the cache.
	const char *hostile[] = {"..", "../../etc", "a/../../b", "/etc/passwd", ".", "a/./b", "a//b",
				 "a/", "", "x/.."};
	// Refusal goes by component, not by where the path would end up: "a/./b" and "x/.." stay
	// inside the root and are refused as well. A doubled or final slash leaves an empty component,
	// which is also refused.
	for (const char *h : hostile) {
		SCOPED_TRACE(h);
		LogCapture log;
		FolderItem *item = folder_item_new("x", h);
		folder_item_append(root_of(imap), item);
		EXPECT_EQ(folder_item_get_path(item), nullptr);
		EXPECT_EQ(folder_item_get_cache_file(item), nullptr);
	}
	struct {
		const char *server, *user;
	} bad_accounts[] = {{"..", "joe"}, {"imap", "../.."}, {"a/b", "joe"}, {nullptr, "joe"}, {"s", ""}};
	// The root item adds no path of its own, so a refusal here comes from the account's server or
	// user. Both become directory names and need the same care as item paths; null and empty ones
	// are refused too.
	for (const auto &b : bad_accounts) {
		LogCapture log;
		g_free(ac->receive_server);
		g_free(ac->user_id);
		ac->receive_server = g_strdup(b.server);
		ac->user_id = g_strdup(b.user);
		EXPECT_EQ(folder_item_get_path(root_of(imap)), nullptr);
	}
	LogCapture log;
	Folder *orphan = folder_new(F_IMAP, "orphan", nullptr);
	EXPECT_EQ(folder_item_get_path(root_of(orphan)), nullptr);
	EXPECT_TRUE(log.contains("ac != NULL"));
	// This store was not added to the global list, so TearDown would not find it and it is
	// destroyed by hand.
	folder_destroy(orphan);
}

TEST_F(FolderTest, CacheAndMarkFilesCreateTheDirectory)
{
	Folder *mh = folder_new(F_MH, "m", "Mail");
	folder_add(mh);
	FolderItem *deep = add_item(add_item(root_of(mh), "a"), "b");
	// The test creates no directory itself. Asking for the file name has to make the whole chain
	// down to a/b.
	char *cache = folder_item_get_cache_file(deep);
	char *mark = folder_item_get_mark_file(deep);
	EXPECT_EQ(std::string(cache), home + "/Mail/a/b/" CACHE_FILE);
	EXPECT_EQ(std::string(mark), home + "/Mail/a/b/" MARK_FILE);
	EXPECT_TRUE(is_dir_exist((home + "/Mail/a/b").c_str()));
	g_free(cache);
	g_free(mark);
	LogCapture log;
	// The root has no path, so it has no cache file and the call is refused with a log entry.
	EXPECT_EQ(folder_item_get_cache_file(root_of(mh)), nullptr);
	EXPECT_TRUE(log.contains("item->path != NULL"));
}

TEST_F(FolderTest, WrappersGoThroughTheTable)
{
	Folder *mh = folder_new(F_MH, "m", "Mail");
	folder_add(mh);
	FolderItem *inbox = add_item(root_of(mh), "inbox", F_INBOX);
	// Filled behind the item's back: last_num is still -1 until a scan looks at the set.
	stub_msgs[inbox] = {1, 5, 9};
	stub_scans = 0;

	// Unscanned: the add scans first and gives last_num + 1.
	EXPECT_EQ(inbox->last_num, -1);
	EXPECT_EQ(folder_item_add_msg(inbox, "/tmp/x", FALSE), 10);
	EXPECT_EQ(stub_scans, 1);
	// The scan found 9, the back-end gave 10, and the wrapper stored that number. The next add can
	// therefore go on with 11 without another scan.
	EXPECT_EQ(inbox->last_num, 10);
	EXPECT_EQ(folder_item_add_msg(inbox, "/tmp/x", FALSE), 11);
	EXPECT_EQ(stub_scans, 1);

	char *path = folder_item_fetch_msg(inbox, 5);
	EXPECT_STREQ(path, "/stub/5");
	g_free(path);
	// Number 6 was not among the messages, and the back-end's null comes through unchanged.
	EXPECT_EQ(folder_item_fetch_msg(inbox, 6), nullptr);

	// Removing the last message rescans down to the next highest.
	EXPECT_EQ(folder_item_remove_msg(inbox, 11), 0);
	EXPECT_EQ(inbox->last_num, 10);
	EXPECT_EQ(folder_item_remove_msg(inbox, 1), 0);
	EXPECT_EQ(inbox->last_num, 10);
	// The message went with the call before, so the back-end's failure is passed on.
	EXPECT_EQ(folder_item_remove_msg(inbox, 1), -1);

	MsgInfo *m5 = procmsg_msginfo_new(), *m7 = procmsg_msginfo_new(), *m9 = procmsg_msginfo_new();
	m5->msgnum = 5;
	m7->msgnum = 7;
	m9->msgnum = 9;
	GSList *list = g_slist_append(g_slist_append(g_slist_append(nullptr, m5), m7), m9);
	EXPECT_EQ(folder_item_remove_msgs(inbox, list), -1) << "stops at 7, which is not there";
	// The set was 5, 9, 10 before the call. 5 is removed, 7 fails, and 9 is not tried although it
	// exists, so a failed call can leave part of the work done.
	EXPECT_EQ(stub_msgs[inbox], (std::set<int>{9, 10}));
	EXPECT_EQ(folder_item_remove_msgs(inbox, nullptr), 0);
	// The remove call deletes messages from the store only; the list and its entries still belong
	// to the caller.
	g_slist_free_full(list, [](gpointer p) { procmsg_msginfo_free(static_cast<MsgInfo *>(p)); });

	// A store without add (news) refuses and leaves the file alone.
	PrefsAccount *nac = add_account(2, A_NNTP, "news.example.org", "joe");
	Folder *news = folder_new(F_NEWS, "news", nullptr);
	news->account = nac;
	folder_add(news);
	FolderItem *group = add_item(root_of(news), "comp.lang.c");
	std::string file = home + "/msg";
	write_file(file, "Subject: x\n\n");
	LogCapture log;
	// TRUE asks for the source file to be removed once it is added. As the add is refused, the
	// file has to stay, or the message would be lost.
	EXPECT_EQ(folder_item_add_msg(group, file.c_str(), TRUE), -1);
	EXPECT_TRUE(log.contains("dest->folder->add_msg != NULL"));
	EXPECT_TRUE(testsupport::path_exists(file));
	EXPECT_EQ(folder_item_remove_all_msg(group), -1);
	EXPECT_FALSE(folder_item_is_msg_changed(group, m5 = procmsg_msginfo_new()));
	procmsg_msginfo_free(m5);
	EXPECT_EQ(folder_item_add_msg(nullptr, file.c_str(), FALSE), -1);

	// Hashes by address, so the items themselves serve as keys and the table owns none of them.
	GHashTable *table = g_hash_table_new(g_direct_hash, g_direct_equal);
	g_hash_table_insert(table, inbox, inbox);
	g_hash_table_insert(table, group, group);
	stub_scans = 0;
	folder_item_scan_foreach(table);
	// The news table has a scan callback, so both items are scanned.
	EXPECT_EQ(stub_scans, 2);
	g_hash_table_destroy(table);
}

TEST_F(FolderTest, ItemsOutsideTheTreeStayValid)
{
	Folder *mh = folder_new(F_MH, "m", "Mail");
	folder_add(mh);
	FolderItem *inbox = add_item(root_of(mh), "inbox", F_INBOX);
	FolderItem *a = add_item(root_of(mh), "a");
	FolderItem *ab = add_item(a, "b");
	add_item(a, "trash", F_TRASH);
	// The children of a are "b" and then "trash", so the last one is the trash item. The store's
	// pointer thus leads into the subtree that is about to be removed.
	mh->trash = static_cast<FolderItem *>(g_node_last_child(g_node_find(mh->node, G_PRE_ORDER, G_TRAVERSE_ALL, a))->data);

	folder_item_remove(a);
	// A special-folder pointer into a removed subtree must be cleared, while one outside it, such
	// as the inbox, stays.
	EXPECT_EQ(mh->trash, nullptr);
	EXPECT_EQ(mh->inbox, inbox);
	// The root and the inbox are left.
	EXPECT_EQ(g_node_n_nodes(mh->node, G_TRAVERSE_ALL), 2u);
	// Still readable, still knows its store.
	EXPECT_STREQ(ab->path, "a/b");
	EXPECT_EQ(ab->folder, mh);

	// Drops the nodes and the store's special pointers but not the items, so pointers held
	// elsewhere can still be read.
	folder_tree_destroy(mh);
	EXPECT_EQ(mh->node, nullptr);
	EXPECT_EQ(mh->inbox, nullptr);
	EXPECT_STREQ(inbox->name, "inbox");
	EXPECT_EQ(inbox->folder, mh);

	folder_destroy(mh);
	// Once the store is gone its items must not point to it, and that includes ab, which had left
	// the tree earlier. The null store is what makes the fetch below refuse.
	EXPECT_EQ(inbox->folder, nullptr);
	EXPECT_EQ(ab->folder, nullptr);
	LogCapture log;
	EXPECT_EQ(folder_item_fetch_msg(inbox, 1), nullptr);  // a clean refusal
}

TEST_F(FolderTest, MissingRemoteStoresOfAccounts)
{
	PrefsAccount *imap_ac = add_account(1, A_IMAP4, "imap.example.org", "joe");
	PrefsAccount *news_ac = add_account(2, A_NNTP, "news.example.org", "joe");
	PrefsAccount *pop_ac = add_account(3, A_POP3, "pop.example.org", "joe");
	Folder *mh = folder_new(F_MH, "m", "Mail");
	folder_add(mh);
	stub_tree_created = 0;
	account_set_missing_folder();
	ASSERT_NE(imap_ac->folder, nullptr);
	ASSERT_NE(news_ac->folder, nullptr);
	// POP3 has no folders of its own to show, so such an account gets no store.
	EXPECT_EQ(pop_ac->folder, nullptr);
	EXPECT_EQ(imap_ac->folder->account, imap_ac);
	EXPECT_STREQ(imap_ac->folder->name, "acc1");
	EXPECT_EQ(stub_tree_created, 1) << "IMAP4 creates its tree, news does not";
	// The MH store plus one each for the IMAP and the news account.
	EXPECT_EQ(g_list_length(folder_get_list()), 3u);
	// A second call finds both accounts already linked to a store and must add nothing.
	account_set_missing_folder();
	EXPECT_EQ(g_list_length(folder_get_list()), 3u);
}

}  // namespace
