// Paths of the settings directory, file and directory helpers, child
// processes, time zones and dates.
#include "base/utils.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds "settings dir / name" once per run.
const char *rc_sub_path(char **slot, const char *name)
{
	if (!*slot)
		*slot = g_strconcat(get_rc_dir(), G_DIR_SEPARATOR_S, name, nullptr);
	return *slot;
}

// gethostname's buffer, as the design sizes it.
constexpr size_t HOSTNAME_BUFSIZE = 8192;

}  // namespace

const char *get_home_dir(void)
{
	return g_get_home_dir();
}

const char *get_rc_dir(void)
{
	static char *rc_dir = nullptr;
	if (!rc_dir)
		rc_dir = g_strconcat(get_home_dir(), G_DIR_SEPARATOR_S, RC_DIR, nullptr);
	return rc_dir;
}

const char *get_news_cache_dir(void)
{
	static char *path = nullptr;
	return rc_sub_path(&path, NEWS_CACHE_DIR);
}

const char *get_imap_cache_dir(void)
{
	static char *path = nullptr;
	return rc_sub_path(&path, IMAP_CACHE_DIR);
}

const char *get_mime_tmp_dir(void)
{
	static char *path = nullptr;
	return rc_sub_path(&path, MIME_TMP_DIR);
}

const char *get_template_dir(void)
{
	static char *path = nullptr;
	return rc_sub_path(&path, TEMPLATE_DIR);
}

const char *get_tmp_file(void)
{
	static char *path = nullptr;
	return rc_sub_path(&path, TMP_FILE);
}

const char *get_domain_name(void)
{
	static char *domain_name = nullptr;
	if (!domain_name) {
		char buf[HOSTNAME_BUFSIZE];
		if (gethostname(buf, sizeof(buf)) < 0) {
			perror("gethostname");
			domain_name = g_strdup("unknown");
		} else {
			buf[sizeof(buf) - 1] = '\0';
			domain_name = g_strdup(buf);
		}
	}
	return domain_name;
}

namespace {

// stat that is silent for a missing path.
bool stat_quiet_missing(const char *path, struct stat *st)
{
	if (stat(path, st) == 0)
		return true;
	if (errno != ENOENT && errno != ENOTDIR)
		FILE_OP_ERROR(path, "stat");
	return false;
}

}  // namespace

gboolean file_exist(const char *file, gboolean allowfifo)
{
	if (!file)
		return FALSE;
	struct stat st;
	if (!stat_quiet_missing(file, &st))
		return FALSE;
	if (S_ISREG(st.st_mode))
		return TRUE;
	if (allowfifo && S_ISFIFO(st.st_mode))
		return TRUE;
	return FALSE;
}

gboolean is_dir_exist(const char *dir)
{
	if (!dir)
		return FALSE;
	struct stat st;
	if (!stat_quiet_missing(dir, &st))
		return FALSE;
	return S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

int change_file_mode_rw(FILE *fp, const char *file)
{
	return fchmod(fileno(fp), S_IRUSR | S_IWUSR);
}

namespace {

// mkdir 0700 unless the directory is there; a failing chmod is only reported.
int make_one_dir(const char *path)
{
	if (is_dir_exist(path))
		return 0;
	if (mkdir(path, S_IRWXU) < 0) {
		if (errno == EEXIST && is_dir_exist(path))
			return 0;
		FILE_OP_ERROR(path, "mkdir");
		return -1;
	}
	if (chmod(path, S_IRWXU) < 0)
		FILE_OP_ERROR(path, "chmod");
	return 0;
}

}  // namespace

int make_dir_hier(const char *dir)
{
	return_val_if_fail(dir != nullptr, -1);
	for (const char *p = dir; (p = strchr(p, G_DIR_SEPARATOR)) != nullptr; p++) {
		if (p == dir)
			continue;
		std::string parent(dir, p - dir);
		if (make_one_dir(parent.c_str()) < 0)
			return -1;
	}
	return make_one_dir(dir);
}
