/*
 * Provides both ends of a POP3 fetch for tests. On the client side a folder class stores messages
 * as numbered files, and fetch() runs one session for an account on 127.0.0.1. On the server side
 * either a script on its own thread or a Dovecot child process answers. A test makes the store,
 * starts a server, builds an account from its port, fetches, and then compares the folder's files
 * with what was sent. The add-failure switch and the log target are globals, so tests in one
 * process share them.
 */
#include "pop3_support.h"

#include "base/log.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/inc_pop.h"
#include "mail/prefs_account.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace testsupport {

// Read by mh_add_msg on every call. Nothing here resets it, so a test that sets it must clear it
// again.
bool test_store_fail_add = false;

namespace {

std::string item_dir(FolderItem *item)
{
	char *p = folder_item_get_path(item);
	std::string s = p ? p : "";
	g_free(p);
	return s;
}

// Only names that are entirely a positive number count: "12" does, "12x", "0" and ".." do not. The
// sort is numeric because readdir gives no useful order and 10 must follow 9. A missing directory
// gives an empty list.
std::vector<int> numbers_in(const std::string &dir)
{
	std::vector<int> nums;
	if (DIR *dp = opendir(dir.c_str())) {
		while (struct dirent *d = readdir(dp)) {
			char *end;
			long n = strtol(d->d_name, &end, 10);
			if (*d->d_name && !*end && n > 0)
				nums.push_back((int)n);
		}
		closedir(dp);
	}
	std::sort(nums.begin(), nums.end());
	return nums;
}

void mh_scan(Folder *, FolderItem *item)
{
	std::vector<int> nums = numbers_in(item_dir(item));
	// Files 1, 2 and 7 give last_num 7 and total 3, so the next add writes 8 and does not fill the
	// gap.
	item->last_num = nums.empty() ? 0 : nums.back();
	item->total = (int)nums.size();
}

gint mh_add_msg(Folder *, FolderItem *dest, const char *file, gboolean remove_source)
{
	if (test_store_fail_add)
		return -1;
	std::string dir = item_dir(dest);
	make_dir_hier(dir.c_str());
	// last_num is read but not advanced here. Two adds get different numbers only if the caller
	// updates it or scans in between.
	int num = dest->last_num + 1;
	std::string to = dir + "/" + std::to_string(num);
	if (remove_source ? move_file(file, to.c_str()) : copy_file(file, to.c_str()))
		return -1;
	return num;
}

const FolderClass test_mh_class = {
	.add_msg = mh_add_msg,
	.scan = mh_scan,
};

}  // namespace

TestStore make_test_store(const std::string &root)
{
	folder_register_class(F_MH, &test_mh_class);
	TestStore store;
	store.root = root;
	store.folder = folder_new(F_MH, "Mailbox", root.c_str());
	folder_add(store.folder);
	store.inbox = add_test_folder(store, "inbox");
	store.inbox->stype = F_INBOX;
	store.folder->inbox = store.inbox;
	return store;
}

FolderItem *add_test_folder(TestStore &store, const char *name)
{
	FolderItem *item = folder_item_new(name, name);
	folder_item_append(static_cast<FolderItem *>(store.folder->node->data), item);
	make_dir_hier((store.root + "/" + name).c_str());
	return item;
}

std::vector<std::string> folder_messages(FolderItem *item)
{
	// Reads the directory itself, so the result does not depend on the folder's counters being up
	// to date.
	std::string dir = item_dir(item);
	std::vector<std::string> out;
	for (int n : numbers_in(dir))
		out.push_back(read_file(dir + "/" + std::to_string(n)));
	return out;
}

PrefsAccount *make_account(int port, bool apop)
{
	PrefsAccount *ac = prefs_account_new();
	ac->account_name = g_strdup("test account");
	ac->protocol = apop ? A_APOP : A_POP3;
	ac->receive_server = g_strdup("127.0.0.1");
	ac->user_id = g_strdup("tester");
	ac->set_popport = 1;
	ac->pop_port = (gushort)port;
	return ac;
}

void free_account(PrefsAccount *ac)
{
	prefs_account_free(ac);
	g_free(ac);
}

FetchResult fetch(PrefsAccount *ac, const char *pass)
{
	IncSession *session = inc_session_new(ac);
	EXPECT_NE(session, nullptr);
	// EXPECT_NE does not leave the function, and ASSERT_NE cannot be used in one that returns a
	// value, hence the separate test.
	if (!session)
		return {INC_ERROR, 0, false, 0};
	Pop3State *state = session->pop3_state;
	state->user = ac->user_id;
	state->pass = pass;
	FetchResult r;
	r.result = inc_pop3_session_do(session);
	r.received = state->cur_total_num;
	// The results are copied out before inc_session_destroy, since state is reached through the
	// session. The UIDL list is written whatever the result was.
	r.auth_failed = state->auth_failed;
	r.folders = (int)g_hash_table_size(state->folder_table);
	inc_write_uidl_list(state);
	inc_session_destroy(session);
	return r;
}

namespace {

// The log hook carries no user pointer, so it finds the live ProtocolLog here. With two alive, the
// later one gets all the text.
ProtocolLog *current_log = nullptr;

void log_append(const char *text, LogType)
{
	if (current_log)
		current_log->text += text;
}

}  // namespace

ProtocolLog::ProtocolLog()
{
	current_log = this;
	static const LogHooks hooks = {.window_append = log_append};
	log_set_hooks(&hooks);
}

ProtocolLog::~ProtocolLog()
{
	log_set_hooks(nullptr);
	current_log = nullptr;
}

// Bytes after the first CR LF stay in buf_: "STAT\r\nQUI" returns "STAT" and keeps "QUI" for the
// next call. Closing, a read error and ten silent seconds all give "<EOF>", which is recorded in
// lines too.
std::string FakeConn::line()
{
	for (;;) {
		size_t nl = buf_.find("\r\n");
		if (nl != std::string::npos) {
			std::string l = buf_.substr(0, nl);
			buf_.erase(0, nl + 2);
			lines.push_back(l);
			return l;
		}
		struct pollfd pfd = {fd_, POLLIN, 0};
		char tmp[4096];
		ssize_t n = poll(&pfd, 1, 10000) > 0 ? read(fd_, tmp, sizeof tmp) : 0;
		if (n <= 0) {
			lines.push_back("<EOF>");
			return "<EOF>";
		}
		buf_.append(tmp, n);
	}
}

void FakeConn::send(const std::string &data)
{
	if (bytewise) {
		send_bytewise(data);
		return;
	}
	// MSG_NOSIGNAL turns a client that has hung up into a failed send; otherwise SIGPIPE would end
	// the test process.
	ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
	(void)n;
}

void FakeConn::send_bytewise(const std::string &data)
{
	int one = 1;
	// Without TCP_NODELAY the kernel may hold back small writes and join them, which would hide
	// the cuts between bytes.
	setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	for (char c : data) {
		if (::send(fd_, &c, 1, MSG_NOSIGNAL) != 1)
			return;
		g_usleep(100);
	}
}

void FakeConn::expect(const std::string &command, const std::string &reply)
{
	std::string l = line();
	EXPECT_EQ(l, command);
	// A wrong command gets no reply, and the script moves on to its next step.
	if (l == command)
		send(reply);
}

void FakeConn::login()
{
	send("+OK fake POP3 ready\r\n");
	expect("USER tester", "+OK\r\n");
	expect("PASS secret", "+OK logged in\r\n");
}

// Port 0 lets the kernel pick a free port, which getsockname reads back. Listening starts before
// the thread does, so a client may connect as soon as the constructor returns.
FakePop3::FakePop3(std::function<void(FakeConn &)> script)
{
	listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
	listen(listen_fd_, 1);
	socklen_t len = sizeof addr;
	getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
	port = ntohs(addr.sin_port);
	thread_ = std::thread([this, script]() {
		struct pollfd pfd = {listen_fd_, POLLIN, 0};
		if (poll(&pfd, 1, 10000) <= 0)
			return;
		int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			return;
		FakeConn conn(fd);
		script(conn);
		// Let the client see the end of the connection.
		shutdown(fd, SHUT_WR);
		// Input is drained until the client closes or is quiet for two seconds. Closing with
		// unread data would reset the connection and could cost the client replies it has not read
		// yet.
		char tmp[256];
		struct pollfd cfd = {fd, POLLIN, 0};
		while (poll(&cfd, 1, 2000) > 0 && read(fd, tmp, sizeof tmp) > 0) {
		}
		close(fd);
		lines_ = conn.lines;
	});
}

std::vector<std::string> FakePop3::finish()
{
	// A thread can be joined only once, and the destructor calls this again. Reading lines_ after
	// the join needs no lock.
	if (!joined_) {
		thread_.join();
		joined_ = true;
	}
	return lines_;
}

FakePop3::~FakePop3()
{
	finish();
	close(listen_fd_);
}

namespace {

bool port_accepts(int port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(port);
	bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
	close(fd);
	return ok;
}

}  // namespace

bool Dovecot::start(std::string *why)
{
	if (getuid() != 0) {
		*why = "Dovecot needs root";
		return false;
	}
	if (access("/usr/sbin/dovecot", X_OK) != 0) {
		*why = "Dovecot is not installed (make test-servers)";
		return false;
	}
	top_ = make_temp_dir("dv");
	chmod(top_.c_str(), 0711);
	dir = top_ + "/d";
	std::string script = std::string(MIRELANT_TEST_DATA) + "/../servers/dovecot.sh";
	// The step 977 is 39 modulo 67, and 67 is prime, so the eight attempts try eight different
	// port blocks. Process 1000 starts at 30600 (31000 % 67 = 46) and goes on to 27800.
	for (int attempt = 0; attempt < 8; attempt++) {
		// 26000-32699: below the kernel's ephemeral ports, and the Exim
		// fixture keeps below 26000, so the two never race for one port.
		base = 26000 + (int)((getpid() * 31 + attempt * 977) % 67) * 100;
		bool busy = false;
		for (int p = base; p < base + 4; p++)
			busy = busy || port_accepts(p);
		if (busy)
			continue;
		pid_ = fork();
		if (pid_ == 0) {
			std::string b = std::to_string(base);
			int devnull = open("/dev/null", O_RDWR);
			dup2(devnull, 0);
			dup2(devnull, 1);
			execl("/bin/sh", "sh", script.c_str(), dir.c_str(), b.c_str(), "-F",
			      (char *)nullptr);
			// Reached only if execl fails. _exit skips the exit handlers and stdio buffers
			// inherited from the test process.
			_exit(127);
		}
		// 500 rounds of 20 ms wait about ten seconds. Once waitpid has reaped the child, pid_
		// becomes -1 so that no later kill can hit a reused process number.
		for (int i = 0; i < 500; i++) {
			int status;
			if (waitpid(pid_, &status, WNOHANG) == pid_) {
				pid_ = -1;
				break;
			}
			if (port_accepts(pop3_port()) && port_accepts(pop3s_port())) {
				// Ports taken by someone else in between would accept
				// too: ours is up only if it is still running.
				g_usleep(100000);
				if (waitpid(pid_, &status, WNOHANG) == pid_) {
					pid_ = -1;
					break;
				}
				return true;
			}
			g_usleep(20000);
		}
		if (pid_ > 0) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
			pid_ = -1;
		}
	}
	*why = "Dovecot did not start (see " + dir + "/dovecot.log)";
	return false;
}

Dovecot::~Dovecot()
{
	// The server must be gone before its directory is removed, or it could still write there.
	if (pid_ > 0) {
		kill(pid_, SIGTERM);
		waitpid(pid_, nullptr, 0);
	}
	if (!top_.empty())
		remove_tree(top_);
}

// Owner and mode are set while the file is in tmp, and the rename makes it appear in new complete.
// A name used twice there would replace the earlier message.
void Dovecot::deliver(const std::string &name, const std::string &data)
{
	std::string md = dir + "/mail/tester/Maildir";
	std::string tmp = md + "/tmp/" + name;
	write_file(tmp, data);
	chown(tmp.c_str(), 65534, 65534);
	chmod(tmp.c_str(), 0600);
	rename(tmp.c_str(), (md + "/new/" + name).c_str());
}

int Dovecot::mailbox_count() const
{
	int n = 0;
	// A Maildir server moves messages from new to cur once it has seen them, so both are counted.
	for (const char *sub : {"/new", "/cur"}) {
		std::string d = dir + "/mail/tester/Maildir" + sub;
		if (DIR *dp = opendir(d.c_str())) {
			while (struct dirent *e = readdir(dp))
				if (e->d_name[0] != '.')
					n++;
			closedir(dp);
		}
	}
	return n;
}

// Only a CR directly before LF is dropped: "a\rb" stays as it is, and "\r\r\n" becomes "\r\n".
std::string lf_only(const std::string &s)
{
	std::string out;
	for (size_t i = 0; i < s.size(); i++) {
		if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
			continue;
		out += s[i];
	}
	return out;
}

}  // namespace testsupport
