#pragma once
// The message list's logic that needs no widget: the texts and look of a
// row, the counters and the status-line texts, the finders over the rows,
// the row chosen after a folder is shown, the key table, the reply kinds,
// and the print command check.
//
// The list widget (ui/summaryview) is a thin layer over these. The finders
// and the row choice are templates over a small tree interface so that
// they run on the GtkSCTree store as well as on a plain tree in the tests.

#include <glib.h>

#include <sys/types.h>

#include <string>

#include "base/prefs_summary_column.h"
#include "mail/procmsg.h"

struct FolderItem;

// ---- Row texts ----

// The date column's buffer: a formatted date is cut (on a character
// boundary) to fit, as the column never shows more.
constexpr size_t SUMMARY_DATE_BUFSIZE = 80;

// The five text columns of one message (mark, unread and MIME columns show
// icons only). UTF-8.
struct SummaryRowTexts {
	std::string number;
	std::string size;
	std::string date;
	std::string from;
	std::string subject;
};

// What the texts depend on besides the message: `enable_swap_from` and the
// current account's address (NULL or empty: no swapping).
struct SummaryTextPrefs {
	gboolean swap_from;
	const char *my_address;
};

// The prefs from prefs_common and cur_account.
SummaryTextPrefs summary_text_prefs_current(void);

// The column texts of a message: number; size in human-readable form; the
// local date in `date_format` when date_t is set, else the stored date text,
// else "(No Date)"; fromname or "(No From)", or "-->" and the To text when
// the From address equals my_address exactly; subject or "(No Subject)".
void summary_set_header(const MsgInfo *msginfo, const SummaryTextPrefs &prefs,
			SummaryRowTexts *texts);

// The text of one column type (the empty string for the icon columns).
const std::string &summary_row_text(const SummaryRowTexts &texts, SummaryColumnType type);

// ---- Row look ----

enum SummaryUnreadIcon { SUMMARY_ICON_NONE = 0, SUMMARY_ICON_NEW, SUMMARY_ICON_UNREAD,
			 SUMMARY_ICON_REPLIED, SUMMARY_ICON_FORWARDED };
enum SummaryMarkIcon { SUMMARY_MARK_NONE = 0, SUMMARY_MARK_DELETED, SUMMARY_MARK_MARKED,
		       SUMMARY_MARK_MOVE, SUMMARY_MARK_COPY };
enum SummaryRowColor { SUMMARY_COLOR_DEFAULT = 0, SUMMARY_COLOR_DIM, SUMMARY_COLOR_MARKED };

// What a row shows of its marks: the unread-column icon, the mark column
// (an icon, or the text "o" for a move and "O" for a copy), the paper clip,
// bold, the foreground and the colour label (0 none, 1 to 7).
struct SummaryRowLook {
	SummaryUnreadIcon unread;
	SummaryMarkIcon mark;
	const char *mark_text;  // "o", "O" or NULL; static
	gboolean clip;
	gboolean bold;
	SummaryRowColor color;
	int label;
};

// The look of a row. collapsed_unread: the row is collapsed, has child
// rows and some row below it holds an unread message. bold_unread is the
// setting of that name.
SummaryRowLook summary_row_look(const MsgInfo *msginfo, gboolean collapsed_unread,
				gboolean bold_unread);

// ---- Counters and the status line ----

// The counters of the list. total_size is 64-bit: a large folder's sum of
// sizes passes 2 GB.
struct SummaryCounts {
	int new_count, unread_count, total_count;
	gint64 total_size;
	int deleted_count, moved_count, copied_count;
};

// Adds one row as the building of the rows counts it (new, unread, deleted,
// total, size).
void summary_counts_add_new_row(SummaryCounts *counts, const MsgInfo *msginfo);
// Adds one row as a recount does (the above plus moved and copied).
void summary_counts_add_row(SummaryCounts *counts, const MsgInfo *msginfo);

// The selection label: "N item(s) selected (size)" when n > 0, then the
// pending marks ("    1 deleted, 3 moved, 2 copied"), each part present only
// when its count is above 0. Translated.
std::string summary_selection_text(int n_selected, gint64 selected_size,
				   const SummaryCounts &counts);
// The count label; local stores (MH, mbox, maildir) also show the total
// size. Translated.
std::string summary_count_text(const SummaryCounts &counts, gboolean local);
// The folder label: the folder's path, for a news folder its last
// component. Empty for none.
std::string summary_folder_text(const FolderItem *item);
// TRUE for the stores the count label shows a size for.
gboolean summary_folder_is_local(const FolderItem *item);

// ---- Finders ----
//
// The finders walk a tree given by L, which provides: a copyable Row type;
// bool first(Row *) (the first row in tree order); bool next(const Row &,
// Row *) (tree order: each parent before its children, collapsed rows
// included); bool last_visible(Row *); bool prev_visible(const Row &, Row *)
// (the visible row above, for a visible row); const MsgInfo *msg(const Row &)
// (NULL for a row without a message). Each returns TRUE with the row in
// *found. start may be NULL.

template <typename L, typename Pred>
bool summary_find_forward(L &l, const typename L::Row *start, bool from_next, Pred pred,
			  typename L::Row *found)
{
	typename L::Row r;
	if (start) {
		r = *start;
		if (from_next && !l.next(*start, &r))
			return false;
	} else if (!l.first(&r)) {
		return false;
	}
	for (;;) {
		const MsgInfo *m = l.msg(r);
		if (m && pred(m)) {
			*found = r;
			return true;
		}
		typename L::Row n;
		if (!l.next(r, &n))
			return false;
		r = n;
	}
}

template <typename L, typename Pred>
bool summary_find_backward(L &l, const typename L::Row *start, bool from_prev, Pred pred,
			   typename L::Row *found)
{
	typename L::Row r;
	if (start) {
		r = *start;
		if (from_prev && !l.prev_visible(*start, &r))
			return false;
	} else if (!l.last_visible(&r)) {
		return false;
	}
	for (;;) {
		const MsgInfo *m = l.msg(r);
		if (m && pred(m)) {
			*found = r;
			return true;
		}
		typename L::Row p;
		if (!l.prev_visible(r, &p))
			return false;
		r = p;
	}
}

inline bool summary_msg_is_unread(const MsgInfo *m) { return MSG_IS_UNREAD(m->flags); }
inline bool summary_msg_is_marked(const MsgInfo *m) { return MSG_IS_MARKED(m->flags); }
inline bool summary_msg_is_labeled(const MsgInfo *m) { return MSG_GET_COLORLABEL_VALUE(m->flags) != 0; }
inline bool summary_msg_not_deleted(const MsgInfo *m) { return !MSG_IS_DELETED(m->flags); }

// Unread: from the start row itself (or the first row) forward in tree
// order / from the start row itself (or the last visible row) backward over
// the visible rows.
template <typename L>
bool summary_rows_find_next_unread(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_forward(l, start, false, summary_msg_is_unread, found); }
template <typename L>
bool summary_rows_find_prev_unread(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_backward(l, start, false, summary_msg_is_unread, found); }
// Marked and labelled: from the row after / the visible row before the start
// row (or the first / last visible row).
template <typename L>
bool summary_rows_find_next_marked(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_forward(l, start, true, summary_msg_is_marked, found); }
template <typename L>
bool summary_rows_find_prev_marked(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_backward(l, start, true, summary_msg_is_marked, found); }
template <typename L>
bool summary_rows_find_next_labeled(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_forward(l, start, true, summary_msg_is_labeled, found); }
template <typename L>
bool summary_rows_find_prev_labeled(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_backward(l, start, true, summary_msg_is_labeled, found); }
// Not marked for deletion: from the start row itself, either way.
template <typename L>
bool summary_rows_find_next_msg(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_forward(l, start, false, summary_msg_not_deleted, found); }
template <typename L>
bool summary_rows_find_prev_msg(L &l, const typename L::Row *start, typename L::Row *found)
{ return summary_find_backward(l, start, false, summary_msg_not_deleted, found); }
// The first row in tree order with that number.
template <typename L>
bool summary_rows_find_by_msgnum(L &l, guint msgnum, typename L::Row *found)
{
	return summary_find_forward(l, (const typename L::Row *)nullptr, false,
				    [msgnum](const MsgInfo *m) { return m->msgnum == msgnum; }, found);
}

// ---- The row chosen after a show ----

struct SummaryShowChoice {
	bool have_displayed;  // refresh: the row that stays displayed
	bool have_selected;
	bool display;         // show the selected row's message
};

// After rows are built: for a refresh, the row with the remembered displayed
// number stays displayed and the row with the remembered selected number is
// selected (numbers 0: none); otherwise, or when that row is gone, the first
// unread row (tree order, collapsed threads included), else the last visible
// row. Only a show that is not a refresh displays, and only with
// open_unread_on_enter.
template <typename L>
SummaryShowChoice summary_rows_choose_after_show(L &l, bool refresh, guint selected_num,
						 guint displayed_num, bool open_unread_on_enter,
						 typename L::Row *selected,
						 typename L::Row *displayed)
{
	SummaryShowChoice c = {false, false, false};
	if (refresh) {
		if (displayed_num)
			c.have_displayed = summary_rows_find_by_msgnum(l, displayed_num, displayed);
		if (selected_num)
			c.have_selected = summary_rows_find_by_msgnum(l, selected_num, selected);
	}
	if (!c.have_selected) {
		c.have_selected = summary_rows_find_next_unread(l, (const typename L::Row *)nullptr,
								selected);
		if (!c.have_selected)
			c.have_selected = l.last_visible(selected);
		c.display = c.have_selected && !refresh && open_unread_on_enter;
	}
	return c;
}

// ---- Keys ----

// Key symbols and modifier bits as the toolkit's key events carry them (the
// X11 keysym values; the list widget checks they agree).
constexpr guint SUMMARY_KEY_SPACE_SYM = 0x0020;
constexpr guint SUMMARY_KEY_BACKSPACE_SYM = 0xff08;
constexpr guint SUMMARY_KEY_RETURN_SYM = 0xff0d;
constexpr guint SUMMARY_KEY_ESCAPE_SYM = 0xff1b;
constexpr guint SUMMARY_KEY_LEFT_SYM = 0xff51;
constexpr guint SUMMARY_KEY_DELETE_SYM = 0xffff;
constexpr guint SUMMARY_CONTROL_MASK = 1U << 2;
constexpr guint SUMMARY_MOD1_MASK = 1U << 3;

enum SummaryKeyAction {
	SUMMARY_KEY_PASS = 0,      // not ours: the list widget handles it
	SUMMARY_KEY_IGNORE,        // ours, but nothing to do now
	SUMMARY_KEY_EMPTY_TRASH,
	SUMMARY_KEY_GOTO_FOLDER,
	SUMMARY_KEY_EXIT,
	SUMMARY_KEY_COMPOSE,
	SUMMARY_KEY_FOCUS_FOLDERVIEW,
	SUMMARY_KEY_SPACE,
	SUMMARY_KEY_BACKSPACE,
	SUMMARY_KEY_RETURN,         // scroll down one line, or display
	SUMMARY_KEY_RETURN_UP,      // with Mod1: scroll up one line, or display
	SUMMARY_KEY_MARK_UNREAD,
	SUMMARY_KEY_MARK,
	SUMMARY_KEY_REPLY,          // with reply_action
	SUMMARY_KEY_STEP_FORWARD,
	SUMMARY_KEY_STEP_BACKWARD,
	SUMMARY_KEY_UNMARK,
	SUMMARY_KEY_TOGGLE_VIEW,
	SUMMARY_KEY_EXECUTE,
	SUMMARY_KEY_DELETE,
	SUMMARY_KEY_MOVE,
	SUMMARY_KEY_COPY,
	SUMMARY_KEY_SAVE_AS
};

struct SummaryKeyDecision {
	SummaryKeyAction action;
	int reply_action;       // for SUMMARY_KEY_REPLY
	gboolean stop_emission; // the list's own handling of the key stops
};

// The keys that need no selection (keyval and GdkModifierType state as in
// the key event). SUMMARY_KEY_PASS: go on with the selection step.
SummaryKeyDecision summary_key_step1(guint keyval, guint state, gboolean mainwin_unlocked);
// The keys that act on the selection. SUMMARY_KEY_PASS: left to the widget.
SummaryKeyDecision summary_key_step3(guint keyval, guint state, gboolean mainwin_unlocked);

// ---- Reply kinds ----

enum SummaryReplyKind { SUMMARY_REPLY_INVALID = 0, SUMMARY_REPLY, SUMMARY_FORWARD,
			SUMMARY_FORWARD_AS_ATTACHMENT };

struct SummaryReplyArgs {
	SummaryReplyKind kind;
	gboolean quote, to_all, to_sender;
};

// The compose call of reply action 0 to 10; any other value is
// SUMMARY_REPLY_INVALID. reply_with_quote is the setting of that name.
SummaryReplyArgs summary_reply_args(int action, gboolean reply_with_quote);

// ---- Printing ----

// TRUE when the line's first "%" is followed by "s" and no further "%"
// follows.
gboolean summary_print_command_valid(const char *cmdline);
