#pragma once
// A Sock over one end of a socketpair, with a peer thread that writes data
// in pieces: the second piece only once the reader has taken all of the
// first, so a reader sees the cut exactly where it was made.
#include "base/socket.h"

#include <glib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

inline Sock *sock_from_fd(int fd)
{
	Sock *sock = g_new0(Sock, 1);
	sock->sock = fd;
	sock->hostname = g_strdup("pair");
	return sock;
}

class SockPair {
public:
	SockPair()
	{
		int sv[2];
		socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
		sock = sock_from_fd(sv[0]);
		peer = sv[1];
	}
	~SockPair()
	{
		stop = true;
		if (writer.joinable())
			writer.join();
		if (peer >= 0)
			close(peer);
		sock_close(sock);
	}
	// Writes the pieces from a thread, then closes the peer's end when
	// close_after is set.
	void feed(std::vector<std::string> pieces, bool close_after = true)
	{
		int reader = sock->sock;
		writer = std::thread([this, pieces, close_after, reader]() {
			for (size_t i = 0; i < pieces.size(); i++) {
				if (i > 0)
					wait_drained(reader, stop);
				ssize_t n = write(peer, pieces[i].data(), pieces[i].size());
				(void)n;
			}
			if (close_after) {
				wait_drained(reader, stop);
				shutdown(peer, SHUT_WR);
			}
		});
	}
	// The data cut once at pos.
	void feed_cut(const std::string &data, size_t pos, bool close_after = true)
	{
		feed({data.substr(0, pos), data.substr(pos)}, close_after);
	}

	Sock *sock;
	int peer;

private:
	static void wait_drained(int reader, const std::atomic<bool> &stop)
	{
		int left;
		while (!stop && ioctl(reader, FIONREAD, &left) == 0 && left > 0)
			g_usleep(50);
	}
	std::thread writer;
	std::atomic<bool> stop{false};
};

}  // namespace testsupport
