#pragma once
// The main window: menu bar, toolbar, the three panes in one of four
// layouts, the status line, and the state bits from which every menu item
// and toolbar button is made sensitive.
//
// The record and its window-level operations are in mainwindow.cpp, the
// state bits and sensitivity tables in mainwindow_state.cpp, the menus and
// toolbar in mainwindow_menu.cpp, emptying the trash and adding a mailbox
// in mainwindow_ops.cpp.

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct FolderView;
struct SummaryView;
struct MessageView;
struct HeaderWindow;
struct LogWindow;
struct ItemFactory;
struct ItemFactoryEntry;
struct FolderItem;
struct Folder;

// Where the panes are: 0 all in the main window; 1 folder tree in its own
// window; 2 message view in its own window; 3 both.
enum SeparateType {
	SEPARATE_NONE = 0,
	SEPARATE_FOLDER = 1,
	SEPARATE_MESSAGE = 2,
	SEPARATE_BOTH = 3
};

// The message list's selection, as it reports it (shared with the list).
enum SummarySelection {
	SELECTION_EMPTY_LIST = 0,
	SELECTION_NONE = 1,
	SELECTION_SINGLE = 2,
	SELECTION_MULTIPLE = 3
};

// The View menu's toolbar styles, as `toolbar_style` stores them.
enum ToolbarStyle {
	TOOLBAR_NONE = 0,
	TOOLBAR_ICON = 1,
	TOOLBAR_TEXT = 2,
	TOOLBAR_BOTH = 3
};

// The state bits. An item is sensitive exactly when all its bits are set.
typedef guint MainWindowState;
constexpr MainWindowState M_UNLOCKED = 0x01;           // lock count 0
constexpr MainWindowState M_MSG_EXIST = 0x02;          // the list has rows
constexpr MainWindowState M_TARGET_EXIST = 0x04;       // a row is selected
constexpr MainWindowState M_SINGLE_TARGET_EXIST = 0x08; // exactly one
constexpr MainWindowState M_EXEC = 0x10;               // shown folder not news
constexpr MainWindowState M_ALLOW_REEDIT = 0x20;       // one row of outbox/draft/queue
constexpr MainWindowState M_HAVE_ACCOUNT = 0x40;       // cur_account set
constexpr MainWindowState M_THREADED = 0x80;           // shown folder threaded
constexpr MainWindowState M_UNTHREADED = 0x100;        // shown folder not threaded

// The message list and message view as the main window and the folder tree
// use them. Those panes register their functions when they are created
// (main_window_set_pane_ops); until then every slot is NULL, the list is
// empty, shows no folder, and the message view counts as shown.
struct MainWindowPaneOps {
	// SummarySelection of the list.
	int (*summary_get_selection_type)(SummaryView *summaryview);
	// The shown folder, or NULL.
	FolderItem *(*summary_get_current_folder)(SummaryView *summaryview);
	// Whether the message view is shown under the list.
	gboolean (*summary_msg_is_shown)(SummaryView *summaryview);
	// Shows the folder (NULL: none); FALSE when the list refused (locked,
	// or the user kept the pending marks).
	gboolean (*summary_show)(SummaryView *summaryview, FolderItem *item, gboolean update);
	void (*summary_write_cache)(SummaryView *summaryview);
	void (*summary_redisplay_msg)(SummaryView *summaryview);
	// The folder tree hands these keys on to the list.
	void (*summary_pass_key_press_event)(SummaryView *summaryview, GdkEventKey *event);
	// Whether the list's tree holds the keyboard focus / gets it.
	gboolean (*summary_has_focus)(SummaryView *summaryview);
	void (*summary_grab_focus)(SummaryView *summaryview);
	// The header pane's visibility (display_header_pane).
	void (*messageview_set_header_visibility)(MessageView *messageview, gboolean visible);
};
// Copies the table (NULL clears it). Called by the panes once they exist.
void main_window_set_pane_ops(const MainWindowPaneOps *ops);
const MainWindowPaneOps *main_window_get_pane_ops(void);

struct MainWindow {
	SeparateType type;
	// Layout 0: the horizontal split; 1 and 3: the folder window; 2: the
	// message window.
	GtkWidget *first_slot;
	// Layouts 0 and 1: the vertical split; 2: the horizontal split; 3: the
	// message window.
	GtkWidget *second_slot;

	GtkWidget *window;
	GtkWidget *vbox;
	GtkWidget *menubar;
	GtkWidget *handlebox;  // the plain box holding the toolbar
	GtkWidget *toolbar;

	GtkWidget *get_btn;
	GtkWidget *getall_btn;
	GtkWidget *compose_btn;
	GtkWidget *reply_btn;
	GtkWidget *replyall_btn;
	GtkWidget *fwd_btn;
	GtkWidget *send_btn;
	GtkWidget *prefs_btn;
	GtkWidget *account_btn;
	GtkWidget *next_btn;
	GtkWidget *delete_btn;
	GtkWidget *exec_btn;

	GtkWidget *vbox_body;
	GtkWidget *hbox_stat;
	GtkWidget *statusbar;
	GtkWidget *progressbar;
	GtkWidget *statuslabel;
	GtkWidget *ac_button;
	GtkWidget *ac_label;
	GtkWidget *ac_menu;

	gint mainwin_cid;
	gint folderview_cid;
	gint summaryview_cid;

	ToolbarStyle toolbar_style;

	guint lock_count;
	guint cursor_count;

	FolderView *folderview;
	SummaryView *summaryview;   // NULL until the message list exists
	MessageView *messageview;   // NULL until the message view exists
	HeaderWindow *headerwin;    // NULL until the all-header window exists
	LogWindow *logwin;

	// The places of the message list and the message view: boxes the
	// panes pack their widgets into. Owned by the main window.
	GtkWidget *summary_pane;
	GtkWidget *message_pane;

	ItemFactory *menu_factory;  // of menubar, "<Main>"
};

// Every main window (the program makes one), in creation order.
extern GList *mainwin_list;

// Builds and shows the main window with its panes for the layout. Never
// freed.
MainWindow *main_window_create(SeparateType type);
// Places the panes for the layout and records it (no check of the old one).
void main_window_set_widgets(MainWindow *mainwin, SeparateType type);
// Changes the layout of the shown window; nothing when it is the current one.
void main_window_separation_change(MainWindow *mainwin, SeparateType type);

// Nesting locks: while the lock count is above 0 the account button is
// grey, bit M_UNLOCKED is clear and the close button does nothing. Unlock
// never takes the count below 0.
void main_window_lock(MainWindow *mainwin);
void main_window_unlock(MainWindow *mainwin);
// Nesting watch cursor; normal never goes below 0.
void main_window_cursor_wait(MainWindow *mainwin);
void main_window_cursor_normal(MainWindow *mainwin);

// The state bits computed from plain facts, for main_window_get_current_state
// and the tests. folder is the shown folder or NULL.
MainWindowState main_window_state_compute(guint lock_count, int selection,
					  const FolderItem *folder, gboolean have_account);
MainWindowState main_window_get_current_state(MainWindow *mainwin);

// One row of a sensitivity table: a menu path without underscores (or a
// toolbar button's label) and the bits it needs.
struct MainWindowSensitivity {
	const char *name;
	MainWindowState needs;
};
// The menu table (42 rows) and the toolbar table (one row per button but
// Send, which is never greyed).
const std::vector<MainWindowSensitivity> &main_window_menu_sensitivity(void);
const std::vector<MainWindowSensitivity> &main_window_toolbar_sensitivity(void);
// TRUE exactly when state has every bit of needs.
gboolean main_window_state_allows(MainWindowState state, MainWindowState needs);

// Apply the tables to the menu bar and to the toolbar. Items whose action
// is not built yet stay insensitive whatever the state.
void main_window_set_menu_sensitive(MainWindow *mainwin);
void main_window_set_toolbar_sensitive(MainWindow *mainwin);

// For every main window: account name and title, sensitivity, the Execute
// button (hidden with immediate_execution), the shown message again, the
// header pane's visibility.
void main_window_reflect_prefs_all(void);
// For every main window: the message list's columns again (once the list
// exists).
void main_window_set_summary_column(void);
// For every main window: one item per account of the list (of
// PrefsAccount *), labelled with its name or "Untitled"; an empty list
// leaves the menu empty.
void main_window_set_account_menu(GList *account_list);
// Title "%s - %s" (account name, version) or the version alone; the
// account button shows the name ("Untitled", or "none" without account).
void main_window_show_cur_account(MainWindow *mainwin);

// Store the present sizes / the window position into prefs_common.
void main_window_get_size(MainWindow *mainwin);
void main_window_get_position(MainWindow *mainwin);

// Empties the trash of every store, asking first when ask is set; "No"
// (or closing the question) leaves everything as it is.
void main_window_empty_trash(MainWindow *mainwin, gboolean ask);
// Asks for a mailbox location and adds it as a new MH store.
void main_window_add_mailbox(MainWindow *mainwin);
// The status line text while a store's tree is scanned.
std::string main_window_scan_progress_text(Folder *folder, FolderItem *item);

// Brings the window (and the separate windows) onto the screen and raises it.
void main_window_popup(MainWindow *mainwin);
// One coordinate brought onto a screen of that size: taken modulo the size,
// a negative result made 0.
gint main_window_wrap_coordinate(gint value, gint size);

// The menu bar table, its size, and the paths (without underscores) whose
// actions belong to windows or panes not built yet: those items stay
// insensitive.
const ItemFactoryEntry *main_window_menu_entries(guint *n_entries);
const std::vector<const char *> &main_window_pending_menu_items(void);
// The toolbar buttons not wired yet, by label.
const std::vector<const char *> &main_window_pending_toolbar_buttons(void);

// Built by mainwindow_menu.cpp for main_window_create.
GtkWidget *main_window_menubar_create(MainWindow *mainwin);
void main_window_toolbar_create(MainWindow *mainwin);
// The style of the View menu applied to the toolbar (and stored).
void main_window_toolbar_set_style(MainWindow *mainwin, ToolbarStyle style);
// The status line's account button was pressed: pops up the account menu.
gboolean ac_label_button_pressed(GtkWidget *widget, GdkEventButton *event, gpointer data);
// The account menu's selection is done.
void ac_menu_popup_closed(GtkMenuShell *menu_shell, gpointer data);
