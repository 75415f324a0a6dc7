// The SMTP and ESMTP command layer against scripted peers: the reply table,
// the AUTH exchanges, and the arguments that must never reach the wire.
#include "mail/esmtp.h"
#include "mail/smtp.h"

#include "fake_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testsupport::FakeServer;
using testsupport::FakeStep;
using testsupport::LogLines;

namespace {

// One row of the reply table, run through both the SMTP and the ESMTP reader.
struct ReplyCase {
	const char *name;
	std::string reply;  // what the server sends before the client reads
	int expected;
	// Empty means that the buffer is not compared, as for replies too short to hold a code.
	std::string final_line;  // the buffer afterwards
	// A reader that took more than its own reply would swallow the answer to the next command, so
	// the remaining bytes are compared exactly.
	std::string left;        // bytes that must stay unread
};

const std::vector<ReplyCase> &reply_cases()
{
	// Built once, on the first call; callers share it by reference and must not change it.
	static const std::vector<ReplyCase> cases = {
		{"three-line 250", "250-localhost\r\n250-SIZE 1\r\n250 HELP\r\n", SM_OK, "250 HELP", ""},
		{"bare code", "250\r\n", SM_OK, "250", ""},
		{"bare code LF only", "250\n", SM_OK, "250", ""},
		{"354", "354 go ahead\r\n", SM_OK, "354 go ahead", ""},
		{"1xx", "199 wait\r\n", SM_OK, "199 wait", ""},
		{"334 challenge", "334 PDE+\r\n", SM_OK, "334 PDE+", ""},
		{"550", "550 no such user\r\n", SM_ERROR, "550 no such user", ""},
		{"421", "421 closing\r\n", SM_ERROR, "421 closing", ""},
		// A continuation with an error code is read to its final line, so
		// the next reply is not taken from the middle of this one.
		{"501 continuation", "501-bad\r\n501-more\r\n501 end\r\n220 next\r\n", SM_ERROR,
		 "501 end", "220 next\r\n"},
		{"503 continuation", "503-x\r\n503 y\r\n250 z\r\n", SM_ERROR, "503 y", "250 z\r\n"},
		{"only the final line decides", "550-no\r\n250 yes\r\n", SM_OK, "250 yes", ""},
		{"final error after success lines", "250-a\r\n554 no\r\n", SM_ERROR, "554 no", ""},
		{"stops at the first reply", "250 one\r\n250 two\r\n", SM_OK, "250 one", "250 two\r\n"},
		{"no space after code", "250x\r\n", SM_ERROR, "250x", ""},
		{"too short", "25\r\n", SM_ERROR, "", ""},
		{"empty line", "\r\n", SM_ERROR, "", ""},
		{"long line read to its end",
		 "250-" + std::string(9000, 'x') + "\r\n250 ok\r\n220 next\r\n", SM_OK, "250 ok",
		 "220 next\r\n"},
	};
	return cases;
}

// Runs a reader over a socketpair already holding the reply.
int read_reply(int (*reader)(Sock *), const std::string &reply, std::string *left,
	       std::string *buf_after, const char *buf)
{
	int peer;
	Sock *sock = testsupport::make_sock_pair(&peer);
	// Written from a second thread, so a reply larger than the socket buffer cannot block the test
	// before the reader has started.
	std::thread writer([&] { testsupport::write_all(peer, reply); });
	int rc = reader(sock);
	// Joined before the leftovers are read; otherwise bytes still on their way would be missing
	// from them.
	writer.join();
	*buf_after = buf;
	*left = testsupport::read_available(sock->sock);
	sock_close(sock);
	close(peer);
	return rc;
}

}  // namespace

// The last line alone decides the result. "550-no" followed by "250 yes" is a success, while
// "250-a" followed by "554 no" is an error.
TEST(SmtpReply, TableForBothReaders)
{
	for (const auto &c : reply_cases()) {
		SCOPED_TRACE(c.name);
		std::string left, final_line;
		EXPECT_EQ(read_reply(smtp_ok, c.reply, &left, &final_line, smtp_response), c.expected);
		if (!c.final_line.empty()) {
			EXPECT_EQ(final_line, c.final_line);
		}
		EXPECT_EQ(left, c.left);
		EXPECT_EQ(read_reply(esmtp_ok, c.reply, &left, &final_line, esmtp_response),
			  c.expected);
		EXPECT_EQ(left, c.left);
	}
}

// Cuts the reply in two at each inner position, including inside a code and between CR and LF. A
// reader that takes one read for one line fails here.
TEST(SmtpReply, SameResultWhenFedInPiecesSplitAtEveryByte)
{
	const std::string reply = "250-localhost Hello\r\n250-AUTH CRAM-MD5\r\n250 HELP\r\n220 x\r\n";
	for (size_t cut = 1; cut < reply.size(); cut++) {
		SCOPED_TRACE(cut);
		int peer;
		Sock *sock = testsupport::make_sock_pair(&peer);
		std::thread writer([&] {
			testsupport::write_all(peer, reply.substr(0, cut));
			// Gives the reader a chance to see the first piece on its own before the second
			// arrives.
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
			testsupport::write_all(peer, reply.substr(cut));
		});
		EXPECT_EQ(esmtp_ok(sock), SM_OK);
		// A cut inside "220 x" lets the reader finish before the writer does, so wait for the
		// writer before looking at what is left.
		writer.join();
		EXPECT_STREQ(esmtp_response, "250 HELP");
		EXPECT_EQ(testsupport::read_available(sock->sock), "220 x\r\n");
		sock_close(sock);
		close(peer);
	}
}

// A lost connection must be told apart from a refusal: SM_UNRECOVERABLE, not SM_ERROR. That holds
// even for "250 no line end", which begins like a success but was never completed.
TEST(SmtpReply, ClosedConnectionAndSilence)
{
	struct Case {
		const char *name;
		std::string sent;
	} cases[] = {{"closed before the reply", ""}, {"closed inside a reply", "250-first\r\n"},
		     {"closed inside a line", "250 no line end"}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		int peer;
		Sock *sock = testsupport::make_sock_pair(&peer);
		// The bytes stay readable after the peer closes, so the reader gets them first and then
		// the end of the stream.
		testsupport::write_all(peer, c.sent);
		close(peer);
		EXPECT_EQ(smtp_ok(sock), SM_UNRECOVERABLE);
		sock_close(sock);
	}

	// A server that says nothing: the read gives up (the real timeout is a
	// minute; the test shortens it).
	int peer;
	Sock *sock = testsupport::make_sock_pair(&peer);
	// 200000 microseconds, so the read gives up after 0.2 seconds. The peer stays open until
	// afterwards, which leaves the timeout as the only way out.
	struct timeval tv = {0, 200000};
	setsockopt(sock->sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
	EXPECT_EQ(smtp_ok(sock), SM_UNRECOVERABLE);
	sock_close(sock);
	close(peer);
}

// All lines are continuations and their number exceeds the limit by five. The reader has to stop
// by counting, as no final line ever comes.
TEST(SmtpReply, EndlessReplyIsRefused)
{
	std::string reply;
	for (int i = 0; i < SMTP_MAX_REPLY_LINES + 5; i++)
		reply += "250-more\r\n";
	std::string left, final_line;
	EXPECT_EQ(read_reply(smtp_ok, reply, &left, &final_line, smtp_response), SM_ERROR);
}

// Compares the whole log, so an extra line, a wrong prefix or a CR left at a line end would show.
TEST(SmtpReply, EachLineIsLoggedWithItsDirection)
{
	LogLines log;
	std::string left, final_line;
	read_reply(smtp_ok, "250-a\r\n250 b\r\n", &left, &final_line, smtp_response);
	read_reply(esmtp_ok, "220 c\r\n", &left, &final_line, esmtp_response);
	EXPECT_EQ(log.text, "SMTP< 250-a\nSMTP< 250 b\nESMTP< 220 c\n");
}

// An address that already has an angle bracket goes out unchanged, even with a name before it; a
// second pair around it would spoil the command.
TEST(SmtpCommands, AddressesGetBracketsUnlessTheyBringTheirOwn)
{
	struct Case {
		const char *addr;
		const char *line;
	} cases[] = {{"a@example.org", "RCPT TO: <a@example.org>"},
		     {"Joe <j@example.org>", "RCPT TO: Joe <j@example.org>"},
		     {"<j@example.org>", "RCPT TO: <j@example.org>"}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.addr);
		int peer;
		Sock *sock = testsupport::make_sock_pair(&peer);
		// The reply is put in place before the command runs, so one thread can play both sides.
		testsupport::write_all(peer, "250 ok\r\n");
		LogLines log;
		EXPECT_EQ(smtp_rcpt(sock, c.addr), SM_OK);
		EXPECT_EQ(testsupport::read_available(peer), std::string(c.line) + "\r\n");
		EXPECT_TRUE(log.has(std::string("SMTP> ") + c.line + "\n"));
		sock_close(sock);
		close(peer);
	}
}

// A CR or LF inside an argument would end the command early and let the rest pass as a command of
// its own. Such an argument is refused, not shortened or cleaned.
TEST(SmtpCommands, BadArgumentsSendNothing)
{
	const std::string too_long(SMTP_BUFSIZE, 'a');
	const char *bad[] = {"a@b\r\nRCPT TO: <evil@x>", "a@b\n", "a\r@b", too_long.c_str()};
	for (const char *addr : bad) {
		SCOPED_TRACE(addr);
		int peer;
		Sock *sock = testsupport::make_sock_pair(&peer);
		EXPECT_EQ(smtp_rcpt(sock, addr), SM_ERROR);
		// With AUTH requested the address must be checked before the exchange starts, or AUTH
		// would already be on the wire when the address is refused.
		EXPECT_EQ(smtp_from(sock, addr, "u", "p", TRUE), SM_ERROR);
		EXPECT_EQ(smtp_from(sock, addr, nullptr, nullptr, FALSE), SM_ERROR);
		// The overlong string is tried with the two address commands; the greeting is tried with
		// the line breaks.
		if (strlen(addr) < 100) {
			EXPECT_EQ(smtp_helo(sock, addr, FALSE), SM_ERROR);
			EXPECT_EQ(smtp_helo(sock, addr, TRUE), SM_ERROR);
		}
		// Read once after all the calls above, so a single byte from one of them is enough to
		// fail.
		EXPECT_EQ(testsupport::read_available(peer), "");
		sock_close(sock);
		close(peer);
	}
}

// smtp_eom() writes just the dot and its line end, so whoever sends the body must have finished
// its last line before. The lambdas capture nothing and so convert to plain function pointers;
// they supply the extra arguments of smtp_helo().
TEST(SmtpCommands, EachCommandAsWrittenAndLogged)
{
	struct Case {
		int (*run)(Sock *);
		const char *wire;
		const char *logged;
	} cases[] = {
		{smtp_data, "DATA\r\n", "SMTP> DATA\n"},
		{smtp_eom, ".\r\n", "SMTP> . (EOM)\n"},
		{smtp_quit, "QUIT\r\n", "SMTP> QUIT\n"},
		{esmtp_starttls, "STARTTLS\r\n", "ESMTP> STARTTLS\n"},
		{esmtp_auth_cram_md5, "AUTH CRAM-MD5\r\n", "ESMTP> AUTH CRAM-MD5\n"},
		{esmtp_auth_login, "AUTH LOGIN\r\n", "ESMTP> AUTH LOGIN\n"},
		{[](Sock *s) { return smtp_helo(s, "client.test", FALSE); }, "HELO client.test\r\n",
		 "SMTP> HELO client.test\n"},
		{[](Sock *s) { return smtp_helo(s, "client.test", TRUE); }, "EHLO client.test\r\n",
		 "ESMTP> EHLO client.test\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.wire);
		int peer;
		Sock *sock = testsupport::make_sock_pair(&peer);
		testsupport::write_all(peer, "250 ok\r\n");
		LogLines log;
		EXPECT_EQ(c.run(sock), SM_OK);
		EXPECT_EQ(testsupport::read_available(peer), c.wire);
		EXPECT_TRUE(log.has(c.logged)) << log.text;
		sock_close(sock);
		close(peer);
	}
}

// --- AUTH inside MAIL FROM, over a loopback connection -------------------

namespace {

int from_with_auth(FakeServer &server, const char *user, const char *pass)
{
	Sock *sock = sock_connect("127.0.0.1", server.port());
	// EXPECT with a return of its own, since ASSERT cannot be used in a function that returns a
	// value.
	EXPECT_NE(sock, nullptr);
	if (!sock)
		return -1;
	int rc = smtp_from(sock, "tester@localhost", user, pass, TRUE);
	sock_close(sock);
	return rc;
}

}  // namespace

// The published example pins the digest to a known result. The log may show the decoded challenge
// and the digest, but no part of the secret.
TEST(SmtpAuth, CramMd5Rfc2195Vector)
{
	// RFC 2195: user "tim", secret "tanstaaftanstaaf".
	FakeServer server({
		{"AUTH CRAM-MD5",
		 "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"},
		{"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "235 ok\r\n"},
		{"MAIL FROM: <tester@localhost>", "250 ok\r\n"},
	});
	LogLines log;
	EXPECT_EQ(from_with_auth(server, "tim", "tanstaaftanstaaf"), SM_OK);
	EXPECT_EQ(server.error(), "");
	EXPECT_TRUE(log.has("ESMTP< Decoded: <1896.697170952@postoffice.reston.mci.net>\n"));
	EXPECT_TRUE(log.has("ESMTP> Encoded tim b913a602c7eda7a495b4e6e7334d3890\n"));
	EXPECT_FALSE(log.has("tanstaaf"));
}

// A refused CRAM-MD5 is followed by AUTH LOGIN on the same connection. The log gets the words
// USERID and PASSWORD in place of what is sent.
TEST(SmtpAuth, LoginWhenCramMd5IsRefusedAndThePasswordStaysOutOfTheLog)
{
	FakeServer server({
		{"AUTH CRAM-MD5", "504 unrecognized authentication type\r\n"},
		{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
		{"dGVzdGVy", "334 UGFzc3dvcmQ6\r\n"},
		{"c2VjcmV0", "235 Authentication succeeded\r\n"},
		{"MAIL FROM: <tester@localhost>", "250 ok\r\n"},
	});
	LogLines log;
	EXPECT_EQ(from_with_auth(server, "tester", "secret"), SM_OK);
	EXPECT_EQ(server.error(), "");
	EXPECT_TRUE(log.has("ESMTP> USERID\n"));
	EXPECT_TRUE(log.has("ESMTP> PASSWORD\n"));
	EXPECT_FALSE(log.has("secret"));
	EXPECT_FALSE(log.has("c2VjcmV0"));
}

// SM_ERROR means that no method was accepted, SM_AUTHFAIL that an exchange began and failed, and
// SM_UNRECOVERABLE that the connection was lost. A "*" from the client cancels an exchange, and
// after it even a 235 must not count as a login.
TEST(SmtpAuth, FailuresNeverReachMailFrom)
{
	struct Case {
		const char *name;
		std::vector<FakeStep> script;
		// A rejected CRAM-MD5 response is final: its script has no AUTH LOGIN step, as that method
		// is tried when CRAM-MD5 itself is refused.
		int expected;
	};
	std::vector<Case> cases = {
		{"both methods refused",
		 {{"AUTH CRAM-MD5", "504 no\r\n"}, {"AUTH LOGIN", "504 no\r\n"}},
		 SM_ERROR},
		{"CRAM-MD5 response rejected",
		 {{"AUTH CRAM-MD5", "334 PDEyMzQ1QGxvY2FsaG9zdD4=\r\n"},
		  {"dGVzdGVy", "535 Incorrect authentication data\r\n"}},
		 SM_AUTHFAIL},
		{"334 without a challenge",
		 {{"AUTH CRAM-MD5", "334\r\n"}, {"*", "501 cancelled\r\n"}},
		 SM_AUTHFAIL},
		{"334 with an empty challenge",
		 {{"AUTH CRAM-MD5", "334 \r\n"}, {"*", "501 cancelled\r\n"}},
		 SM_AUTHFAIL},
		{"undecodable challenge",
		 {{"AUTH CRAM-MD5", "334 !!!!\r\n"}, {"*", "501 cancelled\r\n"}},
		 SM_AUTHFAIL},
		{"cancel answered with success still fails",
		 {{"AUTH CRAM-MD5", "334\r\n"}, {"*", "235 fine\r\n"}},
		 SM_AUTHFAIL},
		{"LOGIN password refused",
		 {{"AUTH CRAM-MD5", "504 no\r\n"},
		  {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
		  {"dGVzdGVy", "334 UGFzc3dvcmQ6\r\n"},
		  {"d3Jvbmc=", "535 Incorrect authentication data\r\n"}},
		 SM_AUTHFAIL},
		{"LOGIN never asks for the password",
		 {{"AUTH CRAM-MD5", "504 no\r\n"},
		  {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
		  {"dGVzdGVy", "235 too early\r\n"},
		  {"*", "235 fine\r\n"}},
		 SM_AUTHFAIL},
		{"hang-up during AUTH",
		 {{"AUTH CRAM-MD5", "334-", FakeStep::HANGUP}},
		 SM_UNRECOVERABLE},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		FakeServer server(c.script);
		LogLines log;
		EXPECT_EQ(from_with_auth(server, "tester", "wrong"), c.expected);
		// Checked besides the return code, because a wrong command could still lead to the
		// expected result.
		EXPECT_EQ(server.error(), "");
		EXPECT_FALSE(server.sent("MAIL FROM"));
		EXPECT_FALSE(log.has("wrong"));
	}
}
