#pragma once
// The summary record of one message (`MsgInfo`) and its two flag words, as
// the message list, the caches, the filters and the back-ends share them.

#include <glib.h>

#include <cstddef>
#include <cstdio>
#include <ctime>

struct FolderItem;

// perm_flags: kept in the mark file.
constexpr guint32 MSG_NEW = 1U << 0;
constexpr guint32 MSG_UNREAD = 1U << 1;
constexpr guint32 MSG_MARKED = 1U << 2;
constexpr guint32 MSG_DELETED = 1U << 3;
constexpr guint32 MSG_REPLIED = 1U << 4;
constexpr guint32 MSG_FORWARDED = 1U << 5;
// Colour label 0 (none) to 7 in bits 7-9.
constexpr guint32 MSG_CLABEL_SBIT = 7;
constexpr guint32 MSG_CLABEL_FLAG_MASK = 7U << MSG_CLABEL_SBIT;

// tmp_flags: not kept (only MSG_MIME goes into the summary cache).
constexpr guint32 MSG_MOVE = 1U << 0;
constexpr guint32 MSG_COPY = 1U << 1;
constexpr guint32 MSG_QUEUED = 1U << 16;
constexpr guint32 MSG_DRAFT = 1U << 17;
constexpr guint32 MSG_IMAP = 1U << 19;
constexpr guint32 MSG_NEWS = 1U << 20;
constexpr guint32 MSG_MIME = 1U << 29;
constexpr guint32 MSG_CACHED = 1U << 31;

struct MsgFlags {
	guint32 perm_flags;
	guint32 tmp_flags;
};

// Flag helpers over a MsgFlags value (not a pointer), as the callers use them.
#define MSG_SET_PERM_FLAGS(msg, flags)   ((msg).perm_flags |= (flags))
#define MSG_SET_TMP_FLAGS(msg, flags)    ((msg).tmp_flags |= (flags))
#define MSG_UNSET_PERM_FLAGS(msg, flags) ((msg).perm_flags &= ~(guint32)(flags))
#define MSG_UNSET_TMP_FLAGS(msg, flags)  ((msg).tmp_flags &= ~(guint32)(flags))
#define MSG_IS_NEW(msg)        (((msg).perm_flags & MSG_NEW) != 0)
#define MSG_IS_UNREAD(msg)     (((msg).perm_flags & MSG_UNREAD) != 0)
#define MSG_IS_MARKED(msg)     (((msg).perm_flags & MSG_MARKED) != 0)
#define MSG_IS_DELETED(msg)    (((msg).perm_flags & MSG_DELETED) != 0)
#define MSG_IS_REPLIED(msg)    (((msg).perm_flags & MSG_REPLIED) != 0)
#define MSG_IS_FORWARDED(msg)  (((msg).perm_flags & MSG_FORWARDED) != 0)
#define MSG_GET_COLORLABEL_VALUE(msg) \
	(((msg).perm_flags & MSG_CLABEL_FLAG_MASK) >> MSG_CLABEL_SBIT)
#define MSG_SET_COLORLABEL_VALUE(msg, val)                                        \
	((msg).perm_flags = ((msg).perm_flags & ~MSG_CLABEL_FLAG_MASK) |          \
			    (((guint32)(val) << MSG_CLABEL_SBIT) & MSG_CLABEL_FLAG_MASK))
#define MSG_IS_MOVE(msg)       (((msg).tmp_flags & MSG_MOVE) != 0)
#define MSG_IS_COPY(msg)       (((msg).tmp_flags & MSG_COPY) != 0)
#define MSG_IS_QUEUED(msg)     (((msg).tmp_flags & MSG_QUEUED) != 0)
#define MSG_IS_DRAFT(msg)      (((msg).tmp_flags & MSG_DRAFT) != 0)
#define MSG_IS_IMAP(msg)       (((msg).tmp_flags & MSG_IMAP) != 0)
#define MSG_IS_NEWS(msg)       (((msg).tmp_flags & MSG_NEWS) != 0)
#define MSG_IS_MIME(msg)       (((msg).tmp_flags & MSG_MIME) != 0)
#define MSG_IS_CACHED(msg)     (((msg).tmp_flags & MSG_CACHED) != 0)

// Strings are g_malloc'd and owned by the record (NULL when absent), except
// file_path. Text fields hold UTF-8 without CR, LF or NUL.
struct MsgInfo {
	guint msgnum;
	int size;
	time_t mtime;
	time_t date_t;  // the Date header in UTC seconds; 0 when missing or broken
	MsgFlags flags;

	char *fromname;
	char *date;
	char *from;
	char *to;
	char *cc;
	char *newsgroups;
	char *subject;
	char *msgid;
	char *inreplyto;

	FolderItem *folder;     // not owned
	FolderItem *to_folder;  // not owned

	char *xface;
	char *file_path;  // not owned here
};

// A new zeroed record; free with procmsg_msginfo_free.
MsgInfo *procmsg_msginfo_new(void);
// A copy: numbers, flags and folders copied, strings duplicated, file_path
// left NULL. NULL for NULL.
MsgInfo *procmsg_msginfo_copy(const MsgInfo *msginfo);
// Frees the strings (not file_path) and the record; NULL is ignored.
void procmsg_msginfo_free(MsgInfo *msginfo);
// a's msgnum minus b's (for sorting, as gint); -1 when either is NULL.
gint procmsg_cmp_msgnum_for_sort(gconstpointer a, gconstpointer b);

// ===========================================================================
// Summary cache ".mirelant_cache" and mark file ".mirelant_mark": both are
// native-order 32-bit words. The cache: the version, then per message
// msgnum, size, mtime, date_t, flags (MSG_MIME or 0) and eight strings
// (length word, then the bytes; 0 for none): fromname, date, from, to,
// newsgroups, subject, msgid, inreplyto. The mark file: the version, then
// (msgnum, perm_flags) pairs, the last pair of a number counting.
//
// Both are untrusted input: a short, damaged or foreign file never crashes,
// hangs or allocates beyond its own size; it reads as missing or as the
// records before the damage, and the back-end parses the message files.

constexpr guint32 PROCMSG_CACHE_VERSION = 17;
constexpr guint32 PROCMSG_MARK_VERSION = 2;
// Cache strings are read in pieces of this size, so that a damaged length
// word costs no more memory than the file really holds.
constexpr size_t PROCMSG_CACHE_PIECE = 8191;

enum ProcmsgCacheStatus {
	PROCMSG_CACHE_OK = 0,       // read to its end
	PROCMSG_CACHE_MISSING = 1,  // no file, or the folder directory is missing
	PROCMSG_CACHE_BAD_VERSION = 2,  // no version word, or another version (or byte order)
	PROCMSG_CACHE_DAMAGED = 3   // cut short or garbage; the records before it are kept
};

// The pure reader: records of a cache stream positioned at its start, in
// file order (folder NULL, tmp_flags only MSG_MIME, perm_flags 0). A record
// cut short, a string holding NUL, CR, LF or invalid UTF-8, or a number
// seen before ends the reading as DAMAGED. status may be NULL. Caller frees
// the records and the list.
GSList *procmsg_read_cache_stream(FILE *fp, ProcmsgCacheStatus *status);

// The folder's cache as a list of MsgInfo (caller owns; folder set to item;
// perm_flags MSG_NEW|MSG_UNREAD; tmp_flags MSG_CACHED plus MSG_QUEUED,
// MSG_DRAFT, MSG_IMAP or MSG_NEWS by the folder's kind). NULL when there is
// no cache, its version differs, it holds no record, or the directory is
// missing. With scan_file in an MH folder, records whose file is gone or
// differs in size or time are dropped. A damaged cache logs "Cache data is
// corrupted" once and keeps the records before the damage.
GSList *procmsg_read_cache(FolderItem *item, gboolean scan_file);
// The same, telling why (status may be NULL).
GSList *procmsg_read_cache_full(FolderItem *item, gboolean scan_file,
				ProcmsgCacheStatus *status);

// Merges the folder's mark file into the list: a known number takes the
// file's perm_flags; at the first unknown number MSG_NEW is cleared on
// every record before it. Sets item->last_num to the highest number. Does
// nothing for an empty list or without a readable mark file.
void procmsg_set_flags(GSList *mlist, FolderItem *item);
// The highest msgnum of the list, 0 for an empty list.
guint procmsg_get_last_num_in_cache(GSList *mlist);

// Appends one cache record / one mark record (msgnum, perm_flags) to an
// open file. Write errors show in ferror(fp).
void procmsg_write_cache(MsgInfo *msginfo, FILE *fp);
void procmsg_write_flags(MsgInfo *msginfo, FILE *fp);

// The mark file of folder_dir (an absolute directory). For reading: the
// stream after the version word, or NULL when missing or of another
// version. For appending: a valid file opened for appending (a pair cut
// short by a crash is cut off first, so later pairs stay aligned); a
// missing or foreign one is started afresh with the version word. NULL on
// failure (logged). Caller fcloses.
FILE *procmsg_open_mark_file(const char *folder_dir, gboolean append);
// Mark table of a stream after its version word: key GUINT_TO_POINTER
// (msgnum), value a g_malloc'd MsgFlags (perm_flags of the last pair,
// tmp_flags 0) freed with the table. A last pair cut short is ignored.
GHashTable *procmsg_read_mark_stream(FILE *fp);
// The same from folder_dir's mark file; NULL when it cannot be read.
// Free with g_hash_table_destroy.
GHashTable *procmsg_read_mark_file(const char *folder_dir);
// Over the mark table: numbers with MSG_NEW, with MSG_UNREAD, and all
// distinct numbers; all three 0 without a readable mark file.
void procmsg_get_mark_sum(const char *folder_dir, gint *new_msgs, gint *unread, gint *total);

// Writing both files whole (the message list, when it leaves a folder):
// open, one procmsg_write_cache and one procmsg_write_flags per message on
// cache_fp and mark_fp, then close (or revert). The new files are written
// as "<name>.tmp" (mode 0600), flushed, synced and renamed over the old
// ones, so a crash leaves either the old or the new file, never a part.
struct ProcmsgCacheWriter {
	FILE *cache_fp;  // after the version word
	FILE *mark_fp;   // after the version word
	char *cache_path;  // final paths, owned
	char *mark_path;
};
// NULL when the folder has no directory or a file cannot be created (the
// system message on standard error).
ProcmsgCacheWriter *procmsg_write_cache_open(FolderItem *item);
// 0 when both files were replaced; -1 when a write, sync or rename failed
// (the temporary files are removed; the old file of a failed one stays).
// Releases the writer.
gint procmsg_write_cache_close(ProcmsgCacheWriter *writer);
// Abandons both new files; the old ones stay. Releases the writer.
void procmsg_write_cache_revert(ProcmsgCacheWriter *writer);
// open, one record per message of mlist in list order, close: 0 or -1.
gint procmsg_write_cache_list(FolderItem *item, GSList *mlist);

// ===========================================================================
// Message tables, files and lists.

// key GUINT_TO_POINTER(msgnum), value the MsgInfo (not owned); NULL for an
// empty list. A later record of the same number replaces an earlier one.
GHashTable *procmsg_msg_hash_table_create(GSList *mlist);
void procmsg_msg_hash_table_append(GHashTable *msg_table, GSList *mlist);
// key to_folder, value one of its messages; NULL for an empty list.
GHashTable *procmsg_to_folder_hash_table_create(GSList *mlist);

// Absolute path of the message file (g_free): file_path when set, else the
// folder directory, "/" and the number. Does not fetch. NULL when the
// folder has no directory.
char *procmsg_get_message_file_path(MsgInfo *msginfo);
// A local file holding the message (g_free), fetched through the store
// when needed; NULL with the warning "can't fetch message %d".
char *procmsg_get_message_file(MsgInfo *msginfo);
// The message open for reading at its first header line (a queued
// message's leading block skipped); NULL (system message) on failure.
FILE *procmsg_open_message(MsgInfo *msginfo);
// TRUE while the message file still matches the record (MH); FALSE for NULL.
gboolean procmsg_msg_exist(MsgInfo *msginfo);

// Reply tree: the root has NULL data, every other node one MsgInfo of the
// list (not owned); children are replies. Messages answering each other in
// a cycle stay in the tree: a node whose target lies in its own sub-tree
// stays at the top level. Caller destroys the tree (g_node_destroy).
GNode *procmsg_get_thread_tree(GSList *mlist);

// Moves / copies every message of the list to its to_folder, handing runs
// of consecutive messages with the same destination over in one batch
// (each destination scanned once first). Messages without to_folder are
// passed over. Each back-end reports its own failures.
void procmsg_move_messages(GSList *mlist);
void procmsg_copy_messages(GSList *mlist);
// Removes every message of the trash folder of every store.
void procmsg_empty_trash(void);
// Sends the default queue in number order through the send hook, removing
// each message once sent: 0 when all went (or the queue is empty), -1 when
// one failed (it stays queued) or the queue cannot be scanned.
gint procmsg_send_queue(void);
// TRUE when cmdline holds a "%s" and no "%" after it (the print command).
gboolean procmsg_print_cmdline_is_valid(const char *cmdline);
// Writes the message's first text part with Date, From, To, Newsgroups and
// Subject into a scratch file of the MIME scratch directory and starts the
// print command on it (without a shell; the file is one argument). An
// invalid or missing command line is replaced by "lpr %s".
void procmsg_print_message(MsgInfo *msginfo, const char *cmdline);

// Calls into modules this one cannot link against, registered at start-up
// (sending: send_message_queue; MIME: procmime_get_first_text_content).
// Either may stay empty: sending the queue then fails, printing prints
// nothing.
struct ProcmsgHooks {
	// Sends one queue file: 0, or negative on failure.
	gint (*send_message_queue)(const char *file);
	// The decoded first text part as a stream the caller fcloses, or NULL.
	FILE *(*get_first_text_content)(MsgInfo *msginfo);
};
void procmsg_set_hooks(const ProcmsgHooks *hooks);
