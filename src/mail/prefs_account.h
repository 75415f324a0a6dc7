#pragma once
// One account's settings record, its parameter table and the reading and
// writing of its block in "accountrc". The account dialog (a GUI module)
// copies its widgets through the same table.

#include <glib.h>

#include "base/prefs.h"

struct Folder;

// The `protocol` key; values 3 and 4 equal the folder types F_IMAP / F_NEWS
// of the store such an account owns. 2 is not used.
enum AccountProtocol {
	A_POP3 = 0,
	A_APOP = 1,
	A_IMAP4 = 3,
	A_NNTP = 4,
	A_LOCAL = 5
};

// `ssl_smtp` values.
enum SSLSMTPType {
	SSL_SMTP_NONE = 0,
	SSL_SMTP_TUNNEL = 1,
	SSL_SMTP_STARTTLS = 2
};

// Strings are g_malloc'd and owned by the record; NULL stands for none.
// Booleans are int 0 or 1.
struct PrefsAccount {
	char *account_name;
	char *name;
	char *address;
	char *organization;

	int protocol;  // AccountProtocol
	char *receive_server;
	char *smtp_server;
	char *nntp_server;
	int use_nntp_auth;
	char *user_id;
	// The saved password. It lives in the Secret Service, never in the
	// file (the key is written empty); it is filled from there when the
	// accounts are read. NULL: asked when needed.
	char *password;
	int ssl_pop;
	int ssl_imap;
	int ssl_smtp;  // SSLSMTPType
	char *queried_password;  // typed during this run; never saved

	int remove_mail;
	int get_all_mail;
	int receive_at_get_all;
	int filter_on_receive;
	char *inbox;
	char *imap_directory;

	int add_date;
	int generate_msgid;
	int add_custom_header;
	int use_smtp_auth;
	int pop_before_smtp;
	GSList *customhdr_list;  // of CustomHeader *

	char *signature_path;
	int set_autocc;
	char *auto_cc;
	int set_autobcc;
	char *auto_bcc;
	int set_autoreplyto;
	char *auto_replyto;

	int set_smtpport;
	gushort smtp_port;
	int set_popport;
	gushort pop_port;
	int set_imapport;
	gushort imap_port;
	int set_nntpport;
	gushort nntp_port;
	int set_domain;
	char *domain;

	int is_default;
	int account_id;
	Folder *folder;  // the account's IMAP4 or news store, not owned
};

// The account table: 43 key rows in file order, bound to tmp_ac_prefs.
extern PrefParam *prefs_account_get_params(void);
// The scratch record every row of the table points into.
extern PrefsAccount tmp_ac_prefs;

// A new zeroed record (g_new0); fill it with prefs_account_read_config.
PrefsAccount *prefs_account_new(void);

// Fills ac from the block labelled label ("Account: %d") of "accountrc":
// defaults, then the block's values; unkeyed fields zero; account_id from
// the first number in the label; custom headers from "customheaderrc". A
// password found in the block is left in ac->password for the caller to
// move into the Secret Service.
void prefs_account_read_config(PrefsAccount *ac, const char *label);

// Fills ac from the index-th block (0-based) whose label line equals
// "[label]" exactly, so that two blocks with the same label each give their
// own account. Otherwise as prefs_account_read_config.
void prefs_account_read_config_nth(PrefsAccount *ac, const char *label, int index);

// Writes every account of list (of PrefsAccount *) to "accountrc" through
// the safe writer, with the password key always empty. 0, or -1 when a
// failure (logged) left the old file in place.
int prefs_account_save_config_all(GList *list);

// Releases the string values of the account's keys (through the table) and
// the run's queried password and custom headers; fields are left dangling
// as the record is about to be discarded or cleared. NULL does nothing.
void prefs_account_free(PrefsAccount *ac);

// An id for a new account: one more than the largest account_id this and
// earlier calls saw in the account list (a run-wide maximum that never
// decreases; nothing is reserved); 1 at first.
int prefs_account_get_new_id(void);
