/*
 * Keeps mail folders as directories in which each message is a file named by its number. The
 * mh_class table hands the functions to the general folder code. Adding, moving and copying meet
 * in place_into, which tries last_num + 1 and does not replace an existing file; last_num is the
 * shared state, set by mh_scan_folder from the highest number in the directory and raised by the
 * callers of place_into. Listing joins the message cache with the directory, and the tree
 * functions build, rename and remove FolderItems along with their directories.
 */
#include "mail/mh.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/utils.h"
#include "mail/procheader.h"
#include "mail/procmsg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

struct DirCloser {
	void operator()(DIR *dp) const { closedir(dp); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct GFreer {
	void operator()(char *p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreer>;

// An empty result stands for no path. Callers test for it first, since "" joined with "/5" would
// name a file in the root directory.
std::string item_dir(FolderItem *item)
{
	GCharPtr dir(folder_item_get_path(item));
	return dir ? std::string(dir.get()) : std::string();
}

std::string msg_path(const std::string &dir, long num)
{
	return dir + G_DIR_SEPARATOR_S + std::to_string(num);
}

// A numbered entry that is a regular file; the status is read only when
// the directory entry cannot tell (links, file systems without types).
bool entry_is_regular(DIR *dp, const struct dirent *d, struct stat *st)
{
	// A caller that passes st needs its size and time, so the shortcut is only for null.
	if (!st && d->d_type == DT_REG)
		return true;
	struct stat local;
	if (!st)
		st = &local;
	// Flag 0 follows links, so a link to a regular file counts as a message; dirfd makes the bare
	// entry name enough.
	if (fstatat(dirfd(dp), d->d_name, st, 0) < 0) {
		FILE_OP_ERROR(d->d_name, "stat");
		return false;
	}
	return S_ISREG(st->st_mode);
}

MsgFlags flags_for(FolderItem *item)
{
	MsgFlags flags = {MSG_NEW | MSG_UNREAD, 0};
	if (item->stype == F_QUEUE)
		MSG_SET_TMP_FLAGS(flags, MSG_QUEUED);
	else if (item->stype == F_DRAFT)
		MSG_SET_TMP_FLAGS(flags, MSG_DRAFT);
	return flags;
}

// The size and time stored here are what mh_is_msg_changed later compares with the file. Without
// st the parser's values stay.
MsgInfo *parse_with_stat(const char *file, FolderItem *item, int num, const struct stat *st)
{
	MsgInfo *msginfo = procheader_parse(file, flags_for(item), FALSE);
	if (!msginfo)
		return nullptr;
	msginfo->msgnum = (guint)num;
	msginfo->folder = item;
	if (st) {
		msginfo->size = (int)st->st_size;
		msginfo->mtime = st->st_mtime;
	}
	return msginfo;
}

// Counts and the highest number over the numbered regular files.
bool count_messages(const std::string &dir, int *count, int *max)
{
	// Files 1, 2 and 7 give a count of 3 and a maximum of 7. When the directory cannot be opened
	// the outputs are left untouched.
	DirPtr dp(opendir(dir.c_str()));
	if (!dp) {
		FILE_OP_ERROR(dir.c_str(), "opendir");
		return false;
	}
	*count = 0;
	*max = 0;
	while (struct dirent *d = readdir(dp.get())) {
		int num = to_number(d->d_name);
		if (num < 0 || !entry_is_regular(dp.get(), d, nullptr))
			continue;
		(*count)++;
		if (num > *max)
			*max = num;
	}
	return true;
}

void set_counts(FolderItem *item, const std::string &dir, int files)
{
	// An empty folder has zero counts whatever its mark file still holds, so that file is not
	// read.
	if (files == 0) {
		item->new_msgs = item->unread = item->total = 0;
		return;
	}
	gint n, u, t;
	procmsg_get_mark_sum(dir.c_str(), &n, &u, &t);
	// Files the mark file does not know are new and unread.
	if (t < files) {
		// With 10 files and a mark file that knows 8, of which 1 is new and 3 unread, the result
		// is 3 new and 5 unread; total is the number of files either way.
		n += files - t;
		u += files - t;
	}
	item->new_msgs = n;
	item->unread = u;
	item->total = files;
}

// EXISTS is kept apart from FAIL because place_into answers it with another number and gives up on
// the other.
enum class Placed { OK, EXISTS, FAIL };

// Copies src to a target that must not exist yet (O_EXCL); with sync the
// copy is on disk before this returns. A failed copy leaves no target.
Placed copy_exclusive(const char *src, const char *target, bool sync)
{
	int in = open(src, O_RDONLY | O_CLOEXEC);
	if (in < 0) {
		FILE_OP_ERROR(src, "open");
		return Placed::FAIL;
	}
	int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (out < 0) {
		// Saved because the error report and close may change errno.
		int err = errno;
		if (err != EEXIST)
			FILE_OP_ERROR(target, "open");
		close(in);
		return err == EEXIST ? Placed::EXISTS : Placed::FAIL;
	}
	bool ok = true;
	char buf[65536];
	for (;;) {
		ssize_t n = read(in, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			FILE_OP_ERROR(src, "read");
			ok = false;
			break;
		}
		if (n == 0)
			break;
		// write may take less than asked: if 40000 of 65536 bytes go out, the next turn writes the
		// other 25536.
		for (ssize_t done = 0; done < n;) {
			ssize_t w = write(out, buf + done, (size_t)(n - done));
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0) {
				FILE_OP_ERROR(target, "write");
				ok = false;
				break;
			}
			done += w;
		}
		if (!ok)
			break;
	}
	if (ok && sync && fsync(out) < 0) {
		FILE_OP_ERROR(target, "fsync");
		ok = false;
	}
	if (close(out) < 0) {
		FILE_OP_ERROR(target, "close");
		ok = false;
	}
	close(in);
	if (!ok) {
		// O_EXCL proves that this call made the target, so removing it destroys nothing older.
		unlink(target);
		return Placed::FAIL;
	}
	return Placed::OK;
}

// Moves src to target without ever replacing a file there: an atomic
// no-replace rename, else link and unlink, else (another file system) a
// synced copy before the source goes.
Placed move_exclusive(const char *src, const char *target)
{
	if (renameat2(AT_FDCWD, src, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
		return Placed::OK;
	if (errno == EEXIST)
		return Placed::EXISTS;
	// EXDEV means two file systems. link cannot cross them either, so that case goes straight to
	// the copy.
	if (errno != EXDEV) {
		if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
			FILE_OP_ERROR(src, "rename");
			return Placed::FAIL;
		}
		// No RENAME_NOREPLACE on this file system.
		if (link(src, target) == 0) {
			// Source and target are now two names of one file; if the source name cannot go, the
			// new one is taken back, so the message does not appear twice.
			if (unlink(src) == 0)
				return Placed::OK;
			FILE_OP_ERROR(src, "unlink");
			unlink(target);
			return Placed::FAIL;
		}
		if (errno == EEXIST)
			return Placed::EXISTS;
	}
	Placed r = copy_exclusive(src, target, true);
	if (r != Placed::OK)
		return r;
	if (unlink(src) < 0) {
		// Both copies would otherwise stay: keep the source only.
		FILE_OP_ERROR(src, "unlink");
		unlink(target);
		return Placed::FAIL;
	}
	return Placed::OK;
}

enum class Xfer { ADD_LINK, MOVE, COPY };

// Puts one file into dest under the next free number, rescanning when the
// number turns out to be taken. The new number, or -1.
gint place_into(Folder *folder, FolderItem *dest, const std::string &dest_dir, const char *src,
		Xfer kind)
{
	// On success the number is returned but last_num is left to the caller. One first try and up
	// to MH_NUMBER_RETRIES more are made; only a taken number leads to another.
	for (int attempt = 0; attempt <= MH_NUMBER_RETRIES; attempt++) {
		if (dest->last_num >= G_MAXINT)
			return -1;
		gint num = dest->last_num + 1;
		std::string target = msg_path(dest_dir, num);
		Placed r;
		switch (kind) {
		case Xfer::ADD_LINK:
			// A link needs no data copied, and the source is still there for mh_add_msg to remove
			// or keep. Where link is not possible, the copy is synced, since the source may be
			// removed next.
			if (link(src, target.c_str()) == 0)
				r = Placed::OK;
			else if (errno == EEXIST)
				r = Placed::EXISTS;
			else
				r = copy_exclusive(src, target.c_str(), true);
			break;
		case Xfer::MOVE:
			r = move_exclusive(src, target.c_str());
			break;
		case Xfer::COPY:
		default:
			r = copy_exclusive(src, target.c_str(), false);
			break;
		}
		if (r == Placed::OK)
			return num;
		if (r == Placed::FAIL)
			return -1;
		// Someone else took the number since the last scan.
		debug_print("%s already exists; rescanning\n", target.c_str());
		// With last_num 7 and file 8 taken, a scan that finds 12 makes the next try 13; one that
		// finds 7 again, because 8 has gone, sets 8 and the next try is 9.
		gint before = dest->last_num;
		mh_scan_folder(folder, dest);
		if (dest->last_num < num)
			dest->last_num = num;  // the file vanished again: step past it
		if (dest->last_num < before)
			dest->last_num = before;
	}
	return -1;
}

// The cheap check of an unchanged folder's cache: the directory's numbered
// entries are exactly the cached numbers (a cache cut at a record boundary,
// or one left from other files, looks whole otherwise). Only the directory
// is read, no message file.
bool numbers_match_directory(const std::string &dir, GSList *mlist)
{
	// mh_get_msg_list calls this only with a list that is not empty, and elsewhere allows for a
	// null table; keep that test before the call.
	GHashTable *table = procmsg_msg_hash_table_create(mlist);
	guint cached = g_hash_table_size(table);
	guint found = 0;
	bool match = true;
	DirPtr dp(opendir(dir.c_str()));
	if (!dp)
		match = false;
	while (match && dp) {
		struct dirent *d = readdir(dp.get());
		if (!d)
			break;
		int num = to_number(d->d_name);
		if (num < 0 || d->d_type == DT_DIR)
			continue;
		if (!g_hash_table_contains(table, GUINT_TO_POINTER((guint)num)))
			match = false;
		found++;
	}
	g_hash_table_destroy(table);
	// Both tests are needed: with 1, 2, 3 cached and 1, 2 on disk each entry is found, but 2 is
	// not 3.
	return match && found == cached;
}

bool scan_if_needed(Folder *folder, FolderItem *dest)
{
	// A negative last_num means not scanned yet. mh_scan_folder leaves it so when the directory
	// cannot be read, and that is the failure reported here.
	if (dest->last_num < 0)
		mh_scan_folder(folder, dest);
	return dest->last_num >= 0;
}

// The shared body of the four move and copy slots. last_new receives the
// number of the last message transferred.
gint transfer_msgs(Folder *folder, FolderItem *dest, GSList *msglist, bool move, gint *last_new)
{
	// Stops at the first message that fails; those before it stay transferred and the result is
	// -1. With nothing to transfer the result is dest's last_num, not an error.
	if (!scan_if_needed(folder, dest))
		return -1;
	std::string dest_dir = item_dir(dest);
	if (dest_dir.empty())
		return -1;

	FILE *mark_fp = procmsg_open_mark_file(dest_dir.c_str(), TRUE);
	if (!mark_fp)
		log_warning(_("Can't open mark file.\n"));
	const bool clear_flags = dest->stype == F_OUTBOX || dest->stype == F_QUEUE ||
				 dest->stype == F_DRAFT || dest->stype == F_TRASH;

	bool stopped = false;
	for (GSList *cur = msglist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (!msginfo)
			continue;
		if (msginfo->folder == dest) {
			log_warning(_("the src folder is identical to the dest.\n"));
			continue;
		}
		GCharPtr src(procmsg_get_message_file_path(msginfo));
		if (!src) {
			stopped = true;
			break;
		}
		debug_print(move ? "Moving message %s%c%d to %s ...\n"
				 : "Copying message %s%c%d to %s ...\n",
			    msginfo->folder && msginfo->folder->path ? msginfo->folder->path : "",
			    G_DIR_SEPARATOR, (int)msginfo->msgnum, dest->path ? dest->path : "");
		gint num = place_into(folder, dest, dest_dir, src.get(), move ? Xfer::MOVE : Xfer::COPY);
		if (num < 0) {
			stopped = true;
			break;
		}
		// Raised after each message, so that the next one gets the next number.
		dest->last_num = num;
		if (last_new)
			*last_new = num;
		if (mark_fp) {
			// A copy of the struct, so the caller's message keeps its own number and flags. It
			// shares the pointers inside and must not be freed.
			MsgInfo rec = *msginfo;
			rec.msgnum = (guint)num;
			if (clear_flags)
				MSG_UNSET_PERM_FLAGS(rec.flags, MSG_NEW | MSG_UNREAD | MSG_DELETED);
			procmsg_write_flags(&rec, mark_fp);
			// Each record on its own: a crash later keeps the earlier ones.
			fflush(mark_fp);
		}
	}
	if (mark_fp && fclose(mark_fp) != 0)
		FILE_OP_ERROR(MARK_FILE, "fclose");
	return stopped ? -1 : dest->last_num;
}

gint transfer_one(Folder *folder, FolderItem *dest, MsgInfo *msginfo, bool move)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(msginfo != NULL, -1);
	// Checked here as well, because transfer_msgs only skips such a message and would report
	// success.
	if (msginfo->folder == dest) {
		log_warning(_("the src folder is identical to the dest.\n"));
		return -1;
	}
	GSList one = {msginfo, nullptr};
	gint num = -1;
	if (transfer_msgs(folder, dest, &one, move, &num) < 0)
		return -1;
	return num;
}

// Keeps a new folder directly below its parent: ".." or "a/b" would lead elsewhere.
bool is_safe_name(const char *name)
{
	return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
	       !strchr(name, G_DIR_SEPARATOR);
}

// Makes a directory of mode 0700 unless one is there. false on failure.
bool make_folder_dir(const std::string &path, const char *name)
{
	if (is_dir_exist(path.c_str()))
		return true;
	struct stat st;
	// lstat does not follow links, so a dangling one also counts as something in the way.
	if (lstat(path.c_str(), &st) == 0) {
		log_warning(_("File `%s' already exists.\nCan't create folder."), name);
		return false;
	}
	if (mkdir(path.c_str(), S_IRWXU) < 0) {
		FILE_OP_ERROR(path.c_str(), "mkdir");
		return false;
	}
	// The umask can take bits off the mode given to mkdir; chmod sets 0700 exactly.
	if (chmod(path.c_str(), S_IRWXU) < 0)
		FILE_OP_ERROR(path.c_str(), "chmod");
	return true;
}

struct TreeScan {
	Folder *folder;
	// Device and inode identify a directory whatever path or link led to it, which keeps a link
	// cycle from recursing without end.
	std::set<std::pair<dev_t, ino_t>> visited;
};

// Adds an item and a node for each subdirectory it enters, depth first, and counts the numbered
// entries on the way. last_num is not set here; mh_scan_folder does that.
void scan_tree_recursive(TreeScan &ts, FolderItem *item, GNode *node, const std::string &dir)
{
	DirPtr dp(opendir(dir.c_str()));
	if (!dp) {
		FILE_OP_ERROR(item->path ? item->path : dir.c_str(), "opendir");
		return;
	}
	debug_print("scanning %s ...\n", item->path ? item->path : dir.c_str());
	Folder *folder = ts.folder;
	if (folder->ui_func)
		folder->ui_func(folder, item, folder->ui_func_data);

	int files = 0;
	while (struct dirent *d = readdir(dp.get())) {
		if (d->d_name[0] == '.')
			continue;
		std::string full = dir + G_DIR_SEPARATOR_S + d->d_name;
		// Paths are relative to the root item, whose own path is null: "work" on the first level,
		// "work/a" below it.
		std::string path = item->path ? std::string(item->path) + G_DIR_SEPARATOR_S + d->d_name
					      : std::string(d->d_name);
		struct stat st;
		if (stat(full.c_str(), &st) < 0) {
			FILE_OP_ERROR(path.c_str(), "stat");
			continue;
		}
		if (S_ISDIR(st.st_mode)) {
			if (mh_is_maildir(full.c_str()))
				continue;
			if (!ts.visited.insert({st.st_dev, st.st_ino}).second)
				continue;  // seen already: a link back up, or a second link
			FolderItem *child = folder_item_new(d->d_name, path.c_str());
			child->parent = item;
			child->folder = folder;
			GNode *cnode = g_node_append_data(node, child);
			// Only the root has no parent, so the special names count on the first level only; the
			// same name deeper down is an ordinary folder.
			if (!item->parent) {
				struct {
					const char *name;
					SpecialFolderItemType stype;
					FolderItem **slot;
				} specials[] = {
					{DEFAULT_INBOX, F_INBOX, &folder->inbox},
					{DEFAULT_OUTBOX, F_OUTBOX, &folder->outbox},
					{DEFAULT_DRAFT, F_DRAFT, &folder->draft},
					{DEFAULT_QUEUE, F_QUEUE, &folder->queue},
					{DEFAULT_TRASH, F_TRASH, &folder->trash},
				};
				for (auto &sp : specials) {
					if (strcmp(d->d_name, sp.name) == 0) {
						child->stype = sp.stype;
						*sp.slot = child;
					}
				}
			}
			scan_tree_recursive(ts, child, cnode, full);
		} else if (to_number(d->d_name) >= 0) {
			files++;
		}
	}
	if (item->parent)
		set_counts(item, dir, files);
}

// Run by g_node_traverse on the renamed folder and everything below it; TRUE stops the walk, FALSE
// goes on.
gboolean rename_folder_func(GNode *node, gpointer data)
{
	auto *paths = static_cast<std::pair<std::string, std::string> *>(data);
	auto *item = static_cast<FolderItem *>(node->data);
	const std::string &oldpath = paths->first;
	const std::string &newpath = paths->second;
	if (!item->path || strncmp(item->path, oldpath.c_str(), oldpath.size()) != 0) {
		log_warning(_("path doesn't match: %s, %s\n"), oldpath.c_str(),
			    item->path ? item->path : "(null)");
		return TRUE;
	}
	const char *rest = item->path + oldpath.size();
	while (*rest == G_DIR_SEPARATOR)
		rest++;
	// Renaming "work" to "job" turns "work/a" into rest "a" and "job/a", and "work" itself into an
	// empty rest and "job". The new path must be built before the g_free, as rest points into the
	// old one.
	std::string path = *rest ? newpath + G_DIR_SEPARATOR_S + rest : newpath;
	g_free(item->path);
	item->path = g_strdup(path.c_str());
	return FALSE;
}

// A relative rootpath such as "Mail" is taken below the home directory; an empty result means none
// is set.
std::string root_dir(Folder *folder)
{
	const char *root = static_cast<LocalFolder *>(folder)->rootpath;
	if (!root || !*root)
		return std::string();
	if (root[0] == G_DIR_SEPARATOR)
		return root;
	return std::string(get_home_dir()) + G_DIR_SEPARATOR_S + root;
}

const FolderClass mh_class = {
	.get_msg_list = mh_get_msg_list,
	.fetch_msg = mh_fetch_msg,
	.add_msg = mh_add_msg,
	.move_msg = mh_move_msg,
	.move_msgs_with_dest = mh_move_msgs_with_dest,
	.copy_msg = mh_copy_msg,
	.copy_msgs_with_dest = mh_copy_msgs_with_dest,
	.remove_msg = mh_remove_msg,
	.remove_all_msg = mh_remove_all_msg,
	.is_msg_changed = mh_is_msg_changed,
	.scan = mh_scan_folder,
	.scan_tree = mh_scan_tree,
	.create_tree = mh_create_tree,
	.create_folder = mh_create_folder,
	.rename_folder = mh_rename_folder,
	.remove_folder = mh_remove_folder,
	.destroy = nullptr,
};

}  // namespace

void mh_register_class(void)
{
	folder_register_class(F_MH, &mh_class);
}

const FolderClass *mh_get_class(void)
{
	return &mh_class;
}

// The list comes about in one of three ways: the cache as it is when folder and numbers are
// unchanged, the cache cleaned of changed entries plus the files it lacks, or, without use_cache,
// every message file parsed.
GSList *mh_get_msg_list(Folder *folder, FolderItem *item, gboolean use_cache)
{
	return_val_if_fail(folder != NULL, nullptr);
	return_val_if_fail(item != NULL, nullptr);

	std::string dir = item_dir(item);
	if (dir.empty())
		return nullptr;

	// A directory time in the current second may still change within that
	// second without showing: such a time is never taken as "unchanged"
	// and is not recorded.
	const time_t now = time(nullptr);
	bool changed = true;
	struct stat st;
	if (stat(dir.c_str(), &st) < 0) {
		FILE_OP_ERROR(dir.c_str(), "stat");
	} else if (st.st_mtime == item->mtime && st.st_mtime < now) {
		debug_print("Folder is not modified.\n");
		changed = false;
	} else {
		// A directory changed at second 100 and listed in that second is recorded as 0. A listing
		// at 105 finds 100 against 0, treats it as changed and records 100; the next one can use
		// the cache.
		item->mtime = st.st_mtime < now ? st.st_mtime : 0;
	}

	GSList *mlist;
	if (use_cache) {
		ProcmsgCacheStatus status;
		mlist = procmsg_read_cache_full(item, changed, &status);
		bool trusted = !changed && status == PROCMSG_CACHE_OK && mlist &&
			       numbers_match_directory(dir, mlist);
		if (!trusted) {
			if (!changed) {
				// Taken unchecked above: keep only what still matches.
				GSList *kept = nullptr;
				for (GSList *cur = mlist; cur; cur = cur->next) {
					auto *msginfo = static_cast<MsgInfo *>(cur->data);
					if (mh_is_msg_changed(folder, item, msginfo))
						procmsg_msginfo_free(msginfo);
					else
						kept = g_slist_prepend(kept, msginfo);
				}
				g_slist_free(mlist);
				mlist = g_slist_reverse(kept);
			}
			// The cached numbers tell mh_get_uncached_msgs what to skip. With a null table it
			// skips none.
			GHashTable *table = procmsg_msg_hash_table_create(mlist);
			GSList *fresh = mh_get_uncached_msgs(table, item);
			if (table)
				g_hash_table_destroy(table);
			mlist = g_slist_concat(mlist, fresh);
		}
	} else {
		mlist = mh_get_uncached_msgs(nullptr, item);
	}

	procmsg_set_flags(mlist, item);
	return mlist;
}

GSList *mh_get_uncached_msgs(GHashTable *table, FolderItem *item)
{
	return_val_if_fail(item != NULL, nullptr);
	std::string dir = item_dir(item);
	if (dir.empty())
		return nullptr;
	DirPtr dp(opendir(dir.c_str()));
	if (!dp) {
		FILE_OP_ERROR(item->path ? item->path : dir.c_str(), "opendir");
		return nullptr;
	}

	GSList *mlist = nullptr;
	std::string path;
	while (struct dirent *d = readdir(dp.get())) {
		int num = to_number(d->d_name);
		if (num < 0)
			continue;
		// Tested before the status call, so a known message costs no file access.
		if (table && g_hash_table_contains(table, GUINT_TO_POINTER((guint)num)))
			continue;
		struct stat st;
		if (!entry_is_regular(dp.get(), d, &st))
			continue;
		path = dir + G_DIR_SEPARATOR_S + d->d_name;
		MsgInfo *msginfo = parse_with_stat(path.c_str(), item, num, &st);
		if (msginfo)
			mlist = g_slist_prepend(mlist, msginfo);
	}
	return g_slist_sort(mlist, procmsg_cmp_msgnum_for_sort);
}

MsgInfo *mh_parse_msg(const char *file, FolderItem *item)
{
	return_val_if_fail(file != NULL, nullptr);
	return_val_if_fail(item != NULL, nullptr);

	const char *base = strrchr(file, G_DIR_SEPARATOR);
	base = base ? base + 1 : file;
	int num = to_number(base);
	struct stat st;
	bool have_stat = stat(file, &st) == 0;
	if (!have_stat)
		FILE_OP_ERROR(file, "stat");
	// A file whose name is no number gets 0: "/tmp/12" gives 12, "/tmp/note" gives 0. When its
	// status cannot be read, parsing is still tried.
	MsgInfo *msginfo = parse_with_stat(file, item, num < 0 ? 0 : num, have_stat ? &st : nullptr);
	return msginfo;
}

gboolean mh_is_maildir(const char *path)
{
	return_val_if_fail(path != NULL, FALSE);
	for (const char *sub : {"new", "cur", "tmp"}) {
		std::string p = std::string(path) + G_DIR_SEPARATOR_S + sub;
		struct stat st;
		if (stat(p.c_str(), &st) < 0 || !S_ISDIR(st.st_mode))
			return FALSE;
	}
	return TRUE;
}

// The path is a new string that the caller frees with g_free; null when the file is not there.
char *mh_fetch_msg(Folder *, FolderItem *item, gint num)
{
	return_val_if_fail(item != NULL, nullptr);
	if (num < 0)
		return nullptr;
	std::string dir = item_dir(item);
	if (dir.empty())
		return nullptr;
	std::string path = msg_path(dir, num);
	if (!file_exist(path.c_str(), FALSE))
		return nullptr;
	return g_strdup(path.c_str());
}

gint mh_add_msg(Folder *folder, FolderItem *dest, const char *file, gboolean remove_source)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(file != NULL, -1);

	if (!scan_if_needed(folder, dest))
		return -1;
	std::string dir = item_dir(dest);
	if (dir.empty())
		return -1;

	gint num = place_into(folder, dest, dir, file, Xfer::ADD_LINK);
	if (num < 0) {
		log_warning(_("can't copy message %s to %s\n"), file,
			    msg_path(dir, dest->last_num + 1).c_str());
		return -1;
	}
	// The message is filed by now, so a source that cannot be removed is only logged.
	if (remove_source && unlink(file) < 0)
		FILE_OP_ERROR(file, "unlink");
	dest->last_num = num;
	return num;
}

gint mh_move_msg(Folder *folder, FolderItem *dest, MsgInfo *msginfo)
{
	return transfer_one(folder, dest, msginfo, true);
}

gint mh_copy_msg(Folder *folder, FolderItem *dest, MsgInfo *msginfo)
{
	return transfer_one(folder, dest, msginfo, false);
}

gint mh_move_msgs_with_dest(Folder *folder, FolderItem *dest, GSList *msglist)
{
	return_val_if_fail(dest != NULL, -1);
	return transfer_msgs(folder, dest, msglist, true, nullptr);
}

gint mh_copy_msgs_with_dest(Folder *folder, FolderItem *dest, GSList *msglist)
{
	return_val_if_fail(dest != NULL, -1);
	return transfer_msgs(folder, dest, msglist, false, nullptr);
}

gint mh_remove_msg(Folder *folder, FolderItem *item, gint num)
{
	return_val_if_fail(item != NULL, -1);
	// last_num must come from an earlier scan: while it is negative, every number is refused. It
	// is not lowered after the removal, so the number is not given out again before the next scan.
	return_val_if_fail(num > 0 && num <= item->last_num, -1);

	GCharPtr file(mh_fetch_msg(folder, item, num));
	return_val_if_fail(file != NULL, -1);
	if (unlink(file.get()) < 0) {
		FILE_OP_ERROR(file.get(), "unlink");
		return -1;
	}
	return 0;
}

gint mh_remove_all_msg(Folder *, FolderItem *item)
{
	return_val_if_fail(item != NULL, -1);
	std::string dir = item_dir(item);
	return_val_if_fail(!dir.empty(), -1);
	return remove_all_numbered_files(dir.c_str());
}

gboolean mh_is_msg_changed(Folder *, FolderItem *item, MsgInfo *msginfo)
{
	return_val_if_fail(item != NULL, TRUE);
	return_val_if_fail(msginfo != NULL, TRUE);
	std::string dir = item_dir(item);
	// Any doubt, here or when the file has no status, counts as changed, so the message is read
	// again rather than kept stale.
	if (dir.empty())
		return TRUE;
	struct stat st;
	std::string path = msg_path(dir, msginfo->msgnum);
	if (stat(path.c_str(), &st) < 0)
		return TRUE;
	return st.st_size != (off_t)msginfo->size || st.st_mtime != msginfo->mtime;
}

void mh_scan_folder(Folder *folder, FolderItem *item)
{
	return_if_fail(folder != NULL);
	return_if_fail(item != NULL);

	debug_print("mh_scan_folder(): Scanning %s ...\n", item->path ? item->path : "");
	std::string dir = item_dir(item);
	// The early returns leave last_num and the counts as they were; scan_if_needed relies on that
	// to see a failure.
	if (dir.empty())
		return;
	if (!is_dir_exist(dir.c_str()))
		return;
	if (folder->ui_func)
		folder->ui_func(folder, item, folder->ui_func_data);

	int files = 0, max = 0;
	if (!count_messages(dir, &files, &max))
		return;
	set_counts(item, dir, files);
	debug_print("Last number in dir %s = %d\n", item->path ? item->path : "", max);
	// 0 for an empty folder, so its first message becomes 1. The value can also fall, when the
	// highest files are gone.
	item->last_num = max;
}

void mh_scan_tree(Folder *folder)
{
	return_if_fail(folder != NULL);
	return_if_fail(folder->type == F_MH);

	folder_tree_destroy(folder);
	FolderItem *root = folder_item_new(folder->name, nullptr);
	root->folder = folder;
	folder->node = g_node_new(root);

	std::string dir = root_dir(folder);
	if (dir.empty() || !is_dir_exist(dir.c_str()))
		return;
	TreeScan ts{folder, {}};
	struct stat st;
	// The root is entered too, so that a link back to it does not become a folder.
	if (stat(dir.c_str(), &st) == 0)
		ts.visited.insert({st.st_dev, st.st_ino});
	scan_tree_recursive(ts, root, folder->node, dir);
}

gint mh_create_tree(Folder *folder)
{
	return_val_if_fail(folder != NULL, -1);
	return_val_if_fail(folder->type == F_MH, -1);

	std::string root = root_dir(folder);
	return_val_if_fail(!root.empty(), -1);
	if (!make_folder_dir(root, static_cast<LocalFolder *>(folder)->rootpath))
		return -1;
	// Directories that are there already are accepted, so this can be run again on an existing
	// tree.
	for (const char *name : {DEFAULT_INBOX, DEFAULT_OUTBOX, DEFAULT_QUEUE, DEFAULT_DRAFT,
				 DEFAULT_TRASH})
		if (!make_folder_dir(root + G_DIR_SEPARATOR_S + name, name))
			return -1;
	return 0;
}

FolderItem *mh_create_folder(Folder *, FolderItem *parent, const char *name)
{
	return_val_if_fail(parent != NULL, nullptr);
	return_val_if_fail(is_safe_name(name), nullptr);

	std::string parent_dir = item_dir(parent);
	if (parent_dir.empty())
		return nullptr;
	std::string dir = parent_dir + G_DIR_SEPARATOR_S + name;
	// An existing directory is a failure here, unlike in make_folder_dir.
	if (mkdir(dir.c_str(), S_IRWXU) < 0) {
		FILE_OP_ERROR(dir.c_str(), "mkdir");
		return nullptr;
	}
	if (chmod(dir.c_str(), S_IRWXU) < 0)
		FILE_OP_ERROR(dir.c_str(), "chmod");

	std::string path = parent->path ? std::string(parent->path) + G_DIR_SEPARATOR_S + name
					: std::string(name);
	FolderItem *item = folder_item_new(name, path.c_str());
	folder_item_append(parent, item);
	return item;
}

gint mh_rename_folder(Folder *folder, FolderItem *item, const char *name)
{
	return_val_if_fail(folder != NULL, -1);
	return_val_if_fail(item != NULL, -1);
	return_val_if_fail(item->path != NULL, -1);
	return_val_if_fail(is_safe_name(name), -1);

	std::string olddir = item_dir(item);
	if (olddir.empty())
		return -1;
	GCharPtr parent_dir(g_path_get_dirname(olddir.c_str()));
	std::string newdir = std::string(parent_dir.get()) + G_DIR_SEPARATOR_S + name;
	// Never over another folder's (even empty) directory.
	int r = renameat2(AT_FDCWD, olddir.c_str(), AT_FDCWD, newdir.c_str(), RENAME_NOREPLACE);
	// File systems without RENAME_NOREPLACE: look for the target first, and set errno so that the
	// report below names the reason.
	if (r < 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
		struct stat st;
		if (lstat(newdir.c_str(), &st) == 0)
			errno = EEXIST;
		else
			r = rename(olddir.c_str(), newdir.c_str());
	}
	if (r < 0) {
		FILE_OP_ERROR(olddir.c_str(), "rename");
		return -1;
	}

	// A copy, since rename_folder_func frees item->path while the old path is still needed for the
	// folders below.
	std::string oldpath = item->path;
	const char *slash = strrchr(item->path, G_DIR_SEPARATOR);
	std::string newpath = slash ? std::string(item->path, (size_t)(slash - item->path)) +
					      G_DIR_SEPARATOR_S + name
				    : std::string(name);
	g_free(item->name);
	item->name = g_strdup(name);

	GNode *node = folder->node
		? g_node_find(folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, item)
		: nullptr;
	// The walk starts at the folder itself, so item->path is replaced there too; an item outside
	// the tree has just its own path changed.
	if (node) {
		std::pair<std::string, std::string> paths{oldpath, newpath};
		g_node_traverse(node, G_PRE_ORDER, G_TRAVERSE_ALL, -1, rename_folder_func, &paths);
	} else {
		g_free(item->path);
		item->path = g_strdup(newpath.c_str());
	}
	return 0;
}

gint mh_remove_folder(Folder *, FolderItem *item)
{
	return_val_if_fail(item != NULL, -1);
	return_val_if_fail(item->path != NULL, -1);

	std::string dir = item_dir(item);
	if (dir.empty())
		return -1;
	// The item goes only after its directory, so a failed removal leaves the folder in the tree.
	if (remove_dir_recursive(dir.c_str()) < 0) {
		log_warning(_("can't remove directory `%s'\n"), dir.c_str());
		return -1;
	}
	folder_item_remove(item);
	return 0;
}
