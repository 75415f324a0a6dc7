/*
 * Plays a scripted server for one client connection on a thread of its own. The constructor opens
 * the listening socket and starts run(), which goes through the steps and records lines, message
 * data and the first departure from the script. The accessors join the thread before they return
 * anything, so a test has to finish the client's side first. The free functions at the end serve
 * tests that talk to a Sock over a plain descriptor pair.
 */
#include "fake_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

FakeServer::FakeServer(std::vector<FakeStep> script) : script_(std::move(script))
{
	listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the kernel pick a free one; getsockname below finds out which.
	addr.sin_port = 0;
	if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
	    listen(listen_fd_, 1) < 0) {
		// No thread is started on this path, so the accessors return empty results at once.
		ADD_FAILURE() << "fake server: " << strerror(errno);
		return;
	}
	socklen_t len = sizeof addr;
	getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
	port_ = ntohs(addr.sin_port);
	// Started last, when the socket is listening and port_ is set. A client may connect before
	// accept runs; the connection waits in the queue.
	thread_ = std::thread([this] { run(); });
}

FakeServer::~FakeServer()
{
	// Joins the thread, which still uses listen_fd_ and the members; destroying a joinable
	// std::thread would end the program.
	lines();
	if (listen_fd_ >= 0)
		close(listen_fd_);
}

// The join is what makes reading the recorded members sound without a lock, since run() has then
// returned.
const std::vector<std::string> &FakeServer::lines()
{
	if (!joined_ && thread_.joinable()) {
		thread_.join();
		joined_ = true;
	}
	return lines_;
}

const std::string &FakeServer::data()
{
	lines();
	return data_;
}

const std::string &FakeServer::error()
{
	lines();
	return error_;
}

bool FakeServer::sent(const std::string &prefix)
{
	for (const auto &l : lines())
		if (l.compare(0, prefix.size(), prefix) == 0)
			return true;
	return false;
}

namespace {

// One line with its end, or false at end of stream.
bool read_line(int fd, std::string *line)
{
	// Reads a byte at a time so that nothing after the newline is consumed. A partial line before
	// the end, or before a timeout, counts as false.
	line->clear();
	char c;
	for (;;) {
		ssize_t n = read(fd, &c, 1);
		if (n <= 0)
			return false;
		line->push_back(c);
		if (c == '\n')
			return true;
	}
}

std::string chomp(std::string s)
{
	while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
		s.pop_back();
	return s;
}

}  // namespace

void FakeServer::run()
{
	struct pollfd pfd = {listen_fd_, POLLIN, 0};
	// Waits at most 10 seconds, so a client that never connects cannot block the join forever.
	if (poll(&pfd, 1, 10000) <= 0) {
		error_ = "no client connected";
		return;
	}
	int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
	if (fd < 0) {
		error_ = "accept failed";
		return;
	}
	// A silent client makes read fail after 10 seconds, which is then treated like a closed
	// connection.
	struct timeval tv = {10, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
	std::string line;
	bool open = true;
	for (const auto &step : script_) {
		// A step with an empty expect reads nothing first, which is how a greeting is sent.
		if (!step.expect.empty()) {
			if (!read_line(fd, &line)) {
				error_ = "client closed while \"" + step.expect + "\" was expected";
				open = false;
				break;
			}
			// Recorded before the comparison, so lines() also shows the line that broke the
			// script.
			lines_.push_back(chomp(line));
			if (line.compare(0, step.expect.size(), step.expect) != 0) {
				error_ = "expected \"" + step.expect + "\", got \"" + chomp(line) + "\"";
				open = false;
				break;
			}
		}
		if (step.action == FakeStep::READ_DATA) {
			// The line with the single dot is not stored, and doubled leading dots stay as they
			// came.
			while (read_line(fd, &line) && line != ".\r\n")
				data_ += line;
		}
		write_all(fd, step.reply);
		if (step.action == FakeStep::HANGUP) {
			open = false;
			break;
		}
	}
	// Past the script: record whatever else the client sends until it closes.
	while (open && read_line(fd, &line))
		lines_.push_back(chomp(line));
	close(fd);
}

Sock *make_sock_pair(int *peer_fd)
{
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
		ADD_FAILURE() << "socketpair: " << strerror(errno);
		return nullptr;
	}
	// Zeroed, so the fields not set here start as null or 0. On the failure path above, *peer_fd
	// is left untouched.
	Sock *sock = g_new0(Sock, 1);
	sock->sock = sv[0];
	sock->hostname = g_strdup("fake.test");
	sock->port = 25;
	*peer_fd = sv[1];
	return sock;
}

void write_all(int fd, const std::string &text)
{
	// write may take only part of the text, so it is repeated from where it stopped; an error ends
	// the loop without a report.
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n <= 0)
			return;
		done += n;
	}
}

std::string read_available(int fd)
{
	std::string out;
	char buf[4096];
	for (;;) {
		// With nothing waiting recv fails at once, so an idle peer and a closed one both end the
		// loop, with what was read so far.
		ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
		if (n <= 0)
			break;
		out.append(buf, n);
	}
	return out;
}

}  // namespace testsupport
