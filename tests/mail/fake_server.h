#pragma once
// A scripted SMTP peer on 127.0.0.1 for the replies a real server will not
// give: each step waits for a client line with a given start, then answers,
// hangs up or falls silent. Everything the client sent is recorded.
#include <string>
#include <thread>
#include <vector>

#include "base/socket.h"

namespace testsupport {

struct FakeStep {
	enum Action { REPLY, HANGUP, READ_DATA };
	std::string expect;  // the client line must begin with this; "" reads nothing
	std::string reply;   // sent as it stands (give the CR LF yourself)
	Action action = REPLY; // HANGUP: send reply, then close; READ_DATA: read
	                       // lines up to "." first, then send reply
};

class FakeServer {
public:
	explicit FakeServer(std::vector<FakeStep> script);
	~FakeServer();
	FakeServer(const FakeServer &) = delete;
	FakeServer &operator=(const FakeServer &) = delete;

	unsigned short port() const { return port_; }
	// Waits for the conversation to end (the client closed or the script
	// hung up), then returns every line the client sent, CR LF removed.
	const std::vector<std::string> &lines();
	// The message data read by READ_DATA steps, exactly as received.
	const std::string &data();
	// Empty, or what went against the script.
	const std::string &error();
	bool sent(const std::string &prefix);

private:
	void run();
	std::vector<FakeStep> script_;
	int listen_fd_ = -1;
	unsigned short port_ = 0;
	std::thread thread_;
	bool joined_ = false;
	std::vector<std::string> lines_;
	std::string data_;
	std::string error_;
};

// A connected pair: a Sock for the client side (free with sock_close) and
// the peer's descriptor (close it yourself).
Sock *make_sock_pair(int *peer_fd);
// Writes all of text to fd.
void write_all(int fd, const std::string &text);
// Whatever can be read from fd without waiting.
std::string read_available(int fd);

}  // namespace testsupport

#include "base/log.h"

namespace testsupport {

// Collects every line the log module writes (through its window hook) while
// it lives.
class LogLines {
public:
	LogLines()
	{
		current() = this;
		LogHooks hooks = {};
		hooks.window_append = [](const char *text, LogType) {
			if (current())
				current()->text += text;
		};
		log_set_hooks(&hooks);
	}
	~LogLines()
	{
		log_set_hooks(nullptr);
		current() = nullptr;
	}
	bool has(const std::string &s) const { return text.find(s) != std::string::npos; }
	std::string text;

private:
	static LogLines *&current()
	{
		static LogLines *p = nullptr;
		return p;
	}
};

}  // namespace testsupport
