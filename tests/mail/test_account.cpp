/*
 * Checks how accounts are read from, saved to and removed from the account file in a test home.
 * Most tests write blocks by hand, load them with account_read_config_all, and then look at the
 * list, the current account and the default flag, some also at the saved text. The account list
 * and cur_account are globals, so TearDown destroys what a test leaves behind. The last two tests
 * follow passwords out of the file, with and without a Secret Service, and search the collected
 * output for them.
 */
#include "mail/account.h"

#include "base/defs.h"
#include "base/log.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/passwordstore.h"
#include "support/keyring.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// These live at file scope because the hooks are lambdas without captures, converted to plain
// function pointers, and so cannot reach the fixture object.
int menu_calls = 0;
int reflect_calls = 0;
std::string log_window;

class AccountTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		rc = std::string(get_rc_dir()) + "/" ACCOUNT_RC;
		menu_calls = reflect_calls = 0;
		AccountHooks h = {[] { menu_calls++; }, [] { reflect_calls++; }};
		account_set_hooks(&h);
		LogHooks lh = {[](const char *text, LogType) { log_window += text; }, nullptr};
		log_set_hooks(&lh);
		log_window.clear();
	}
	void TearDown() override
	{
		// The loop ends because account_destroy takes the record off account_list.
		while (account_list)
			account_destroy(static_cast<PrefsAccount *>(account_list->data));
		account_set_hooks(nullptr);
		log_set_hooks(nullptr);
		close_log_file();
		TestHome::TearDown();
	}

	// Keeps the Secret Service out of tests that are not about it.
	void no_secret_service() { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); }

	// A snapshot in list order. Later destroys do not change it, which lets a test look at a
	// record that has left the list.
	std::vector<PrefsAccount *> accounts()
	{
		std::vector<PrefsAccount *> v;
		for (GList *cur = account_get_list(); cur; cur = cur->next)
			v.push_back(static_cast<PrefsAccount *>(cur->data));
		return v;
	}

	std::string rc;
};

// Every key with a value other than its default, in the writer's order.
const char FULL_BLOCK[] =
	"[Account: 5]\n"
	"account_name=Work = \"main\"\n"
	"is_default=1\n"
	"name=  Jo Doe  \n"
	"address=jo@example.org\n"
	"organization=Example & Co\n"
	"protocol=3\n"
	"receive_server=imap.example.org\n"
	"smtp_server=smtp.example.org\n"
	"nntp_server=news.example.org\n"
	"use_nntp_auth=1\n"
	"user_id=jo\n"
	"password=\n"
	"inbox=work/inbox\n"
	"remove_mail=0\n"
	"get_all_mail=1\n"
	"receive_at_get_all=0\n"
	"filter_on_receive=0\n"
	"imap_directory=Mail\n"
	"add_date=0\n"
	"generate_msgid=0\n"
	"add_custom_header=1\n"
	"use_smtp_auth=1\n"
	"pop_before_smtp=1\n"
	"signature_path=/home/jo/.sig\n"
	"set_autocc=1\n"
	"auto_cc=cc@example.org\n"
	"set_autobcc=1\n"
	"auto_bcc=bcc@example.org\n"
	"set_autoreplyto=1\n"
	"auto_replyto=reply@example.org\n"
	"ssl_smtp=2\n"
	"ssl_pop=1\n"
	"ssl_imap=1\n"
	"set_smtpport=1\n"
	"smtp_port=587\n"
	"set_popport=1\n"
	"pop_port=995\n"
	"set_imapport=1\n"
	"imap_port=993\n"
	"set_nntpport=1\n"
	"nntp_port=563\n"
	"set_domain=1\n"
	"domain=example.org\n";

// Reading and saving must give back the same bytes, which pins the key order, the spacing and the
// values at once.
TEST_F(AccountTest, EveryKeyRoundTrips)
{
	no_secret_service();
	write_file(rc, FULL_BLOCK);
	account_read_config_all();
	ASSERT_EQ(g_list_length(account_list), 1u);
	PrefsAccount *ac = cur_account;
	ASSERT_NE(ac, nullptr);
	EXPECT_EQ(ac->account_id, 5);
	// Only the first "=" separates key from value; later ones and the quotes belong to the value.
	// The spaces around the name below are kept as well.
	EXPECT_STREQ(ac->account_name, "Work = \"main\"");
	EXPECT_STREQ(ac->name, "  Jo Doe  ");
	EXPECT_EQ(ac->protocol, A_IMAP4);
	EXPECT_EQ(ac->ssl_smtp, SSL_SMTP_STARTTLS);
	EXPECT_EQ(ac->smtp_port, 587);
	EXPECT_EQ(ac->remove_mail, 0);
	// An empty password is read as null, not as an empty string, and is still written back as
	// "password=".
	EXPECT_EQ(ac->password, nullptr);
	EXPECT_EQ(menu_calls, 1);
	EXPECT_EQ(reflect_calls, 1);
	// FULL_BLOCK has 43 keys, so entry 43 of the table must be its end mark. A key added to the
	// table without a line in FULL_BLOCK fails here.
	EXPECT_EQ(prefs_account_get_params()[43].name, nullptr);

	account_save_config_all();
	EXPECT_EQ(read_file(rc), FULL_BLOCK);
	// The backup holds the file as it was before the save, here the same text.
	EXPECT_EQ(read_file(rc + ".bak"), FULL_BLOCK);
	struct stat st;
	ASSERT_EQ(stat(rc.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	ASSERT_EQ(stat((rc + ".bak").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountTest, DefaultsOfAMissingKey)
{
	no_secret_service();
	// Set before the read, since the default user_id is taken from the environment.
	setenv("USER", "envuser", 1);
	write_file(rc, "[Account: 1]\naccount_name=a\n");
	account_read_config_all();
	PrefsAccount *ac = cur_account;
	ASSERT_NE(ac, nullptr);
	EXPECT_STREQ(ac->user_id, "envuser");
	EXPECT_EQ(std::string(ac->signature_path), home + "/.signature");
	EXPECT_STREQ(ac->inbox, "inbox");
	EXPECT_EQ(ac->remove_mail, 1);
	EXPECT_EQ(ac->receive_at_get_all, 1);
	EXPECT_EQ(ac->filter_on_receive, 1);
	EXPECT_EQ(ac->pop_port, 110);
	EXPECT_EQ(ac->imap_port, 143);
	EXPECT_EQ(ac->nntp_port, 119);
	EXPECT_EQ(ac->smtp_port, 25);
	EXPECT_EQ(ac->is_default, 1) << "the only account becomes default";
}

TEST_F(AccountTest, ListOrderIdsAndDefaults)
{
	no_secret_service();
	write_file(rc,
		   "[Account: 3]\naccount_name=three\n\n"
		   "[Account: 1]\naccount_name=one\n");
	account_read_config_all();
	auto v = accounts();
	ASSERT_EQ(v.size(), 2u);
	// The list follows the file, not the ids. The new id is one above the highest, so 3 and 1 give
	// 4, and asking twice gives the same answer because no account was added.
	EXPECT_EQ(v[0]->account_id, 3);
	EXPECT_EQ(v[1]->account_id, 1);
	EXPECT_EQ(prefs_account_get_new_id(), 4);
	EXPECT_EQ(prefs_account_get_new_id(), 4) << "nothing is reserved";
	// No block flagged: the first is default and current, and says so on save.
	EXPECT_EQ(cur_account, v[0]);
	EXPECT_EQ(account_get_default(), v[0]);
	account_save_config_all();
	std::string saved = read_file(rc);
	EXPECT_NE(saved.find("[Account: 3]\naccount_name=three\nis_default=1\n"), std::string::npos);
	EXPECT_NE(saved.find("[Account: 1]\naccount_name=one\nis_default=0\n"), std::string::npos);
	EXPECT_EQ(account_find_from_id(1), v[1]);
	EXPECT_EQ(account_find_from_id(2), nullptr);
}

// With two flags the last flagged account becomes current, while account_get_default returns the
// first. Setting a new default must clear both old flags and leave the current account alone.
TEST_F(AccountTest, TwoFlaggedDefaults)
{
	no_secret_service();
	write_file(rc,
		   "[Account: 1]\naccount_name=a\nis_default=1\n\n"
		   "[Account: 2]\naccount_name=b\n\n"
		   "[Account: 3]\naccount_name=c\nis_default=1\n");
	account_read_config_all();
	auto v = accounts();
	ASSERT_EQ(v.size(), 3u);
	EXPECT_EQ(cur_account, v[2]);
	EXPECT_EQ(account_get_default(), v[0]);
	EXPECT_EQ(account_set_as_default(v[1]), v[1]);
	EXPECT_EQ(account_get_default(), v[1]);
	// The flags add up to 1 only if v[1] alone is still flagged.
	EXPECT_EQ(v[0]->is_default + v[1]->is_default + v[2]->is_default, 1);
	EXPECT_EQ(cur_account, v[2]);
}

// A repeated label must not make the reader return to the first block with that label, which would
// give "first" twice.
TEST_F(AccountTest, SameLabelTwiceGivesTwoAccounts)
{
	no_secret_service();
	write_file(rc,
		   "[Account: 1]\naccount_name=first\n\n"
		   "[Account: 1]\naccount_name=second\n\n"
		   "[Account: 2]\naccount_name=third\n");
	account_read_config_all();
	auto v = accounts();
	ASSERT_EQ(v.size(), 3u);
	EXPECT_STREQ(v[0]->account_name, "first");
	EXPECT_STREQ(v[1]->account_name, "second");
	EXPECT_STREQ(v[2]->account_name, "third");
}

TEST_F(AccountTest, FindFromAddressSkipsNews)
{
	no_secret_service();
	write_file(rc,
		   "[Account: 1]\naddress=me@example.org\nprotocol=4\nsmtp_server=s1\n\n"
		   "[Account: 2]\naddress=me@example.org\nprotocol=0\nsmtp_server=s2\n\n"
		   "[Account: 3]\naddress=Me@example.org\nprotocol=3\n");
	account_read_config_all();
	auto v = accounts();
	// Account 1 has the same address and comes first, but its protocol 4 is news, so the search
	// passes over it. The search by SMTP server below does not skip it.
	EXPECT_EQ(account_find_from_address("me@example.org"), v[1]);
	// Addresses are compared with case: account 3 differs from this one only in case and still
	// does not match.
	EXPECT_EQ(account_find_from_address("ME@example.org"), nullptr);
	EXPECT_EQ(account_find_from_address(nullptr), nullptr);
	EXPECT_EQ(account_find_from_smtp_server("me@example.org", "s1"), v[0]);
	EXPECT_EQ(account_find_from_smtp_server("me@example.org", "s3"), nullptr);
	EXPECT_EQ(account_find_from_smtp_server(nullptr, "s1"), nullptr);
}

// Covers who takes over when an account goes: nobody if another one is current, otherwise the
// flagged default, otherwise the first one left, and null when the list is empty.
TEST_F(AccountTest, DestroyFixesTheCurrentAccount)
{
	no_secret_service();
	write_file(rc,
		   "[Account: 1]\naccount_name=a\n\n"
		   "[Account: 2]\naccount_name=b\nis_default=1\n\n"
		   "[Account: 3]\naccount_name=c\n");
	account_read_config_all();
	auto v = accounts();
	ASSERT_EQ(cur_account, v[1]);
	EXPECT_EQ(prefs_account_get_new_id(), 4);

	// The flagged default while another is current: none flagged after.
	cur_account = v[0];
	account_destroy(v[1]);
	EXPECT_EQ(cur_account, v[0]);
	EXPECT_EQ(account_get_default(), nullptr);
	EXPECT_EQ(v[1]->account_name, nullptr) << "keys released, record kept";

	// The current one, with another flagged default: that one is current.
	account_set_as_default(v[2]);
	account_destroy(v[0]);
	EXPECT_EQ(cur_account, v[2]);

	account_destroy(v[2]);
	EXPECT_EQ(cur_account, nullptr);
	EXPECT_EQ(account_list, nullptr);
	EXPECT_EQ(prefs_account_get_new_id(), 4) << "ids seen once are not given again";

	// The current one, none flagged: the first listed is current and default.
	write_file(rc, "[Account: 7]\naccount_name=x\n\n[Account: 8]\naccount_name=y\n");
	account_read_config_all();
	v = accounts();
	// Reading flagged the first account because the file flags none. Clearing that sets up the
	// case where no default exists.
	v[0]->is_default = 0;
	cur_account = v[0];
	account_destroy(v[0]);
	EXPECT_EQ(cur_account, v[1]);
	EXPECT_EQ(v[1]->is_default, 1);
}

TEST_F(AccountTest, SaveLayout)
{
	no_secret_service();
	account_save_config_all();
	EXPECT_EQ(read_file(rc), "") << "no account: an empty file";
	// Removes the empty file just saved, so that the next read meets a missing one.
	unlink(rc.c_str());
	account_read_config_all();
	EXPECT_EQ(account_list, nullptr) << "a missing file is no account";
	// The menu is rebuilt by a read even when it finds no account; the save before it did not
	// count.
	EXPECT_EQ(menu_calls, 1);

	write_file(rc, "[Account: 1]\n\n[Account: 2]\n\n[Account: 3]\ndomain=last\n");
	account_read_config_all();
	account_save_config_all();
	std::string saved = read_file(rc);
	size_t labels = 0, blank = 0;
	// Moving on by one character from each match finds the next label. In the second loop it makes
	// three newlines in a row count twice, so a surplus blank line shows up.
	for (size_t p = 0; (p = saved.find("[Account: ", p)) != std::string::npos; p++)
		labels++;
	for (size_t p = 0; (p = saved.find("\n\n", p)) != std::string::npos; p++)
		blank++;
	EXPECT_EQ(labels, 3u);
	// Three blocks have two gaps: a blank line separates blocks and does not follow the last.
	EXPECT_EQ(blank, 2u);
	// "\ndomain=last\n" is 13 characters long, so this compares the very end of the file.
	EXPECT_EQ(saved.substr(saved.size() - 13), "\ndomain=last\n");
}

// Everything the program writes while handling passwords: log window, log
// file, GLib messages and standard output with debug output on.
struct Everything {
	// Standard output is redirected at descriptor level, which also catches writes that bypass
	// stdio. The flush comes first so that earlier buffered text does not land in the file. Only
	// finish() restores the descriptor, so it has to be called.
	Everything(const std::string &dir) : out_path(dir + "/stdout.txt"), log_path(dir + "/log.txt")
	{
		set_log_file(log_path.c_str());
		debug_mode = 1;
		fflush(stdout);
		saved_stdout = dup(1);
		int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(fd, 1);
		close(fd);
	}
	std::string finish()
	{
		// Text still buffered must reach the file before descriptor 1 points back to the real
		// output.
		fflush(stdout);
		dup2(saved_stdout, 1);
		close(saved_stdout);
		debug_mode = 0;
		close_log_file();
		return read_file(out_path) + "|" + read_file(log_path) + "|" + log_window + "|" + log.all();
	}
	std::string out_path, log_path;
	int saved_stdout;
	LogCapture log;
};

// Follows a password from the file into the keyring, through a simulated restart, and out again
// when it is cleared or its account is deleted. Account 1 starts with a password in the file,
// account 2 without one.
TEST_F(AccountTest, PasswordMovesIntoTheSecretService)
{
	testsupport::KeyringSession keyring;
	std::string why;
	if (!keyring.start(&why))
		GTEST_SKIP() << why;

	write_file(rc,
		   "[Account: 1]\naccount_name=a\nprotocol=0\nreceive_server=pop.example.org\n"
		   "user_id=jo\npassword=S3cret-from-file\n\n"
		   "[Account: 2]\naccount_name=b\nprotocol=4\nnntp_server=news.example.org\n"
		   "user_id=jo\npassword=\n");
	// Capturing starts before the read, so the output of moving the password is searched too.
	Everything seen(home);
	account_read_config_all();
	// Kept as the file a later start would find; it is written back below for the second read.
	std::string file = read_file(rc);
	EXPECT_NE(file.find("password=\n"), std::string::npos);
	EXPECT_EQ(file.find("S3cret"), std::string::npos) << "the file is rewritten without it";
	EXPECT_FALSE(testsupport::path_exists(rc + ".bak")) << "nor is it left in the old copy";
	auto v = accounts();
	ASSERT_EQ(v.size(), 2u);
	EXPECT_STREQ(v[0]->password, "S3cret-from-file");
	EXPECT_EQ(v[1]->password, nullptr);

	// Tells a missing entry from a missing service: a lookup returns null in both cases, so the
	// checks for null below are paired with this flag.
	gboolean available = FALSE;
	char *stored = password_store_lookup(password_store_key(v[0]), &available);
	EXPECT_TRUE(available);
	EXPECT_STREQ(stored, "S3cret-from-file");
	password_store_free(stored);

	// A password typed in the account dialog is saved, the file keeps none.
	v[1]->password = g_strdup("Typed-N3ws-pass");
	account_save_config_all();
	EXPECT_EQ(read_file(rc).find("N3ws"), std::string::npos);

	// The next start finds both in the keyring (the first run's records
	// are set aside, not destroyed: destroying an account drops its
	// saved password).
	GList *first_run = account_list;
	account_list = nullptr;
	cur_account = nullptr;
	write_file(rc, file);
	account_read_config_all();
	v = accounts();
	EXPECT_STREQ(v[0]->password, "S3cret-from-file");
	EXPECT_STREQ(v[1]->password, "Typed-N3ws-pass");

	// A password cleared in the dialog leaves the keyring too, and one
	// saved for the old server is not kept for a new one.
	PasswordKey old_key = password_store_key(v[0]);
	g_free(v[0]->receive_server);
	v[0]->receive_server = g_strdup("other.example.org");
	g_free(v[0]->password);
	v[0]->password = nullptr;
	account_save_config_all();
	EXPECT_EQ(password_store_lookup(password_store_key(v[0]), &available), nullptr);
	EXPECT_EQ(password_store_lookup(old_key, &available), nullptr);
	EXPECT_TRUE(available);

	// Deleting the account deletes its saved password.
	PasswordKey news_key = password_store_key(v[1]);
	account_destroy(v[1]);
	EXPECT_EQ(password_store_lookup(news_key, &available), nullptr);
	EXPECT_TRUE(available);

	// The second run's accounts go first, then the first run's list is put back and emptied, so
	// both sets are freed and TearDown finds nothing.
	while (account_list)
		account_destroy(static_cast<PrefsAccount *>(account_list->data));
	account_list = first_run;
	while (account_list)
		account_destroy(static_cast<PrefsAccount *>(account_list->data));

	std::string everything = seen.finish();
	EXPECT_EQ(everything.find("S3cret"), std::string::npos) << everything;
	EXPECT_EQ(everything.find("N3ws"), std::string::npos) << everything;
	// Shows that the capture worked. Without it, an empty capture would pass the searches for the
	// passwords as well.
	EXPECT_NE(everything.find("key: password"), std::string::npos) << "debug output was on";
	EXPECT_EQ(read_file(rc + ".bak").find("S3cret"), std::string::npos);
}

// With no service to reach, the passwords stay in the account records but are still taken out of
// the file.
TEST_F(AccountTest, WithoutSecretServiceThePasswordLastsTheRun)
{
	no_secret_service();
	// Both passwords begin with "Run-", so one search covers the two.
	write_file(rc,
		   "[Account: 1]\naccount_name=a\nreceive_server=pop.example.org\npassword=Run-0nly\n\n"
		   "[Account: 2]\naccount_name=b\nreceive_server=pop2.example.org\npassword=Run-Tw0\n");
	Everything seen(home);
	account_read_config_all();
	auto v = accounts();
	EXPECT_STREQ(v[0]->password, "Run-0nly");
	EXPECT_STREQ(v[1]->password, "Run-Tw0");
	EXPECT_EQ(read_file(rc).find("Run-"), std::string::npos);
	EXPECT_FALSE(testsupport::path_exists(rc + ".bak"));
	// A later save must not write the passwords back, although the records still hold them.
	account_save_config_all();
	EXPECT_EQ(read_file(rc).find("Run-"), std::string::npos);
	EXPECT_FALSE(password_store_available());

	std::string everything = seen.finish();
	EXPECT_EQ(everything.find("Run-"), std::string::npos) << everything;
	size_t warnings = 0;
	// Two accounts with passwords and a further save must still give a single warning. It is
	// counted in the log window's text, where the user would see it.
	for (size_t p = 0; (p = log_window.find("Secret Service is not available", p)) != std::string::npos; p++)
		warnings++;
	EXPECT_EQ(warnings, 1u) << log_window;
}

}  // namespace
