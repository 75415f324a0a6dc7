// The POP3 client against a scripted server: what real servers will not
// do, and the replies' parser.
#include "mail/pop.h"

#include "base/utils.h"
#include "mail/folder.h"
#include "mail/inc_pop.h"
#include "mail/prefs_account.h"
#include "pop3_support.h"
#include "sockpair.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace testsupport;

// Checks how one reply line is sorted. An -ERR that speaks of a lock, of use by another session or
// of waiting is reported as busy and not as a plain error, so that the caller can tell a locked
// mailbox from a refusal. "+OKAY" shows that the status word must match as a whole, not just begin
// with +OK.
TEST(Pop3Reply, Classes)
{
	struct {
		std::string line;
		int ok;
		std::string text;
	} table[] = {
		{"+OK 3 534\r\n", PS_SUCCESS, "3 534"},
		{"+OK\r\n", PS_SUCCESS, ""},
		{"+OK\n", PS_SUCCESS, ""},
		{"-ERR [AUTH] Authentication failed.\r\n", PS_ERROR, "[AUTH] Authentication failed."},
		{"-ERR [IN-USE] Mailbox is locked\r\n", PS_LOCKBUSY, "[IN-USE] Mailbox is locked"},
		{"-ERR please wait\r\n", PS_LOCKBUSY, "please wait"},
		{"-ERR LOCK held\r\n", PS_LOCKBUSY, "LOCK held"},
		{"+OKAY fine\r\n", PS_ERROR, "fine"},
		{"hello\r\n", PS_ERROR, ""},
		{"", PS_SOCKET, ""},
	};
	for (auto &c : table) {
		SCOPED_TRACE(c.line);
		SockPair pair;
		pair.feed({c.line});
		char text[POP3_LINE_BUFSIZE] = "untouched";
		EXPECT_EQ(pop3_ok(pair.sock, text), c.ok);
		// The text is compared only for success and busy replies.
		if (c.ok != PS_SOCKET && c.ok != PS_ERROR) {
			EXPECT_EQ(std::string(text), c.text);
		}
	}
}

TEST(Pop3Reply, LongLineIsDroppedWholeAndTheNextLineReadsClean)
{
	SockPair pair;
	// Both replies arrive together. If only part of the long line were consumed, the second call
	// would start among the x characters and fail instead of returning "next".
	pair.feed({"+OK " + std::string(3000, 'x') + "\r\n+OK next\r\n"});
	char text[POP3_LINE_BUFSIZE];
	EXPECT_EQ(pop3_ok(pair.sock, text), PS_SUCCESS);
	EXPECT_EQ(pop3_ok(pair.sock, text), PS_SUCCESS);
	EXPECT_STREQ(text, "next");
}

TEST(Pop3Apop, DigestOfTheRfcExampleAndBadStamps)
{
	// An MD5 digest is 32 hexadecimal digits, plus the terminating zero.
	char digest[33];
	ASSERT_TRUE(pop3_apop_digest("POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
				     "tanstaaf", digest));
	EXPECT_STREQ(digest, "c4c9334bac560ecc979e58001b3e22fb");
	// In turn: no brackets, nothing between them, no closing bracket, no @, nothing before the @,
	// nothing after it, and a space inside. Each must be refused rather than hashed.
	for (const char *bad : {"ready", "ready <>", "ready <1896", "ready <nohost>",
				"ready <@host>", "ready <a@>", "ready <a b@c>"}) {
		SCOPED_TRACE(bad);
		EXPECT_FALSE(pop3_apop_digest(bad, "pw", digest));
	}
}

namespace {

// Gives each test a private home with a settings directory and a mail store, so the UID list and
// the filed messages can be inspected on disk.
class FakePopTest : public TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		store = make_test_store(home + "/Mail");
	}
	// The UID list is named after server and user but not the port, so a test can point the same
	// account at a second FakePop3 and carry on with the same list.
	std::string uidl_file() { return inc_uidl_file_path("127.0.0.1", "tester"); }
	// Leftover scratch files in the settings directory.
	int scratch_files()
	{
		int n = 0;
		if (DIR *dp = opendir(get_rc_dir())) {
			while (struct dirent *d = readdir(dp))
				if (strncmp(d->d_name, "tmpfile", 7) == 0)
					n++;
			closedir(dp);
		}
		return n;
	}
	TestStore store;
};

// Builds message n with CRLF line ends, as sent over the wire. Filed messages have plain LF, hence
// the lf_only in the comparisons.
std::string msg(int n)
{
	return "Subject: message " + std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) +
	       "\r\n";
}

// A server holding `n` messages with UIDs "u1".."un"; LIST leaves out
// `unlisted`. It serves whatever RETR and DELE the client sends, then QUIT.
void serve_mailbox(FakeConn &c, int n, int unlisted = 0)
{
	c.login();
	c.expect("STAT", "+OK " + std::to_string(n) + " 100\r\n");
	// After STAT the commands are answered in whatever order they come, so the tests judge the
	// client by the recorded lines and not by a fixed script. DELE is only acknowledged; the
	// mailbox itself does not change.
	for (;;) {
		std::string l = c.line();
		if (l == "UIDL") {
			std::string r = "+OK\r\n";
			for (int i = 1; i <= n; i++)
				r += std::to_string(i) + " u" + std::to_string(i) + "\r\n";
			c.send(r + ".\r\n");
		} else if (l == "LIST") {
			std::string r = "+OK\r\n";
			// Messages count from 1, so the default unlisted value of 0 leaves none out.
			for (int i = 1; i <= n; i++)
				if (i != unlisted)
					r += std::to_string(i) + " 20\r\n";
			c.send(r + ".\r\n");
		} else if (l.rfind("RETR ", 0) == 0) {
			// The number starts after the five characters of "RETR ", so "RETR 12" sends message
			// 12.
			c.send("+OK\r\n" + msg(std::stoi(l.substr(5))) + ".\r\n");
		} else if (l.rfind("DELE ", 0) == 0) {
			c.send("+OK deleted\r\n");
		} else if (l == "QUIT") {
			c.send("+OK bye\r\n");
			return;
		} else {
			c.send("-ERR unknown\r\n");
			// A closed connection is also read as a line. Without this return the loop would go on
			// answering it forever.
			if (l == "<EOF>")
				return;
		}
	}
}

// Keeps RETR and DELE in the order they were sent, so a test can also see that a message is
// deleted only after it was fetched.
std::vector<std::string> retrs(const std::vector<std::string> &lines)
{
	std::vector<std::string> out;
	for (const std::string &l : lines)
		if (l.rfind("RETR ", 0) == 0 || l.rfind("DELE ", 0) == 0)
			out.push_back(l);
	return out;
}

}  // namespace

TEST_F(FakePopTest, GreetingThatIsNotOkFails)
{
	// An error, a greeting of another protocol, and no greeting at all.
	for (const char *greeting : {"-ERR go away\r\n", "* hello\r\n", ""}) {
		SCOPED_TRACE(greeting);
		FakePop3 server([&](FakeConn &c) { c.send(greeting); });
		PrefsAccount *ac = make_account(server.port);
		FetchResult r = fetch(ac);
		EXPECT_EQ(r.result, INC_CONNECT_ERROR);
		// Nothing may be sent after a bad greeting, not even QUIT: the server sees at most the
		// connection closing.
		EXPECT_TRUE(server.finish().empty() || server.finish()[0] == "<EOF>");
		free_account(ac);
	}
}

TEST_F(FakePopTest, LockedMailboxEndsWithoutQuit)
{
	FakePop3 server([](FakeConn &c) {
		c.login();
		c.expect("STAT", "-ERR [IN-USE] Mailbox is locked by another session\r\n");
		// Reads whatever follows the refusal. The check on the last recorded line shows that it is
		// the end of the connection and not a QUIT.
		c.line();
	});
	PrefsAccount *ac = make_account(server.port);
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_LOCKED);
	std::vector<std::string> lines = server.finish();
	EXPECT_EQ(lines.back(), "<EOF>");
	free_account(ac);
}

TEST_F(FakePopTest, HangUpInsideRetrLosesNothingAndKeepsNoPart)
{
	// With u1 already known, the client starts at message 2. That one is delivered whole, while
	// message 3 breaks off before its terminating dot line.
	write_file(uidl_file(), "u1\n");
	FakePop3 server([](FakeConn &c) {
		c.login();
		c.expect("STAT", "+OK 3 60\r\n");
		c.expect("UIDL", "+OK\r\n1 u1\r\n2 u2\r\n3 u3\r\n.\r\n");
		c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n3 20\r\n.\r\n");
		c.expect("RETR 2", "+OK\r\n" + msg(2) + ".\r\n");
		c.expect("RETR 3", "+OK\r\nSubject: cut\r\n\r\npart of the bo");
	});
	PrefsAccount *ac = make_account(server.port);
	// The driver's own write is what a crash would skip: look before it.
	IncSession *session = inc_session_new(ac);
	// The session is driven directly instead of through fetch(), so the login data has to be
	// filled in by hand.
	session->pop3_state->user = "tester";
	session->pop3_state->pass = "secret";
	EXPECT_EQ(inc_pop3_session_do(session), INC_CONNECT_ERROR);
	// u2 is on disk before the final write below, so the list must have been saved during the
	// session. u3 is missing because its message never arrived in full; recording it would make
	// the next run skip it.
	EXPECT_EQ(read_file(uidl_file()), "u1\nu2\n");
	inc_write_uidl_list(session->pop3_state);
	inc_session_destroy(session);
	EXPECT_EQ(read_file(uidl_file()), "u1\nu2\n");
	EXPECT_EQ(folder_messages(store.inbox), std::vector<std::string>{lf_only(msg(2))});
	EXPECT_EQ(scratch_files(), 0);

	// The next run fetches only what is still missing.
	FakePop3 again([](FakeConn &c) { serve_mailbox(c, 3); });
	// Same account and same UID list, only another port: u1 and u2 are known by now, so a single
	// RETR is left.
	ac->pop_port = (gushort)again.port;
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(retrs(again.finish()), std::vector<std::string>{"RETR 3"});
	EXPECT_EQ(folder_messages(store.inbox).size(), 2u);
	EXPECT_EQ(read_file(uidl_file()), "u1\nu2\nu3\n");
	free_account(ac);
}

TEST_F(FakePopTest, EveryLineSplitAtEveryByte)
{
	FakePop3 server([](FakeConn &c) {
		// Each reply goes out one byte at a time, so line ends, the terminating dot line and the
		// doubled dot are all split between reads, and the client has to put the lines together
		// itself.
		c.bytewise = true;
		c.login();
		c.expect("STAT", "+OK 2 40\r\n");
		c.expect("UIDL", "+OK\r\n1 u1\r\n2 u2\r\n.\r\n");
		c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n.\r\n");
		c.expect("RETR 1", "+OK\r\nSubject: a\r\n\r\n..dot\r\n.\r\n");
		c.expect("RETR 2", "+OK\r\n" + msg(2) + ".\r\n");
		c.expect("QUIT", "+OK\r\n");
	});
	PrefsAccount *ac = make_account(server.port);
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	// POP3 doubles a dot at the start of a line: "..dot" on the wire is filed as ".dot", and CRLF
	// becomes LF.
	EXPECT_EQ(folder_messages(store.inbox),
		  (std::vector<std::string>{"Subject: a\n\n.dot\n", lf_only(msg(2))}));
	free_account(ac);
}

TEST_F(FakePopTest, HostileUidsStayFileContents)
{
	FakePop3 server([](FakeConn &c) {
		c.login();
		c.expect("STAT", "+OK 2 40\r\n");
		// UIDs are chosen by the server. They may only ever be stored as lines of the list, so
		// values that look like paths must come back unchanged and must not name a file.
		c.expect("UIDL", "+OK\r\n1 ../../x\r\n2 /etc/passwd\r\n.\r\n");
		c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n.\r\n");
		c.expect("RETR 1", "+OK\r\n" + msg(1) + ".\r\n");
		c.expect("RETR 2", "+OK\r\n" + msg(2) + ".\r\n");
		c.expect("QUIT", "+OK\r\n");
	});
	PrefsAccount *ac = make_account(server.port);
	EXPECT_EQ(fetch(ac).result, INC_SUCCESS);
	EXPECT_EQ(read_file(uidl_file()), "../../x\n/etc/passwd\n");
	EXPECT_FALSE(path_exists(home + "/x"));
	free_account(ac);
}

// Each row gives one number that cannot be right for the mailbox. Whichever command it answers,
// the session must end as a protocol error before any message is fetched or deleted and without
// writing a UID list.
TEST_F(FakePopTest, NumbersOutsideTheMailboxAreAProtocolError)
{
	struct {
		const char *name;
		std::function<void(FakeConn &)> script;
	} table[] = {
		{"STAT of 2^31", [](FakeConn &c) {
			 c.login();
			 // 2147483648 is one more than a signed 32-bit int can hold.
			 c.expect("STAT", "+OK 2147483648 100\r\n");
			 c.expect("QUIT", "+OK\r\n");
		 }},
		{"negative STAT", [](FakeConn &c) {
			 c.login();
			 c.expect("STAT", "+OK -1 100\r\n");
			 c.expect("QUIT", "+OK\r\n");
		 }},
		{"UIDL number beyond count", [](FakeConn &c) {
			 c.login();
			 c.expect("STAT", "+OK 2 40\r\n");
			 // The first entry is valid and the second is far beyond the two messages announced.
			 // The whole reply is rejected, so not even "a" is recorded.
			 c.expect("UIDL", "+OK\r\n1 a\r\n99999999 b\r\n.\r\n");
			 c.expect("QUIT", "+OK\r\n");
		 }},
		{"LIST number beyond count", [](FakeConn &c) {
			 c.login();
			 c.expect("STAT", "+OK 1 40\r\n");
			 c.expect("UIDL", "+OK\r\n1 a\r\n.\r\n");
			 c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n.\r\n");
			 c.expect("QUIT", "+OK\r\n");
		 }},
		{"LAST beyond count", [](FakeConn &c) {
			 c.login();
			 c.expect("STAT", "+OK 2 40\r\n");
			 c.expect("UIDL", "-ERR no\r\n");
			 // LAST gives the highest message already seen, which cannot be 7 in a mailbox of 2.
			 c.expect("LAST", "+OK 7\r\n");
			 c.expect("QUIT", "+OK\r\n");
		 }},
		{"malformed STAT", [](FakeConn &c) {
			 c.login();
			 c.expect("STAT", "+OK lots\r\n");
			 c.line();
		 }},
	};
	for (auto &c : table) {
		SCOPED_TRACE(c.name);
		FakePop3 server(c.script);
		PrefsAccount *ac = make_account(server.port);
		FetchResult r = fetch(ac);
		EXPECT_EQ(r.result, INC_PROTOCOL_ERROR);
		EXPECT_EQ(r.received, 0);
		EXPECT_TRUE(retrs(server.finish()).empty());
		EXPECT_FALSE(path_exists(uidl_file()));
		free_account(ac);
	}
}

// Each row sets up a UID list and a mailbox, then checks the commands sent and the list left
// behind. Known messages need not be a leading run, as in "1 and 3 of 3 known". UIDs no longer on
// the server are dropped, and a message without a LIST entry is neither fetched nor recorded, so
// it stays unknown for the next run.
TEST_F(FakePopTest, WhichMessagesAreRetrieved)
{
	struct {
		const char *name;
		const char *uidl_file;  // nullptr: none
		int count;
		int unlisted;
		std::vector<std::string> commands;
		const char *uidl_after;
	} table[] = {
		{"no list: everything", nullptr, 3, 0, {"RETR 1", "RETR 2", "RETR 3"}, "u1\nu2\nu3\n"},
		{"1-3 of 5 known", "u1\nu2\nu3\n", 5, 0, {"RETR 4", "RETR 5"}, "u1\nu2\nu3\nu4\nu5\n"},
		{"1 and 3 of 3 known", "u1\nu3\n", 3, 0, {"RETR 2"}, "u1\nu2\nu3\n"},
		{"all known", "u1\nu2\n", 2, 0, {}, "u1\nu2\n"},
		{"gone from the server drop out", "u0\nu1\n", 2, 0, {"RETR 2"}, "u1\nu2\n"},
		{"LIST leaves out 2", nullptr, 3, 2, {"RETR 1", "RETR 3"}, "u1\nu3\n"},
		{"empty mailbox", "old\n", 0, 0, {}, "old\n"},
	};
	for (auto &c : table) {
		SCOPED_TRACE(c.name);
		// All rows share one home, so the list written by the previous row has to go first.
		unlink(uidl_file().c_str());
		if (c.uidl_file)
			write_file(uidl_file(), c.uidl_file);
		int count = c.count, unlisted = c.unlisted;
		FakePop3 server([&](FakeConn &conn) {
			// An empty mailbox has nothing to list: the client should go from STAT straight to
			// QUIT. With no UIDs reported, the old list is left as it was.
			if (count == 0) {
				conn.login();
				conn.expect("STAT", "+OK 0 0\r\n");
				conn.expect("QUIT", "+OK\r\n");
				return;
			}
			serve_mailbox(conn, count, unlisted);
		});
		PrefsAccount *ac = make_account(server.port);
		FetchResult r = fetch(ac);
		EXPECT_EQ(r.result, INC_SUCCESS);
		EXPECT_EQ(retrs(server.finish()), c.commands);
		// Mail is left on the server here, so the commands are all RETR and their number equals
		// the messages received.
		EXPECT_EQ(r.received, (int)c.commands.size());
		EXPECT_EQ(read_file(uidl_file()), c.uidl_after);
		free_account(ac);
	}
}

TEST_F(FakePopTest, LastWhenUidlIsRefusedAndEverythingWhenBothAre)
{
	write_file(uidl_file(), "keep\n");
	FakePop3 last([](FakeConn &c) {
		c.login();
		c.expect("STAT", "+OK 3 60\r\n");
		c.expect("UIDL", "-ERR not here\r\n");
		// LAST 2 marks messages 1 and 2 as seen, so only 3 is fetched.
		c.expect("LAST", "+OK 2\r\n");
		c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n3 20\r\n.\r\n");
		c.expect("RETR 3", "+OK\r\n" + msg(3) + ".\r\n");
		c.expect("QUIT", "+OK\r\n");
	});
	PrefsAccount *ac = make_account(last.port);
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 1);
	last.finish();

	FakePop3 neither([](FakeConn &c) {
		c.login();
		c.expect("STAT", "+OK 2 40\r\n");
		c.expect("UIDL", "-ERR not here\r\n");
		// With neither UIDL nor LAST there is no way to tell old from new, so both messages are
		// fetched.
		c.expect("LAST", "-ERR nor this\r\n");
		c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n.\r\n");
		c.expect("RETR 1", "+OK\r\n" + msg(1) + ".\r\n");
		c.expect("RETR 2", "+OK\r\n" + msg(2) + ".\r\n");
		c.expect("QUIT", "+OK\r\n");
	});
	ac->pop_port = (gushort)neither.port;
	r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 2);
	// Neither session learned any UIDs, so the stored list must survive both of them.
	EXPECT_EQ(read_file(uidl_file()), "keep\n");
	free_account(ac);
}

namespace {

IncSession *cancel_session = nullptr;

// Cancels from inside the receive callback, that is, while a RETR is still in progress, and notes
// the session to prove that the hook ran.
void cancel_on_data(IncSession *session, int, int)
{
	cancel_session = session;
	inc_session_cancel(session);
}

}  // namespace

TEST_F(FakePopTest, CancelDuringRetrClosesAndDeletesNothing)
{
	FakePop3 server([](FakeConn &c) {
		c.login();
		c.expect("STAT", "+OK 2 40\r\n");
		// The account removes mail and has no UID list yet, so LIST is expected directly after
		// STAT, without UIDL.
		c.expect("LIST", "+OK\r\n1 20\r\n2 20\r\n.\r\n");
		c.expect("RETR 1", "+OK\r\n" + msg(1) + ".\r\n");
		c.line();
	});
	PrefsAccount *ac = make_account(server.port);
	ac->remove_mail = 1;
	IncHooks hooks = {};
	hooks.pop3_recv_func = cancel_on_data;
	inc_set_hooks(&hooks);
	FetchResult r = fetch(ac);
	// The hooks are global; left in place, this one would cancel the sessions of later tests too.
	inc_set_hooks(nullptr);
	EXPECT_EQ(r.result, INC_CANCEL);
	EXPECT_NE(cancel_session, nullptr);
	std::vector<std::string> lines = server.finish();
	EXPECT_EQ(lines.back(), "<EOF>");
	// Although the account removes mail, no DELE may follow: the message was not filed, so the
	// server holds the only copy.
	EXPECT_TRUE(retrs(lines) == std::vector<std::string>{"RETR 1"});
	EXPECT_TRUE(folder_messages(store.inbox).empty());
	EXPECT_EQ(scratch_files(), 0);
	free_account(ac);
}

namespace {

std::vector<int> steps;
void record_step(Pop3State *, int step)
{
	steps.push_back(step);
}

}  // namespace

// APOP needs the <name@host> stamp from the greeting. Without a usable one the client must give up
// and not fall back to USER and PASS, which would send the password in the clear.
TEST_F(FakePopTest, ApopWithoutAUsableStampSendsNothing)
{
	for (const char *greeting : {"+OK ready\r\n", "+OK ready <>\r\n", "+OK ready <abc>\r\n"}) {
		SCOPED_TRACE(greeting);
		FakePop3 server([&](FakeConn &c) {
			c.send(greeting);
			c.line();
		});
		PrefsAccount *ac = make_account(server.port, true);
		FetchResult r = fetch(ac);
		EXPECT_EQ(r.result, INC_AUTH_FAILED);
		EXPECT_FALSE(r.auth_failed);  // the password was never tried
		// The only thing recorded is the closing connection, so no command was sent.
		EXPECT_EQ(server.finish(), std::vector<std::string>{"<EOF>"});
		free_account(ac);
	}
}

TEST_F(FakePopTest, ProgressStepsAndCommandsWithLineBreaksRefused)
{
	IncHooks hooks = {};
	hooks.progress_update = record_step;
	inc_set_hooks(&hooks);
	FakePop3 server([](FakeConn &c) { serve_mailbox(c, 1); });
	PrefsAccount *ac = make_account(server.port);
	ac->remove_mail = 1;
	EXPECT_EQ(fetch(ac).result, INC_SUCCESS);
	// The steps are compared before the second session below, which adds its own to the same
	// vector.
	EXPECT_EQ(steps, (std::vector<int>{1, 7, 13, 15, 19}));
	server.finish();

	// A password holding a line break would smuggle a command.
	FakePop3 server2([](FakeConn &c) {
		c.send("+OK hi\r\n");
		c.expect("USER tester", "+OK\r\n");
		c.line();
	});
	ac->pop_port = (gushort)server2.port;
	// Sent as it is, this password would reach the server as two lines, "PASS secret" and "DELE
	// 1". The client has to refuse the whole command, so the server sees USER and then the end of
	// the connection.
	FetchResult r = fetch(ac, "secret\r\nDELE 1");
	EXPECT_EQ(r.result, INC_AUTH_FAILED);
	EXPECT_EQ(server2.finish(), (std::vector<std::string>{"USER tester", "<EOF>"}));
	inc_set_hooks(nullptr);
	free_account(ac);
}

TEST_F(FakePopTest, ConnectionRefused)
{
	// A port that was just free: bound, never listened on.
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	// The port is left at 0, so the system picks a free one and getsockname reads it back.
	struct sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
	socklen_t len = sizeof addr;
	getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
	PrefsAccount *ac = make_account(ntohs(addr.sin_port));
	ProtocolLog log;
	EXPECT_EQ(fetch(ac).result, INC_CONNECT_ERROR);
	EXPECT_TRUE(log.contains("Can't connect to POP3 server: 127.0.0.1:"));
	// The socket is kept open until after the attempt, so no other program can take the port and
	// answer in the meantime.
	close(fd);
	free_account(ac);
}

// Server and user come from the account settings and become part of a file name. Slashes, percent
// signs and line breaks are escaped, "/" as %2F; escaping "%" as %25 keeps "p%2F" distinct from
// "p/". Dots may stay, because without a slash ".." is just part of a longer name.
TEST(IncUidl, HostileServerAndUserNamesStayInTheSettingsDirectory)
{
	struct {
		const char *server, *user, *name;
	} table[] = {
		{"pop.example.org", "tester", "uidl-pop.example.org-tester"},
		{"../../etc", "passwd", "uidl-..%2F..%2Fetc-passwd"},
		{"pop", "a/b/../c", "uidl-pop-a%2Fb%2F..%2Fc"},
		{"/abs", "..", "uidl-%2Fabs-.."},
		{"", "", "uidl--"},
		{"p%2F", "x\ny", "uidl-p%252F-x%0Ay"},
	};
	for (auto &c : table) {
		SCOPED_TRACE(c.name);
		std::string path = inc_uidl_file_path(c.server, c.user);
		EXPECT_EQ(path, std::string(get_rc_dir()) + "/" + c.name);
	}
}

// Uses the bare TestHome, without the mail store that FakePopTest adds, because the test lists
// everything in the home directory.
class IncUidlFile : public TestHome {};

TEST_F(IncUidlFile, WrittenThroughATemporaryFileInsideTheSettingsDirectory)
{
	ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
	PrefsAccount *ac = make_account(110);
	g_free(ac->receive_server);
	ac->receive_server = g_strdup("../../../../tmp");
	g_free(ac->user_id);
	ac->user_id = g_strdup("../escape");
	IncSession *session = inc_session_new(ac);
	ASSERT_NE(session, nullptr);
	Pop3State *state = session->pop3_state;
	state->user = ac->user_id;
	// Stands in for a finished session by setting the UIDs to be kept directly.
	state->kept_uids = {"a", "b"};
	EXPECT_EQ(inc_write_uidl_list(state), 0);
	std::string listing;
	run_command("ls -A " + home, &listing);
	// Had the "../" parts taken effect, the file would be missing from the settings directory. The
	// two exact listings also show that no temporary file is left behind.
	EXPECT_EQ(listing, ".mirelant\n");
	listing.clear();
	run_command("ls -A " + std::string(get_rc_dir()), &listing);
	EXPECT_EQ(listing, "uidl-..%2F..%2F..%2F..%2Ftmp-..%2Fescape\n");
	inc_session_destroy(session);

	// Read back for the next run.
	session = inc_session_new(ac);
	// inc_session_new loads the stored list, finding it by the same server and user names it was
	// written under.
	ASSERT_TRUE(session->pop3_state->uidl_table);
	EXPECT_EQ(*session->pop3_state->uidl_table, (UidSet{"a", "b"}));
	// Nothing kept: the old file stays.
	session->pop3_state->user = ac->user_id;
	// This session has no kept UIDs. The write reports success but leaves the file alone, so the
	// third session still reads two entries.
	EXPECT_EQ(inc_write_uidl_list(session->pop3_state), 0);
	inc_session_destroy(session);
	session = inc_session_new(ac);
	EXPECT_EQ(session->pop3_state->uidl_table->size(), 2u);
	inc_session_destroy(session);
	free_account(ac);
}

TEST(IncSessionNew, OnlyForUsablePop3Accounts)
{
	PrefsAccount *ac = make_account(110);
	ac->protocol = A_IMAP4;
	EXPECT_EQ(inc_session_new(ac), nullptr);
	ac->protocol = A_APOP;
	g_free(ac->user_id);
	// Cleared after the g_free so that free_account does not release the string a second time.
	ac->user_id = nullptr;
	EXPECT_EQ(inc_session_new(ac), nullptr);
	free_account(ac);
}

namespace {

// The filter hook receives only a file name, so the folders it chooses between have to be
// reachable as globals.
FolderItem *other_folder = nullptr;
FolderItem *not_receive = nullptr;

// Rules: "message 2" goes to another folder, "message 3" is not received.
FolderItem *test_filter(const char *file)
{
	std::string data = read_file(file);
	if (data.find("Subject: message 2") != std::string::npos)
		return other_folder;
	if (data.find("Subject: message 3") != std::string::npos)
		return not_receive;
	// Null means that no rule matched, and the message then goes to the inbox.
	return nullptr;
}

}  // namespace

TEST_F(FakePopTest, FilterRulesChooseTheFolderOrRefuse)
{
	other_folder = add_test_folder(store, "other");
	// This item is only a marker for refusal and is not part of the folder tree, so the test has
	// to destroy it itself.
	not_receive = folder_item_new("not", FILTER_NOT_RECEIVE);
	IncFilingHooks hooks = {};
	hooks.filter_get_dest_folder = test_filter;
	inc_set_filing_hooks(&hooks);
	FakePop3 server([](FakeConn &c) { serve_mailbox(c, 3); });
	PrefsAccount *ac = make_account(server.port);
	ac->filter_on_receive = 1;
	ac->remove_mail = 1;
	FetchResult r = fetch(ac);
	inc_set_filing_hooks(nullptr);
	EXPECT_EQ(r.result, INC_SUCCESS);
	// The inbox and the other folder each got one message; the refused one does not count.
	EXPECT_EQ(r.folders, 2);
	// The refused message stays on the server.
	EXPECT_EQ(retrs(server.finish()),
		  (std::vector<std::string>{"RETR 1", "DELE 1", "RETR 2", "DELE 2", "RETR 3"}));
	EXPECT_EQ(folder_messages(store.inbox), std::vector<std::string>{lf_only(msg(1))});
	EXPECT_EQ(folder_messages(other_folder), std::vector<std::string>{lf_only(msg(2))});
	EXPECT_EQ(scratch_files(), 0);
	folder_item_destroy(not_receive);
	free_account(ac);
}

TEST_F(FakePopTest, AccountInboxByPath)
{
	FolderItem *mine = add_test_folder(store, "mine");
	FakePop3 server([](FakeConn &c) { serve_mailbox(c, 1); });
	PrefsAccount *ac = make_account(server.port);
	// The inbox is given as a folder path and takes the place of the store's own inbox, which must
	// stay empty.
	ac->inbox = g_strdup("mine");
	EXPECT_EQ(fetch(ac).result, INC_SUCCESS);
	EXPECT_EQ(folder_messages(mine).size(), 1u);
	EXPECT_TRUE(folder_messages(store.inbox).empty());
	free_account(ac);
}
