#pragma once
// mbox files: splitting one into messages filed into folders (optionally
// through the filter rules), locking and unlocking a mailbox, copying and
// emptying it, and writing a folder out as an mbox file.
//
// Quoting is mboxrd: the export puts ">" before every line matching
// "^>*From ", and the split takes one ">" off every line matching
// "^>+From ", so exporting and importing gives the text back unchanged.
// Lines are read whole, whatever their length.

#include <glib.h>

#include <cstdio>
#include <string>

struct FolderItem;

enum LockType {
	LOCK_FILE = 0,   // a ".lock" file beside the mailbox, made by a hard link
	LOCK_FLOCK = 1   // an exclusive flock on the mailbox itself (never waits)
};

// A lock file held by another process is tried this often, with this many
// seconds between the attempts (six attempts, 25 seconds in all).
constexpr int MBOX_LOCK_RETRIES = 5;
constexpr unsigned MBOX_LOCK_WAIT_SECONDS = 5;

// Splits the mbox file and adds each message to dest (or, with a folder
// table, where the filter rules send it; do-not-receive and no rule mean
// dest), each through a private scratch file. With a table, every folder
// used is scanned before its first message and entered in the table (key
// and value the FolderItem) so the caller can rescan exactly those.
// Returns the number of messages filed, or -1; on failure part-way the
// messages filed before stay filed and their count is logged.
gint proc_mbox(FolderItem *dest, const char *mbox, GHashTable *folder_table);

// LOCK_FLOCK: an open descriptor holding the lock (give it to
// unlock_mbox); LOCK_FILE: 0; -1 on failure (logged).
gint lock_mbox(const char *base, LockType type);
// 0, or -1 (logged). For LOCK_FLOCK the descriptor is closed in any case.
gint unlock_mbox(const char *base, gint fd, LockType type);
// copy_file: 0, or -1.
gint copy_mbox(const char *src, const char *dest);
// Truncates the mailbox to zero length (a failure is logged).
void empty_mbox(const char *mbox);
// Writes every message of the folder into a new mbox file (mode 0600; an
// existing file is overwritten): 0, or -1 when the file cannot be written
// whole (every write and the close are checked). Messages that cannot be
// opened are left out.
gint export_to_mbox(FolderItem *src, const char *mbox);

// The splitter as a pull reader (what proc_mbox runs): init on a stream at
// the start of an mbox, then next until it gives 0. The state is all here.
struct MboxSplit {
	FILE *fp;
	std::string sep;    // pending separator line
	std::string first;  // pending first line of the next message
	bool pending;       // a next message is waiting
};
// 0, or -1 for an empty file, one not starting with "From " and one whose
// separator is its last line (the warning names mbox_name).
gint mbox_split_init(MboxSplit *ctx, FILE *fp, const char *mbox_name);
// Writes the next message ("Return-Path: <envelope sender>" first) to out:
// 1, 0 when there is none left, -1 when a write to out failed.
gint mbox_split_next(MboxSplit *ctx, FILE *out);

// Replaces the wait between lock-file attempts (tests); NULL restores sleep(3).
void mbox_set_lock_sleep(unsigned (*sleep_func)(unsigned seconds));
