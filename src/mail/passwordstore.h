#pragma once
// Saved account passwords in the desktop's Secret Service (libsecret), one
// item per account with the attributes account id, protocol, server and
// user. When no Secret Service answers, the first failure logs one warning
// and every later call returns at once: passwords are then kept for the
// run only. Passwords never reach the log.

#include <glib.h>

#include <string>

struct PrefsAccount;

// The attributes of an account's item.
struct PasswordKey {
	int account_id = 0;
	std::string protocol;  // "pop3", "apop", "imap4", "nntp", "local"
	std::string server;
	std::string user;
	bool operator==(const PasswordKey &) const = default;
};
PasswordKey password_store_key(const PrefsAccount *ac);

// The server an account's password belongs to: the receiving server, the
// news server for NNTP, the SMTP server for local receiving.
const char *password_store_server(const PrefsAccount *ac);

// Saves password under the key (replacing an item with the same
// attributes): 0, or -1 when the Secret Service is unavailable.
int password_store_save(const PasswordKey &key, const char *password);
// The saved password (g_malloc'd; free with password_store_free), or NULL
// when there is none or the service is unavailable (*available tells which
// when given).
char *password_store_lookup(const PasswordKey &key, gboolean *available);
// Removes the password saved under the key: 0 (also when there was none), or -1
// when the service is unavailable.
int password_store_clear(const PasswordKey &key);
// FALSE once a call found no Secret Service during this run.
gboolean password_store_available(void);
// Wipes and frees a password string; NULL does nothing.
void password_store_free(char *password);
