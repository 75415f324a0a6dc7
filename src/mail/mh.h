#pragma once
// The MH folder back-end: a mailbox root directory, one directory per
// folder, one file per message named by its decimal number, plus each
// folder's summary cache and mark file. It fills all 16 slots of the
// operation table of F_MH stores.
//
// Every file is reached by absolute path; nothing here changes the working
// directory. A message number is never reused while a larger one exists,
// and no existing message file is ever replaced: when a target number
// turns out to be taken (another program added a message since the last
// scan), the folder is rescanned and the next free number taken. A message
// leaves its source only after its copy is complete.

#include <glib.h>

#include "mail/folder.h"

struct MsgInfo;

// How often a target number that turned out to be taken is retried after
// a rescan (another program adding messages at the same moment).
constexpr int MH_NUMBER_RETRIES = 64;

// Registers the operation table below for F_MH stores (start-up calls it
// before the folder list is read). The table itself, for tests.
void mh_register_class(void);
const FolderClass *mh_get_class(void);

// Slot 1: the folder's messages with flags merged and last_num set (caller
// owns the list and records). An unchanged directory is listed from the
// cache alone; a changed one (or a damaged cache) takes the cached records
// whose files still match and parses the rest. NULL for an empty folder.
GSList *mh_get_msg_list(Folder *folder, FolderItem *item, gboolean use_cache);
// Slot 2: the message's absolute path (g_free) when that file exists, else NULL.
char *mh_fetch_msg(Folder *folder, FolderItem *item, gint num);
// Slot 3: files file into dest under the next free number (hard link, or
// a synced copy when linking is impossible), then removes file when asked.
// The new number, or -1 ("can't copy message %s to %s" logged).
gint mh_add_msg(Folder *folder, FolderItem *dest, const char *file, gboolean remove_source);
// Slots 4 and 6: one message; the new number, or -1 when it is already in
// dest, dest cannot be scanned, or the transfer fails.
gint mh_move_msg(Folder *folder, FolderItem *dest, MsgInfo *msginfo);
gint mh_copy_msg(Folder *folder, FolderItem *dest, MsgInfo *msginfo);
// Slots 5 and 7: every message of the list in order (those already in dest
// passed over with a warning), each followed by its flag record in dest's
// mark file (new, unread and deleted cleared for outbox, queue, draft and
// trash). dest->last_num afterwards; -1 when the batch stopped part-way
// (what was moved stays moved) or dest cannot be scanned.
gint mh_move_msgs_with_dest(Folder *folder, FolderItem *dest, GSList *msglist);
gint mh_copy_msgs_with_dest(Folder *folder, FolderItem *dest, GSList *msglist);
// Slot 8: removes message num (1 to last_num, file present): 0, or -1.
gint mh_remove_msg(Folder *folder, FolderItem *item, gint num);
// Slot 9: removes every numbered file of the folder: 0, or -1.
gint mh_remove_all_msg(Folder *folder, FolderItem *item);
// Slot 10: TRUE when the record's file is missing or differs in size or
// modification time.
gboolean mh_is_msg_changed(Folder *folder, FolderItem *item, MsgInfo *msginfo);
// Slot 11: sets last_num (highest number, 0 when empty) and the new,
// unread and total counts (files unknown to the mark file count as new and
// unread). Leaves everything as it was when the directory cannot be read.
void mh_scan_folder(Folder *folder, FolderItem *item);
// Slot 12: rebuilds the store's tree from the directories below the root.
// Names beginning with "." and Maildir-like directories are skipped; a
// directory reached twice (through a symbolic link) is taken once, so
// links never make it loop.
void mh_scan_tree(Folder *folder);
// Slot 13: creates the root and "inbox", "outbox", "queue", "draft",
// "trash" (mode 0700; existing ones kept): 0, or -1 at the first failure.
gint mh_create_tree(Folder *folder);
// Slot 14: a new folder directory (0700) and item appended under parent,
// or NULL (also for a name that is empty, ".", ".." or holds "/").
FolderItem *mh_create_folder(Folder *folder, FolderItem *parent, const char *name);
// Slot 15: renames the directory (never over an existing one) and rewrites
// the paths of the folder and its sub-tree: 0, or -1.
gint mh_rename_folder(Folder *folder, FolderItem *item, const char *name);
// Slot 16: removes the directory with everything in it (never following
// links) and the sub-tree: 0, or -1 ("can't remove directory" logged).
gint mh_remove_folder(Folder *folder, FolderItem *item);

// The records parsed from the folder's message files whose numbers are not
// keys of table (all when table is NULL), sorted by number.
GSList *mh_get_uncached_msgs(GHashTable *table, FolderItem *item);
// One message file (absolute path, named by its number): a new record
// with flags new and unread (plus queued or draft by the folder), or NULL.
MsgInfo *mh_parse_msg(const char *file, FolderItem *item);
// TRUE when the directory holds the sub-directories "new", "cur" and "tmp".
gboolean mh_is_maildir(const char *path);
