#pragma once
// What the POP3 tests share: a small MH-like store the folder model files
// into, POP3 accounts, one call that runs a session as the receiving driver
// does, a scripted fake server for what real servers will not do, and a
// private Dovecot started per test.
#include <glib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mail/pop.h"

struct Folder;
struct FolderItem;
struct PrefsAccount;

namespace testsupport {

// An MH store at root (absolute) with an "inbox" folder, registered as the
// default store. Messages are numbered files, as MH keeps them.
struct TestStore {
	Folder *folder = nullptr;
	FolderItem *inbox = nullptr;
	std::string root;
};
TestStore make_test_store(const std::string &root);
// Another folder under the store's root.
FolderItem *add_test_folder(TestStore &store, const char *name);
// The messages of a folder in number order.
std::vector<std::string> folder_messages(FolderItem *item);
// Makes the store's add fail (a full or broken folder) while set.
extern bool test_store_fail_add;

// A POP3 (or APOP) account for tester on 127.0.0.1:port; free with
// free_account.
PrefsAccount *make_account(int port, bool apop = false);
void free_account(PrefsAccount *ac);

struct FetchResult {
	IncResult result;
	int received;
	bool auth_failed;
	int folders;  // folders that received mail
};
// Runs one session as the driver does: user and password, the run, then
// the UIDL list written.
FetchResult fetch(PrefsAccount *ac, const char *pass = "secret");

// Lines the protocol layer logged (log_print and friends) while alive.
class ProtocolLog {
public:
	ProtocolLog();
	~ProtocolLog();
	std::string text;
	bool contains(const std::string &s) const { return text.find(s) != std::string::npos; }
};

// One accepted connection of the fake server.
class FakeConn {
public:
	explicit FakeConn(int fd) : fd_(fd) {}
	// The next line from the client without CR LF; "<EOF>" at the end.
	std::string line();
	void send(const std::string &data);
	// Every byte in its own segment, so the client sees every possible cut.
	void send_bytewise(const std::string &data);
	// Reads a line, checks it, sends the reply.
	void expect(const std::string &command, const std::string &reply);
	// Greeting, USER tester, PASS secret.
	void login();
	std::vector<std::string> lines;  // everything the client sent
	bool bytewise = false;  // send() goes byte by byte

private:
	int fd_;
	std::string buf_;
};

// A scripted POP3 server on 127.0.0.1 serving one connection on a thread.
class FakePop3 {
public:
	explicit FakePop3(std::function<void(FakeConn &)> script);
	~FakePop3();
	// Waits for the script to end; the client's lines.
	std::vector<std::string> finish();
	int port = 0;

private:
	int listen_fd_ = -1;
	std::thread thread_;
	std::vector<std::string> lines_;
	bool joined_ = false;
};

// A private Dovecot (tests/servers/dovecot.sh) on per-run ports, stopped by
// the destructor. start() is false (with the reason) where it cannot run.
class Dovecot {
public:
	~Dovecot();
	bool start(std::string *why);
	int pop3_port() const { return base + 2; }
	int pop3s_port() const { return base + 3; }
	std::string cert() const { return dir + "/cert.pem"; }
	// Puts one message into the mailbox as a delivery agent does.
	void deliver(const std::string &name, const std::string &data);
	// Messages still in the mailbox.
	int mailbox_count() const;
	std::string dir;
	int base = 0;

private:
	std::string top_;
	pid_t pid_ = -1;
};

// "\r\n" becomes "\n": what the writer makes of a delivered message.
std::string lf_only(const std::string &s);

}  // namespace testsupport
