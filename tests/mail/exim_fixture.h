#pragma once
// A real Exim on 127.0.0.1 for one test, started through
// tests/servers/exim.sh on free ports and stopped (and its directory
// removed) when the object goes. Needs root and exim4-daemon-light: without
// them start() gives false and a reason to skip.
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class EximServer {
public:
	EximServer() = default;
	~EximServer();
	EximServer(const EximServer &) = delete;
	EximServer &operator=(const EximServer &) = delete;

	// Extra exim options, e.g. "-DNO_CRAM" (CRAM-MD5 not offered).
	bool start(const std::vector<std::string> &options = {});
	void stop();

	// port: plain + STARTTLS; port + 1: TLS from the first byte; port + 2:
	// STARTTLS with a certificate for another host; port + 3: TLS from the
	// first byte, self-signed.
	unsigned short port = 0;
	std::string dir;
	std::string skip_reason;
	std::string ca_file() const { return dir + "/ca.pem"; }
	// The messages delivered since the last call, once count of them have
	// arrived (or what there is after a few seconds), each as stored.
	std::vector<std::string> wait_new(size_t count);
	// What is in the delivery directory now.
	size_t delivered_now() const;
	std::string main_log() const;

private:
	std::set<std::string> seen_;
};

// A delivered message without the lines Exim puts in front of it
// (Return-path, Envelope-to, Received, with their continuations).
std::string strip_trace_headers(const std::string &msg);
// The Envelope-to value, unfolded.
std::string envelope_to(const std::string &msg);

}  // namespace testsupport
