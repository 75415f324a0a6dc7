#pragma once
// The message list: the middle pane of the main window, one row per message
// of the shown folder, with its status line, popup menu and the arrow that
// shows or hides the message view. It owns the MsgInfo records of the shown
// folder until the list is cleared.
//
// The texts, looks, counters, finders and key table are plain code in
// mail/summary_rows.h. Here: the record and its building, showing a folder
// and the cache write (summaryview.cpp); keys, selection, navigation and
// displaying (summaryview_nav.cpp); the reply, save, print, select-all and
// drag actions (summaryview_actions.cpp); row marks, icons and the hooks of
// the marks, sorting and threads (summaryview_marks.cpp); the calls into
// the message view (summaryview_msgview.cpp).

#include <gtk/gtk.h>

#include <vector>

#include "base/prefs_summary_column.h"
#include "mail/summary_rows.h"
#include "ui/mainwindow.h"
#include "widgets/menu.h"

struct MainWindow;
struct FolderView;
struct MessageView;
struct HeaderWindow;
struct ItemFactory;
struct FolderItem;
struct MsgInfo;

enum SortType {
	SORT_NONE = 0,
	SORT_NUMBER = 1,
	SORT_SIZE = 2,
	SORT_DATE = 3,
	SORT_FROM = 4,
	SORT_SUBJECT = 5,
	SORT_LABEL = 7,
	SORT_MARK = 8,
	SORT_UNREAD = 9,
	SORT_MIME = 10
};

// One step of summary_step.
enum SummaryStepType { SUMMARY_STEP_BACKWARD = -1, SUMMARY_STEP_FORWARD = 1 };

struct SummaryView {
	GtkWidget *vbox;
	GtkWidget *scrolled_window;
	GtkWidget *ctree;  // GtkSCTree; row data: the message's MsgInfo (owned by the list)
	GtkWidget *status_hbox;
	GtkWidget *folder_label;
	GtkWidget *selection_label;
	GtkWidget *count_label;
	GtkWidget *toggle_eventbox;
	GtkWidget *toggle_arrow;  // GtkImage: "pan-down" while the view is shown
	GtkWidget *popup_menu;
	GtkWidget *colorlabel_menu;  // NULL until colour labels exist
	ItemFactory *popup_factory;   // "<SummaryView>"

	// Rows commands act on; NULL for none. They follow their rows.
	GtkTreeRowReference *selected;
	GtkTreeRowReference *displayed;

	gboolean message_view_shown;
	gboolean display_on_select;  // one-shot, see summary_select_node

	SummaryColumnState column_state[N_SUMMARY_COLS];  // by display position
	int column_position[N_SUMMARY_COLS];              // by SummaryColumnType

	GdkRGBA marked_color;
	GdkRGBA dim_color;

	int lock_count;

	MainWindow *mainwin;
	FolderView *folderview;
	MessageView *messageview;
	HeaderWindow *headerwin;

	FolderItem *folder_item;

	// new_count, unread_count, total_count, total_size, deleted_count,
	// moved_count, copied_count.
	SummaryCounts counts;

	// Message-ID (a copy, so no key points into a freed record) -> the
	// GtkTreeIter (a copy; the store's iters persist) of the row holding
	// it; the later of two rows with one Message-ID wins. NULL while the
	// list is empty.
	GHashTable *msgid_table;

	GSList *exec_list;        // of MsgInfo; one execution step
	GHashTable *exec_targets; // FolderItem set; one execution step

	SortType sort_key;
	int sort_order;  // 0 ascending, 1 descending

	// A status line refresh waiting for the idle loop (0: none): a range
	// or select-all selects rows one by one, and counting the selection
	// costs a walk over the list.
	guint status_idle;
	// Selected rows, kept by the select and unselect signals (counting
	// them costs a walk over the list).
	int n_selected;
};

// ---- Building and showing (summaryview.cpp) ----

// A new list with its widgets (shown; not yet packed anywhere). Never freed.
SummaryView *summary_create(void);
// After the owner has set mainwin, folderview, messageview, headerwin and
// the colours: icons, fonts, titles, an empty list. Registers the list's
// functions with the main window's pane table.
void summary_init(SummaryView *summaryview);

// Shows the folder (NULL: an empty list). update_cache TRUE reads the folder
// without its cache and does not keep the selection. FALSE when the list is
// locked or the user cancelled the marks prompt; TRUE otherwise, also for an
// empty or unreadable folder.
gboolean summary_show(SummaryView *summaryview, FolderItem *item, gboolean update_cache);
// Frees every row's MsgInfo and resets the pane.
void summary_clear_list(SummaryView *summaryview);
// summary_clear_list, then the popup and toolbar sensitivity and the status line.
void summary_clear_all(SummaryView *summaryview);

void summary_lock(SummaryView *summaryview);
void summary_unlock(SummaryView *summaryview);  // never below 0
gboolean summary_is_locked(SummaryView *summaryview);

SummarySelection summary_get_selection_type(SummaryView *summaryview);
// The shown folder, or NULL.
FolderItem *summary_get_current_folder(SummaryView *summaryview);

// Writes the shown folder's cache and mark file through temporary files:
// 0, or -1 (no folder, no path, a failed write; the old files then stay).
int summary_write_cache(SummaryView *summaryview);

// Rebuilds the list widget from the column settings and shows the same
// folder again.
void summary_set_column_order(SummaryView *summaryview);
// Fills the status line and hands the counts to the folder tree.
void summary_status_show(SummaryView *summaryview);
// The status line and popup sensitivity once the pending events are done
// (one refresh however many rows change before then).
void summary_queue_status_show(SummaryView *summaryview);
// Recounts the counters from the rows.
void summary_update_status(SummaryView *summaryview);
// The popup menu's sensitivity (and first the main window's menus).
void summary_set_menu_sensitive(SummaryView *summaryview);
// Column titles with the sort arrow.
void summary_set_column_titles(SummaryView *summaryview);
// Builds the rows of the list (the rows take the records; the list cells
// themselves stay the caller's).
void summary_set_ctree_from_list(SummaryView *summaryview, GSList *mlist);

// The iter of a row reference; FALSE for NULL or a removed row.
gboolean summary_row_get_iter(SummaryView *summaryview, GtkTreeRowReference *ref,
			      GtkTreeIter *iter);
// The message of a row (NULL without).
MsgInfo *summary_row_get_msg(SummaryView *summaryview, GtkTreeIter *iter);
// The next row in tree order (children first, collapsed ones too), also
// while the store is detached from the view: TRUE with it in *next.
gboolean summary_row_next(SummaryView *summaryview, GtkTreeIter *node, GtkTreeIter *next);
// Replaces *ref with a reference to iter (NULL iter: none).
void summary_row_set(SummaryView *summaryview, GtkTreeRowReference **ref, GtkTreeIter *iter);

// ---- Keys, selection, navigation, display (summaryview_nav.cpp) ----

// The list's rows as the finders of mail/summary_rows.h walk them: tree
// order over every row, backward over the visible ones.
struct SummaryTreeRows {
	using Row = GtkTreeIter;
	SummaryView *sv;
	explicit SummaryTreeRows(SummaryView *s) : sv(s) {}
	bool first(Row *r);
	bool next(const Row &r, Row *n);
	bool last_visible(Row *r);
	bool prev_visible(const Row &r, Row *p);
	const MsgInfo *msg(const Row &r);
};

void summary_select_prev_unread(SummaryView *summaryview);
void summary_select_next_unread(SummaryView *summaryview);
void summary_select_prev_marked(SummaryView *summaryview);
void summary_select_next_marked(SummaryView *summaryview);
void summary_select_prev_labeled(SummaryView *summaryview);
void summary_select_next_labeled(SummaryView *summaryview);
// Selects one row (NULL: nothing): pending events first, its collapsed
// ancestors expanded, scrolled to the middle, focus, displayed when asked.
void summary_select_node(SummaryView *summaryview, GtkTreeIter *node, gboolean display_msg);
// Selects without display the row with that number (nothing without one).
void summary_select_by_msgnum(SummaryView *summaryview, guint msgnum);
// The row's message number, 0 for none.
guint summary_get_msgnum(SummaryView *summaryview, GtkTreeIter *node);

// The finders (mail/summary_rows.h) over the list; start NULL means from
// the top or the bottom. TRUE with the row in *found.
gboolean summary_find_next_unread_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_prev_unread_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_next_marked_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_prev_marked_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_next_labeled_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_prev_labeled_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_next_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_prev_msg(SummaryView *summaryview, GtkTreeIter *start, GtkTreeIter *found);
gboolean summary_find_msg_by_msgnum(SummaryView *summaryview, guint msgnum, GtkTreeIter *found);

// Displays the row's message in the message view (new_window: in a window
// of its own); clears its new and unread flags.
void summary_display_msg(SummaryView *summaryview, GtkTreeIter *row, gboolean new_window);
void summary_redisplay_msg(SummaryView *summaryview);
void summary_open_msg(SummaryView *summaryview);
// Moves the cursor one row; displays when the message view is shown.
void summary_step(SummaryView *summaryview, SummaryStepType type);
// Shows or hides the message view (in the layouts with it under the list).
void summary_toggle_view(SummaryView *summaryview);
// Runs the list's key handler on a key from another pane.
void summary_pass_key_press_event(SummaryView *summaryview, GdkEventKey *event);
// The list's key handler; TRUE when the key was used.
gboolean summary_key_pressed(GtkWidget *widget, GdkEventKey *event, SummaryView *summaryview);
// The signal handlers of the list widget (connected by summaryview.cpp).
void summary_selected(GtkWidget *ctree, GtkTreeIter *row, gint column, SummaryView *summaryview);
void summary_unselected(GtkWidget *ctree, GtkTreeIter *row, gint column, SummaryView *summaryview);
gboolean summary_button_pressed(GtkWidget *ctree, GdkEventButton *event, SummaryView *summaryview);
void summary_open_row(GtkWidget *ctree, SummaryView *summaryview);
gboolean summary_toggle_pressed(GtkWidget *eventbox, GdkEventButton *event, SummaryView *summaryview);
void summary_popup_menu_cb(GtkWidget *ctree, GdkEventButton *event, SummaryView *summaryview);

// ---- Actions (summaryview_actions.cpp) ----

// Reply action 0 to 10 (as summary_reply_args); redraws the row after.
void summary_reply_cb(SummaryView *summaryview, guint action, GtkWidget *widget);
void summary_reedit(SummaryView *summaryview);
void summary_view_source(SummaryView *summaryview);
void summary_show_all_header_cb(SummaryView *summaryview, guint action, GtkWidget *widget);
void summary_add_address(SummaryView *summaryview);
void summary_select_all(SummaryView *summaryview);
void summary_save_as(SummaryView *summaryview);
void summary_print(SummaryView *summaryview);
void summary_start_drag(GtkWidget *widget, gint button, GdkEventMotion *event,
			SummaryView *summaryview);
void summary_drag_data_get(GtkWidget *widget, GdkDragContext *drag_context,
			   GtkSelectionData *selection_data, guint info, guint time,
			   SummaryView *summaryview);
// The popup menu's table and its size.
const ItemFactoryEntry *summary_popup_entries(guint *n_entries);
// Popup paths whose action is not built yet: they stay insensitive.
const std::vector<const char *> &summary_pending_popup_items(void);

// ---- Marks, sorting and threads (summaryview_marks.cpp) ----

// Draws the row's icons, weight and colour from its message's flags.
void summary_set_row_marks(SummaryView *summaryview, GtkTreeIter *row);
// Redraws the selected row.
void summary_set_marks_selected(SummaryView *summaryview);
// A click in the mark or unread column of a single selected row.
void summary_toggle_mark_column(SummaryView *summaryview, GtkTreeIter *row, SummaryColumnType type);
// The marks' commands; until they are built these do nothing.
void summary_mark(SummaryView *summaryview);
void summary_unmark(SummaryView *summaryview);
void summary_mark_as_unread(SummaryView *summaryview);
void summary_mark_as_read(SummaryView *summaryview);
void summary_mark_all_read(SummaryView *summaryview);
void summary_delete(SummaryView *summaryview);
void summary_move_to(SummaryView *summaryview);
void summary_copy_to(SummaryView *summaryview);
void summary_move_selected_to(SummaryView *summaryview, FolderItem *to_folder);
void summary_copy_selected_to(SummaryView *summaryview, FolderItem *to_folder);
// FALSE when nothing ran.
gboolean summary_execute(SummaryView *summaryview);
void summary_sort(SummaryView *summaryview, SortType type);
// Expands or redraws thread roots after a threaded list was built.
void summary_thread_init(SummaryView *summaryview);

// The shared pictures of the rows (made once; owned here).
GdkPixbuf *summary_icon(SummaryUnreadIcon icon);
GdkPixbuf *summary_mark_icon(SummaryMarkIcon icon);
GdkPixbuf *summary_clip_icon(void);

// ---- The message view (summaryview_msgview.cpp) ----
//
// Calls into the message view pane. Until that pane exists they do
// nothing and the message counts as shown without text.

// A local file holding the message (g_free), fetched through its store when
// needed; NULL when it cannot be had.
char *summary_get_message_file(SummaryView *summaryview, MsgInfo *msginfo);
// Prints one message with a checked command line.
void summary_print_msg(SummaryView *summaryview, MsgInfo *msginfo, const char *cmdline);
void summary_msgview_show(SummaryView *summaryview, MsgInfo *msginfo, gboolean new_window);
void summary_msgview_clear(SummaryView *summaryview);
// The text pane scrolls a page (up when up) / a line; FALSE at its end.
gboolean summary_msgview_scroll_page(SummaryView *summaryview, gboolean up);
void summary_msgview_scroll_one_line(SummaryView *summaryview, gboolean up);
// The message view holds nothing that keeps the focus (plain text or no part).
gboolean summary_msgview_gives_focus_back(SummaryView *summaryview);
// The all-header window follows the displayed message while visible.
void summary_headerwin_follow(SummaryView *summaryview, MsgInfo *msginfo);
