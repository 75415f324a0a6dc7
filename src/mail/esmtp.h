#pragma once
// The ESMTP half of the SMTP client: EHLO, STARTTLS and SMTP AUTH with
// CRAM-MD5 or LOGIN. Results are the SmtpResult codes of mail/smtp.h.

#include "mail/smtp.h"

// The last reply line esmtp_ok read, line end removed; esmtp_auth reads the
// server's challenge from it.
extern char esmtp_response[SMTP_BUFSIZE];

// The AUTH methods esmtp_auth knows; any other value cancels the exchange.
enum EsmtpAuthType {
	ESMTP_AUTH_LOGIN = 1,
	ESMTP_AUTH_CRAM_MD5 = 2
};

// As smtp_ok, logging each line as "ESMTP< " and keeping it in esmtp_response.
int esmtp_ok(Sock *sock);
// "EHLO hostname"; a host name holding CR or LF gives SM_ERROR unsent.
int esmtp_ehlo(Sock *sock, const char *hostname);
int esmtp_starttls(Sock *sock);
int esmtp_auth_cram_md5(Sock *sock);
int esmtp_auth_login(Sock *sock);
// Answers the server's "334" to the AUTH command just sent. The password
// never reaches the log. A missing or undecodable CRAM-MD5 challenge, or an
// unknown method, cancels the exchange with "*"; a cancelled exchange never
// counts as success (SM_AUTHFAIL when the server still said yes).
// userid and passwd may be NULL (taken as empty).
int esmtp_auth(Sock *sock, int auth_type, const char *userid, const char *passwd);
