/*
 * Reads and writes one "[label]" block of "key=value" lines, driven by a PrefParam table that ends
 * at a null name and points to the variables to fill or store. Reading sets the defaults and then
 * lays the file's values over them. Saving copies the other blocks around the new one into a
 * scratch file, which prefs_write_close syncs and renames over the original after keeping a
 * ".bak". Each successful prefs_write_open must be followed by exactly one prefs_write_close or
 * prefs_write_close_revert, as both free the PrefFile.
 */
#include "base/prefs.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// atoi's reading (blanks, sign, digits up to the first other character, no
// digits give 0) without its undefined overflow.
long long to_decimal(const char *s)
{
	return s ? strtoll(s, nullptr, 10) : 0;
}

// Out-of-range numbers stop at the limits: "99999999999" gives INT_MAX.
int to_int(const char *s)
{
	long long v = to_decimal(s);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return (int)v;
}

unsigned short to_ushort(const char *s)
{
	// Keeps the low 16 bits instead of clamping: "65537" gives 1 and "-1" gives 65535.
	return (unsigned short)((unsigned long long)to_decimal(s) & 0xFFFF);
}

bool begins_with(const std::string &line, const std::string &prefix)
{
	return line.compare(0, prefix.size(), prefix) == 0;
}

void chomp(std::string &line)
{
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
}

bool write_bytes(FILE *fp, const std::string &s)
{
	return fwrite(s.data(), 1, s.size(), fp) == s.size();
}

}  // namespace

void prefs_config_parse_one_line(PrefParam *param, const char *buf)
{
	for (PrefParam *p = param; p->name; p++) {
		size_t n = strlen(p->name);
		// The "=" must follow the name directly, so an entry "foo" does not match "foobar=1". Case
		// is ignored. The loop goes on after a match, so entries that share a name all take the
		// value.
		if (g_ascii_strncasecmp(buf, p->name, n) != 0 || buf[n] != '=')
			continue;
		if (!p->data)
			continue;
		const char *value = buf + n + 1;
		// Keys only: account blocks hold passwords.
		debug_print("key: %s\n", p->name);
		switch (p->type) {
		case P_STRING: {
			char **field = (char **)p->data;
			// The old value, often the default, is released here, so the field must be null or
			// hold GLib-allocated memory. An empty value is stored as null.
			g_free(*field);
			*field = *value ? g_strdup(value) : nullptr;
			break;
		}
		case P_INT:
		case P_ENUM:
			*(int *)p->data = to_int(value);
			break;
		// Only the first character counts: nothing or "0" gives 0, anything else 1.
		case P_BOOL:
			*(int *)p->data = (*value == '\0' || *value == '0') ? 0 : 1;
			break;
		case P_USHORT:
			*(unsigned short *)p->data = to_ushort(value);
			break;
		case P_OTHER:
			break;
		}
	}
}

namespace {

// A copy of the file at path under a new name, for when hard links are not
// available. 0 or -1.
int copy_for_backup(const std::string &src, const std::string &dest)
{
	FilePtr in(fopen(src.c_str(), "rb"));
	if (!in) {
		FILE_OP_ERROR(src.c_str(), "fopen");
		return -1;
	}
	int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		FILE_OP_ERROR(dest.c_str(), "open");
		return -1;
	}
	FilePtr out(fdopen(fd, "wb"));
	if (!out) {
		close(fd);
		FILE_OP_ERROR(dest.c_str(), "fdopen");
		unlink(dest.c_str());
		return -1;
	}
	char buf[BUFFSIZE];
	size_t n;
	bool ok = true;
	while ((n = fread(buf, 1, sizeof buf, in.get())) > 0)
		if (fwrite(buf, 1, n, out.get()) != n) {
			ok = false;
			break;
		}
	if (ferror(in.get()))
		ok = false;
	// fflush comes first because fsync only covers what has already left the stdio buffer.
	if (fflush(out.get()) != 0 || fsync(fileno(out.get())) < 0)
		ok = false;
	// Closed by hand to see a late write error; release keeps the deleter from closing it a second
	// time.
	if (fclose(out.release()) == EOF)
		ok = false;
	if (!ok) {
		FILE_OP_ERROR(dest.c_str(), "fwrite");
		unlink(dest.c_str());
		return -1;
	}
	return 0;
}

// Makes "path.bak" a copy of the file now at path without path ever being
// absent: a new link (or copy) under a scratch name, renamed over the old
// ".bak" in one step.
int keep_backup(const std::string &path)
{
	std::string bak = path + ".bak";
	std::string bak_new = bak + ".tmp";
	// link fails on an existing name, so a leftover from an interrupted run has to go first.
	unlink(bak_new.c_str());
	if (link(path.c_str(), bak_new.c_str()) < 0) {
		// The scratch name is still taken despite the unlink; falling back to a copy would
		// truncate whatever is there.
		if (errno == EEXIST) {
			FILE_OP_ERROR(bak_new.c_str(), "link");
			return -1;
		}
		// File systems without hard links: copy instead.
		if (copy_for_backup(path, bak_new) < 0)
			return -1;
	}
	if (rename(bak_new.c_str(), bak.c_str()) < 0) {
		FILE_OP_ERROR(path.c_str(), "rename");
		unlink(bak_new.c_str());
		return -1;
	}
	return 0;
}

}  // namespace

gboolean prefs_read_line(FILE *fp, std::string &line)
{
	line.clear();
	char *buf = nullptr;
	size_t cap = 0;
	ssize_t n = getline(&buf, &cap, fp);
	// The length includes the line end and any NUL bytes. getline may allocate even when it fails,
	// so buf is freed in either case.
	if (n > 0)
		line.assign(buf, (size_t)n);
	free(buf);
	return n > 0;
}

std::string prefs_strip_line_breaks(const char *value)
{
	std::string out;
	if (!value)
		return out;
	// A break inside a value would start a new line that reads back as another key or label:
	// "a\nb=c" is stored as "ab=c".
	for (const char *p = value; *p; p++)
		if (*p != '\r' && *p != '\n')
			out += *p;
	return out;
}

void prefs_read_config(PrefParam *param, const char *label, const char *rcfile)
{
	return_if_fail(param != NULL);
	return_if_fail(label != NULL);
	return_if_fail(rcfile != NULL);

	debug_print("Reading configuration...\n");
	// Runs before the file is opened, so a missing file, block or key leaves the default in place.
	prefs_set_default(param);

	std::string rcpath = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S + rcfile;
	FilePtr fp(fopen(rcpath.c_str(), "rb"));
	if (!fp) {
		if (errno != ENOENT)
			FILE_OP_ERROR(rcpath.c_str(), "fopen");
		return;
	}

	std::string block_label = std::string("[") + label + "]";
	std::string line;
	bool found = false;
	while (prefs_read_line(fp.get(), line)) {
		if (begins_with(line, block_label)) {
			debug_print("Found %s\n", block_label.c_str());
			found = true;
			break;
		}
	}
	if (found) {
		while (prefs_read_line(fp.get(), line)) {
			chomp(line);
			// The next label ends the block. An empty line is fine here, since line[0] of an empty
			// string is the NUL.
			if (line[0] == '[')
				break;
			prefs_config_parse_one_line(param, line.c_str());
		}
	}
	debug_print("Finished reading configuration.\n");
}

void prefs_save_config(PrefParam *param, const char *label, const char *rcfile)
{
	return_if_fail(param != NULL);
	return_if_fail(label != NULL);
	return_if_fail(rcfile != NULL);

	std::string rcpath = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S + rcfile;
	FilePtr orig(fopen(rcpath.c_str(), "rb"));
	if (!orig && errno != ENOENT)
		FILE_OP_ERROR(rcpath.c_str(), "fopen");

	PrefFile *pfile = prefs_write_open(rcpath.c_str());
	if (!pfile) {
		log_warning(_("failed to write configuration to file\n"));
		return;
	}

	std::string block_label = std::string("[") + label + "]";
	std::string line;
	bool found = false;
	bool ok = true;
	// Starts true so that a new or empty file does not begin with a blank line.
	bool ends_in_newline = true;

	if (orig) {
		while (prefs_read_line(orig.get(), line)) {
			if (begins_with(line, block_label)) {
				debug_print("Found %s\n", block_label.c_str());
				found = true;
				break;
			}
			if (!write_bytes(pfile->fp, line)) {
				ok = false;
				break;
			}
			ends_in_newline = line.back() == '\n';
		}
	}
	// A last line without its line end must not run into the label.
	if (ok && !ends_in_newline && fputc('\n', pfile->fp) == EOF)
		ok = false;
	if (ok && !write_bytes(pfile->fp, block_label + "\n"))
		ok = false;
	if (ok && prefs_write_param(param, pfile->fp) < 0)
		ok = false;
	// Skips the old block, so keys in it that the table does not write are dropped. The loop
	// leaves the next label in line, which is written before the rest is copied.
	if (ok && found) {
		bool next = false;
		while (prefs_read_line(orig.get(), line)) {
			if (line[0] == '[') {
				next = true;
				break;
			}
		}
		if (next) {
			// The old block's blank lines were skipped with it, so this separator does not pile up
			// from save to save.
			ok = fputc('\n', pfile->fp) != EOF && write_bytes(pfile->fp, line);
			while (ok && prefs_read_line(orig.get(), line))
				ok = write_bytes(pfile->fp, line);
		}
	}
	if (!ok) {
		FILE_OP_ERROR(rcpath.c_str(), "fputs");
		log_warning(_("failed to write configuration to file\n"));
		prefs_write_close_revert(pfile);
		return;
	}
	orig.reset();
	if (prefs_write_close(pfile) < 0) {
		log_warning(_("failed to write configuration to file\n"));
		return;
	}
	debug_print("Configuration is saved.\n");
}

int prefs_write_param(PrefParam *param, FILE *fp)
{
	return_val_if_fail(param != NULL, -1);
	return_val_if_fail(fp != NULL, -1);

	for (PrefParam *p = param; p->name; p++) {
		if (!p->data)
			continue;
		std::string line;
		switch (p->type) {
		case P_STRING: {
			const char *value = *(char **)p->data;
			if (value && strpbrk(value, "\r\n"))
				debug_print("line break dropped from %s\n", p->name);
			line = std::string(p->name) + "=" + prefs_strip_line_breaks(value) + "\n";
			break;
		}
		case P_INT:
		case P_BOOL:
		case P_ENUM:
			line = std::string(p->name) + "=" + std::to_string(*(int *)p->data) + "\n";
			break;
		case P_USHORT:
			line = std::string(p->name) + "=" +
			       std::to_string(*(unsigned short *)p->data) + "\n";
			break;
		// This continue belongs to the for loop and skips the write below.
		case P_OTHER:
			continue;
		}
		if (!write_bytes(fp, line)) {
			perror("fputs");
			return -1;
		}
	}
	return 0;
}

void prefs_set_default(PrefParam *param)
{
	return_if_fail(param != NULL);

	for (PrefParam *p = param; p->name; p++) {
		if (!p->data)
			continue;
		const char *def = p->defval;
		switch (p->type) {
		case P_STRING: {
			char *value = nullptr;
			// "ENV_HOME" takes the value of the variable HOME, or null if it is unset; "~/mail"
			// becomes the home directory followed by "/mail". An empty default is stored as null.
			if (!def || !*def)
				value = nullptr;
			else if (g_ascii_strncasecmp(def, "ENV_", 4) == 0)
				value = g_strdup(g_getenv(def + 4));
			else if (def[0] == '~')
				value = g_strconcat(get_home_dir(), def + 1, NULL);
			else
				value = g_strdup(def);
			*(char **)p->data = value;
			break;
		}
		case P_INT:
		case P_ENUM:
			*(int *)p->data = to_int(def);
			break;
		case P_BOOL:
			if (!def)
				*(int *)p->data = 0;
			else if (g_ascii_strcasecmp(def, "TRUE") == 0)
				*(int *)p->data = 1;
			else
				*(int *)p->data = to_int(def) != 0;
			break;
		case P_USHORT:
			*(unsigned short *)p->data = to_ushort(def);
			break;
		case P_OTHER:
			break;
		}
	}
}

void prefs_free(PrefParam *param)
{
	return_if_fail(param != NULL);

	for (PrefParam *p = param; p->name; p++) {
		if (p->type != P_STRING || !p->data)
			continue;
		char **field = (char **)p->data;
		// Setting the field to null afterwards makes a second call harmless.
		g_free(*field);
		*field = nullptr;
	}
}

PrefFile *prefs_write_open(const char *path)
{
	return_val_if_fail(path != NULL, nullptr);

	// The scratch file lies beside the target, so the final rename stays within one file system.
	// The closing functions rebuild this same name from path.
	std::string tmp = std::string(path) + ".tmp";
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	FILE *fp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
	if (!fp) {
		FILE_OP_ERROR(tmp.c_str(), "fopen");
		if (fd >= 0) {
			close(fd);
			unlink(tmp.c_str());
		}
		return nullptr;
	}
	// An old scratch file may have kept a wider mode.
	if (change_file_mode_rw(fp, tmp.c_str()) < 0)
		FILE_OP_ERROR(tmp.c_str(), "chmod");

	PrefFile *pfile = new PrefFile;
	pfile->fp = fp;
	pfile->path = path;
	return pfile;
}

int prefs_write_close(PrefFile *pfile)
{
	return_val_if_fail(pfile != NULL, -1);

	// Takes over the PrefFile, so it is freed on every return below, including the failures.
	std::unique_ptr<PrefFile> pf(pfile);
	std::string tmp = pf->path + ".tmp";
	FILE *fp = pf->fp;
	pf->fp = nullptr;

	bool ok = true;
	// The data must reach the disk before the rename; otherwise a crash could leave the new name
	// on an incomplete file.
	if (fflush(fp) == EOF || ferror(fp)) {
		FILE_OP_ERROR(tmp.c_str(), "fflush");
		ok = false;
	} else if (fsync(fileno(fp)) < 0) {
		FILE_OP_ERROR(tmp.c_str(), "fsync");
		ok = false;
	}
	// fclose runs even after an earlier error, to release the stream; ok merely keeps a second
	// message from being reported.
	if (fclose(fp) == EOF && ok) {
		FILE_OP_ERROR(tmp.c_str(), "fclose");
		ok = false;
	}
	if (!ok) {
		unlink(tmp.c_str());
		return -1;
	}

	struct stat st;
	// lstat does not follow a symbolic link, so a backup is made for a regular file alone. On a
	// first save there is nothing to keep.
	if (lstat(pf->path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
		// Without a backup the save is given up and the file at path stays as it was.
		if (keep_backup(pf->path) < 0) {
			unlink(tmp.c_str());
			return -1;
		}
	}
	// Replaces the target in one step: a reader finds either the old file or the complete new one.
	if (rename(tmp.c_str(), pf->path.c_str()) < 0) {
		FILE_OP_ERROR(tmp.c_str(), "rename");
		unlink(tmp.c_str());
		return -1;
	}
	return 0;
}

int prefs_write_close_revert(PrefFile *pfile)
{
	return_val_if_fail(pfile != NULL, -1);

	std::unique_ptr<PrefFile> pf(pfile);
	std::string tmp = pf->path + ".tmp";
	// The stream is closed unflushed to disk, as its contents are thrown away; the file at path
	// has not been touched.
	if (pf->fp)
		fclose(pf->fp);
	if (unlink(tmp.c_str()) < 0)
		FILE_OP_ERROR(tmp.c_str(), "unlink");
	return 0;
}
