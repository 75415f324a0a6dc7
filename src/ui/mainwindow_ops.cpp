// Window-level operations on the folder list: emptying the trash of every
// store and adding a mailbox as a new MH store.
#include "ui/mainwindow.h"

#include "base/defs.h"
#include "base/intl.h"
#include "mail/folder.h"
#include "ui/folderview.h"
#include "widgets/alertpanel.h"
#include "widgets/gtkutils.h"
#include "widgets/inputdialog.h"
#include "widgets/manage_window.h"

#include <cstring>

namespace {

// Runs as the folder's UI callback during a tree scan, with the MainWindow arriving through data.
// The text is pushed, drawn and popped in one call, so whatever the status bar showed before comes
// back after each folder.
void scan_tree_func(Folder *folder, FolderItem *item, gpointer data)
{
	auto *mainwin = static_cast<MainWindow *>(data);
	std::string text = main_window_scan_progress_text(folder, item);
	GtkStatusbar *sb = GTK_STATUSBAR(mainwin->statusbar);
	gtk_statusbar_push(sb, mainwin->mainwin_cid, text.c_str());
	// The bar has to be repainted before the pop below, or the text could be gone before it was
	// seen.
	gtkut_widget_wait_for_draw(mainwin->hbox_stat);
	gtk_statusbar_pop(sb, mainwin->mainwin_cid);
}

}  // namespace

std::string main_window_scan_progress_text(Folder *folder, FolderItem *item)
{
	// Only an MH folder is cast to LocalFolder. For other types, or a null rootpath, root stays an
	// empty string, so the format never receives a null pointer. With rootpath "Mail" and item
	// path "inbox" the result is "Scanning folder Mail/inbox ..." where the separator is a slash.
	const char *root = "";
	if (folder && folder->type == F_MH)
		if (const char *r = static_cast<LocalFolder *>(folder)->rootpath)
			root = r;
	gchar *str;
	if (item && item->path)
		str = g_strdup_printf(_("Scanning folder %s%c%s ..."), root, G_DIR_SEPARATOR, item->path);
	else
		str = g_strdup_printf(_("Scanning folder %s ..."), root);
	std::string text = str;
	g_free(str);
	return text;
}

void main_window_empty_trash(MainWindow *mainwin, gboolean ask)
{
	return_if_fail(mainwin != NULL);

	if (ask) {
		// Any answer other than the first button, Yes, returns before a message is touched.
		if (alertpanel(_("Empty trash"), _("Empty all messages in trash?"), _("Yes"), _("No"),
			       nullptr) != ALERT_BUTTON1)
			return;
		manage_window_focus_in(mainwin->window, nullptr, nullptr);
	}

	// Every store's trash is emptied first, then each is counted again.
	for (GList *cur = folder_get_list(); cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		if (folder->trash)
			folder_item_remove_all_msg(folder->trash);
	}
	for (GList *cur = folder_get_list(); cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		if (folder->trash) {
			folder_item_scan(folder->trash);
			folderview_update_item(folder->trash, TRUE);
		}
	}

	const MainWindowPaneOps *ops = main_window_get_pane_ops();
	// Stays null without a summary view or without the hook, and the focus change is then skipped.
	FolderItem *shown = mainwin->summaryview && ops->summary_get_current_folder
				    ? ops->summary_get_current_folder(mainwin->summaryview)
				    : nullptr;
	if (shown && shown->stype == F_TRASH && mainwin->folderview)
		gtk_widget_grab_focus(mainwin->folderview->ctree);
}

void main_window_add_mailbox(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);

	gchar *path = input_dialog(_("Add mailbox"),
				   _("Input the location of mailbox.\n"
				     "If the existing mailbox is specified, it will be\n"
				     "scanned automatically."),
				   "Mail");
	if (!path)
		return;
	if (!*path) {
		g_free(path);
		return;
	}
	if (folder_find_from_path(path)) {
		alertpanel_error(_("The mailbox `%s' already exists."), path);
		g_free(path);
		return;
	}

	gchar *name;
	// The suggested answer gets a translated display name; another path is named after its last
	// component, so "/srv/mail/work" becomes "work".
	if (!strcmp(path, "Mail"))
		name = g_strdup(_("Mailbox"));
	else
		name = g_path_get_basename(path);
	Folder *folder = folder_new(F_MH, name, path);
	g_free(name);
	g_free(path);
	if (!folder)
		return;

	// The tree is created before folder_add, so a mailbox that fails here never joins the folder
	// list. A missing create_tree counts as failure too.
	if (!folder->create_tree || folder->create_tree(folder) < 0) {
		alertpanel_error(_("Creation of the mailbox failed.\n"
				   "Maybe some files already exist, or you don't have the permission to write there."));
		folder_destroy(folder);
		return;
	}

	folder_add(folder);
	if (folder->scan_tree) {
		// The callback is set only for the length of the scan, so the folder does not keep a
		// pointer to this window afterwards.
		folder_set_ui_func(folder, scan_tree_func, mainwin);
		folder->scan_tree(folder);
		folder_set_ui_func(folder, nullptr, nullptr);
	}
	folderview_set(mainwin->folderview);
}
