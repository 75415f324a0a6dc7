// Feeds arbitrary bytes to the XML reader through both of its entry points:
// the tree builder and the pull functions with a small refill size.
#include "base/xml.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void quiet(const char *, GLogLevelFlags, const char *, gpointer) {}

int input_fd = -1;
std::string input_path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (input_fd < 0) {
		g_log_set_handler("Mirelant", (GLogLevelFlags)(G_LOG_LEVEL_MASK), quiet, nullptr);
		input_fd = memfd_create("fuzz_xml", 0);
		if (input_fd < 0)
			return 0;
		input_path = "/proc/self/fd/" + std::to_string(input_fd);
	}
	if (ftruncate(input_fd, 0) < 0 || pwrite(input_fd, data, size, 0) != (ssize_t)size)
		return 0;

	if (GNode *root = xml_parse_file(input_path.c_str()))
		xml_free_tree(root);

	if (XMLFile *file = xml_open_file(input_path.c_str())) {
		file->read_size = 1 + size % 17;
		xml_get_dtd(file);
		for (int i = 0; i < 64; i++) {
			if (xml_parse_next_tag(file) == 0) {
				xml_get_current_tag_attr(file);
				g_free(xml_get_element(file));
			} else if (feof(file->stream)) {
				break;
			}
		}
		xml_close_file(file);
	}

	FILE *out = fopen("/dev/null", "w");
	if (out) {
		std::string text(reinterpret_cast<const char *>(data), size);
		xml_file_put_escape_str(out, text.c_str());
		fclose(out);
	}
	return 0;
}
