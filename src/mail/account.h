#pragma once
// The account list: every account of "accountrc" in checking order, the
// default and the current account, and the remote stores of IMAP4 and
// news accounts. The list owns its records for the whole run.

#include <glib.h>

#include "mail/prefs_account.h"

// Calls up into the main window, registered by the GUI at start-up; either
// may stay empty (headless, tests).
struct AccountHooks {
	void (*set_account_menu)(void);     // main_window_set_account_menu
	void (*reflect_prefs_all)(void);    // main_window_reflect_prefs_all
};
void account_set_hooks(const AccountHooks *hooks);

// The list (of PrefsAccount *) and the current account (NULL only while the
// list is empty).
extern GList *account_list;
extern PrefsAccount *cur_account;

// Reads every block of "accountrc" (once, at start-up): passwords are taken
// from the Secret Service, and one still found in the file is moved there
// and the file rewritten without it. Sets cur_account, then calls the
// account-menu and reflect hooks. A missing file gives an empty list.
void account_read_config_all(void);
// Writes the whole list to "accountrc" (mode 0600, old copy ".bak"), saving
// non-empty passwords into the Secret Service; the file's password keys
// stay empty.
void account_save_config_all(void);

// The first account of protocol other than NNTP whose address equals
// address exactly; NULL when none or either is NULL.
PrefsAccount *account_find_from_address(const char *address);
// The first account whose address and smtp_server both equal the texts.
PrefsAccount *account_find_from_smtp_server(const char *address, const char *smtp_server);
// The first account with that id, or NULL.
PrefsAccount *account_find_from_id(int id);

// Rebuilds the main window's account menu (through the hook).
void account_set_menu(void);
// The list itself; the caller must not change or free it.
GList *account_get_list(void);
// Clears is_default on every listed account and sets it on ac (which need
// not be listed). Returns ac. cur_account is not changed.
PrefsAccount *account_set_as_default(PrefsAccount *ac);
// The first listed account with is_default set, or NULL.
PrefsAccount *account_get_default(void);

// Gives every IMAP4 or NNTP account without a store its store (named after
// the account, added to the folder list; an IMAP4 store also creates its
// tree through its table).
void account_set_missing_folder(void);

// Takes ac out of the list and releases its key strings (the record stays
// allocated: folders and compose windows may still point to it); fixes
// cur_account. The account's folder is the caller's to destroy.
void account_destroy(PrefsAccount *ac);
