#pragma once
// A real Secret Service for a test: a private D-Bus session bus
// (dbus-run-session) with gnome-keyring's secrets component, unlocked, and
// a home of its own. The bus address is put into this process's
// environment, so the code under test reaches the keyring the usual way.
// When the object goes, the session ends (the keyring daemon leaves with
// its bus) and the directory is removed.
#include <gio/gio.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testhome.h"

namespace testsupport {

class KeyringSession {
public:
	KeyringSession() = default;
	KeyringSession(const KeyringSession &) = delete;
	KeyringSession &operator=(const KeyringSession &) = delete;

	// Starts the session; false (with the reason in why) when the daemon
	// cannot start here, and the test should skip.
	bool start(std::string *why)
	{
		dir_ = make_temp_dir("mirelant-keyring");
		std::string run = dir_ + "/run";
		mkdir(run.c_str(), 0700);

		int in[2], out[2];
		if (pipe(in) < 0 || pipe(out) < 0) {
			*why = "pipe failed";
			return false;
		}
		pid_ = fork();
		if (pid_ < 0) {
			*why = "fork failed";
			return false;
		}
		if (pid_ == 0) {
			dup2(in[0], 0);
			dup2(out[1], 1);
			int devnull = open("/dev/null", O_WRONLY);
			if (devnull >= 0)
				dup2(devnull, 2);
			for (int fd = 3; fd < 256; fd++)
				close(fd);
			setenv("HOME", dir_.c_str(), 1);
			setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
			setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
			unsetenv("DISPLAY");
			unsetenv("DBUS_SESSION_BUS_ADDRESS");
			// The address first, then the daemon unlocked with a
			// password on its input, then wait for our pipe to close.
			const char *script =
				"printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; "
				"printf 'mirelant-test' | gnome-keyring-daemon --unlock "
				"--components=secrets --daemonize >/dev/null || exit 3; "
				"echo ready; exec cat >/dev/null";
			execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script,
			       (char *)nullptr);
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		to_child_ = in[1];
		from_child_ = out[0];

		std::string address, ready;
		if (!read_line(&address) || address.empty() || !read_line(&ready) || ready != "ready") {
			*why = "dbus-run-session or gnome-keyring-daemon did not start";
			stop();
			return false;
		}
		setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
		started_ = true;
		return true;
	}

	~KeyringSession() { stop(); }

private:
	bool read_line(std::string *line)
	{
		line->clear();
		for (;;) {
			struct pollfd p = {from_child_, POLLIN, 0};
			if (poll(&p, 1, 20000) <= 0)
				return false;
			char c;
			ssize_t n = read(from_child_, &c, 1);
			if (n <= 0)
				return false;
			if (c == '\n')
				return true;
			*line += c;
		}
	}

	void stop()
	{
		if (started_) {
			// GLib's shared session connection would end the process
			// when its bus goes away.
			if (GDBusConnection *c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
				g_dbus_connection_set_exit_on_close(c, FALSE);
				g_object_unref(c);
			}
			started_ = false;
		}
		if (to_child_ >= 0) {
			close(to_child_);
			to_child_ = -1;
		}
		if (from_child_ >= 0) {
			close(from_child_);
			from_child_ = -1;
		}
		if (pid_ > 0) {
			int status;
			waitpid(pid_, &status, 0);
			pid_ = -1;
		}
		if (!dir_.empty()) {
			remove_tree(dir_);
			dir_.clear();
		}
	}

	std::string dir_;
	pid_t pid_ = -1;
	int to_child_ = -1;
	int from_child_ = -1;
	bool started_ = false;
};

}  // namespace testsupport
