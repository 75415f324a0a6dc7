/*
 * Takes mbox files apart into folder messages and writes folders out as mbox files. proc_mbox
 * drives the splitter: mbox_split_init reads the first separator and the line after it into an
 * MboxSplit, and each mbox_split_next writes one message and leaves the next separator and first
 * line there, until pending stays false. Each message passes through a scratch file to its folder,
 * and the folders are synced before the count is returned. proc_mbox takes no lock itself;
 * lock_mbox and unlock_mbox belong together with the same base and type.
 */
#include "mail/mbox.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/account.h"
#include "mail/filter.h"
#include "mail/folder.h"
#include "mail/procmsg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

unsigned (*lock_sleep)(unsigned) = sleep;

// The envelope sender is cut to this length, like the sender of a header.
constexpr size_t MBOX_SENDER_MAX = 8191;

// One whole line with its line end (the last may have none); false at end
// of file.
bool read_line(FILE *fp, std::string &line)
{
	// A blank line still holds its line end, so an empty result can only mean end of file or a
	// read error.
	line.clear();
	int c;
	while ((c = getc_unlocked(fp)) != EOF) {
		line += (char)c;
		if (c == '\n')
			break;
	}
	return !line.empty();
}

bool is_empty_line(const std::string &l)
{
	return !l.empty() && (l[0] == '\r' || l[0] == '\n');
}

bool starts_with(const std::string &l, const char *prefix)
{
	return l.compare(0, strlen(prefix), prefix) == 0;
}

bool is_from_line(const std::string &l)
{
	return starts_with(l, "From ");
}

// "^>+From " (split) or, with allow_none, "^>*From " (export).
bool is_quoted_from(const std::string &l, bool allow_none)
{
	// ">>From x" gives i = 2 and matches either way; "From x" gives i = 0 and matches only with
	// allow_none.
	size_t i = 0;
	while (i < l.size() && l[i] == '>')
		i++;
	return (allow_none || i > 0) && l.compare(i, 5, "From ") == 0;
}

// Writes s without its first `from` bytes; the splitter passes 1 to drop a quoting ">".
bool put(FILE *out, const std::string &s, size_t from = 0)
{
	size_t n = s.size() - from;
	return fwrite_unlocked(s.data() + from, 1, n, out) == n;
}

// The separator must begin with "From ", the 5 characters skipped here. "From joe Mon Jan 1" gives
// "joe"; without a further space the rest of the line is taken and g_strstrip removes its line
// end.
std::string envelope_sender(const std::string &sep)
{
	std::string rest = sep.substr(5);
	size_t sp = rest.find(' ');
	if (sp != std::string::npos)
		rest.resize(sp);
	char *s = g_strdup(rest.c_str());
	g_strstrip(s);
	std::string out = s;
	g_free(s);
	return out;
}

void report_filed(gint count, const char *mbox)
{
	if (count > 0)
		log_warning(_("the first %d message(s) of %s were already filed\n"), count, mbox);
}

// The directory of a folder, for the final sync.
void sync_folder(FolderItem *item)
{
	char *dir = item ? folder_item_get_path(item) : nullptr;
	if (!dir)
		return;
	// syncfs writes out the whole file system that holds the directory, so the new message files
	// and their directory entries are covered without opening each.
	int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0) {
		if (syncfs(fd) < 0)
			FILE_OP_ERROR(dir, "syncfs");
		close(fd);
	}
	g_free(dir);
}

// Lets sync_table_func skip dest, which proc_mbox has synced already.
struct SyncCtx {
	FolderItem *dest;
};

void sync_table_func(gpointer key, gpointer, gpointer data)
{
	auto *item = static_cast<FolderItem *>(key);
	if (item != static_cast<SyncCtx *>(data)->dest)
		sync_folder(item);
}

}  // namespace

void mbox_set_lock_sleep(unsigned (*sleep_func)(unsigned))
{
	lock_sleep = sleep_func ? sleep_func : sleep;
}

gint mbox_split_init(MboxSplit *ctx, FILE *fp, const char *mbox_name)
{
	return_val_if_fail(ctx != NULL, -1);
	return_val_if_fail(fp != NULL, -1);
	if (!mbox_name)
		mbox_name = "";

	ctx->fp = fp;
	ctx->pending = false;
	std::string line;
	bool have;
	// Blank lines before the first separator are skipped, so a file of blank lines fails like an
	// empty one.
	while ((have = read_line(fp, line)) && is_empty_line(line))
		;
	if (!have) {
		log_warning(_("can't read mbox file.\n"));
		return -1;
	}
	if (!is_from_line(line)) {
		log_warning(_("invalid mbox format: %s\n"), mbox_name);
		return -1;
	}
	ctx->sep = line;
	if (!read_line(fp, ctx->first)) {
		log_warning(_("malformed mbox: %s\n"), mbox_name);
		return -1;
	}
	// Set last: after a failed init, pending is false and mbox_split_next returns 0.
	ctx->pending = true;
	return 0;
}

// The end of a message shows only in the start of the next, so this reads ahead: a "From " line
// counts as a separator when a header line or a ">From " line follows it, and is body text when
// other text follows. The separator and the line after it then wait in ctx for the next call.
gint mbox_split_next(MboxSplit *ctx, FILE *out)
{
	return_val_if_fail(ctx != NULL, -1);
	return_val_if_fail(out != NULL, -1);
	if (!ctx->pending)
		return 0;
	// Only a separator found below sets this again, which is how the last message ends the
	// caller's loop.
	ctx->pending = false;

	bool ok = fprintf(out, "Return-Path: %s\n", envelope_sender(ctx->sep).c_str()) >= 0;
	ok = ok && put(out, ctx->first);

	// Empty lines are held: the last one before a separator or the end of
	// the file is the gap between messages, not part of the message.
	std::vector<std::string> held;
	auto flush_held = [&]() {
		for (const auto &h : held)
			ok = ok && put(out, h);
		held.clear();
	};

	std::string line, next;
	bool have = read_line(ctx->fp, line);
	while (have && ok) {
		if (is_empty_line(line)) {
			held.push_back(line);
			have = read_line(ctx->fp, line);
			continue;
		}
		if (is_from_line(line)) {
			std::string cand = line;
			bool resolved = false;
			for (;;) {
				// A "From " line at the very end of the file has no message to introduce, so it is
				// text, as are the blank lines before it.
				if (!read_line(ctx->fp, next)) {
					flush_held();
					ok = ok && put(out, cand);
					have = false;
					resolved = true;
					break;
				}
				if (is_header_line(next.c_str())) {
					ctx->sep = cand;
					ctx->first = next;
					ctx->pending = true;
					resolved = true;
					break;
				}
				if (is_from_line(next)) {
					cand = next;
					continue;
				}
				if (starts_with(next, ">From ")) {
					ctx->sep = cand;
					// Takes off the quoting, as is done for body lines: ">From x" is kept as "From
					// x".
					ctx->first = next.substr(1);
					ctx->pending = true;
					resolved = true;
					break;
				}
				log_warning(_("unescaped From found:\n%s"), cand.c_str());
				flush_held();
				ok = ok && put(out, cand);
				// next is already off the stream; reading again here would lose it.
				line = next;
				break;
			}
			if (resolved)
				break;
			continue;  // handle `line` (the one after the candidate)
		}
		flush_held();
		ok = ok && put(out, line, is_quoted_from(line, false) ? 1 : 0);
		have = read_line(ctx->fp, line);
	}

	// All held lines but the last: with two blank lines before a separator one is written, with
	// one or none nothing is.
	for (size_t i = 0; i + 1 < held.size(); i++)
		ok = ok && put(out, held[i]);
	if (!ok || ferror(out))
		return -1;
	return 1;
}

gint proc_mbox(FolderItem *dest, const char *mbox, GHashTable *folder_table)
{
	return_val_if_fail(dest != NULL, -1);
	return_val_if_fail(mbox != NULL, -1);

	debug_print("Getting messages from %s into %s...\n", mbox, dest->path ? dest->path : "");
	FILE *mbox_fp = fopen(mbox, "rb");
	if (!mbox_fp) {
		FILE_OP_ERROR(mbox, "fopen");
		return -1;
	}
	MboxSplit ctx;
	if (mbox_split_init(&ctx, mbox_fp, mbox) < 0) {
		fclose(mbox_fp);
		return -1;
	}

	gint count = 0;
	// Callers remove their scratch file first; count is captured by reference, so the report gives
	// the number at the time of the failure.
	auto fail = [&]() {
		report_filed(count, mbox);
		fclose(mbox_fp);
		return -1;
	};
	while (ctx.pending) {
		// A private scratch file: an import and the spool reader may run
		// at the same time.
		std::string templ = std::string(get_tmp_file()) + ".XXXXXX";
		int fd = mkostemp(templ.data(), O_CLOEXEC);
		FILE *tmp_fp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
		if (!tmp_fp) {
			FILE_OP_ERROR(templ.c_str(), "fopen");
			if (fd >= 0) {
				close(fd);
				unlink(templ.c_str());
			}
			log_warning(_("can't open temporary file\n"));
			return fail();
		}
		// A full disk may show only when the buffer is flushed or the file closed, so both must
		// succeed before the message is filed.
		bool ok = mbox_split_next(&ctx, tmp_fp) > 0 && fflush(tmp_fp) == 0;
		if (fclose(tmp_fp) != 0) {
			if (ok)
				FILE_OP_ERROR(templ.c_str(), "fclose");
			ok = false;
		}
		if (!ok) {
			log_warning(_("can't write to temporary file\n"));
			unlink(templ.c_str());
			return fail();
		}

		FolderItem *target = dest;
		if (folder_table) {
			FolderItem *chosen =
				filter_get_dest_folder(prefs_common.filter_rule_list, templ.c_str());
			if (chosen && !(chosen->path && strcmp(chosen->path, FILTER_NOT_RECEIVE) == 0))
				target = chosen;
			// An entry in the table marks a folder as scanned, so the scan runs once for each
			// folder.
			if (!g_hash_table_lookup(folder_table, target)) {
				folder_item_scan(target);
				g_hash_table_insert(folder_table, target, target);
			}
		}
		if (folder_item_add_msg(target, templ.c_str(), TRUE) < 0) {
			unlink(templ.c_str());
			return fail();
		}
		count++;
	}
	fclose(mbox_fp);

	// The caller may empty the mailbox next: the messages must be on disk.
	sync_folder(dest);
	if (folder_table) {
		SyncCtx sc{dest};
		g_hash_table_foreach(folder_table, sync_table_func, &sc);
	}
	debug_print("%d messages found.\n", count);
	return count;
}

gint lock_mbox(const char *base, LockType type)
{
	return_val_if_fail(base != NULL, -1);

	if (type == LOCK_FILE) {
		// For base "box" and process 42 the private file is "box.42" and the lock "box.lock". link
		// fails when the lock name exists, so checking and taking are one step.
		char *lockfile = g_strdup_printf("%s.%d", base, (int)getpid());
		std::string locklink = std::string(base) + ".lock";
		// A left-over of an earlier process with our id; never followed.
		unlink(lockfile);
		int fd = open(lockfile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			      S_IRUSR | S_IWUSR);
		bool ok = fd >= 0;
		if (ok) {
			char buf[32];
			int n = snprintf(buf, sizeof buf, "%d\n", (int)getpid());
			ok = write(fd, buf, (size_t)n) == n;
			if (close(fd) < 0)
				ok = false;
		}
		if (!ok) {
			FILE_OP_ERROR(lockfile, "fopen");
			log_warning(_("can't create lock file %s\n"), lockfile);
			log_warning(_("use 'flock' instead of 'file' if possible.\n"));
			unlink(lockfile);
			g_free(lockfile);
			return -1;
		}
		int retry = 0;
		while (link(lockfile, locklink.c_str()) < 0) {
			FILE_OP_ERROR(lockfile, "link");
			if (retry >= MBOX_LOCK_RETRIES) {
				log_warning(_("can't create %s\n"), lockfile);
				unlink(lockfile);
				g_free(lockfile);
				return -1;
			}
			if (retry == 0)
				log_warning(_("mailbox is owned by another process, waiting...\n"));
			retry++;
			lock_sleep(MBOX_LOCK_WAIT_SECONDS);
		}
		// The lock name still refers to the same file, with the process id in it.
		unlink(lockfile);
		g_free(lockfile);
		return 0;
	}
	if (type == LOCK_FLOCK) {
		int fd = open(base, O_RDONLY | O_CLOEXEC);
		if (fd < 0) {
			FILE_OP_ERROR(base, "open");
			return -1;
		}
		if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
			perror("flock");
			log_warning(_("can't lock %s\n"), base);
			if (close(fd) < 0)
				perror("close");
			return -1;
		}
		return fd;
	}
	log_warning(_("invalid lock type\n"));
	return -1;
}

gint unlock_mbox(const char *base, gint fd, LockType type)
{
	return_val_if_fail(base != NULL, -1);

	// Removes the lock by name without looking at its owner, so call it only after lock_mbox
	// returned 0; fd is not used.
	if (type == LOCK_FILE) {
		std::string locklink = std::string(base) + ".lock";
		if (unlink(locklink.c_str()) < 0) {
			FILE_OP_ERROR(locklink.c_str(), "unlink");
			return -1;
		}
		return 0;
	}
	if (type == LOCK_FLOCK) {
		if (flock(fd, LOCK_UN) < 0) {
			perror("flock");
			log_warning(_("can't unlock %s\n"), base);
			if (close(fd) < 0)
				perror("close");
			return -1;
		}
		if (close(fd) < 0) {
			perror("close");
			return -1;
		}
		return 0;
	}
	log_warning(_("invalid lock type\n"));
	return -1;
}

gint copy_mbox(const char *src, const char *dest)
{
	return copy_file(src, dest);
}

void empty_mbox(const char *mbox)
{
	return_if_fail(mbox != NULL);
	if (truncate(mbox, 0) == 0)
		return;
	FILE_OP_ERROR(mbox, "truncate");
	// Opening with "wb" truncates too, so the open itself is the second try.
	FILE *fp = fopen(mbox, "wb");
	if (!fp) {
		perror("fopen");
		log_warning(_("can't truncate mailbox to zero.\n"));
		return;
	}
	fclose(fp);
}

gint export_to_mbox(FolderItem *src, const char *mbox)
{
	return_val_if_fail(src != NULL, -1);
	return_val_if_fail(src->folder != NULL, -1);
	return_val_if_fail(mbox != NULL, -1);

	debug_print("Exporting messages from %s into %s...\n", src->path ? src->path : "", mbox);
	int fd = open(mbox, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd < 0) {
		FILE_OP_ERROR(mbox, "fopen");
		return -1;
	}
	struct stat st;
	// The mode given to open applies only to a new file, so an existing one is set here; the
	// S_ISREG test leaves devices such as /dev/null alone.
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, S_IRUSR | S_IWUSR) < 0)
		FILE_OP_ERROR(mbox, "chmod");
	FILE *out = fdopen(fd, "wb");
	if (!out) {
		FILE_OP_ERROR(mbox, "fdopen");
		close(fd);
		return -1;
	}

	Folder *folder = src->folder;
	GSList *mlist = folder->get_msg_list ? folder->get_msg_list(folder, src, TRUE) : nullptr;

	bool ok = true;
	std::string line;
	for (GSList *cur = mlist; cur && ok; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		FILE *msg_fp = procmsg_open_message(msginfo);
		// Skipped before the separator is written, so no empty message is left in the output.
		if (!msg_fp)
			continue;

		const char *sender = msginfo->from;
		if (!sender && cur_account)
			sender = cur_account->address;
		if (!sender)
			sender = "unknown";
		std::string addr(sender, strnlen(sender, MBOX_SENDER_MAX));
		extract_address(addr.data());
		addr.resize(strlen(addr.c_str()));

		time_t t = msginfo->date_t;
		char timebuf[64];
		// ctime_r gives null for a year it cannot write; the epoch is used then. Its text ends in
		// a line end, which is why the format below has none.
		if (!ctime_r(&t, timebuf)) {
			t = 0;
			ctime_r(&t, timebuf);
		}
		ok = fprintf(out, "From %s %s", addr.c_str(), timebuf) >= 0;

		bool ends_in_lf = true;
		while (ok && read_line(msg_fp, line)) {
			if (is_quoted_from(line, true))
				ok = fputc('>', out) != EOF;
			ok = ok && put(out, line);
			ends_in_lf = line.back() == '\n';
		}
		if (ferror(msg_fp))
			ok = false;
		// The message's own last line ends before the gap line.
		if (ok && !ends_in_lf)
			ok = fputc('\n', out) != EOF;
		// The blank gap line, which mbox_split_next holds back and drops on import.
		ok = ok && fputc('\n', out) != EOF;
		fclose(msg_fp);
	}
	// Separate from the loop above, which can stop early, so that every entry is freed.
	for (GSList *cur = mlist; cur; cur = cur->next)
		procmsg_msginfo_free(static_cast<MsgInfo *>(cur->data));
	g_slist_free(mlist);

	if (fflush(out) != 0 || ferror(out))
		ok = false;
	if (fclose(out) != 0)
		ok = false;
	if (!ok) {
		FILE_OP_ERROR(mbox, "fwrite");
		return -1;
	}
	return 0;
}
