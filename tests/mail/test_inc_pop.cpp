// The POP3 client against a real Dovecot on 127.0.0.1.
#include "mail/inc_pop.h"

#include "base/socket.h"
#include "base/utils.h"
#include "mail/prefs_account.h"
#include "pop3_support.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testsupport;

namespace {

// Messages as a delivery agent leaves them: CR LF and LF line ends, dots
// at line starts, a line far longer than any buffer, "From " in a body,
// 8-bit text, no final line end.
std::vector<std::string> sample_messages()
{
	// The first text is there for POP3's dot rule: a server sends ".leading dot" as "..leading
	// dot", and the client must take exactly one dot off again. The line holding a lone "." must
	// not be taken for the end of the message.
	return {
		"From: One <one@example.org>\r\nTo: tester@localhost\r\nSubject: one\r\n\r\n"
		"body\r\n.leading dot\r\n..two dots\r\n.\r\n\r\nend\r\n",
		"From: Two <two@example.org>\nSubject: two\n\n" + std::string(20000, 'w') +
			"\nFrom the start of a line\n\n\n",
		"From: Three <three@example.org>\nSubject: =?UTF-8?B?w6TDtsO8?=\n\n"
		"Gr\xc3\xbc\xc3\x9f" "e\n\tindented\nno final newline",
	};
}

class DovecotPop : public TestHome {
protected:
	// GTEST_SKIP() returns from here, so without a usable Dovecot the store is never made and the
	// test body does not run.
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		std::string why;
		if (!dovecot.start(&why))
			GTEST_SKIP() << why;
		store = make_test_store(home + "/Mail");
	}
	void deliver_samples()
	{
		int i = 0;
		// The names run from 1700000001 to 1700000003, so a later delivery named 1700000004 sorts
		// last.
		for (const std::string &m : sample_messages())
			dovecot.deliver("170000000" + std::to_string(++i) + ".M1P1.test", m);
	}
	// What the inbox must hold for the delivered messages (a missing final
	// line end is added by the server).
	std::vector<std::string> expected(std::vector<std::string> msgs)
	{
		// Works on a by-value copy, so the caller's texts stay as delivered. Each message must be
		// non-empty, since back() needs a last character. The third sample, ending in "no final
		// newline", gains its "\n" here.
		for (std::string &m : msgs) {
			m = lf_only(m);
			if (m.back() != '\n')
				m += '\n';
		}
		return msgs;
	}
	void use_tls(const std::string &trusted)
	{
		// OpenSSL looks this variable up when it loads its default trust paths, so it has to be
		// set before ssl_init(). The 1 replaces a value already in the environment.
		setenv("SSL_CERT_FILE", trusted.c_str(), 1);
		ssl_init();
	}
	Dovecot dovecot;
	TestStore store;
};

}  // namespace

TEST_F(DovecotPop, FetchesByteForByteThenOnlyWhatIsNew)
{
	deliver_samples();
	PrefsAccount *ac = make_account(dovecot.pop3_port());

	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 3);
	EXPECT_EQ(r.folders, 1);
	EXPECT_EQ(folder_messages(store.inbox), expected(sample_messages()));
	std::string uidl = read_file(inc_uidl_file_path("127.0.0.1", "tester"));
	// One line for each message seen on the server, so three after the first fetch.
	EXPECT_EQ(std::count(uidl.begin(), uidl.end(), '\n'), 3) << uidl;
	EXPECT_EQ(dovecot.mailbox_count(), 3);  // left on the server

	// Nothing new: nothing fetched, the list stays.
	r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 0);
	EXPECT_EQ(folder_messages(store.inbox).size(), 3u);
	EXPECT_EQ(read_file(inc_uidl_file_path("127.0.0.1", "tester")), uidl);

	// A new message is fetched once.
	dovecot.deliver("1700000004.M1P1.test", "Subject: four\n\nfour\n");
	r = fetch(ac);
	EXPECT_EQ(r.received, 1);
	r = fetch(ac);
	EXPECT_EQ(r.received, 0);
	std::vector<std::string> inbox = folder_messages(store.inbox);
	// Stops the test when the count is wrong, because inbox[3] below would be out of range.
	ASSERT_EQ(inbox.size(), 4u);
	EXPECT_EQ(inbox[3], "Subject: four\n\nfour\n");
	free_account(ac);
}

TEST_F(DovecotPop, ApopLogin)
{
	deliver_samples();
	PrefsAccount *ac = make_account(dovecot.pop3_port(), true);
	ProtocolLog log;
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 3);
	// APOP sends a digest made from the server's greeting and the password, so the password itself
	// has no reason to turn up in the log.
	EXPECT_TRUE(log.contains("POP3> APOP tester ")) << log.text;
	EXPECT_FALSE(log.contains("secret"));
	EXPECT_EQ(folder_messages(store.inbox), expected(sample_messages()));
	free_account(ac);
}

TEST_F(DovecotPop, RemoveMailDeletesWhatWasFiled)
{
	deliver_samples();
	PrefsAccount *ac = make_account(dovecot.pop3_port());
	ac->remove_mail = 1;
	ProtocolLog log;
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 3);
	// Message 3 is the last one, so this shows that deleting went through to the end.
	EXPECT_TRUE(log.contains("POP3> DELE 3"));
	// With deletion on there is nothing to remember between runs: no UIDL command is sent and no
	// list file is written.
	EXPECT_FALSE(log.contains("POP3> UIDL"));
	EXPECT_EQ(dovecot.mailbox_count(), 0);
	EXPECT_FALSE(path_exists(inc_uidl_file_path("127.0.0.1", "tester")));
	EXPECT_EQ(folder_messages(store.inbox), expected(sample_messages()));
	r = fetch(ac);
	EXPECT_EQ(r.received, 0);
	free_account(ac);
}

TEST_F(DovecotPop, NothingIsDeletedWhenFilingFails)
{
	deliver_samples();
	PrefsAccount *ac = make_account(dovecot.pop3_port());
	ac->remove_mail = 1;
	ProtocolLog log;
	// A global switch, held on for this one fetch only and put back at once, so that later tests
	// can file again.
	test_store_fail_add = true;
	FetchResult r = fetch(ac);
	test_store_fail_add = false;
	EXPECT_EQ(r.result, INC_ERROR);
	EXPECT_FALSE(log.contains("POP3> DELE"));
	EXPECT_EQ(dovecot.mailbox_count(), 3);
	// No scratch file is left behind.
	EXPECT_EQ(run_command("ls " + std::string(get_rc_dir()) + " | grep -c tmpfile"), 1);
	free_account(ac);
}

TEST_F(DovecotPop, WrongPasswordIsAnAuthenticationFailure)
{
	deliver_samples();
	PrefsAccount *ac = make_account(dovecot.pop3_port());
	ProtocolLog log;
	FetchResult r = fetch(ac, "wrong");
	EXPECT_EQ(r.result, INC_AUTH_FAILED);
	EXPECT_TRUE(r.auth_failed);
	EXPECT_EQ(r.received, 0);
	// The log shows a mask in place of the password. The next check looks for the bare word
	// "wrong", so no error text in the log may contain it either.
	EXPECT_TRUE(log.contains("POP3> PASS ********"));
	EXPECT_FALSE(log.contains("wrong"));
	free_account(ac);
}

TEST_F(DovecotPop, ImplicitTls)
{
	deliver_samples();
	use_tls(dovecot.cert());
	PrefsAccount *ac = make_account(dovecot.pop3s_port());
	ac->ssl_pop = 1;
	ProtocolLog log;
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_SUCCESS);
	EXPECT_EQ(r.received, 3);
	// Proves that the session really ran over TLS and did not merely succeed.
	EXPECT_TRUE(log.contains("SSL connection using"));
	EXPECT_TRUE(log.contains("POP3> PASS ********"));
	EXPECT_FALSE(log.contains("secret"));
	EXPECT_EQ(folder_messages(store.inbox), expected(sample_messages()));
	free_account(ac);
}

TEST_F(DovecotPop, UntrustedCertificateNeverFallsBack)
{
	deliver_samples();
	// Trust another authority than the one that signed the server's
	// certificate.
	std::string other = home + "/other.pem";
	// The exit status is checked because a missing file would also make the connection fail, but
	// for another reason than the untrusted signer. -nodes leaves the key without a passphrase, so
	// openssl does not stop to ask.
	ASSERT_EQ(run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
			      "-addext subjectAltName=IP:127.0.0.1 -keyout " + home + "/other.key -out " +
			      other + " 2>/dev/null"), 0);
	use_tls(other);
	PrefsAccount *ac = make_account(dovecot.pop3s_port());
	ac->ssl_pop = 1;
	ProtocolLog log;
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_CONNECT_ERROR);
	EXPECT_EQ(r.received, 0);
	EXPECT_TRUE(log.contains("SSL connect failed")) << log.text;
	// Not one POP3 line may be logged: the client must give up during the handshake and not try
	// again in plain text.
	EXPECT_FALSE(log.contains("POP3>"));
	free_account(ac);
}

TEST_F(DovecotPop, PlainPortWithTlsRequestedFails)
{
	use_tls(dovecot.cert());
	PrefsAccount *ac = make_account(dovecot.pop3_port());
	// The plain port answers with a text greeting where the client expects a TLS handshake. The
	// client must fail there, before it sends a user name.
	ac->ssl_pop = 1;
	ProtocolLog log;
	FetchResult r = fetch(ac);
	EXPECT_EQ(r.result, INC_CONNECT_ERROR);
	EXPECT_FALSE(log.contains("POP3> USER"));
	free_account(ac);
}
