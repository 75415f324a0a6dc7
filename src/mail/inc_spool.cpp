/*
 * Moves mail out of the user's spool into a folder. Control runs through get_spool: it looks for
 * mail, takes the locks, copies the spool to a temporary file, passes that copy to the registered
 * reader and cuts the spool when the reader reports no failure. One SpoolLock carries the locks,
 * and its descriptor also serves for reading and cutting. The byte count from copy_spool tells
 * empty_spool what may go.
 */
#include "mail/inc_spool.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/inc_pop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Spool bytes are moved through a buffer of this size.
constexpr size_t SPOOL_COPY_BUFSIZE = 65536;

// The three locks on one spool, released in reverse order.
struct SpoolLock {
	// -1 while the spool is not open. Closing any other descriptor of the spool in this process
	// would also drop the fcntl lock, so copying and emptying use this one.
	int fd = -1;
	std::string dotlock;  // empty when none was made
};

// Works on a partly taken lock, which is how spool_lock backs out of a failure: parts not taken
// are skipped, and both fields are reset, so a second call does nothing.
void spool_unlock(SpoolLock *lk)
{
	if (!lk->dotlock.empty() && unlink(lk->dotlock.c_str()) < 0)
		FILE_OP_ERROR(lk->dotlock.c_str(), "unlink");
	lk->dotlock.clear();
	if (lk->fd >= 0) {
		// Closing drops the fcntl and flock locks.
		if (close(lk->fd) < 0)
			perror("close");
		lk->fd = -1;
	}
}

// A lock file next to the spool: TRUE when made, or when the directory
// does not allow one (then the other locks must do); FALSE when another
// program holds it.
bool make_dotlock(const char *mbox, SpoolLock *lk)
{
	std::string path = std::string(mbox) + ".lock";
	// O_EXCL makes creating the file the test itself, so of several programs only one succeeds.
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd < 0) {
		if (errno == EEXIST) {
			log_warning(_("can't lock %s\n"), mbox);
			return false;
		}
		debug_print("no lock file for %s: %s\n", mbox, g_strerror(errno));
		return true;
	}
	char pid[32];
	int n = g_snprintf(pid, sizeof pid, "%d\n", (int)getpid());
	if (write(fd, pid, n) != n)
		FILE_OP_ERROR(path.c_str(), "write");
	close(fd);
	// Set only for a file made here, so spool_unlock does not remove another program's lock file.
	lk->dotlock = path;
	return true;
}

bool spool_lock(const char *mbox, SpoolLock *lk)
{
	if (!make_dotlock(mbox, lk))
		return false;
	lk->fd = open(mbox, O_RDWR | O_CLOEXEC);
	if (lk->fd < 0) {
		FILE_OP_ERROR(mbox, "open");
		spool_unlock(lk);
		return false;
	}
	// Start and length stay 0, which covers the whole file and whatever is appended to it.
	struct flock fl = {};
	fl.l_type = F_WRLCK;
	fl.l_whence = SEEK_SET;
	if (fcntl(lk->fd, F_SETLK, &fl) < 0) {
		perror("fcntl");
		log_warning(_("can't lock %s\n"), mbox);
		spool_unlock(lk);
		return false;
	}
	// On Linux a local file's flock and fcntl locks do not see each other, so both are needed to
	// keep out programs that use just one.
	if (flock(lk->fd, LOCK_EX | LOCK_NB) < 0) {
		perror("flock");
		log_warning(_("can't lock %s\n"), mbox);
		spool_unlock(lk);
		return false;
	}
	return true;
}

// Copies the locked spool into a new file; the number of bytes copied, or
// -1 (the file is removed).
off_t copy_spool(int src, const char *dest_path)
{
	int out = open(dest_path, O_WRONLY | O_TRUNC | O_CLOEXEC);
	if (out < 0) {
		FILE_OP_ERROR(dest_path, "open");
		return -1;
	}
	std::vector<char> buf(SPOOL_COPY_BUFSIZE);
	// Both the read offset and the result: 150000 bytes come as 65536, 65536 and 18928 when reads
	// are full, and the read at 150000 gives 0 and ends the loop.
	off_t done = 0;
	bool ok = true;
	for (;;) {
		ssize_t n = pread(src, buf.data(), buf.size(), done);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			perror("read");
			ok = false;
			break;
		}
		if (n == 0)
			break;
		if (write(out, buf.data(), n) != n) {
			FILE_OP_ERROR(dest_path, "write");
			ok = false;
			break;
		}
		done += n;
	}
	if (ok && fsync(out) < 0) {
		FILE_OP_ERROR(dest_path, "fsync");
		ok = false;
	}
	if (close(out) < 0) {
		FILE_OP_ERROR(dest_path, "close");
		ok = false;
	}
	if (!ok) {
		unlink(dest_path);
		return -1;
	}
	return done;
}

// Empties the spool, keeping whatever arrived after the first `copied`
// bytes (a deliverer that ignored the locks).
void empty_spool(int fd, const char *mbox, off_t copied)
{
	struct stat st;
	off_t keep = 0;
	if (fstat(fd, &st) == 0 && st.st_size > copied) {
		std::vector<char> buf(SPOOL_COPY_BUFSIZE);
		off_t from = copied;
		// With copied 1000 and a size of 1300, bytes 1000 to 1299 move to 0 to 299 and the file is
		// cut to 300. Writes stay `copied` bytes behind the reads, so no unread byte is
		// overwritten.
		while (from < st.st_size) {
			ssize_t n = pread(fd, buf.data(), buf.size(), from);
			if (n <= 0 || pwrite(fd, buf.data(), n, keep) != n) {
				// Leave the spool whole: its messages come again next time.
				FILE_OP_ERROR(mbox, "pwrite");
				return;
			}
			from += n;
			keep += n;
		}
	}
	if (ftruncate(fd, keep) < 0) {
		FILE_OP_ERROR(mbox, "truncate");
		log_warning(_("can't truncate mailbox to zero.\n"));
		return;
	}
	fsync(fd);
}

void update_folder(gpointer key, gpointer, gpointer)
{
	FolderItem *item = static_cast<FolderItem *>(key);
	folder_item_scan(item);
	if (const IncHooks *h = inc_get_hooks(); h->folder_updated)
		h->folder_updated(item);
}

}  // namespace

std::string inc_spool_path(void)
{
	const char *dir = prefs_common.spool_path;
	std::string path = dir && *dir ? dir : "/var/mail";
	path += G_DIR_SEPARATOR_S;
	path += g_get_user_name();
	return path;
}

int inc_spool(void)
{
	std::string mbox = inc_spool_path();
	FolderItem *dest = folder_get_default_inbox();
	return_val_if_fail(dest != NULL, -1);
	return get_spool(dest, mbox.c_str());
}

int get_spool(FolderItem *dest, const char *mbox)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(mbox != NULL, -1);

	struct stat st;
	if (stat(mbox, &st) < 0) {
		if (errno == ENOENT) {
			debug_print("no messages in local mailbox.\n");
			return 0;
		}
		FILE_OP_ERROR(mbox, "stat");
		return -1;
	}
	if (st.st_size == 0) {
		debug_print("no messages in local mailbox.\n");
		return 0;
	}

	const IncFilingHooks *filing = inc_get_filing_hooks();
	if (!filing->proc_mbox) {
		log_warning(_("can't read the local mailbox: no mbox reader\n"));
		return -1;
	}

	SpoolLock lk;
	if (!spool_lock(mbox, &lk))
		return -1;

	std::string tmp = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S "tmpmboxXXXXXX";
	int tfd = mkostemp(tmp.data(), O_CLOEXEC);
	if (tfd < 0) {
		FILE_OP_ERROR(tmp.c_str(), "mkstemp");
		spool_unlock(&lk);
		return -1;
	}
	close(tfd);
	off_t copied = copy_spool(lk.fd, tmp.c_str());
	if (copied < 0) {
		spool_unlock(&lk);
		return -1;
	}

	// Stays null without filtering, which tells the reader to file everything in dest; otherwise
	// the reader enters the folders it used.
	GHashTable *folder_table = nullptr;
	if (prefs_common.filter_on_inc_local)
		folder_table = g_hash_table_new(g_direct_hash, g_direct_equal);

	char *dest_path = folder_item_get_path(dest);
	debug_print("Getting new messages from %s into %s...\n", mbox,
		    dest_path ? dest_path : "");
	g_free(dest_path);
	int msgs = filing->proc_mbox(dest, tmp.c_str(), folder_table);
	unlink(tmp.c_str());

	// On failure the spool keeps its mail for the next run.
	if (msgs >= 0)
		empty_spool(lk.fd, mbox, copied);
	spool_unlock(&lk);

	// Done after a failed run too, since some messages may have been filed before it.
	if (!prefs_common.scan_all_after_inc) {
		if (folder_table)
			g_hash_table_foreach(folder_table, update_folder, nullptr);
		else
			update_folder(dest, nullptr, nullptr);
	}
	if (folder_table)
		g_hash_table_destroy(folder_table);
	return msgs;
}
