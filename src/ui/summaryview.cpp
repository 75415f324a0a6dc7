// The message list's record, its widgets, showing a folder, building the
// rows, the status line, the column titles, the popup sensitivity and the
// writing of the cache and mark files.
#include "ui/summaryview.h"

#include <cstring>
#include <string>

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/procmsg.h"
#include "ui/folderview.h"
#include "ui/icons.h"
#include "ui/mainwindow.h"
#include "widgets/alertpanel.h"
#include "widgets/gtksctree.h"
#include "widgets/gtkutils.h"
#include "widgets/menu.h"

namespace {

// Loads a folder's messages into a tree widget and keeps the counts, status line, column titles
// and popup in step with it. summary_show drives this: it saves the old rows through
// summary_write_cache, empties the list, fetches the new messages, has summary_set_ctree_from_list
// build them flat or threaded, then picks a row and refreshes the labels. Each row carries its
// MsgInfo, and summary_clear_list frees these along with the rows, so a list must be cleared
// before it is filled again. The lock count in the shared SummaryView record keeps a second
// summary_show out while one runs.
const char *const col_label[N_SUMMARY_COLS] = {
	N_("M"), N_("U"), nullptr, N_("Subject"), N_("From"), N_("Date"), N_("Size"), N_("No."),
};

// Indexed by column type, not by position on screen, in the same order as col_label. SORT_NONE is
// not in it, so an unsorted list gets no arrow in summary_set_column_titles.
const SortType sort_by[N_SUMMARY_COLS] = {
	SORT_MARK, SORT_UNREAD, SORT_MIME, SORT_SUBJECT, SORT_FROM, SORT_DATE, SORT_SIZE, SORT_NUMBER,
};

// Fixed widths of the icon columns, in pixels.
constexpr int MARK_COL_WIDTH = 10 + 8;
constexpr int UNREAD_COL_WIDTH = 13 + 8;
constexpr int MIME_COL_WIDTH = 10 + 8;

GtkSCTree *sctree(SummaryView *sv)
{
	return GTK_SCTREE(sv->ctree);
}

GtkTreeModel *model_of(SummaryView *sv)
{
	return GTK_TREE_MODEL(gtk_sctree_get_store(sctree(sv)));
}

// ---- The main window's status bar, locks and cursor ----

void status_push(SummaryView *sv, const char *text)
{
	// Messages go under the list's own context id, so status_pop takes back the list's latest
	// message and leaves those of others alone.
	MainWindow *mw = sv->mainwin;
	if (!mw || !mw->statusbar)
		return;
	gtk_statusbar_push(GTK_STATUSBAR(mw->statusbar), mw->summaryview_cid, text);
}

void status_pop(SummaryView *sv)
{
	MainWindow *mw = sv->mainwin;
	if (!mw || !mw->statusbar)
		return;
	gtk_statusbar_pop(GTK_STATUSBAR(mw->statusbar), mw->summaryview_cid);
}

void status_wait_for_draw(SummaryView *sv)
{
	if (sv->mainwin && sv->mainwin->hbox_stat)
		gtkut_widget_wait_for_draw(sv->mainwin->hbox_stat);
}

void cursor_wait(SummaryView *sv)
{
	if (sv->mainwin)
		main_window_cursor_wait(sv->mainwin);
}

void cursor_normal(SummaryView *sv)
{
	if (sv->mainwin)
		main_window_cursor_normal(sv->mainwin);
}

// The receive lock belongs to the receiving driver; until it exists there
// is nothing to hold.
void inc_lock_hold(void) {}
void inc_lock_release(void) {}

gboolean mainwin_locked(SummaryView *sv)
{
	return sv->mainwin && sv->mainwin->lock_count > 0;
}

// ---- The list widget ----

void ctree_destroyed_cb(GtkWidget *widget, gpointer data);

// Stores a changed width in the preferences, where summary_ctree_create reads it back. The slots
// follow the order of the column types, so a new type needs its slot at the matching index.
void resize_column_cb(GObject *object, GParamSpec *pspec, gpointer data)
{
	auto type = (SummaryColumnType)GPOINTER_TO_INT(data);
	int width = gtk_tree_view_column_get_fixed_width(GTK_TREE_VIEW_COLUMN(object));
	if (width <= 0)
		return;
	int *slot[N_SUMMARY_COLS] = {
		&prefs_common.summary_col_size_mark, &prefs_common.summary_col_size_unread,
		&prefs_common.summary_col_size_mime, &prefs_common.summary_col_size_subject,
		&prefs_common.summary_col_size_from, &prefs_common.summary_col_size_date,
		&prefs_common.summary_col_size_size, &prefs_common.summary_col_size_number,
	};
	// The icon columns keep their width.
	if (type == COL_MARK || type == COL_UNREAD || type == COL_MIME)
		return;
	*slot[type] = width;
}

void column_clicked_cb(GtkTreeViewColumn *column, gpointer data)
{
	// The data argument is taken up by the sort key, so the record comes from the column's object
	// data.
	auto *sv = static_cast<SummaryView *>(g_object_get_data(G_OBJECT(column), "summaryview"));
	if (sv)
		summary_sort(sv, (SortType)GPOINTER_TO_INT(data));
}

// Serves both row-expanded and row-collapsed: the row's marks are set afresh either way.
void tree_expanded_cb(GtkTreeView *view, GtkTreeIter *iter, GtkTreePath *path, gpointer data)
{
	summary_set_row_marks(static_cast<SummaryView *>(data), iter);
}

void row_popup_cb(GtkWidget *ctree, GdkEventButton *event, gpointer data)
{
	summary_popup_menu_cb(ctree, event, static_cast<SummaryView *>(data));
}

// Builds the tree with its columns in the configured order. column_state leads from a position to
// a type and column_position from a type back to its position: with the subject at position 3,
// column_state[3].type is COL_SUBJECT and column_position[COL_SUBJECT] is 3. The two must stay
// inverse, since row texts are laid out by the first and the subject column is found through the
// second.
GtkWidget *summary_ctree_create(SummaryView *sv)
{
	SummaryColumnState *state = prefs_summary_column_get_config();
	for (int pos = 0; pos < N_SUMMARY_COLS; pos++) {
		sv->column_state[pos] = state[pos];
		sv->column_position[state[pos].type] = pos;
	}

	GtkWidget *ctree = gtk_sctree_new_with_titles(N_SUMMARY_COLS,
						      sv->column_position[COL_SUBJECT], nullptr);
	GtkSCTree *tree = GTK_SCTREE(ctree);
	GtkTreeView *view = GTK_TREE_VIEW(ctree);
	gtk_tree_selection_set_mode(gtk_tree_view_get_selection(view), GTK_SELECTION_MULTIPLE);
	gtk_tree_view_set_enable_tree_lines(view, TRUE);

	// Indexed by type while the loop below runs by position, hence widths[type] there. A stored
	// width of zero or less becomes 40 pixels.
	const int widths[N_SUMMARY_COLS] = {
		MARK_COL_WIDTH, UNREAD_COL_WIDTH, MIME_COL_WIDTH,
		prefs_common.summary_col_size_subject, prefs_common.summary_col_size_from,
		prefs_common.summary_col_size_date, prefs_common.summary_col_size_size,
		prefs_common.summary_col_size_number,
	};
	for (int pos = 0; pos < N_SUMMARY_COLS; pos++) {
		SummaryColumnType type = sv->column_state[pos].type;
		GtkTreeViewColumn *col = gtk_tree_view_get_column(view, pos);
		GtkJustification just = GTK_JUSTIFY_LEFT;
		if (type == COL_MARK || type == COL_UNREAD || type == COL_MIME)
			just = GTK_JUSTIFY_CENTER;
		else if (type == COL_SIZE || type == COL_NUMBER)
			just = GTK_JUSTIFY_RIGHT;
		gtk_sctree_set_column_justification(tree, pos, just);
		gtk_tree_view_column_set_fixed_width(col, widths[type] > 0 ? widths[type] : 40);
		if (type == COL_MARK || type == COL_UNREAD || type == COL_MIME)
			gtk_tree_view_column_set_resizable(col, FALSE);
		gtk_tree_view_column_set_visible(col, sv->column_state[pos].visible);
		gtk_tree_view_column_set_clickable(col, TRUE);
		if (GtkWidget *button = gtk_tree_view_column_get_button(col))
			gtk_widget_set_can_focus(button, FALSE);
		g_object_set_data(G_OBJECT(col), "summaryview", sv);
		g_signal_connect(col, "clicked", G_CALLBACK(column_clicked_cb),
				 GINT_TO_POINTER(sort_by[type]));
		// Connected after the width is set, so building the columns does not write widths, such as
		// the fallback of 40, into the preferences.
		g_signal_connect(col, "notify::fixed-width", G_CALLBACK(resize_column_cb),
				 GINT_TO_POINTER(type));
	}
	g_object_set_data(G_OBJECT(ctree), "summaryview", sv);

	g_signal_connect(ctree, "tree_select_row", G_CALLBACK(summary_selected), sv);
	g_signal_connect(ctree, "tree_unselect_row", G_CALLBACK(summary_unselected), sv);
	g_signal_connect(ctree, "button-press-event", G_CALLBACK(summary_button_pressed), sv);
	g_signal_connect(ctree, "key-press-event", G_CALLBACK(summary_key_pressed), sv);
	g_signal_connect(ctree, "open_row", G_CALLBACK(summary_open_row), sv);
	g_signal_connect(ctree, "row_popup_menu", G_CALLBACK(row_popup_cb), sv);
	g_signal_connect(ctree, "empty_popup_menu", G_CALLBACK(row_popup_cb), sv);
	g_signal_connect_after(ctree, "row-expanded", G_CALLBACK(tree_expanded_cb), sv);
	g_signal_connect_after(ctree, "row-collapsed", G_CALLBACK(tree_expanded_cb), sv);
	g_signal_connect(ctree, "start_drag", G_CALLBACK(summary_start_drag), sv);
	g_signal_connect(ctree, "drag-data-get", G_CALLBACK(summary_drag_data_get), sv);
	g_signal_connect(ctree, "destroy", G_CALLBACK(ctree_destroyed_cb), sv);
	return ctree;
}

// Keeps the handlers that carry the record quiet while rows are built.
struct HandlerBlock {
	SummaryView *sv;
	explicit HandlerBlock(SummaryView *s) : sv(s)
	{
		// Matches on the data pointer, which catches the handlers that summary_ctree_create
		// connects to the tree with the record. The column handlers stay active: they sit on other
		// objects and carry a type or a sort key.
		g_signal_handlers_block_matched(sv->ctree, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
						nullptr, sv);
	}
	~HandlerBlock()
	{
		// sv->ctree is read again here, so the widget must not be replaced while a block is in
		// scope.
		g_signal_handlers_unblock_matched(sv->ctree, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
						  nullptr, sv);
	}
};

// Every row in tree order, collapsed threads included.
template <typename F>
void for_each_row(SummaryView *sv, F f)
{
	GtkTreeModel *model = model_of(sv);
	GtkTreeIter iter;
	if (!gtk_tree_model_get_iter_first(model, &iter))
		return;
	for (;;) {
		// f runs before the next row is looked up from this one, so it may free the row's message
		// but must not remove the row.
		f(&iter);
		GtkTreeIter next;
		if (!summary_row_next(sv, &iter, &next))
			break;
		iter = next;
	}
}

// The subject column's width when it stands last: the widest text, or the
// title alone.
void fit_subject_column(SummaryView *sv)
{
	int pos = sv->column_position[COL_SUBJECT];
	if (pos != N_SUMMARY_COLS - 1)
		return;
	GtkTreeViewColumn *col = gtk_tree_view_get_column(GTK_TREE_VIEW(sv->ctree), pos);
	gtk_tree_view_column_queue_resize(col);
}

void set_label(GtkWidget *label, const std::string &text)
{
	gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// The pane table of the main window gets the list's entries.
void register_pane_ops(void)
{
	// Starts from the table in force, so that entries not named below survive.
	MainWindowPaneOps ops = *main_window_get_pane_ops();
	ops.summary_get_selection_type = [](SummaryView *sv) -> int {
		return summary_get_selection_type(sv);
	};
	ops.summary_get_current_folder = summary_get_current_folder;
	ops.summary_msg_is_shown = [](SummaryView *sv) -> gboolean {
		return sv->message_view_shown;
	};
	ops.summary_show = summary_show;
	ops.summary_write_cache = [](SummaryView *sv) { summary_write_cache(sv); };
	ops.summary_redisplay_msg = summary_redisplay_msg;
	ops.summary_pass_key_press_event = summary_pass_key_press_event;
	ops.summary_has_focus = [](SummaryView *sv) -> gboolean {
		return gtk_widget_has_focus(sv->ctree);
	};
	ops.summary_grab_focus = [](SummaryView *sv) { gtk_widget_grab_focus(sv->ctree); };
	main_window_set_pane_ops(&ops);
}

}  // namespace

// ---- Rows ----

gboolean summary_row_get_iter(SummaryView *sv, GtkTreeRowReference *ref, GtkTreeIter *iter)
{
	// A reference turns invalid once its row is gone, so a stale selected or displayed row gives
	// FALSE here and iter must not be used.
	if (!ref || !gtk_tree_row_reference_valid(ref))
		return FALSE;
	GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
	gboolean ok = gtk_tree_model_get_iter(model_of(sv), iter, path);
	gtk_tree_path_free(path);
	return ok;
}

// Steps through the tree in pre-order: the first child, else the next sibling, else the next
// sibling of the nearest ancestor that has one. With B below A, C below B, and D after A, the
// steps are A, B, C, D; after D the result is FALSE and next is left untouched.
gboolean summary_row_next(SummaryView *sv, GtkTreeIter *node, GtkTreeIter *next)
{
	GtkTreeModel *model = model_of(sv);
	GtkTreeIter iter;
	if (gtk_tree_model_iter_children(model, &iter, node)) {
		*next = iter;
		return TRUE;
	}
	GtkTreeIter cur = *node;
	for (;;) {
		// gtk_tree_model_iter_next spoils its iter when there is no next row, so it works on a
		// copy and cur stays good for finding the parent.
		iter = cur;
		if (gtk_tree_model_iter_next(model, &iter)) {
			*next = iter;
			return TRUE;
		}
		GtkTreeIter parent;
		if (!gtk_tree_model_iter_parent(model, &parent, &cur))
			return FALSE;
		cur = parent;
	}
}

MsgInfo *summary_row_get_msg(SummaryView *sv, GtkTreeIter *iter)
{
	if (!iter)
		return nullptr;
	return static_cast<MsgInfo *>(gtk_sctree_get_row_data(sctree(sv), iter));
}

// Points one of the record's row references at iter, or empties it when iter is null. The old
// reference is freed here, so callers just pass the address of the field.
void summary_row_set(SummaryView *sv, GtkTreeRowReference **ref, GtkTreeIter *iter)
{
	if (*ref)
		gtk_tree_row_reference_free(*ref);
	*ref = nullptr;
	if (!iter)
		return;
	GtkTreePath *path = gtk_tree_model_get_path(model_of(sv), iter);
	*ref = gtk_tree_row_reference_new(model_of(sv), path);
	gtk_tree_path_free(path);
}

// ---- Creation ----

SummaryView *summary_create(void)
{
	debug_print("Creating summary view...\n");
	// Zeroed memory matters: summary_clear_list frees the references and tables it finds set, and
	// it first runs from summary_init before any folder was shown.
	auto *sv = g_new0(SummaryView, 1);

	sv->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
	gtk_widget_set_size_request(sv->vbox, prefs_common.summaryview_width,
				    prefs_common.summaryview_height);

	sv->scrolled_window = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sv->scrolled_window),
				       GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
	gtk_box_pack_start(GTK_BOX(sv->vbox), sv->scrolled_window, TRUE, TRUE, 0);

	sv->ctree = summary_ctree_create(sv);
	gtk_container_add(GTK_CONTAINER(sv->scrolled_window), sv->ctree);

	sv->status_hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
	gtk_box_pack_end(GTK_BOX(sv->vbox), sv->status_hbox, FALSE, FALSE, 0);

	sv->folder_label = gtk_label_new("");
	gtk_box_pack_start(GTK_BOX(sv->status_hbox), sv->folder_label, FALSE, FALSE, 2);
	sv->selection_label = gtk_label_new("");
	gtk_box_pack_start(GTK_BOX(sv->status_hbox), sv->selection_label, FALSE, FALSE, 16);

	sv->toggle_eventbox = gtk_event_box_new();
	gtk_box_pack_end(GTK_BOX(sv->status_hbox), sv->toggle_eventbox, FALSE, FALSE, 4);
	sv->toggle_arrow = gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_MENU);
	gtk_container_add(GTK_CONTAINER(sv->toggle_eventbox), sv->toggle_arrow);
	g_signal_connect(sv->toggle_eventbox, "button-press-event",
			 G_CALLBACK(summary_toggle_pressed), sv);

	sv->count_label = gtk_label_new("");
	gtk_box_pack_end(GTK_BOX(sv->status_hbox), sv->count_label, FALSE, FALSE, 4);

	guint n_entries = 0;
	const ItemFactoryEntry *entries = summary_popup_entries(&n_entries);
	sv->popup_menu = menu_create_items(entries, n_entries, "<SummaryView>", &sv->popup_factory, sv);
	// Takes over the menu's floating reference, so the record itself keeps the menu alive instead
	// of relying on a parent container.
	g_object_ref_sink(sv->popup_menu);

	sv->message_view_shown = TRUE;
	sv->lock_count = 0;
	sv->sort_key = SORT_NONE;
	sv->sort_order = 0;

	gtk_widget_show_all(sv->vbox);
	return sv;
}

// The second step after summary_create, whose widgets it needs: it dresses the status line, brings
// the empty list into its starting state and publishes the list's entries to the main window.
void summary_init(SummaryView *sv)
{
	return_if_fail(sv != nullptr);

	// The status line in the small font.
	PangoFontDescription *font = pango_font_description_from_string(
		prefs_common.small_font && *prefs_common.small_font != '-' ? prefs_common.small_font
									    : "Sans 8");
	// A font name that is unset or starts with a dash has been replaced by Sans 8 at this point.
	// The attribute copies the description and the labels hold their own references to the
	// attribute list, so both are released here.
	if (font) {
		PangoAttrList *attrs = pango_attr_list_new();
		pango_attr_list_insert(attrs, pango_attr_font_desc_new(font));
		for (GtkWidget *label : {sv->folder_label, sv->selection_label, sv->count_label})
			gtk_label_set_attributes(GTK_LABEL(label), attrs);
		pango_attr_list_unref(attrs);
		pango_font_description_free(font);
	}

	if (GdkPixbuf *dir_open = icon_get(ICON_DIR_OPEN)) {
		GtkWidget *image = gtk_image_new_from_pixbuf(dir_open);
		gtk_box_pack_start(GTK_BOX(sv->status_hbox), image, FALSE, FALSE, 4);
		// Moved to index 0 because summary_create has already packed the labels, and the icon
		// belongs to the left of the folder name.
		gtk_box_reorder_child(GTK_BOX(sv->status_hbox), image, 0);
		gtk_widget_show(image);
	}

	summary_clear_list(sv);
	summary_set_column_titles(sv);
	summary_set_menu_sensitive(sv);
	register_pane_ops();
}

// ---- Locks, state ----

void summary_lock(SummaryView *sv)
{
	sv->lock_count++;
}

// Locks nest by count. One unlock too many stops at zero instead of going below it, which
// summary_is_locked would take for a locked list.
void summary_unlock(SummaryView *sv)
{
	if (sv->lock_count)
		sv->lock_count--;
}

gboolean summary_is_locked(SummaryView *sv)
{
	return sv->lock_count != 0;
}

// Tells a list without rows from one with nothing selected, because summary_set_menu_sensitive
// greys the whole popup for the first but not for the second.
SummarySelection summary_get_selection_type(SummaryView *sv)
{
	GtkTreeIter first;
	if (!gtk_tree_model_get_iter_first(model_of(sv), &first))
		return SELECTION_EMPTY_LIST;
	GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sv->ctree));
	int n = gtk_tree_selection_count_selected_rows(sel);
	if (n == 0)
		return SELECTION_NONE;
	return n == 1 ? SELECTION_SINGLE : SELECTION_MULTIPLE;
}

FolderItem *summary_get_current_folder(SummaryView *sv)
{
	return sv ? sv->folder_item : nullptr;
}

// ---- Showing a folder ----

gboolean summary_show(SummaryView *sv, FolderItem *item, gboolean update_cache)
{
	return_val_if_fail(sv != nullptr, FALSE);
	// FALSE means that nothing was changed. The lock taken below makes this also the answer to a
	// show that is started while this one is still running.
	if (summary_is_locked(sv))
		return FALSE;

	inc_lock_hold();
	summary_lock(sv);
	status_pop(sv);

	// The selected row's reference is copied, and each way out of this function must either free
	// the copy or hand it to fv->opened.
	FolderView *fv = sv->folderview;
	GtkTreeRowReference *tree_selected =
		fv && fv->selected ? gtk_tree_row_reference_copy(fv->selected) : nullptr;

	// A refresh shows the same folder again from its cache. The selected and displayed messages
	// are then remembered by number, because their row references are dropped in
	// summary_clear_list; a number stays 0 when there was no such row.
	const bool refresh = !prefs_common.open_inbox_on_inc && item == sv->folder_item &&
			     !update_cache;
	guint selected_num = 0, displayed_num = 0;
	if (refresh) {
		GtkTreeIter it;
		if (summary_row_get_iter(sv, sv->selected, &it))
			selected_num = summary_get_msgnum(sv, &it);
		if (summary_row_get_iter(sv, sv->displayed, &it))
			displayed_num = summary_get_msgnum(sv, &it);
	}

	// Pending move and copy marks live in no file: ask before dropping them.
	if (mainwin_locked(sv) ||
	    (sv->counts.moved_count == 0 && sv->counts.copied_count == 0)) {
		// Flags live in the rows until they are written, so this has to come before
		// summary_clear_list frees the messages. With the main window locked this branch is taken
		// without a question, whatever marks are pending.
		summary_write_cache(sv);
	} else {
		AlertValue val = alertpanel(_("Process mark"), _("Some marks are left. Process it?"),
					    _("Yes"), _("No"), _("Cancel"));
		if (val == ALERT_BUTTON1) {
			// summary_execute runs with the list unlocked. The lock is taken again right after it,
			// so the count balances with the unlock at the end.
			summary_unlock(sv);
			summary_execute(sv);
			summary_lock(sv);
		} else if (val == ALERT_BUTTON2) {
			summary_write_cache(sv);
		} else {
			// Cancelled before anything was cleared: the old rows and their folder stay, and the
			// caller learns of it by FALSE.
			if (tree_selected)
				gtk_tree_row_reference_free(tree_selected);
			summary_unlock(sv);
			inc_lock_release();
			return FALSE;
		}
	}

	// The folder tree's counts go to the row being opened.
	if (fv) {
		if (fv->opened)
			gtk_tree_row_reference_free(fv->opened);
		// fv takes over the copy, which is null when no folder row is selected.
		fv->opened = tree_selected;
	} else if (tree_selected) {
		gtk_tree_row_reference_free(tree_selected);
	}

	// Also resets folder_item, the counts and the sort state, so their old values have to be read
	// before this point.
	summary_clear_list(sv);
	summary_set_column_titles(sv);
	summary_set_menu_sensitive(sv);
	// On a refresh the message view keeps its content until it is known whether the displayed
	// message still has a row.
	if (!refresh)
		summary_msgview_clear(sv);

	bool usable = item && item->path && item->parent && !item->no_select && item->folder;
	if (usable && item->folder->type == F_MH) {
		char *dir = folder_item_get_path(item);
		usable = dir && is_dir_exist(dir);
		g_free(dir);
	}
	// An unusable item still counts as shown: the list stays empty, the item is recorded and the
	// result is TRUE. folder_item is set after summary_clear_all because clearing resets it;
	// during that call it is null, so the labels go blank.
	if (!usable) {
		if (refresh)
			summary_msgview_clear(sv);
		summary_clear_all(sv);
		sv->folder_item = item;
		summary_unlock(sv);
		inc_lock_release();
		return TRUE;
	}

	// Set before the rows are built, since summary_set_ctree_from_list reads its threaded flag and
	// summary_write_cache its path.
	sv->folder_item = item;
	GSList *mlist = nullptr;
	{
		// The scope ends before a row is selected further down, so the selection handlers stay
		// quiet during the building but run for that selection.
		HandlerBlock block(sv);
		char *buf = g_strdup_printf(_("Scanning folder (%s)..."), item->path);
		debug_print("%s\n", buf);
		status_push(sv, buf);
		g_free(buf);
		status_wait_for_draw(sv);
		cursor_wait(sv);

		// A folder without get_msg_list leaves mlist null, and the show goes on with an empty
		// list.
		if (item->folder->get_msg_list)
			mlist = item->folder->get_msg_list(item->folder, item, !update_cache);
		status_pop(sv);

		summary_set_ctree_from_list(sv, mlist);
		// Frees only the list cells. The messages are held by the rows now and are freed in
		// summary_clear_list.
		g_slist_free(mlist);
		summary_write_cache(sv);
	}

	// The row chosen after the show.
	SummaryTreeRows rows(sv);
	GtkTreeIter sel, disp;
	SummaryShowChoice choice = summary_rows_choose_after_show(
		rows, refresh, selected_num, displayed_num,
		prefs_common.open_unread_on_enter ? true : false, &sel, &disp);
	// The displayed reference was dropped with the old rows. It is set to the new row when there
	// is one; otherwise the message view, spared until now, is cleared after all.
	if (refresh) {
		if (choice.have_displayed)
			summary_row_set(sv, &sv->displayed, &disp);
		else
			summary_msgview_clear(sv);
	}
	if (choice.have_selected) {
		if (choice.display) {
			// The display needs the list unlocked.
			summary_unlock(sv);
			summary_select_node(sv, &sel, TRUE);
			summary_lock(sv);
		} else {
			summary_select_node(sv, &sel, FALSE);
		}
	}

	// Runs after the selection, so the labels and the sensitivity take the chosen row into
	// account.
	summary_status_show(sv);
	summary_set_menu_sensitive(sv);
	if (sv->mainwin)
		main_window_set_toolbar_sensitive(sv->mainwin);
	// Stays in the status bar until the status_pop at the start of the next show.
	status_push(sv, _("Done."));
	cursor_normal(sv);
	summary_unlock(sv);
	inc_lock_release();
	return TRUE;
}

// Frees the messages, then what refers to the rows, then the rows themselves. model_of asks for
// the store rather than the view's model, so the walk works while the model is detached. From the
// walk until gtk_sctree_clear the rows hold pointers to freed messages, so nothing in between may
// read a row's message.
void summary_clear_list(SummaryView *sv)
{
	gtk_sctree_detach_model(sctree(sv));
	// The rows go right after: clearing each row's data would cost a walk
	// along the rows per row (the store finds a row's path by counting).
	for_each_row(sv, [sv](GtkTreeIter *iter) {
		procmsg_msginfo_free(summary_row_get_msg(sv, iter));
	});
	sv->folder_item = nullptr;
	sv->display_on_select = FALSE;
	summary_row_set(sv, &sv->selected, nullptr);
	summary_row_set(sv, &sv->displayed, nullptr);
	sv->counts = SummaryCounts{};
	// Null after an empty folder, since summary_set_ctree_from_list makes the table only when
	// there are messages.
	if (sv->msgid_table) {
		g_hash_table_destroy(sv->msgid_table);
		sv->msgid_table = nullptr;
	}
	g_slist_free(sv->exec_list);
	sv->exec_list = nullptr;
	if (sv->exec_targets) {
		g_hash_table_destroy(sv->exec_targets);
		sv->exec_targets = nullptr;
	}
	sv->sort_key = SORT_NONE;
	sv->sort_order = 0;
	gtk_sctree_clear(sctree(sv));
	sv->n_selected = 0;
	gtk_sctree_attach_model(sctree(sv));
	fit_subject_column(sv);
}

void summary_clear_all(SummaryView *sv)
{
	summary_clear_list(sv);
	summary_set_menu_sensitive(sv);
	if (sv->mainwin)
		main_window_set_toolbar_sensitive(sv->mainwin);
	summary_status_show(sv);
}

// ---- Building the rows ----

namespace {

// Makes one row per message for both the flat and the threaded build. The text preferences are
// read once for the whole build, and texts is refilled for each row.
struct RowBuilder {
	SummaryView *sv;
	SummaryTextPrefs prefs;
	SummaryRowTexts texts;

	void fill(GtkTreeIter *parent, GtkTreeIter *sibling, MsgInfo *msginfo, gboolean expanded,
		  GtkTreeIter *iter)
	{
		summary_set_header(msginfo, prefs, &texts);
		const gchar *text[N_SUMMARY_COLS];
		// Texts are looked up by column type but handed over by position, so column_state
		// translates between the two.
		for (int pos = 0; pos < N_SUMMARY_COLS; pos++)
			text[pos] = summary_row_text(texts, sv->column_state[pos].type).c_str();
		gtk_sctree_insert_node(sctree(sv), parent, sibling, text, msginfo, expanded, iter);
		summary_counts_add_new_row(&sv->counts, msginfo);
		summary_set_row_marks(sv, iter);
		// A message without an id gets no entry. When an id occurs twice, the row made last
		// replaces the earlier one. The table frees its keys and values, so both are copies.
		if (msginfo->msgid && *msginfo->msgid)
			g_hash_table_replace(sv->msgid_table, g_strdup(msginfo->msgid),
					     gtk_tree_iter_copy(iter));
	}
};

// The thread tree gives its top level in reverse list order: each thread
// goes before the one made just before it, so threads keep the list's
// order. Replies are made below their parents, expanded; without
// recursion, since reply chains can be long.
void set_thread_rows(RowBuilder &b, GSList *mlist)
{
	// For messages 1, 2 and 3 that answer nothing, the tree yields 3, 2, 1: row 3 is made first, 2
	// goes before it and 1 before that, so the list reads 1, 2, 3.
	GNode *root = procmsg_get_thread_tree(mlist);
	struct Work {
		GNode *node;
		GtkTreeIter iter;
	};
	// Holds the rows whose replies are still to be made, each with its node and the iter that the
	// replies go under.
	std::vector<Work> stack;
	GtkTreeIter prev, iter;
	bool have_prev = false;
	for (GNode *node = root->children; node; node = node->next) {
		b.fill(nullptr, have_prev ? &prev : nullptr, static_cast<MsgInfo *>(node->data), FALSE,
		       &iter);
		prev = iter;
		have_prev = true;
		if (node->children)
			stack.push_back({node, iter});
	}
	while (!stack.empty()) {
		// A copy rather than a reference, because the push_back below may move the vector's
		// storage while w is still in use.
		Work w = stack.back();
		stack.pop_back();
		GtkTreeIter child_prev, child;
		bool have_child_prev = false;
		// From the last reply to the first, each placed before the one just made: replies a, b, c
		// are made as c, b, a and still read a, b, c.
		for (GNode *c = g_node_last_child(w.node); c; c = c->prev) {
			b.fill(&w.iter, have_child_prev ? &child_prev : nullptr,
			       static_cast<MsgInfo *>(c->data), TRUE, &child);
			child_prev = child;
			have_child_prev = true;
			if (c->children)
				stack.push_back({c, child});
		}
	}
	// Frees the nodes only; the messages they point to live on in the rows.
	g_node_destroy(root);
}

}  // namespace

// Expects a list emptied by summary_clear_list, since msgid_table is overwritten without freeing
// an older table. Without messages it returns at once and msgid_table stays null, so readers of
// the table must allow for that.
void summary_set_ctree_from_list(SummaryView *sv, GSList *mlist)
{
	if (!mlist)
		return;

	status_push(sv, _("Setting summary from message data..."));
	status_wait_for_draw(sv);

	sv->msgid_table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
						(GDestroyNotify)gtk_tree_iter_free);
	RowBuilder b{sv, summary_text_prefs_current(), {}};

	// Detached so that the view does not follow each insertion; both branches attach the model
	// again once the last row is in.
	gtk_sctree_detach_model(sctree(sv));
	if (sv->folder_item && sv->folder_item->threaded) {
		set_thread_rows(b, mlist);
		gtk_sctree_attach_model(sctree(sv));
		summary_thread_init(sv);
		if (prefs_common.enable_hscrollbar)
			fit_subject_column(sv);
		status_pop(sv);
		return;
	}
	// From the last message to the first, each before the one made just
	// before it: inserting at the front costs the same for any list size,
	// and the first message ends up the last one entered into msgid_table.
	GSList *rev = g_slist_reverse(g_slist_copy(mlist));
	GtkTreeIter prev, iter;
	bool have_prev = false;
	for (GSList *cur = rev; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		b.fill(nullptr, have_prev ? &prev : nullptr, msginfo, FALSE, &iter);
		prev = iter;
		have_prev = true;
	}
	// rev is a reversed copy, so the caller's list keeps its order and its head, which
	// summary_show still needs to free it.
	g_slist_free(rev);
	gtk_sctree_attach_model(sctree(sv));

	if (prefs_common.enable_hscrollbar)
		fit_subject_column(sv);
	status_pop(sv);
}

// ---- Status line ----

void summary_update_status(SummaryView *sv)
{
	// Counted from zero over the rows, so the result does not depend on what the counts held
	// before.
	sv->counts = SummaryCounts{};
	for_each_row(sv, [sv](GtkTreeIter *iter) {
		if (MsgInfo *m = summary_row_get_msg(sv, iter))
			summary_counts_add_row(&sv->counts, m);
	});
}

namespace {

gboolean status_idle_cb(gpointer data)
{
	auto *sv = static_cast<SummaryView *>(data);
	// Cleared first because the source ends with this call: a request made from here on can then
	// queue a new one instead of being dropped.
	sv->status_idle = 0;
	summary_status_show(sv);
	summary_set_menu_sensitive(sv);
	return G_SOURCE_REMOVE;
}

// Takes back a queued status update when the tree goes, since status_idle_cb would otherwise read
// rows from a destroyed widget. The comparison leaves the update alone when the record already
// holds another tree.
void ctree_destroyed_cb(GtkWidget *widget, gpointer data)
{
	auto *sv = static_cast<SummaryView *>(data);
	if (sv->status_idle && sv->ctree == widget) {
		g_source_remove(sv->status_idle);
		sv->status_idle = 0;
	}
}

}  // namespace

// Many changes cost one update: while status_idle is set, further calls do nothing, so three calls
// before the main loop gets to it lead to a single status_idle_cb. The priority places it ahead of
// GTK's own resizing and redrawing.
void summary_queue_status_show(SummaryView *sv)
{
	if (!sv->status_idle)
		sv->status_idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, status_idle_cb, sv, nullptr);
}

void summary_status_show(SummaryView *sv)
{
	if (!sv->folder_item) {
		gtk_label_set_text(GTK_LABEL(sv->folder_label), "");
		gtk_label_set_text(GTK_LABEL(sv->selection_label), "");
		gtk_label_set_text(GTK_LABEL(sv->count_label), "");
		return;
	}

	int n = 0;
	// 64 bits wide, so that the sum over many large messages does not overflow an int.
	gint64 size = 0;
	GList *selection = gtk_sctree_get_selection(sctree(sv));
	for (GList *cur = selection; cur; cur = cur->next) {
		if (MsgInfo *m = summary_row_get_msg(sv, static_cast<GtkTreeIter *>(cur->data))) {
			n++;
			size += m->size;
		}
	}
	g_list_free_full(selection, (GDestroyNotify)gtk_tree_iter_free);

	set_label(sv->folder_label, summary_folder_text(sv->folder_item));
	set_label(sv->selection_label, summary_selection_text(n, size, sv->counts));
	set_label(sv->count_label,
		  summary_count_text(sv->counts, summary_folder_is_local(sv->folder_item)));

	// The counts go to the opened row that summary_show recorded, which need not be the row
	// selected in the folder tree now.
	if (sv->folderview)
		folderview_update_msg_num(sv->folderview, sv->folderview->opened,
					  sv->counts.new_count, sv->counts.unread_count,
					  sv->counts.total_count);
}

// ---- Column titles ----

void summary_set_column_titles(SummaryView *sv)
{
	GtkTreeView *view = GTK_TREE_VIEW(sv->ctree);
	for (int pos = 0; pos < N_SUMMARY_COLS; pos++) {
		SummaryColumnType type = sv->column_state[pos].type;
		GtkTreeViewColumn *col = gtk_tree_view_get_column(view, pos);
		// Null for COL_MIME, which shows the clip icon instead of text. Subject, From, Date and
		// No. follow translate_header, while M, U and Size go through gettext regardless.
		const char *title = col_label[type];
		if (type == COL_SUBJECT || type == COL_FROM || type == COL_DATE || type == COL_NUMBER)
			title = prefs_common.translate_header ? gettext(title) : title;
		else if (title)
			title = gettext(title);

		GtkWidget *widget;
		if (type == COL_MIME) {
			widget = gtk_image_new_from_pixbuf(summary_clip_icon());
		} else if (type == COL_MARK || type == COL_UNREAD) {
			widget = gtk_label_new(title);
		} else {
			widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
			GtkWidget *label = gtk_label_new(title);
			const bool right = type == COL_SIZE || type == COL_NUMBER;
			if (right)
				gtk_box_pack_end(GTK_BOX(widget), label, FALSE, FALSE, 0);
			else
				gtk_box_pack_start(GTK_BOX(widget), label, FALSE, FALSE, 0);
			// The arrow takes the end opposite the text: left in the right-aligned Size and No.
			// titles, right in the others. A sort_order of 0 points it down.
			if (sv->sort_key == sort_by[type]) {
				GtkWidget *arrow = gtk_image_new_from_icon_name(
					sv->sort_order == 0 ? "pan-down-symbolic" : "pan-up-symbolic",
					GTK_ICON_SIZE_MENU);
				if (right)
					gtk_box_pack_start(GTK_BOX(widget), arrow, FALSE, FALSE, 0);
				else
					gtk_box_pack_end(GTK_BOX(widget), arrow, FALSE, FALSE, 0);
			}
		}
		gtk_widget_show_all(widget);
		// Replaces the title widget set earlier, so a repeated call after a sort change leaves no
		// old arrow behind.
		gtk_tree_view_column_set_widget(col, widget);
	}
}

// ---- Popup sensitivity ----

void summary_set_menu_sensitive(SummaryView *sv)
{
	if (sv->mainwin)
		main_window_set_menu_sensitive(sv->mainwin);
	ItemFactory *f = sv->popup_factory;
	if (!f)
		return;

	SummarySelection sel = summary_get_selection_type(sv);
	if (sel == SELECTION_EMPTY_LIST) {
		if (GtkWidget *mark = menu_get_widget(f, "/Mark"); mark && GTK_IS_MENU_SHELL(mark))
			menu_set_insensitive_all(GTK_MENU_SHELL(mark));
		menu_set_insensitive_all(GTK_MENU_SHELL(sv->popup_menu));
		return;
	}

	const bool news = sv->folder_item && sv->folder_item->folder &&
			  sv->folder_item->folder->type == F_NEWS;
	if (!news) {
		for (const char *p : {"/Move...", "/Copy...", "/Delete"})
			menu_set_sensitive(f, p, TRUE);
	}
	for (const char *p : {"/Execute", "/Mark", "/Mark/Mark", "/Mark/Unmark",
			      "/Mark/Mark as unread", "/Mark/Mark as read", "/Mark/Mark all read",
			      "/Color label"})
		menu_set_sensitive(f, p, TRUE);

	// Also true when no row is selected, so the items for one message are greyed only for a
	// multiple selection.
	const gboolean s = sel != SELECTION_MULTIPLE;
	for (const char *p : {"/Reply", "/Reply to sender", "/Reply to all", "/Forward",
			      "/Forward as attachment", "/Add sender to address book", "/View",
			      "/View/Open in new window", "/View/Source", "/View/All header",
			      "/Save as..."})
		menu_set_sensitive(f, p, s);
	const SpecialFolderItemType st = sv->folder_item ? sv->folder_item->stype : F_NORMAL;
	// Depends on the folder as well as the selection: with one row selected it is on in F_DRAFT
	// and off in F_NORMAL.
	menu_set_sensitive(f, "/Re-edit", s && (st == F_OUTBOX || st == F_DRAFT || st == F_QUEUE));
	menu_set_sensitive(f, "/Print...", TRUE);
	menu_set_sensitive(f, "/Select all", TRUE);

	// Comes last so that these entries end up insensitive whatever the steps above have set.
	for (const char *p : summary_pending_popup_items())
		menu_set_sensitive(f, p, FALSE);
}

// ---- Column change ----

void summary_set_column_order(SummaryView *sv)
{
	// Kept in a local because summary_clear_all resets folder_item, and the same folder is shown
	// again at the end.
	FolderItem *item = sv->folder_item;
	summary_clear_all(sv);
	// The record still points at the old tree here, so ctree_destroyed_cb recognises it and takes
	// back a queued status update. Assigning the new tree first would defeat that check.
	gtk_widget_destroy(sv->ctree);
	sv->ctree = summary_ctree_create(sv);
	gtk_container_add(GTK_CONTAINER(sv->scrolled_window), sv->ctree);
	summary_set_column_titles(sv);
	gtk_widget_show(sv->ctree);
	// folder_item is null by now, so summary_show writes no cache for the emptied list, which
	// would otherwise replace the folder's files with empty ones.
	summary_show(sv, item, FALSE);
}

// ---- Writing the cache ----

int summary_write_cache(SummaryView *sv)
{
	FolderItem *item = sv->folder_item;
	if (!item || !item->path)
		return -1;

	// The name itself is not used; asking for it only makes sure that the item has a cache file
	// before anything is opened.
	char *cachefile = folder_item_get_cache_file(item);
	return_val_if_fail(cachefile != nullptr, -1);
	g_free(cachefile);

	// Both files are written as temporary files and renamed over the old
	// ones only when every write, the sync and the close succeeded.
	ProcmsgCacheWriter *writer = procmsg_write_cache_open(item);
	if (!writer)
		return -1;

	char *buf = g_strdup_printf(_("Writing summary cache (%s)..."), item->path);
	debug_print("%s\n", buf);
	status_push(sv, buf);
	g_free(buf);
	status_wait_for_draw(sv);

	// Collapsed threads are walked too, so every message with a row gets a record in both files,
	// in the same tree order.
	for_each_row(sv, [sv, writer](GtkTreeIter *iter) {
		if (MsgInfo *m = summary_row_get_msg(sv, iter)) {
			procmsg_write_cache(m, writer->cache_fp);
			procmsg_write_flags(m, writer->mark_fp);
		}
	});
	// The result of the whole write is decided here, so this value is what the caller gets, while
	// -1 above means that nothing was started.
	int ret = procmsg_write_cache_close(writer);

	status_pop(sv);
	return ret;
}
