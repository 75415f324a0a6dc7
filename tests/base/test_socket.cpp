// The line readers over a real socket pair: they must never consume bytes
// past a newline, so the next reader finds them waiting.
#include "base/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class SocketPair : public ::testing::Test {
protected:
	int fds[2] = {-1, -1};
	void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
	void TearDown() override
	{
		for (int fd : fds)
			if (fd >= 0)
				close(fd);
	}
	void send(const std::string &s) { ASSERT_EQ(fd_write(fds[1], s.data(), s.size()), (ssize_t)s.size()); }
	void hang_up() { close(fds[1]); fds[1] = -1; }
};

TEST_F(SocketPair, GetsTakesOneLineAndLeavesTheNext)
{
	send("+OK first\r\n+OK second\r\n");
	char buf[8192];
	EXPECT_EQ(fd_gets(fds[0], buf, 1), -1);
	ASSERT_EQ(fd_gets(fds[0], buf, sizeof buf), 11);
	EXPECT_STREQ(buf, "+OK first\r\n");
	ASSERT_EQ(fd_gets(fds[0], buf, sizeof buf), 12);
	EXPECT_STREQ(buf, "+OK second\r\n");
}

TEST_F(SocketPair, LongLineComesInPieces)
{
	std::string line(8191 + 99, 'x');
	line += "\n";
	send(line);
	char buf[8192];
	ASSERT_EQ(fd_gets(fds[0], buf, sizeof buf), 8191);
	EXPECT_EQ(buf[8190], 'x');
	ASSERT_EQ(fd_gets(fds[0], buf, sizeof buf), 100);
	EXPECT_EQ(buf[99], '\n');
}

TEST_F(SocketPair, GetlineJoinsAnyLength)
{
	std::string line(3 * 8192 + 5, 'y');
	line += "\r\n";
	send(line + "next\n");
	char *got = fd_getline(fds[0]);
	ASSERT_NE(got, nullptr);
	EXPECT_EQ(std::string(got), line);
	g_free(got);
	got = fd_getline(fds[0]);
	EXPECT_STREQ(got, "next\n");
	g_free(got);
}

TEST_F(SocketPair, HangUpMidLine)
{
	send("partial");
	hang_up();
	char buf[64];
	EXPECT_EQ(fd_gets(fds[0], buf, sizeof buf), -1);
}

TEST_F(SocketPair, GetlineAtEndReturnsTheWholePiecesOnly)
{
	std::string first(8191, 'z');
	send(first + "tail without newline");
	hang_up();
	// The first piece filled the buffer; the unfinished tail is lost with
	// the connection.
	char *got = fd_getline(fds[0]);
	EXPECT_EQ(std::string(got ? got : ""), first);
	g_free(got);
	EXPECT_EQ(fd_getline(fds[0]), nullptr);
	EXPECT_EQ(fd_write(fds[0], "", 0), 0);
}

}  // namespace
