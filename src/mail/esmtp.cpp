// ESMTP: EHLO, STARTTLS and the AUTH exchanges.
#include "mail/esmtp.h"

#include "base/base64.h"
#include "base/defs.h"
#include "base/log.h"
#include "base/md5.h"

#include <cstring>
#include <string>
#include <vector>

// Holds the latest reply and links the calls: the AUTH commands leave the server's challenge here,
// and esmtp_auth reads it, so no other reply may be read in between.
char esmtp_response[SMTP_BUFSIZE];

int esmtp_ok(Sock *sock)
{
	return smtp_read_reply(sock, esmtp_response, "ESMTP< ");
}

namespace {

// A failed write returns at once, without waiting for a reply.
int esmtp_command(Sock *sock, const char *cmd)
{
	log_print("ESMTP> %s\n", cmd);
	int rc = smtp_write_command(sock, cmd);
	if (rc != SM_OK)
		return rc;
	return esmtp_ok(sock);
}

std::string base64_encode(const std::string &in)
{
	// Every 3 bytes or part of them become 4 characters, plus the final NUL: 5 bytes need 2 * 4 +
	// 1 = 9.
	std::vector<unsigned char> out((in.size() + 2) / 3 * 4 + 1);
	to64frombits(out.data(), reinterpret_cast<const unsigned char *>(in.data()),
		     static_cast<int>(in.size()));
	return reinterpret_cast<const char *>(out.data());
}

// The server asks for the next piece of the exchange.
bool is_challenge(const char *reply)
{
	return strncmp(reply, "334 ", 4) == 0;
}

// Sends "*" and reads the answer. A cancelled exchange is never a success,
// whatever the server answers.
int cancel_auth(Sock *sock)
{
	log_print("ESMTP> *\n");
	int rc = smtp_write_command(sock, "*");
	if (rc == SM_OK)
		rc = esmtp_ok(sock);
	return rc == SM_OK ? SM_AUTHFAIL : rc;
}

int auth_cram_md5(Sock *sock, const char *userid, const char *passwd)
{
	if (!is_challenge(esmtp_response))
		return cancel_auth(sock);
	// The challenge is the reply's second word.
	const char *word = esmtp_response + 4;
	while (*word == ' ')
		word++;
	std::string challenge64(word, strcspn(word, " "));
	if (challenge64.empty())
		return cancel_auth(sock);
	// Decoding turns 4 characters into at most 3 bytes, so the encoded length is already more than
	// enough.
	std::vector<char> challenge(challenge64.size() + 4);
	int clen = from64tobits(challenge.data(), challenge64.c_str());
	if (clen < 0)
		return cancel_auth(sock);
	log_print("ESMTP< Decoded: %s\n", std::string(challenge.data(), clen).c_str());

	// An MD5 digest is 16 bytes, so 32 hex digits and the NUL.
	char hexdigest[33];
	// The password is the HMAC key and the challenge the message, so the password itself is never
	// sent.
	md5_hex_hmac(hexdigest, reinterpret_cast<const unsigned char *>(challenge.data()), clen,
		     reinterpret_cast<const unsigned char *>(passwd),
		     static_cast<int>(strlen(passwd)));
	std::string response = std::string(userid) + " " + hexdigest;
	log_print("ESMTP> Encoded %s\n", response.c_str());
	std::string encoded = base64_encode(response);
	log_print("ESMTP> %s\n", encoded.c_str());
	int rc = smtp_write_command(sock, encoded.c_str());
	if (rc != SM_OK)
		return rc;
	return esmtp_ok(sock);
}

int auth_login(Sock *sock, const char *userid, const char *passwd)
{
	// "*" cancels the exchange when the server did not ask for a user name.
	std::string line = is_challenge(esmtp_response) ? base64_encode(userid) : "*";
	// Only a fixed word is logged here and for the password, since base64 would not hide either.
	log_print("ESMTP> USERID\n");
	int rc = smtp_write_command(sock, line.c_str());
	if (rc != SM_OK)
		return rc;
	// The result is not used: what counts is whether the buffer now holds a challenge.
	esmtp_ok(sock);

	bool asked = is_challenge(esmtp_response);
	line = asked ? base64_encode(passwd) : "*";
	log_print("ESMTP> PASSWORD\n");
	rc = smtp_write_command(sock, line.c_str());
	if (rc != SM_OK)
		return rc;
	rc = esmtp_ok(sock);
	// Without being asked for the password we cancelled: not a login.
	if (!asked && rc == SM_OK)
		return SM_AUTHFAIL;
	return rc;
}

}  // namespace

int esmtp_ehlo(Sock *sock, const char *hostname)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return_val_if_fail(hostname != NULL, SM_ERROR);
	// A line break would end the command early and make the server read the rest as another
	// command.
	if (!smtp_arg_is_safe(hostname)) {
		log_warning("SMTP command refused: the host name holds a line break\n");
		return SM_ERROR;
	}
	std::string cmd = std::string("EHLO ") + hostname;
	return esmtp_command(sock, cmd.c_str());
}

// SM_OK means only that the server agreed; the TLS handshake is not started here.
int esmtp_starttls(Sock *sock)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return esmtp_command(sock, "STARTTLS");
}

int esmtp_auth_cram_md5(Sock *sock)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return esmtp_command(sock, "AUTH CRAM-MD5");
}

// On a challenge, continue with esmtp_auth and the matching type, as after esmtp_auth_cram_md5.
int esmtp_auth_login(Sock *sock)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	return esmtp_command(sock, "AUTH LOGIN");
}

int esmtp_auth(Sock *sock, int auth_type, const char *userid, const char *passwd)
{
	return_val_if_fail(sock != NULL, SM_UNRECOVERABLE);
	// The helpers build strings from both values and take their length, so NULL becomes "" first.
	if (!userid)
		userid = "";
	if (!passwd)
		passwd = "";
	switch (auth_type) {
	case ESMTP_AUTH_CRAM_MD5:
		return auth_cram_md5(sock, userid, passwd);
	case ESMTP_AUTH_LOGIN:
		return auth_login(sock, userid, passwd);
	default:
		// An unknown type still answers the server, so the exchange is not left open.
		return cancel_auth(sock);
	}
}
