// Server replies from outside: the POP3 status reader and the received-data
// writer read whatever arrives without running past it, and the writer's
// file never holds more than what was received.
#include "base/socket.h"
#include "mail/pop.h"
#include "mail/recv.h"

#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A socketpair buffer holds at least this much without a reader.
constexpr size_t FUZZ_MAX_INPUT = 100000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > FUZZ_MAX_INPUT)
		return 0;
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) < 0)
		return 0;
	int sndbuf = FUZZ_MAX_INPUT * 2;
	setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
	if (write(sv[1], data, size) != (ssize_t)size) {
		close(sv[0]);
		close(sv[1]);
		return 0;
	}
	close(sv[1]);

	Sock *sock = g_new0(Sock, 1);
	sock->sock = sv[0];
	sock->hostname = g_strdup("fuzz");
	// The first byte chooses how the rest is read.
	char text[POP3_LINE_BUFSIZE];
	if (size > 0 && (data[0] & 1)) {
		while (pop3_ok(sock, text) != PS_SOCKET) {
		}
	} else {
		FILE *fp = tmpfile();
		int rc;
		do
			rc = recv_write(sock, fp);
		while (rc == RECV_OK);
		if (fp) {
			if (ftell(fp) > (long)size)
				abort();
			fclose(fp);
		}
	}
	sock_close(sock);
	return 0;
}
