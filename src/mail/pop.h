#pragma once
// The POP3 client: the state of one account's run and the 21 handlers of
// its automaton (greeting, USER/PASS or APOP, STAT, LAST or UIDL, LIST,
// RETR, DELE, QUIT), with the reply reader and the command writer.

#include <glib.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "mail/automaton.h"

struct PrefsAccount;
struct Sock;
struct IncSession;

// Result of a run (inc_pop3_session_do) and of the state's error field.
enum IncResult {
	INC_SUCCESS = 0,
	INC_CONNECT_ERROR = 1,   // connect, TLS, no greeting, broken connection, timeout
	INC_AUTH_FAILED = 2,     // login refused, or no usable APOP challenge
	INC_ERROR = 3,           // a message could not be filed
	INC_NOSPACE = 4,         // a message could not be written
	INC_CANCEL = 5,          // the user cancelled
	INC_LOCKED = 6,          // the server says the mailbox is locked or busy
	INC_PROTOCOL_ERROR = 7   // the server's answers break the protocol
};

// Classes of one status reply (pop3_ok).
enum Pop3Reply {
	PS_SUCCESS = 0,   // "+OK"
	PS_SOCKET = 2,    // nothing could be read
	PS_ERROR = 4,     // "-ERR" or a malformed status line
	PS_LOCKBUSY = 9   // "-ERR" about a lock or a wait
};

// The states of the automaton, in table order.
enum Pop3Step {
	POP3_GREETING_RECV, POP3_GETAUTH_USER_SEND, POP3_GETAUTH_USER_RECV,
	POP3_GETAUTH_PASS_SEND, POP3_GETAUTH_PASS_RECV, POP3_GETAUTH_APOP_SEND,
	POP3_GETAUTH_APOP_RECV, POP3_GETRANGE_STAT_SEND, POP3_GETRANGE_STAT_RECV,
	POP3_GETRANGE_LAST_SEND, POP3_GETRANGE_LAST_RECV, POP3_GETRANGE_UIDL_SEND,
	POP3_GETRANGE_UIDL_RECV, POP3_GETSIZE_LIST_SEND, POP3_GETSIZE_LIST_RECV,
	POP3_RETR_SEND, POP3_RETR_RECV, POP3_DELETE_SEND, POP3_DELETE_RECV,
	POP3_LOGOUT_SEND, POP3_LOGOUT_RECV,
	N_POP3_STATE
};

// Commands are formatted into this many bytes (longer output is cut).
constexpr int POP3_CMD_BUFSIZE = 512;
// Status and list lines are kept up to this many bytes; the rest of a
// longer line is read and dropped, so the connection stays in step.
constexpr int POP3_LINE_BUFSIZE = 512;
// UIDs are cut at this length (RFC 1939 allows 70).
constexpr int POP3_MAX_UID_LEN = 128;
// A STAT count above this is taken as a broken server, not as a reason to
// allocate a table of that size.
constexpr int POP3_MAX_MESSAGES = 1 << 22;

using UidSet = std::unordered_set<std::string>;

struct Pop3State {
	PrefsAccount *account;  // not owned
	GHashTable *folder_table;  // owned set of FolderItem * that received mail
	Sock *sock;  // NULL once the run's connection is closed
	std::string greeting;  // APOP accounts: the greeting's text after "+OK"
	std::string user;  // set by the driver before the run
	std::string pass;  // set by the driver; wiped when the session is freed
	int count;  // messages on the server (STAT)
	int new_count;  // messages from the first one to retrieve to the last
	gint64 total_bytes;  // size of all messages (STAT)
	int cur_msg;  // the message being handled, 1..count
	int cur_total_num;  // messages retrieved and handled in this run
	gint64 cur_total_bytes;  // sizes of messages before the first retrieved plus those retrieved
	std::vector<gint64> sizes;  // count + 1 entries from LIST; 0 = not listed
	std::unique_ptr<UidSet> uidl_table;  // UIDs of the UIDL file; NULL when none
	std::vector<std::string> uids;  // count + 1 entries from UIDL; "" = none
	std::vector<std::string> kept_uids;  // to be written to the UIDL file, server order
	bool uidl_appending;  // UIDs of filed messages are appended to the file as they go
	bool auth_failed;  // the server refused USER, PASS or APOP
	IncResult error;
	IncSession *session;  // back pointer
};

// The handler table: state 0 waits for reading, odd states for writing,
// even states from 2 on for reading.
extern const AutomatonState pop3_handlers[N_POP3_STATE];

// Reads one status reply and classifies it; the text after the status word
// is copied into argbuf (POP3_LINE_BUFSIZE bytes) when given. A "-ERR"
// text is also printed as "POP3: %s\n" on standard error.
int pop3_ok(Sock *sock, char *argbuf);
// Formats, logs ("POP3> %s\n"; a PASS command as "POP3> PASS ********")
// and sends one command with CR LF. A command holding CR or LF is refused:
// -1, nothing sent.
int pop3_gen_send(Sock *sock, const char *format, ...) G_GNUC_PRINTF(2, 3);
// Reads one line without its line end into buf (size bytes; the rest of a
// longer line is dropped) and logs it as "POP3< %s\n". 0, or -1 when
// nothing could be read.
int pop3_gen_recv(Sock *sock, char *buf, int size);

// The APOP digest for a greeting text: lowercase hex MD5 of the time stamp
// (the first "<...>", brackets included) followed by the password. FALSE
// (with a warning) when the greeting holds no well-formed msg-id stamp.
gboolean pop3_apop_digest(const char *greeting, const char *pass, char digest[33]);
