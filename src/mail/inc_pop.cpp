/*
 * Drives one account's POP3 session on the automaton and files what it receives. A session starts
 * with the stored UIDs loaded; the run then connects, puts a watch on the socket and spins the
 * GLib main loop until the automaton is marked terminated. Pop3State is shared by the handlers,
 * the loop and filing, and its error field is the run's result. Stored UIDs change in two ways:
 * one appended at a time, or the whole file replaced from kept_uids. Both hook tables are
 * file-wide, so sessions share them.
 */
#include "mail/inc_pop.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/socket.h"
#include "base/utils.h"
#include "mail/automaton.h"
#include "mail/folder.h"
#include "mail/prefs_account.h"
#include "mail/recv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

IncHooks hooks;
IncFilingHooks filing_hooks;

// The POP3 ports when the account names none.
constexpr gushort POP3_PORT = 110;
constexpr gushort POP3S_PORT = 995;
// The UIDL file is read through a buffer of this size; a longer line gives
// several entries.
constexpr int UIDL_LINE_BUFSIZE = 131;

// "%", "/" and control bytes become "%XX": the name stays one plain file
// name inside the settings directory whatever the server and user are.
void append_safe_component(std::string &out, const char *s)
{
	// Unsigned bytes matter here: as signed chars, UTF-8 bytes would be negative and pass the "<
	// 0x20" test. "%" is escaped too, so "a/b" gives "a%2Fb" while a literal "a%2Fb" gives
	// "a%252Fb", and the two stay apart.
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s ? s : ""); *p; p++) {
		if (*p == '%' || *p == '/' || *p < 0x20 || *p == 0x7f) {
			char hex[4];
			g_snprintf(hex, sizeof hex, "%%%02X", *p);
			out += hex;
		} else {
			out += static_cast<char>(*p);
		}
	}
}

// Both UIDL writers take the user from here, so an append and a later rewrite reach the same file.
const char *state_user(Pop3State *state)
{
	if (!state->user.empty())
		return state->user.c_str();
	return state->account->user_id;
}

// The server forgets DELEs unless the session ends with QUIT: once this
// run deleted a message, a cancel waits for the message in progress and
// says QUIT, or what was filed and deleted would come again.
bool deletions_pending(IncSession *session)
{
	Pop3State *state = session->pop3_state;
	return state->account->remove_mail && state->cur_total_num > 0;
}

gboolean inc_recv_cb(Sock *sock, int lines, int bytes, gpointer data)
{
	IncSession *session = static_cast<IncSession *>(data);
	if (hooks.pop3_recv_func)
		hooks.pop3_recv_func(session, lines, bytes);
	// Read after the hook, which may handle events and set the flag, so a Cancel pressed during
	// this call already counts.
	return !session->cancelled || deletions_pending(session);
}

// Wakes the session's loop now and then, so a silent server is noticed.
gboolean tick_cb(gpointer)
{
	return G_SOURCE_CONTINUE;
}

// Shared exit for a run that stops before its watch is armed; sock may be null. Termination comes
// first because it still reads the automaton freed next. An error already recorded, such as
// INC_CANCEL, wins over result.
IncResult end_before_run(IncSession *session, Sock *sock, IncResult result)
{
	Pop3State *state = session->pop3_state;
	pop3_automaton_terminate(sock, session->atm);
	automaton_destroy(session->atm);
	session->atm = nullptr;
	if (state->error == INC_SUCCESS)
		state->error = result;
	return state->error;
}

}  // namespace

void inc_set_hooks(const IncHooks *h)
{
	// The table is copied, so the caller's may go away; NULL empties all the hooks.
	hooks = h ? *h : IncHooks{};
}

const IncHooks *inc_get_hooks(void)
{
	return &hooks;
}

void inc_set_filing_hooks(const IncFilingHooks *h)
{
	filing_hooks = h ? *h : IncFilingHooks{};
}

const IncFilingHooks *inc_get_filing_hooks(void)
{
	return &filing_hooks;
}

void inc_pop3_progress(Pop3State *state, int step)
{
	if (hooks.progress_update)
		hooks.progress_update(state, step);
}

IncSession *inc_session_new(PrefsAccount *account)
{
	return_val_if_fail(account != NULL, nullptr);
	if (account->protocol != A_POP3 && account->protocol != A_APOP)
		return nullptr;
	if (!account->receive_server || !*account->receive_server || !account->user_id ||
	    !*account->user_id)
		return nullptr;

	IncSession *session = new IncSession();
	Pop3State *state = new Pop3State();
	state->account = account;
	// Used as a set of folder addresses. It has no destroy notifiers, so freeing the table leaves
	// the folders alone.
	state->folder_table = g_hash_table_new(g_direct_hash, g_direct_equal);
	state->uidl_table = inc_get_uidl_table(account);
	state->error = INC_SUCCESS;
	state->session = session;
	session->pop3_state = state;
	return session;
}

void inc_session_destroy(IncSession *session)
{
	return_if_fail(session != NULL);
	if (Pop3State *state = session->pop3_state) {
		std::fill(state->pass.begin(), state->pass.end(), '\0');
		if (state->folder_table)
			g_hash_table_destroy(state->folder_table);
		delete state;
	}
	delete session;
}

int pop3_automaton_terminate(Sock *sock, Automaton *atm)
{
	// A second call must not close the socket again.
	if (!atm || atm->terminated)
		return 0;
	// The watch goes before the socket is closed, or the main loop would keep polling a dead
	// descriptor.
	if (atm->tag > 0) {
		sock_input_remove(atm->tag);
		atm->tag = 0;
	}
	if (sock)
		sock_close(sock);
	if (Pop3State *state = static_cast<Pop3State *>(atm->data))
		if (state->sock == sock)
			state->sock = nullptr;
	if (atm->sock == sock)
		atm->sock = nullptr;
	// The automaton is marked, not freed, as the caller may still be using it; the run destroys it
	// after its loop.
	atm->terminated = true;
	return 0;
}

void inc_session_cancel(IncSession *session)
{
	if (!session || !session->atm || session->atm->terminated)
		return;
	// Cancel can come from a hook in the middle of receiving, so this just sets marks and leaves
	// the socket to the code using it.
	session->cancelled = true;
	session->pop3_state->error = INC_CANCEL;
}

IncResult inc_pop3_session_do(IncSession *session)
{
	return_val_if_fail(session != NULL && session->pop3_state != NULL, INC_ERROR);
	Pop3State *state = session->pop3_state;
	PrefsAccount *ac = state->account;

	debug_print("getting new messages of account %s...\n",
		    ac->account_name ? ac->account_name : "");

	Automaton *atm = automaton_create(N_POP3_STATE);
	std::copy(pop3_handlers, pop3_handlers + N_POP3_STATE, atm->state_table);
	atm->data = state;
	atm->terminate = pop3_automaton_terminate;
	atm->state = POP3_GREETING_RECV;
	// Must be set before the hooks below run: they may handle a Cancel, which is ignored while atm
	// is NULL.
	session->atm = atm;
	session->cancelled = false;

	char *text = g_strdup_printf(_("%s: Retrieving new messages"), ac->receive_server);
	if (hooks.set_title)
		hooks.set_title(session, text);
	g_free(text);

	// An explicit port wins even with TLS: set_popport with pop_port 1110 gives 1110. Without it,
	// ssl_pop gives 995 and plain POP3 gives 110.
	gushort port = ac->set_popport ? ac->pop_port : ac->ssl_pop ? POP3S_PORT : POP3_PORT;
	text = g_strdup_printf(_("Connecting to POP3 server: %s ..."), ac->receive_server);
	log_message("%s\n", text);
	if (hooks.set_label)
		hooks.set_label(session, text);
	g_free(text);
	// The label hook may have handled a Cancel; stopping here avoids opening a connection.
	if (session->cancelled)
		return end_before_run(session, nullptr, INC_CANCEL);

	Sock *sock = sock_connect(ac->receive_server, port);
	if (!sock) {
		log_warning(_("Can't connect to POP3 server: %s:%d\n"), ac->receive_server, port);
		return end_before_run(session, nullptr, INC_CONNECT_ERROR);
	}
	// Over TLS from the first byte; a failed handshake never falls back.
	if (ac->ssl_pop && !ssl_init_socket(sock))
		return end_before_run(session, sock, INC_CONNECT_ERROR);

	state->sock = sock;
	atm->sock = sock;
	log_verbosity_set(TRUE);
	recv_set_ui_func(inc_recv_cb, session);
	atm->tag = sock_gdk_input_add(sock, atm->state_table[atm->state].condition,
				      automaton_input_cb, atm);
	guint tick = g_timeout_add_seconds(1, tick_cb, nullptr);

	int last_state = atm->state;
	// Monotonic microseconds, so setting the system clock cannot trigger or delay the time-out.
	gint64 last_change = g_get_monotonic_time();
	while (!atm->terminated) {
		g_main_context_iteration(nullptr, TRUE);
		if (atm->terminated)
			break;
		// With deletions pending the loop carries on despite the cancel, and the time-out below
		// still applies.
		if (session->cancelled && !deletions_pending(session)) {
			pop3_automaton_terminate(atm->sock, atm);
			break;
		}
		gint64 now = g_get_monotonic_time();
		// Silence is measured from the last change of state; wake-ups by the tick do not restart
		// it.
		if (atm->state != last_state) {
			last_state = atm->state;
			last_change = now;
		} else if (now - last_change > (gint64)SOCK_TIMEOUT_SECONDS * G_USEC_PER_SEC) {
			log_warning(_("POP3 server %s:%d does not answer.\n"), ac->receive_server,
				    port);
			// After a cancel the result stays INC_CANCEL even if the server then falls silent.
			if (state->error == INC_SUCCESS)
				state->error = INC_CONNECT_ERROR;
			pop3_automaton_terminate(atm->sock, atm);
		}
	}
	g_source_remove(tick);

	log_verbosity_set(FALSE);
	// The callback's data is this session, so it is unset before the caller can destroy the
	// session.
	recv_set_ui_func(nullptr, nullptr);
	automaton_destroy(atm);
	session->atm = nullptr;
	return state->error;
}

std::string inc_uidl_file_path(const char *server, const char *user)
{
	std::string path = get_rc_dir();
	path += G_DIR_SEPARATOR_S "uidl-";
	append_safe_component(path, server);
	path += '-';
	append_safe_component(path, user);
	return path;
}

std::unique_ptr<UidSet> inc_get_uidl_table(PrefsAccount *account)
{
	return_val_if_fail(account != NULL, nullptr);
	std::string path = inc_uidl_file_path(account->receive_server, account->user_id);
	FILE *fp = fopen(path.c_str(), "rbe");
	if (!fp) {
		if (errno != ENOENT)
			FILE_OP_ERROR(path.c_str(), "fopen");
		return nullptr;
	}
	auto table = std::make_unique<UidSet>();
	char buf[UIDL_LINE_BUFSIZE];
	// fgets stores at most 130 bytes here, so a 200-byte line becomes two entries of 130 and 70
	// bytes.
	while (fgets(buf, sizeof buf, fp)) {
		strretchomp(buf);
		table->emplace(buf);
	}
	fclose(fp);
	return table;
}

int inc_write_uidl_list(Pop3State *state)
{
	return_val_if_fail(state != NULL, -1);
	if (state->kept_uids.empty())
		return 0;
	std::string path = inc_uidl_file_path(state->account->receive_server, state_user(state));
	// The temporary file sits beside the target, so the rename stays on one file system and
	// replaces the old list in one step.
	std::string tmp = path + ".tmp";
	FILE *fp = fopen(tmp.c_str(), "wbe");
	if (!fp) {
		FILE_OP_ERROR(tmp.c_str(), "fopen");
		return -1;
	}
	if (change_file_mode_rw(fp, tmp.c_str()) < 0)
		FILE_OP_ERROR(tmp.c_str(), "chmod");
	bool ok = true;
	for (const std::string &uid : state->kept_uids) {
		if (fputs(uid.c_str(), fp) == EOF || fputc('\n', fp) == EOF) {
			FILE_OP_ERROR(tmp.c_str(), "fputs");
			ok = false;
			break;
		}
	}
	// Data is forced to disk before the rename, so that a crash does not leave the real name on a
	// half-written list.
	if (ok && (fflush(fp) != 0 || fsync(fileno(fp)) != 0)) {
		FILE_OP_ERROR(tmp.c_str(), "fflush");
		ok = false;
	}
	// Closed even after a failure, and checked because a late write error can surface here.
	if (fclose(fp) == EOF) {
		FILE_OP_ERROR(tmp.c_str(), "fclose");
		ok = false;
	}
	if (ok && rename(tmp.c_str(), path.c_str()) < 0) {
		FILE_OP_ERROR(path.c_str(), "rename");
		ok = false;
	}
	if (!ok) {
		unlink(tmp.c_str());
		return -1;
	}
	return 0;
}

int inc_append_uidl(Pop3State *state, const std::string &uid)
{
	return_val_if_fail(state != NULL, -1);
	std::string path = inc_uidl_file_path(state->account->receive_server, state_user(state));
	// Read access is needed for the pread below; O_APPEND puts the write at the end of the file.
	int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd < 0) {
		FILE_OP_ERROR(path.c_str(), "open");
		return -1;
	}
	std::string line;
	// A file cut inside a line must not glue this UID to it.
	struct stat st;
	char last;
	// If the file ends in "abc" without a newline, adding "U1" writes "\nU1\n" and keeps two
	// lines. An empty file is skipped, as it has no last byte to read.
	if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 &&
	    last != '\n')
		line += '\n';
	line += uid;
	line += '\n';
	int rc = 0;
	// The line goes out in one write and a short count is a failure; the newline check above keeps
	// the next UID off such a fragment.
	if (write(fd, line.data(), line.size()) != (ssize_t)line.size()) {
		FILE_OP_ERROR(path.c_str(), "write");
		rc = -1;
	}
	if (close(fd) < 0) {
		FILE_OP_ERROR(path.c_str(), "close");
		rc = -1;
	}
	return rc;
}

int inc_drop_message(const char *file, Pop3State *state)
{
	return_val_if_fail(file != NULL && state != NULL, -1);
	PrefsAccount *ac = state->account;

	FolderItem *dest = nullptr;
	if (ac->inbox && *ac->inbox)
		dest = folder_find_item_from_path(ac->inbox);
	// Also reached when the account names an inbox that the default store does not have.
	if (!dest)
		dest = folder_get_default_inbox();
	if (!dest) {
		unlink(file);
		return -1;
	}

	if (ac->filter_on_receive && filing_hooks.filter_get_dest_folder) {
		FolderItem *to = filing_hooks.filter_get_dest_folder(file);
		// The marker is tested before the folder is scanned or recorded, so a refused message
		// leaves folder_table and the file untouched.
		if (to && to->path && strcmp(to->path, FILTER_NOT_RECEIVE) == 0) {
			g_warning("a message won't be received\n");
			return 1;
		}
		if (to)
			dest = to;
	}

	// folder_item_add_msg scans just folders whose last_num is below 0. This scan also refreshes
	// one scanned earlier, once per session and folder, so later messages to it skip the cost.
	if (!g_hash_table_contains(state->folder_table, dest)) {
		folder_item_scan(dest);
		g_hash_table_add(state->folder_table, dest);
	}
	if (folder_item_add_msg(dest, file, TRUE) < 0) {
		unlink(file);
		return -1;
	}
	return 0;
}
