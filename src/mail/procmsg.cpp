/*
 * Creates, duplicates, frees and compares message records; a copy owns its own strings, so it and
 * its source can be freed in either order, while the folder pointers stay shared.
 */
#include "mail/procmsg.h"

#include "base/defs.h"

MsgInfo *procmsg_msginfo_new(void)
{
	return g_new0(MsgInfo, 1);
}

MsgInfo *procmsg_msginfo_copy(const MsgInfo *msginfo)
{
	if (!msginfo)
		return nullptr;

	MsgInfo *copy = procmsg_msginfo_new();
	copy->msgnum = msginfo->msgnum;
	copy->size = msginfo->size;
	copy->mtime = msginfo->mtime;
	copy->date_t = msginfo->date_t;
	copy->flags = msginfo->flags;
	copy->fromname = g_strdup(msginfo->fromname);
	copy->date = g_strdup(msginfo->date);
	copy->from = g_strdup(msginfo->from);
	copy->to = g_strdup(msginfo->to);
	copy->cc = g_strdup(msginfo->cc);
	copy->newsgroups = g_strdup(msginfo->newsgroups);
	copy->subject = g_strdup(msginfo->subject);
	copy->msgid = g_strdup(msginfo->msgid);
	copy->inreplyto = g_strdup(msginfo->inreplyto);
	copy->folder = msginfo->folder;
	copy->to_folder = msginfo->to_folder;
	copy->xface = g_strdup(msginfo->xface);
	// The record does not own this string and the free function leaves it alone, so a copied
	// pointer could outlive it.
	copy->file_path = nullptr;
	return copy;
}

void procmsg_msginfo_free(MsgInfo *msginfo)
{
	if (!msginfo)
		return;

	g_free(msginfo->xface);
	g_free(msginfo->fromname);
	g_free(msginfo->date);
	g_free(msginfo->from);
	g_free(msginfo->to);
	g_free(msginfo->cc);
	g_free(msginfo->newsgroups);
	g_free(msginfo->subject);
	g_free(msginfo->msgid);
	g_free(msginfo->inreplyto);
	g_free(msginfo);
}

gint procmsg_cmp_msgnum_for_sort(gconstpointer a, gconstpointer b)
{
	auto *ma = static_cast<const MsgInfo *>(a);
	auto *mb = static_cast<const MsgInfo *>(b);
	if (!ma || !mb)
		return -1;
	// The unsigned difference wraps and the cast restores its sign: 3 - 5 gives -2. This holds
	// while the numbers lie less than 2^31 apart.
	return (gint)(ma->msgnum - mb->msgnum);
}
