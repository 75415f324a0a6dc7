/*
 * Stores message templates as numbered files in one directory and keeps the loaded list in memory.
 * Each file has header lines for name, subject and recipient, an empty line, then the body. The
 * list is read at the first template_get_config and replaced by template_set_config, which also
 * rewrites the directory. That rewrite makes scratch files, renames them, then removes leftovers,
 * and the order of these phases matters.
 */
#include "base/template.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

GSList *template_list = nullptr;
// Needed because a null list also stands for no templates, and without the flag it would be read
// again at each request.
bool template_list_read = false;

// The rest of a header line after its keyword, stripped, or NULL when the
// line does not begin with the keyword (any case).
char *header_value(const std::string &line, const char *keyword)
{
	size_t n = strlen(keyword);
	if (g_ascii_strncasecmp(line.c_str(), keyword, n) != 0)
		return nullptr;
	return g_strstrip(g_strdup(line.c_str() + n));
}

// Takes over value and frees what was there, so when a header is repeated the last one wins.
void set_value(char **field, char *value)
{
	g_free(*field);
	*field = value;
}

// Names in numeric order; names that are not numbers after them, by name.
bool name_before(const std::string &a, const std::string &b)
{
	// A negative result counts as not a number. So "2" sorts before "10", and "10" before "abc".
	int na = to_number(a.c_str());
	int nb = to_number(b.c_str());
	if (na >= 0 && nb >= 0 && na != nb)
		return na < nb;
	if ((na >= 0) != (nb >= 0))
		return na >= 0;
	return a < b;
}

// Every entry of dir except "." and "..". FALSE when it cannot be opened.
bool list_dir(const char *dir, std::vector<std::string> &names)
{
	DIR *dp = opendir(dir);
	if (!dp) {
		FILE_OP_ERROR(dir, "opendir");
		return false;
	}
	while (struct dirent *d = readdir(dp)) {
		if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
			continue;
		names.push_back(d->d_name);
	}
	closedir(dp);
	return true;
}

bool write_one(const std::string &path, const Template *tmpl)
{
	FilePtr fp(fopen(path.c_str(), "wb"));
	if (!fp) {
		FILE_OP_ERROR(path.c_str(), "fopen");
		return false;
	}
	// A header value never starts a line of its own.
	std::string head = "Name: " + prefs_strip_line_breaks(tmpl->name) + "\n";
	if (tmpl->subject)
		head += "Subject: " + prefs_strip_line_breaks(tmpl->subject) + "\n";
	if (tmpl->to)
		head += "To: " + prefs_strip_line_breaks(tmpl->to) + "\n";
	head += "\n";
	const char *body = tmpl->value ? tmpl->value : "";
	size_t body_len = strlen(body);
	// The data must reach the disk before the caller renames this file over an old template:
	// fflush empties the stdio buffer, fsync the system's.
	bool ok = fwrite(head.data(), 1, head.size(), fp.get()) == head.size() &&
		  fwrite(body, 1, body_len, fp.get()) == body_len &&
		  fflush(fp.get()) == 0 && fsync(fileno(fp.get())) == 0;
	// release keeps the deleter from closing the stream a second time.
	if (fclose(fp.release()) == EOF)
		ok = false;
	if (!ok)
		FILE_OP_ERROR(path.c_str(), "fwrite");
	return ok;
}

}  // namespace

Template *template_load(const char *filename)
{
	return_val_if_fail(filename != NULL, nullptr);

	FilePtr fp(fopen(filename, "rb"));
	if (!fp) {
		FILE_OP_ERROR(filename, "fopen");
		return nullptr;
	}

	char *name = nullptr, *subject = nullptr, *to = nullptr;
	std::string line;
	while (prefs_read_line(fp.get(), line) && line[0] != '\n') {
		if (char *v = header_value(line, "Name:"))
			set_value(&name, v);
		else if (char *v = header_value(line, "Subject:"))
			set_value(&subject, v);
		else if (char *v = header_value(line, "To:"))
			set_value(&to, v);
	}
	// Name is the one required header; an empty value after it still counts.
	if (!name) {
		g_free(subject);
		g_free(to);
		log_warning(_("wrong template format\n"));
		return nullptr;
	}

	std::string body;
	char buf[BUFFSIZE];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, fp.get())) > 0)
		body.append(buf, n);
	// A partly read body is dropped rather than returned, since writing the list back would then
	// lose the rest on disk.
	if (ferror(fp.get())) {
		FILE_OP_ERROR(filename, "fread");
		g_free(name);
		g_free(subject);
		g_free(to);
		return nullptr;
	}

	Template *tmpl = g_new0(Template, 1);
	tmpl->name = name;
	tmpl->subject = subject;
	tmpl->to = to;
	tmpl->value = g_strdup(body.c_str());
	return tmpl;
}

void template_free(Template *tmpl)
{
	if (!tmpl)
		return;
	g_free(tmpl->name);
	g_free(tmpl->subject);
	g_free(tmpl->to);
	g_free(tmpl->value);
	g_free(tmpl);
}

void template_clear_config(GSList *tmpl_list)
{
	for (GSList *cur = tmpl_list; cur; cur = cur->next)
		template_free((Template *)cur->data);
	g_slist_free(tmpl_list);
}

GSList *template_read_config(void)
{
	const char *dir = get_template_dir();
	debug_print("Reading templates...\n");

	if (!is_dir_exist(dir) && mkdir(dir, S_IRWXU) < 0) {
		FILE_OP_ERROR(dir, "mkdir");
		return nullptr;
	}
	std::vector<std::string> names;
	if (!list_dir(dir, names))
		return nullptr;
	std::sort(names.begin(), names.end(), name_before);

	GSList *list = nullptr;
	for (const std::string &name : names) {
		if (name[0] == '.')
			continue;
		std::string path = std::string(dir) + G_DIR_SEPARATOR_S + name;
		if (!file_exist(path.c_str(), FALSE))
			continue;
		if (Template *tmpl = template_load(path.c_str()))
			list = g_slist_prepend(list, tmpl);
	}
	return g_slist_reverse(list);
}

void template_write_config(GSList *tmpl_list)
{
	const char *dir = get_template_dir();
	debug_print("Writing templates...\n");

	if (!is_dir_exist(dir)) {
		if (file_exist(dir, FALSE)) {
			log_warning(_("file %s allready exists\n"), dir);
			return;
		}
		if (mkdir(dir, S_IRWXU) < 0) {
			FILE_OP_ERROR(dir, "mkdir");
			return;
		}
	}

	// First every new file under a hidden scratch name, which the reader
	// skips: a failure here leaves the old templates untouched.
	std::vector<std::string> scratch, final_names;
	bool ok = true;
	int num = 0;
	for (GSList *cur = tmpl_list; cur; cur = cur->next) {
		Template *tmpl = (Template *)cur->data;
		if (!tmpl)
			continue;
		// The number is raised only for records that are present, so a list of A, null, B becomes
		// files 1 and 2.
		std::string n = std::to_string(++num);
		std::string tmp = std::string(dir) + G_DIR_SEPARATOR_S + "." + n + ".tmp";
		if (!write_one(tmp, tmpl)) {
			unlink(tmp.c_str());
			ok = false;
			break;
		}
		scratch.push_back(tmp);
		final_names.push_back(n);
	}
	if (!ok) {
		for (const std::string &tmp : scratch)
			unlink(tmp.c_str());
		return;
	}

	// Each new file replaces the old one of its number in one step.
	for (size_t i = 0; i < scratch.size(); i++) {
		std::string path = std::string(dir) + G_DIR_SEPARATOR_S + final_names[i];
		if (rename(scratch[i].c_str(), path.c_str()) < 0) {
			FILE_OP_ERROR(scratch[i].c_str(), "rename");
			// Scratch files before i have already been renamed. If the second of three fails, file
			// 1 is new, files 2 and 3 keep their old content, and the two remaining scratch files
			// are removed.
			for (size_t j = i; j < scratch.size(); j++)
				unlink(scratch[j].c_str());
			return;
		}
	}

	// Then every other file goes: the old templates beyond the new count.
	std::set<std::string> keep(final_names.begin(), final_names.end());
	std::vector<std::string> names;
	if (!list_dir(dir, names))
		return;
	for (const std::string &name : names) {
		// With two templates saved, 1 and 2 stay and an old 3 goes, as does anything else here
		// that is not a directory, including a stale scratch file. An empty list keeps no template
		// file.
		if (keep.count(name))
			continue;
		std::string path = std::string(dir) + G_DIR_SEPARATOR_S + name;
		struct stat st;
		// lstat does not follow links, so a link to a directory is removed like a file and only
		// real directories stay.
		if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
			continue;
		if (unlink(path.c_str()) < 0)
			FILE_OP_ERROR(path.c_str(), "unlink");
	}
}

GSList *template_get_config(void)
{
	if (!template_list_read) {
		template_list = template_read_config();
		template_list_read = true;
	}
	return template_list;
}

// Takes ownership of the list. The old list is freed first, so the new one must not share records
// with it; passing the cached list itself, changed in place, is allowed and frees nothing.
void template_set_config(GSList *tmpl_list)
{
	if (tmpl_list != template_list)
		template_clear_config(template_list);
	template_write_config(tmpl_list);
	template_list = tmpl_list;
	template_list_read = true;
}
