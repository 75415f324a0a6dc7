/*
 * Feeds server responses through a socket pair into the receiving functions and checks the return
 * code, the text written and the bytes still unread on the socket. Two helpers, one for
 * dot-terminated responses and one for counted bytes, write to a temporary file and read it back,
 * with an optional cut that splits the data in two. The unread bytes matter as much as the file:
 * after a local write error the response must still be consumed up to its end, or the next reply
 * would be misread. The progress callback is global, so tests that set it also clear it.
 */
#include "mail/recv.h"

#include "sockpair.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using testsupport::SockPair;

namespace {

struct Out {
	int rc;
	std::string data;
};

// Runs recv_write over a temporary file; the response is cut at pos (npos:
// written whole).
Out run_recv_write(const std::string &wire, size_t pos = std::string::npos,
		   bool close_after = true)
{
	SockPair pair;
	if (pos == std::string::npos) {
		pair.feed({wire}, close_after);
	} else {
		pair.feed_cut(wire, pos, close_after);
	}
	FILE *fp = tmpfile();
	Out out;
	out.rc = recv_write(pair.sock, fp);
	rewind(fp);
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
		out.data.append(buf, n);
	fclose(fp);
	return out;
}

struct Case {
	const char *name;
	std::string wire;
	int rc;
	std::string file;
	std::string rest;  // what stays unread after the response
};

std::vector<Case> cases()
{
	std::string longline(20000, 'x');
	// A long line whose second piece would look like the terminator and a
	// stuffed dot if pieces were taken as lines.
	std::string tricky(RECV_BUFSIZE - 1, 'y');
	// Expected text follows from the wire: CR LF becomes LF, one of two leading dots goes, and one
	// > before From goes. Only a dot with CR LF at the start of a line ends the response, so a dot
	// with a bare LF is kept as data.
	return {
		{"three lines", "plain\r\n..dotted\r\n>From me\r\n.\r\n", RECV_OK,
		 "plain\n.dotted\nFrom me\n", ""},
		{"two quotes keep one", ">>From x\r\n.\r\n", RECV_OK, ">From x\n", ""},
		{"dot LF is data", ".\nmore\r\n.\r\n", RECV_OK, ".\nmore\n", ""},
		{"empty response", ".\r\n", RECV_OK, "", ""},
		{"empty lines", "\r\n\r\na\r\n.\r\n", RECV_OK, "\n\na\n", ""},
		{"lone CR stays", "a\rb\r\n.\r\n", RECV_OK, "a\rb\n", ""},
		{"long line", longline + "\r\n.\r\n", RECV_OK, longline + "\n", ""},
		{"long line piece looks like the end", tricky + ".\r\nz\r\n.\r\n", RECV_OK,
		 tricky + ".\nz\n", ""},
		{"long line piece starts with two dots", tricky + "..x\r\n.\r\n", RECV_OK,
		 tricky + "..x\n", ""},
		{"CR LF across pieces", tricky + "\r\n.\r\n", RECV_OK, tricky + "\n", ""},
		{"stops at the terminator", "a\r\n.\r\n+OK next\r\n", RECV_OK, "a\n",
		 "+OK next\r\n"},
		{"peer hangs up", "a\r\nb", RECV_READ_ERROR, "a\n", ""},
	};
}

std::string unread(int fd)
{
	std::string s;
	char buf[256];
	ssize_t n;
	// MSG_DONTWAIT makes the loop end when nothing more is waiting, even if the peer keeps its
	// side open.
	while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
		s.append(buf, n);
	return s;
}

}  // namespace

TEST(RecvWrite, Cases)
{
	for (const Case &c : cases()) {
		SCOPED_TRACE(c.name);
		SockPair pair;
		pair.feed({c.wire});
		FILE *fp = tmpfile();
		EXPECT_EQ(recv_write(pair.sock, fp), c.rc);
		rewind(fp);
		std::string got;
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
			got.append(buf, n);
		fclose(fp);
		EXPECT_EQ(got, c.file);
		if (c.rc == RECV_OK)
			EXPECT_EQ(unread(pair.sock->sock), c.rest);
	}
}

TEST(RecvWrite, SameResultWhereverTheDataIsCut)
{
	for (const Case &c : cases()) {
		// Long wires would need tens of thousands of runs and get their own loop below. Cases with
		// a rest are left out because this helper returns only the code and the file.
		if (c.wire.size() > 200 || c.rc != RECV_OK || !c.rest.empty())
			continue;
		for (size_t pos = 1; pos < c.wire.size(); pos++) {
			SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(pos));
			Out out = run_recv_write(c.wire, pos);
			EXPECT_EQ(out.rc, c.rc);
			EXPECT_EQ(out.data, c.file);
		}
	}
	// The long-line cases, cut around the piece boundary.
	std::string tricky(RECV_BUFSIZE - 1, 'y');
	std::string wire = tricky + ".\r\n..z\r\n.\r\n";
	// Starts with the cut three fillers before the piece boundary and moves it through to the last
	// byte. The dot after the filler is data, as it continues a line, while "..z" starts one and
	// loses a dot.
	for (size_t pos = RECV_BUFSIZE - 4; pos < wire.size(); pos++) {
		SCOPED_TRACE(pos);
		Out out = run_recv_write(wire, pos);
		EXPECT_EQ(out.rc, RECV_OK);
		EXPECT_EQ(out.data, tricky + ".\n.z\n");
	}
}

namespace {

int ui_calls = 0;
int ui_last_lines = -1;
int ui_last_bytes = -1;
gboolean ui_result = TRUE;

gboolean count_ui(Sock *, int lines, int bytes, gpointer data)
{
	ui_calls++;
	ui_last_lines = lines;
	ui_last_bytes = bytes;
	// The address of ui_calls serves as the user data, which shows that the pointer given to
	// recv_set_ui_func arrives unchanged.
	EXPECT_EQ(data, reinterpret_cast<gpointer>(&ui_calls));
	return ui_result;
}

}  // namespace

TEST(RecvWrite, CallbackRunsAtTheEndWithTheFinalCounts)
{
	recv_set_ui_func(count_ui, &ui_calls);
	Out out = run_recv_write("ab\r\ncd\r\n.\r\n");
	recv_set_ui_func(nullptr, nullptr);
	EXPECT_EQ(out.rc, RECV_OK);
	EXPECT_GE(ui_calls, 1);
	EXPECT_EQ(ui_last_lines, 2);
	// Two lines of two letters with CR LF make 4 + 4 = 8 bytes: line ends count as they are on the
	// wire, and the closing dot line is not counted.
	EXPECT_EQ(ui_last_bytes, 8);
}

TEST(RecvWrite, CallbackCanStopTheTransfer)
{
	ui_result = FALSE;
	recv_set_ui_func(count_ui, &ui_calls);
	Out out = run_recv_write("ab\r\n.\r\n");
	recv_set_ui_func(nullptr, nullptr);
	// A callback that returns FALSE is reported with the same code as a broken connection.
	EXPECT_EQ(out.rc, RECV_READ_ERROR);
}

TEST(RecvWrite, NoFileReadsTheResponseAndFails)
{
	SockPair pair;
	pair.feed({"a\r\n.\r\n+OK\r\n"});
	EXPECT_EQ(recv_write(pair.sock, nullptr), RECV_WRITE_ERROR);
	// With no file to write to, the response is still read up to its dot line, and the next reply
	// stays on the socket.
	EXPECT_EQ(unread(pair.sock->sock), "+OK\r\n");
}

class RecvFile : public testsupport::TestHome {};

TEST_F(RecvFile, WritesAPrivateFile)
{
	std::string path = home + "/msg";
	SockPair pair;
	pair.feed({"Subject: x\r\n\r\nbody\r\n.\r\n"});
	EXPECT_EQ(recv_write_to_file(pair.sock, path.c_str()), RECV_OK);
	EXPECT_EQ(testsupport::read_file(path), "Subject: x\n\nbody\n");
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RecvFile, BrokenConnectionRemovesThePartialFile)
{
	std::string path = home + "/msg";
	SockPair pair;
	pair.feed({"Subject: x\r\n\r\nbo"});
	EXPECT_EQ(recv_write_to_file(pair.sock, path.c_str()), RECV_READ_ERROR);
	EXPECT_FALSE(testsupport::path_exists(path));
}

TEST_F(RecvFile, UnwritableFileKeepsTheConnectionInStep)
{
	SockPair pair;
	pair.feed({"a\r\n.\r\n+OK after\r\n"});
	std::string path = home + "/no/such/dir/msg";
	EXPECT_EQ(recv_write_to_file(pair.sock, path.c_str()), RECV_WRITE_ERROR);
	EXPECT_EQ(unread(pair.sock->sock), "+OK after\r\n");
}

TEST_F(RecvFile, FullDiskIsAWriteErrorAfterTheWholeResponse)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	SockPair pair;
	std::string big(100000, 'x');
	pair.feed({big + "\r\n.\r\n+OK after\r\n"});
	FILE *fp = fopen("/dev/full", "w");
	ASSERT_NE(fp, nullptr);
	int rc = recv_write(pair.sock, fp);
	int rc2 = fflush(fp);
	fclose(fp);
	// stdio may hold data back, so the full disk can show up inside recv_write or only at the
	// flush; either one counts.
	EXPECT_TRUE(rc == RECV_WRITE_ERROR || rc2 != 0);
	EXPECT_EQ(unread(pair.sock->sock), "+OK after\r\n");
}

namespace {

Out run_bytes(const std::string &wire, long size, size_t cut = std::string::npos)
{
	SockPair pair;
	if (cut == std::string::npos) {
		pair.feed({wire});
	} else {
		pair.feed_cut(wire, cut);
	}
	FILE *fp = tmpfile();
	Out out;
	out.rc = recv_bytes_write(pair.sock, size, fp);
	rewind(fp);
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
		out.data.append(buf, n);
	fclose(fp);
	return out;
}

}  // namespace

TEST(RecvBytes, LineEnds)
{
	// size counts bytes on the wire, not in the file: "ab\r\nc\rd" is 7 bytes and gives 6. A lone
	// CR becomes LF here, but a CR as the very last byte stays. When the peer ends early, what did
	// arrive is still written.
	struct {
		std::string wire;
		long size;
		int rc;
		std::string file;
	} table[] = {
		{"ab\r\nc\rd", 7, RECV_OK, "ab\nc\nd"},  // six bytes + one: CR LF, lone CR
		{"a\r\nb\rc", 6, RECV_OK, "a\nb\nc"},
		{"x\r", 2, RECV_OK, "x\r"},
		{"", 0, RECV_OK, ""},
		{"abc", 5, RECV_READ_ERROR, "abc"},
		{"ab\r\ncdREST", 6, RECV_OK, "ab\ncd"},
	};
	for (auto &c : table) {
		SCOPED_TRACE(c.wire);
		Out out = run_bytes(c.wire, c.size);
		EXPECT_EQ(out.rc, c.rc);
		EXPECT_EQ(out.data, c.file);
	}
}

TEST(RecvBytes, SameResultWhereverCutAndAcrossChunks)
{
	// The 11 bytes hold a CR LF pair, two CRs in a row and a final CR. A cut at 3 parts the pair,
	// which must still give one line end and not two.
	std::string wire = "ab\r\ncd\r\ref\r";
	for (size_t pos = 1; pos < wire.size(); pos++) {
		SCOPED_TRACE(pos);
		Out out = run_bytes(wire, wire.size(), pos);
		EXPECT_EQ(out.rc, RECV_OK);
		EXPECT_EQ(out.data, "ab\ncd\n\nef\r");
	}
	// A CR LF pair that straddles the copy chunks.
	std::string big(RECV_CHUNK_SIZE - 1, 'q');
	big += "\r\nz";
	Out out = run_bytes(big, big.size());
	EXPECT_EQ(out.rc, RECV_OK);
	EXPECT_EQ(out.data, std::string(RECV_CHUNK_SIZE - 1, 'q') + "\nz");
}

TEST_F(RecvFile, BytesToUnopenableFileStillReadsThem)
{
	SockPair pair;
	pair.feed({"abcdeNEXT"});
	std::string path = home + "/none/x";
	EXPECT_EQ(recv_bytes_write_to_file(pair.sock, 5, path.c_str()), RECV_WRITE_ERROR);
	EXPECT_EQ(unread(pair.sock->sock), "NEXT");
}
