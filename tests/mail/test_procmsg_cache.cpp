// The summary cache and the mark file: what is written reads back, a cache
// read equals a fresh read of the folder, and damaged, short or foreign
// files mean a rescan with the marks kept.
#include "mail/procmsg.h"

#include "mh_fixture.h"
#include "support/logcapture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

using namespace mhtest;
using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Gives the four bytes of v in the machine's own byte order, which is how cache_bytes_of writes
// the version word too. The explicit length 4 keeps zero bytes, so word(0) is four NULs and not an
// empty string.
std::string word(guint32 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 4);
}

// Reads cache bytes through the pure reader.
GSList *read_cache_bytes(const std::string &bytes, ProcmsgCacheStatus *status)
{
	FILE *fp = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
	// An empty string cannot count on fmemopen, which may refuse a size of zero, so /dev/null
	// stands in and gives end of file at the first read.
	if (bytes.empty())
		fp = fopen("/dev/null", "rb");
	GSList *list = procmsg_read_cache_stream(fp, status);
	fclose(fp);
	return list;
}

// Serialises the list as a whole cache file in memory: the version word, then one record per
// message through procmsg_write_cache. The tests also use the length of the result to find where
// records end. The list still belongs to the caller.
std::string cache_bytes_of(GSList *list)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *fp = open_memstream(&buf, &len);
	guint32 v = PROCMSG_CACHE_VERSION;
	fwrite(&v, 4, 1, fp);
	for (MsgInfo *m : to_vector(list))
		procmsg_write_cache(m, fp);
	// The stream has to be closed before buf and len are read, because open_memstream brings them
	// up to date only on a flush or close. The buffer comes from malloc, hence the plain free
	// below.
	fclose(fp);
	std::string s(buf, len);
	free(buf);
	return s;
}

// Derives the numeric fields from num, so that a test can state what it expects without keeping
// the original: record 2 has size 102, mtime 1000002 and date_t 2000002. A null subject stays
// null, while "" is stored as an empty string. The caller frees the record.
MsgInfo *record(guint num, const char *subject, const char *from = "a@example.org")
{
	MsgInfo *m = procmsg_msginfo_new();
	m->msgnum = num;
	m->size = 100 + (int)num;
	m->mtime = 1000000 + num;
	m->date_t = 2000000 + num;
	m->flags.tmp_flags = MSG_MIME | MSG_MOVE;  // only MSG_MIME is kept
	m->fromname = g_strdup("Alice");
	m->date = g_strdup("Mon, 5 Jan 2004 09:03:07 +0900");
	m->from = g_strdup(from);
	m->to = g_strdup("bob@example.org");
	m->subject = subject ? g_strdup(subject) : nullptr;
	m->msgid = g_strdup_printf("%u@example.org", num);
	return m;
}

class CacheTest : public MhTest {};

}  // namespace

TEST(ProcmsgCacheStream, RecordsReadBackWithTheirEdgeCases)
{
	// 20000 bytes fill two pieces of 8191 and leave 3618 for a third, so both a full piece
	// following a full one and a short last piece are joined on reading.
	std::string big(20000, 'x');
	GSList *list = nullptr;
	list = g_slist_append(list, record(1, ""));            // empty: read back as NULL
	list = g_slist_append(list, record(2, big.c_str()));  // several 8191-byte pieces
	list = g_slist_append(list, record(3, "Grüße"));
	std::string bytes = cache_bytes_of(list);

	ProcmsgCacheStatus status;
	GSList *back = read_cache_bytes(bytes, &status);
	EXPECT_EQ(status, PROCMSG_CACHE_OK);
	auto v = to_vector(back);
	ASSERT_EQ(v.size(), 3u);
	EXPECT_EQ(v[0]->subject, nullptr);
	EXPECT_EQ(str(v[1]->subject), big);
	EXPECT_EQ(str(v[2]->subject), "Grüße");
	EXPECT_EQ(v[0]->flags.tmp_flags, MSG_MIME);
	EXPECT_EQ(v[1]->size, 102);
	EXPECT_EQ(v[1]->mtime, 1000002);
	EXPECT_EQ(v[1]->date_t, 2000002);
	EXPECT_EQ(str(v[2]->msgid), "3@example.org");
	EXPECT_EQ(v[2]->newsgroups, nullptr);
	free_list(back);
	free_list(list);

	// Only the version word: no records, and not an error.
	back = read_cache_bytes(word(PROCMSG_CACHE_VERSION), &status);
	// A file of exactly four bytes is what an empty folder's cache looks like, so the null list
	// has to be told from a failure by the status alone.
	EXPECT_EQ(back, nullptr);
	EXPECT_EQ(status, PROCMSG_CACHE_OK);
}

TEST(ProcmsgCacheStream, EveryTruncationKeepsTheWholeRecordsBeforeIt)
{
	GSList *list = nullptr;
	for (guint i = 1; i <= 5; i++)
		list = g_slist_append(list, record(i, "subject"));
	std::string bytes = cache_bytes_of(list);

	// Where each record ends.
	std::vector<size_t> ends;
	// Writes the first i records again and takes the total length, so ends[i - 1] is the offset
	// just after record i, with the version word counted in. This keeps the test free of any
	// knowledge of the record layout.
	for (guint i = 1; i <= 5; i++) {
		GSList *prefix = nullptr;
		for (guint j = 1; j <= i; j++)
			prefix = g_slist_append(prefix, g_slist_nth_data(list, j - 1));
		ends.push_back(cache_bytes_of(prefix).size());
		// Only the list cells are freed here; the records are shared with list, which is used
		// until the end of the test.
		g_slist_free(prefix);
	}

	// Both ends are included: length 0 is an empty file and the last round is the file uncut.
	for (size_t len = 0; len <= bytes.size(); len++) {
		SCOPED_TRACE("length " + std::to_string(len));
		ProcmsgCacheStatus status;
		GSList *back = read_cache_bytes(bytes.substr(0, len), &status);
		size_t whole = 0;
		// Counts the records that lie wholly inside the first len bytes. A cut one byte before
		// ends[2] gives 2, a cut exactly there gives 3.
		while (whole < ends.size() && ends[whole] <= len)
			whole++;
		EXPECT_EQ(g_slist_length(back), whole);
		// Below four bytes there is no version word to accept. A cut on a record boundary cannot
		// be told from a shorter, complete cache, so it counts as OK; a cut elsewhere falls inside
		// a record and is damage. Testing whole first keeps ends[whole - 1] from being indexed
		// below zero.
		if (len < 4)
			EXPECT_EQ(status, PROCMSG_CACHE_BAD_VERSION);
		else if (len == 4 || (whole && ends[whole - 1] == len))
			EXPECT_EQ(status, PROCMSG_CACHE_OK);
		else
			EXPECT_EQ(status, PROCMSG_CACHE_DAMAGED);
		free_list(back);
	}
	free_list(list);
}

TEST(ProcmsgCacheStream, ForeignAndGarbageCachesAreRefused)
{
	ProcmsgCacheStatus status;
	// Another version, and version 17 in the other byte order.
	EXPECT_EQ(read_cache_bytes(word(16) + std::string(40, '\0'), &status), nullptr);
	EXPECT_EQ(status, PROCMSG_CACHE_BAD_VERSION);
	EXPECT_EQ(read_cache_bytes(word(GUINT32_SWAP_LE_BE(PROCMSG_CACHE_VERSION)), &status), nullptr);
	EXPECT_EQ(status, PROCMSG_CACHE_BAD_VERSION);

	// A length word far beyond the file: no huge allocation, just damage.
	std::string head = word(PROCMSG_CACHE_VERSION) + word(1) + word(10) + word(0) + word(0) + word(0);
	// The five words are followed by a string length of 4294967280 while only three bytes remain,
	// so the reader has to fail on the missing data and return no record.
	EXPECT_EQ(read_cache_bytes(head + word(0xFFFFFFF0u) + "abc", &status), nullptr);
	EXPECT_EQ(status, PROCMSG_CACHE_DAMAGED);

	// Strings the program never writes, and a number seen twice.
	auto one = [&](guint32 num, const std::string &s) {
		// Builds one record by hand: five words, the first string with its length in front, then
		// seven zero lengths for the remaining strings. By hand, because the bad strings below
		// must reach the reader just as they are.
		std::string r = word(num) + word(10) + word(0) + word(0) + word(0);
		r += word((guint32)s.size()) + s;
		for (int i = 0; i < 7; i++)
			r += word(0);
		return r;
	};
	// The first entry needs its explicit length 3, since a plain literal would end at the NUL. The
	// others hold a line feed, a carriage return and two bytes that cannot occur in UTF-8.
	const std::string bad_strings[] = {std::string("a\0b", 3), "a\nb", "a\rb", "\xff\xfe"};
	for (const auto &bad : bad_strings) {
		// A good record goes in front, so the result shows two things at once: the bad string ends
		// the reading, and what was read before it is kept.
		GSList *back = read_cache_bytes(word(PROCMSG_CACHE_VERSION) + one(1, "ok") + one(2, bad), &status);
		EXPECT_EQ(g_slist_length(back), 1u);
		EXPECT_EQ(status, PROCMSG_CACHE_DAMAGED);
		free_list(back);
	}
	// Both records are well formed by themselves; only the repeated number 1 makes the second one
	// damage, and the first stays in the list.
	GSList *back = read_cache_bytes(word(PROCMSG_CACHE_VERSION) + one(1, "a") + one(1, "b"), &status);
	EXPECT_EQ(g_slist_length(back), 1u);
	EXPECT_EQ(status, PROCMSG_CACHE_DAMAGED);
	free_list(back);

	// Random garbage after a valid version never crashes or hangs.
	std::mt19937 rng(7);
	// The fixed seed gives the same 300 inputs in each run, so a failure can be repeated. Each
	// input has 0 to 199 bytes after the version word.
	for (int i = 0; i < 300; i++) {
		std::string junk = word(PROCMSG_CACHE_VERSION);
		size_t n = rng() % 200;
		// About one byte in eight is arbitrary and the rest are 0 to 3. That makes zero bytes
		// common, so some length words are small enough for the reader to get further than the
		// first string.
		for (size_t j = 0; j < n; j++)
			junk += (char)(rng() % 8 == 0 ? rng() : rng() % 4);
		// Neither the status nor the list is checked, as both depend on the junk. The test is that
		// the call returns and that its list can be freed.
		free_list(read_cache_bytes(junk, &status));
	}
}

TEST_F(CacheTest, FifthRecordCutInItsFromGivesFourRecordsAndOneWarning)
{
	for (int i = 1; i <= 6; i++)
		write_msg(inbox, i);
	GSList *fresh = mh_get_msg_list(folder, inbox, FALSE);
	ASSERT_EQ(procmsg_write_cache_list(inbox, fresh), 0);

	// Offset of the fifth record's `from` text: after four records, the
	// five words, the fromname and date strings, and the from length word.
	GSList *four = nullptr;
	for (int i = 0; i < 4; i++)
		four = g_slist_append(four, g_slist_nth_data(fresh, i));
	// The size of a cache with four records is the offset where the fifth begins, and its five
	// words take 5 * 4 = 20 bytes more.
	size_t off = cache_bytes_of(four).size() + 20;
	auto *fifth = static_cast<MsgInfo *>(g_slist_nth_data(fresh, 4));
	// Each string is a four-byte length and its text without a closing NUL. The last 3 puts the
	// cut three bytes into the `from` text, so its length word is whole but promises more than the
	// file holds.
	off += 4 + strlen(fifth->fromname) + 4 + strlen(fifth->date) + 4 + 3;
	g_slist_free(four);

	std::string cache = dir_of(inbox) + "/" CACHE_FILE;
	ASSERT_EQ(truncate(cache.c_str(), (off_t)off), 0);
	LogCapture log;
	ProcmsgCacheStatus status;
	GSList *back = procmsg_read_cache_full(inbox, FALSE, &status);
	EXPECT_EQ(numbers(back), (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(status, PROCMSG_CACHE_DAMAGED);
	// The messages are counted, not just searched for, since one damaged record should not bring a
	// warning for each field that can no longer be read.
	int warnings = 0;
	for (const auto &m : log.messages)
		if (m.find("Cache data is corrupted") != std::string::npos)
			warnings++;
	EXPECT_EQ(warnings, 1);
	free_list(back);
	free_list(fresh);
}

TEST_F(CacheTest, CacheEqualsAFreshRead)
{
	Msg m;
	for (int i = 1; i <= 8; i++) {
		m.subject = "Subject " + std::to_string(i);
		// Messages 2 to 8 each answer the one before, and 3 and 6 also get a multipart type and a
		// newsgroup, so the compared records differ in the optional fields as well.
		m.inreplyto = i > 1 ? "<" + std::to_string(i - 1) + ".test@example.org>" : "";
		m.extra = i % 3 == 0 ? "Content-Type: multipart/mixed; boundary=x\nNewsgroups: a.b\n" : "";
		write_msg(inbox, i, m);
	}
	// m still carries the headers of the eighth round; only the subject is emptied. Number 12
	// leaves a gap after 8, so numbers and list positions no longer agree.
	m.subject = "";
	write_msg(inbox, 12, m);
	check_cache_matches_fresh(inbox);

	// Marks changed by the user are kept through cache and mark file.
	GSList *list = mh_get_msg_list(folder, inbox, TRUE);
	for (MsgInfo *mi : to_vector(list)) {
		// The three kinds of mark are spread over different messages: odd numbers are neither new
		// nor unread, 4 has colour label 5, and the other even ones stay as they were read.
		if (mi->msgnum % 2)
			MSG_UNSET_PERM_FLAGS(mi->flags, MSG_NEW | MSG_UNREAD);
		if (mi->msgnum == 4)
			MSG_SET_COLORLABEL_VALUE(mi->flags, 5);
	}
	// This one call stores both the summaries and the marks; without it the changed flags would
	// exist only in list and the next listing could not return them.
	ASSERT_EQ(procmsg_write_cache_list(inbox, list), 0);
	GSList *again = mh_get_msg_list(folder, inbox, TRUE);
	expect_same_records(list, again);
	free_list(again);
	free_list(list);
	check_cache_matches_fresh(inbox);
}

TEST_F(CacheTest, CacheFollowsExternalChangesMovesAndVersionBumps)
{
	for (int i = 1; i <= 5; i++)
		write_msg(inbox, i);
	check_cache_matches_fresh(inbox);

	// Another program edits one message, removes one and adds two.
	Msg changed;
	changed.subject = "Edited elsewhere, longer now";
	// The longer subject changes the file's size, so the edit can be noticed even if it falls in
	// the same second as the first write.
	write_msg(inbox, 2, changed);
	ASSERT_EQ(unlink((dir_of(inbox) + "/4").c_str()), 0);
	write_msg(inbox, 6);
	write_msg(inbox, 9);
	GSList *listed = mh_get_msg_list(folder, inbox, TRUE);
	GSList *fresh = mh_get_msg_list(folder, inbox, FALSE);
	// The untouched messages 1, 3 and 5 come first, followed by those read from their files: the
	// edited 2 and the new 6 and 9. The deleted 4 is gone.
	EXPECT_EQ(numbers(listed), (std::vector<int>{1, 3, 5, 2, 6, 9}));
	expect_same_records(fresh, listed);
	free_list(listed);
	free_list(fresh);
	check_cache_matches_fresh(inbox);

	// After a move out and a copy in.
	FolderItem *other = folder->create_folder(folder, folder->node ? static_cast<FolderItem *>(folder->node->data) : nullptr, "other");
	ASSERT_NE(other, nullptr);
	write_msg(other, 1);
	GSList *inlist = mh_get_msg_list(folder, inbox, TRUE);
	// The one-cell list borrows its record from inlist, which is why only the cell is freed after
	// the move and the record goes with inlist later.
	GSList *move = g_slist_append(nullptr, inlist->data);
	EXPECT_GT(mh_move_msgs_with_dest(folder, other, move), 0);
	g_slist_free(move);
	GSList *otherlist = mh_get_msg_list(folder, other, TRUE);
	EXPECT_GT(mh_copy_msgs_with_dest(folder, inbox, otherlist), 0);
	free_list(otherlist);
	free_list(inlist);
	check_cache_matches_fresh(inbox);
	check_cache_matches_fresh(other);

	// A cache of another version is discarded and rebuilt from the files.
	std::string cache = dir_of(inbox) + "/" CACHE_FILE;
	std::string bytes = read_file(cache);
	guint32 v = PROCMSG_CACHE_VERSION + 1;
	// Only the version word is replaced. The records behind it stay readable, so nothing but the
	// version can cause the rebuild.
	memcpy(bytes.data(), &v, 4);
	write_file(cache, bytes);
	GSList *bumped = mh_get_msg_list(folder, inbox, TRUE);
	fresh = mh_get_msg_list(folder, inbox, FALSE);
	expect_same_records(fresh, bumped);
	// Equal contents alone would not show where they came from; the missing cached flag tells that
	// each record was read from its file.
	for (MsgInfo *mi : to_vector(bumped))
		EXPECT_FALSE(MSG_IS_CACHED(mi->flags));
	free_list(bumped);
	free_list(fresh);
}

TEST_F(CacheTest, DamagedCacheMeansRescanWithMarksKept)
{
	for (int i = 1; i <= 6; i++)
		write_msg(inbox, i);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	for (MsgInfo *mi : to_vector(list)) {
		// Gives the six messages marks that a plain rescan could not guess: none is new, only 3 is
		// unread and only 5 is marked. list is the reference for each damaged case below, so it is
		// freed last.
		MSG_UNSET_PERM_FLAGS(mi->flags, MSG_NEW);
		if (mi->msgnum != 3)
			MSG_UNSET_PERM_FLAGS(mi->flags, MSG_UNREAD);
		if (mi->msgnum == 5)
			MSG_SET_PERM_FLAGS(mi->flags, MSG_MARKED);
	}
	ASSERT_EQ(procmsg_write_cache_list(inbox, list), 0);
	const std::string cache = dir_of(inbox) + "/" CACHE_FILE;
	const std::string whole = read_file(cache);

	// Whether the directory looks changed or not, every cut length and
	// some garbage give all six messages with their marks.
	std::vector<std::string> damaged;
	// Steps of 7 are out of line with the four-byte words: lengths 0, 7, 14 and 21 leave
	// remainders 0, 3, 2 and 1, so cuts fall at each position within a word.
	for (size_t len = 0; len < whole.size(); len += 7)
		damaged.push_back(whole.substr(0, len));
	damaged.push_back(word(PROCMSG_CACHE_VERSION) + std::string(64, '\xff'));
	for (bool unchanged : {false, true}) {
		for (size_t i = 0; i < damaged.size(); i++) {
			SCOPED_TRACE("case " + std::to_string(i) + (unchanged ? " unchanged" : " changed"));
			write_file(cache, damaged[i]);
			if (unchanged) {
				// The time is set back after the damaged cache is in place, and the listing
				// without the cache then records it. The listing under test therefore meets a
				// directory that seems untouched and still has to notice the bad cache.
				set_mtime_ago(dir_of(inbox), 60);
				free_list(mh_get_msg_list(folder, inbox, FALSE));  // records the time
			}
			LogCapture log;
			GSList *back = mh_get_msg_list(folder, inbox, TRUE);
			expect_same_records(list, back);
			free_list(back);
		}
	}
	free_list(list);
}

TEST_F(CacheTest, MarkFileLastRecordCountsAndSums)
{
	std::string dir = dir_of(inbox);
	// After version 2 come pairs of message number and flags: (5, 3), (7, 0) and (5, 4). The later
	// pair for 5 replaces the earlier one, which leaves two entries, with 5 holding 4.
	write_file(dir + "/" MARK_FILE, word(2) + word(5) + word(0x3) + word(7) + word(0) + word(5) + word(0x4));
	GHashTable *table = procmsg_read_mark_file(dir.c_str());
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(g_hash_table_size(table), 2u);
	EXPECT_EQ(static_cast<MsgFlags *>(g_hash_table_lookup(table, GUINT_TO_POINTER(5)))->perm_flags, 0x4u);
	EXPECT_EQ(static_cast<MsgFlags *>(g_hash_table_lookup(table, GUINT_TO_POINTER(7)))->perm_flags, 0u);
	g_hash_table_destroy(table);
	// Starting from -1 shows that zeros below were really stored. Neither 4 nor 0 counts as new or
	// unread, and the total is 2 because message 5 counts once despite its two pairs.
	gint n = -1, u = -1, t = -1;
	procmsg_get_mark_sum(dir.c_str(), &n, &u, &t);
	EXPECT_EQ(n, 0);
	EXPECT_EQ(u, 0);
	EXPECT_EQ(t, 2);

	// Another version, or a file too short for its version word.
	for (const std::string &bad : {word(3) + word(5) + word(1), std::string("\x02\x00", 2), std::string()}) {
		write_file(dir + "/" MARK_FILE, bad);
		EXPECT_EQ(procmsg_read_mark_file(dir.c_str()), nullptr);
		procmsg_get_mark_sum(dir.c_str(), &n, &u, &t);
		// The total still holds 2 from the good file at the first round, so the sum is zero only
		// if the counts are reset for a file that is not accepted.
		EXPECT_EQ(n + u + t, 0);
	}
}

TEST_F(CacheTest, AppendAfterAPairCutShortStaysAligned)
{
	std::string dir = dir_of(inbox);
	// A crash left half a pair at the end.
	write_file(dir + "/" MARK_FILE, word(2) + word(1) + word(0x2) + word(2));
	FILE *fp = procmsg_open_mark_file(dir.c_str(), TRUE);
	ASSERT_NE(fp, nullptr);
	MsgInfo m = {};
	m.msgnum = 9;
	m.flags.perm_flags = MSG_MARKED;
	procmsg_write_flags(&m, fp);
	fclose(fp);
	// The lone word 2 is gone and the new pair takes its place. Had it stayed, the 9 would be read
	// as the flags of message 2 and each later pair would be shifted by one word.
	EXPECT_EQ(read_file(dir + "/" MARK_FILE), word(2) + word(1) + word(0x2) + word(9) + word(MSG_MARKED));

	// A foreign file is started afresh.
	write_file(dir + "/" MARK_FILE, word(1) + word(1));
	fp = procmsg_open_mark_file(dir.c_str(), TRUE);
	ASSERT_NE(fp, nullptr);
	procmsg_write_flags(&m, fp);
	fclose(fp);
	// The old contents are dropped whole and a version word 2 is written ahead of the first pair,
	// so the new marks can be read back.
	EXPECT_EQ(read_file(dir + "/" MARK_FILE), word(2) + word(9) + word(MSG_MARKED));
}

TEST_F(CacheTest, NewArrivalsAfterTheMarksAreTheOnlyNewOnes)
{
	for (int i = 1; i <= 10; i++)
		write_msg(inbox, i);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	for (MsgInfo *mi : to_vector(list))
		if (mi->msgnum <= 5)
			MSG_UNSET_PERM_FLAGS(mi->flags, MSG_UNREAD);
	ASSERT_EQ(procmsg_write_cache_list(inbox, list), 0);
	free_list(list);
	write_msg(inbox, 11);
	write_msg(inbox, 12);

	list = mh_get_msg_list(folder, inbox, TRUE);
	EXPECT_EQ(numbers(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
	for (MsgInfo *mi : to_vector(list)) {
		SCOPED_TRACE(mi->msgnum);
		if (mi->msgnum <= 10) {
			// The test cleared only MSG_UNREAD, and only up to 5, so that none of the ten is new
			// any more is the work of the mail code and not of the loop above.
			EXPECT_FALSE(MSG_IS_NEW(mi->flags));
			EXPECT_EQ(MSG_IS_UNREAD(mi->flags), mi->msgnum > 5);
			EXPECT_TRUE(MSG_IS_CACHED(mi->flags));
		} else {
			EXPECT_TRUE(MSG_IS_NEW(mi->flags));
			EXPECT_TRUE(MSG_IS_UNREAD(mi->flags));
		}
	}
	EXPECT_EQ(inbox->last_num, 12);
	free_list(list);
}

TEST_F(CacheTest, SecondListingWithoutChangesOpensNoMessageFile)
{
	for (int i = 1; i <= 3; i++)
		write_msg(inbox, i);
	GSList *list = mh_get_msg_list(folder, inbox, FALSE);
	ASSERT_EQ(procmsg_write_cache_list(inbox, list), 0);
	free_list(list);

	// Same size, same time, other text: only an opened file would show it.
	std::string path = dir_of(inbox) + "/2";
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	std::string text = read_file(path);
	size_t at = text.find("Test message");
	ASSERT_NE(at, std::string::npos);
	// Both texts are 12 bytes long, so the file keeps its size, and the saved times are put back
	// after the write. A listing that compares size and time sees message 2 as unchanged; one that
	// opens it would find "Xest message".
	text.replace(at, 12, "Xest message");
	write_file(path, text);
	struct timespec times[2] = {st.st_atim, st.st_mtim};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

	for (int pass = 0; pass < 2; pass++) {  // changed directory, then unchanged
		set_mtime_ago(dir_of(inbox), 30);
		list = mh_get_msg_list(folder, inbox, TRUE);
		ASSERT_EQ(g_slist_length(list), 3u);
		EXPECT_EQ(str(static_cast<MsgInfo *>(g_slist_nth_data(list, 1))->subject), "Test message");
		free_list(list);
	}
}

TEST_F(CacheTest, FileAddedInTheSecondOfTheListingIsNotMissed)
{
	write_msg(inbox, 1);
	GSList *list = mh_get_msg_list(folder, inbox, TRUE);  // directory time is now
	ASSERT_EQ(procmsg_write_cache_list(inbox, list), 0);
	free_list(list);
	// Same second: the directory time does not move.
	std::string dir = dir_of(inbox);
	struct stat before;
	ASSERT_EQ(stat(dir.c_str(), &before), 0);
	write_msg(inbox, 2);
	// Puts back the time saved before message 2 was written, as if both had happened within one
	// clock second. The directory's time then says that nothing changed, yet the listing has to
	// find 2.
	struct timespec times[2] = {before.st_atim, before.st_mtim};
	ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
	sleep(1);  // the next listing happens in a later second
	list = mh_get_msg_list(folder, inbox, TRUE);
	EXPECT_EQ(numbers(list), (std::vector<int>{1, 2}));
	free_list(list);
}

TEST_F(CacheTest, WholeWriteReplacesBothFilesAtomically)
{
	for (int i = 1; i <= 40; i++)
		write_msg(inbox, i);
	GSList *all = mh_get_msg_list(folder, inbox, FALSE);
	// half borrows the records numbered 1 to 20 from all. At the end its cells are freed alone and
	// the records go once, with all.
	GSList *half = nullptr;
	for (MsgInfo *m : to_vector(all))
		if (m->msgnum <= 20)
			half = g_slist_append(half, m);
	ASSERT_EQ(procmsg_write_cache_list(inbox, half), 0);
	const std::string dir = dir_of(inbox);
	struct stat st;
	ASSERT_EQ(stat((dir + "/" CACHE_FILE).c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	ASSERT_EQ(stat((dir + "/" MARK_FILE).c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	// The bytes of both variants are kept as references. The comparison below works because
	// writing the same list again gives the same bytes.
	const std::string cache_a = read_file(dir + "/" CACHE_FILE);
	const std::string mark_a = read_file(dir + "/" MARK_FILE);
	ASSERT_EQ(procmsg_write_cache_list(inbox, all), 0);
	const std::string cache_b = read_file(dir + "/" CACHE_FILE);
	const std::string mark_b = read_file(dir + "/" MARK_FILE);

	// A writer killed at any moment leaves the old or the new file whole.
	std::mt19937 rng(11);
	for (int round = 0; round < 12; round++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			// The child goes on writing the two lists in turn until it is killed; the _exit after
			// the loop is never reached.
			for (int k = 0;; k++)
				procmsg_write_cache_list(inbox, k % 2 ? all : half);
			_exit(0);
		}
		// Waits between 1 and about 21 milliseconds, so that the kill lands at different points of
		// a write from round to round.
		usleep(1000 + rng() % 20000);
		kill(pid, SIGKILL);
		int status;
		// The child has to be gone before the files are read, otherwise it could still replace one
		// of them between the two reads.
		waitpid(pid, &status, 0);
		std::string c = read_file(dir + "/" CACHE_FILE);
		std::string mk = read_file(dir + "/" MARK_FILE);
		// Each file is compared by itself, since a kill between the two replacements may leave the
		// cache of one write beside the marks of the other.
		EXPECT_TRUE(c == cache_a || c == cache_b) << "round " << round;
		EXPECT_TRUE(mk == mark_a || mk == mark_b) << "round " << round;
		GSList *back = mh_get_msg_list(folder, inbox, TRUE);
		// Even when the surviving cache holds only 20 records, the listing has to add the other 20
		// messages from the folder.
		EXPECT_EQ(g_slist_length(back), 40u);
		free_list(back);
	}
	g_slist_free(half);
	free_list(all);
}
