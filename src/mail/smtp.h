#pragma once
// SMTP commands, one function each: write the command on the connection, log
// it, read the server's whole reply and classify it. The session order
// (greeting, HELO, MAIL, RCPT, DATA) belongs to the sender (mail/send.h).

#include "base/socket.h"

#include <glib.h>

// The result of every SMTP and ESMTP operation.
enum SmtpResult {
	SM_OK = 0,            // the reply's final line is 1xx, 2xx or 3xx
	SM_ERROR = 128,       // an error reply, a line too short to be a reply,
	                      // or a command refused before sending (bad argument)
	SM_UNRECOVERABLE = 129, // the connection failed while writing or reading
	SM_AUTHFAIL = 130     // SMTP AUTH failed (only from smtp_from)
};

// Room for one reply line, and the most a MAIL FROM or RCPT TO command may
// take with its CR LF (longer ones are refused, never cut).
constexpr int SMTP_BUFSIZE = 8192;
// A reply with more lines than this is not a mail server talking: the read
// stops with SM_ERROR rather than following it for ever.
constexpr int SMTP_MAX_REPLY_LINES = 1000;

// The last reply line smtp_ok read, line end removed.
extern char smtp_response[SMTP_BUFSIZE];

// TRUE when the text may go into a command line: no CR, LF (NUL cannot be in
// a C string; readers of outside data refuse it themselves). NULL is FALSE.
gboolean smtp_arg_is_safe(const char *arg);

// Reads one whole reply: every line up to and including its final line (the
// one without "-" after the code), each logged as "SMTP< ". Only the final
// line decides. A line longer than the buffer is read to its end; the
// buffer keeps its start.
int smtp_ok(Sock *sock);

// "HELO hostname", or esmtp_ehlo when use_ehlo is set. A host name holding
// CR or LF gives SM_ERROR and nothing is sent.
int smtp_helo(Sock *sock, const char *hostname, gboolean use_ehlo);
// With use_smtp_auth, first AUTH CRAM-MD5 (then AUTH LOGIN when the server
// refuses it) and the exchange: SM_ERROR when both are refused, SM_AUTHFAIL
// when the exchange fails; MAIL FROM is not sent then. Then
// "MAIL FROM: <from>" (the address as is when it holds "<"). A sender holding
// CR or LF, or too long for the command, gives SM_ERROR before anything is
// sent. userid and passwd may be NULL (taken as empty).
int smtp_from(Sock *sock, const char *from, const char *userid, const char *passwd,
	      gboolean use_smtp_auth);
// "RCPT TO: <to>" (as is when it holds "<"); bad arguments as smtp_from.
int smtp_rcpt(Sock *sock, const char *to);
int smtp_data(Sock *sock);
// The "." that ends the message data.
int smtp_eom(Sock *sock);
int smtp_quit(Sock *sock);

// Shared by the SMTP and ESMTP halves.
// Reads one reply into buf (SMTP_BUFSIZE bytes) as smtp_ok does, logging each
// line behind log_prefix ("SMTP< ", "ESMTP< ").
int smtp_read_reply(Sock *sock, char *buf, const char *log_prefix);
// Writes line and CR LF: SM_OK, SM_ERROR when the line holds CR or LF or
// would not fit SMTP_BUFSIZE with its line end (nothing is written), or
// SM_UNRECOVERABLE when the write fails. Logs nothing.
int smtp_write_command(Sock *sock, const char *line);
