// Feeds arbitrary bytes to the header reader as a message file, with and
// without the queue block, and to the date parser.
#include "mail/procheader.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void quiet(const char *, GLogLevelFlags, const char *, gpointer) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool init = false;
	if (!init) {
		g_log_set_handler("Mirelant", (GLogLevelFlags)G_LOG_LEVEL_MASK, quiet, nullptr);
		init = true;
	}
	std::string buf(reinterpret_cast<const char *>(data), size);
	for (guint32 tmp : {0u, (guint32)MSG_QUEUED}) {
		FILE *fp = fmemopen(buf.empty() ? nullptr : buf.data(), buf.size(), "rb");
		if (!fp)
			return 0;
		MsgFlags flags = {MSG_NEW | MSG_UNREAD, tmp};
		procmsg_msginfo_free(procheader_parse_stream(fp, flags, TRUE));
		fclose(fp);
	}
	FILE *fp = fmemopen(buf.empty() ? nullptr : buf.data(), buf.size(), "rb");
	if (fp) {
		procheader_header_list_destroy(procheader_get_header_list(fp));
		fclose(fp);
	}
	std::string text = buf.substr(0, buf.find('\0'));
	char dest[64];
	procheader_date_parse(dest, text.c_str(), sizeof dest);
	g_free(procheader_get_fromname(text.c_str()));
	return 0;
}
