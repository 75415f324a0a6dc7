#pragma once
// The POP3 engine of receiving: one IncSession per account and run, the run
// itself on the automaton, filing each message, and the account's UIDL file
// ("uidl-" server "-" user in the settings directory). The receiving driver
// (GUI) supplies the password and shows progress through IncHooks.

#include <glib.h>

#include <memory>
#include <string>

#include "mail/pop.h"

struct PrefsAccount;
struct FolderItem;
struct Automaton;

struct IncSession {
	Pop3State *pop3_state;  // owned
	Automaton *atm;  // of the current run; NULL outside inc_pop3_session_do
	gpointer data;  // the driver's progress dialog record, not owned
	bool cancelled;  // set by inc_session_cancel, checked when control returns
};

// Calls up into the receiving driver, registered at start-up; any may stay
// empty (headless, tests).
struct IncHooks {
	// inc_progress_update: the label and bars for POP3 step `step`.
	void (*progress_update)(Pop3State *state, int step);
	// inc_pop3_recv_func: progress while a message arrives (bytes of this
	// message so far); it handles pending events, so Cancel can be pressed.
	void (*pop3_recv_func)(IncSession *session, int lines, int bytes);
	// The session dialog's window title ("%s: Retrieving new messages").
	void (*set_title)(IncSession *session, const char *title);
	// The connecting label: show it, handle pending events, clear the
	// status bars.
	void (*set_label)(IncSession *session, const char *label);
	// folderview_update_item(item, FALSE): redraw a rescanned folder's row.
	void (*folder_updated)(FolderItem *item);
};
void inc_set_hooks(const IncHooks *hooks);
const IncHooks *inc_get_hooks(void);
// Reports POP3 step `step` of the state's session through the hook.
void inc_pop3_progress(Pop3State *state, int step);

// The filter rules and mbox splitting live in their own modules; start-up
// registers them here. Either may stay empty: no filtering, and no local
// spool reading (get_spool fails and leaves the spool alone).
struct IncFilingHooks {
	// filter_get_dest_folder with the common rules: the folder for a message
	// file, NULL when no rule matches; a folder whose path is
	// "//NOT_RECEIVE//" refuses the message.
	FolderItem *(*filter_get_dest_folder)(const char *file);
	// proc_mbox: files every message of an mbox file; count or -1.
	int (*proc_mbox)(FolderItem *dest, const char *mbox, GHashTable *folder_table);
};
void inc_set_filing_hooks(const IncFilingHooks *hooks);
const IncFilingHooks *inc_get_filing_hooks(void);

// The filter rules' do-not-receive marker.
#define FILTER_NOT_RECEIVE "//NOT_RECEIVE//"

// A new session (account set, empty folder table, UIDL table read), or NULL
// when the account is not POP3/APOP or has no receive_server or user_id.
// NULL account: argument error. Free with inc_session_destroy.
IncSession *inc_session_new(PrefsAccount *account);
// Frees the session, its state and everything they own (the password is
// wiped first). NULL: argument error.
void inc_session_destroy(IncSession *session);

// Runs the account's POP3 session to its end, spinning the main loop.
// Before: state user and pass set, session data set. After: the state's
// cur_total_num, folder_table and auth_failed tell what happened; then call
// inc_write_uidl_list.
IncResult inc_pop3_session_do(IncSession *session);
// The driver's Cancel: marks the running session cancelled (error
// INC_CANCEL). The run closes its connection itself when control returns
// to it; once it deleted messages (remove_mail) it first finishes the
// message under way and ends with QUIT, so the server keeps the deletions.
// Nothing happens when no run is active or it has ended.
void inc_session_cancel(IncSession *session);
// The automaton's terminate function: removes a pending watch, closes the
// socket (when given) and clears the state's, sets terminated. Does nothing
// once terminated. 0.
int pop3_automaton_terminate(Sock *sock, Automaton *atm);

// The UIDL file of a server and user: the settings directory, "/", "uidl-"
// server "-" user, where "%", "/" and control characters of either part are
// written as "%XX" so that no name leaves the settings directory.
std::string inc_uidl_file_path(const char *server, const char *user);
// The UIDs stored for the account (its receive_server and user_id), or NULL
// when the file does not exist (silently) or cannot be opened (the path and
// the "fopen" message go to standard error).
std::unique_ptr<UidSet> inc_get_uidl_table(PrefsAccount *account);
// Writes the kept UIDs, one a line, through "name.tmp" and a rename. With
// no kept UIDs nothing is written and the old file stays. 0, or -1 with the
// old file left in place.
int inc_write_uidl_list(Pop3State *state);
// Appends one UID to the account's UIDL file (opened per call), so that a
// crash part-way re-fetches nothing already filed. 0 or -1.
int inc_append_uidl(Pop3State *state, const std::string &uid);

// Files a received message file: into the account's inbox (by path) or the
// default inbox, or where the filter rules say with filter_on_receive. 0
// filed (the file is consumed), 1 the rules refuse it (file kept for the
// caller to remove), -1 failure (the file is removed).
int inc_drop_message(const char *file, Pop3State *state);
