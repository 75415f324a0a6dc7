// Sending against scripted servers (the odd replies, hang-ups and Cancel),
// the data as it goes on the wire, the progress window's hooks, the local
// command and broken queue files.
#include "mail/send.h"

#include "base/prefs_common.h"
#include "mail/account.h"
#include "fake_server.h"
#include "send_support.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

using testsupport::FakeServer;
using testsupport::FakeStep;
using testsupport::LogLines;
using testsupport::SendRecorder;
using testsupport::TestAccount;
using namespace std::string_literals;

namespace {

// Works on the global prefs_common, so both set-up and tear-down put the external command back to
// unset and no test sees the choice of another.
class SendTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		// Without this, writing to a server that has hung up would kill the test process instead
		// of giving the error that the tests look for.
		signal(SIGPIPE, SIG_IGN);  // as the program does at start-up
		prefs_common.use_ext_sendmail = FALSE;
		prefs_common.ext_sendmail_cmd = nullptr;
	}
	void TearDown() override
	{
		// The command string is released with g_free, so a test has to store one made by g_strdup
		// and not a literal.
		g_free(prefs_common.ext_sendmail_cmd);
		prefs_common.ext_sendmail_cmd = nullptr;
		prefs_common.use_ext_sendmail = FALSE;
		TestHome::TearDown();
	}
	std::string write_message(const std::string &text)
	{
		std::string path = home + "/outgoing";
		testsupport::write_file(path, text);
		return path;
	}
	// Writes the text to a file and hands its path to send_message. The recipient list only
	// borrows the strings, so its cells alone are freed; the callers' strings have to last until
	// the call returns.
	int send(TestAccount &a, const std::string &text,
		 std::vector<const char *> to = {"to@example.org"})
	{
		GSList *list = nullptr;
		for (const char *t : to)
			list = g_slist_append(list, const_cast<char *>(t));
		int rc = send_message(write_message(text).c_str(), &a.ac, list);
		g_slist_free(list);
		return rc;
	}
};

const std::string kShort = "From: a@b\nTo: to@example.org\nSubject: s\n\nbody\n";

// The start of every plain session without AUTH.
std::vector<FakeStep> greeting(std::vector<FakeStep> rest)
{
	// A step pairs the command expected from the client with the server's reply. The empty command
	// in the first step lets the server speak first, as SMTP requires.
	std::vector<FakeStep> s = {{"", "220 fake ESMTP\r\n"}, {"HELO client.test", "250 hi\r\n"}};
	s.insert(s.end(), rest.begin(), rest.end());
	return s;
}

}  // namespace

TEST_F(SendTest, DataGoesOnTheWireExactlyWithProgress)
{
	const std::string long_line(10000, 'x');
	const std::string msg = "From: a@b\r\n"
				"bCc: hidden@example.org,\r\n"
				"\tfolded@example.org\r\n"
				"To: to@example.org\n"
				"Subject: s\n"
				"\n"
				".\n"
				"..two\n"
				" .not at start\n" +
				long_line + "\n" +
				"Bcc: in the body stays\n"
				"end without line end";
	// What must arrive: the Bcc header is gone together with its folded second line, though its
	// name is oddly cased, while the same word in the body stays. Each line ends in CR LF,
	// including the last, which had no end, and a dot at the start of a line is doubled: "..two"
	// becomes "...two".
	const std::string wire = "From: a@b\r\n"
				 "To: to@example.org\r\n"
				 "Subject: s\r\n"
				 "\r\n"
				 "..\r\n"
				 "...two\r\n"
				 " .not at start\r\n" +
				 long_line + "\r\n" +
				 "Bcc: in the body stays\r\n"
				 "end without line end\r\n";
	FakeServer server(greeting({{"MAIL FROM: <tester@localhost>", "250 ok\r\n"},
				    {"RCPT TO: <to@example.org>", "250 ok\r\n"},
				    {"RCPT TO: <hidden@example.org>", "250 ok\r\n"},
				    {"DATA", "354 go\r\n"},
				    {"", "250 queued\r\n", FakeStep::READ_DATA},
				    {"QUIT", "221 bye\r\n"}}));
	SendRecorder rec;
	rec.install();
	TestAccount a(server.port(), SSL_SMTP_NONE, false);
	LogLines log;
	EXPECT_EQ(send(a, msg, {"to@example.org", "hidden@example.org"}), 0) << log.text;
	EXPECT_EQ(server.error(), "");
	EXPECT_EQ(server.data(), wire);

	// Progress is counted in bytes of the message file, so the removed Bcc lines and the bare LFs
	// count as they stand there, and the final label has to reach exactly this size.
	const std::string size = std::to_string(msg.size());
	const std::vector<std::string> expected_events = {
		"create Sending message|127.0.0.1|Standby",
		"label Connecting to SMTP server: 127.0.0.1 ...",
		"status Connecting",
		"status Sending",
		"label Sending MAIL FROM...",
		"label Sending RCPT TO...",
		"label Sending DATA...",
		"label Sending message (" + size + " / " + size + " bytes)",
		"label Quitting...",
		"destroy",
	};
	// Intermediate progress labels depend on the clock: drop them.
	std::vector<std::string> got;
	// rfind with position 0 tests whether the label starts with the text. Of the progress labels
	// only the one with the full size on both sides is kept, as it has to appear whatever the
	// timing.
	for (const auto &e : rec.events)
		if (e.rfind("label Sending message (", 0) != 0 ||
		    e == "label Sending message (" + size + " / " + size + " bytes)")
			got.push_back(e);
	EXPECT_EQ(got, expected_events);
	EXPECT_DOUBLE_EQ(rec.fraction, 1.0);
	EXPECT_GT(rec.events_run, 4);
	EXPECT_TRUE(log.has("Connecting to SMTP server: 127.0.0.1 ...\n"));
	EXPECT_TRUE(log.has("SMTP> . (EOM)\n"));
	EXPECT_FALSE(log.has("xxxxxxxx"));  // message data is not logged
}

TEST_F(SendTest, CancelDuringRcptSendsNothingMore)
{
	// The script stops after MAIL FROM, so the server has no answer ready for a RCPT TO.
	FakeServer server(greeting({{"MAIL FROM: <tester@localhost>", "250 ok\r\n"}}));
	SendRecorder rec;
	rec.cancel_at = "Sending RCPT TO...";
	rec.install();
	TestAccount a(server.port(), SSL_SMTP_NONE, false);
	EXPECT_EQ(send(a, kShort, {"one@example.org", "two@example.org"}), -1);
	EXPECT_EQ(server.error(), "");
	// The whole list is compared, which also rules out a QUIT: after Cancel the connection is
	// dropped without another command.
	EXPECT_EQ(server.lines(),
		  (std::vector<std::string>{"HELO client.test", "MAIL FROM: <tester@localhost>"}));
	EXPECT_EQ(rec.events.back(), "destroy");
}

TEST_F(SendTest, FailuresOfEachStep)
{
	struct Case {
		const char *name;
		std::vector<FakeStep> script;
		int expected;
		const char *warning;  // must be logged
		bool quit_answered;   // the goodbye was read as its own reply
	};
	const std::vector<FakeStep> to_data = {{"MAIL FROM", "250 ok\r\n"},
					       {"RCPT TO", "250 ok\r\n"},
					       {"DATA", "354 go\r\n"}};
	// Puts a session together as greeting, the three steps up to DATA, and then the steps given,
	// so the cases about the message's end list only what differs.
	auto then = [&](std::vector<FakeStep> rest) {
		std::vector<FakeStep> s = to_data;
		s.insert(s.end(), rest.begin(), rest.end());
		return greeting(s);
	};
	// Each case but the last expects -1. In the last one the 250 after the data already means
	// delivery, and reporting a failure because of QUIT would invite sending the message twice.
	std::vector<Case> cases = {
		{"greeting refused", {{"", "554 go away\r\n"}}, -1,
		 "Error occurred while connecting to server", false},
		{"HELO refused", {{"", "220 x\r\n"}, {"HELO", "501-no\r\n501 really\r\n"}}, -1,
		 "Error occurred while sending HELO", false},
		{"MAIL FROM refused over several lines",
		 greeting({{"MAIL FROM", "550-first\r\n550-second\r\n550 last\r\n"},
			   {"QUIT", "221 bye\r\n"}}),
		 -1, "Error occurred while sending MAIL FROM", true},
		{"RCPT TO with a 501 continuation",
		 greeting({{"MAIL FROM", "250 ok\r\n"},
			   {"RCPT TO", "501-syntax\r\n501 error\r\n"},
			   {"QUIT", "221 bye\r\n"}}),
		 -1, "Error occurred while sending RCPT TO", true},
		{"DATA refused",
		 greeting({{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "250 ok\r\n"},
			   {"DATA", "554 no\r\n"}, {"QUIT", "221 bye\r\n"}}),
		 -1, "Error occurred while sending DATA", true},
		{"message refused at its end",
		 then({{"", "552 too big\r\n", FakeStep::READ_DATA}, {"QUIT", "221 bye\r\n"}}), -1,
		 "Error occurred while terminating data", true},
		{"hang-up before the end of data is answered",
		 then({{"", "", FakeStep::READ_DATA}, {"", "", FakeStep::HANGUP}}), -1,
		 "Error occurred while terminating data", false},
		{"hang-up inside the reply to the end of data",
		 then({{"", "250-almost\r\n", FakeStep::READ_DATA}, {"", "", FakeStep::HANGUP}}), -1,
		 "Error occurred while terminating data", false},
		{"hang-up right after DATA",
		 greeting({{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "250 ok\r\n"},
			   {"DATA", "354 go\r\n", FakeStep::HANGUP}}),
		 -1, "Error occurred while", false},
		// The server took the message: it was sent, whatever QUIT gets.
		{"QUIT not answered after the message was taken",
		 then({{"", "250 queued\r\n", FakeStep::READ_DATA}, {"QUIT", "", FakeStep::HANGUP}}),
		 0, "Error occurred while sending QUIT", false},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		FakeServer server(c.script);
		TestAccount a(server.port(), SSL_SMTP_NONE, false);
		LogLines log;
		EXPECT_EQ(send(a, kShort), c.expected) << log.text;
		EXPECT_EQ(server.error(), "");
		EXPECT_TRUE(log.has(c.warning)) << log.text;
		// Shows that refusals of several lines are read to their last line. If "550-second" were
		// left on the socket, QUIT would take it for its own reply and "221 bye" would not be
		// logged as the answer.
		if (c.quit_answered) {
			EXPECT_TRUE(log.has("SMTP< 221 bye\n")) << log.text;
			EXPECT_FALSE(log.has("Error occurred while sending QUIT")) << log.text;
		}
	}
}

TEST_F(SendTest, TlsAskedButRefusedNeverGoesOnInPlainText)
{
	// In the second case the server sends one more reply line in plain text right behind the 220
	// and then hangs up, so no handshake can succeed and that line must not count as an answer.
	struct Case {
		const char *name;
		std::vector<FakeStep> script;
	} cases[] = {
		{"STARTTLS refused",
		 {{"", "220 x\r\n"},
		  {"EHLO", "250-x\r\n250 STARTTLS\r\n"},
		  {"STARTTLS", "454 TLS not available\r\n"}}},
		{"STARTTLS accepted, then plain text",
		 {{"", "220 x\r\n"},
		  {"EHLO", "250-x\r\n250 STARTTLS\r\n"},
		  {"STARTTLS", "220 go ahead\r\n250 injected\r\n", FakeStep::HANGUP}}},
	};
	ssl_init();
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		FakeServer server(c.script);
		TestAccount a(server.port(), SSL_SMTP_STARTTLS, true);
		LogLines log;
		EXPECT_EQ(send(a, kShort), -1);
		EXPECT_EQ(server.error(), "");
		// Once the account asks for STARTTLS, neither a login nor an envelope may go out before
		// encryption is up, so the client has to give up here instead of going on with the plain
		// connection.
		EXPECT_FALSE(server.sent("AUTH"));
		EXPECT_FALSE(server.sent("MAIL"));
		EXPECT_FALSE(log.has("ESMTP> AUTH"));
	}
	ssl_done();
}

TEST_F(SendTest, LineBreaksInTheEnvelopeSendNothing)
{
	struct Case {
		const char *name;
		const char *from;
		const char *to;
	} cases[] = {
		{"recipient with CR LF", "tester@localhost", "to@example.org\r\nRSET"},
		{"recipient with LF", "tester@localhost", "to@example.org\nX"},
		{"sender with CR", "tester@localhost\rX", "to@example.org"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// No server is started for this port. The envelope has to be refused before any connection
		// is tried, which the missing "Connecting" in the log confirms.
		TestAccount a(1, SSL_SMTP_NONE, false);
		a.ac.address = const_cast<char *>(c.from);
		LogLines log;
		// A good recipient comes first, so the test also shows that one bad address stops the
		// whole message and not just its own RCPT TO. Sent as it is, the text after the line break
		// would reach the server as a command of its own.
		EXPECT_EQ(send(a, kShort, {"ok@example.org", c.to}), -1);
		EXPECT_FALSE(log.has("Connecting")) << log.text;
	}
}

TEST_F(SendTest, EmptyLocalCommandMeansSmtp)
{
	prefs_common.use_ext_sendmail = TRUE;
	// Set but empty, and on the heap because TearDown frees it. With use_ext_sendmail on, the
	// scripted session is completed only if the empty command is passed over.
	prefs_common.ext_sendmail_cmd = g_strdup("");
	FakeServer server(greeting({{"MAIL FROM", "250 ok\r\n"},
				    {"RCPT TO", "250 ok\r\n"},
				    {"DATA", "354 go\r\n"},
				    {"", "250 queued\r\n", FakeStep::READ_DATA},
				    {"QUIT", "221 bye\r\n"}}));
	TestAccount a(server.port(), SSL_SMTP_NONE, false);
	EXPECT_EQ(send(a, kShort), 0);
	EXPECT_EQ(server.error(), "");
}

// --- the local command ---------------------------------------------------

namespace {

// Puts a small shell script in the place of sendmail. It leaves its arguments and its input in
// files beside itself, named after the script with .args and .in, and the tests read them back
// after the send.
class LocalCommand : public SendTest {
protected:
	void SetUp() override
	{
		// The base class has to run first: it prepares home, which the script's path is built
		// from, and clears the command setting.
		SendTest::SetUp();
		script = home + "/fake-sendmail";
		// Records its arguments and input, exits as FAKE_STATUS says.
		testsupport::write_file(script, "#!/bin/sh\n"
						"printf '%s\\n' \"$@\" > \"$0.args\"\n"
						"cat > \"$0.in\"\n"
						"exit ${FAKE_STATUS:-0}\n");
		chmod(script.c_str(), 0700);
		// The environment outlives a test, so a status left by an earlier one would make the
		// script fail here.
		unsetenv("FAKE_STATUS");
	}
	// Can be called several times in one test, as the previous string is freed before the new one
	// is stored.
	void use(const std::string &cmdline)
	{
		prefs_common.use_ext_sendmail = TRUE;
		g_free(prefs_common.ext_sendmail_cmd);
		prefs_common.ext_sendmail_cmd = g_strdup(cmdline.c_str());
	}
	std::string script;
	// No server listens for this account; it is needed only because send_message takes one.
	TestAccount account{1, SSL_SMTP_NONE, false};
};

}  // namespace

TEST_F(LocalCommand, LinesArriveUnchangedWithoutDotStuffing)
{
	use(script + " -t -i");
	const std::string msg = "From: a@b\r\nBcc: c@d\r\n\r\n.\n.x\n..y\nline\r\nno end";
	EXPECT_EQ(send(account, msg), 0);
	// Unlike SMTP, the program gets bare LF line ends, single dots as they are and the Bcc header,
	// which sendmail's -t needs to find its recipients. A missing last line end is still added.
	EXPECT_EQ(testsupport::read_file(script + ".in"),
		  "From: a@b\nBcc: c@d\n\n.\n.x\n..y\nline\nno end\n");
	EXPECT_EQ(testsupport::read_file(script + ".args"), "-t\n-i\n");
}

TEST_F(LocalCommand, NoShellBetweenTheCommandLineAndTheProgram)
{
	use(script + " 'a;b' $HOME `id` >x");
	EXPECT_EQ(send(account, kShort), 0);
	// Quotes are taken off when the line is split into arguments, so 'a;b' arrives as a;b, but the
	// variable, the backquotes and the redirection arrive as plain text, one argument each.
	EXPECT_EQ(testsupport::read_file(script + ".args"), "a;b\n$HOME\n`id`\n>x\n");
	EXPECT_FALSE(testsupport::path_exists(home + "/x"));
}

TEST_F(LocalCommand, FailuresAreFailures)
{
	struct Case {
		const char *name;
		std::string cmdline;
		std::string message;
		const char *status;
	};
	// More than a megabyte cannot fit into the pipe, so a program that exits without reading makes
	// the write fail. A short message could vanish into the pipe's buffer and look delivered.
	std::string big = kShort + std::string(1 << 20, 'z') + "\n";
	testsupport::write_file(home + "/quits", "#!/bin/sh\nexit 0\n");
	chmod((home + "/quits").c_str(), 0700);
	// cat takes the whole input first, so writing succeeds and only the way the process ended
	// tells of the failure.
	testsupport::write_file(home + "/dies", "#!/bin/sh\ncat >/dev/null\nkill -KILL $$\n");
	chmod((home + "/dies").c_str(), 0700);
	std::vector<Case> cases = {
		{"exit status 1", script, kShort, "1"},
		{"killed by a signal", home + "/dies", kShort, nullptr},
		{"no such program", home + "/missing -t", kShort, nullptr},
		{"exits 0 without reading its input", home + "/quits", big, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A null status also removes the variable, so the "1" of the first case does not carry
		// over into the later ones.
		if (c.status)
			setenv("FAKE_STATUS", c.status, 1);
		else
			unsetenv("FAKE_STATUS");
		use(c.cmdline);
		testsupport::LogCapture warnings;
		EXPECT_EQ(send(account, c.message), -1);
		// A failed send also has to leave at least one logged message; the wording is left open,
		// as it differs from case to case.
		EXPECT_FALSE(warnings.messages.empty());
	}
}

TEST_F(LocalCommand, QueuedMessageGoesThroughItAfterTheStatusBlock)
{
	use(script + " -t");
	std::string path = home + "/queued";
	// The S: and R: lines give sender and recipient, and the first empty line ends the block. Only
	// what follows it reaches the program, so the input has to equal kShort exactly.
	testsupport::write_file(path, "S:tester@localhost\nR:to@example.org\n\n" + kShort);
	EXPECT_EQ(send_message_queue(path.c_str()), 0);
	EXPECT_EQ(testsupport::read_file(script + ".in"), kShort);
}

// --- queue files ---------------------------------------------------------

TEST_F(SendTest, BrokenQueueBlocksSendNothing)
{
	// Each text breaks one condition of the status block: a sender that is present and not empty,
	// at least one recipient, a closing empty line, and no NUL. The last text needs the s suffix,
	// as a plain literal would end at its NUL.
	struct Case {
		const char *name;
		std::string text;
	} cases[] = {
		{"no sender", "SSV:127.0.0.1\nR:to@example.org\n\n" + kShort},
		{"empty sender", "S:\nSSV:127.0.0.1\nR:to@example.org\n\n" + kShort},
		{"no recipient", "S:tester@localhost\nSSV:127.0.0.1\n\n" + kShort},
		{"no empty line ends the block", "S:tester@localhost\nR:to@example.org\n"},
		{"a NUL inside a line",
		 "S:tester@localhost\nR:to@example.org\0RSET\n\n"s + kShort},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = home + "/queued";
		testsupport::write_file(path, c.text);
		testsupport::LogCapture warnings;
		LogLines log;
		EXPECT_EQ(send_message_queue(path.c_str()), -1);
		EXPECT_TRUE(warnings.contains("Queued message header is broken.")) << warnings.all();
		// The same warning is expected for each broken block, and the send has to stop before
		// connecting, even where the server line is present.
		EXPECT_FALSE(log.has("Connecting")) << log.text;
	}
	// A queue file that does not exist gives the same -1 as a broken one.
	EXPECT_EQ(send_message_queue((home + "/missing").c_str()), -1);
}

TEST_F(SendTest, QueueWithoutAnyAccountUsesABareOneForTheServer)
{
	// With the account list empty and the current account cleared, both lookups have to fail. That
	// gives the two warnings in turn, and then a connection to the address on the SSV line.
	ASSERT_EQ(account_list, nullptr);
	cur_account = nullptr;
	// The bare account always uses port 25, which the test cannot take:
	// only the choice is checked here.
	std::string path = home + "/queued";
	testsupport::write_file(path, "S:tester@localhost\nSSV:127.0.0.1\nR:to@example.org\n\n" +
					      kShort);
	testsupport::LogCapture warnings;
	LogLines log;
	// The return value is ignored, because it depends on whether something on this machine listens
	// on port 25.
	send_message_queue(path.c_str());
	EXPECT_TRUE(warnings.contains("Account not found. Using current account...")) << warnings.all();
	EXPECT_TRUE(warnings.contains("Account not found.\n")) << warnings.all();
	EXPECT_TRUE(log.has("Connecting to SMTP server: 127.0.0.1 ...")) << log.text;
}
