// Feeds arbitrary bytes to the summary cache reader and the mark file
// reader. Whatever the cache reader accepts must write back and read again
// to the same records.
#include "mail/procmsg.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void quiet(const char *, GLogLevelFlags, const char *, gpointer) {}

FILE *open_bytes(std::string &buf)
{
	if (buf.empty())
		return fopen("/dev/null", "rb");
	return fmemopen(buf.data(), buf.size(), "rb");
}

void free_list(GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next)
		procmsg_msginfo_free(static_cast<MsgInfo *>(cur->data));
	g_slist_free(list);
}

bool same(const char *a, const char *b)
{
	return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool init = false;
	if (!init) {
		g_log_set_handler("Mirelant", (GLogLevelFlags)G_LOG_LEVEL_MASK, quiet, nullptr);
		init = true;
	}
	std::string buf(reinterpret_cast<const char *>(data), size);

	FILE *fp = open_bytes(buf);
	if (!fp)
		return 0;
	ProcmsgCacheStatus status;
	GSList *list = procmsg_read_cache_stream(fp, &status);
	fclose(fp);

	// Write what was read and read it again.
	char *out = nullptr;
	size_t len = 0;
	FILE *mem = open_memstream(&out, &len);
	guint32 version = PROCMSG_CACHE_VERSION;
	fwrite(&version, 4, 1, mem);
	for (GSList *cur = list; cur; cur = cur->next)
		procmsg_write_cache(static_cast<MsgInfo *>(cur->data), mem);
	fclose(mem);
	std::string again_buf(out, len);
	free(out);
	fp = open_bytes(again_buf);
	ProcmsgCacheStatus again_status;
	GSList *again = procmsg_read_cache_stream(fp, &again_status);
	fclose(fp);
	if (again_status != PROCMSG_CACHE_OK || g_slist_length(again) != g_slist_length(list))
		abort();
	for (GSList *a = list, *b = again; a && b; a = a->next, b = b->next) {
		auto *x = static_cast<MsgInfo *>(a->data);
		auto *y = static_cast<MsgInfo *>(b->data);
		if (x->msgnum != y->msgnum || x->size != y->size || x->mtime != y->mtime ||
		    x->date_t != y->date_t || x->flags.tmp_flags != y->flags.tmp_flags ||
		    !same(x->fromname, y->fromname) || !same(x->date, y->date) || !same(x->from, y->from) ||
		    !same(x->to, y->to) || !same(x->newsgroups, y->newsgroups) ||
		    !same(x->subject, y->subject) || !same(x->msgid, y->msgid) ||
		    !same(x->inreplyto, y->inreplyto))
			abort();
	}
	free_list(again);
	free_list(list);

	// The same bytes as the pairs of a mark file after its version word.
	fp = open_bytes(buf);
	if (fp) {
		GHashTable *table = procmsg_read_mark_stream(fp);
		if (table)
			g_hash_table_destroy(table);
		fclose(fp);
	}
	return 0;
}
