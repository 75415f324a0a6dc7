// The commands of the message list's popup menu and keys that act on
// messages: reply and forward, re-edit, the source and all-header windows,
// adding the sender to the address book, selecting all, saving, printing,
// and dragging rows onto the folder tree.
#include "ui/summaryview.h"

#include <cstring>

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/procmsg.h"
#include "ui/mainwindow.h"
#include "widgets/alertpanel.h"
#include "widgets/filesel.h"
#include "widgets/gtksctree.h"
#include "widgets/inputdialog.h"

namespace {

// The cast is unchecked, so the data handed to the popup callbacks must be the SummaryView itself;
// with another pointer each wrapper below would read wrong memory.
SummaryView *sv_of(gpointer data)
{
	return static_cast<SummaryView *>(data);
}

// These wrappers fit the list's functions to the callback signature of the item factory. Only
// reply_cb and all_header_cb pass the action and widget on; the others drop both.
void reply_cb(gpointer data, guint action, GtkWidget *w) { summary_reply_cb(sv_of(data), action, w); }
void reedit_cb(gpointer data, guint, GtkWidget *) { summary_reedit(sv_of(data)); }
void move_to_cb(gpointer data, guint, GtkWidget *) { summary_move_to(sv_of(data)); }
void copy_to_cb(gpointer data, guint, GtkWidget *) { summary_copy_to(sv_of(data)); }
void delete_cb(gpointer data, guint, GtkWidget *) { summary_delete(sv_of(data)); }
void execute_cb(gpointer data, guint, GtkWidget *) { summary_execute(sv_of(data)); }
void mark_cb(gpointer data, guint, GtkWidget *) { summary_mark(sv_of(data)); }
void unmark_cb(gpointer data, guint, GtkWidget *) { summary_unmark(sv_of(data)); }
void mark_as_unread_cb(gpointer data, guint, GtkWidget *) { summary_mark_as_unread(sv_of(data)); }
void mark_as_read_cb(gpointer data, guint, GtkWidget *) { summary_mark_as_read(sv_of(data)); }
void mark_all_read_cb(gpointer data, guint, GtkWidget *) { summary_mark_all_read(sv_of(data)); }
void add_address_cb(gpointer data, guint, GtkWidget *) { summary_add_address(sv_of(data)); }
void open_msg_cb(gpointer data, guint, GtkWidget *) { summary_open_msg(sv_of(data)); }
void view_source_cb(gpointer data, guint, GtkWidget *) { summary_view_source(sv_of(data)); }
void all_header_cb(gpointer data, guint a, GtkWidget *w) { summary_show_all_header_cb(sv_of(data), a, w); }
void save_as_cb(gpointer data, guint, GtkWidget *) { summary_save_as(sv_of(data)); }
void print_cb(gpointer data, guint, GtkWidget *) { summary_print(sv_of(data)); }
void select_all_cb(gpointer data, guint, GtkWidget *) { summary_select_all(sv_of(data)); }

// The number in an entry is the action its callback receives: the five reply and forward entries
// share reply_cb and differ just in 0, 3, 6, 9 and 10. An underscore marks the mnemonic letter.
// pending_popup_items names the same paths without it, so "/Repl_y to sender" is "/Reply to
// sender" there, and renaming an entry means changing both tables.
const ItemFactoryEntry popup_entries[] = {
	{N_("/_Reply"), nullptr, reply_cb, 0, nullptr},
	{N_("/Repl_y to sender"), nullptr, reply_cb, 3, nullptr},
	{N_("/Reply to a_ll"), nullptr, reply_cb, 6, nullptr},
	{N_("/_Forward"), nullptr, reply_cb, 9, nullptr},
	{N_("/Forward as a_ttachment"), nullptr, reply_cb, 10, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/Re-_edit"), nullptr, reedit_cb, 0, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/M_ove..."), nullptr, move_to_cb, 0, nullptr},
	{N_("/_Copy..."), nullptr, copy_to_cb, 0, nullptr},
	{N_("/_Delete"), nullptr, delete_cb, 0, nullptr},
	{N_("/E_xecute"), nullptr, execute_cb, 0, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/_Mark"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_Mark/_Mark"), nullptr, mark_cb, 0, nullptr},
	{N_("/_Mark/_Unmark"), nullptr, unmark_cb, 0, nullptr},
	{N_("/_Mark/---"), nullptr, nullptr, 0, "<Separator>"},
	{N_("/_Mark/Mark as unr_ead"), nullptr, mark_as_unread_cb, 0, nullptr},
	{N_("/_Mark/Mark as rea_d"), nullptr, mark_as_read_cb, 0, nullptr},
	{N_("/_Mark/Mark all _read"), nullptr, mark_all_read_cb, 0, nullptr},
	{N_("/Color la_bel"), nullptr, nullptr, 0, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/Add sender to address boo_k"), nullptr, add_address_cb, 0, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/_View"), nullptr, nullptr, 0, "<Branch>"},
	{N_("/_View/Open in new _window"), nullptr, open_msg_cb, 0, nullptr},
	{N_("/_View/_Source"), nullptr, view_source_cb, 0, nullptr},
	{N_("/_View/All _header"), nullptr, all_header_cb, 0, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/_Save as..."), nullptr, save_as_cb, 0, nullptr},
	{N_("/_Print..."), nullptr, print_cb, 0, nullptr},
	{"/---", nullptr, nullptr, 0, "<Separator>"},
	{N_("/Select _all"), nullptr, select_all_cb, 0, nullptr},
};

// Actions whose window or operation is not built yet.
const std::vector<const char *> pending_popup_items = {
	"/Reply", "/Reply to sender", "/Reply to all", "/Forward", "/Forward as attachment",
	"/Re-edit", "/Move...", "/Copy...", "/Delete", "/Execute", "/Mark", "/Mark/Mark",
	"/Mark/Unmark", "/Mark/Mark as unread", "/Mark/Mark as read", "/Mark/Mark all read",
	"/Color label", "/Add sender to address book", "/View/Source", "/View/All header",
};

// Rows dragged onto the folder tree; the drop moves the selection itself.
const GtkTargetEntry summary_drag_types[] = {
	{(gchar *)"text/plain", GTK_TARGET_SAME_APP, 1},
};

// Resolves sv->selected to its row and record. This is the one row that commands act on, not the
// whole selection. On false, *msginfo may be unset or NULL, so callers must return without using
// it.
bool selected_msg(SummaryView *sv, GtkTreeIter *iter, MsgInfo **msginfo)
{
	if (!summary_row_get_iter(sv, sv->selected, iter))
		return false;
	*msginfo = summary_row_get_msg(sv, iter);
	return *msginfo != nullptr;
}

}  // namespace

const ItemFactoryEntry *summary_popup_entries(guint *n_entries)
{
	// The count includes separators and branches. The table is static: the caller may keep the
	// pointer but must not free it.
	if (n_entries)
		*n_entries = G_N_ELEMENTS(popup_entries);
	return popup_entries;
}

const std::vector<const char *> &summary_pending_popup_items(void)
{
	return pending_popup_items;
}

void summary_reply_cb(SummaryView *sv, guint action, GtkWidget *widget)
{
	GtkTreeIter iter;
	MsgInfo *msginfo;
	// The row is checked before the action, so an invalid action number is logged only when a
	// message is selected.
	if (!selected_msg(sv, &iter, &msginfo))
		return;
	SummaryReplyArgs args = summary_reply_args((int)action, prefs_common.reply_with_quote);
	if (args.kind == SUMMARY_REPLY_INVALID) {
		log_warning("summary_reply_cb(): invalid action: %d\n", (int)action);
		return;
	}
	// compose_reply / compose_forward come with the compose window.
	summary_set_marks_selected(sv);
}

void summary_reedit(SummaryView *sv)
{
	GtkTreeIter iter;
	MsgInfo *msginfo;
	// The folder test comes second but must stay ahead of the stype read below, which dereferences
	// folder_item.
	if (!selected_msg(sv, &iter, &msginfo) || !sv->folder_item)
		return;
	SpecialFolderItemType st = sv->folder_item->stype;
	// Only messages in an outbox, draft or queue folder get past this point; for one in an inbox
	// the command ends here.
	if (st != F_OUTBOX && st != F_DRAFT && st != F_QUEUE)
		return;
	// compose_reedit comes with the compose window.
}

void summary_view_source(SummaryView *sv)
{
	// The source window is not built yet.
}

void summary_show_all_header_cb(SummaryView *sv, guint action, GtkWidget *widget)
{
	// The all-header window is not built yet.
}

void summary_add_address(SummaryView *sv)
{
	GtkTreeIter iter;
	MsgInfo *msginfo;
	if (!selected_msg(sv, &iter, &msginfo) || !msginfo->from)
		return;
	// The two helpers edit the string in place, so they get a copy; working on msginfo->from would
	// alter the sender kept in the list's record.
	char *from = g_strdup(msginfo->from);
	eliminate_address_comment(from);
	extract_address(from);
	// addressbook_add_contact(msginfo->fromname, from, NULL) comes with the
	// address book.
	g_free(from);
}

void summary_select_all(SummaryView *sv)
{
	// The limit looks at the rows in the folder, not at those still unselected: 499 messages are
	// selected without notice, 500 bring the status text and the wait cursor. The value is taken
	// once so that the push before and the pop after the selection rest on the same answer.
	const bool many = sv->counts.total_count >= 500;
	if (many && sv->mainwin) {
		gtk_statusbar_push(GTK_STATUSBAR(sv->mainwin->statusbar), sv->mainwin->summaryview_cid,
				   _("Selecting all messages..."));
		main_window_cursor_wait(sv->mainwin);
	}
	gtk_sctree_select_all(GTK_SCTREE(sv->ctree));
	if (many && sv->mainwin) {
		// Popping with the context id used for the push removes our text and uncovers whatever the
		// status bar showed before.
		gtk_statusbar_pop(GTK_STATUSBAR(sv->mainwin->statusbar), sv->mainwin->summaryview_cid);
		main_window_cursor_normal(sv->mainwin);
	}
}

void summary_save_as(SummaryView *sv)
{
	GtkTreeIter iter;
	MsgInfo *msginfo;
	if (!selected_msg(sv, &iter, &msginfo))
		return;
	const gchar *chosen = filesel_select_file(_("Save as"), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE);
	if (!chosen)
		return;
	// The chosen path is not ours to free, so a copy of our own is kept through the alert and the
	// file copy. Each return from here on must free it.
	char *dest = g_strdup(chosen);
	// The question appears only when the file exists. An answer other than the first button, OK,
	// leaves the existing file as it is.
	if (g_file_test(dest, G_FILE_TEST_EXISTS) &&
	    alertpanel(_("Overwrite"), _("Overwrite existing file?"), _("OK"), _("Cancel"),
		       nullptr) != ALERT_BUTTON1) {
		g_free(dest);
		return;
	}
	// src is NULL when the message cannot be had; then nothing is copied and dest stays untouched.
	if (char *src = summary_get_message_file(sv, msginfo)) {
		copy_file(src, dest);  // reports its own failure
		g_free(src);
	}
	g_free(dest);
}

void summary_print(SummaryView *sv)
{
	// Unlike the commands built on selected_msg, printing takes every selected row. The list and
	// the iters in it belong to this function, so paths after this check must reach the
	// g_list_free_full at the end.
	GList *selection = gtk_sctree_get_selection(GTK_SCTREE(sv->ctree));
	if (!selection)
		return;
	gchar *cmdline = input_dialog(_("Print"),
				      _("Enter the print command line:\n"
					"(`%s' will be replaced with file name)"),
				      prefs_common.print_command);
	// The dialog starts with the command from the preferences. A NULL result skips the printing
	// but still runs the cleanup.
	if (cmdline) {
		// The command line is checked once, before the loop, so an invalid one prints nothing at
		// all instead of failing for each message.
		if (!summary_print_command_valid(cmdline)) {
			alertpanel_error(_("Print command line is invalid:\n`%s'"), cmdline);
		} else {
			// Each message gets its own call with the same command line: three selected rows mean
			// three calls of summary_print_msg. Rows without a record are passed over.
			for (GList *cur = selection; cur; cur = cur->next) {
				auto *iter = static_cast<GtkTreeIter *>(cur->data);
				if (MsgInfo *m = summary_row_get_msg(sv, iter))
					summary_print_msg(sv, m, cmdline);
			}
		}
		g_free(cmdline);
	}
	g_list_free_full(selection, (GDestroyNotify)gtk_tree_iter_free);
}

void summary_start_drag(GtkWidget *widget, gint button, GdkEventMotion *event, SummaryView *sv)
{
	// The checks go from the outside in, since the folder type below is read through all three
	// pointers.
	return_if_fail(sv != NULL);
	return_if_fail(sv->folder_item != NULL);
	return_if_fail(sv->folder_item->folder != NULL);
	// The drag offers GDK_ACTION_MOVE alone, so it is not started at all from a news folder.
	if (sv->folder_item->folder->type == F_NEWS)
		return;
	GtkTreeIter iter;
	// The iter itself is not used further; the call only makes sure that the selected row still
	// exists.
	if (!summary_row_get_iter(sv, sv->selected, &iter))
		return;
	// The target is limited to this application, so other programs cannot take the drop.
	GtkTargetList *list = gtk_target_list_new(summary_drag_types, G_N_ELEMENTS(summary_drag_types));
	// With -1, -1 GTK takes the starting point from the event.
	gtk_drag_begin_with_coordinates(widget, list, GDK_ACTION_MOVE, button, (GdkEvent *)event,
					-1, -1);
	// The drag holds its own reference to the list, so ours is released here.
	gtk_target_list_unref(list);
}

void summary_drag_data_get(GtkWidget *widget, GdkDragContext *drag_context,
			   GtkSelectionData *selection_data, guint info, guint time,
			   SummaryView *sv)
{
	// 1 is the info number given to the only target in summary_drag_types; change both together.
	if (info != 1)
		return;
	// GTK asks for the data later than the drag began, so the selection is tested again here.
	GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sv->ctree));
	if (gtk_tree_selection_count_selected_rows(sel) == 0)
		return;
	// The bytes only tell the receiver that data arrived and name no message. Six are sent in
	// units of 8 bits: five letters and the closing zero.
	static const guchar dummy[] = "Dummy";
	gtk_selection_data_set(selection_data, gtk_selection_data_get_target(selection_data), 8,
			       dummy, sizeof dummy);
}
