// The summary cache and the mark file: their readers (which treat both
// files as untrusted input), the single-record writers, the appends of
// moves and copies, and the whole-file writer of the message list.
#include "mail/procmsg.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/utils.h"
#include "mail/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_set>

namespace {

// Larger than the design's 8192 bytes: the cache of a big folder is tens of
// megabytes and is read in one sweep.
constexpr size_t CACHE_STREAM_BUFSIZE = 65536;

// Words are stored in the byte order of the machine. False covers both a clean end and a word cut
// short, so the place where the two differ uses read_first_word instead.
bool read_word(FILE *fp, guint32 *value)
{
	return fread_unlocked(value, sizeof *value, 1, fp) == 1;
}

// The result of the write is dropped: a failure stays in the stream's error flag, which finish_tmp
// tests before a new file may replace the old one.
void write_word(FILE *fp, guint32 value)
{
	fwrite_unlocked(&value, sizeof value, 1, fp);
}

// A cache string: its length word and text. Text is read in pieces so that
// memory grows only with bytes really present. A string the program could
// not have written (NUL, CR, LF, invalid UTF-8) is damage.
bool read_cache_string(FILE *fp, std::string &buf, char **out)
{
	*out = nullptr;
	guint32 len;
	if (!read_word(fp, &len))
		return false;
	// The null set above stands, so an empty text and a null one both come back as null.
	if (len == 0)
		return true;
	buf.clear();
	// A length word of 0xFFFFFFFF in a short file costs at most one piece more than the file
	// holds, because the short fread ends the loop.
	while (buf.size() < len) {
		size_t chunk = std::min<size_t>(len - buf.size(), PROCMSG_CACHE_PIECE);
		size_t old = buf.size();
		buf.resize(old + chunk);
		if (fread_unlocked(&buf[old], 1, chunk, fp) != chunk)
			return false;
	}
	for (char c : buf)
		if (c == '\0' || c == '\r' || c == '\n')
			return false;
	if (!g_utf8_validate(buf.data(), (gssize)buf.size(), nullptr))
		return false;
	*out = g_strndup(buf.data(), buf.size());
	return true;
}

// Null and "" are both stored as a zero length. Other text must be valid UTF-8 without CR or LF,
// since read_cache_string refuses anything else and the reading of the cache stops at that record.
void write_cache_string(FILE *fp, const char *str)
{
	size_t len = str ? strlen(str) : 0;
	write_word(fp, (guint32)len);
	if (len)
		fwrite_unlocked(str, 1, len, fp);
}

// The message number word: 1 read, 0 clean end of file, -1 cut inside it.
int read_first_word(FILE *fp, guint32 *value)
{
	// Asks for four items of one byte, not one item of four, so that the count shows a partial
	// word: with two bytes left n is 2 and the result is -1.
	size_t n = fread_unlocked(value, 1, sizeof *value, fp);
	if (n == sizeof *value)
		return 1;
	return n == 0 ? 0 : -1;
}

std::string mark_file_path(const char *folder_dir)
{
	return std::string(folder_dir) + G_DIR_SEPARATOR_S MARK_FILE;
}

FILE *open_tmp_for_write(const std::string &tmp)
{
	// A temporary file left by a crash is emptied and used again, while a symbolic link in its
	// place makes the open fail.
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
		      S_IRUSR | S_IWUSR);
	if (fd < 0) {
		FILE_OP_ERROR(tmp.c_str(), "open");
		return nullptr;
	}
	// The mode given to open counts only when the file is created, so a leftover file has its mode
	// set here. A failure is logged and the writing goes on.
	if (fchmod(fd, S_IRUSR | S_IWUSR) < 0)
		FILE_OP_ERROR(tmp.c_str(), "chmod");
	FILE *fp = fdopen(fd, "wb");
	if (!fp) {
		FILE_OP_ERROR(tmp.c_str(), "fdopen");
		// Without a stream nothing else owns the descriptor, so it is closed by hand.
		close(fd);
		unlink(tmp.c_str());
		return nullptr;
	}
	setvbuf(fp, nullptr, _IOFBF, CACHE_STREAM_BUFSIZE);
	return fp;
}

// Flushes, syncs and closes a new file: true when all of it reached the disk.
bool finish_tmp(FILE *fp, const std::string &tmp)
{
	// fsync covers only what has left the stdio buffer, so the flush comes first. ferror brings up
	// the earlier writes whose results were dropped.
	bool ok = fflush(fp) == 0 && !ferror(fp);
	if (ok && fsync(fileno(fp)) < 0)
		ok = false;
	if (!ok)
		FILE_OP_ERROR(tmp.c_str(), "write");
	// The stream is closed even after a failure, so the caller must not touch it again. The close
	// error is logged only when no earlier one was.
	if (fclose(fp) != 0) {
		if (ok)
			FILE_OP_ERROR(tmp.c_str(), "fclose");
		ok = false;
	}
	return ok;
}

// Frees the paths and the struct but not the streams, which must be closed by then. A writer with
// only one path set is fine, as g_free accepts null.
void writer_free(ProcmsgCacheWriter *writer)
{
	g_free(writer->cache_path);
	g_free(writer->mark_path);
	g_free(writer);
}

// The temporary name lies in the target's own directory, which lets rename replace the target in
// one step.
std::string tmp_of(const char *path)
{
	return std::string(path) + ".tmp";
}

}  // namespace

// Expects the version word, then records up to the end of the file: five words and eight strings
// each. On damage the records before the bad one are still returned, so a list that isn't null
// does not mean PROCMSG_CACHE_OK. The caller owns the list and its messages.
GSList *procmsg_read_cache_stream(FILE *fp, ProcmsgCacheStatus *status)
{
	ProcmsgCacheStatus dummy;
	if (!status)
		status = &dummy;
	*status = PROCMSG_CACHE_MISSING;
	return_val_if_fail(fp != NULL, nullptr);

	guint32 version;
	// An empty file fails here too and counts as a bad version, not as missing.
	if (!read_word(fp, &version) || version != PROCMSG_CACHE_VERSION) {
		*status = PROCMSG_CACHE_BAD_VERSION;
		return nullptr;
	}

	*status = PROCMSG_CACHE_OK;
	GSList *mlist = nullptr;
	std::unordered_set<guint32> seen;
	std::string buf;
	for (;;) {
		guint32 num;
		// Only here, between two records, is the end of the file a proper end; anywhere later it
		// is damage.
		int r = read_first_word(fp, &num);
		if (r == 0)
			break;
		if (r < 0) {
			*status = PROCMSG_CACHE_DAMAGED;
			break;
		}
		guint32 w[4];
		// The size field is a signed int: a word such as 0x80000000 would turn negative, so it is
		// refused.
		if (fread_unlocked(w, sizeof w[0], 4, fp) != 4 || w[0] > (guint32)G_MAXINT) {
			*status = PROCMSG_CACHE_DAMAGED;
			break;
		}
		MsgInfo *msginfo = procmsg_msginfo_new();
		msginfo->msgnum = num;
		msginfo->size = (int)w[0];
		msginfo->mtime = (time_t)w[1];
		msginfo->date_t = (time_t)w[2];
		// Of the temporary flags only MSG_MIME comes from the file; the others follow from the
		// folder and are added by procmsg_read_cache_full.
		msginfo->flags.tmp_flags = w[3] & MSG_MIME;

		// The strings carry no names, so this order must match procmsg_write_cache. Swapping two
		// on one side would put text into the wrong fields without an error.
		char **fields[] = {&msginfo->fromname, &msginfo->date, &msginfo->from,
				   &msginfo->to, &msginfo->newsgroups, &msginfo->subject,
				   &msginfo->msgid, &msginfo->inreplyto};
		bool ok = true;
		for (char **field : fields) {
			if (!read_cache_string(fp, buf, field)) {
				ok = false;
				break;
			}
		}
		// A number seen before is damage as well: the first record stays in the list, the second
		// is freed and the reading stops.
		if (ok && !seen.insert(num).second)
			ok = false;
		if (!ok) {
			procmsg_msginfo_free(msginfo);
			*status = PROCMSG_CACHE_DAMAGED;
			break;
		}
		mlist = g_slist_prepend(mlist, msginfo);
	}
	return g_slist_reverse(mlist);
}

GSList *procmsg_read_cache(FolderItem *item, gboolean scan_file)
{
	return procmsg_read_cache_full(item, scan_file, nullptr);
}

// Returns the cached messages tied to their folder, with provisional permanent flags that
// procmsg_set_flags can replace. The early returns leave the status at PROCMSG_CACHE_MISSING; from
// then on the stream reader sets it.
GSList *procmsg_read_cache_full(FolderItem *item, gboolean scan_file, ProcmsgCacheStatus *status)
{
	ProcmsgCacheStatus dummy;
	if (!status)
		status = &dummy;
	*status = PROCMSG_CACHE_MISSING;
	return_val_if_fail(item != NULL, nullptr);
	return_val_if_fail(item->folder != NULL, nullptr);

	const FolderType type = item->folder->type;
	guint32 add_tmp = MSG_CACHED;
	if (type == F_MH) {
		if (item->stype == F_QUEUE)
			add_tmp |= MSG_QUEUED;
		else if (item->stype == F_DRAFT)
			add_tmp |= MSG_DRAFT;
		char *dir = folder_item_get_path(item);
		// An F_MH folder whose directory is gone yields no messages, even if a cache file is still
		// there.
		bool ok = dir && is_dir_exist(dir);
		g_free(dir);
		if (!ok)
			return nullptr;
	} else if (type == F_IMAP) {
		add_tmp |= MSG_IMAP;
	} else if (type == F_NEWS) {
		add_tmp |= MSG_NEWS;
	}

	char *cache_file = folder_item_get_cache_file(item);
	if (!cache_file)
		return nullptr;
	FILE *fp = fopen(cache_file, "rb");
	g_free(cache_file);
	if (!fp) {
		debug_print("\tNo cache file\n");
		return nullptr;
	}
	setvbuf(fp, nullptr, _IOFBF, CACHE_STREAM_BUFSIZE);
	GSList *mlist = procmsg_read_cache_stream(fp, status);
	fclose(fp);

	if (*status == PROCMSG_CACHE_BAD_VERSION)
		debug_print("Cache version is different. Discarding it.\n");
	else if (*status == PROCMSG_CACHE_DAMAGED)
		log_warning(_("Cache data is corrupted\n"));

	// Comparing each message with its folder is left to callers that ask for it, and is done for
	// F_MH only.
	const bool check_files = scan_file && type == F_MH;
	GSList *kept = nullptr;
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		// A message the mark file doesn't know keeps these flags, so it shows as new and unread.
		msginfo->flags.perm_flags = MSG_NEW | MSG_UNREAD;
		msginfo->flags.tmp_flags |= add_tmp;
		msginfo->folder = item;
		if (check_files && folder_item_is_msg_changed(item, msginfo)) {
			procmsg_msginfo_free(msginfo);
			continue;
		}
		kept = g_slist_prepend(kept, msginfo);
	}
	// Frees the list cells alone: the messages have either been freed above or now belong to kept.
	g_slist_free(mlist);
	return g_slist_reverse(kept);
}

// Joins the marks to the messages by number and stores the highest number in the folder item.
// Without a readable mark file both the flags and last_num stay as they were.
void procmsg_set_flags(GSList *mlist, FolderItem *item)
{
	if (!mlist)
		return;
	return_if_fail(item != NULL);
	return_if_fail(item->folder != NULL);

	char *dir = folder_item_get_path(item);
	if (!dir)
		return;
	GHashTable *mark_table = procmsg_read_mark_file(dir);
	g_free(dir);
	if (!mark_table)
		return;

	const FolderType type = item->folder->type;
	guint last = 0;
	int new_count = 0;
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (msginfo->msgnum > last)
			last = msginfo->msgnum;
		auto *flags = static_cast<MsgFlags *>(
			g_hash_table_lookup(mark_table, GUINT_TO_POINTER(msginfo->msgnum)));
		// The mark replaces all permanent flags, including the provisional new and unread.
		if (flags) {
			msginfo->flags.perm_flags = flags->perm_flags;
			if (type == F_IMAP)
				MSG_SET_TMP_FLAGS(msginfo->flags, MSG_IMAP);
			else if (type == F_NEWS)
				MSG_SET_TMP_FLAGS(msginfo->flags, MSG_NEWS);
			continue;
		}
		// Mail that arrived since the marks were written: the messages
		// already there stop being new.
		if (new_count == 0)
			for (GSList *prev = mlist; prev != cur; prev = prev->next)
				MSG_UNSET_PERM_FLAGS(static_cast<MsgInfo *>(prev->data)->flags,
						     MSG_NEW);
		// The count makes the clearing run only once. With marks for 1 to 3 and a list of 1 to 5,
		// message 4 clears "new" on 1 to 3; message 5 finds the count at 1, so 4 stays new.
		new_count++;
	}
	// Numbers are unsigned but last_num is signed, so larger ones are held at G_MAXINT.
	item->last_num = last > (guint)G_MAXINT ? G_MAXINT : (int)last;
	if (new_count)
		debug_print("\t%d new message(s)\n", new_count);
	g_hash_table_destroy(mark_table);
}

// The list may be in any order and may hold null entries; an empty list gives 0.
guint procmsg_get_last_num_in_cache(GSList *mlist)
{
	guint last = 0;
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (msginfo && msginfo->msgnum > last)
			last = msginfo->msgnum;
	}
	return last;
}

// Writes one record in the layout procmsg_read_cache_stream expects. Times are cut to an unsigned
// 32-bit word, so values from 0 to 4294967295 survive the round trip.
void procmsg_write_cache(MsgInfo *msginfo, FILE *fp)
{
	return_if_fail(msginfo != NULL);
	return_if_fail(fp != NULL);

	write_word(fp, msginfo->msgnum);
	write_word(fp, (guint32)msginfo->size);
	write_word(fp, (guint32)msginfo->mtime);
	write_word(fp, (guint32)msginfo->date_t);
	write_word(fp, msginfo->flags.tmp_flags & MSG_MIME);
	write_cache_string(fp, msginfo->fromname);
	write_cache_string(fp, msginfo->date);
	write_cache_string(fp, msginfo->from);
	write_cache_string(fp, msginfo->to);
	write_cache_string(fp, msginfo->newsgroups);
	write_cache_string(fp, msginfo->subject);
	write_cache_string(fp, msginfo->msgid);
	write_cache_string(fp, msginfo->inreplyto);
}

// Appending a new pair for a number is enough to change its flags, because the reader lets the
// last pair win.
void procmsg_write_flags(MsgInfo *msginfo, FILE *fp)
{
	return_if_fail(msginfo != NULL);
	return_if_fail(fp != NULL);

	write_word(fp, msginfo->msgnum);
	write_word(fp, msginfo->flags.perm_flags);
}

// Checks the version by reading first, whatever the mode. For reading it returns null when the
// file is absent or of another version; for appending it starts a new file in both cases. The
// caller closes the stream.
FILE *procmsg_open_mark_file(const char *folder_dir, gboolean append)
{
	return_val_if_fail(folder_dir != NULL, nullptr);

	std::string path = mark_file_path(folder_dir);
	FILE *fp = fopen(path.c_str(), "rb");
	bool valid = false;
	if (!fp) {
		debug_print("Mark file not found.\n");
	} else {
		guint32 version = 0;
		if (!read_word(fp, &version) || version != PROCMSG_MARK_VERSION) {
			debug_print("Mark version is different (%d != %d). Discarding it.\n",
				    (int)version, (int)PROCMSG_MARK_VERSION);
			fclose(fp);
			fp = nullptr;
		} else {
			valid = true;
		}
	}
	// The version word has been consumed, so the stream stands at the first pair, where
	// procmsg_read_mark_stream must start.
	if (!append)
		return fp;

	if (valid) {
		// A pair cut short by a crash would shift every pair appended
		// after it: cut it off first.
		struct stat st;
		if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
			// For a size of 23 the body is 19 and the rest 3, so the file is cut to 20: the
			// version word and two whole pairs. The body can't be negative, as a version word was
			// just read.
			off_t body = st.st_size - (off_t)sizeof(guint32);
			off_t rest = body % (off_t)(2 * sizeof(guint32));
			if (rest && truncate(path.c_str(), st.st_size - rest) < 0)
				FILE_OP_ERROR(path.c_str(), "truncate");
		}
		fclose(fp);
		// The first stream was for reading only, so the file is opened again, after the cut, to
		// write at its new end.
		fp = fopen(path.c_str(), "ab");
		if (!fp)
			log_warning(_("Can't open mark file with append mode.\n"));
		return fp;
	}

	// This empties a file of another version, and its marks are lost.
	fp = fopen(path.c_str(), "wb");
	if (!fp) {
		log_warning(_("Can't open mark file with write mode.\n"));
		return nullptr;
	}
	write_word(fp, PROCMSG_MARK_VERSION);
	return fp;
}

// Builds a table from number to flags that frees its own values. Half a pair at the end is
// ignored, because fread then returns less than 2.
GHashTable *procmsg_read_mark_stream(FILE *fp)
{
	return_val_if_fail(fp != NULL, nullptr);

	GHashTable *table = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
	guint32 pair[2];
	while (fread_unlocked(pair, sizeof pair[0], 2, fp) == 2) {
		gpointer key = GUINT_TO_POINTER(pair[0]);
		// A repeated number reuses its entry: the pairs (7, 3) and (7, 0) leave one entry with
		// flags 0.
		auto *flags = static_cast<MsgFlags *>(g_hash_table_lookup(table, key));
		if (!flags) {
			flags = g_new0(MsgFlags, 1);
			g_hash_table_insert(table, key, flags);
		}
		flags->perm_flags = pair[1];
		flags->tmp_flags = 0;
	}
	return table;
}

GHashTable *procmsg_read_mark_file(const char *folder_dir)
{
	FILE *fp = procmsg_open_mark_file(folder_dir, FALSE);
	if (!fp)
		return nullptr;
	setvbuf(fp, nullptr, _IOFBF, CACHE_STREAM_BUFSIZE);
	GHashTable *table = procmsg_read_mark_stream(fp);
	fclose(fp);
	return table;
}

// Counts what the mark file holds, so messages without a mark are left out and a repeated number
// counts once. Without a mark file the sums are 0. Each result pointer may be null.
void procmsg_get_mark_sum(const char *folder_dir, gint *new_msgs, gint *unread, gint *total)
{
	gint n = 0, u = 0, t = 0;
	GHashTable *table = folder_dir ? procmsg_read_mark_file(folder_dir) : nullptr;
	if (table) {
		GHashTableIter iter;
		gpointer value;
		g_hash_table_iter_init(&iter, table);
		while (g_hash_table_iter_next(&iter, nullptr, &value)) {
			auto *flags = static_cast<MsgFlags *>(value);
			if (MSG_IS_NEW(*flags))
				n++;
			if (MSG_IS_UNREAD(*flags))
				u++;
			t++;
		}
		g_hash_table_destroy(table);
	}
	if (new_msgs)
		*new_msgs = n;
	if (unread)
		*unread = u;
	if (total)
		*total = t;
}

// Either both temporary files are open on return or neither is. The caller must end with
// procmsg_write_cache_close or procmsg_write_cache_revert, both of which free the writer.
ProcmsgCacheWriter *procmsg_write_cache_open(FolderItem *item)
{
	return_val_if_fail(item != NULL, nullptr);

	auto *writer = g_new0(ProcmsgCacheWriter, 1);
	writer->cache_path = folder_item_get_cache_file(item);
	writer->mark_path = folder_item_get_mark_file(item);
	if (!writer->cache_path || !writer->mark_path) {
		writer_free(writer);
		return nullptr;
	}
	writer->cache_fp = open_tmp_for_write(tmp_of(writer->cache_path));
	if (!writer->cache_fp) {
		writer_free(writer);
		return nullptr;
	}
	writer->mark_fp = open_tmp_for_write(tmp_of(writer->mark_path));
	if (!writer->mark_fp) {
		fclose(writer->cache_fp);
		// The path is still needed here, so the writer is freed last.
		unlink(tmp_of(writer->cache_path).c_str());
		writer_free(writer);
		return nullptr;
	}
	write_word(writer->cache_fp, PROCMSG_CACHE_VERSION);
	write_word(writer->mark_fp, PROCMSG_MARK_VERSION);
	return writer;
}

// Both files must be complete on disk before either is renamed, so a failed write leaves the old
// pair in place. The writer is freed on success and on failure.
gint procmsg_write_cache_close(ProcmsgCacheWriter *writer)
{
	return_val_if_fail(writer != NULL, -1);

	const std::string cache_tmp = tmp_of(writer->cache_path);
	const std::string mark_tmp = tmp_of(writer->mark_path);
	bool cache_ok = finish_tmp(writer->cache_fp, cache_tmp);
	bool mark_ok = finish_tmp(writer->mark_fp, mark_tmp);
	gint ret = 0;
	if (!cache_ok || !mark_ok) {
		unlink(cache_tmp.c_str());
		unlink(mark_tmp.c_str());
		ret = -1;
	} else {
		if (rename(cache_tmp.c_str(), writer->cache_path) < 0) {
			FILE_OP_ERROR(cache_tmp.c_str(), "rename");
			unlink(cache_tmp.c_str());
			ret = -1;
		}
		// Tried even when the first rename failed; -1 then means that at least one old file
		// stayed.
		if (rename(mark_tmp.c_str(), writer->mark_path) < 0) {
			FILE_OP_ERROR(mark_tmp.c_str(), "rename");
			unlink(mark_tmp.c_str());
			ret = -1;
		}
	}
	writer_free(writer);
	return ret;
}

// Gives up the new files and leaves the old ones untouched; the writer can't be used afterwards.
void procmsg_write_cache_revert(ProcmsgCacheWriter *writer)
{
	return_if_fail(writer != NULL);
	fclose(writer->cache_fp);
	fclose(writer->mark_fp);
	unlink(tmp_of(writer->cache_path).c_str());
	unlink(tmp_of(writer->mark_path).c_str());
	writer_free(writer);
}

// Write errors are not looked at in the loop: the close finds them and returns -1. An empty list
// gives files that hold only their version words.
gint procmsg_write_cache_list(FolderItem *item, GSList *mlist)
{
	ProcmsgCacheWriter *writer = procmsg_write_cache_open(item);
	if (!writer)
		return -1;
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		procmsg_write_cache(msginfo, writer->cache_fp);
		procmsg_write_flags(msginfo, writer->mark_fp);
	}
	return procmsg_write_cache_close(writer);
}
