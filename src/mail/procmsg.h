#pragma once
// The summary record of one message (`MsgInfo`) and its two flag words, as
// the message list, the caches, the filters and the back-ends share them.

#include <glib.h>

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
