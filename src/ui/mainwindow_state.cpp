// The main window's state bits and the two tables that turn them into the
// sensitivity of menu items and toolbar buttons. The computation is plain
// code over plain facts; only applying the tables touches widgets.
#include "ui/mainwindow.h"

#include "base/defs.h"
#include "mail/account.h"
#include "mail/folder.h"
#include "widgets/menu.h"

#include <algorithm>
#include <cstring>

namespace {

// Compares the whole path with strcmp, so a pending parent menu does not make its children
// pending: each path has to be listed itself.
bool is_pending_menu_item(const char *path)
{
	const auto &pending = main_window_pending_menu_items();
	return std::any_of(pending.begin(), pending.end(),
			   [path](const char *p) { return strcmp(p, path) == 0; });
}

bool is_pending_button(const char *label)
{
	const auto &pending = main_window_pending_toolbar_buttons();
	return std::any_of(pending.begin(), pending.end(),
			   [label](const char *p) { return strcmp(p, label) == 0; });
}

// Maps a label from the sensitivity table to the widget of one particular window. The result is
// null both for an unknown label and for a button this window has not created, and the caller
// skips either case.
GtkWidget *toolbar_button(MainWindow *mainwin, const char *label)
{
	struct Slot {
		const char *label;
		// A pointer to member, not a widget pointer, lets one static table serve every MainWindow.
		GtkWidget *MainWindow::*field;
	};
	static const Slot slots[] = {
		{"Get", &MainWindow::get_btn},         {"Get all", &MainWindow::getall_btn},
		{"Send", &MainWindow::send_btn},       {"Compose", &MainWindow::compose_btn},
		{"Reply", &MainWindow::reply_btn},     {"Reply all", &MainWindow::replyall_btn},
		{"Forward", &MainWindow::fwd_btn},     {"Delete", &MainWindow::delete_btn},
		{"Execute", &MainWindow::exec_btn},    {"Next", &MainWindow::next_btn},
		{"Prefs", &MainWindow::prefs_btn},     {"Account", &MainWindow::account_btn},
	};
	for (const Slot &s : slots)
		if (!strcmp(s.label, label))
			return mainwin->*(s.field);
	return nullptr;
}

}  // namespace

// Builds the bits from its arguments alone, without reading the window or any global. For example,
// lock count 0, a single selection in an unthreaded folder of a non-news store that is not its
// outbox, draft or queue, and an account give every bit except M_ALLOW_REEDIT and M_THREADED.
MainWindowState main_window_state_compute(guint lock_count, int selection,
					  const FolderItem *folder, gboolean have_account)
{
	MainWindowState state = 0;

	// The lock is a count, so nested locks must all be released before this bit returns.
	if (lock_count == 0)
		state |= M_UNLOCKED;
	// Messages can exist with none selected, so this bit is wider than M_TARGET_EXIST, which in
	// turn is wider than M_SINGLE_TARGET_EXIST. A multiple selection sets the first two but not
	// the third.
	if (selection != SELECTION_EMPTY_LIST)
		state |= M_MSG_EXIST;
	if (selection == SELECTION_SINGLE || selection == SELECTION_MULTIPLE)
		state |= M_TARGET_EXIST;
	if (selection == SELECTION_SINGLE)
		state |= M_SINGLE_TARGET_EXIST;
	// News folders never get M_EXEC, which keeps moving, copying, deleting and executing disabled
	// there.
	if (folder && folder->folder && folder->folder->type != F_NEWS)
		state |= M_EXEC;
	if (folder && selection == SELECTION_SINGLE && folder->folder) {
		const Folder *f = folder->folder;
		// The folder is compared by pointer with the store's own special folders, so a subfolder
		// of draft does not qualify.
		if (folder == f->outbox || folder == f->draft || folder == f->queue)
			state |= M_ALLOW_REEDIT;
	}
	if (have_account)
		state |= M_HAVE_ACCOUNT;
	if (folder && folder->threaded)
		state |= M_THREADED;
	// Not simply the opposite of M_THREADED: with no folder both bits stay clear, and so both the
	// Thread view and Unthread view items are disabled.
	if (folder && !folder->threaded)
		state |= M_UNTHREADED;

	return state;
}

// Gathers the facts from the window, the summary pane's hooks and the global cur_account, then
// leaves the decision to main_window_state_compute.
MainWindowState main_window_get_current_state(MainWindow *mainwin)
{
	return_val_if_fail(mainwin != NULL, 0);

	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	// These defaults stand when there is no summary view or a hook is not set. The state can then
	// hold only M_UNLOCKED and M_HAVE_ACCOUNT.
	int selection = SELECTION_EMPTY_LIST;
	FolderItem *folder = nullptr;
	if (mainwin->summaryview) {
		if (ops->summary_get_selection_type)
			selection = ops->summary_get_selection_type(mainwin->summaryview);
		if (ops->summary_get_current_folder)
			folder = ops->summary_get_current_folder(mainwin->summaryview);
	}
	return main_window_state_compute(mainwin->lock_count, selection, folder,
					 cur_account != nullptr);
}

// Every needed bit must be present; extra bits in state do no harm. Delete needs M_TARGET_EXIST,
// M_EXEC and M_UNLOCKED, so a selected message in a news folder fails for want of M_EXEC alone. A
// row that needs nothing would be allowed in any state.
gboolean main_window_state_allows(MainWindowState state, MainWindowState needs)
{
	return (state & needs) == needs;
}

// Each name serves twice, as the path given to menu_set_sensitive and as the key looked up among
// the pending items, so a renamed menu entry has to be renamed here as well. The vector is built
// on the first call and shared afterwards.
const std::vector<MainWindowSensitivity> &main_window_menu_sensitivity(void)
{
	static const std::vector<MainWindowSensitivity> entry = {
		{"/File/Add mailbox...", M_UNLOCKED},
		{"/File/Rescan folder tree", M_UNLOCKED},
		{"/File/Folder", M_UNLOCKED},
		{"/File/Import mbox file...", M_UNLOCKED},
		{"/File/Export to mbox file...", M_UNLOCKED},
		{"/File/Empty trash", M_UNLOCKED},
		{"/File/Save as...", M_UNLOCKED | M_SINGLE_TARGET_EXIST},
		{"/File/Print...", M_UNLOCKED | M_TARGET_EXIST},
		{"/File/Close", M_UNLOCKED},
		{"/File/Exit", M_UNLOCKED},

		{"/View/Show all header", M_SINGLE_TARGET_EXIST},
		{"/View/View source", M_SINGLE_TARGET_EXIST},

		{"/Message/Get new mail", M_HAVE_ACCOUNT | M_UNLOCKED},
		{"/Message/Get from all accounts", M_HAVE_ACCOUNT | M_UNLOCKED},
		{"/Message/Compose new message", M_HAVE_ACCOUNT},
		{"/Message/Reply", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"/Message/Reply to sender", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"/Message/Reply to all", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"/Message/Forward", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"/Message/Forward as attachment", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"/Message/Open in new window", M_SINGLE_TARGET_EXIST},
		{"/Message/Re-edit", M_HAVE_ACCOUNT | M_ALLOW_REEDIT},
		{"/Message/Move...", M_TARGET_EXIST | M_EXEC | M_UNLOCKED},
		{"/Message/Copy...", M_TARGET_EXIST | M_EXEC | M_UNLOCKED},
		{"/Message/Delete", M_TARGET_EXIST | M_EXEC | M_UNLOCKED},
		{"/Message/Mark", M_TARGET_EXIST},
		{"/Message/Add sender to address book", M_SINGLE_TARGET_EXIST},

		{"/Summary/Delete duplicated messages", M_MSG_EXIST | M_EXEC | M_UNLOCKED},
		{"/Summary/Filter messages", M_MSG_EXIST | M_EXEC | M_UNLOCKED},
		{"/Summary/Execute", M_MSG_EXIST | M_EXEC | M_UNLOCKED},
		{"/Summary/Go to", M_MSG_EXIST},
		{"/Summary/Go to/Prev message", M_MSG_EXIST},
		{"/Summary/Go to/Next message", M_MSG_EXIST},
		{"/Summary/Go to/Next unread message", M_MSG_EXIST},
		{"/Summary/Go to/Prev marked message", M_MSG_EXIST},
		{"/Summary/Go to/Next marked message", M_MSG_EXIST},
		{"/Summary/Go to/Prev labeled message", M_MSG_EXIST},
		{"/Summary/Go to/Next labeled message", M_MSG_EXIST},
		{"/Summary/Sort", M_MSG_EXIST},
		{"/Summary/Thread view", M_UNTHREADED},
		{"/Summary/Unthread view", M_THREADED},

		{"/Configuration", M_UNLOCKED},
	};
	return entry;
}

// The names are lookup keys for toolbar_button and for the pending list, and must match their
// spelling exactly, including case.
const std::vector<MainWindowSensitivity> &main_window_toolbar_sensitivity(void)
{
	static const std::vector<MainWindowSensitivity> buttons = {
		{"Get", M_HAVE_ACCOUNT | M_UNLOCKED},
		{"Get all", M_HAVE_ACCOUNT | M_UNLOCKED},
		{"Compose", M_HAVE_ACCOUNT},
		{"Reply", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"Reply all", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"Forward", M_HAVE_ACCOUNT | M_SINGLE_TARGET_EXIST},
		{"Prefs", M_UNLOCKED},
		{"Account", M_UNLOCKED},
		{"Next", M_MSG_EXIST},
		{"Delete", M_TARGET_EXIST | M_EXEC | M_UNLOCKED},
		{"Execute", M_MSG_EXIST | M_EXEC | M_UNLOCKED},
	};
	return buttons;
}

void main_window_set_menu_sensitive(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	if (!mainwin->menu_factory)
		return;

	// Taken once before the loop, so all rows are judged by the same state. Call this function
	// again after the lock count, selection, folder or account changes, since nothing here watches
	// them.
	MainWindowState state = main_window_get_current_state(mainwin);
	for (const MainWindowSensitivity &row : main_window_menu_sensitivity()) {
		// Being pending overrides the state: such an item stays disabled even when all its needed
		// bits are set.
		gboolean sensitive = main_window_state_allows(state, row.needs) &&
				     !is_pending_menu_item(row.name);
		menu_set_sensitive(mainwin->menu_factory, row.name, sensitive);
	}
}

void main_window_set_toolbar_sensitive(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);

	MainWindowState state = main_window_get_current_state(mainwin);
	for (const MainWindowSensitivity &row : main_window_toolbar_sensitivity()) {
		GtkWidget *button = toolbar_button(mainwin, row.name);
		// Skipping a missing button lets the function run on a toolbar that has only some of the
		// buttons.
		if (!button)
			continue;
		gtk_widget_set_sensitive(button, main_window_state_allows(state, row.needs) &&
							 !is_pending_button(row.name));
	}
	// Send has no row: never greyed once it can act.
	if (mainwin->send_btn)
		gtk_widget_set_sensitive(mainwin->send_btn, !is_pending_button("Send"));
}
