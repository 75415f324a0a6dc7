// Sending: the local command, the SMTP session and queued messages.
#include "mail/send.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/account.h"
#include "mail/esmtp.h"
#include "mail/passwordstore.h"
#include "mail/smtp.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Empty until send_set_hooks runs. The helpers below test each hook before calling it, so a send
// without a GUI needs no special path.
SendHooks hooks = {};

// A line of any length, read with its line end (getline grows the buffer).
struct LineReader {
	// Reused by every next(): a pointer into it holds only until the following read, so values
	// that must last are copied out.
	char *buf = nullptr;
	size_t cap = 0;
	~LineReader() { free(buf); }
	// Bytes read (line end included), or -1 at end of file or on error.
	ssize_t next(FILE *fp) { return getline(&buf, &cap, fp); }
};

// Length without the line end (LF or CR LF, and any CR before them).
size_t chomped_length(const char *line, size_t len)
{
	// For example "text\r\r\n" has length 7 and gives 4; a line of nothing but line ends gives 0.
	while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
		len--;
	return len;
}

// Lets FilePtr close the file on every way out, early error returns included.
struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Handlers run from here may set a dialog's cancelled flag, so callers test the flag afterwards.
void process_events(void)
{
	if (hooks.process_events)
		hooks.process_events();
}

// A NULL dialog, a dialog without a window and a missing hook all make this a no-op, as in the two
// helpers that follow.
void progress_label(SendProgressDialog *dialog, const char *text)
{
	if (dialog && dialog->dialog && hooks.progress_set_label)
		hooks.progress_set_label(dialog->dialog, text);
}

void progress_row_status(SendProgressDialog *dialog, const char *text)
{
	if (dialog && dialog->dialog && hooks.progress_set_row_status)
		hooks.progress_set_row_status(dialog->dialog, text);
}

void progress_fraction(SendProgressDialog *dialog, double fraction)
{
	if (dialog && dialog->dialog && hooks.progress_set_percentage)
		hooks.progress_set_percentage(dialog->dialog, fraction);
}

bool use_local_command(void)
{
	return prefs_common.use_ext_sendmail && prefs_common.ext_sendmail_cmd &&
	       *prefs_common.ext_sendmail_cmd;
}

}  // namespace

void send_set_hooks(const SendHooks *h)
{
	// The table is copied, so the caller's struct need not outlive the call; NULL empties every
	// hook.
	hooks = h ? *h : SendHooks{};
}

// --- sending a file ------------------------------------------------------

int send_message(const char *file, PrefsAccount *ac_prefs, GSList *to_list)
{
	return_val_if_fail(file != NULL, -1);
	return_val_if_fail(ac_prefs != NULL, -1);
	return_val_if_fail(to_list != NULL, -1);

	FilePtr fp(fopen(file, "rb"));
	if (!fp) {
		FILE_OP_ERROR(file, "fopen");
		return -1;
	}
	// The local command gets only the message text: ac_prefs and to_list play no part on this
	// path.
	if (use_local_command())
		return send_message_local(prefs_common.ext_sendmail_cmd, fp.get());
	return send_message_smtp(ac_prefs, to_list, fp.get());
}

// --- the local command ---------------------------------------------------

namespace {

// Writes everything, retrying after signals: false on any failure.
bool write_fully(int fd, const char *data, size_t len)
{
	while (len > 0) {
		// A pipe may take only part of the data: if 4096 of 65536 bytes go out, data moves on by
		// 4096 and the loop tries the remaining 61440.
		ssize_t n = write(fd, data, len);
		if (n < 0 && errno == EINTR)
			continue;
		// Zero bytes written counts as failure too, since otherwise the loop could spin without
		// moving on.
		if (n <= 0)
			return false;
		data += n;
		len -= n;
	}
	return true;
}

// Bytes collected before each write to the pipe.
constexpr size_t PIPE_CHUNK = 65536;

// A command that exits without reading all of its input must give a failed
// write, not kill the program: SIGPIPE is held back while we write.
class SigpipeBlock {
public:
	// With the signal blocked, a write to a pipe nobody reads returns -1 with EPIPE. Only the
	// calling thread's mask changes, so the writes must happen in the thread that made this
	// object.
	SigpipeBlock()
	{
		sigemptyset(&set_);
		sigaddset(&set_, SIGPIPE);
		pthread_sigmask(SIG_BLOCK, &set_, &old_);
	}
	~SigpipeBlock()
	{
		struct timespec zero = {0, 0};
		// A SIGPIPE raised by our writes is still pending here and would be delivered as soon as
		// the mask is restored. Take it off first; the zero timeout makes the call return at once
		// when none is left.
		while (sigtimedwait(&set_, nullptr, &zero) > 0) {
		}
		pthread_sigmask(SIG_SETMASK, &old_, nullptr);
	}
	// A copy would restore the saved mask a second time, perhaps while another block is still
	// wanted.
	SigpipeBlock(const SigpipeBlock &) = delete;
	SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
	sigset_t set_, old_;
};

}  // namespace

int send_message_local(const char *command, FILE *fp)
{
	return_val_if_fail(command != NULL, -1);
	return_val_if_fail(fp != NULL, -1);

	char **argv = cmdline_split(command);
	// An empty or blank command yields no program name to start; g_strfreev accepts NULL.
	if (!argv || !argv[0] || !*argv[0]) {
		g_strfreev(argv);
		g_warning("Can't execute external command: %s\n", command);
		return -1;
	}
	GPid pid;
	gint in_fd = -1;
	GError *error = nullptr;
	// Only standard input is piped. G_SPAWN_DO_NOT_REAP_CHILD leaves the child for the waitpid
	// below, which needs its exit status. SIGPIPE is blocked only after this call, because a child
	// inherits the signal mask.
	gboolean started = g_spawn_async_with_pipes(
		nullptr, argv, nullptr,
		GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
		&pid, &in_fd, nullptr, nullptr, &error);
	g_strfreev(argv);
	if (!started) {
		g_warning("Can't execute external command: %s\n", command);
		g_clear_error(&error);
		return -1;
	}

	// Lines go out unchanged: sendmail-compatible commands do not remove
	// an added dot, and with "-i" a lone "." does not end the message.
	SigpipeBlock sigpipe_block;
	bool ok = true;
	std::string out;
	LineReader reader;
	ssize_t len;
	// The first failed write ends the loop; the rest of the file is then left unread.
	while (ok && (len = reader.next(fp)) >= 0) {
		out.append(reader.buf, chomped_length(reader.buf, len));
		out += '\n';
		if (out.size() >= PIPE_CHUNK) {
			ok = write_fully(in_fd, out.data(), out.size());
			out.clear();
		}
	}
	// getline returns -1 both at end of file and on a read error, so only ferror tells a whole
	// message from a cut one.
	if (ok && ferror(fp)) {
		log_warning("Error occurred while reading the message for the external command\n");
		ok = false;
	}
	// Whatever is left below PIPE_CHUNK goes out here.
	if (ok && !out.empty())
		ok = write_fully(in_fd, out.data(), out.size());
	// A read error has had its own message above, so this one is for failed writes only.
	if (!ok && !ferror(fp))
		log_warning("Error occurred while writing to the external command: %s\n",
			    g_strerror(errno));
	// Close before waiting: the command sees the end of its input only when this end of the pipe
	// is closed, and the two processes would otherwise wait for each other. A failing close counts
	// as a failed write.
	if (close(in_fd) < 0 && ok) {
		log_warning("Error occurred while writing to the external command: %s\n",
			    g_strerror(errno));
		ok = false;
	}

	// Waited for even after a failed write, so that no zombie process stays behind. A signal that
	// interrupts the wait just restarts it.
	int status = 0;
	pid_t w;
	do
		w = waitpid(pid, &status, 0);
	while (w < 0 && errno == EINTR);
	g_spawn_close_pid(pid);
	if (w < 0) {
		log_warning("External command %s could not be waited for\n", command);
		return -1;
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		if (WIFEXITED(status))
			log_warning("External command %s failed with exit status %d\n", command,
				    WEXITSTATUS(status));
		else
			log_warning("External command %s ended abnormally\n", command);
		return -1;
	}
	// An exit status of 0 is not enough: the command may have ended happily after reading only
	// part of the message.
	return ok ? 0 : -1;
}

// --- queued messages -----------------------------------------------------

namespace {

// The value after a status key (matched without case), or NULL.
const char *status_value(const char *line, const char *key)
{
	// The colon is part of the key, so "S:" does not match a line such as "SSV:host": its second
	// character already differs.
	size_t n = strlen(key);
	return g_ascii_strncasecmp(line, key, n) == 0 ? line + n : nullptr;
}

}  // namespace

int send_message_queue(const char *file)
{
	return_val_if_fail(file != NULL, -1);

	FilePtr fp(fopen(file, "rb"));
	if (!fp) {
		FILE_OP_ERROR(file, "fopen");
		return -1;
	}

	std::string from, server;
	bool have_from = false, have_server = false, block_ended = false, broken = false;
	GSList *to_list = nullptr;
	PrefsAccount *ac = nullptr;
	LineReader reader;
	ssize_t len;
	while ((len = reader.next(fp.get())) >= 0) {
		// A NUL inside a line would cut an address short.
		if (memchr(reader.buf, '\0', len)) {
			// Reading goes on to the end of the block, but the flag makes the whole message fail
			// below.
			broken = true;
			continue;
		}
		char *line = reader.buf;
		// Cutting the line end leaves an empty string for both "\n" and "\r\n", which is the test
		// for the end of the block.
		line[chomped_length(line, len)] = '\0';
		if (*line == '\0') {
			block_ended = true;
			break;
		}
		// Continuation lines are skipped, so a value counts only as far as its first line.
		if (*line == ' ' || *line == '\t')
			continue;
		const char *v;
		// For the sender and the server the first line wins, even if it is empty; each "R:" line
		// adds to the list; for "AID:" the last line wins.
		if ((v = status_value(line, "S:"))) {
			if (!have_from) {
				from = v;
				have_from = true;
			}
		} else if ((v = status_value(line, "SSV:"))) {
			if (!have_server) {
				server = v;
				have_server = true;
			}
		} else if ((v = status_value(line, "R:"))) {
			to_list = address_list_append(to_list, v);
		} else if ((v = status_value(line, "AID:"))) {
			ac = account_find_from_id(atoi(v));
		}
	}

	// The list and its strings belong to this function; the senders only borrow them, so it is
	// freed on both ways out.
	auto free_list = [&] {
		slist_free_strings(to_list);
		g_slist_free(to_list);
	};
	// Reaching the end of the file without an empty line means the block was cut short, and
	// recipients may be lacking.
	if (broken || !block_ended || !to_list || !have_from || from.empty()) {
		g_warning("Queued message header is broken.\n");
		free_list();
		return -1;
	}

	int rc;
	// The same FILE must be passed on: it now stands just after the empty line, at the first line
	// of the message itself.
	if (use_local_command()) {
		rc = send_message_local(prefs_common.ext_sendmail_cmd, fp.get());
	} else {
		if (!ac) {
			ac = account_find_from_smtp_server(from.c_str(),
							   have_server ? server.c_str() : nullptr);
			if (!ac) {
				g_warning("Account not found. Using current account...\n");
				ac = cur_account;
			}
		}
		if (ac) {
			rc = send_message_smtp(ac, to_list, fp.get());
		} else {
			g_warning("Account not found.\n");
			// A zeroed record has SMTP AUTH off, so no password is asked for. Its strings point
			// into from and server, which outlive the call. Without an "SSV:" line smtp_server is
			// NULL and send_message_smtp refuses with -1.
			PrefsAccount tmp = {};
			tmp.address = from.data();
			tmp.smtp_server = have_server ? server.data() : nullptr;
			tmp.smtp_port = 25;
			rc = send_message_smtp(&tmp, to_list, fp.get());
		}
	}
	free_list();
	return rc;
}

// --- the SMTP session ----------------------------------------------------

Sock *send_smtp_open(const char *server, gushort port, const char *domain,
		     gboolean use_smtp_auth, int ssl_type)
{
	return_val_if_fail(server != NULL, nullptr);
	// Checked before connecting, so that an unknown value cannot slip past the TLS branches below
	// and end up as a plain session.
	if (ssl_type != SSL_SMTP_NONE && ssl_type != SSL_SMTP_TUNNEL &&
	    ssl_type != SSL_SMTP_STARTTLS) {
		log_warning(_("Unknown SSL type for the SMTP server: %d\n"), ssl_type);
		return nullptr;
	}
	const char *helo = domain ? domain : get_domain_name();

	Sock *sock = sock_connect(server, port);
	if (!sock) {
		log_warning(_("Can't connect to SMTP server: %s:%d\n"), server, port);
		return nullptr;
	}
	// Once the socket is open, every failing return goes through here so that it is closed. A NULL
	// msg means the reason has already been logged.
	auto fail = [&](const char *msg) -> Sock * {
		if (msg)
			log_warning("%s", msg);
		sock_close(sock);
		return nullptr;
	};

	// With TLS from the first byte the server sends its greeting inside the encrypted stream, so
	// the handshake has to precede the first read.
	if (ssl_type == SSL_SMTP_TUNNEL && !ssl_init_socket(sock))
		return fail(_("SSL connection failed\n"));

	if (smtp_ok(sock) != SM_OK) {
		log_warning(_("Error occurred while connecting to %s:%d\n"), server, port);
		return fail(nullptr);
	}

	// STARTTLS is an SMTP extension and so needs EHLO, even when no AUTH is wanted.
	if (smtp_helo(sock, helo, use_smtp_auth || ssl_type == SSL_SMTP_STARTTLS) != SM_OK)
		return fail(_("Error occurred while sending HELO\n"));

	if (ssl_type == SSL_SMTP_STARTTLS) {
		if (esmtp_starttls(sock) != SM_OK)
			return fail(_("Error occurred while sending STARTTLS\n"));
		// The SSL layer logs its own failure.
		if (!ssl_init_socket_with_method(sock, SSL_METHOD_TLSv1))
			return fail(nullptr);
		// What the server offered before the handshake came in plain text and no longer counts; it
		// has to be asked again over TLS.
		if (esmtp_ehlo(sock, helo) != SM_OK)
			return fail(_("Error occurred while sending EHLO\n"));
	}
	return sock;
}

namespace {

// Bytes collected before each write to the server.
constexpr size_t DATA_CHUNK = 16384;
// Least time between two progress updates while data goes out.
constexpr gint64 PROGRESS_INTERVAL_US = 50000;

bool is_bcc_field(const char *line)
{
	// The colon is compared too: "BCC: x" matches, "Bcc-Note: x" does not.
	return g_ascii_strncasecmp(line, "Bcc:", 4) == 0;
}

}  // namespace

int send_message_data(SendProgressDialog *dialog, Sock *sock, FILE *fp, off_t size)
{
	return_val_if_fail(sock != NULL, -1);
	return_val_if_fail(fp != NULL, -1);

	std::string out;
	// The buffer is emptied even when the write fails, since callers then give up the session.
	auto flush = [&]() -> bool {
		if (out.empty())
			return true;
		bool ok = sock_write(sock, out.data(), static_cast<int>(out.size())) >= 0;
		out.clear();
		return ok;
	};
	// Counts bytes as read from the file, dropped Bcc lines included, so that it can reach size;
	// the bytes sent differ.
	off_t bytes_read = 0;
	gint64 last_update = g_get_monotonic_time();
	auto update_progress = [&] {
		char buf[BUFFSIZE];
		g_snprintf(buf, sizeof buf, _("Sending message (%d / %d bytes)"),
			   static_cast<int>(bytes_read), static_cast<int>(size));
		progress_label(dialog, buf);
		// An empty message shows as complete instead of dividing by zero.
		progress_fraction(dialog, size > 0 ? static_cast<double>(bytes_read) / size : 1.0);
		// The server must not wait while the user watches.
		bool ok = flush();
		process_events();
		return ok;
	};

	bool in_header = true, skipping_bcc = false;
	LineReader reader;
	ssize_t len;
	while ((len = reader.next(fp)) >= 0) {
		bytes_read += len;
		const char *line = reader.buf;
		size_t n = chomped_length(line, len);
		if (in_header) {
			// The first empty line ends the header and is itself sent, as the separator before the
			// body.
			if (n == 0) {
				in_header = false;
				skipping_bcc = false;
			} else if (skipping_bcc && (line[0] == ' ' || line[0] == '\t')) {
				continue;
			} else {
				skipping_bcc = is_bcc_field(line);
				if (skipping_bcc)
					continue;
			}
		} else if (line[0] == '.') {
			// SMTP ends the data at a line holding a single dot, and the receiver takes one
			// leading dot off: "." goes out as ".." and ".x" as "..x".
			out += '.';
		}
		out.append(line, n);
		// Added even when the last line of the file has no line end, so the final "." sent by
		// smtp_eom always starts a line of its own.
		out += "\r\n";
		if (out.size() >= DATA_CHUNK && !flush())
			return -1;

		gint64 now = g_get_monotonic_time();
		if (now - last_update > PROGRESS_INTERVAL_US) {
			last_update = now;
			if (!update_progress())
				return -1;
		}
		if (dialog && dialog->cancelled)
			return -1;
	}
	// Without this test a read error would look like the end of the file, and a truncated message
	// would be completed and delivered.
	if (ferror(fp))
		return -1;
	// This call is needed even without a dialog: it flushes the last lines, which are still below
	// DATA_CHUNK.
	if (!update_progress())
		return -1;
	// The events just handled may include a click on Cancel.
	if (dialog && dialog->cancelled)
		return -1;
	return 0;
}

char *send_query_password(const char *server, const char *user)
{
	if (!hooks.input_password)
		return nullptr;
	char *message = g_strdup_printf(_("Input password for %s on %s:"), user ? user : "",
					server ? server : "");
	char *pass = hooks.input_password(_("Input password"), message);
	g_free(message);
	// An empty answer is treated like a cancelled one, so callers need to test for NULL only.
	if (pass && !*pass) {
		g_free(pass);
		return nullptr;
	}
	return pass;
}

SendProgressDialog *send_progress_dialog_create(const char *server)
{
	// Zeroed, so without a GUI the window stays NULL and cancelled stays FALSE, and the record can
	// still be used as usual.
	SendProgressDialog *dialog = g_new0(SendProgressDialog, 1);
	if (hooks.progress_create)
		dialog->dialog = hooks.progress_create(dialog, _("Sending message"),
						       server ? server : "", _("Standby"));
	return dialog;
}

void send_progress_dialog_destroy(SendProgressDialog *dialog)
{
	return_if_fail(dialog != NULL);
	// The window goes first, because its hook was given this record's pointer.
	if (dialog->dialog && hooks.progress_destroy)
		hooks.progress_destroy(dialog->dialog);
	g_free(dialog);
}

void send_cancel(SendProgressDialog *dialog)
{
	// Only raises a flag: the socket and the record stay in use until the running send notices it
	// and cleans up itself.
	if (dialog)
		dialog->cancelled = TRUE;
}

namespace {

void forget_queried_password(PrefsAccount *ac)
{
	password_store_free(ac->queried_password);
	// Cleared so that the freed text is not used again and the next send asks anew.
	ac->queried_password = nullptr;
}

}  // namespace

int send_message_smtp(PrefsAccount *ac_prefs, GSList *to_list, FILE *fp)
{
	return_val_if_fail(ac_prefs != NULL, -1);
	return_val_if_fail(ac_prefs->address != NULL, -1);
	return_val_if_fail(ac_prefs->smtp_server != NULL, -1);
	return_val_if_fail(to_list != NULL, -1);
	return_val_if_fail(fp != NULL, -1);

	// Measured from the current position, since a queued message's status block has already been
	// read from fp.
	off_t size = get_left_file_size(fp);
	if (size < 0)
		return -1;

	// NULL makes send_smtp_open greet with the host's own name.
	const char *domain =
		ac_prefs->set_domain && ac_prefs->domain && *ac_prefs->domain ? ac_prefs->domain
									      : nullptr;
	// Nothing goes out for a message whose envelope could smuggle commands.
	bool args_ok = smtp_arg_is_safe(ac_prefs->address) &&
		       smtp_arg_is_safe(ac_prefs->smtp_server) &&
		       (!domain || smtp_arg_is_safe(domain));
	// One bad recipient stops the whole message. A NULL entry counts as bad as well.
	for (GSList *cur = to_list; cur; cur = cur->next)
		args_ok = args_ok && smtp_arg_is_safe(static_cast<const char *>(cur->data));
	if (!args_ok) {
		log_warning(_("An address holds a line break: the message was not sent\n"));
		return -1;
	}

	// The account's own port wins when set; otherwise 465 for TLS from the first byte, and 25 for
	// plain and STARTTLS sessions.
	gushort port = ac_prefs->set_smtpport ? ac_prefs->smtp_port
		       : ac_prefs->ssl_smtp == SSL_SMTP_TUNNEL ? 465
							       : 25;

	// The password, used only with SMTP AUTH; never logged.
	const char *passwd = "";
	if (ac_prefs->use_smtp_auth) {
		if (ac_prefs->password && *ac_prefs->password) {
			passwd = ac_prefs->password;
		} else if (ac_prefs->queried_password && *ac_prefs->queried_password) {
			passwd = ac_prefs->queried_password;
		} else {
			// If the user gives none, passwd stays empty and the session still goes on with it.
			char *asked = send_query_password(ac_prefs->smtp_server, ac_prefs->user_id);
			if (asked) {
				forget_queried_password(ac_prefs);
				ac_prefs->queried_password = asked;
				passwd = asked;
			}
		}
	}

	SendProgressDialog *dialog = send_progress_dialog_create(ac_prefs->smtp_server);
	Sock *sock = nullptr;
	// From here on every return goes through this, so the socket and the dialog are released
	// together.
	auto finish = [&](int rc) {
		sock_close(sock);
		send_progress_dialog_destroy(dialog);
		return rc;
	};
	// Each step shows its label and lets the GUI run; Cancel ends the
	// session at once, without QUIT.
	auto step = [&](const char *label) {
		progress_label(dialog, label);
		process_events();
		return !dialog->cancelled;
	};
	// A refused command: warn, say goodbye, fail.
	auto command_failed = [&](const char *what, int rc) {
		log_warning("Error occurred while %s\n", what);
		if (rc == SM_AUTHFAIL) {
			log_warning("SMTP AUTH failed\n");
			forget_queried_password(ac_prefs);
		}
		// After SM_UNRECOVERABLE the connection itself is unusable, so no QUIT is tried.
		if (rc != SM_UNRECOVERABLE && smtp_quit(sock) != SM_OK)
			log_warning("Error occurred while sending QUIT\n");
		return finish(-1);
	};

	char *label = g_strdup_printf(_("Connecting to SMTP server: %s ..."),
				      ac_prefs->smtp_server);
	log_message("%s\n", label);
	progress_label(dialog, label);
	g_free(label);
	progress_row_status(dialog, _("Connecting"));
	process_events();
	if (dialog->cancelled)
		return finish(-1);

	sock = send_smtp_open(ac_prefs->smtp_server, port, domain, ac_prefs->use_smtp_auth,
			      ac_prefs->ssl_smtp);
	if (!sock) {
		log_warning("Error occurred while %s\n", "connecting to server");
		return finish(-1);
	}

	progress_row_status(dialog, _("Sending"));
	if (!step(_("Sending MAIL FROM...")))
		return finish(-1);
	int rc = smtp_from(sock, ac_prefs->address, ac_prefs->user_id, passwd,
			   ac_prefs->use_smtp_auth);
	if (rc != SM_OK)
		return command_failed("sending MAIL FROM", rc);

	if (!step(_("Sending RCPT TO...")))
		return finish(-1);
	// A single refused recipient ends the session before DATA, so the message then goes to nobody.
	for (GSList *cur = to_list; cur; cur = cur->next) {
		if (dialog->cancelled)
			return finish(-1);
		rc = smtp_rcpt(sock, static_cast<const char *>(cur->data));
		if (rc != SM_OK)
			return command_failed("sending RCPT TO", rc);
	}

	if (!step(_("Sending DATA...")))
		return finish(-1);
	rc = smtp_data(sock);
	if (rc != SM_OK)
		return command_failed("sending DATA", rc);
	// No QUIT on failure: the server is still reading message text and would take the word as part
	// of it. Closing without the final "." leaves the message unfinished.
	if (send_message_data(dialog, sock, fp, size) < 0) {
		log_warning("Error occurred while %s\n", "sending data");
		return finish(-1);
	}

	// The last point where Cancel still holds the message back, since the next command completes
	// it.
	if (!step(_("Quitting...")))
		return finish(-1);
	rc = smtp_eom(sock);
	if (rc != SM_OK)
		return command_failed("terminating data", rc);
	// The server has taken the message: a failed goodbye does not unsend it.
	if (smtp_quit(sock) != SM_OK)
		log_warning("Error occurred while %s\n", "sending QUIT");
	return finish(0);
}
