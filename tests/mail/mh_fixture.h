#pragma once
// An MH mailbox in a fresh home for one test: the MH back-end registered,
// a store at ~/Mail with its special folders, a message builder with fixed
// defaults and unique Message-IDs, and the comparison of two message lists
// record by record.
#include "base/defs.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/mh.h"
#include "mail/procmsg.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <map>
#include <string>
#include <vector>

namespace mhtest {

struct Msg {
	std::string subject = "Test message";
	std::string from = "Alice Example <alice@example.org>";
	std::string to = "bob@example.org";
	std::string date = "Mon, 5 Jan 2004 09:03:07 +0900";
	std::string msgid;  // default: "<N.test@example.org>"
	std::string inreplyto;
	std::string extra;  // further header lines, each with "\n"
	std::string body = "Hello.\n";
};

inline std::string render(const Msg &m, int n)
{
	std::string s;
	s += "Date: " + m.date + "\n";
	s += "From: " + m.from + "\n";
	s += "To: " + m.to + "\n";
	if (!m.subject.empty())
		s += "Subject: " + m.subject + "\n";
	s += "Message-ID: " + (m.msgid.empty() ? "<" + std::to_string(n) + ".test@example.org>" : m.msgid) + "\n";
	if (!m.inreplyto.empty())
		s += "In-Reply-To: " + m.inreplyto + "\n";
	s += m.extra;
	s += "\n";
	s += m.body;
	return s;
}

inline std::string dir_of(FolderItem *item)
{
	char *d = folder_item_get_path(item);
	std::string s = d ? d : "";
	g_free(d);
	return s;
}

inline void write_msg(FolderItem *item, int num, const Msg &m = Msg())
{
	testsupport::write_file(dir_of(item) + "/" + std::to_string(num), render(m, num));
}

// Sets a path's modification time to `ago` seconds in the past.
inline void set_mtime_ago(const std::string &path, int ago)
{
	struct timeval tv[2];
	gettimeofday(&tv[0], nullptr);
	tv[0].tv_sec -= ago;
	tv[1] = tv[0];
	ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

inline std::vector<MsgInfo *> to_vector(GSList *list)
{
	std::vector<MsgInfo *> v;
	for (GSList *cur = list; cur; cur = cur->next)
		v.push_back(static_cast<MsgInfo *>(cur->data));
	return v;
}

inline void free_list(GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next)
		procmsg_msginfo_free(static_cast<MsgInfo *>(cur->data));
	g_slist_free(list);
}

inline std::vector<int> numbers(GSList *list)
{
	std::vector<int> v;
	for (MsgInfo *m : to_vector(list))
		v.push_back((int)m->msgnum);
	return v;
}

inline std::string str(const char *s)
{
	return s ? std::string(s) : std::string("<NULL>");
}

// Field by field, in number order; MSG_CACHED is the only difference allowed.
inline void expect_same_records(GSList *expected, GSList *actual)
{
	std::map<guint, MsgInfo *> a, b;
	for (MsgInfo *m : to_vector(expected))
		a[m->msgnum] = m;
	for (MsgInfo *m : to_vector(actual))
		b[m->msgnum] = m;
	ASSERT_EQ(a.size(), b.size());
	for (auto &[num, e] : a) {
		SCOPED_TRACE("message " + std::to_string(num));
		ASSERT_TRUE(b.count(num));
		MsgInfo *g = b[num];
		EXPECT_EQ(e->size, g->size);
		EXPECT_EQ(e->mtime, g->mtime);
		EXPECT_EQ(e->date_t, g->date_t);
		EXPECT_EQ(e->flags.perm_flags, g->flags.perm_flags);
		EXPECT_EQ(e->flags.tmp_flags & ~MSG_CACHED, g->flags.tmp_flags & ~MSG_CACHED);
		EXPECT_EQ(str(e->fromname), str(g->fromname));
		EXPECT_EQ(str(e->date), str(g->date));
		EXPECT_EQ(str(e->from), str(g->from));
		EXPECT_EQ(str(e->to), str(g->to));
		EXPECT_EQ(str(e->newsgroups), str(g->newsgroups));
		EXPECT_EQ(str(e->subject), str(g->subject));
		EXPECT_EQ(str(e->msgid), str(g->msgid));
		EXPECT_EQ(str(e->inreplyto), str(g->inreplyto));
		EXPECT_EQ(e->folder, g->folder);
	}
}

class MhTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		mh_register_class();
		root = home + "/Mail";
		folder = folder_new(F_MH, "Mailbox", "Mail");
		ASSERT_NE(folder, nullptr);
		folder_add(folder);
		ASSERT_EQ(folder->create_tree(folder), 0);
		folder->scan_tree(folder);
		inbox = folder->inbox;
		ASSERT_NE(inbox, nullptr);
	}
	void TearDown() override
	{
		if (folder)
			folder_destroy(folder);
		folder_register_class(F_MH, nullptr);
		TestHome::TearDown();
	}

	// A fresh listing (every file parsed), the cache and marks written from
	// it, then a listing through the cache, compared record by record; then
	// once more with the directory unchanged, so the cache alone is used.
	void check_cache_matches_fresh(FolderItem *item)
	{
		GSList *fresh = mh_get_msg_list(folder, item, FALSE);
		ASSERT_EQ(procmsg_write_cache_list(item, fresh), 0);
		GSList *cached = mh_get_msg_list(folder, item, TRUE);
		expect_same_records(fresh, cached);
		free_list(cached);

		set_mtime_ago(dir_of(item), 30);
		GSList *first = mh_get_msg_list(folder, item, TRUE);  // records the time
		free_list(first);
		GSList *unchanged = mh_get_msg_list(folder, item, TRUE);
		expect_same_records(fresh, unchanged);
		for (MsgInfo *m : to_vector(unchanged))
			EXPECT_TRUE(MSG_IS_CACHED(m->flags));
		free_list(unchanged);
		free_list(fresh);
	}

	Folder *folder = nullptr;
	FolderItem *inbox = nullptr;
	std::string root;
};

}  // namespace mhtest
