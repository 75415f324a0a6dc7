// The MIME scanner and part decoder on arbitrary message files: no crash,
// no leak, every part's offsets inside the file, and part text that is
// valid UTF-8.
#include "mail/procmime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <string>

#include "base/utils.h"

namespace {

void check_text(FILE *fp)
{
	if (!fp)
		return;
	std::string s;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
		s.append(buf, n);
	fclose(fp);
	if (!g_utf8_validate(s.data(), s.size(), nullptr))
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool init = false;
	if (!init) {
		// No "mime.types" lookups from the machine's files.
		procmime_system_mime_types[0] = nullptr;
		procmime_system_mime_types[1] = nullptr;
		init = true;
	}
	FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "rb");
	if (!fp)
		return 0;
	MimeInfo *top = procmime_scan_message_stream(fp);
	for (MimeInfo *p = top; p; p = procmime_mimeinfo_next(p)) {
		if (p->fpos < 0 || (size_t)p->fpos > size || p->size < 0 || (size_t)p->fpos + p->size > size)
			abort();
		if (p->level > MIME_MAX_NESTING_LEVEL + 2)
			abort();
		char *base = procmime_get_part_file_base(p->filename ? p->filename : p->name, FALSE);
		if (!*base || strchr(base, '/') || !strcmp(base, ".") || !strcmp(base, ".."))
			abort();
		g_free(base);
		if (fseek(fp, p->fpos, SEEK_SET) == 0) {
			MimeInfo *again = procmime_scan_mime_header(fp);
			procmime_mimeinfo_free(again);
			FILE *out = procmime_decode_content(nullptr, fp, p);
			if (out)
				fclose(out);
		}
		check_text(procmime_get_text_content(p, fp));
	}
	procmime_mimeinfo_free_all(top);
	fclose(fp);
	return 0;
}
