// The receiving driver: one run at a time, its progress window, the
// password questions between the sessions, and the automatic check. The
// sessions pump the main loop themselves, so the window stays alive; every
// entry point here refuses to start a second run while one is active.
#include "ui/inc.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/account.h"
#include "mail/filter.h"
#include "mail/folder.h"
#include "mail/inc_pop.h"
#include "mail/inc_spool.h"
#include "mail/mbox.h"
#include "mail/prefs_account.h"
#include "ui/folderview.h"
#include "ui/mainwindow.h"
#include "widgets/alertpanel.h"
#include "widgets/inputdialog.h"
#include "widgets/manage_window.h"
#include "widgets/progressdialog.h"
#include "widgets/statusbar.h"

#include <algorithm>
#include <cstring>

namespace {

#include "ui/icons/complete.xpm"
#include "ui/icons/continue.xpm"
#include "ui/icons/error.xpm"

// Counts nested holds; a new run may start only at zero.
int inc_lock_count = 0;
// True from run_begin to run_end. It is needed because a run handles GTK events, so a button or
// timer can call back into this code meanwhile.
bool inc_running = false;
// The GLib source id of the pending check, 0 when there is none.
guint autocheck_timer = 0;
MainWindow *autocheck_data = nullptr;

// Made on the first dialog, kept for the run of the program.
GdkPixbuf *row_icons[3];

void make_row_icons(void)
{
	// row_icon indexes with an IncRowIcon, so this order must match that enum. A repeated call
	// makes only the images still absent.
	static const char **const data[3] = {complete_xpm, continue_xpm, error_xpm};
	for (int i = 0; i < 3; i++)
		if (!row_icons[i])
			row_icons[i] = gdk_pixbuf_new_from_xpm_data(data[i]);
}

GdkPixbuf *row_icon(IncRowIcon icon)
{
	return row_icons[icon];
}

// Null is accepted, so an unset password can be passed as it is.
void wipe_free(char *s)
{
	if (s) {
		memset(s, 0, strlen(s));
		g_free(s);
	}
}

// Handles what is waiting and returns without blocking. Callbacks run inside this call, Cancel
// among them.
void pump_events(void)
{
	while (gtk_events_pending())
		gtk_main_iteration();
}

void main_progress_set(MainWindow *mainwin, double fraction)
{
	if (mainwin && mainwin->progressbar)
		gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(mainwin->progressbar), fraction);
}

void set_bars(IncProgressDialog *inc_dialog, double fraction)
{
	progress_dialog_set_percentage(inc_dialog->dialog, (gfloat)fraction);
	main_progress_set(inc_dialog->mainwin, fraction);
}

// add_row sets this link. A session without one yields null, and the hooks then leave the window
// alone.
IncProgressDialog *dialog_of(IncSession *session)
{
	return session ? static_cast<IncProgressDialog *>(session->data) : nullptr;
}

void write_shown_cache(MainWindow *mainwin)
{
	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	if (mainwin && mainwin->summaryview && ops->summary_write_cache)
		ops->summary_write_cache(mainwin->summaryview);
}

int spool_count(void)
{
	// A negative result counts as no mail, so it cannot lower the run's total.
	int n = inc_spool();
	return n > 0 ? n : 0;
}

// What every run does before and after its receiving steps.
void run_begin(MainWindow *mainwin)
{
	// The flag goes up before anything else, and the timer is stopped so no check falls due during
	// the run. Each path after this must reach run_end, or the main window stays locked and the
	// automatic check never returns.
	inc_running = true;
	inc_autocheck_timer_remove();
	write_shown_cache(mainwin);
	if (mainwin)
		main_window_lock(mainwin);
}

void run_end(MainWindow *mainwin)
{
	if (mainwin)
		main_window_unlock(mainwin);
	// The flag drops before the timer is set again, so the next check is a full interval after the
	// end of this run, not after its start.
	inc_running = false;
	inc_autocheck_timer_set();
}

void cancel_clicked(GtkWidget *widget, gpointer data)
{
	inc_cancel(widget, static_cast<IncProgressDialog *>(data));
}

// The run decides when the window goes: the close button is refused.
gboolean refuse_close(GtkWidget *, GdkEvent *, gpointer)
{
	// Returning TRUE keeps GTK from destroying the window, which inc_start goes on using until the
	// queue is done.
	return TRUE;
}

// Queue and rows grow together here, so the first session belongs to row 0, the second to row 1.
// inc_start depends on this when it marks rows.
void add_row(IncProgressDialog *inc_dialog, IncSession *session)
{
	const char *name = session->pop3_state->account->account_name;
	session->data = inc_dialog;
	inc_dialog->queue.push_back(session);
	progress_dialog_append(inc_dialog->dialog, nullptr, name ? name : "", _("Standby"));
}

// Asks for the account's password. The answer becomes the run's queried
// password; NULL when the question was cancelled or left empty.
const char *ask_password(IncProgressDialog *inc_dialog, PrefsAccount *ac)
{
	std::string message = inc_password_prompt(ac->user_id, ac->receive_server);
	gchar *answer = input_dialog_with_invisible(_("Input password"), message.c_str(), nullptr);
	if (inc_dialog->show_dialog && inc_dialog->mainwin)
		manage_window_focus_in(inc_dialog->mainwin->window, nullptr, nullptr);
	// Cancelling gives null and an empty entry gives "". Both end as null, which makes inc_start
	// skip the account.
	if (!answer || !*answer) {
		wipe_free(answer);
		return nullptr;
	}
	// The account now owns the answer and the older one is released. The returned pointer is good
	// only until queried_password is replaced or cleared.
	wipe_free(ac->queried_password);
	ac->queried_password = answer;
	return ac->queried_password;
}

// The filter rules of the common settings, for the POP3 filing.
FolderItem *filter_dest_with_common_rules(const char *file)
{
	return filter_get_dest_folder(prefs_common.filter_rule_list, file);
}

void hook_set_title(IncSession *session, const char *title)
{
	if (IncProgressDialog *d = dialog_of(session))
		gtk_window_set_title(GTK_WINDOW(d->dialog->window), title);
}

void hook_set_label(IncSession *session, const char *label)
{
	if (IncProgressDialog *d = dialog_of(session))
		progress_dialog_set_label(d->dialog, label);
	// Lets GTK draw the new label before the session carries on.
	pump_events();
	statusbar_pop_all();
}

void hook_folder_updated(FolderItem *item)
{
	folderview_update_item(item, FALSE);
}

void lock_hook(void)
{
	inc_lock();
}

void unlock_hook(void)
{
	inc_unlock();
}

}  // namespace

// Connects the receiving code to this window and these settings. The tables are static because the
// setters get only their addresses, which must stay valid after this function returns.
void inc_init(void)
{
	static const IncHooks hooks = {
		.progress_update = inc_progress_update,
		.pop3_recv_func = inc_pop3_recv_func,
		.set_title = hook_set_title,
		.set_label = hook_set_label,
		.folder_updated = hook_folder_updated,
	};
	inc_set_hooks(&hooks);
	static const IncFilingHooks filing = {
		.filter_get_dest_folder = filter_dest_with_common_rules,
		.proc_mbox = proc_mbox,
	};
	inc_set_filing_hooks(&filing);
	// Gives the alert panel a way to raise and lower inc_lock_count, the counter that holds off
	// new runs.
	static const AlertLockHooks lock_hooks = {.lock = lock_hook, .unlock = unlock_hook};
	alertpanel_set_lock_hooks(&lock_hooks);
}

// Receives for the current account only. While locked or already running it returns at once,
// without a message.
void inc_mail(MainWindow *mainwin)
{
	if (inc_lock_count > 0 || inc_running)
		return;
	run_begin(mainwin);

	int new_msgs = 0;
	// The external command replaces the POP3 session and needs both the switch and a non-empty
	// path. With either absent, the account is fetched as usual.
	if (prefs_common.use_ext_inc && prefs_common.ext_inc_path && *prefs_common.ext_inc_path) {
		// Its exit status says nothing we could act on; only a command
		// that cannot start ends the run.
		if (execute_command_line(prefs_common.ext_inc_path, FALSE) < 0) {
			// The main window is locked by now, so even this early exit has to go through run_end.
			run_end(mainwin);
			return;
		}
		// The spool is read after the command, so mail it has put there is counted in this run.
		if (prefs_common.inc_local)
			new_msgs = spool_count();
	} else {
		if (prefs_common.inc_local)
			new_msgs = spool_count();
		new_msgs += inc_account_mail(cur_account, mainwin);
	}

	inc_finished(mainwin, new_msgs > 0);
	run_end(mainwin);
}

// One window serves all accounts marked receive_at_get_all, with a row for each session. The
// external command plays no part here.
void inc_all_account_mail(MainWindow *mainwin)
{
	if (inc_lock_count > 0 || inc_running)
		return;
	run_begin(mainwin);

	int new_msgs = prefs_common.inc_local ? spool_count() : 0;

	IncProgressDialog *inc_dialog = nullptr;
	for (GList *cur = account_get_list(); cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		if (!ac->receive_at_get_all)
			continue;
		IncSession *session = inc_session_new(ac);
		if (!session)
			continue;
		// The window is made with the first session, so a run without a usable account opens none.
		if (!inc_dialog) {
			inc_dialog = inc_progress_dialog_create();
			inc_dialog->mainwin = mainwin;
		}
		add_row(inc_dialog, session);
	}
	if (inc_dialog)
		new_msgs += inc_start(inc_dialog);

	inc_finished(mainwin, new_msgs > 0);
	run_end(mainwin);
}

// Does not check the lock or mark the run itself; inc_mail does both around this call. No account
// or no session counts as 0 new messages.
int inc_account_mail(PrefsAccount *account, MainWindow *mainwin)
{
	if (!account)
		return 0;
	IncSession *session = inc_session_new(account);
	if (!session)
		return 0;
	IncProgressDialog *inc_dialog = inc_progress_dialog_create();
	inc_dialog->mainwin = mainwin;
	add_row(inc_dialog, session);
	return inc_start(inc_dialog);
}

// Works through the queue from the front and returns the sum of the sessions' message counts. It
// uses up its argument: window, sessions and record are gone afterwards, so the caller must not
// touch inc_dialog again.
int inc_start(IncProgressDialog *inc_dialog)
{
	return_val_if_fail(inc_dialog != NULL, 0);
	int new_msgs = 0;
	int error_num = 0;
	// Row of the session at the front of the queue. It must rise by one with each pop_front, or
	// the icons and texts land on the wrong account.
	int row = 0;

	while (!inc_dialog->queue.empty()) {
		IncSession *session = inc_dialog->queue.front();
		Pop3State *state = session->pop3_state;
		PrefsAccount *ac = state->account;

		inc_progress_dialog_clear(inc_dialog);
		progress_dialog_scroll_to_row(inc_dialog->dialog, row);

		state->user = ac->user_id ? ac->user_id : "";
		// A stored password or one given earlier is used silently; the question comes only when
		// there is neither.
		const char *pass = inc_account_password(ac);
		if (!pass)
			pass = ask_password(inc_dialog, ac);
		if (!pass) {
			// Skipped: the row keeps "Standby".
			inc_session_destroy(session);
			// A skipped account is not an error and does not keep the later ones from being
			// fetched.
			inc_dialog->queue.pop_front();
			row++;
			continue;
		}
		state->pass = pass;

		progress_dialog_set_row_icon(inc_dialog->dialog, row, row_icon(INC_ICON_CONTINUE));
		progress_dialog_set_row_status(inc_dialog->dialog, row, _("Retrieving"));

		// Returns only when the session is over, but events are handled meanwhile, so the progress
		// hooks and inc_cancel run during this call.
		IncResult result = inc_pop3_session_do(session);

		IncRowLook look = inc_result_row(result);
		progress_dialog_set_row_icon(inc_dialog->dialog, row, row_icon(look.icon));
		progress_dialog_set_row_status(inc_dialog->dialog, row, _(look.status));

		statusbar_pop_all();
		// Added whatever the result, so what a session counted before an error or a cancel is
		// kept.
		new_msgs += state->cur_total_num;

		// With scan_all_after_inc on, inc_finished refreshes the whole tree once at the end, so
		// updating the touched folders here would be double work.
		if (!prefs_common.scan_all_after_inc) {
			folder_item_scan_foreach(state->folder_table);
			folderview_update_item_foreach(state->folder_table);
		}

		// A refused password is asked for again next time.
		if (state->auth_failed && ac->queried_password) {
			wipe_free(ac->queried_password);
			ac->queried_password = nullptr;
		}

		// Done for failed and cancelled sessions too, and before the session is destroyed, as the
		// state is reached through it.
		inc_write_uidl_list(state);

		if (inc_result_is_error(result))
			error_num++;
		// A full disk would stop the remaining accounts as well, so the run ends here. This
		// session stays in the queue and is destroyed by the loop after the error panel.
		if (result == INC_NOSPACE) {
			inc_put_error(result);
			break;
		}

		inc_session_destroy(session);
		inc_dialog->queue.pop_front();
		row++;
	}

	// One panel covers the whole run, however many accounts failed. After a full disk it follows
	// the panel from inc_put_error.
	if (error_num > 0) {
		GtkWidget *window = inc_dialog->dialog->window;
		// The panel goes over the progress window.
		if (inc_dialog->show_dialog)
			manage_window_focus_in(window, nullptr, nullptr);
		alertpanel_error(_("Some errors occured while getting mail."));
		if (inc_dialog->show_dialog)
			manage_window_focus_out(window, nullptr, nullptr);
	}

	// Finds sessions only after the break for a full disk; otherwise the queue is already empty.
	// The sessions go before the window record, because their data pointers lead to it.
	for (IncSession *session : inc_dialog->queue)
		inc_session_destroy(session);
	inc_dialog->queue.clear();
	inc_progress_dialog_destroy(inc_dialog);

	return new_msgs;
}

IncProgressDialog *inc_progress_dialog_create(void)
{
	// Asked before our own window can take the focus.
	gboolean focused = manage_window_get_focus_window() != nullptr;

	auto *inc_dialog = new IncProgressDialog();
	ProgressDialog *progress = progress_dialog_create();
	inc_dialog->dialog = progress;
	GtkWidget *window = progress->window;
	gtk_window_set_title(GTK_WINDOW(window), _("Retrieving new messages"));
	g_signal_connect(progress->cancel_btn, "clicked", G_CALLBACK(cancel_clicked), inc_dialog);
	g_signal_connect(window, "delete-event", G_CALLBACK(refuse_close), nullptr);
	g_signal_connect(window, "focus-in-event", G_CALLBACK(manage_window_focus_in), nullptr);
	g_signal_connect(window, "focus-out-event", G_CALLBACK(manage_window_focus_out), nullptr);
	progress_dialog_set_value(progress, 0.0);
	// row_icon only reads the array, so the images must exist before inc_start marks its first
	// row.
	make_row_icons();

	// The window is built in every mode and just stays hidden when not wanted, so the code that
	// updates it needs no special case. show_dialog records the choice for the later focus calls.
	if (inc_dialog_mode_shows(prefs_common.receive_dialog_mode, focused)) {
		manage_window_set_transient(GTK_WINDOW(window));
		gtk_widget_show_all(window);
		pump_events();
		inc_dialog->show_dialog = 1;
	}
	return inc_dialog;
}

void inc_progress_dialog_clear(IncProgressDialog *inc_dialog)
{
	return_if_fail(inc_dialog != NULL);
	progress_dialog_set_value(inc_dialog->dialog, 0.0);
	progress_dialog_set_label(inc_dialog->dialog, "");
	main_progress_set(inc_dialog->mainwin, 0.0);
}

// The main window's bar outlives this window, so it is put back to zero. Sessions still queued are
// not freed here; inc_start empties the queue first.
void inc_progress_dialog_destroy(IncProgressDialog *inc_dialog)
{
	return_if_fail(inc_dialog != NULL);
	main_progress_set(inc_dialog->mainwin, 0.0);
	progress_dialog_destroy(inc_dialog->dialog);
	delete inc_dialog;
}

void inc_finished(MainWindow *mainwin, gboolean new_messages)
{
	if (prefs_common.scan_all_after_inc)
		folderview_update_all_node();
	// With nothing new and no full rescan, the user's selection is left alone.
	if (!new_messages && !prefs_common.scan_all_after_inc)
		return;
	if (!mainwin || !mainwin->folderview)
		return;

	FolderItem *item = nullptr;
	// Either the inbox is opened, the current account's before the default one, or the folder on
	// display is chosen again.
	if (prefs_common.open_inbox_on_inc) {
		if (cur_account && cur_account->inbox)
			item = folder_find_item_from_path(cur_account->inbox);
		if (!item)
			item = folder_get_default_inbox();
	} else {
		const MainWindowPaneOps *ops = main_window_get_pane_ops();
		if (mainwin->summaryview && ops->summary_get_current_folder)
			item = ops->summary_get_current_folder(mainwin->summaryview);
	}
	if (!item)
		return;
	// Unselecting first makes the selection a fresh one even if this folder was already open.
	folderview_unselect(mainwin->folderview);
	folderview_select(mainwin->folderview, item);
}

void inc_progress_update(Pop3State *state, int step)
{
	return_if_fail(state != NULL);
	IncProgressDialog *inc_dialog = dialog_of(state->session);
	if (!inc_dialog)
		return;
	std::string label;
	if (!inc_progress_label(state, step, &label))
		return;
	progress_dialog_set_label(inc_dialog->dialog, label.c_str());
	// The bars follow bytes, so they move only in the retrieving steps; the other steps change
	// just the label.
	if (step == POP3_RETR_SEND || step == POP3_RETR_RECV)
		set_bars(inc_dialog, inc_fraction(state->cur_total_bytes, state->total_bytes));
}

void inc_pop3_recv_func(IncSession *session, int lines, int bytes)
{
	IncProgressDialog *inc_dialog = dialog_of(session);
	if (!inc_dialog || !session->pop3_state)
		return;
	Pop3State *state = session->pop3_state;
	// cur_total_bytes is the amount already counted and bytes the part of the current message.
	// With 900 counted, 150 more and a total of 1000, the result is held at 1000. A negative count
	// adds nothing.
	gint64 done = std::min(state->cur_total_bytes + (gint64)std::max(bytes, 0),
			       state->total_bytes);
	std::string label =
		inc_retrieving_label(state->cur_msg, state->count, done, state->total_bytes);
	progress_dialog_set_label(inc_dialog->dialog, label.c_str());
	set_bars(inc_dialog, inc_fraction(done, state->total_bytes));
	// Keeps the window alive during a long message and lets a click on Cancel through.
	pump_events();
}

void inc_cancel(GtkWidget *widget, IncProgressDialog *inc_dialog)
{
	return_if_fail(inc_dialog != NULL);
	// The running session is at the front, since inc_start removes it only after it has ended.
	if (inc_dialog->queue.empty())
		return;
	// Only a running session notices; its run closes the connection.
	inc_session_cancel(inc_dialog->queue.front());
}

void inc_put_error(IncResult result)
{
	// Other errors get no panel of their own; they show in the row's status and in the panel at
	// the end of the run.
	if (result == INC_NOSPACE)
		alertpanel_error(_("No disk space left."));
}

void inc_lock(void)
{
	// Holds nest, so two calls need two unlocks. A run already in progress is not stopped.
	inc_lock_count++;
}

void inc_unlock(void)
{
	// Stopping at zero keeps a surplus unlock from cancelling out the next lock.
	if (inc_lock_count > 0)
		inc_lock_count--;
}

int inc_lock_count_get(void)
{
	return inc_lock_count;
}

gboolean inc_is_running(void)
{
	return inc_running;
}

void inc_autocheck_timer_init(MainWindow *mainwin)
{
	// Before this call there is no window to pass on, so no timer is ever set. The window must
	// last as long as the timer may fire.
	autocheck_data = mainwin;
	inc_autocheck_timer_set();
}

void inc_autocheck_timer_set(void)
{
	// A broken setting below one minute is taken as one minute; the
	// product is kept inside the timer's range.
	guint64 minutes = prefs_common.autochk_interval > 0 ? prefs_common.autochk_interval : 1;
	// An interval of 10 gives 600000 ms. The product is formed in 64 bits, and from 71583 minutes
	// upward it is cut to G_MAXUINT.
	guint64 ms = std::min<guint64>(minutes * 60000, G_MAXUINT);
	inc_autocheck_timer_set_interval((guint)ms);
}

void inc_autocheck_timer_set_interval(guint interval)
{
	// Removing first keeps the number of timers at one, so calling this again restarts the wait.
	// With autochk_newmail off, the removal is all that happens.
	inc_autocheck_timer_remove();
	if (prefs_common.autochk_newmail && autocheck_data) {
		autocheck_timer = g_timeout_add(interval, inc_autocheck_func, autocheck_data);
		debug_print("added timer = %d\n", (int)autocheck_timer);
	}
}

void inc_autocheck_timer_remove(void)
{
	if (autocheck_timer) {
		debug_print("removed timer = %d\n", (int)autocheck_timer);
		g_source_remove(autocheck_timer);
		// Cleared so that a second call does not try to remove a source that is already gone.
		autocheck_timer = 0;
	}
}

guint inc_autocheck_timer_get(void)
{
	return autocheck_timer;
}

gboolean inc_autocheck_func(gpointer data)
{
	// This source ends with this call: nothing is left to remove.
	autocheck_timer = 0;
	auto *mainwin = static_cast<MainWindow *>(data);
	if (inc_lock_count > 0 || inc_running) {
		debug_print("autocheck is locked.\n");
		// A blocked check comes back after the short retry time instead of waiting for the full
		// interval.
		inc_autocheck_timer_set_interval(INC_AUTOCHECK_RETRY_MS);
		return FALSE;
	}
	// run_end, inside this call, sets the next timer. Returning TRUE afterwards would keep this
	// source alive beside the new one.
	inc_all_account_mail(mainwin);
	return FALSE;
}

void inc_mail_cb(gpointer data, guint action, GtkWidget *widget)
{
	inc_mail(static_cast<MainWindow *>(data));
}

void inc_all_account_mail_cb(gpointer data, guint action, GtkWidget *widget)
{
	inc_all_account_mail(static_cast<MainWindow *>(data));
}

void inc_mail_button_cb(GtkToolButton *button, gpointer data)
{
	inc_mail(static_cast<MainWindow *>(data));
}

void inc_all_account_mail_button_cb(GtkToolButton *button, gpointer data)
{
	inc_all_account_mail(static_cast<MainWindow *>(data));
}

// The texts are only marked for translation here; inc_start translates them when it fills the row.
// Cancelling counts as a normal end, while a full disk falls under the plain "Error".
IncRowLook inc_result_row(IncResult result)
{
	switch (result) {
	case INC_SUCCESS:
		return {INC_ICON_COMPLETE, N_("Done")};
	case INC_CANCEL:
		return {INC_ICON_COMPLETE, N_("Cancelled")};
	case INC_CONNECT_ERROR:
		return {INC_ICON_ERROR, N_("Connection failed")};
	case INC_AUTH_FAILED:
		return {INC_ICON_ERROR, N_("Auth failed")};
	default:
		return {INC_ICON_ERROR, N_("Error")};
	}
}

gboolean inc_result_is_error(IncResult result)
{
	return result != INC_SUCCESS && result != INC_CANCEL;
}

// Sending a command and reading its answer share one text. For a step not listed, the result is
// FALSE and the label keeps its old content.
gboolean inc_progress_label(const Pop3State *state, int step, std::string *label)
{
	switch (step) {
	case POP3_GETAUTH_USER_SEND:
	case POP3_GETAUTH_USER_RECV:
	case POP3_GETAUTH_PASS_SEND:
	case POP3_GETAUTH_PASS_RECV:
	case POP3_GETAUTH_APOP_SEND:
	case POP3_GETAUTH_APOP_RECV:
		*label = _("Authenticating...");
		return TRUE;
	case POP3_GETRANGE_STAT_SEND:
	case POP3_GETRANGE_STAT_RECV:
		*label = _("Getting the number of new messages (STAT)...");
		return TRUE;
	case POP3_GETRANGE_LAST_SEND:
	case POP3_GETRANGE_LAST_RECV:
		*label = _("Getting the number of new messages (LAST)...");
		return TRUE;
	case POP3_GETRANGE_UIDL_SEND:
	case POP3_GETRANGE_UIDL_RECV:
		*label = _("Getting the number of new messages (UIDL)...");
		return TRUE;
	case POP3_GETSIZE_LIST_SEND:
	case POP3_GETSIZE_LIST_RECV:
		*label = _("Getting the size of messages (LIST)...");
		return TRUE;
	case POP3_RETR_SEND:
	case POP3_RETR_RECV:
		*label = inc_retrieving_label(state->cur_msg, state->count, state->cur_total_bytes,
					      state->total_bytes);
		return TRUE;
	case POP3_DELETE_SEND:
	case POP3_DELETE_RECV:
		*label = _("Deleting message");
		return TRUE;
	case POP3_LOGOUT_SEND:
	case POP3_LOGOUT_RECV:
		*label = _("Quitting");
		return TRUE;
	default:
		return FALSE;
	}
}

std::string inc_retrieving_label(int cur, int count, gint64 done, gint64 total)
{
	// to_human_readable keeps one static buffer: copy each size out.
	std::string done_text = to_human_readable((off_t)done);
	std::string total_text = to_human_readable((off_t)total);
	gchar *text = g_strdup_printf(_("Retrieving message (%d / %d) (%s / %s)"), cur, count,
				      done_text.c_str(), total_text.c_str());
	std::string out = text;
	g_free(text);
	return out;
}

double inc_fraction(gint64 done, gint64 total)
{
	// Testing the total first avoids a division by zero: 5 of 0 gives 0.0, not 1.0. Otherwise 250
	// of 1000 gives 0.25, and anything past the total gives 1.0.
	if (total <= 0 || done <= 0)
		return 0.0;
	if (done >= total)
		return 1.0;
	return (double)done / (double)total;
}

// The stored password wins over the one typed in, and an empty string counts as none. The pointer
// still belongs to the account and must not be freed.
const char *inc_account_password(const PrefsAccount *account)
{
	return_val_if_fail(account != NULL, nullptr);
	if (account->password && *account->password)
		return account->password;
	if (account->queried_password && *account->queried_password)
		return account->queried_password;
	return nullptr;
}

// Mode 0 shows the window each time and mode 1 only if one of our windows had the focus
// beforehand. Any other value, even an unknown one, keeps it hidden.
gboolean inc_dialog_mode_shows(int mode, gboolean have_focus_window)
{
	switch (mode) {
	case 0:
		return TRUE;
	case 1:
		return have_focus_window;
	default:
		return FALSE;
	}
}

std::string inc_password_prompt(const char *user, const char *server)
{
	// A missing user or server becomes an empty string, because null must not reach %s.
	gchar *text = g_strdup_printf(_("Input password for %s on %s:"), user ? user : "",
				      server ? server : "");
	std::string out = text;
	g_free(text);
	return out;
}
