/*
 * Runs a real Exim for a test through a shell script and reads what it delivers. start() checks
 * that Exim can be used, makes a private directory and looks for free ports; wait_new() then polls
 * the maildir inside that directory, and stop() shuts the server down and removes it. The
 * directory path ties these together, and it also marks whether there is anything to clean up. Two
 * helpers work on the text of a delivered message and need no server.
 */
#include "exim_fixture.h"

#include "support/testhome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// The string is static, so the returned pointer stays valid after the call.
const char *script_path()
{
	static const std::string path = std::string(MIRELANT_TEST_DATA) + "/../servers/exim.sh";
	return path.c_str();
}

// A directory that cannot be opened gives an empty list, just like an empty one. The names come in
// readdir order, which need not be the order of arrival.
std::vector<std::string> list_new(const std::string &dir)
{
	std::vector<std::string> names;
	if (DIR *dp = opendir((dir + "/maildir/new").c_str())) {
		while (struct dirent *d = readdir(dp))
			if (d->d_name[0] != '.')
				names.push_back(d->d_name);
		closedir(dp);
	}
	return names;
}

}  // namespace

// False with skip_reason set means the machine lacks something and the test can be skipped; the
// other false returns have already recorded a test failure.
bool EximServer::start(const std::vector<std::string> &options)
{
	if (geteuid() != 0) {
		skip_reason = "the Exim test server needs root";
		return false;
	}
	if (access("/usr/sbin/exim4", X_OK) != 0) {
		skip_reason = "exim4 is not installed (scripts/install-test-servers)";
		return false;
	}
	// Short and outside any 0700 parent: Exim runs as Debian-exim.
	char templ[] = "/tmp/mx.XXXXXX";
	if (!mkdtemp(templ)) {
		ADD_FAILURE() << "mkdtemp failed";
		return false;
	}
	// Set before the server is started, so that stop() also removes the directory after a failed
	// start.
	dir = templ;
	// mkdtemp creates the directory with mode 0700; the added execute bits let the Exim user reach
	// paths inside without being able to list it.
	chmod(dir.c_str(), 0711);

	std::string opts;
	for (const auto &o : options)
		opts += " '" + o + "'";
	std::random_device rd;
	std::mt19937 gen(rd() ^ static_cast<unsigned>(getpid()));
	// 20000-25999: below the kernel's ephemeral ports; the Dovecot fixture
	// keeps above.
	std::uniform_int_distribution<int> pick(0, 1499);
	for (int attempt = 0; attempt < 20; attempt++) {
		// Steps of 4 give each candidate its own block for port to port + 3. The largest pick,
		// 1499, gives 25996 and so ends at 25999.
		unsigned short p = static_cast<unsigned short>(20000 + pick(gen) * 4);
		std::string out;
		int rc = run_command(std::string(script_path()) + " start '" + dir + "' " +
					     std::to_string(p) + opts + " 2>&1",
				     &out);
		if (rc == 0) {
			port = p;
			return true;
		}
		// Exit status 2: a port was taken; try others.
		if (rc != 2) {
			ADD_FAILURE() << "exim.sh start failed (" << rc << "): " << out;
			return false;
		}
	}
	ADD_FAILURE() << "no free ports for Exim";
	return false;
}

void EximServer::stop()
{
	if (dir.empty())
		return;
	// The script is given the directory, so it has to run before the directory is removed.
	run_command(std::string(script_path()) + " stop '" + dir + "'");
	remove_tree(dir);
	// An empty dir makes a second call do nothing, which is what happens when the destructor
	// follows an explicit stop().
	dir.clear();
}

EximServer::~EximServer()
{
	stop();
}

// Counts the messages that wait_new() has already returned as well.
size_t EximServer::delivered_now() const
{
	return list_new(dir).size();
}

std::vector<std::string> EximServer::wait_new(size_t count)
{
	// Lists the directory anew at each call and leaves out names already handed out. The loop
	// below polls it up to 250 times at 20 ms, about 5 seconds; a count of 0 does not wait.
	auto fresh = [&] {
		std::vector<std::string> names;
		for (const auto &n : list_new(dir))
			if (!seen_.count(n))
				names.push_back(n);
		return names;
	};
	// Delivery runs in its own process right after the server's "250".
	for (int i = 0; i < 250 && fresh().size() < count; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	std::vector<std::string> msgs;
	// Listed once more, so the result can hold more than count messages, or fewer after a timeout.
	// Marking them as seen keeps them out of the next call.
	for (const auto &n : fresh()) {
		seen_.insert(n);
		msgs.push_back(read_file(dir + "/maildir/new/" + n));
	}
	return msgs;
}

std::string EximServer::main_log() const
{
	return read_file(dir + "/log/mainlog");
}

// Works from the top and stops at the first other line, so a matching header further down is kept.
// "Received: a\n\tb\nSubject: x\n" becomes "Subject: x\n".
std::string strip_trace_headers(const std::string &msg)
{
	size_t pos = 0;
	bool skipping = false;
	while (pos < msg.size()) {
		size_t eol = msg.find('\n', pos);
		if (eol == std::string::npos)
			break;
		std::string line = msg.substr(pos, eol - pos);
		bool cont = !line.empty() && (line[0] == ' ' || line[0] == '\t');
		// A folded line goes only together with a dropped header above it.
		if (cont && skipping) {
			pos = eol + 1;
			continue;
		}
		if (line.rfind("Return-path:", 0) == 0 || line.rfind("Envelope-to:", 0) == 0 ||
		    line.rfind("Received:", 0) == 0) {
			skipping = true;
			pos = eol + 1;
			continue;
		}
		break;
	}
	return msg.substr(pos);
}

std::string envelope_to(const std::string &msg)
{
	size_t start = msg.find("Envelope-to: ");
	if (start == std::string::npos)
		return "";
	std::string out;
	// 13 is the length of "Envelope-to: ".
	size_t pos = start + 13;
	for (;;) {
		size_t eol = msg.find('\n', pos);
		out += msg.substr(pos, eol - pos);
		if (eol == std::string::npos || eol + 1 >= msg.size() ||
		    (msg[eol + 1] != ' ' && msg[eol + 1] != '\t'))
			break;
		// Skips the newline and one blank of the continuation line, so "a,\n b" gives "a,b".
		pos = eol + 2;
	}
	return out;
}

}  // namespace testsupport
