// Scratch file names of parts and the "mime.types" lookup.
#include "mail/procmime.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/utils.h"
#include "config.h"

// ---------------------------------------------------------------------------
// Scratch files.

// Length of the counter prefix "%08x.".
static constexpr size_t TMP_PREFIX_LEN = 9;

// Cuts text to at most max bytes at a UTF-8 character boundary.
static void utf8_cut(std::string &text, size_t max)
{
	// The cut starts at max and steps back while the first dropped byte is a continuation byte, so
	// no character is split: a two-byte character at offsets 241 and 242 goes entirely when max is
	// 242.
	if (text.size() <= max)
		return;
	size_t n = max;
	while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
		n--;
	text.resize(n);
}

char *procmime_get_part_file_base(const char *name, gboolean html)
{
	// HTML parts get this fixed name whatever the message calls them, so name is not even looked
	// at.
	if (html)
		return g_strdup("mimetmp.html");
	std::string base;
	if (name) {
		const char *slash = strrchr(name, '/');
		base = slash ? slash + 1 : name;
	}
	// A name ending in "/" leaves nothing after the slash and lands here too.
	if (base.empty() || base == "." || base == "..")
		return g_strdup("mimetmp");

	// Too long for the file system: shorten the stem, keep the extension.
	const size_t max = MIME_TMP_NAME_MAX - TMP_PREFIX_LEN;
	// max is 255 - 9 = 246 bytes. A 300-byte name ending in ".pdf" keeps its 4-byte extension and
	// has its 296-byte stem cut to 242, which with the prefix makes exactly 255.
	if (base.size() > max) {
		size_t dot = base.rfind('.');
		std::string ext;
		// A leading dot does not start an extension, and one longer than 123 bytes counts as part
		// of the stem, so the stem keeps at least half the room.
		if (dot != std::string::npos && dot > 0 && base.size() - dot <= max / 2)
			ext = base.substr(dot);
		std::string stem = base.substr(0, base.size() - ext.size());
		utf8_cut(stem, max - ext.size());
		base = stem + ext;
	}
	return g_strdup(base.c_str());
}

char *procmime_get_tmp_file_name(MimeInfo *mimeinfo)
{
	static guint32 id = 0;
	return_val_if_fail(mimeinfo != nullptr, nullptr);

	const char *name = mimeinfo->filename ? mimeinfo->filename : mimeinfo->name;
	char *base = procmime_get_part_file_base(name, mimeinfo->mime_type == MIME_TEXT_HTML);
	const char *dir = get_mime_tmp_dir();
	if (!is_dir_exist(dir))
		make_dir_hier(dir);

	char *path = nullptr;
	// Exclusive creation reserves the name; a file left by anyone else
	// makes the counter go on.
	for (int tries = 0; tries < 1000; tries++) {
		path = g_strdup_printf("%s%c%08x.%s", dir, G_DIR_SEPARATOR, id++, base);
		int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd >= 0) {
			// Only the empty file is needed to hold the name; the caller opens it again by path.
			close(fd);
			break;
		}
		if (errno != EEXIST)
			break;  // the caller's own open reports the failure
		g_free(path);
		// Clearing path makes the result NULL when 1000 names in a row are taken.
		path = nullptr;
	}
	g_free(base);
	return path;
}

// ---------------------------------------------------------------------------
// "mime.types".

namespace {

struct MimeType {
	std::string type;
	std::string sub_type;
	std::string extension;  // empty: none
};

struct MimeTypes {
	std::vector<MimeType> rows;
	// The + 1 keeps row 0 apart from the NULL that a failed lookup gives.
	GHashTable *table = nullptr;  // extension -> row index + 1
};

MimeTypes *mime_types;

// Rows of one file appended to rows; false when the file does not open.
bool read_mime_types(const char *file, std::vector<MimeType> &rows)
{
	FILE *fp = fopen(file, "rb");
	if (!fp)
		return false;
	// rows may already hold those of an earlier file, so only growth shows whether this one gave
	// any.
	size_t before = rows.size();
	char *buf = nullptr;
	size_t cap = 0;
	while (getline(&buf, &cap, fp) >= 0) {
		char *hash = strchr(buf, '#');
		if (hash)
			*hash = '\0';
		g_strstrip(buf);
		char *p = buf;
		while (*p && !g_ascii_isspace(*p))
			p++;
		std::string word(buf, p - buf);
		size_t slash = word.find('/');
		// Blank and comment-only lines have an empty first word and drop out here as well.
		if (slash == std::string::npos)
			continue;
		while (*p && g_ascii_isspace(*p))
			p++;
		// p is the rest of the line, so one row can carry several extensions, or none.
		rows.push_back({word.substr(0, slash), word.substr(slash + 1), p});
	}
	free(buf);
	fclose(fp);
	if (rows.size() == before)
		log_warning(_("Can't read mime.types\n"));
	return true;
}

bool load_mime_types(void)
{
	if (mime_types)
		return true;
	std::vector<MimeType> rows;
	if (procmime_system_mime_types[0])
		read_mime_types(procmime_system_mime_types[0], rows);
	if (rows.empty() && procmime_system_mime_types[1])
		read_mime_types(procmime_system_mime_types[1], rows);
	std::string user = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S "mime.types";
	// The user's rows come last, and a later insert replaces an earlier one, so they win for an
	// extension both files name.
	read_mime_types(user.c_str(), rows);
	// Nothing is stored on this path, so the next lookup tries the files again.
	if (rows.empty()) {
		log_warning(_("mime.types not found\n"));
		return false;
	}

	mime_types = new MimeTypes;
	mime_types->rows = std::move(rows);
	mime_types->table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
	for (size_t i = 0; i < mime_types->rows.size(); i++) {
		const MimeType &row = mime_types->rows[i];
		if (row.extension.empty())
			continue;
		char **exts = g_strsplit(row.extension.c_str(), " ", MIME_TYPES_MAX_EXTENSIONS);
		// A row "image/jpeg jpeg jpg" gives two keys with the same row index.
		for (char **e = exts; *e; e++)
			g_hash_table_insert(mime_types->table, g_strdup(*e), GSIZE_TO_POINTER(i + 1));
		g_strfreev(exts);
	}
	return true;
}

}  // namespace

const char *procmime_system_mime_types[2] = {
	MIRELANT_INSTALL_PREFIX "/etc/mime.types",
	"/etc/mime.types",
};

char *procmime_get_mime_type(const char *filename)
{
	return_val_if_fail(filename != nullptr, nullptr);
	const char *base = strrchr(filename, '/');
	base = base ? base + 1 : filename;
	// Searching only the base name keeps a dot in a directory name from counting; "a.tar.gz" is
	// looked up as "gz".
	const char *dot = strrchr(base, '.');
	if (!dot)
		return nullptr;
	if (!load_mime_types())
		return nullptr;
	gpointer v = g_hash_table_lookup(mime_types->table, dot + 1);
	if (!v)
		return nullptr;
	const MimeType &row = mime_types->rows[GPOINTER_TO_SIZE(v) - 1];
	return g_strdup_printf("%s/%s", row.type.c_str(), row.sub_type.c_str());
}

void procmime_mime_types_free(void)
{
	if (!mime_types)
		return;
	g_hash_table_destroy(mime_types->table);
	delete mime_types;
	// load_mime_types takes a non-null pointer as loaded, so this reset is what triggers a fresh
	// read.
	mime_types = nullptr;
}
