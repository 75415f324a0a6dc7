#pragma once
// The spool reader of receiving: the user's local mailbox file is copied
// under its locks, the copy's messages are filed (through the mbox module,
// registered in IncFilingHooks), and the spool is emptied only after all of
// them were filed.

#include <string>

struct FolderItem;

// prefs_common's spool_path (or "/var/mail" when empty), "/", login name.
std::string inc_spool_path(void);

// Reads the user's spool into the default inbox: the number of messages
// taken, 0 when there were none, -1 on failure (the spool is left alone).
int inc_spool(void);

// Reads the mbox file at `mbox` into dest (through the filter rules with
// filter_on_inc_local). While it copies, files and empties, the spool is
// held by flock, an fcntl write lock and, where its directory lets us make
// one, a "name.lock" file; any lock held by someone else gives -1 with
// nothing read. Mail appended despite the locks is kept. NULL arguments
// are argument errors (-1).
int get_spool(FolderItem *dest, const char *mbox);
