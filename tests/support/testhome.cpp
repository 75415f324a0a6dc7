/*
 * Gives tests a private home directory plus small file and shell helpers. A static object first
 * points the session bus and GSettings away from the desktop for the whole process. Around each
 * test, SetUp remembers HOME and replaces it with a new temporary directory, and TearDown puts the
 * old value back and deletes the tree.
 */
#include "support/testhome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// No test may reach the desktop's session bus (a real keyring, say): tests
// that need one start their own.
struct PrivateDesktop {
	PrivateDesktop()
	{
		setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
		setenv("GSETTINGS_BACKEND", "memory", 1);
	}
} private_desktop;

}  // namespace

namespace testsupport {

std::string make_temp_dir(const char *prefix)
{
	const char *tmp = std::getenv("TMPDIR");
	std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
	// mkdtemp replaces the X characters in place, so it needs a writable buffer, which then holds
	// the final path.
	std::string buf = templ;
	if (!mkdtemp(buf.data()))
		ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
	return buf;
}

void remove_tree(const std::string &path)
{
	struct stat st;
	// lstat describes a link itself, so a link to a directory is unlinked below and its target
	// left alone.
	if (lstat(path.c_str(), &st) < 0)
		return;
	if (S_ISDIR(st.st_mode)) {
		// A test may have taken away permissions; the owner needs them back to list and empty the
		// directory.
		chmod(path.c_str(), 0700);
		if (DIR *dp = opendir(path.c_str())) {
			while (struct dirent *d = readdir(dp)) {
				if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, ".."))
					continue;
				remove_tree(path + "/" + d->d_name);
			}
			closedir(dp);
		}
		rmdir(path.c_str());
	} else {
		unlink(path.c_str());
	}
}

void write_file(const std::string &path, const std::string &data)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
	ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
	close(fd);
}

std::string read_file(const std::string &path)
{
	std::string out;
	FILE *fp = std::fopen(path.c_str(), "rb");
	if (!fp)
		return out;
	char buf[8192];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
		out.append(buf, n);
	std::fclose(fp);
	return out;
}

bool path_exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

int run_command(const std::string &cmd, std::string *output)
{
	FILE *fp = popen(cmd.c_str(), "r");
	if (!fp)
		return -1;
	char buf[4096];
	size_t n;
	// Output is drained even when the caller wants none, so the command cannot block on a full
	// pipe.
	while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
		if (output)
			output->append(buf, n);
	int st = pclose(fp);
	// A command ended by a signal has no exit status and gives -1.
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void TestHome::SetUp()
{
	const char *h = std::getenv("HOME");
	// Tells an unset HOME from an empty one, so TearDown can restore either.
	had_home = h != nullptr;
	if (h)
		old_home = h;
	home = make_temp_dir("mirelant-home");
	setenv("HOME", home.c_str(), 1);
}

void TestHome::TearDown()
{
	if (had_home)
		setenv("HOME", old_home.c_str(), 1);
	else
		unsetenv("HOME");
	remove_tree(home);
}

}  // namespace testsupport
