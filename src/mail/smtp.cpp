// SMTP commands and the reply reader.
#include "mail/smtp.h"

#include "base/defs.h"
#include "base/log.h"
#include "mail/esmtp.h"

#include <cstring>
#include <string>

// smtp_ok overwrites this with each line it reads, so after a multi-line reply it holds the last
// one. All connections share it.
char smtp_response[SMTP_BUFSIZE];

gboolean smtp_arg_is_safe(const char *arg)
{
	// A CR or LF would end the command early and turn the rest into a command of its own. NULL is
	// refused too.
	return arg && !strpbrk(arg, "\r\n");
}

namespace {

// The rest of a line longer than the buffer: read and dropped, so that the
// next read starts on the next line. SM_OK, or SM_UNRECOVERABLE.
int skip_rest_of_line(Sock *sock)
{
	// A separate buffer, so that the start of the line stays intact for the caller.
	char scratch[SMTP_BUFSIZE];
	for (;;) {
		int len = sock_gets(sock, scratch, sizeof scratch);
		if (len <= 0)
			return SM_UNRECOVERABLE;
		if (scratch[len - 1] == '\n')
			return SM_OK;
	}
}

void chomp(char *buf)
{
	size_t n = strlen(buf);
	while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
		buf[--n] = '\0';
}

}  // namespace

int smtp_read_reply(Sock *sock, char *buf, const char *log_prefix)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	// The limit stops a server that sends continuation lines without end.
	for (int lines = 0; lines < SMTP_MAX_REPLY_LINES; lines++) {
		int len = sock_gets(sock, buf, SMTP_BUFSIZE);
		if (len < 0) {
			buf[0] = '\0';
			return SM_UNRECOVERABLE;
		}
		// No line end in the buffer means the line was longer; its tail would otherwise be read as
		// the next reply line.
		if (len > 0 && buf[len - 1] != '\n' && skip_rest_of_line(sock) != SM_OK)
			return SM_UNRECOVERABLE;
		if (len <= 3)
			return SM_ERROR;
		chomp(buf);
		log_print("%s%s\n", log_prefix, buf);
		size_t n = strlen(buf);
		// The earlier test counted the line end: "25\r\n" has 4 bytes and passes it, but only 2
		// characters are left here.
		if (n < 3)
			return SM_ERROR;
		// "250-SIZE" continues the reply; "250 OK", a bare "250" and "354 Go on" succeed; "550 No"
		// and "250x" fail.
		if (n == 3 || buf[3] != '-') {
			// The final line decides.
			if ((buf[0] == '1' || buf[0] == '2' || buf[0] == '3') &&
			    (n == 3 || buf[3] == ' '))
				return SM_OK;
			return SM_ERROR;
		}
		// A continuation line: the reply goes on, whatever its code says.
	}
	log_warning("SMTP reply has too many lines\n");
	return SM_ERROR;
}

int smtp_ok(Sock *sock)
{
	return smtp_read_reply(sock, smtp_response, "SMTP< ");
}

int smtp_write_command(Sock *sock, const char *line)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return_val_if_fail(line != NULL, SM_ERROR);
	if (!smtp_arg_is_safe(line)) {
		log_warning("SMTP command refused: it holds a line break\n");
		return SM_ERROR;
	}
	size_t n = strlen(line);
	// The 2 is for CR LF, and >= leaves one more byte for a terminating NUL.
	if (n + 2 >= static_cast<size_t>(SMTP_BUFSIZE)) {
		log_warning("SMTP command refused: it is too long\n");
		return SM_ERROR;
	}
	std::string cmd(line, n);
	cmd += "\r\n";
	if (sock_write(sock, cmd.data(), static_cast<int>(cmd.size())) < 0)
		return SM_UNRECOVERABLE;
	return SM_OK;
}

namespace {

// "VERB: <addr>", or "VERB: addr" when the address brings its own brackets;
// empty when the address cannot go into a command line.
std::string address_command(const char *verb, const char *addr)
{
	if (!smtp_arg_is_safe(addr)) {
		log_warning("SMTP command refused: the address holds a line break\n");
		return "";
	}
	std::string cmd = verb;
	if (strchr(addr, '<')) {
		cmd += addr;
	} else {
		cmd += '<';
		cmd += addr;
		cmd += '>';
	}
	// The same limit as in smtp_write_command, tested here so that smtp_from can refuse before
	// AUTH starts.
	if (cmd.size() + 2 >= static_cast<size_t>(SMTP_BUFSIZE)) {
		log_warning("SMTP command refused: it is too long\n");
		return "";
	}
	return cmd;
}

int send_address_command(Sock *sock, const std::string &cmd)
{
	// Empty means address_command refused the address and has logged why.
	if (cmd.empty())
		return SM_ERROR;
	log_print("SMTP> %s\n", cmd.c_str());
	int rc = smtp_write_command(sock, cmd.c_str());
	if (rc != SM_OK)
		return rc;
	return smtp_ok(sock);
}

// Logs and sends a fixed command, then reads the reply.
int simple_command(Sock *sock, const char *cmd, const char *logged)
{
	// The logged text is passed separately, so the log can differ from what is sent, as smtp_eom
	// does.
	log_print("SMTP> %s\n", logged);
	int rc = smtp_write_command(sock, cmd);
	if (rc != SM_OK)
		return rc;
	return smtp_ok(sock);
}

}  // namespace

int smtp_helo(Sock *sock, const char *hostname, gboolean use_ehlo)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return_val_if_fail(hostname != NULL, SM_ERROR);
	if (use_ehlo)
		return esmtp_ehlo(sock, hostname);
	if (!smtp_arg_is_safe(hostname)) {
		log_warning("SMTP command refused: the host name holds a line break\n");
		return SM_ERROR;
	}
	std::string cmd = std::string("HELO ") + hostname;
	return simple_command(sock, cmd.c_str(), cmd.c_str());
}

int smtp_from(Sock *sock, const char *from, const char *userid, const char *passwd,
	      gboolean use_smtp_auth)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return_val_if_fail(from != NULL, SM_ERROR);
	// Refuse a bad sender before the AUTH exchange: nothing at all is sent.
	std::string cmd = address_command("MAIL FROM: ", from);
	if (cmd.empty())
		return SM_ERROR;

	if (use_smtp_auth) {
		int method = ESMTP_AUTH_CRAM_MD5;
		int rc = esmtp_auth_cram_md5(sock);
		// Only a refusal leads on to LOGIN; after a broken connection a second try would be
		// pointless.
		if (rc == SM_ERROR) {
			method = ESMTP_AUTH_LOGIN;
			rc = esmtp_auth_login(sock);
		}
		if (rc != SM_OK)
			return rc;
		// Any failure of the exchange becomes SM_AUTHFAIL, on which send_message_smtp drops the
		// typed password.
		if (esmtp_auth(sock, method, userid, passwd) != SM_OK)
			return SM_AUTHFAIL;
	}

	return send_address_command(sock, cmd);
}

int smtp_rcpt(Sock *sock, const char *to)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return_val_if_fail(to != NULL, SM_ERROR);
	return send_address_command(sock, address_command("RCPT TO: ", to));
}

int smtp_data(Sock *sock)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	// The server's go-ahead is a 3xx reply, which smtp_read_reply counts as success.
	return simple_command(sock, "DATA", "DATA");
}

int smtp_eom(Sock *sock)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	// Works only at the start of a line, so the data before it must have ended with CR LF.
	return simple_command(sock, ".", ". (EOM)");
}

int smtp_quit(Sock *sock)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return simple_command(sock, "QUIT", "QUIT");
}
