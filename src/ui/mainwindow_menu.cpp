// What the user can trigger from the main window: the menu bar's entry
// table with its handlers, the toolbar, and the account menu with its
// pop-ups. Items whose action belongs to a window or pane that does not
// exist yet are listed as pending and stay insensitive.
#include "ui/mainwindow.h"

#include "base/codeconv.h"
#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "mail/account.h"
#include "mail/folder.h"
#include "mail/procmsg.h"
#include "ui/folderview.h"
#include "ui/icons.h"
#include "ui/inc.h"
#include "ui/main.h"
#include "ui/messageview.h"
#include "ui/summaryview.h"
#include "widgets/alertpanel.h"
#include "widgets/logwindow.h"
#include "widgets/manage_window.h"
#include "widgets/menu.h"
#include "widgets/statusbar.h"

#include <cstring>

namespace {

// Casts the callback data back to the window without any check. This works because the menu bar
// and the toolbar hand the MainWindow to their handlers. The account menu is the exception: its
// items carry an account, so account_menu_cb must not use this.
MainWindow *mw(gpointer data)
{
	return static_cast<MainWindow *>(data);
}

// Radio items count as check items in GTK, so this serves both kinds. A NULL or other widget gives
// FALSE, which means a handler called without its menu item sees "not checked".
gboolean check_active(GtkWidget *widget)
{
	return GTK_IS_CHECK_MENU_ITEM(widget) &&
	       gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
}

// The message list's commands (only once the list exists).
SummaryView *list_of(gpointer data)
{
	// Reads the field at each call, so a command starts working once the list has been set. Before
	// that the result is NULL, and each caller has to test it.
	return mw(data)->summaryview;
}

void save_as_cb(gpointer data, guint action, GtkWidget *widget)
{
	if (SummaryView *sv = list_of(data))
		summary_save_as(sv);
}

void print_cb(gpointer data, guint action, GtkWidget *widget)
{
	if (SummaryView *sv = list_of(data))
		summary_print(sv);
}

// Sends Select all to whichever pane holds the keyboard focus: the list's tree first, then the
// text of the message view. With the focus anywhere else, nothing is selected.
void allsel_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	SummaryView *sv = mainwin->summaryview;
	// The focus tests reach into the panes' own widgets, so every pointer on the way is tested
	// first. The message text is considered only while the message view is shown.
	if (sv && gtk_widget_has_focus(sv->ctree))
		summary_select_all(sv);
	else if (sv && sv->message_view_shown && mainwin->messageview &&
		 mainwin->messageview->textview &&
		 gtk_widget_has_focus(mainwin->messageview->textview->text))
		messageview_select_all(mainwin->messageview);
}

void open_msg_cb(gpointer data, guint action, GtkWidget *widget)
{
	if (SummaryView *sv = list_of(data))
		summary_open_msg(sv);
}

// Shows the open folder again with the update flag set. The folder comes from the row the folder
// tree has recorded as opened; the list's own folder_item is only tested for being set.
void update_summary_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	SummaryView *sv = mainwin->summaryview;
	FolderView *fv = mainwin->folderview;
	// The order matters, since each test relies on the ones before it. A row reference turns
	// invalid when its row is removed from the tree, and then no path could be taken from it.
	if (!sv || !sv->folder_item || !fv || !fv->opened || !gtk_tree_row_reference_valid(fv->opened))
		return;
	GtkTreeModel *model = GTK_TREE_MODEL(fv->store);
	GtkTreePath *path = gtk_tree_row_reference_get_path(fv->opened);
	GtkTreeIter iter;
	FolderItem *item = nullptr;
	// When the path leads to no row, item stays NULL and the list is left alone. The path is a
	// copy owned here and is freed in either case.
	if (gtk_tree_model_get_iter(model, &iter, path))
		gtk_tree_model_get(model, &iter, FOLDER_COL_ITEM, &item, -1);
	gtk_tree_path_free(path);
	if (item)
		summary_show(sv, item, TRUE);
}

// These values travel through the action column of the menu table: each Go to row names one, and
// goto_cb switches on it. A new direction needs a value here, a table row and a case.
enum GotoAction {
	GOTO_PREV, GOTO_NEXT, GOTO_PREV_UNREAD, GOTO_NEXT_UNREAD, GOTO_PREV_MARKED,
	GOTO_NEXT_MARKED, GOTO_PREV_LABELED, GOTO_NEXT_LABELED
};

// One handler serves all eight Go to items. Previous and next step through the list by direction,
// while the unread, marked and labeled pairs each have their own search function.
void goto_cb(gpointer data, guint action, GtkWidget *widget)
{
	SummaryView *sv = list_of(data);
	if (!sv)
		return;
	switch (action) {
	case GOTO_PREV: summary_step(sv, SUMMARY_STEP_BACKWARD); break;
	case GOTO_NEXT: summary_step(sv, SUMMARY_STEP_FORWARD); break;
	case GOTO_PREV_UNREAD: summary_select_prev_unread(sv); break;
	case GOTO_NEXT_UNREAD: summary_select_next_unread(sv); break;
	case GOTO_PREV_MARKED: summary_select_prev_marked(sv); break;
	case GOTO_NEXT_MARKED: summary_select_next_marked(sv); break;
	case GOTO_PREV_LABELED: summary_select_prev_labeled(sv); break;
	case GOTO_NEXT_LABELED: summary_select_next_labeled(sv); break;
	// An action outside the enum moves nothing.
	default: break;
	}
}

// Sends every queued message, then recounts each store's queue.
void send_queue_cb(gpointer data, guint action, GtkWidget *widget)
{
	// A negative result raises the error panel but does not end the handler, because the queues
	// must be recounted after a failed run too.
	if (procmsg_send_queue() < 0)
		alertpanel_error(_("Some errors occurred while sending queued messages."));
	statusbar_pop_all();
	for (GList *cur = folder_get_list(); cur; cur = cur->next) {
		Folder *folder = static_cast<Folder *>(cur->data);
		// A store may have no queue folder, and such a store is skipped. The scan comes before the
		// tree update so that the row is redrawn from fresh counts.
		if (folder->queue) {
			folder_item_scan(folder->queue);
			folderview_update_item(folder->queue, TRUE);
		}
	}
}

// Adapts the toolbar's "clicked" signature to the menu handler. The action 0 and the NULL widget
// are harmless, as send_queue_cb reads neither of them.
void send_clicked(GtkToolButton *button, gpointer data)
{
	send_queue_cb(data, 0, nullptr);
}

// The Next button does the same as the menu's "Next unread message", not its "Next message".
void next_clicked(GtkToolButton *button, gpointer data)
{
	if (SummaryView *sv = list_of(data))
		summary_select_next_unread(sv);
}

void add_mailbox_cb(gpointer data, guint action, GtkWidget *widget)
{
	main_window_add_mailbox(mw(data));
}

// Asks the list to show no folder before the tree is updated, then rescans. The order keeps the
// list from being asked to let go of its folder only after the tree has changed.
void update_folderview_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	// The list may exist before its functions are registered, so the pointer and the slot are both
	// tested. The table itself can be used at once, with its slots still NULL.
	if (mainwin->summaryview && ops->summary_show)
		ops->summary_show(mainwin->summaryview, nullptr, FALSE);
	folderview_update_all();
}

// TRUE makes the command ask first; answering "No" leaves the trash as it is.
void empty_trash_cb(gpointer data, guint action, GtkWidget *widget)
{
	main_window_empty_trash(mw(data), TRUE);
}

// Serves both Close and Exit in the File menu, so both take the same way out through app_exit_cb.
void exit_cb(gpointer data, guint action, GtkWidget *widget)
{
	app_exit_cb(mw(data), action, widget);
}

// Shows or hides the separate folder window to match the menu item's check mark.
void toggle_folder_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	// Only in layouts 1 and 3 is first_slot the folder window. In layout 0 it is the horizontal
	// split and in layout 2 the message window, so without this test the item would hide the wrong
	// widget.
	if (mainwin->type != SEPARATE_FOLDER && mainwin->type != SEPARATE_BOTH)
		return;
	gtk_widget_set_visible(mainwin->first_slot, check_active(widget));
}

// The message window changes its place with the layout: it is first_slot in layout 2, but
// second_slot in layout 3, where the folder window takes the first. In layouts 0 and 1 win stays
// NULL and nothing happens.
void toggle_message_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	GtkWidget *win = nullptr;
	if (mainwin->type == SEPARATE_MESSAGE)
		win = mainwin->first_slot;
	else if (mainwin->type == SEPARATE_BOTH)
		win = mainwin->second_slot;
	if (win)
		gtk_widget_set_visible(win, check_active(widget));
}

void toggle_toolbar_cb(gpointer data, guint action, GtkWidget *widget)
{
	// A radio group activates the item it leaves as well.
	if (!check_active(widget))
		return;
	// The action column of the four toolbar rows holds a ToolbarStyle, so the cast gets back what
	// the table put in. Going from Icon to Text calls this handler twice, and only the call for
	// Text gets this far.
	main_window_toolbar_set_style(mw(data), (ToolbarStyle)action);
}

// Changes the visible status line and the stored preference together, so that the two agree.
void toggle_statusbar_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	if (check_active(widget)) {
		gtk_widget_show(mainwin->hbox_stat);
		prefs_common.show_statusbar = TRUE;
	} else {
		gtk_widget_hide(mainwin->hbox_stat);
		prefs_common.show_statusbar = FALSE;
	}
}

// Flips one pane between the main window and a window of its own. The handler does not look at the
// check mark; it works from the current layout, so every activation that reaches it changes the
// layout.
void separate_widget_cb(gpointer data, guint action, GtkWidget *widget)
{
	MainWindow *mainwin = mw(data);
	// The layouts are bit sets, with 1 for the folder tree and 2 for the message view, and XOR
	// flips just the bit in action. From layout 1, action 2 gives 3 (both separate); action 1 then
	// gives 2, which puts the tree back.
	auto type = (SeparateType)(mainwin->type ^ action);
	main_window_separation_change(mainwin, type);
	// The layout is stored as two separate flags, taken from the local type: layout 3 sets both,
	// layout 0 clears both.
	prefs_common.separate_folder = (type == SEPARATE_FOLDER || type == SEPARATE_BOTH);
	prefs_common.separate_message = (type == SEPARATE_MESSAGE || type == SEPARATE_BOTH);
}

// Forces one character set for displaying messages, or lifts the force, and then shows the current
// message again so that the choice takes effect at once.
void set_charset_cb(gpointer data, guint action, GtkWidget *widget)
{
	// Choosing a radio item also activates the one being left. Without this test that second call
	// could put the old character set back.
	if (!check_active(widget))
		return;
	MainWindow *mainwin = mw(data);
	const char *str = conv_get_charset_str((CharSet)action);
	// The preference owns its string: the old one is freed and the new one is a copy. NULL stands
	// for no forced character set, and g_free accepts it.
	g_free(prefs_common.forced_charset);
	prefs_common.forced_charset = str ? g_strdup(str) : nullptr;
	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	if (mainwin->summaryview && ops->summary_redisplay_msg)
		ops->summary_redisplay_msg(mainwin->summaryview);
	debug_print("forced charset: %s\n", str ? str : "Auto-Detect");
}

void log_window_show_cb(gpointer data, guint action, GtkWidget *widget)
{
	log_window_show(mw(data)->logwin);
}

// Here data is the account itself, bound to the item by main_window_set_account_menu. cur_account
// is shared by the whole program, so every main window is refreshed afterwards: title, sensitivity
// and shown message.
void account_menu_cb(GtkMenuItem *item, gpointer data)
{
	cur_account = static_cast<PrefsAccount *>(data);
	main_window_reflect_prefs_all();
}

// Joins the literals at compile time, so SEP("/_File") becomes the path "/_File/---". The argument
// must therefore be a string literal, not a variable.
#define SEP(path) {path "/---", nullptr, nullptr, 0, "<Separator>"}

// Each row gives the path, shortcut, handler, action number and item kind. Underscores mark the
// mnemonic letter, and a doubled one stands for a real underscore. The first radio item of a group
// is "<RadioItem>"; the others name that item by its path without underscores, so renaming it
// means changing them too. A plain item without a handler also stands in pending_menu_items, and
// has to be taken out there when it gets one, or it stays insensitive.
const ItemFactoryEntry mainwin_entries[] = {
	{N_("/_File"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_File/_Add mailbox..."), nullptr, add_mailbox_cb, 0, nullptr},
	{N_("/_File/_Rescan folder tree"), nullptr, update_folderview_cb, 0, nullptr},
	{N_("/_File/_Folder"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_File/_Folder/Create _new folder..."), nullptr, nullptr, 0, nullptr},
	{N_("/_File/_Folder/_Rename folder..."), nullptr, nullptr, 0, nullptr},
	{N_("/_File/_Folder/_Delete folder"), nullptr, nullptr, 0, nullptr},
	{N_("/_File/_Import mbox file..."), nullptr, nullptr, 0, nullptr},
	{N_("/_File/_Export to mbox file..."), nullptr, nullptr, 0, nullptr},
	{N_("/_File/Empty _trash"), nullptr, empty_trash_cb, 0, nullptr},
	SEP("/_File"),
	{N_("/_File/_Save as..."), nullptr, save_as_cb, 0, nullptr},
	{N_("/_File/_Print..."), "<alt>P", print_cb, 0, nullptr},
	SEP("/_File"),
	{N_("/_File/_Close"), "<alt>W", exit_cb, 0, nullptr},
	{N_("/_File/E_xit"), "<alt>Q", exit_cb, 0, nullptr},

	{N_("/_Edit"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Edit/_Copy"), "<control>C", nullptr, 0, nullptr},
	{N_("/_Edit/Select _all"), "<control>A", allsel_cb, 0, nullptr},
	SEP("/_Edit"),
	{N_("/_Edit/_Find in current message"), "<control>F", nullptr, 0, nullptr},
	{N_("/_Edit/_Search folder"), "<control>S", nullptr, 1, nullptr},

	{N_("/_View"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_View/_Folder tree"), nullptr, toggle_folder_cb, 0, "<ToggleItem>"},
	{N_("/_View/_Message view"), nullptr, toggle_message_cb, 0, "<ToggleItem>"},
	{N_("/_View/_Toolbar"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_View/_Toolbar/Icon _and text"), nullptr, toggle_toolbar_cb, TOOLBAR_BOTH,
	 "<RadioItem>"},
	{N_("/_View/_Toolbar/_Icon"), nullptr, toggle_toolbar_cb, TOOLBAR_ICON,
	 "/View/Toolbar/Icon and text"},
	{N_("/_View/_Toolbar/_Text"), nullptr, toggle_toolbar_cb, TOOLBAR_TEXT,
	 "/View/Toolbar/Icon and text"},
	{N_("/_View/_Toolbar/_None"), nullptr, toggle_toolbar_cb, TOOLBAR_NONE,
	 "/View/Toolbar/Icon and text"},
	{N_("/_View/_Status bar"), nullptr, toggle_statusbar_cb, 0, "<ToggleItem>"},
	SEP("/_View"),
	{N_("/_View/Separate f_older tree"), nullptr, separate_widget_cb, SEPARATE_FOLDER,
	 "<ToggleItem>"},
	{N_("/_View/Separate m_essage view"), nullptr, separate_widget_cb, SEPARATE_MESSAGE,
	 "<ToggleItem>"},
	SEP("/_View"),
	{N_("/_View/View _source"), "<control>U", nullptr, 0, nullptr},
	{N_("/_View/Show all _header"), "<control>H", nullptr, 0, nullptr},
	SEP("/_View"),
	{N_("/_View/_Code set"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_View/_Code set/_Auto detect"), nullptr, set_charset_cb, C_AUTO, "<RadioItem>"},
	SEP("/_View/_Code set"),
	{N_("/_View/_Code set/7bit ascii (US-ASC_II)"), nullptr, set_charset_cb, C_US_ASCII,
	 "/View/Code set/Auto detect"},
	{N_("/_View/_Code set/Western European (ISO-8859-_1)"), nullptr, set_charset_cb,
	 C_ISO_8859_1, "/View/Code set/Auto detect"},
	SEP("/_View/_Code set"),
	{N_("/_View/_Code set/Japanese (ISO-2022-_JP)"), nullptr, set_charset_cb, C_ISO_2022_JP,
	 "/View/Code set/Auto detect"},
	{N_("/_View/_Code set/Japanese (_EUC-JP)"), nullptr, set_charset_cb, C_EUC_JP,
	 "/View/Code set/Auto detect"},
	{N_("/_View/_Code set/Japanese (_Shift__JIS)"), nullptr, set_charset_cb, C_SHIFT_JIS,
	 "/View/Code set/Auto detect"},

	{N_("/_Message"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Message/Get new ma_il"), "<alt>I", inc_mail_cb, 0, nullptr},
	{N_("/_Message/Get from _all accounts"), "<shift><alt>I", inc_all_account_mail_cb, 0,
	 nullptr},
	SEP("/_Message"),
	{N_("/_Message/Send queued messa_ges"), nullptr, send_queue_cb, 0, nullptr},
	SEP("/_Message"),
	{N_("/_Message/Compose _new message"), "<alt>N", nullptr, 0, nullptr},
	{N_("/_Message/_Reply"), "<alt>R", nullptr, 0, nullptr},
	{N_("/_Message/Repl_y to sender"), "<control><alt>R", nullptr, 3, nullptr},
	{N_("/_Message/Reply to a_ll"), "<shift><alt>R", nullptr, 6, nullptr},
	{N_("/_Message/_Forward"), "<shift><alt>F", nullptr, 9, nullptr},
	{N_("/_Message/Forward as a_ttachment"), "<shift><control>F", nullptr, 10, nullptr},
	SEP("/_Message"),
	{N_("/_Message/Re-_edit"), nullptr, nullptr, 0, nullptr},
	SEP("/_Message"),
	{N_("/_Message/M_ove..."), "<alt>O", nullptr, 0, nullptr},
	{N_("/_Message/_Copy..."), nullptr, nullptr, 0, nullptr},
	{N_("/_Message/_Delete"), "<alt>D", nullptr, 0, nullptr},
	SEP("/_Message"),
	{N_("/_Message/_Mark"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Message/_Mark/_Mark"), nullptr, nullptr, 0, nullptr},
	{N_("/_Message/_Mark/_Unmark"), nullptr, nullptr, 0, nullptr},
	SEP("/_Message/_Mark"),
	{N_("/_Message/_Mark/Mark as unr_ead"), nullptr, nullptr, 0, nullptr},
	{N_("/_Message/_Mark/Mark as rea_d"), nullptr, nullptr, 0, nullptr},
	{N_("/_Message/_Mark/Mark all _read"), nullptr, nullptr, 0, nullptr},
	SEP("/_Message"),
	{N_("/_Message/Add sender to address boo_k"), nullptr, nullptr, 0, nullptr},
	SEP("/_Message"),
	{N_("/_Message/Open in new _window"), "<shift><control>N", open_msg_cb, 0, nullptr},

	{N_("/_Summary"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Summary/_Delete duplicated messages"), nullptr, nullptr, 0, nullptr},
	{N_("/_Summary/_Filter messages"), nullptr, nullptr, 0, nullptr},
	{N_("/_Summary/E_xecute"), "<alt>X", nullptr, 0, nullptr},
	{N_("/_Summary/_Update"), "<alt>U", update_summary_cb, 0, nullptr},
	SEP("/_Summary"),
	{N_("/_Summary/Go _to"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Summary/Go _to/_Prev message"), nullptr, goto_cb, GOTO_PREV, nullptr},
	{N_("/_Summary/Go _to/_Next message"), nullptr, goto_cb, GOTO_NEXT, nullptr},
	SEP("/_Summary/Go _to"),
	{N_("/_Summary/Go _to/P_rev unread message"), nullptr, goto_cb, GOTO_PREV_UNREAD, nullptr},
	{N_("/_Summary/Go _to/N_ext unread message"), nullptr, goto_cb, GOTO_NEXT_UNREAD, nullptr},
	SEP("/_Summary/Go _to"),
	{N_("/_Summary/Go _to/Prev _marked message"), nullptr, goto_cb, GOTO_PREV_MARKED, nullptr},
	{N_("/_Summary/Go _to/Next m_arked message"), nullptr, goto_cb, GOTO_NEXT_MARKED, nullptr},
	SEP("/_Summary/Go _to"),
	{N_("/_Summary/Go _to/Prev _labeled message"), nullptr, goto_cb, GOTO_PREV_LABELED, nullptr},
	{N_("/_Summary/Go _to/Next la_beled message"), nullptr, goto_cb, GOTO_NEXT_LABELED, nullptr},
	{N_("/_Summary/_Go to other folder..."), "<alt>G", nullptr, 0, nullptr},
	SEP("/_Summary"),
	{N_("/_Summary/_Sort"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Summary/_Sort/Sort by _number"), nullptr, nullptr, 1, nullptr},
	{N_("/_Summary/_Sort/Sort by s_ize"), nullptr, nullptr, 2, nullptr},
	{N_("/_Summary/_Sort/Sort by _date"), nullptr, nullptr, 3, nullptr},
	{N_("/_Summary/_Sort/Sort by _from"), nullptr, nullptr, 4, nullptr},
	{N_("/_Summary/_Sort/Sort by _subject"), nullptr, nullptr, 5, nullptr},
	{N_("/_Summary/_Sort/Sort by _color label"), nullptr, nullptr, 7, nullptr},
	{N_("/_Summary/_Sort/Sort by _mark"), nullptr, nullptr, 8, nullptr},
	{N_("/_Summary/_Sort/Sort by _unread"), nullptr, nullptr, 9, nullptr},
	{N_("/_Summary/_Sort/Sort by a_ttachment"), nullptr, nullptr, 10, nullptr},
	SEP("/_Summary/_Sort"),
	{N_("/_Summary/_Sort/_Attract by subject"), nullptr, nullptr, 0, nullptr},
	{N_("/_Summary/_Thread view"), "<control>T", nullptr, 0, nullptr},
	{N_("/_Summary/Unt_hread view"), "<shift><control>T", nullptr, 1, nullptr},
	{N_("/_Summary/Set display _item..."), nullptr, nullptr, 0, nullptr},

	{N_("/_Tool"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Tool/_Address book"), "<alt>A", nullptr, 0, nullptr},
	{N_("/_Tool/_Log window"), "<alt>L", log_window_show_cb, 0, nullptr},

	{N_("/_Configuration"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Configuration/_Common preferences..."), nullptr, nullptr, 0, nullptr},
	{N_("/_Configuration/_Filter setting..."), nullptr, nullptr, 0, nullptr},
	{N_("/_Configuration/_Template..."), nullptr, nullptr, 0, nullptr},
	{N_("/_Configuration/_Preferences for current account..."), nullptr, nullptr, 0, nullptr},
	SEP("/_Configuration"),
	{N_("/_Configuration/Create _new account..."), nullptr, nullptr, 0, nullptr},
	{N_("/_Configuration/_Edit accounts..."), nullptr, nullptr, 0, nullptr},
	{N_("/_Configuration/C_hange current account"), nullptr, nullptr, 0, "<Branch>"},

	{N_("/_Help"), nullptr, nullptr, 0, "<LastBranch>"},
	{N_("/_Help/_Manual"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Help/_Manual/_English"), nullptr, nullptr, 0, nullptr},
	{N_("/_Help/_Manual/_Japanese"), nullptr, nullptr, 1, nullptr},
	SEP("/_Help"),
	{N_("/_Help/_About"), nullptr, nullptr, 0, nullptr},
};

#undef SEP

// Items whose action lives in a window or pane not built yet.
const std::vector<const char *> pending_menu_items = {
	"/File/Folder/Create new folder...",
	"/File/Folder/Rename folder...",
	"/File/Folder/Delete folder",
	"/File/Import mbox file...",
	"/File/Export to mbox file...",
	"/Edit/Copy",
	"/Edit/Find in current message",
	"/Edit/Search folder",
	"/View/View source",
	"/View/Show all header",
	"/Message/Compose new message",
	"/Message/Reply",
	"/Message/Reply to sender",
	"/Message/Reply to all",
	"/Message/Forward",
	"/Message/Forward as attachment",
	"/Message/Re-edit",
	"/Message/Move...",
	"/Message/Copy...",
	"/Message/Delete",
	"/Message/Mark/Mark",
	"/Message/Mark/Unmark",
	"/Message/Mark/Mark as unread",
	"/Message/Mark/Mark as read",
	"/Message/Mark/Mark all read",
	"/Message/Add sender to address book",
	"/Summary/Delete duplicated messages",
	"/Summary/Filter messages",
	"/Summary/Execute",
	"/Summary/Go to other folder...",
	"/Summary/Sort/Sort by number",
	"/Summary/Sort/Sort by size",
	"/Summary/Sort/Sort by date",
	"/Summary/Sort/Sort by from",
	"/Summary/Sort/Sort by subject",
	"/Summary/Sort/Sort by color label",
	"/Summary/Sort/Sort by mark",
	"/Summary/Sort/Sort by unread",
	"/Summary/Sort/Sort by attachment",
	"/Summary/Sort/Attract by subject",
	"/Summary/Thread view",
	"/Summary/Unthread view",
	"/Summary/Set display item...",
	"/Tool/Address book",
	"/Configuration/Common preferences...",
	"/Configuration/Filter setting...",
	"/Configuration/Template...",
	"/Configuration/Preferences for current account...",
	"/Configuration/Create new account...",
	"/Configuration/Edit accounts...",
	"/Help/Manual/English",
	"/Help/Manual/Japanese",
	"/Help/About",
};

// Buttons whose action is in a part not built yet.
const std::vector<const char *> pending_buttons = {
	"Compose", "Reply", "Reply all", "Forward",
	"Delete", "Execute", "Prefs", "Account",
};

// One toolbar position. The label and tooltip are only marked for translation in the table and are
// translated when the button is made, so code that looks a button up by label uses the
// untranslated text.
struct ToolbarButton {
	IconId icon;
	const char *label;
	const char *tooltip;
	// Says which MainWindow member receives the finished button, so that one loop can fill all
	// twelve fields.
	GtkWidget *MainWindow::*field;
	// NULL means that no click handler is connected; the buttons without one are exactly those in
	// pending_buttons.
	void (*clicked)(GtkToolButton *button, gpointer data);
};

// NULL fields mark the toolbar spaces.
const ToolbarButton toolbar_buttons[] = {
	{ICON_MAIL_RECEIVE, N_("Get"), N_("Incorporate new mail"), &MainWindow::get_btn,
	 inc_mail_button_cb},
	{ICON_MAIL_RECEIVE_ALL, N_("Get all"), N_("Incorporate new mail of all accounts"),
	 &MainWindow::getall_btn, inc_all_account_mail_button_cb},
	{ICON_NONE, nullptr, nullptr, nullptr, nullptr},
	{ICON_MAIL_SEND, N_("Send"), N_("Send queued message(s)"), &MainWindow::send_btn, send_clicked},
	{ICON_NONE, nullptr, nullptr, nullptr, nullptr},
	{ICON_MAIL_COMPOSE, N_("Compose"), N_("Compose new message"), &MainWindow::compose_btn,
	 nullptr},
	{ICON_MAIL_REPLY, N_("Reply"), N_("Reply to the message"), &MainWindow::reply_btn, nullptr},
	{ICON_MAIL_REPLY_ALL, N_("Reply all"), N_("Reply to all"), &MainWindow::replyall_btn,
	 nullptr},
	{ICON_MAIL_FORWARD, N_("Forward"), N_("Forward the message"), &MainWindow::fwd_btn, nullptr},
	{ICON_NONE, nullptr, nullptr, nullptr, nullptr},
	{ICON_DELETE, N_("Delete"), N_("Delete the message"), &MainWindow::delete_btn, nullptr},
	{ICON_EXEC, N_("Execute"), N_("Execute marked process"), &MainWindow::exec_btn, nullptr},
	{ICON_NEXT, N_("Next"), N_("Next unread message"), &MainWindow::next_btn, next_clicked},
	{ICON_NONE, nullptr, nullptr, nullptr, nullptr},
	{ICON_PREFERENCES, N_("Prefs"), N_("Common preference"), &MainWindow::prefs_btn, nullptr},
	{ICON_PROPERTIES, N_("Account"), N_("Account setting"), &MainWindow::account_btn, nullptr},
};

// Opens the account menu at a button, for the status line as well as the toolbar. The widget
// passed in must be a real GtkButton, because its relief is changed.
void popup_account_menu(MainWindow *mainwin, GtkWidget *button, GdkEventButton *event)
{
	if (!mainwin->ac_menu)
		return;
	gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NORMAL);
	// The menu remembers which button opened it, since two different buttons share it.
	// ac_menu_popup_closed reads this entry to restore the right one, so it has to be set before
	// the menu pops up.
	g_object_set_data(G_OBJECT(mainwin->ac_menu), "menu_button", button);
	menu_popup_at_button(GTK_MENU(mainwin->ac_menu), button, (GdkEvent *)event);
}

gboolean toolbar_account_button_pressed(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
	// Only mouse button 3 opens the menu. FALSE for other presses lets GTK carry on with them, so
	// an ordinary click still works as one; TRUE after the popup ends the handling.
	if (!event || event->button != 3)
		return FALSE;
	popup_account_menu(mw(data), widget, event);
	return TRUE;
}

}  // namespace

// The count is optional and is skipped when n_entries is NULL. The table is static, so the caller
// must not free it.
const ItemFactoryEntry *main_window_menu_entries(guint *n_entries)
{
	if (n_entries)
		*n_entries = G_N_ELEMENTS(mainwin_entries);
	return mainwin_entries;
}

const std::vector<const char *> &main_window_pending_menu_items(void)
{
	return pending_menu_items;
}

const std::vector<const char *> &main_window_pending_toolbar_buttons(void)
{
	return pending_buttons;
}

// The last argument becomes the data of every menu handler, which mw() casts back. mainwin->window
// must exist before this call.
GtkWidget *main_window_menubar_create(MainWindow *mainwin)
{
	return menubar_create(mainwin->window, mainwin_entries, G_N_ELEMENTS(mainwin_entries),
			      "<Main>", mainwin);
}

// Builds the toolbar inside handlebox, which must exist already, and fills the button fields of
// the window. It has to run before main_window_toolbar_set_style, which works on the toolbar
// stored at the end.
void main_window_toolbar_create(MainWindow *mainwin)
{
	GtkWidget *toolbar = gtk_toolbar_new();
	// Twelve buttons fit the default window width only with less padding
	// than themes give; the user's own CSS still wins.
	gtk_widget_set_name(toolbar, "mainwin-toolbar");
	// The style sheet is attached to the whole screen, not to one toolbar, so a single load serves
	// every later main window.
	static bool css_loaded = false;
	if (!css_loaded) {
		GtkCssProvider *css = gtk_css_provider_new();
		gtk_css_provider_load_from_data(
			css,
			"#mainwin-toolbar button { padding: 2px 1px; }"
			"#mainwin-toolbar separator { margin: 0 2px; }",
			-1, nullptr);
		// The application priority ranks above the theme and below the user's own style sheet. The
		// screen keeps its own reference to the provider, which is why ours can be dropped right
		// after.
		gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
							  GTK_STYLE_PROVIDER(css),
							  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
		g_object_unref(css);
		css_loaded = true;
	}

	gtk_orientable_set_orientation(GTK_ORIENTABLE(toolbar), GTK_ORIENTATION_HORIZONTAL);
	gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_BOTH);
	gtk_container_set_border_width(GTK_CONTAINER(mainwin->handlebox), 2);
	gtk_box_pack_start(GTK_BOX(mainwin->handlebox), toolbar, FALSE, FALSE, 0);

	// Table order is the order on screen, since each item is appended with position -1. A row
	// without a label becomes a drawn separator and sets no field.
	for (const ToolbarButton &b : toolbar_buttons) {
		GtkToolItem *item;
		if (!b.label) {
			item = gtk_separator_tool_item_new();
			gtk_separator_tool_item_set_draw(GTK_SEPARATOR_TOOL_ITEM(item), TRUE);
		} else {
			GtkWidget *image = gtk_image_new_from_pixbuf(icon_get(b.icon));
			item = gtk_tool_button_new(image, _(b.label));
			gtk_tool_item_set_tooltip_text(item, _(b.tooltip));
			// Each button as wide as its own label, so that all fit.
			gtk_tool_item_set_homogeneous(item, FALSE);
			if (b.clicked)
				g_signal_connect(item, "clicked", G_CALLBACK(b.clicked), mainwin);
			// Stores the button through the row's member pointer: the "Get" row, for example, sets
			// mainwin->get_btn. A row with a label must therefore have a field.
			mainwin->*(b.field) = GTK_WIDGET(item);
		}
		gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, -1);
	}
	// A right click on Account pops up the account menu.
	GtkWidget *inner = gtk_bin_get_child(GTK_BIN(mainwin->account_btn));
	if (inner)
		g_signal_connect(inner, "button-press-event",
				 G_CALLBACK(toolbar_account_button_pressed), mainwin);

	gtk_widget_show_all(mainwin->handlebox);
	mainwin->toolbar = toolbar;
}

// Applies a style to the toolbar and records it in both the window and the preferences. The
// toolbar must have been created before.
void main_window_toolbar_set_style(MainWindow *mainwin, ToolbarStyle style)
{
	return_if_fail(mainwin != NULL);
	GtkToolbar *toolbar = GTK_TOOLBAR(mainwin->toolbar);
	switch (style) {
	case TOOLBAR_NONE:
		// "None" is not a GTK style, so the surrounding box is hidden instead; the toolbar inside
		// still gets a valid style.
		gtk_widget_hide(mainwin->handlebox);
		gtk_toolbar_set_style(toolbar, GTK_TOOLBAR_ICONS);
		break;
	case TOOLBAR_ICON:
		gtk_toolbar_set_style(toolbar, GTK_TOOLBAR_ICONS);
		break;
	case TOOLBAR_TEXT:
		gtk_toolbar_set_style(toolbar, GTK_TOOLBAR_TEXT);
		break;
	case TOOLBAR_BOTH:
		gtk_toolbar_set_style(toolbar, GTK_TOOLBAR_BOTH);
		break;
	default:
		// An unknown value leaves at once, so neither the window nor the preferences ever record
		// it.
		return;
	}
	// The previous style may have been "None", so the box is shown again. Labels and icons differ
	// in size, hence the request for a new layout.
	if (style != TOOLBAR_NONE) {
		gtk_widget_show(mainwin->handlebox);
		gtk_widget_queue_resize(mainwin->handlebox);
	}
	mainwin->toolbar_style = style;
	prefs_common.toolbar_style = style;
}

// Rebuilds the account menu from scratch in each main window. The items hold plain pointers to the
// accounts, so the menu has to be rebuilt before an account in it is freed.
void main_window_set_account_menu(GList *account_list)
{
	for (GList *cur = mainwin_list; cur; cur = cur->next) {
		auto *mainwin = static_cast<MainWindow *>(cur->data);
		if (!mainwin->ac_menu)
			continue;
		// GTK returns a separate list of the children, so destroying them while walking it is
		// fine. Afterwards only the list itself is left to free.
		GList *children = gtk_container_get_children(GTK_CONTAINER(mainwin->ac_menu));
		for (GList *c = children; c; c = c->next)
			gtk_widget_destroy(GTK_WIDGET(c->data));
		g_list_free(children);

		for (GList *a = account_list; a; a = a->next) {
			auto *ac = static_cast<PrefsAccount *>(a->data);
			// A missing and an empty name are treated alike: accounts named "Work", "" and NULL
			// give the items "Work", "Untitled" and "Untitled".
			const char *name = ac->account_name && *ac->account_name ? ac->account_name
										: _("Untitled");
			GtkWidget *item = gtk_menu_item_new_with_label(name);
			gtk_widget_show(item);
			gtk_menu_shell_append(GTK_MENU_SHELL(mainwin->ac_menu), item);
			// The data is the account, not the window, as account_menu_cb expects. One choice thus
			// acts on the whole program, whichever window's menu it came from.
			g_signal_connect(item, "activate", G_CALLBACK(account_menu_cb), ac);
		}
	}
}

// Unlike the toolbar's Account button, this one opens the menu for any mouse button. TRUE ends the
// handling of the press, so the button does not also react to it as a click.
gboolean ac_label_button_pressed(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
	if (!event)
		return FALSE;
	popup_account_menu(mw(data), widget, event);
	return TRUE;
}

// Undoes what popup_account_menu did to the button that opened the menu, found through the
// "menu_button" entry.
void ac_menu_popup_closed(GtkMenuShell *menu_shell, gpointer data)
{
	MainWindow *mainwin = mw(data);
	auto *button = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(menu_shell), "menu_button"));
	// Without an entry there is no button to restore, for instance when the signal arrives a
	// second time for the same popup.
	if (!button)
		return;
	gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
	// Clearing the entry ends this popup's cycle, so no later call touches a button that did not
	// open the menu.
	g_object_set_data(G_OBJECT(menu_shell), "menu_button", nullptr);
	manage_window_focus_in(mainwin->window, nullptr, nullptr);
}
