// Sending against a real Exim on 127.0.0.1: every TLS mode with both AUTH
// methods, the delivered message byte for byte, refusals and certificates
// that must stop the send before anything secret goes out.
#include "mail/send.h"

#include "base/prefs_common.h"
#include "base/socket.h"
#include "mail/account.h"
#include "exim_fixture.h"
#include "fake_server.h"
#include "send_support.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using testsupport::EximServer;
using testsupport::LogLines;
using testsupport::SendRecorder;
using testsupport::TestAccount;

namespace {

// Dots at line starts, Bcc fields in three spellings (one folded), 8-bit
// text, a CR LF line among LF lines and a last line without its end.
const std::string kMessage =
	"From: Tester <tester@localhost>\n"
	"To: to@example.org\n"
	"bcc: hidden@example.org,\n"
	" second@example.org\n"
	"Subject: dots and bytes\r\n"
	"BCC: third@example.org\n"
	"Message-ID: <t1@localhost>\n"
	"Date: Sun, 27 Dec 2026 12:00:00 +0000\n"
	"Bcc: fourth@example.org\n"
	"\tfolded@example.org\n"
	"MIME-Version: 1.0\n"
	"Content-Type: text/plain; charset=UTF-8\n"
	"Content-Transfer-Encoding: 8bit\n"
	"\n"
	".\n"
	"..two\n"
	".x\n"
	"Gr\xc3\xbc\xc3\x9f" "e \xe9\r\n"
	"Bcc: not a header here\n"
	"\n"
	"last line";

// What must arrive: the three Bcc fields are gone together with their folded lines, CR LF has
// become LF and the last line has gained its end. The body line that merely looks like a Bcc field
// stays, and lines of dots keep their exact number of dots.
const std::string kExpected =
	"From: Tester <tester@localhost>\n"
	"To: to@example.org\n"
	"Subject: dots and bytes\n"
	"Message-ID: <t1@localhost>\n"
	"Date: Sun, 27 Dec 2026 12:00:00 +0000\n"
	"MIME-Version: 1.0\n"
	"Content-Type: text/plain; charset=UTF-8\n"
	"Content-Transfer-Encoding: 8bit\n"
	"\n"
	".\n"
	"..two\n"
	".x\n"
	"Gr\xc3\xbc\xc3\x9f" "e \xe9\n"
	"Bcc: not a header here\n"
	"\n"
	"last line\n";

struct Mode {
	const char *name;
	// Added to the server's base port, so 1 with base port p means a connection to p + 1.
	int port_offset;  // 0 plain/STARTTLS port, 1 TLS port
	int ssl;
	bool auth;
	// Searched with its trailing space, so "with esmtps " does not match a line that says "with
	// esmtpsa ".
	const char *received_with;  // as the Received line says
};

// Googletest builds a new fixture object for each test, so each has its own server, and a count
// taken from the log or the deliveries covers that one test.
class EximSend : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		signal(SIGPIPE, SIG_IGN);  // as the program does at start-up
		// prefs_common is global, so the value is set before each test and does not depend on what
		// ran earlier.
		prefs_common.use_ext_sendmail = FALSE;
	}
	void TearDown() override
	{
		// Runs also after a test that was skipped because Exim did not start; ssl_done() is then
		// called with no ssl_init() from this test before it.
		ssl_done();
		unsetenv("SSL_CERT_FILE");
		TestHome::TearDown();
	}
	// Starts Exim and makes TLS trust its authority only.
	bool start(const std::vector<std::string> &opts = {})
	{
		if (!exim.start(opts))
			return false;
		trust(exim.ca_file());
		return true;
	}
	void trust(const std::string &file)
	{
		// The order matters: the variable changes between ssl_done() and ssl_init(), so the new
		// initialisation starts with the new file in the environment. Calling this again within a
		// test replaces the earlier trust.
		ssl_done();
		setenv("SSL_CERT_FILE", file.c_str(), 1);
		ssl_init();
	}
	std::string message_file()
	{
		// Written anew for each send, so a send starts from the same bytes whatever the one before
		// did.
		std::string path = home + "/outgoing";
		testsupport::write_file(path, kMessage);
		return path;
	}
	int send(TestAccount &a, std::vector<const char *> to)
	{
		// The list borrows the caller's strings. g_slist_free() releases only the list cells,
		// which is right for string literals, and it may run only after send_message() has
		// returned.
		GSList *list = nullptr;
		for (const char *t : to)
			list = g_slist_append(list, const_cast<char *>(t));
		int rc = send_message(message_file().c_str(), &a.ac, list);
		g_slist_free(list);
		return rc;
	}

	// Sends the message once per mode and checks each delivery; the
	// server's log must name the authenticator once per AUTH send.
	void send_in_every_mode(const std::vector<Mode> &modes, const char *authenticator)
	{
		// An ASSERT that fails in here leaves this helper but not the calling test, so a caller
		// should not put steps after it that rely on the deliveries.
		for (const auto &m : modes) {
			SCOPED_TRACE(m.name);
			TestAccount a(exim.port + m.port_offset, m.ssl, m.auth);
			LogLines log;
			ASSERT_EQ(send(a, {"to@example.org", "hidden@example.org",
					   "second@example.org"}),
				  0)
				<< log.text;
			// Exactly one message is expected on each pass, so this call must not return
			// deliveries that an earlier pass has already taken.
			auto msgs = exim.wait_new(1);
			ASSERT_EQ(msgs.size(), 1u);
			const std::string &got = msgs.back();
			EXPECT_EQ(testsupport::strip_trace_headers(got), kExpected);
			// The hidden recipients must be in the envelope although their Bcc fields are missing
			// from the text compared above.
			EXPECT_EQ(testsupport::envelope_to(got),
				  "to@example.org,hidden@example.org,second@example.org");
			EXPECT_NE(got.find(m.received_with), std::string::npos) << got;
			EXPECT_FALSE(log.has("secret")) << log.text;
			EXPECT_FALSE(log.has("c2VjcmV0")) << log.text;
		}
		std::string mainlog = exim.main_log();
		size_t count = 0, with_auth = 0;
		// Stepping p by one past the start of a match lets the search go on behind it. With the
		// CRAM-MD5 table three of the five rows use AUTH, so the text must occur three times; a
		// send that used another authenticator would lower the count.
		for (size_t p = 0; (p = mainlog.find(authenticator, p)) != std::string::npos; p++)
			count++;
		for (const auto &m : modes)
			with_auth += m.auth;
		EXPECT_EQ(count, with_auth) << mainlog;
	}

	EximServer exim;
};

// A macro, because GTEST_SKIP and return must leave the test body itself, which a helper function
// cannot do. The variadic form passes on an empty argument list as well as a braced list of
// options.
#define START_EXIM(...)                                        \
	do {                                                   \
		if (!start(__VA_ARGS__)) {                     \
			if (!exim.skip_reason.empty())         \
				GTEST_SKIP() << exim.skip_reason; \
			return;                                \
		}                                              \
	} while (0)

}  // namespace

// In the expected texts an "s" after esmtp stands for TLS and an "a" for AUTH. Plain sending
// without AUTH gives "smtp" since it greets with HELO, while STARTTLS needs EHLO and so gives
// "esmtps" even without AUTH.
TEST_F(EximSend, EveryTlsModeWithCramMd5ArrivesByteForByte)
{
	START_EXIM();
	send_in_every_mode({{"plain", 0, SSL_SMTP_NONE, true, "with esmtpa "},
			    {"STARTTLS", 0, SSL_SMTP_STARTTLS, true, "with esmtpsa "},
			    {"TLS from the first byte", 1, SSL_SMTP_TUNNEL, true, "with esmtpsa "},
			    {"plain without AUTH (HELO)", 0, SSL_SMTP_NONE, false, "with smtp "},
			    {"STARTTLS without AUTH", 0, SSL_SMTP_STARTTLS, false, "with esmtps "}},
			   "A=cram:tester");
}

// The option defines a macro for Exim's configuration. The log must then name the login
// authenticator instead of cram.
TEST_F(EximSend, EveryTlsModeWithLoginArrivesByteForByte)
{
	START_EXIM({"-DNO_CRAM"});
	send_in_every_mode({{"plain", 0, SSL_SMTP_NONE, true, "with esmtpa "},
			    {"STARTTLS", 0, SSL_SMTP_STARTTLS, true, "with esmtpsa "},
			    {"TLS from the first byte", 1, SSL_SMTP_TUNNEL, true, "with esmtpsa "}},
			   "A=login:tester");
}

// The account starts without a password, so the client has to ask. Three sends need two questions:
// one for the wrong answer, one for the right one, none for the last.
TEST_F(EximSend, WrongAskedPasswordIsForgottenAndAskedAgain)
{
	START_EXIM();
	SendRecorder rec;
	rec.answers = {"wrong", "secret"};
	rec.install();
	TestAccount a(exim.port, SSL_SMTP_STARTTLS, true, nullptr);
	LogLines log;

	EXPECT_EQ(send(a, {"to@example.org"}), -1);
	EXPECT_EQ(rec.asked, 1u);
	EXPECT_TRUE(rec.has("ask Input password|Input password for tester on 127.0.0.1:"));
	// AUTH runs as part of the MAIL FROM step, so its failure is reported under that name.
	EXPECT_TRUE(log.has("Error occurred while sending MAIL FROM\n")) << log.text;
	EXPECT_TRUE(log.has("SMTP AUTH failed\n"));
	// Must be null again after the refusal, or the next send would reuse the wrong password
	// without asking.
	EXPECT_EQ(a.ac.queried_password, nullptr);

	EXPECT_EQ(send(a, {"to@example.org"}), 0) << log.text;
	EXPECT_EQ(rec.asked, 2u);
	ASSERT_NE(a.ac.queried_password, nullptr);
	EXPECT_STREQ(a.ac.queried_password, "secret");

	// Kept for the rest of the run: no third question.
	EXPECT_EQ(send(a, {"to@example.org"}), 0);
	EXPECT_EQ(rec.asked, 2u);
	// The refused first send delivers nothing, so three sends leave two messages.
	EXPECT_EQ(exim.wait_new(2).size(), 2u);
	EXPECT_FALSE(log.has("secret"));
	EXPECT_FALSE(log.has("wrong"));
}

// One refused recipient gives up the whole message: the first address was accepted, yet DATA is
// not sent and nobody gets a copy. The session still ends with QUIT.
TEST_F(EximSend, RefusedRecipientFailsTheSend)
{
	START_EXIM();
	TestAccount a(exim.port, SSL_SMTP_NONE, true);
	LogLines log;
	EXPECT_EQ(send(a, {"to@example.org", "refused@example.org"}), -1);
	EXPECT_TRUE(log.has("SMTP< 550 no such user\n")) << log.text;
	EXPECT_TRUE(log.has("Error occurred while sending RCPT TO\n"));
	EXPECT_FALSE(log.has("SMTP> DATA"));
	EXPECT_TRUE(log.has("SMTP> QUIT\n"));
	EXPECT_EQ(exim.delivered_now(), 0u);
}

TEST_F(EximSend, CertificateFailuresNeverFallBackToPlainText)
{
	START_EXIM();
	struct Case {
		const char *name;
		int port_offset;
		int ssl;
		// False keeps the server's normal certificate but withdraws trust in its issuer; true
		// leaves the certificate at that port as the cause of the failure.
		bool trust_our_authority;
	} cases[] = {
		{"STARTTLS, certificate for another host", 2, SSL_SMTP_STARTTLS, true},
		{"TLS, self-signed certificate", 3, SSL_SMTP_TUNNEL, true},
		{"STARTTLS, authority not trusted", 0, SSL_SMTP_STARTTLS, false},
		{"TLS, authority not trusted", 1, SSL_SMTP_TUNNEL, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Trusting only the self-signed certificate leaves our authority out.
		trust(c.trust_our_authority ? exim.ca_file() : exim.dir + "/other.pem");
		TestAccount a(exim.port + c.port_offset, c.ssl, true);
		LogLines log;
		EXPECT_EQ(send(a, {"to@example.org"}), -1);
		EXPECT_TRUE(log.has("SSL connect failed")) << log.text;
		EXPECT_TRUE(log.has("Error occurred while connecting to server\n"));
		// Neither the credentials nor the sender may follow a failed handshake, whether on this
		// connection or on a second one without TLS.
		EXPECT_FALSE(log.has("ESMTP> AUTH")) << log.text;
		EXPECT_FALSE(log.has("MAIL FROM")) << log.text;
	}
	// The server's own records confirm it for all four cases together: no delivery and no
	// authenticated session.
	EXPECT_EQ(exim.delivered_now(), 0u);
	EXPECT_EQ(exim.main_log().find("A="), std::string::npos);
}

// --- the queue, against the same server ----------------------------------

namespace {

// Lists accounts globally for one scope. Declare it after the accounts it lists, so that its
// destructor unlinks them before they go; it does not free them.
struct ListedAccounts {
	std::vector<PrefsAccount *> added;
	~ListedAccounts()
	{
		for (auto *ac : added)
			account_list = g_list_remove(account_list, ac);
		cur_account = nullptr;
	}
	void add(PrefsAccount *ac)
	{
		account_list = g_list_append(account_list, ac);
		added.push_back(ac);
	}
};

}  // namespace

// The queue file starts with a block of fields, ended by an empty line, and the message follows.
// The cases differ in the fields that pick the account.
TEST_F(EximSend, QueuedMessageFindsItsAccountAndRecipients)
{
	START_EXIM();
	TestAccount good(exim.port, SSL_SMTP_STARTTLS, true);
	good.ac.account_id = 3;
	// Same sender, a server that is not there.
	TestAccount dead(1, SSL_SMTP_NONE, false);
	dead.ac.address = const_cast<char *>("dead@localhost");
	dead.ac.account_id = 4;
	ListedAccounts listed;
	// Listed first on purpose: a lookup that simply took the first account would try port 1 and
	// fail the send.
	listed.add(&dead.ac);
	listed.add(&good.ac);

	struct Case {
		const char *name;
		std::string block;
		PrefsAccount *current;
		const char *warning;
	} cases[] = {
		{"account by id", "AID:3\n", nullptr, nullptr},
		{"the last id counts", "AID:4\nAID:3\n", nullptr, nullptr},
		{"unknown id: by sender and server", "AID:99\n", nullptr, nullptr},
		{"no match: the current account", "AID:99\nSSV:nowhere.example\n", &good.ac,
		 "Account not found. Using current account..."},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Null in the cases that must find the account by themselves, so the fallback cannot hide
		// a failed lookup.
		cur_account = c.current;
		// "SSV:" first line wins, so a case's own SSV comes before ours.
		std::string queue = "X-Other:ignored\n" + c.block + "SSV:127.0.0.1\n" +
				    "s:tester@localhost\nS:other@localhost\n" +
				    "R:to@example.org, \"Doe, J\" <hidden@example.org>\n" +
				    " R:indented@example.org\nr:second@example.org\n\n" + kMessage;
		// In the block above, the quoted comma in "Doe, J" must not split the address, a
		// lower-case "r:" counts, and the indented " R:" line is ignored. That leaves three
		// recipients.
		std::string path = home + "/queued";
		testsupport::write_file(path, queue);
		testsupport::LogCapture warnings;
		LogLines log;
		ASSERT_EQ(send_message_queue(path.c_str()), 0) << log.text;
		if (c.warning) {
			EXPECT_TRUE(warnings.contains(c.warning)) << warnings.all();
		} else {
			EXPECT_TRUE(warnings.messages.empty()) << warnings.all();
		}
		auto msgs = exim.wait_new(1);
		ASSERT_EQ(msgs.size(), 1u);
		EXPECT_EQ(testsupport::strip_trace_headers(msgs.back()), kExpected);
		EXPECT_EQ(testsupport::envelope_to(msgs.back()),
			  "to@example.org,hidden@example.org,second@example.org");
		// Shows that the first sender line was used: the block also holds a later "S:" line with
		// another address.
		EXPECT_NE(msgs.back().find("Return-path: <tester@localhost>"), std::string::npos);
	}
}
