#pragma once
// The receiving driver: "Get" and "Get all", the progress dialog with a row
// per account, password questions, the receive lock and the automatic
// check timer. The POP3 runs themselves are mail/inc_pop; this module
// shows them and decides what happens between them. Decisions that need no
// widget (row texts, labels, which password, whether to show the dialog)
// are plain functions below.

#include <gtk/gtk.h>

#include <deque>
#include <string>

#include "mail/pop.h"

struct MainWindow;
struct ProgressDialog;
struct PrefsAccount;
struct IncSession;

// One per receiving run, freed when the run ends.
struct IncProgressDialog {
	ProgressDialog *dialog;  // owned
	MainWindow *mainwin;  // not owned; may be NULL (no status-line bar)
	int show_dialog;  // 1 when the window was shown
	std::deque<IncSession *> queue;  // owned; the head is the running one
};

// The automatic check retries this soon while the receive lock is held.
constexpr guint INC_AUTOCHECK_RETRY_MS = 1000;

// Registers the driver with the layers below: the POP3 hooks, the filing
// hooks (filter rules, mbox splitting) and the alert panel's use of the
// receive lock. Called once at start-up, after gtk_init.
void inc_init(void);

// "Get": the external incorporation command or the local spool, then the
// current account. Returns at once while the receive lock is held or a run
// is active.
void inc_mail(MainWindow *mainwin);
// "Get all": the local spool, then every account with receive_at_get_all.
// Returns at once as inc_mail does.
void inc_all_account_mail(MainWindow *mainwin);
// The account's messages through a one-row dialog: the number of new
// messages, 0 without a dialog for an account that cannot be received by
// POP3 (or none).
int inc_account_mail(PrefsAccount *account, MainWindow *mainwin);

// Runs the dialog's queue to its end and destroys the dialog and every
// session left: the number of new messages of all sessions.
int inc_start(IncProgressDialog *inc_dialog);
// A new dialog record with its window (shown at once when the receive
// dialog mode asks for it); mainwin and the queue are the caller's to fill.
IncProgressDialog *inc_progress_dialog_create(void);
void inc_progress_dialog_clear(IncProgressDialog *inc_dialog);
// Destroys the window and the record (not the sessions). NULL: argument
// error.
void inc_progress_dialog_destroy(IncProgressDialog *inc_dialog);
// Shows the inbox (open_inbox_on_inc) or the current folder again after
// new messages; with scan_all_after_inc the whole tree is updated first.
void inc_finished(MainWindow *mainwin, gboolean new_messages);

// The POP3 hooks: the label and bars for step `step` of the state's run,
// and progress while a message arrives (events are handled, so Cancel can
// be pressed).
void inc_progress_update(Pop3State *state, int step);
void inc_pop3_recv_func(IncSession *session, int lines, int bytes);

// The Cancel button: marks the running session cancelled; its run closes
// the connection when control returns to it. Nothing between sessions or
// during a password question.
void inc_cancel(GtkWidget *widget, IncProgressDialog *inc_dialog);
// "No disk space left." for INC_NOSPACE; nothing for other results.
void inc_put_error(IncResult result);

// The receive lock: a count; while above 0 nothing is received. Calls must
// pair; unlock never goes below 0.
void inc_lock(void);
void inc_unlock(void);
int inc_lock_count_get(void);
// TRUE while a receiving run is active (between the start of inc_mail or
// inc_all_account_mail and their end).
gboolean inc_is_running(void);

// The automatic check: init remembers the window and arms it; set arms it
// with autochk_interval minutes; set_interval arms a one-shot of that many
// milliseconds (only with autochk_newmail and a window); remove disarms it.
void inc_autocheck_timer_init(MainWindow *mainwin);
void inc_autocheck_timer_set(void);
void inc_autocheck_timer_set_interval(guint interval);
void inc_autocheck_timer_remove(void);
// The id of the armed check, 0 when none.
guint inc_autocheck_timer_get(void);
// The check itself: under the lock (or during a run) it re-arms for
// INC_AUTOCHECK_RETRY_MS, else "Get all". Always FALSE (one-shot).
gboolean inc_autocheck_func(gpointer data);

// Menu and toolbar handlers of the main window (data: the MainWindow).
void inc_mail_cb(gpointer data, guint action, GtkWidget *widget);
void inc_all_account_mail_cb(gpointer data, guint action, GtkWidget *widget);
void inc_mail_button_cb(GtkToolButton *button, gpointer data);
void inc_all_account_mail_button_cb(GtkToolButton *button, gpointer data);

// --- Decisions without widgets ---

// The icon of a finished row.
enum IncRowIcon { INC_ICON_COMPLETE, INC_ICON_CONTINUE, INC_ICON_ERROR };
struct IncRowLook {
	IncRowIcon icon;
	const char *status;  // untranslated ("Done", "Cancelled", ...)
};
// The row of a session that ended with result; results the driver does not
// know give "Error".
IncRowLook inc_result_row(IncResult result);
// Whether the result counts towards "Some errors occured while getting
// mail." (everything but success and cancel).
gboolean inc_result_is_error(IncResult result);
// The dialog label for POP3 step `step` (translated) into *label; FALSE
// when the step leaves the label as it is. RETR uses the state's message
// number, count and bytes.
gboolean inc_progress_label(const Pop3State *state, int step, std::string *label);
// "Retrieving message (%d / %d) (%s / %s)" with sizes made readable.
std::string inc_retrieving_label(int cur, int count, gint64 done, gint64 total);
// The fraction done, 0 when total is 0, never above 1.
double inc_fraction(gint64 done, gint64 total);
// The password to use: the stored one, else the one typed this run, else
// NULL (ask). Not owned.
const char *inc_account_password(const PrefsAccount *account);
// Whether a dialog is shown for this receive_dialog_mode when a window of
// the program has (or has not) the keyboard focus.
gboolean inc_dialog_mode_shows(int mode, gboolean have_focus_window);
// The question's text: "Input password for %s on %s:".
std::string inc_password_prompt(const char *user, const char *server);
