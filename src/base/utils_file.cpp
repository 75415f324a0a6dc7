// Paths of the settings directory, file and directory helpers, child
// processes, time zones and dates.
#include "base/utils.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds "settings dir / name" once per run.
const char *rc_sub_path(char **slot, const char *name)
{
	// The first call stores the built string in the caller's slot and later calls return that same
	// pointer, so callers must not free it and a changed name would have no effect.
	if (!*slot)
		*slot = g_strconcat(get_rc_dir(), G_DIR_SEPARATOR_S, name, nullptr);
	return *slot;
}

// Room for any host name gethostname can return.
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
	// Each getter needs a slot of its own; with a shared one, whichever path was built first would
	// be returned for the others too.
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
			// The fallback is cached like a real name, so a failed lookup is not tried again
			// during this run.
			domain_name = g_strdup("unknown");
		} else {
			// gethostname need not terminate a name it had to cut, so the last byte is set to NUL
			// before the string is copied.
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
	// ENOTDIR means that a leading part of the path is not a directory: with a plain file "a", the
	// path "a/b" simply does not exist, which is no error worth reporting.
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
	// stat follows links, so a link to a regular file counts as one and a dangling link counts as
	// missing.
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
	// Works on the open descriptor, so it reaches the right file even if the path has been renamed
	// meanwhile; file is not used, and reporting a failure is left to the caller.
	return fchmod(fileno(fp), S_IRUSR | S_IWUSR);
}

namespace {

// mkdir 0700 unless the directory is there; a failing chmod is only reported.
int make_one_dir(const char *path)
{
	if (is_dir_exist(path))
		return 0;
	if (mkdir(path, S_IRWXU) < 0) {
		// Another process can create the directory between the check above and mkdir. EEXIST is
		// therefore fine when a directory is there now, but stays an error when something else has
		// the name.
		if (errno == EEXIST && is_dir_exist(path))
			return 0;
		FILE_OP_ERROR(path, "mkdir");
		return -1;
	}
	// mkdir cuts its mode by the umask; chmod then sets the full 0700 whatever the umask is.
	if (chmod(path, S_IRWXU) < 0)
		FILE_OP_ERROR(path, "chmod");
	return 0;
}

}  // namespace

int make_dir_hier(const char *dir)
{
	return_val_if_fail(dir != NULL, -1);
	// Creates the parents from the top down, as mkdir makes only one level. For "/a/b" the loop
	// makes "/a" and the final call makes "/a/b".
	for (const char *p = dir; (p = strchr(p, G_DIR_SEPARATOR)) != nullptr; p++) {
		// A leading separator would give an empty parent name, and the root exists anyway.
		if (p == dir)
			continue;
		std::string parent(dir, p - dir);
		if (make_one_dir(parent.c_str()) < 0)
			return -1;
	}
	return make_one_dir(dir);
}

off_t get_file_size(const char *file)
{
	return_val_if_fail(file != NULL, -1);
	struct stat st;
	if (stat(file, &st) < 0) {
		FILE_OP_ERROR(file, "stat");
		return -1;
	}
	return st.st_size;
}

off_t get_left_file_size(FILE *fp)
{
	return_val_if_fail(fp != NULL, -1);
	// The position is remembered so that the caller can read on from where it was. At position 10
	// of a 100 byte file the result is 90.
	off_t pos = ftello(fp);
	if (pos < 0) {
		perror("ftell");
		return -1;
	}
	if (fseeko(fp, 0, SEEK_END) < 0) {
		perror("fseek");
		return -1;
	}
	off_t end = ftello(fp);
	if (end < 0) {
		perror("ftell");
		return -1;
	}
	if (fseeko(fp, pos, SEEK_SET) < 0) {
		perror("fseek");
		return -1;
	}
	return end - pos;
}

int change_dir(const char *dir)
{
	return_val_if_fail(dir != NULL, -1);
	// The old directory is needed only for the debug message; otherwise the pointer stays null,
	// which g_free accepts.
	char *prevdir = debug_mode ? g_get_current_dir() : nullptr;
	if (chdir(dir) < 0) {
		FILE_OP_ERROR(dir, "chdir");
		g_free(prevdir);
		return -1;
	}
	if (debug_mode) {
		char *cwd = g_get_current_dir();
		if (strcmp2(prevdir, cwd) != 0)
			g_print("current dir: %s\n", cwd);
		g_free(cwd);
	}
	g_free(prevdir);
	return 0;
}

// ---------------------------------------------------------------------------
// Removal: everything goes through descriptors of the directories, so the
// working directory never changes and no symbolic link is ever entered.

namespace {

// closedir also closes the descriptor underneath, so a number taken with dirfd is valid only as
// long as the owning DirPtr lives.
struct DirCloser {
	void operator()(DIR *dp) const { closedir(dp); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Directory listings contain "." and ".."; the removal loops must skip them or they would act on
// the directory itself and on its parent.
bool is_dot_entry(const char *name)
{
	return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string join_path(const std::string &dir, const char *name)
{
	// Avoids a doubled separator: "/" and "a" give "/a", while "/x" and "a" give "/x/a".
	if (!dir.empty() && dir.back() == G_DIR_SEPARATOR)
		return dir + name;
	return dir + G_DIR_SEPARATOR_S + name;
}

// Opens name (relative to dirfd) for listing; shown is the path for reports.
DirPtr open_dir_at(int dirfd, const char *name, bool nofollow, const std::string &shown)
{
	// With O_NOFOLLOW the open fails if name has become a link since the caller looked at it, and
	// O_DIRECTORY refuses anything that is not a directory.
	int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0);
	int fd = openat(dirfd, name, flags);
	if (fd < 0) {
		FILE_OP_ERROR(shown.c_str(), "opendir");
		return nullptr;
	}
	DIR *dp = fdopendir(fd);
	if (!dp) {
		FILE_OP_ERROR(shown.c_str(), "opendir");
		// fdopendir takes over the descriptor only when it succeeds, so here it still has to be
		// closed by hand.
		close(fd);
		return nullptr;
	}
	return DirPtr(dp);
}

// Unlinks every entry of dir that match(name) accepts; links are removed,
// not followed, and a directory entry fails (reported, skipped).
template <typename F>
int remove_files_matching(const char *dir, F match)
{
	return_val_if_fail(dir != NULL, -1);
	// A link given as dir itself is followed, unlike links found among its entries.
	DirPtr dp = open_dir_at(AT_FDCWD, dir, false, dir);
	if (!dp)
		return -1;
	int dfd = dirfd(dp.get());
	for (;;) {
		// readdir returns null both at the end and on an error; only an errno cleared beforehand
		// tells the two apart.
		errno = 0;
		struct dirent *d = readdir(dp.get());
		if (!d) {
			if (errno != 0) {
				FILE_OP_ERROR(dir, "readdir");
				return -1;
			}
			break;
		}
		if (is_dot_entry(d->d_name) || !match(d->d_name))
			continue;
		if (unlinkat(dfd, d->d_name, 0) < 0)
			FILE_OP_ERROR(join_path(dir, d->d_name).c_str(), "unlink");
	}
	// Entries that could not be unlinked do not change the result: 0 means that the listing was
	// read to its end.
	return 0;
}

// Removes the directory name inside parent_fd with everything in it.
int remove_tree_at(int parent_fd, const char *name, const std::string &shown)
{
	{
		// The enclosing block closes this listing before the directory is removed below. During
		// the recursion one descriptor stays open for each level.
		DirPtr dp = open_dir_at(parent_fd, name, true, shown);
		if (!dp)
			return -1;
		int dfd = dirfd(dp.get());
		for (;;) {
			errno = 0;
			struct dirent *d = readdir(dp.get());
			if (!d) {
				if (errno != 0) {
					FILE_OP_ERROR(shown.c_str(), "readdir");
					return -1;
				}
				break;
			}
			if (is_dot_entry(d->d_name))
				continue;
			std::string child = join_path(shown, d->d_name);
			struct stat st;
			// Looks at the entry itself, so a link to a directory is unlinked as a link and its
			// target stays untouched.
			if (fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0) {
				FILE_OP_ERROR(child.c_str(), "stat");
				// Going on is fine because an entry that remains makes the final removal of the
				// directory fail, and the caller still gets -1.
				continue;
			}
			if (S_ISDIR(st.st_mode)) {
				if (remove_tree_at(dfd, d->d_name, child) < 0) {
					log_warning(_("can't remove directory\n"));
					return -1;
				}
			} else if (unlinkat(dfd, d->d_name, 0) < 0) {
				FILE_OP_ERROR(child.c_str(), "unlink");
			}
		}
	}
	// AT_REMOVEDIR makes unlinkat behave like rmdir, which succeeds only on an empty directory.
	if (unlinkat(parent_fd, name, AT_REMOVEDIR) < 0) {
		FILE_OP_ERROR(shown.c_str(), "rmdir");
		return -1;
	}
	return 0;
}

}  // namespace

int remove_all_files(const char *dir)
{
	return remove_files_matching(dir, [](const char *) { return true; });
}

int remove_numbered_files(const char *dir, guint first, guint last)
{
	return remove_files_matching(dir, [first, last](const char *name) {
		int num = to_number(name);
		// The test for negative values must come before the casts: -1 would turn into the largest
		// guint and match the full range used by remove_all_numbered_files. Both bounds are
		// included, so 3 and 5 select 3, 4 and 5.
		return num >= 0 && first <= (guint)num && (guint)num <= last;
	});
}

int remove_all_numbered_files(const char *dir)
{
	return remove_numbered_files(dir, 0, G_MAXUINT);
}

int remove_dir_recursive(const char *dir)
{
	return_val_if_fail(dir != NULL, -1);
	// "link/" would make the system follow the link.
	std::string path = dir;
	// The size check keeps "/" from becoming an empty path; "a//" is shortened to "a".
	while (path.size() > 1 && path.back() == G_DIR_SEPARATOR)
		path.pop_back();

	struct stat st;
	if (lstat(path.c_str(), &st) < 0) {
		// Saved before reporting, since the report may change errno.
		int err = errno;
		FILE_OP_ERROR(path.c_str(), "stat");
		// A directory that is already missing counts as removed.
		return err == ENOENT ? 0 : -1;
	}
	// lstat does not follow links, so a link to a directory ends up here and only the link is
	// deleted.
	if (!S_ISDIR(st.st_mode)) {
		if (unlink(path.c_str()) < 0) {
			FILE_OP_ERROR(path.c_str(), "unlink");
			return -1;
		}
		return 0;
	}

	// Do not stay in a directory that is about to vanish.
	char *cwd = g_get_current_dir();
	bool in_it = path_cmp(cwd, path.c_str()) == 0;
	g_free(cwd);
	if (in_it && chdir("..") < 0) {
		FILE_OP_ERROR(path.c_str(), "chdir");
		return -1;
	}
	return remove_tree_at(AT_FDCWD, path.c_str(), path);
}

// ---------------------------------------------------------------------------
// Copying and moving

namespace {

// Suits the stream that is read, because the result of fclose is dropped. copy_file closes the
// written stream itself to see that result.
struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// One read and one write per block.
constexpr size_t COPY_BUFSIZE = 8192;

}  // namespace

int copy_file(const char *src, const char *dest)
{
	return_val_if_fail(src != NULL, -1);
	return_val_if_fail(dest != NULL, -1);

	// Opened before the destination is touched, so an unreadable source leaves the existing
	// destination in place.
	FilePtr src_fp(fopen(src, "rb"));
	if (!src_fp) {
		FILE_OP_ERROR(src, "fopen");
		return -1;
	}
	std::string dest_bak;
	if (file_exist(dest, FALSE)) {
		// Only a regular file is set aside; rename replaces an older backup of that name. After a
		// successful copy the backup remains.
		dest_bak = std::string(dest) + ".bak";
		if (rename(dest, dest_bak.c_str()) < 0) {
			FILE_OP_ERROR(dest, "rename");
			return -1;
		}
	}

	// Only a regular file this call created is removed on failure (never a
	// device such as /dev/full that happened to be the destination).
	bool created = false;
	// Undoes the copy: the partial file goes first, then the backup gets its old name back. The
	// variables are captured by reference, so the lambda sees the value that created has at the
	// time of the call.
	auto fail = [&]() {
		if (created)
			unlink(dest);
		if (!dest_bak.empty() && rename(dest_bak.c_str(), dest) < 0)
			FILE_OP_ERROR(dest_bak.c_str(), "rename");
		return -1;
	};

	// Creating the file with 0600 keeps the contents from being readable by other users even
	// before the mode is set again below.
	int fd = open(dest, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd < 0) {
		FILE_OP_ERROR(dest, "fopen");
		return fail();
	}
	struct stat st;
	created = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
	FILE *dest_fp = fdopen(fd, "wb");
	if (!dest_fp) {
		FILE_OP_ERROR(dest, "fopen");
		// Until fdopen succeeds no stream owns the descriptor, so it must be closed here.
		close(fd);
		return fail();
	}
	if (change_file_mode_rw(dest_fp, dest) < 0) {
		FILE_OP_ERROR(dest, "chmod");
		log_warning(_("can't change file mode\n"));
	}

	bool err = false;
	char buf[COPY_BUFSIZE];
	size_t n_read;
	while ((n_read = fread(buf, 1, sizeof(buf), src_fp.get())) > 0) {
		if (fwrite(buf, 1, n_read, dest_fp) < n_read) {
			log_warning(_("writing to %s failed.\n"), dest);
			err = true;
			break;
		}
	}
	// fread returns 0 at the end of the file and on an error alike; ferror tells whether the copy
	// is complete.
	if (!err && ferror(src_fp.get())) {
		FILE_OP_ERROR(src, "fread");
		err = true;
	}
	// Buffered data may reach the disk only now, so a full disk can show up here first. This also
	// has to run after an earlier error to release the stream.
	if (fclose(dest_fp) == EOF) {
		FILE_OP_ERROR(dest, "fclose");
		err = true;
	}
	if (err)
		return fail();
	return 0;
}

int move_file(const char *src, const char *dest)
{
	return_val_if_fail(src != NULL, -1);
	return_val_if_fail(dest != NULL, -1);
	// rename would silently replace an existing file, so a regular one at dest is refused first.
	if (file_exist(dest, FALSE)) {
		g_warning(_("move_file(): file %s already exists."), dest);
		return -1;
	}
	if (rename(src, dest) == 0)
		return 0;
	// EXDEV means that src and dest lie on different file systems, where rename cannot work; only
	// then is the file copied and the source deleted.
	if (errno != EXDEV) {
		FILE_OP_ERROR(src, "rename");
		return -1;
	}
	if (copy_file(src, dest) < 0)
		return -1;
	// When this fails, dest is complete and src still exists, although the result is -1.
	if (unlink(src) < 0) {
		FILE_OP_ERROR(src, "unlink");
		return -1;
	}
	return 0;
}

FILE *my_tmpfile(void)
{
	std::string templ = std::string(g_get_tmp_dir()) + G_DIR_SEPARATOR_S "mirelant.XXXXXX";
	// mkostemp writes the chosen name over the six X characters, which is why it needs a writable
	// buffer.
	int fd = mkostemp(templ.data(), O_CLOEXEC);
	if (fd >= 0) {
		// Without a name the file disappears by itself once its last descriptor is closed, even
		// after a crash.
		unlink(templ.c_str());
		FILE *fp = fdopen(fd, "w+b");
		if (fp)
			return fp;
		close(fd);
	}
	return tmpfile();
}

// ---------------------------------------------------------------------------
// Child processes

namespace {

// Highest descriptor number the fallback loop looks at.
constexpr long CHILD_FD_SCAN_MAX = 65536;

long open_fd_max(void)
{
	// sysconf gives -1 when there is no fixed limit. A limit of 1024 is kept, while 1048576 is cut
	// to 65536 to bound the loop in child_exec.
	long max = sysconf(_SC_OPEN_MAX);
	return (max < 0 || max > CHILD_FD_SCAN_MAX) ? CHILD_FD_SCAN_MAX : max;
}

// Between fork and exec: async-signal-safe calls only.
void child_report(const char *what, const char *call)
{
	// Read first, before another call can overwrite it.
	int err = errno;
	const char *msg = strerror(err);
	if (write(STDERR_FILENO, what, strlen(what)) < 0 ||
	    write(STDERR_FILENO, ": ", 2) < 0 || write(STDERR_FILENO, call, strlen(call)) < 0 ||
	    write(STDERR_FILENO, ": ", 2) < 0 || write(STDERR_FILENO, msg, strlen(msg)) < 0 ||
	    write(STDERR_FILENO, "\n", 1) < 0)
		return;
}

// The program's sockets and files stay out of the command, and the command
// gets the default SIGPIPE the program itself ignores.
void child_exec(char *const argv[], long fd_max)
{
	// Numbers 0 to 2 are left for the command's standard streams. The others are marked rather
	// than closed, so they go away only when execvp succeeds. If close_range fails, the loop marks
	// them one by one.
	if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
		for (int fd = 3; fd < fd_max; fd++) {
			// F_GETFD fails for a number that is not open, and such numbers are skipped.
			int fl = fcntl(fd, F_GETFD);
			if (fl >= 0 && !(fl & FD_CLOEXEC))
				fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
		}
	}
	// An ignored signal stays ignored across exec, so the default has to be restored before it.
	signal(SIGPIPE, SIG_DFL);
	execvp(argv[0], argv);
	child_report(argv[0], "execvp");
	// _exit leaves out the exit handlers and the stdio buffers inherited from the parent, which
	// exit would flush a second time.
	_exit(1);
}

// Repeats the wait when a signal interrupts it. The status is dropped, so callers do not learn how
// the child ended.
void wait_child(pid_t pid)
{
	int status;
	// ECHILD: someone else's SIGCHLD handler reaped it already.
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
}

}  // namespace

int execute_async(char *const argv[])
{
	return_val_if_fail(argv != NULL && argv[0] != NULL, -1);
	// Computed before fork, so the child only has to use the number.
	long fd_max = open_fd_max();
	pid_t pid = fork();
	if (pid < 0) {
		perror("fork");
		return -1;
	}
	if (pid == 0) {
		// The grandchild is adopted by init, so nothing waits for it and
		// no zombie stays behind.
		pid_t gpid = fork();
		if (gpid < 0) {
			child_report("execute_async", "fork");
			_exit(1);
		}
		if (gpid == 0)
			child_exec(argv, fd_max);
		_exit(0);
	}
	// Waits for the middle process only, which exits right after its own fork. The 0 returned next
	// therefore does not say that the command could be started.
	wait_child(pid);
	return 0;
}

int execute_sync(char *const argv[])
{
	return_val_if_fail(argv != NULL && argv[0] != NULL, -1);
	long fd_max = open_fd_max();
	pid_t pid = fork();
	if (pid < 0) {
		perror("fork");
		return -1;
	}
	if (pid == 0)
		child_exec(argv, fd_max);
	// Blocks until the command ends; its exit status does not influence the result.
	wait_child(pid);
	return 0;
}

char **cmdline_split(const char *cmdline)
{
	if (!cmdline)
		return nullptr;
	char **argv = strsplit_with_quote(cmdline, " ", 0);
	for (char **p = argv; *p; p++) {
		char *arg = *p;
		size_t len = strlen(arg);
		// Strips one pair of equal quotes: "a b" with its quotes has length 5, so three characters
		// move down and the end goes to index 3. The length check keeps a lone quote from matching
		// itself.
		if (len >= 2 && (arg[0] == '\'' || arg[0] == '"') && arg[len - 1] == arg[0]) {
			memmove(arg, arg + 1, len - 2);
			arg[len - 2] = '\0';
		}
	}
	return argv;
}

// Puts each datum in place of the next "%s", going through the arguments in order. Surplus data is
// ignored and surplus placeholders stay. Changed strings are replaced in argv, so they must come
// from the GLib allocator.
char **cmdline_subst(char **argv, const char *const data[], size_t n_data)
{
	if (!argv)
		return argv;
	size_t arg = 0;
	size_t offset = 0;  // where the search for the next "%s" goes on
	for (size_t i = 0; i < n_data && argv[arg]; i++) {
		const char *hit = nullptr;
		while (argv[arg] && !(hit = strstr(argv[arg] + offset, "%s"))) {
			arg++;
			// The offset belongs to a single argument and starts over with the next one.
			offset = 0;
		}
		if (!hit)
			break;
		const char *datum = data[i] ? data[i] : "";
		size_t pos = hit - argv[arg];
		std::string s(argv[arg], pos);
		s += datum;
		s += hit + 2;
		g_free(argv[arg]);
		argv[arg] = g_strdup(s.c_str());
		// The search resumes behind the inserted text, so a "%s" inside a datum is not expanded.
		// In "openURL(%s,raise)" the hit is at 8; a datum of 4 characters moves the offset to 12.
		offset = pos + strlen(datum);
	}
	return argv;
}

int execute_command_line(const char *cmdline, gboolean async)
{
	return_val_if_fail(cmdline != NULL, -1);
	char **argv = cmdline_split(cmdline);
	int ret = -1;
	// A command line without any words starts nothing and gives -1.
	if (argv[0])
		ret = async ? execute_async(argv) : execute_sync(argv);
	g_strfreev(argv);
	return ret;
}

namespace {

constexpr const char DEFAULT_BROWSER_CMD[] = "netscape -remote openURL(%s,raise)";

// Exactly one "%s" and no other "%".
bool uri_cmdline_valid(const char *cmdline)
{
	if (!cmdline)
		return false;
	const char *p = strchr(cmdline, '%');
	// The tests run left to right, so p + 2 is looked at only after p[1] proved to be "s" and not
	// the end of the string.
	return p && p[1] == 's' && !strchr(p + 2, '%');
}

}  // namespace

int open_uri(const char *uri, const char *cmdline)
{
	return_val_if_fail(uri != NULL, -1);
	if (!uri_cmdline_valid(cmdline)) {
		if (cmdline)
			g_warning(_("Open URI command line is invalid: `%s'"), cmdline);
		cmdline = DEFAULT_BROWSER_CMD;
	}
	char **argv = cmdline_split(cmdline);
	const char *data[] = {uri};
	// The URI goes in after the split, so blanks or quotes in it cannot break it into several
	// arguments.
	cmdline_subst(argv, data, 1);
	if (argv[0])
		execute_async(argv);
	g_strfreev(argv);
	return 0;
}

// ---------------------------------------------------------------------------
// Time

namespace {

// Local minus UTC in minutes, from the calendar fields of both.
int tz_minutes(time_t now)
{
	struct tm gmt, lt;
	gmtime_r(&now, &gmt);
	localtime_r(&now, &lt);
	// The clock fields alone are a day off when the dates differ. With UTC at 20:00 and local time
	// 05:30 the next day this gives -870, and adding 1440 makes it 570, which is +09:30.
	int off = (lt.tm_hour - gmt.tm_hour) * 60 + lt.tm_min - gmt.tm_min;
	// The year is compared first because the day of the year falls back to 0 at New Year.
	if (lt.tm_year < gmt.tm_year)
		off -= 1440;
	else if (lt.tm_year > gmt.tm_year)
		off += 1440;
	else if (lt.tm_yday < gmt.tm_yday)
		off -= 1440;
	else if (lt.tm_yday > gmt.tm_yday)
		off += 1440;
	return off;
}

// A zone is less than a day away from UTC.
constexpr int TZ_MINUTES_MAX = 1439;

}  // namespace

int tzoffset_sec(time_t now)
{
	// No wrap at +-720 minutes: UTC+13 and UTC+14 are real zones.
	int off = CLAMP(tz_minutes(now), -TZ_MINUTES_MAX, TZ_MINUTES_MAX);
	return off * 60;
}

const char *tzoffset(time_t now)
{
	// Holds a sign, four digits and the NUL. The next call overwrites it, so a caller that keeps
	// the text must copy it.
	static char offset_string[6];
	int off = tz_minutes(now);
	// Taken before abs drops it: -210 becomes "-" with 210, printed as "-0330".
	char sign = off < 0 ? '-' : '+';
	off = MIN(std::abs(off), TZ_MINUTES_MAX);
	g_snprintf(offset_string, sizeof(offset_string), "%c%02d%02d", sign, off / 60, off % 60);
	return offset_string;
}

namespace {

// Reads an int as sscanf's "%d" would; false when there is none or it does
// not fit.
bool scan_int(const char *s, long *out)
{
	while (isspace((unsigned char)*s))
		s++;
	bool neg = false;
	if (*s == '+' || *s == '-')
		neg = *s++ == '-';
	if (!g_ascii_isdigit(*s))
		return false;
	long val = 0;
	for (; g_ascii_isdigit(*s); s++) {
		val = val * 10 + (*s - '0');
		// Checked after every digit, so val stays far below the limit of a 64-bit long. What
		// follows the digits is ignored: "0900 (JST)" gives 900.
		if (val > G_MAXINT)
			return false;
	}
	*out = neg ? -val : val;
	return true;
}

}  // namespace

int remote_tzoffset_sec(const char *zone)
{
	// The order carries the offsets: standard and daylight names alternate from west to east, and
	// the loop below computes the hours from the position.
	static const char ustzstr[] = "PSTPDTMSTMDTCSTCDTESTEDT";
	if (!zone)
		return 0;

	long num;
	if ((zone[0] == '+' || zone[0] == '-') && scan_int(zone + 1, &num)) {
		// The number is read as hhmm: 530 is 5 * 60 + 30 = 330 minutes, or 19800 seconds.
		long minutes = (num / 100) * 60 + num % 100;
		return (int)((zone[0] == '-' ? -minutes : minutes) * 60);
	}
	if (strncmp(zone, "UT", 2) == 0 || strncmp(zone, "GM", 2) == 0)
		return 0;

	size_t len = strlen(zone);
	if (len >= 3) {
		// PST at index 0 gives 0 - 8 = -8, PDT and MST both give -7, and EDT at index 7 gives -4.
		// The subtraction wraps in size_t, so the cast to int must come before the multiplication.
		for (size_t i = 0; i + 3 <= sizeof(ustzstr) - 1; i += 3)
			if (strncmp(ustzstr + i, zone, 3) == 0)
				return (int)(((i / 3 + 1) / 2) - 8) * 3600;
		return 0;
	}
	if (len == 1) {
		char c = zone[0];
		// "A" is -1 hour and "I" is -9. "J" has no zone, so "K" continues with -10 and "M" ends at
		// -12.
		if (c >= 'A' && c <= 'I')
			return -(c - 'A' + 1) * 3600;
		if (c >= 'K' && c <= 'M')
			return -(c - 'K' + 10) * 3600;
		// "N" is +1 hour and "Y" is +12; "Z" and "J" match no range and yield 0.
		if (c >= 'N' && c <= 'Y')
			return (c - 'N' + 1) * 3600;
	}
	return 0;
}

void get_rfc822_date(char *buf, size_t len)
{
	// The names asctime writes: a Date header is never translated.
	static const char *const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
	static const char *const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
						  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	return_if_fail(buf != NULL && len > 0);
	time_t t = time(nullptr);
	struct tm lt;
	localtime_r(&t, &lt);
	// The offset is computed from the same t as the clock fields, so both agree even around a
	// change to daylight time. In UTC, time 0 gives "Thu, 1 Jan 1970 00:00:00 +0000".
	g_snprintf(buf, len, "%s, %d %s %d %02d:%02d:%02d %s", day_names[lt.tm_wday], lt.tm_mday,
		   month_names[lt.tm_mon], lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec,
		   tzoffset(t));
}
