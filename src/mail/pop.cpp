/*
 * Runs a POP3 session as a state machine: handlers alternate between sending a command and reading
 * its answer, and each returns the next state or -1 to end the session. The path is greeting, USER
 * and PASS or APOP, STAT, then UIDL (with LAST as fallback) to find the first new message, LIST
 * for the sizes, a loop of RETR and optional DELE, and QUIT. Everything carried between steps
 * lives in Pop3State, whose uids and sizes are indexed by message number from 1, leaving entry 0
 * unused. Commands go out through pop3_gen_send and answers come in through pop3_ok, while the
 * first failure is kept in state->error.
 */
#include "mail/pop.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/md5.h"
#include "base/socket.h"
#include "base/utils.h"
#include "mail/inc_pop.h"
#include "mail/prefs_account.h"
#include "mail/recv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

Pop3State *st(gpointer data)
{
	return static_cast<Pop3State *>(data);
}

// Ends the run with a failure unless one (or a cancel) is recorded already.
int pop3_fail(Pop3State *state, IncResult error)
{
	if (state->error == INC_SUCCESS)
		state->error = error;
	return -1;
}

// A broken answer inside a session that can still be closed cleanly.
int pop3_protocol_error(Pop3State *state)
{
	log_warning(_("POP3 protocol error\n"));
	pop3_fail(state, INC_PROTOCOL_ERROR);
	// Going on to QUIT instead of returning -1 ends the session in order; the error recorded above
	// still stands as its result.
	return POP3_LOGOUT_SEND;
}

// Read failures and lock replies end a session with their own results.
int pop3_reply_failure(Pop3State *state, int ok)
{
	// Any reply other than PS_LOCKBUSY, PS_ERROR included, is reported as a connection error, so
	// callers sort out refusals they want to treat differently first.
	return pop3_fail(state, ok == PS_LOCKBUSY ? INC_LOCKED : INC_CONNECT_ERROR);
}

void progress(Pop3State *state, int step)
{
	inc_pop3_progress(state, step);
}

bool uid_is_known(Pop3State *state, int num)
{
	// uids stays empty when UIDL was not asked for or not supported; the bounds test then makes
	// every message count as unknown, so it is retrieved.
	if (!state->uidl_table || num >= (int)state->uids.size())
		return false;
	const std::string &uid = state->uids[num];
	return !uid.empty() && state->uidl_table->count(uid) > 0;
}

// From cur_msg on: the next message to retrieve, passing over messages LIST
// left out and messages whose UIDs are known (those stay kept). RETR or
// QUIT.
int pop3_next_from_current(Pop3State *state)
{
	while (state->cur_msg <= state->count) {
		int n = state->cur_msg;
		// sizes was filled with 0 before LIST was read, so 0 marks a number the server did not
		// list. A message listed with size 0 is passed over in the same way.
		if (n < (int)state->sizes.size() && state->sizes[n] > 0) {
			if (!uid_is_known(state, n))
				return POP3_RETR_SEND;
			// Known messages before the first new one were already added while reading UIDL; this
			// adds those that lie after it.
			state->kept_uids.push_back(state->uids[n]);
		}
		state->cur_msg++;
	}
	return POP3_LOGOUT_SEND;
}

// Called when the current message is finished, whether kept or deleted. cur_msg moves on by one,
// and the search for the next wanted message starts there.
int pop3_advance(Pop3State *state)
{
	// Cancelled with deletions to keep (see inc_pop3_session_do).
	if (state->session && state->session->cancelled)
		return POP3_LOGOUT_SEND;
	if (state->cur_msg >= state->count)
		return POP3_LOGOUT_SEND;
	state->cur_msg++;
	return pop3_next_from_current(state);
}

// A list line: the line is read whole; the terminating line is ".".
int read_list_line(Pop3State *state, char *buf)
{
	if (pop3_gen_recv(state->sock, buf, POP3_LINE_BUFSIZE) < 0)
		return -1;
	// 1 for an entry, 0 at the end of the list. Entries begin with a message number, so the first
	// character is enough to tell the end.
	return buf[0] == '.' ? 0 : 1;
}

int auth_failure(Pop3State *state, int ok)
{
	// A lost connection or a locked mailbox says nothing about the password, so auth_failed stays
	// unset for these and only a real refusal sets it.
	if (ok == PS_SOCKET || ok == PS_LOCKBUSY)
		return pop3_reply_failure(state, ok);
	log_warning(_("error occurred on authentication\n"));
	state->auth_failed = true;
	return pop3_fail(state, INC_AUTH_FAILED);
}

int pop3_greeting_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	char buf[POP3_LINE_BUFSIZE];
	int ok = pop3_ok(sock, buf);
	// A greeting that is neither +OK nor a lock message is treated like a lost connection, since
	// no session has begun.
	if (ok != PS_SUCCESS)
		return pop3_reply_failure(state, ok == PS_LOCKBUSY ? ok : PS_SOCKET);
	if (state->account->protocol == A_APOP) {
		// buf holds the text after "+OK", in which pop3_apop_digest later looks for the challenge.
		state->greeting = buf;
		return POP3_GETAUTH_APOP_SEND;
	}
	return POP3_GETAUTH_USER_SEND;
}

int pop3_getauth_user_send(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	progress(state, POP3_GETAUTH_USER_SEND);
	if (state->user.empty()) {
		mirelant_assert_failed(__FILE__, __LINE__, __func__, "state->user != NULL");
		return pop3_fail(state, INC_AUTH_FAILED);
	}
	if (pop3_gen_send(sock, "USER %s", state->user.c_str()) < 0)
		return pop3_fail(state, INC_AUTH_FAILED);
	return POP3_GETAUTH_USER_RECV;
}

int pop3_getauth_user_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_SUCCESS)
		return POP3_GETAUTH_PASS_SEND;
	return auth_failure(state, ok);
}

int pop3_getauth_pass_send(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	if (state->pass.empty()) {
		mirelant_assert_failed(__FILE__, __LINE__, __func__, "state->pass != NULL");
		return pop3_fail(state, INC_AUTH_FAILED);
	}
	// The send fails when the password holds a line break; this is recorded as a failed login,
	// just as if the server had refused it.
	if (pop3_gen_send(sock, "PASS %s", state->pass.c_str()) < 0) {
		state->auth_failed = true;
		return pop3_fail(state, INC_AUTH_FAILED);
	}
	return POP3_GETAUTH_PASS_RECV;
}

int pop3_getauth_pass_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_SUCCESS)
		return POP3_GETRANGE_STAT_SEND;
	return auth_failure(state, ok);
}

int pop3_getauth_apop_send(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	progress(state, POP3_GETAUTH_APOP_SEND);
	if (state->user.empty() || state->pass.empty()) {
		mirelant_assert_failed(__FILE__, __LINE__, __func__,
				       "state->user != NULL && state->pass != NULL");
		return pop3_fail(state, INC_AUTH_FAILED);
	}
	// 32 hexadecimal digits and the terminating null.
	char digest[33];
	// Without a proper challenge there is nothing safe to answer.
	if (!pop3_apop_digest(state->greeting.c_str(), state->pass.c_str(), digest))
		return pop3_fail(state, INC_AUTH_FAILED);
	if (pop3_gen_send(sock, "APOP %s %s", state->user.c_str(), digest) < 0)
		return pop3_fail(state, INC_AUTH_FAILED);
	return POP3_GETAUTH_APOP_RECV;
}

int pop3_getauth_apop_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_SUCCESS)
		return POP3_GETRANGE_STAT_SEND;
	return auth_failure(state, ok);
}

int pop3_getrange_stat_send(Sock *sock, gpointer data)
{
	progress(st(data), POP3_GETRANGE_STAT_SEND);
	pop3_gen_send(sock, "STAT");
	return POP3_GETRANGE_STAT_RECV;
}

int pop3_getrange_stat_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	char buf[POP3_LINE_BUFSIZE];
	int ok = pop3_ok(sock, buf);
	// A refused STAT leaves nothing to fetch but is not recorded as an error: the session just
	// goes to QUIT.
	if (ok == PS_ERROR)
		return POP3_LOGOUT_SEND;
	if (ok != PS_SUCCESS)
		return pop3_reply_failure(state, ok);
	long long count, bytes;
	if (sscanf(buf, "%lld %lld", &count, &bytes) != 2) {
		log_warning(_("POP3 protocol error\n"));
		return pop3_fail(state, INC_PROTOCOL_ERROR);
	}
	// Checked while still long long, before the cast to int, because count sizes the uids and
	// sizes tables and bounds the later message numbers.
	if (count < 0 || count > POP3_MAX_MESSAGES || bytes < 0)
		return pop3_protocol_error(state);
	state->count = (int)count;
	state->total_bytes = bytes;
	if (state->count == 0)
		return POP3_LOGOUT_SEND;
	state->cur_msg = 1;
	state->new_count = state->count;
	// With either option every message is wanted, so UIDL is left out; uids stays empty and
	// nothing is passed over as known.
	if (state->account->remove_mail || state->account->get_all_mail)
		return POP3_GETSIZE_LIST_SEND;
	return POP3_GETRANGE_UIDL_SEND;
}

int pop3_getrange_last_send(Sock *sock, gpointer data)
{
	progress(st(data), POP3_GETRANGE_LAST_SEND);
	pop3_gen_send(sock, "LAST");
	return POP3_GETRANGE_LAST_RECV;
}

int pop3_getrange_last_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	char buf[POP3_LINE_BUFSIZE];
	int ok = pop3_ok(sock, buf);
	if (ok == PS_SOCKET)
		return pop3_reply_failure(state, ok);
	// LAST is not supported by every server. Without it cur_msg stays 1 and all listed messages
	// are retrieved.
	if (ok != PS_SUCCESS)
		return POP3_GETSIZE_LIST_SEND;
	long long last;
	if (sscanf(buf, "%lld", &last) != 1) {
		log_warning(_("POP3 protocol error\n"));
		return pop3_fail(state, INC_PROTOCOL_ERROR);
	}
	if (last < 0 || last > state->count)
		return pop3_protocol_error(state);
	if (last == state->count)
		return POP3_LOGOUT_SEND;
	// With 5 messages and LAST answering 3, new_count becomes 2 and retrieval starts at message 4.
	state->new_count = state->count - (int)last;
	state->cur_msg = (int)last + 1;
	return POP3_GETSIZE_LIST_SEND;
}

int pop3_getrange_uidl_send(Sock *sock, gpointer data)
{
	progress(st(data), POP3_GETRANGE_UIDL_SEND);
	pop3_gen_send(sock, "UIDL");
	return POP3_GETRANGE_UIDL_RECV;
}

int pop3_getrange_uidl_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_SOCKET)
		return pop3_reply_failure(state, ok);
	// UIDL is an optional command, so a refusal leads to LAST instead of ending the session.
	if (ok != PS_SUCCESS)
		return POP3_GETRANGE_LAST_SEND;

	state->uids.assign(state->count + 1, std::string());
	bool first_found = false;
	bool bad = false;
	char buf[POP3_LINE_BUFSIZE];
	int r;
	while ((r = read_list_line(state, buf)) > 0) {
		int num;
		// The buffer is sized from POP3_MAX_UID_LEN, but the scan width below is a literal 128;
		// the two have to be changed together.
		char uid[POP3_MAX_UID_LEN + 1];
		if (sscanf(buf, "%d %128s", &num, uid) != 2)
			continue;
		if (num < 1 || num > state->count) {
			// The error is only noted, and reading goes on to the end of the list; otherwise the
			// answer to QUIT would be looked for among the remaining list lines.
			bad = true;
			continue;
		}
		// When a number is listed twice, the first UID counts.
		if (!state->uids[num].empty())
			continue;
		state->uids[num] = uid;
		bool known = state->uidl_table && state->uidl_table->count(uid) > 0;
		// The first unknown UID fixes where retrieval starts. With 5 messages of which 1 to 3 are
		// known, message 4 sets cur_msg to 4 and new_count to 5 - 4 + 1 = 2, while UIDs 1 to 3 go
		// to kept_uids.
		if (!first_found && !known) {
			first_found = true;
			state->cur_msg = num;
			state->new_count = state->count - num + 1;
		}
		if (!first_found)
			state->kept_uids.emplace_back(uid);
	}
	if (r < 0)
		return pop3_fail(state, INC_CONNECT_ERROR);
	if (bad) {
		// The UIDs gathered from a broken list are dropped, so none of them is passed on as kept.
		state->kept_uids.clear();
		state->uids.clear();
		return pop3_protocol_error(state);
	}
	// Set only once the whole list was read and accepted; from here on pop3_retr_recv also hands
	// each kept UID to inc_append_uidl.
	state->uidl_appending = true;
	// With a table and no unknown UID there is nothing new, so the session ends. Without a table,
	// LIST follows even if no UID line could be read.
	if (first_found || !state->uidl_table)
		return POP3_GETSIZE_LIST_SEND;
	return POP3_LOGOUT_SEND;
}

int pop3_getsize_list_send(Sock *sock, gpointer data)
{
	progress(st(data), POP3_GETSIZE_LIST_SEND);
	pop3_gen_send(sock, "LIST");
	return POP3_GETSIZE_LIST_RECV;
}

int pop3_getsize_list_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_SOCKET)
		return pop3_reply_failure(state, ok);
	if (ok != PS_SUCCESS)
		return POP3_LOGOUT_SEND;

	// count + 1 entries, so a message number is its own index; all start at 0, meaning not listed.
	state->sizes.assign(state->count + 1, 0);
	state->cur_total_bytes = 0;
	bool bad = false;
	char buf[POP3_LINE_BUFSIZE];
	int r;
	while ((r = read_list_line(state, buf)) > 0) {
		unsigned int num;
		unsigned long long size;
		if (sscanf(buf, "%u %llu", &num, &size) != 2 || num < 1 ||
		    num > (unsigned int)state->count) {
			bad = true;
			continue;
		}
		state->sizes[num] = (gint64)size;
		// Messages before the starting point count as done in the byte total. With sizes 100, 200
		// and 300 and cur_msg 3, it starts at 300.
		if ((int)num < state->cur_msg)
			state->cur_total_bytes += (gint64)size;
	}
	if (r < 0)
		return pop3_fail(state, INC_CONNECT_ERROR);
	if (bad)
		return pop3_protocol_error(state);
	return pop3_next_from_current(state);
}

int pop3_retr_send(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	progress(state, POP3_RETR_SEND);
	pop3_gen_send(sock, "RETR %d", state->cur_msg);
	return POP3_RETR_RECV;
}

// A new empty scratch file of a unique name ("tmpfile" + suffix in the
// settings directory); empty when none could be made.
std::string make_scratch_file(void)
{
	std::string path = std::string(get_tmp_file()) + "XXXXXX";
	// mkostemp replaces the X characters inside path and creates the file, so the name is taken
	// from then on. The descriptor is closed again because the receiving code opens the file by
	// name.
	int fd = mkostemp(path.data(), O_CLOEXEC);
	if (fd < 0) {
		FILE_OP_ERROR(path.c_str(), "mkstemp");
		return std::string();
	}
	close(fd);
	return path;
}

int pop3_retr_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_ERROR)
		return POP3_LOGOUT_SEND;
	if (ok != PS_SUCCESS)
		return pop3_reply_failure(state, ok);

	std::string file = make_scratch_file();
	int rc;
	// The message body has to be taken off the connection even without a scratch file, or the next
	// reply would be read from the middle of the message.
	if (file.empty()) {
		rc = recv_write(sock, nullptr);
	} else {
		rc = recv_write_to_file(sock, file.c_str());
	}
	if (rc < 0) {
		// Tested first, so that a read broken off by a cancel is reported as a cancel and not as a
		// connection or disk error.
		if (state->session && state->session->cancelled)
			return pop3_fail(state, INC_CANCEL);
		return pop3_fail(state, rc == RECV_READ_ERROR ? INC_CONNECT_ERROR : INC_NOSPACE);
	}

	// Delivery comes before DELE and before the UID is recorded: when it fails, the message stays
	// on the server and is not marked as fetched.
	int drop = inc_drop_message(file.c_str(), state);
	unlink(file.c_str());  // left over only when refused or failed
	if (drop < 0)
		return pop3_fail(state, INC_ERROR);

	// cur_msg is a valid index here, because RETR is reached only through pop3_next_from_current,
	// which checks it against sizes.
	state->cur_total_bytes += state->sizes[state->cur_msg];
	state->cur_total_num++;

	// Only a result of 0 allows deletion. With any positive result the message is left on the
	// server even when remove_mail is set.
	if (drop == 0 && state->account->remove_mail)
		return POP3_DELETE_SEND;

	int n = state->cur_msg;
	if (n < (int)state->uids.size() && !state->uids[n].empty()) {
		state->kept_uids.push_back(state->uids[n]);
		if (state->uidl_appending)
			inc_append_uidl(state, state->uids[n]);
	}
	return pop3_advance(state);
}

int pop3_delete_send(Sock *sock, gpointer data)
{
	pop3_gen_send(sock, "DELE %d", st(data)->cur_msg);
	return POP3_DELETE_RECV;
}

int pop3_delete_recv(Sock *sock, gpointer data)
{
	Pop3State *state = st(data);
	int ok = pop3_ok(sock, nullptr);
	if (ok == PS_SUCCESS)
		return pop3_advance(state);
	// POP3 servers carry out deletions at QUIT, so after a refused DELE the session still quits
	// properly and the earlier deletions take effect.
	if (ok == PS_ERROR)
		return POP3_LOGOUT_SEND;
	return pop3_reply_failure(state, ok);
}

int pop3_logout_send(Sock *sock, gpointer data)
{
	progress(st(data), POP3_LOGOUT_SEND);
	pop3_gen_send(sock, "QUIT");
	return POP3_LOGOUT_RECV;
}

int pop3_logout_recv(Sock *sock, gpointer data)
{
	// The answer is read but ignored: the session is over either way, and the result already in
	// state->error is not changed.
	pop3_ok(sock, nullptr);
	return -1;
}

}  // namespace

// An entry's position is its state number, so the order must follow the POP3_* constants the
// handlers return. Sending handlers wait for G_IO_OUT, receiving ones for G_IO_IN.
const AutomatonState pop3_handlers[N_POP3_STATE] = {
	{G_IO_IN, pop3_greeting_recv},
	{G_IO_OUT, pop3_getauth_user_send},
	{G_IO_IN, pop3_getauth_user_recv},
	{G_IO_OUT, pop3_getauth_pass_send},
	{G_IO_IN, pop3_getauth_pass_recv},
	{G_IO_OUT, pop3_getauth_apop_send},
	{G_IO_IN, pop3_getauth_apop_recv},
	{G_IO_OUT, pop3_getrange_stat_send},
	{G_IO_IN, pop3_getrange_stat_recv},
	{G_IO_OUT, pop3_getrange_last_send},
	{G_IO_IN, pop3_getrange_last_recv},
	{G_IO_OUT, pop3_getrange_uidl_send},
	{G_IO_IN, pop3_getrange_uidl_recv},
	{G_IO_OUT, pop3_getsize_list_send},
	{G_IO_IN, pop3_getsize_list_recv},
	{G_IO_OUT, pop3_retr_send},
	{G_IO_IN, pop3_retr_recv},
	{G_IO_OUT, pop3_delete_send},
	{G_IO_IN, pop3_delete_recv},
	{G_IO_OUT, pop3_logout_send},
	{G_IO_IN, pop3_logout_recv},
};

// Formats one command without its line end, logs it and sends it. 0 means it was handed to the
// socket, not that the server received it; a broken connection shows when the answer is read.
int pop3_gen_send(Sock *sock, const char *format, ...)
{
	char buf[POP3_CMD_BUFSIZE];
	va_list args;
	va_start(args, format);
	g_vsnprintf(buf, sizeof buf, format, args);
	va_end(args);

	// Decided from the finished text, so the password is masked in the log whichever caller built
	// the command.
	bool is_pass = g_ascii_strncasecmp(buf, "PASS ", 5) == 0;
	// A line break inside an argument would split it into two commands: a user name "a\r\nDELE 1"
	// would also delete a message.
	if (strpbrk(buf, "\r\n")) {
		log_warning(_("POP3: refusing to send a command holding a line break\n"));
		return -1;
	}
	if (is_pass)
		log_print("POP3> PASS ********\n");
	else
		log_print("POP3> %s\n", buf);
	sock_printf(sock, "%s\r\n", buf);
	return 0;
}

// Reads one line into buf without its line end: 0, or -1 on a closed or failed connection. A line
// longer than size is cut to fit, not refused.
int pop3_gen_recv(Sock *sock, char *buf, int size)
{
	if (!sock || size < 2)
		return -1;
	int len = sock_gets(sock, buf, size);
	if (len <= 0)
		return -1;
	// Drop the rest of a longer line, so the next read starts a line.
	if (buf[len - 1] != '\n') {
		char rest[POP3_LINE_BUFSIZE];
		int n;
		do {
			n = sock_gets(sock, rest, sizeof rest);
			if (n <= 0)
				return -1;
		} while (rest[n - 1] != '\n');
	}
	strretchomp(buf);
	log_print("POP3< %s\n", buf);
	return 0;
}

// Splits a status line into its code and its text. "+OK 5 1200" gives PS_SUCCESS and "5 1200";
// "-ERR mailbox locked" gives PS_LOCKBUSY. argbuf must hold POP3_LINE_BUFSIZE bytes and is left
// unwritten when the read fails or the line starts with neither sign, so use it only after
// PS_SUCCESS.
int pop3_ok(Sock *sock, char *argbuf)
{
	char buf[POP3_LINE_BUFSIZE];
	if (pop3_gen_recv(sock, buf, sizeof buf) < 0)
		return PS_SOCKET;
	if (buf[0] != '+' && buf[0] != '-')
		return PS_ERROR;

	char *p = buf + 1;
	while (g_ascii_isalpha(*p))
		p++;
	const char *text = "";
	// The character after the code is overwritten to end it as a string, and the text begins one
	// further on; a bare "+OK" has empty text.
	if (*p) {
		*p = '\0';
		text = p + 1;
	}

	int ok;
	if (strcmp(buf, "+OK") == 0) {
		ok = PS_SUCCESS;
	} else if (strncmp(buf, "-ERR", 4) != 0) {
		ok = PS_ERROR;
	} else {
		if (strstr(text, "lock") || strstr(text, "Lock") || strstr(text, "LOCK") ||
		    strstr(text, "wait"))
			ok = PS_LOCKBUSY;
		else
			ok = PS_ERROR;
		if (*text)
			fprintf(stderr, "POP3: %s\n", text);
	}
	if (argbuf)
		g_strlcpy(argbuf, text, POP3_LINE_BUFSIZE);
	return ok;
}

// Takes the challenge from the greeting, angle brackets included, appends the password and writes
// the MD5 of both in hexadecimal. For "ready <12.34@host>" and the password "pw" the hashed text
// is "<12.34@host>pw". digest is written only when TRUE is returned.
gboolean pop3_apop_digest(const char *greeting, const char *pass, char digest[33])
{
	const char *start = strchr(greeting, '<');
	if (!start) {
		log_warning(_("Required APOP timestamp not found in greeting\n"));
		return FALSE;
	}
	const char *end = strchr(start + 1, '>');
	// A msg-id: "<" local "@" domain ">", printable without spaces.
	bool good = end && end > start + 1;
	const char *at = good ? static_cast<const char *>(memchr(start + 1, '@', end - start - 1))
			      : nullptr;
	// Both sides of the "@" need at least one character: "<@host>" and "<12.34@>" are refused.
	good = good && at && at > start + 1 && at + 1 < end;
	// The casts keep bytes from 0x80 up from turning negative where char is signed, so the upper
	// limit catches them.
	for (const char *p = start + 1; good && p < end; p++)
		if ((unsigned char)*p <= ' ' || (unsigned char)*p >= 0x7f || *p == '<')
			good = false;
	if (!good) {
		log_warning(_("Timestamp syntax error in greeting\n"));
		return FALSE;
	}
	std::string input(start, end + 1);
	input += pass;
	md5_hex_digest(digest, reinterpret_cast<const unsigned char *>(input.c_str()));
	std::fill(input.begin(), input.end(), '\0');
	return TRUE;
}
