// The interactive side of the message list: the row-selection handler,
// mouse buttons, keys, the finders and the searches with their questions,
// selecting, displaying, stepping and showing or hiding the message view.
#include "ui/summaryview.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "mail/folder.h"
#include "mail/procmsg.h"
#include "ui/folderview.h"
#include "ui/main.h"
#include "ui/mainwindow.h"
#include "widgets/alertpanel.h"
#include "widgets/gtksctree.h"
#include "widgets/gtkutils.h"

// The key decision functions receive event->keyval and event->state untranslated from
// summary_key_pressed, so the SUMMARY_ constants must equal GDK's values. A mismatch stops the
// build here.
static_assert(SUMMARY_KEY_SPACE_SYM == GDK_KEY_space);
static_assert(SUMMARY_KEY_BACKSPACE_SYM == GDK_KEY_BackSpace);
static_assert(SUMMARY_KEY_RETURN_SYM == GDK_KEY_Return);
static_assert(SUMMARY_KEY_ESCAPE_SYM == GDK_KEY_Escape);
static_assert(SUMMARY_KEY_LEFT_SYM == GDK_KEY_Left);
static_assert(SUMMARY_KEY_DELETE_SYM == GDK_KEY_Delete);
static_assert(SUMMARY_CONTROL_MASK == GDK_CONTROL_MASK);
static_assert(SUMMARY_MOD1_MASK == GDK_MOD1_MASK);

namespace {

GtkSCTree *sctree(SummaryView *sv)
{
	return GTK_SCTREE(sv->ctree);
}

GtkTreeModel *model_of(SummaryView *sv)
{
	return GTK_TREE_MODEL(gtk_sctree_get_store(sctree(sv)));
}

GtkTreeView *view_of(SummaryView *sv)
{
	return GTK_TREE_VIEW(sv->ctree);
}

// Handlers run inside this call and may change the list or its selection. An iterator taken before
// it has to be fetched again afterwards, which is what KeptRow is for.
void pump_events(void)
{
	while (gtk_events_pending())
		gtk_main_iteration();
}

// The rows are compared by the iterators' user_data, so both must belong to the same model. A
// reference that no longer yields a row gives false.
bool same_row(SummaryView *sv, GtkTreeRowReference *ref, GtkTreeIter *iter)
{
	GtkTreeIter it;
	if (!summary_row_get_iter(sv, ref, &it))
		return false;
	return it.user_data == iter->user_data;
}

// A row kept across a pending-events loop, which may change the list.
struct KeptRow {
	SummaryView *sv;
	GtkTreeRowReference *ref = nullptr;
	KeptRow(SummaryView *s, GtkTreeIter *iter) : sv(s) { summary_row_set(sv, &ref, iter); }
	~KeptRow()
	{
		if (ref)
			gtk_tree_row_reference_free(ref);
	}
	bool get(GtkTreeIter *iter) { return summary_row_get_iter(sv, ref, iter); }
};

bool folder_is_reedit(FolderItem *item)
{
	return item && (item->stype == F_OUTBOX || item->stype == F_DRAFT || item->stype == F_QUEUE);
}

}  // namespace

// ---- Rows for the finders ----

bool SummaryTreeRows::first(Row *r)
{
	return gtk_tree_model_get_iter_first(model_of(sv), r);
}

bool SummaryTreeRows::next(const Row &r, Row *n)
{
	Row copy = r;
	return summary_row_next(sv, &copy, n);
}

namespace {

// The last visible row of the subtree whose root r is visible.
void descend_last_visible(SummaryView *sv, GtkTreeIter *r)
{
	GtkTreeModel *model = model_of(sv);
	for (;;) {
		// Takes the last child at each level for as long as the row is expanded. With A expanded
		// over B and a collapsed C, a start at A ends at C; with A collapsed it stays at A.
		int n = gtk_tree_model_iter_n_children(model, r);
		if (n == 0 || !gtk_sctree_is_expanded(sctree(sv), r))
			return;
		GtkTreeIter child;
		if (!gtk_tree_model_iter_nth_child(model, &child, r, n - 1))
			return;
		*r = child;
	}
}

}  // namespace

bool SummaryTreeRows::last_visible(Row *r)
{
	GtkTreeModel *model = model_of(sv);
	int n = gtk_tree_model_iter_n_children(model, nullptr);
	if (n == 0 || !gtk_tree_model_iter_nth_child(model, r, nullptr, n - 1))
		return false;
	descend_last_visible(sv, r);
	return true;
}

// Goes up one row as drawn. With A expanded over B and C, and D below A: D gives C, C gives B, B
// gives A, and A gives false.
bool SummaryTreeRows::prev_visible(const Row &r, Row *p)
{
	GtkTreeModel *model = model_of(sv);
	Row prev = r;
	if (gtk_tree_model_iter_previous(model, &prev)) {
		descend_last_visible(sv, &prev);
		*p = prev;
		return true;
	}
	// A failed gtk_tree_model_iter_previous leaves its iterator invalid, so prev is of no use here
	// and the parent lookup starts again from r.
	Row child = r;
	return gtk_tree_model_iter_parent(model, p, &child);
}

const MsgInfo *SummaryTreeRows::msg(const Row &r)
{
	Row copy = r;
	return summary_row_get_msg(sv, &copy);
}

// ---- Finders ----

#define SUMMARY_FINDER(name, rows_fn)                                                     \
	gboolean name(SummaryView *sv, GtkTreeIter *start, GtkTreeIter *found)            \
	{                                                                                 \
		return_val_if_fail(sv != nullptr && found != nullptr, FALSE);             \
		SummaryTreeRows rows(sv);                                                 \
		return rows_fn(rows, start, found) ? TRUE : FALSE;                        \
	}

// One finder per line, wrapping a row search over SummaryTreeRows. start may be null, as
// run_search passes it when no row is selected; found holds a row only after TRUE.
SUMMARY_FINDER(summary_find_next_unread_msg, summary_rows_find_next_unread)
SUMMARY_FINDER(summary_find_prev_unread_msg, summary_rows_find_prev_unread)
SUMMARY_FINDER(summary_find_next_marked_msg, summary_rows_find_next_marked)
SUMMARY_FINDER(summary_find_prev_marked_msg, summary_rows_find_prev_marked)
SUMMARY_FINDER(summary_find_next_labeled_msg, summary_rows_find_next_labeled)
SUMMARY_FINDER(summary_find_prev_labeled_msg, summary_rows_find_prev_labeled)
SUMMARY_FINDER(summary_find_next_msg, summary_rows_find_next_msg)
SUMMARY_FINDER(summary_find_prev_msg, summary_rows_find_prev_msg)

#undef SUMMARY_FINDER

gboolean summary_find_msg_by_msgnum(SummaryView *sv, guint msgnum, GtkTreeIter *found)
{
	return_val_if_fail(sv != nullptr && found != nullptr, FALSE);
	SummaryTreeRows rows(sv);
	return summary_rows_find_by_msgnum(rows, msgnum, found) ? TRUE : FALSE;
}

guint summary_get_msgnum(SummaryView *sv, GtkTreeIter *node)
{
	if (!node)
		return 0;
	MsgInfo *m = summary_row_get_msg(sv, node);
	return m ? m->msgnum : 0;
}

void summary_select_by_msgnum(SummaryView *sv, guint msgnum)
{
	GtkTreeIter node;
	if (summary_find_msg_by_msgnum(sv, msgnum, &node))
		summary_select_node(sv, &node, FALSE);
}

// ---- Selecting ----

void summary_select_node(SummaryView *sv, GtkTreeIter *node, gboolean display_msg)
{
	if (!node)
		return;
	KeptRow kept(sv, node);
	pump_events();
	GtkTreeIter iter;
	if (!kept.get(&iter))
		return;

	// A row inside a collapsed thread has no place to scroll to, so its parents are opened first.
	// The 0.5 then aims for mid-height.
	gtkut_ctree_expand_parent_all(view_of(sv), &iter);
	GtkTreePath *path = gtk_tree_model_get_path(model_of(sv), &iter);
	gtk_tree_view_scroll_to_cell(view_of(sv), path, nullptr, TRUE, 0.5, 0.0);
	gtk_tree_path_free(path);
	gtk_widget_grab_focus(sv->ctree);
	// The new row has to be counted as the first one: with n_selected above one, summary_selected
	// would drop the display request.
	gtk_sctree_unselect_all(sctree(sv));
	// Set after pump_events, because a selection or key press handled in there resets the flag.
	sv->display_on_select = display_msg;
	gtk_sctree_select(sctree(sv), &iter);
}

// Records the first selected row, toggles a mark if the click fell on a mark column, and displays
// the message if display_on_select asks for it. Further rows of a multiple selection raise the
// count and cancel the display, so sv->selected stays at the first.
void summary_selected(GtkWidget *ctree, GtkTreeIter *row, gint column, SummaryView *sv)
{
	summary_queue_status_show(sv);

	sv->n_selected++;
	if (sv->n_selected > 1) {
		sv->display_on_select = FALSE;
		return;
	}

	summary_row_set(sv, &sv->selected, row);
	// A column out of range toggles no mark, and column_state is not indexed with it.
	if (column >= 0 && column < N_SUMMARY_COLS) {
		SummaryColumnType type = sv->column_state[column].type;
		if (type == COL_MARK || type == COL_UNREAD)
			summary_toggle_mark_column(sv, row, type);
	}

	if (sv->display_on_select)
		summary_display_msg(sv, row, FALSE);
	sv->display_on_select = FALSE;
}

void summary_unselected(GtkWidget *ctree, GtkTreeIter *row, gint column, SummaryView *sv)
{
	if (sv->n_selected > 0)
		sv->n_selected--;
}

// Decides whether the selection that follows displays its message. The middle button asks for that
// regardless; the left one does so while the message view is open and emulate_emacs is off. FALSE
// lets the tree go on with the click.
gboolean summary_button_pressed(GtkWidget *ctree, GdkEventButton *event, SummaryView *sv)
{
	if (!event || event->type != GDK_BUTTON_PRESS)
		return FALSE;
	if (event->button == 2)
		sv->display_on_select = TRUE;
	else if (event->button == 1)
		sv->display_on_select = !prefs_common.emulate_emacs && sv->message_view_shown;
	return FALSE;
}

void summary_popup_menu_cb(GtkWidget *ctree, GdkEventButton *event, SummaryView *sv)
{
	gtk_menu_popup_at_pointer(GTK_MENU(sv->popup_menu), (GdkEvent *)event);
}

void summary_open_row(GtkWidget *ctree, SummaryView *sv)
{
	if (folder_is_reedit(sv->folder_item))
		summary_reedit(sv);
	else
		summary_open_msg(sv);
	sv->display_on_select = FALSE;
}

gboolean summary_toggle_pressed(GtkWidget *eventbox, GdkEventButton *event, SummaryView *sv)
{
	if (!event)
		return FALSE;
	GtkTreeIter sel;
	// summary_display_msg opens a hidden view itself and fills it, whereas a plain toggle would
	// open the view without loading the selected message.
	if (!sv->message_view_shown && summary_row_get_iter(sv, sv->selected, &sel))
		summary_display_msg(sv, &sel, FALSE);
	else
		summary_toggle_view(sv);
	return FALSE;
}

// ---- Displaying ----

void summary_display_msg(SummaryView *sv, GtkTreeIter *row, gboolean new_window)
{
	// The lock is held from before the first pump_events to the end, so that events handled
	// meanwhile cannot start a second display. Each early return after summary_lock therefore has
	// to unlock. Once the message file is found, the new and unread flags are cleared.
	return_if_fail(sv != nullptr);
	// Code that wants the same row loaded again must first empty sv->displayed, as
	// summary_redisplay_msg and select_found do.
	if (!new_window && row && same_row(sv, sv->displayed, row))
		return;
	return_if_fail(row != NULL);
	if (summary_is_locked(sv))
		return;

	summary_lock(sv);
	if (sv->mainwin && sv->mainwin->statusbar)
		gtk_statusbar_pop(GTK_STATUSBAR(sv->mainwin->statusbar), sv->mainwin->summaryview_cid);
	KeptRow kept(sv, row);
	pump_events();
	GtkTreeIter iter;
	MsgInfo *msginfo = kept.get(&iter) ? summary_row_get_msg(sv, &iter) : nullptr;
	if (!msginfo) {
		summary_unlock(sv);
		return;
	}

	// The path itself is not used. Getting one shows that the message file can be had, before
	// flags and counts change.
	char *file = summary_get_message_file(sv, msginfo);
	if (!file) {
		summary_unlock(sv);
		return;
	}
	g_free(file);

	// The flags decide which counters drop, so they are cleared afterwards. A message both new and
	// unread takes 3 new and 10 unread to 2 and 9; the checks keep the counters from going below
	// zero.
	if (MSG_IS_NEW(msginfo->flags) || MSG_IS_UNREAD(msginfo->flags)) {
		if (MSG_IS_NEW(msginfo->flags) && sv->counts.new_count > 0)
			sv->counts.new_count--;
		if (MSG_IS_UNREAD(msginfo->flags) && sv->counts.unread_count > 0)
			sv->counts.unread_count--;
		MSG_UNSET_PERM_FLAGS(msginfo->flags, MSG_NEW | MSG_UNREAD);
		summary_set_row_marks(sv, &iter);
		summary_status_show(sv);
	}

	if (new_window) {
		summary_msgview_show(sv, msginfo, TRUE);
	} else {
		summary_row_set(sv, &sv->displayed, &iter);
		if (!sv->message_view_shown)
			summary_toggle_view(sv);
		summary_msgview_show(sv, msginfo, FALSE);
		if (summary_msgview_gives_focus_back(sv))
			gtk_widget_grab_focus(sv->ctree);
		// Opening the pane can change the height of the list, so pending events run before the
		// row, if it still exists, is moved off the edge.
		pump_events();
		if (kept.get(&iter))
			gtkut_ctree_node_move_if_on_the_edge(view_of(sv), &iter);
	}

	summary_headerwin_follow(sv, msginfo);
	summary_unlock(sv);
}

void summary_redisplay_msg(SummaryView *sv)
{
	GtkTreeIter node;
	if (summary_row_get_iter(sv, sv->displayed, &node)) {
		summary_row_set(sv, &sv->displayed, nullptr);
		summary_display_msg(sv, &node, FALSE);
	}
}

void summary_open_msg(SummaryView *sv)
{
	GtkTreeIter node;
	if (summary_row_get_iter(sv, sv->selected, &node))
		summary_display_msg(sv, &node, TRUE);
}

// ---- Stepping and the view ----

void summary_step(SummaryView *sv, SummaryStepType type)
{
	if (type == SUMMARY_STEP_FORWARD) {
		GtkTreeIter sel, next;
		// The next row may lie in a collapsed thread, where a step over visible rows would pass it
		// by, so its parents are opened first.
		if (summary_row_get_iter(sv, sv->selected, &sel) &&
		    summary_row_next(sv, &sel, &next))
			gtkut_ctree_expand_parent_all(view_of(sv), &next);
	}
	sv->display_on_select = sv->message_view_shown;
	gtk_sctree_step(sctree(sv), type == SUMMARY_STEP_FORWARD ? 1 : -1, 0);
	sv->display_on_select = FALSE;
}

void summary_toggle_view(SummaryView *sv)
{
	MainWindow *mw = sv->mainwin;
	// Under the other layouts the call does nothing and message_view_shown keeps its value.
	if (mw && mw->type != SEPARATE_NONE && mw->type != SEPARATE_FOLDER)
		return;

	if (sv->message_view_shown) {
		if (mw && mw->message_pane)
			gtk_widget_hide(mw->message_pane);
		sv->message_view_shown = FALSE;
		// A hidden pane counts as displaying nothing. Otherwise choosing the same row again would
		// meet the early return in summary_display_msg.
		summary_row_set(sv, &sv->displayed, nullptr);
		gtk_image_set_from_icon_name(GTK_IMAGE(sv->toggle_arrow), "pan-up-symbolic",
					     GTK_ICON_SIZE_MENU);
	} else {
		if (mw && mw->message_pane)
			gtk_widget_show(mw->message_pane);
		sv->message_view_shown = TRUE;
		gtk_image_set_from_icon_name(GTK_IMAGE(sv->toggle_arrow), "pan-down-symbolic",
					     GTK_ICON_SIZE_MENU);
	}
	gtk_widget_grab_focus(sv->ctree);
}

// ---- Searching ----

namespace {

typedef gboolean (*Finder)(SummaryView *, GtkTreeIter *, GtkTreeIter *);

struct Search {
	Finder find;
	const char *title;
	const char *question;
	const char *none;
	bool again_from_end;  // "Yes" searches from the last visible row, else from the first
	bool next_folder;     // "Yes" goes to the next folder with unread mail
};

void select_found(SummaryView *sv, GtkTreeIter *found)
{
	gtkut_ctree_expand_parent_all(view_of(sv), found);
	// Forgetting the displayed row makes summary_display_msg load the hit even when it is already
	// in the pane.
	if (same_row(sv, sv->displayed, found))
		summary_row_set(sv, &sv->displayed, nullptr);
	summary_select_node(sv, found, TRUE);
}

// Searches from the selected row, or without a start if there is none. After a miss, any answer
// but "Yes" ends it. "Yes" either hands over to the folder list or searches once more without a
// start, and a second miss brings the notice.
void run_search(SummaryView *sv, const Search &s)
{
	GtkTreeIter start, found;
	bool have_start = summary_row_get_iter(sv, sv->selected, &start);
	if (s.find(sv, have_start ? &start : nullptr, &found)) {
		select_found(sv, &found);
		return;
	}
	AlertValue val = alertpanel(gettext(s.title), gettext(s.question), _("Yes"), _("No"),
				    nullptr);
	if (val != ALERT_BUTTON1)
		return;
	if (s.next_folder) {
		if (sv->folderview)
			folderview_select_next_unread(sv->folderview);
		return;
	}
	// A fresh start: from the bottom or from the top.
	if (s.find(sv, nullptr, &found))
		select_found(sv, &found);
	else
		alertpanel_notice("%s", gettext(s.none));
}

}  // namespace

void summary_select_prev_unread(SummaryView *sv)
{
	run_search(sv, {summary_find_prev_unread_msg, N_("No more unread messages"),
			N_("No unread message found. Search from the end?"),
			N_("No unread messages."), true, false});
}

void summary_select_next_unread(SummaryView *sv)
{
	run_search(sv, {summary_find_next_unread_msg, N_("No more unread messages"),
			N_("No unread message found. Go to next folder?"),
			N_("No unread messages."), false, true});
}

void summary_select_prev_marked(SummaryView *sv)
{
	run_search(sv, {summary_find_prev_marked_msg, N_("No more marked messages"),
			N_("No marked message found. Search from the end?"),
			N_("No marked messages."), true, false});
}

void summary_select_next_marked(SummaryView *sv)
{
	run_search(sv, {summary_find_next_marked_msg, N_("No more marked messages"),
			N_("No marked message found. Search from the beginning?"),
			N_("No marked messages."), false, false});
}

void summary_select_prev_labeled(SummaryView *sv)
{
	run_search(sv, {summary_find_prev_labeled_msg, N_("No more labeled messages"),
			N_("No labeled message found. Search from the end?"),
			N_("No labeled messages."), true, false});
}

void summary_select_next_labeled(SummaryView *sv)
{
	run_search(sv, {summary_find_next_labeled_msg, N_("No more labeled messages"),
			N_("No labeled message found. Search from the beginning?"),
			N_("No labeled messages."), false, false});
}

// ---- Keys ----

namespace {

// The actions of one decided key; FALSE leaves the key to the widget.
gboolean run_key(SummaryView *sv, const SummaryKeyDecision &d)
{
	MainWindow *mw = sv->mainwin;
	GtkTreeIter sel;
	bool have_sel = summary_row_get_iter(sv, sv->selected, &sel);
	bool sel_displayed = have_sel && same_row(sv, sv->displayed, &sel);

	switch (d.action) {
	case SUMMARY_KEY_PASS:
		return FALSE;
	case SUMMARY_KEY_IGNORE:
		break;
	case SUMMARY_KEY_EMPTY_TRASH:
		if (mw)
			main_window_empty_trash(mw, TRUE);
		break;
	case SUMMARY_KEY_GOTO_FOLDER:
		// Needs the folder selection dialog, not built yet.
		break;
	case SUMMARY_KEY_EXIT:
		app_exit_cb(mw, 0, nullptr);
		break;
	case SUMMARY_KEY_COMPOSE:
		// Needs the compose window, not built yet.
		break;
	case SUMMARY_KEY_FOCUS_FOLDERVIEW:
		if (sv->folderview && sv->folderview->ctree)
			gtk_widget_grab_focus(sv->folderview->ctree);
		break;
	case SUMMARY_KEY_SPACE:
		// Space reads on: it pages through the displayed message, and when the scroll returns
		// FALSE it goes to the next unread one. A selected row not yet displayed is displayed
		// first.
		if (sel_displayed) {
			if (!summary_msgview_scroll_page(sv, FALSE))
				summary_select_next_unread(sv);
		} else if (have_sel) {
			summary_display_msg(sv, &sel, FALSE);
		}
		break;
	case SUMMARY_KEY_BACKSPACE:
		summary_msgview_scroll_page(sv, TRUE);
		break;
	case SUMMARY_KEY_RETURN:
	case SUMMARY_KEY_RETURN_UP:
		if (sel_displayed)
			summary_msgview_scroll_one_line(sv, d.action == SUMMARY_KEY_RETURN_UP);
		else if (have_sel)
			summary_display_msg(sv, &sel, FALSE);
		break;
	case SUMMARY_KEY_MARK_UNREAD: summary_mark_as_unread(sv); break;
	case SUMMARY_KEY_MARK: summary_mark(sv); break;
	case SUMMARY_KEY_REPLY: summary_reply_cb(sv, (guint)d.reply_action, nullptr); break;
	case SUMMARY_KEY_STEP_FORWARD: summary_step(sv, SUMMARY_STEP_FORWARD); break;
	case SUMMARY_KEY_STEP_BACKWARD: summary_step(sv, SUMMARY_STEP_BACKWARD); break;
	case SUMMARY_KEY_UNMARK: summary_unmark(sv); break;
	case SUMMARY_KEY_TOGGLE_VIEW:
		if (!sv->message_view_shown && have_sel)
			summary_display_msg(sv, &sel, FALSE);
		else
			summary_toggle_view(sv);
		break;
	case SUMMARY_KEY_EXECUTE: summary_execute(sv); break;
	case SUMMARY_KEY_DELETE: summary_delete(sv); break;
	case SUMMARY_KEY_MOVE: summary_move_to(sv); break;
	case SUMMARY_KEY_COPY: summary_copy_to(sv); break;
	case SUMMARY_KEY_SAVE_AS: summary_save_as(sv); break;
	}
	// TRUE even if the action found nothing to do, so that the tree does not handle the key as
	// well.
	return TRUE;
}

}  // namespace

// Decides a key in two rounds. summary_key_step1 comes first and needs no selected row; if it
// passes, a row is selected where none was and summary_key_step3 decides. FALSE leaves the key to
// the widget.
gboolean summary_key_pressed(GtkWidget *widget, GdkEventKey *event, SummaryView *sv)
{
	// A press that selected nothing must not leave the one-shot display
	// behind for the cursor keys.
	sv->display_on_select = FALSE;
	if (!event || summary_is_locked(sv))
		return FALSE;

	const gboolean unlocked = !sv->mainwin || sv->mainwin->lock_count == 0;
	SummaryKeyDecision d = summary_key_step1(event->keyval, event->state, unlocked);
	if (d.action != SUMMARY_KEY_PASS) {
		// widget is null for a key handed over by summary_pass_key_press_event, and then there is
		// no emission on the list to stop.
		if (d.stop_emission && widget)
			g_signal_stop_emission_by_name(widget, "key-press-event");
		return run_key(sv, d);
	}

	GtkTreeIter sel;
	// The first row is selected so that the actions below have one to work on; run_key reads the
	// selection afresh. An empty list gives up the key.
	if (!summary_row_get_iter(sv, sv->selected, &sel)) {
		GtkTreeIter first;
		if (!gtk_tree_model_get_iter_first(model_of(sv), &first))
			return FALSE;
		gtk_sctree_select(sctree(sv), &first);
	}

	d = summary_key_step3(event->keyval, event->state, unlocked);
	if (d.action == SUMMARY_KEY_PASS)
		return FALSE;
	if (d.stop_emission && widget)
		g_signal_stop_emission_by_name(widget, "key-press-event");
	return run_key(sv, d);
}

void summary_pass_key_press_event(SummaryView *sv, GdkEventKey *event)
{
	return_if_fail(sv != nullptr);
	summary_key_pressed(nullptr, event, sv);
}
