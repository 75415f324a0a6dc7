// The main window record: building the window, placing the panes for the
// four layouts, the lock and cursor counts, reflecting settings, the
// window geometry and raising the window.
#include "ui/mainwindow.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "mail/account.h"
#include "ui/folderview.h"
#include "ui/main.h"
#include "widgets/gtkutils.h"
#include "widgets/logwindow.h"
#include "widgets/manage_window.h"
#include "widgets/menu.h"
#include "widgets/statusbar.h"

// Builds the main window and arranges three panes (folder tree, message list, message view) in one
// of four layouts, either inside the window or in separate ones. The creation code makes the pane
// boxes once, and the layout code packs them into split widgets or windows remembered in
// first_slot and second_slot, whose meaning depends on the layout type. Changing layout detaches
// the panes, destroys those containers and runs the same layout code again, so pane contents
// survive. Size and position travel through prefs_common in both directions: read when building,
// written back before the settings are saved. Lock and cursor counts let busy operations nest.
GList *mainwin_list = nullptr;

namespace {

// Starts with every hook null. Callers here test both the view pointer and the hook before a call,
// so the window works before any pane has registered.
MainWindowPaneOps pane_ops = {};
GdkCursor *watch_cursor = nullptr;

// The three pane widgets, in the order the layouts use them.
GtkWidget *folder_pane(MainWindow *mainwin)
{
	return mainwin->folderview->scrolledwin;
}

// Without a message list or its hook the answer is TRUE, so the layouts give the message view its
// place by default.
gboolean message_view_shown(MainWindow *mainwin)
{
	if (mainwin->summaryview && pane_ops.summary_msg_is_shown)
		return pane_ops.summary_msg_is_shown(mainwin->summaryview);
	return TRUE;
}

// A separate window was closed: hidden, and its View item unchecked.
gboolean separate_window_deleted(GtkWidget *widget, GdkEvent *event, gpointer data)
{
	auto *mainwin = static_cast<MainWindow *>(data);
	// first_slot is the folder window when that pane is separate, but under SEPARATE_MESSAGE it is
	// the message window. The widget alone therefore does not decide the menu path; the layout
	// type is needed too.
	const char *path = widget == mainwin->first_slot && mainwin->type != SEPARATE_MESSAGE
				   ? "/View/Folder tree"
				   : "/View/Message view";
	gtk_widget_hide(widget);
	if (mainwin->menu_factory)
		menu_set_active(mainwin->menu_factory, path, FALSE);
	// TRUE stops GTK's default handling, which would destroy the window together with the pane
	// inside it and leave the slot pointer dangling.
	return TRUE;
}

// The window is returned unshown, and the caller adds the pane and shows it. Closing it only hides
// it, so it lives until destroy_container is called on its slot.
GtkWidget *separate_window_new(MainWindow *mainwin, const char *title, gint width, gint height)
{
	GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(win), title);
	gtk_window_set_resizable(GTK_WINDOW(win), TRUE);
	gtk_window_set_default_size(GTK_WINDOW(win), width, height);
	gtk_container_set_border_width(GTK_CONTAINER(win), 2);
	g_signal_connect(win, "delete-event", G_CALLBACK(separate_window_deleted), mainwin);
	g_signal_connect(win, "focus-in-event", G_CALLBACK(manage_window_focus_in), NULL);
	g_signal_connect(win, "focus-out-event", G_CALLBACK(manage_window_focus_out), NULL);
	return win;
}

// A paned widget that holds nothing yet and no parent: kept alive by us.
GtkWidget *keep_alive(GtkWidget *widget)
{
	// A new widget has only a floating reference, which a parent normally takes over. Sinking it
	// makes the reference ours, and destroy_container gives it back.
	return GTK_WIDGET(g_object_ref_sink(widget));
}

void destroy_container(GtkWidget *widget)
{
	if (!widget)
		return;
	// This has to be worked out before the destroy, which removes the parent and may free the
	// widget. No parent and not a toplevel means keep_alive holds a reference; a packed widget
	// belongs to its parent and a toplevel to GTK, so an unref for those would be one too many.
	bool ours = !gtk_widget_get_parent(widget) && !gtk_widget_is_toplevel(widget);
	gtk_widget_destroy(widget);
	if (ours)
		g_object_unref(widget);
}

void set_view_check(MainWindow *mainwin, const char *path, gboolean active)
{
	if (mainwin->menu_factory)
		menu_set_active(mainwin->menu_factory, path, active);
}

// Leaves the outputs untouched when the pane is missing, unrealized or not yet allocated, so
// callers must fill them with the value to keep beforehand.
void pane_size(GtkWidget *widget, int *width, int *height)
{
	if (!widget || !gtk_widget_get_realized(widget))
		return;
	GtkAllocation a;
	gtk_widget_get_allocation(widget, &a);
	// An unallocated pane would store nonsense.
	if (a.width > 1 && width)
		*width = a.width;
	if (a.height > 1 && height)
		*height = a.height;
}

// Yields a position inside the monitor's width and height without moving anything; the callers do
// the move.
void wrap_window_onto_screen(GtkWidget *window, gint *px, gint *py)
{
	gint x = 0, y = 0;
	GdkWindow *gdkwin = gtk_widget_get_window(window);
	// The root origin includes the window manager's frame, which is also what gtk_window_move
	// places, so moving to an unchanged position does not shift the window by its title bar.
	if (gdkwin)
		gdk_window_get_root_origin(gdkwin, &x, &y);
	else
		gtk_window_get_position(GTK_WINDOW(window), &x, &y);

	GdkDisplay *display = gtk_widget_get_display(window);
	GdkMonitor *monitor = gdkwin ? gdk_display_get_monitor_at_window(display, gdkwin)
				     : gdk_display_get_primary_monitor(display);
	if (!monitor)
		monitor = gdk_display_get_monitor(display, 0);
	// If no monitor is found the size stays zero, and main_window_wrap_coordinate then only raises
	// negative values to 0.
	GdkRectangle geo = {0, 0, 0, 0};
	if (monitor)
		gdk_monitor_get_geometry(monitor, &geo);
	*px = main_window_wrap_coordinate(x, geo.width);
	*py = main_window_wrap_coordinate(y, geo.height);
}

void popup_separate(GtkWidget *win)
{
	if (!win)
		return;
	gint x, y;
	wrap_window_onto_screen(win, &x, &y);
	gtk_window_move(GTK_WINDOW(win), x, y);
	// A window the user has closed is hidden, and presenting it would show it again while its View
	// item stays unchecked. It is moved but not raised.
	if (gtk_widget_get_visible(win))
		gtk_window_present(GTK_WINDOW(win));
}

}  // namespace

// The record is copied, so the caller's need not outlive the call. NULL clears all hooks.
void main_window_set_pane_ops(const MainWindowPaneOps *ops)
{
	pane_ops = ops ? *ops : MainWindowPaneOps{};
}

// Never NULL, but single hooks may be, so test the member before calling it. The pointer refers to
// the live record and sees later changes.
const MainWindowPaneOps *main_window_get_pane_ops(void)
{
	return &pane_ops;
}

// The order matters: the menu factory and the panes must exist before main_window_set_widgets,
// which packs the panes and checks View items, and the stored geometry comes after it because the
// layout resizes the window too.
MainWindow *main_window_create(SeparateType type)
{
	debug_print("Creating main window...\n");
	// Zeroed memory is relied on: views and buttons not created yet read as NULL, which is what
	// the tests throughout this module look for.
	auto *mainwin = g_new0(MainWindow, 1);

	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), prog_version);
	gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
	// main_window_close_cb returns TRUE on every path, so GTK never destroys the window by itself,
	// and it ignores the request while lock_count is above 0.
	g_signal_connect(window, "delete-event", G_CALLBACK(main_window_close_cb), mainwin);
	g_signal_connect(window, "focus-in-event", G_CALLBACK(manage_window_focus_in), NULL);
	g_signal_connect(window, "focus-out-event", G_CALLBACK(manage_window_focus_out), NULL);
	gtk_widget_realize(window);
	mainwin->window = window;

	GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_container_add(GTK_CONTAINER(window), vbox);
	mainwin->vbox = vbox;

	GtkWidget *menubar = main_window_menubar_create(mainwin);
	gtk_box_pack_start(GTK_BOX(vbox), menubar, FALSE, TRUE, 0);
	mainwin->menubar = menubar;
	mainwin->menu_factory = menu_factory_from_widget(menubar);

	GtkWidget *handlebox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_box_pack_start(GTK_BOX(vbox), handlebox, FALSE, FALSE, 0);
	mainwin->handlebox = handlebox;
	main_window_toolbar_create(mainwin);

	GtkWidget *vbox_body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
	gtk_container_set_border_width(GTK_CONTAINER(vbox_body), 2);
	gtk_box_pack_start(GTK_BOX(vbox), vbox_body, TRUE, TRUE, 0);
	mainwin->vbox_body = vbox_body;

	GtkWidget *hbox_stat = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
	gtk_box_pack_end(GTK_BOX(vbox_body), hbox_stat, FALSE, FALSE, 0);
	mainwin->hbox_stat = hbox_stat;

	GtkWidget *statusbar = statusbar_create();
	gtk_box_pack_start(GTK_BOX(hbox_stat), statusbar, TRUE, TRUE, 0);
	mainwin->statusbar = statusbar;

	GtkWidget *progressbar = gtk_progress_bar_new();
	gtk_widget_set_size_request(progressbar, 120, 1);
	gtk_widget_set_valign(progressbar, GTK_ALIGN_CENTER);
	gtk_box_pack_start(GTK_BOX(hbox_stat), progressbar, FALSE, FALSE, 0);
	mainwin->progressbar = progressbar;

	GtkWidget *statuslabel = gtk_label_new("");
	gtk_box_pack_start(GTK_BOX(hbox_stat), statuslabel, FALSE, FALSE, 0);
	mainwin->statuslabel = statuslabel;

	GtkWidget *ac_button = gtk_button_new();
	gtk_button_set_relief(GTK_BUTTON(ac_button), GTK_RELIEF_NONE);
	gtk_widget_set_can_focus(ac_button, FALSE);
	gtk_widget_set_size_request(ac_button, -1, 1);
	gtk_box_pack_end(GTK_BOX(hbox_stat), ac_button, FALSE, FALSE, 0);
	g_signal_connect(ac_button, "button-press-event", G_CALLBACK(ac_label_button_pressed),
			 mainwin);
	GtkWidget *ac_label = gtk_label_new("");
	gtk_container_add(GTK_CONTAINER(ac_button), ac_label);
	mainwin->ac_button = ac_button;
	mainwin->ac_label = ac_label;
	gtk_widget_show_all(hbox_stat);

	// The panes. The message list and message view fill their places
	// once they exist.
	FolderView *folderview = folderview_create();
	mainwin->folderview = folderview;
	// These boxes stay the same objects through every layout change; only their parents differ.
	// Whatever is placed in them moves along.
	mainwin->summary_pane = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	mainwin->message_pane = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_widget_show(mainwin->summary_pane);
	gtk_widget_show(mainwin->message_pane);
	mainwin->logwin = log_window_create();
	folderview->mainwin = mainwin;
	folderview->summaryview = mainwin->summaryview;

	GtkStatusbar *sb = GTK_STATUSBAR(statusbar);
	mainwin->mainwin_cid = gtk_statusbar_get_context_id(sb, "Main Window");
	mainwin->folderview_cid = gtk_statusbar_get_context_id(sb, "Folder View");
	mainwin->summaryview_cid = gtk_statusbar_get_context_id(sb, "Summary View");

	// GdkRGBA wants channels from 0 to 1, so the 16-bit values are divided by 65535: 55000 becomes
	// about 0.84 and 15000 about 0.23, a dark red.
	folderview->color_new = GdkRGBA{55000 / 65535.0, 15000 / 65535.0, 15000 / 65535.0, 1.0};

	gtk_widget_show(vbox_body);
	gtk_widget_show(vbox);
	debug_print("done.\n");

	main_window_set_widgets(mainwin, type);

	ItemFactory *ifactory = mainwin->menu_factory;
	menu_set_active(ifactory, "/View/Code set/Auto detect", TRUE);
	// Indexed by the toolbar style, so the entries must stay in the order of the ToolbarStyle
	// values.
	static const char *const style_items[] = {
		"/View/Toolbar/None", "/View/Toolbar/Icon", "/View/Toolbar/Text",
		"/View/Toolbar/Icon and text"};
	int style = prefs_common.toolbar_style;
	// The setting comes from a file and is used as an array index below; a value outside the range
	// falls back to icon and text.
	if (style < TOOLBAR_NONE || style > TOOLBAR_BOTH)
		style = TOOLBAR_BOTH;
	menu_set_active(ifactory, style_items[style], TRUE);
	// The first radio item starts checked, so its handler may not run.
	main_window_toolbar_set_style(mainwin, (ToolbarStyle)style);
	// Hidden first, so that the bar is already in the right state if setting the item to unchecked
	// changes nothing.
	gtk_widget_hide(mainwin->hbox_stat);
	menu_set_active(ifactory, "/View/Status bar", prefs_common.show_statusbar ? TRUE : FALSE);

	// Exactly one of the two items is usable: with threading on only "Unthread view", with it off
	// only "Thread view".
	menu_set_sensitive(ifactory, "/Summary/Thread view", !prefs_common.enable_thread);
	menu_set_sensitive(ifactory, "/Summary/Unthread view", prefs_common.enable_thread);

	mainwin->ac_menu = menu_get_widget(ifactory, "/Configuration/Change current account");
	if (mainwin->ac_menu)
		g_signal_connect(mainwin->ac_menu, "selection-done",
				 G_CALLBACK(ac_menu_popup_closed), mainwin);

	for (const char *path : main_window_pending_menu_items())
		menu_set_sensitive(ifactory, path, FALSE);
	main_window_set_menu_sensitive(mainwin);
	main_window_set_toolbar_sensitive(mainwin);

	// Replaces the size main_window_set_widgets has just derived from the pane widths. The lower
	// bound of 1 is there because gtk_window_resize rejects sizes of zero or less.
	gtk_window_move(GTK_WINDOW(window), prefs_common.mainwin_x, prefs_common.mainwin_y);
	gtk_window_resize(GTK_WINDOW(window), MAX(prefs_common.mainwin_width, 1),
			  MAX(prefs_common.mainwin_height, 1));
	gtk_widget_show(window);

	folderview_init(folderview);
	log_window_init(mainwin->logwin);

	mainwin->lock_count = 0;
	mainwin->cursor_count = 0;
	if (!watch_cursor)
		watch_cursor = gdk_cursor_new_for_display(gtk_widget_get_display(window), GDK_WATCH);
	// Added last, so main_window_reflect_prefs_all only meets windows whose widgets all exist.
	mainwin_list = g_list_append(mainwin_list, mainwin);
	return mainwin;
}

// The panes must have no parent on entry, since GTK refuses to pack a widget that has one;
// main_window_separation_change detaches them first. Any old containers must be gone as well,
// because both slots are overwritten here.
void main_window_set_widgets(MainWindow *mainwin, SeparateType type)
{
	return_if_fail(mainwin != NULL);
	debug_print("Setting widgets...");

	GtkWidget *folderw = folder_pane(mainwin);
	GtkWidget *summaryw = mainwin->summary_pane;
	GtkWidget *messagew = mainwin->message_pane;
	gboolean msg_shown = message_view_shown(mainwin);
	const PrefsCommon &p = prefs_common;
	GtkBox *body = GTK_BOX(mainwin->vbox_body);

	GtkWidget *folderwin = nullptr, *messagewin = nullptr;
	if (type == SEPARATE_FOLDER || type == SEPARATE_BOTH)
		folderwin = separate_window_new(mainwin, _("Mirelant - Folder View"),
						p.folderview_width, p.mainview_height);
	// The height is what the message list leaves over, plus 40: with a main view of 600 and a list
	// of 200 the window opens 440 high.
	if (type == SEPARATE_MESSAGE || type == SEPARATE_BOTH)
		messagewin = separate_window_new(mainwin, _("Mirelant - Message View"),
						 p.mainview_width,
						 p.mainview_height - p.summaryview_height + 40);

	GtkWindow *top = GTK_WINDOW(mainwin->window);
	switch (type) {
	case SEPARATE_NONE: {
		GtkWidget *hpaned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
		gtk_box_pack_start(body, hpaned, TRUE, TRUE, 0);
		// The FALSE keeps the folder tree's width when the window grows; the extra space goes to
		// the right-hand side.
		gtk_paned_pack1(GTK_PANED(hpaned), folderw, FALSE, TRUE);
		gtk_paned_set_position(GTK_PANED(hpaned), p.folderview_width);
		GtkWidget *vpaned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
		if (msg_shown) {
			gtk_paned_pack2(GTK_PANED(hpaned), vpaned, TRUE, TRUE);
			gtk_paned_pack1(GTK_PANED(vpaned), summaryw, FALSE, TRUE);
		} else {
			gtk_paned_pack2(GTK_PANED(hpaned), summaryw, TRUE, TRUE);
			// With the message view hidden the list takes the whole right side, and the vertical
			// split waits outside the window, still holding the message pane. Having no parent, it
			// would otherwise be owned by nobody.
			keep_alive(vpaned);
		}
		gtk_paned_pack2(GTK_PANED(vpaned), messagew, TRUE, TRUE);
		gtk_paned_set_position(GTK_PANED(vpaned), p.summaryview_height);
		gtk_widget_show_all(hpaned);
		// The stored main view width excludes the folder tree, so both are added: 600 and 200 give
		// a window 800 wide.
		gtk_window_resize(top, MAX(p.mainview_width + p.folderview_width, 1),
				  MAX(p.mainwin_height, 1));
		mainwin->first_slot = hpaned;
		mainwin->second_slot = vpaned;
		break;
	}
	case SEPARATE_FOLDER: {
		GtkWidget *vpaned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
		if (msg_shown) {
			gtk_box_pack_start(body, vpaned, TRUE, TRUE, 0);
			gtk_paned_pack1(GTK_PANED(vpaned), summaryw, FALSE, TRUE);
		} else {
			gtk_box_pack_start(body, summaryw, TRUE, TRUE, 0);
			keep_alive(vpaned);
		}
		gtk_paned_pack2(GTK_PANED(vpaned), messagew, TRUE, TRUE);
		gtk_paned_set_position(GTK_PANED(vpaned), p.summaryview_height);
		gtk_widget_show_all(vpaned);
		gtk_window_resize(top, MAX(p.mainview_width, 1), MAX(p.mainview_height, 1));
		gtk_container_add(GTK_CONTAINER(folderwin), folderw);
		gtk_widget_show_all(folderwin);
		mainwin->first_slot = folderwin;
		mainwin->second_slot = vpaned;
		break;
	}
	// The slots swap roles here: first_slot is the separate window and second_slot the split
	// inside the main window. That way first_slot is a toplevel in every layout with a separate
	// window, which main_window_popup relies on.
	case SEPARATE_MESSAGE: {
		GtkWidget *hpaned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
		gtk_box_pack_start(body, hpaned, TRUE, TRUE, 0);
		gtk_paned_pack1(GTK_PANED(hpaned), folderw, FALSE, TRUE);
		gtk_paned_pack2(GTK_PANED(hpaned), summaryw, TRUE, TRUE);
		gtk_paned_set_position(GTK_PANED(hpaned), p.folderview_width);
		gtk_widget_show_all(hpaned);
		gtk_window_resize(top, MAX(p.mainview_width + p.folderview_width, 1),
				  MAX(p.mainwin_height, 1));
		gtk_container_add(GTK_CONTAINER(messagewin), messagew);
		gtk_widget_show_all(messagewin);
		mainwin->first_slot = messagewin;
		mainwin->second_slot = hpaned;
		break;
	}
	case SEPARATE_BOTH:
		gtk_box_pack_start(body, summaryw, TRUE, TRUE, 0);
		gtk_window_resize(top, MAX(p.mainview_width, 1), MAX(p.mainwin_height, 1));
		gtk_container_add(GTK_CONTAINER(folderwin), folderw);
		gtk_container_add(GTK_CONTAINER(messagewin), messagew);
		gtk_widget_show_all(folderwin);
		gtk_widget_show_all(messagewin);
		mainwin->first_slot = folderwin;
		mainwin->second_slot = messagewin;
		break;
	}
	// When the list is packed straight into the body, the show_all calls above do not reach it.
	gtk_widget_show(summaryw);

	mainwin->type = type;
	// The View items follow the separate windows shown.
	if (folderwin)
		set_view_check(mainwin, "/View/Folder tree", TRUE);
	if (messagewin)
		set_view_check(mainwin, "/View/Message view", TRUE);
	debug_print("done.\n");
}

// Asking for the current type does nothing, so a layout is not rebuilt this way when only the
// message view's visibility has changed.
void main_window_separation_change(MainWindow *mainwin, SeparateType type)
{
	return_if_fail(mainwin != NULL);
	if (mainwin->type == type)
		return;
	debug_print("Changing window separation type from %d to %d\n", mainwin->type, type);

	GtkWidget *panes[] = {folder_pane(mainwin), mainwin->summary_pane, mainwin->message_pane};
	for (GtkWidget *w : panes) {
		// Removing a pane drops its parent's reference, which may be the last one. This extra
		// reference carries the pane over until the new layout holds it.
		g_object_ref(w);
		GtkWidget *parent = gtk_widget_get_parent(w);
		if (parent)
			gtkut_container_remove(GTK_CONTAINER(parent), w);
	}

	// In the one-window layout a packed vertical split dies with the horizontal one, so destroying
	// it separately is right only when it was kept outside. In the other layouts neither slot
	// contains the other, and both are destroyed.
	if (mainwin->type == SEPARATE_NONE) {
		// The horizontal split holds the vertical one when it is packed.
		if (!gtk_widget_get_parent(mainwin->second_slot))
			destroy_container(mainwin->second_slot);
		destroy_container(mainwin->first_slot);
	} else {
		destroy_container(mainwin->second_slot);
		destroy_container(mainwin->first_slot);
	}
	mainwin->first_slot = mainwin->second_slot = nullptr;

	gtk_widget_hide(mainwin->window);
	main_window_set_widgets(mainwin, type);
	gtk_widget_show(mainwin->window);

	// The new containers own the panes by now, so the temporary references can go.
	for (GtkWidget *w : panes)
		g_object_unref(w);
}

// Calls nest and must be paired with main_window_unlock. After two locks and one unlock the count
// is 1 and the account button is still insensitive. While the count is above 0,
// main_window_close_cb refuses to close the window.
void main_window_lock(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	if (mainwin->lock_count == 0 && mainwin->ac_button)
		gtk_widget_set_sensitive(mainwin->ac_button, FALSE);
	mainwin->lock_count++;
	main_window_set_menu_sensitive(mainwin);
	main_window_set_toolbar_sensitive(mainwin);
}

void main_window_unlock(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	// A surplus unlock stops at 0; a negative count would make the next lock ineffective.
	if (mainwin->lock_count > 0)
		mainwin->lock_count--;
	main_window_set_menu_sensitive(mainwin);
	main_window_set_toolbar_sensitive(mainwin);
	if (mainwin->lock_count == 0 && mainwin->ac_button)
		gtk_widget_set_sensitive(mainwin->ac_button, TRUE);
}

void main_window_cursor_wait(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	GdkWindow *gdkwin = gtk_widget_get_window(mainwin->window);
	if (mainwin->cursor_count == 0 && gdkwin)
		gdk_window_set_cursor(gdkwin, watch_cursor);
	// Counted even when there is no GdkWindow to change, so the matching main_window_cursor_normal
	// still balances.
	mainwin->cursor_count++;
	// Work that follows may keep control from the main loop for a while; flushing sends the cursor
	// change to the display first.
	gdk_display_flush(gtk_widget_get_display(mainwin->window));
}

void main_window_cursor_normal(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	if (mainwin->cursor_count > 0)
		mainwin->cursor_count--;
	GdkWindow *gdkwin = gtk_widget_get_window(mainwin->window);
	// Only the outermost call restores the cursor. A null cursor makes the window use its parent's
	// again.
	if (mainwin->cursor_count == 0 && gdkwin)
		gdk_window_set_cursor(gdkwin, nullptr);
	gdk_display_flush(gtk_widget_get_display(mainwin->window));
}

// Start-up registers this as the account module's reflect_prefs_all hook, so account code can
// refresh every open window without knowing about widgets.
void main_window_reflect_prefs_all(void)
{
	for (GList *cur = mainwin_list; cur; cur = cur->next) {
		auto *mainwin = static_cast<MainWindow *>(cur->data);
		main_window_show_cur_account(mainwin);
		main_window_set_menu_sensitive(mainwin);
		main_window_set_toolbar_sensitive(mainwin);
		// The button is needed only when marked actions wait for execution, so it disappears with
		// immediate_execution on.
		if (mainwin->exec_btn)
			gtk_widget_set_visible(mainwin->exec_btn, !prefs_common.immediate_execution);
		if (mainwin->summaryview && pane_ops.summary_redisplay_msg)
			pane_ops.summary_redisplay_msg(mainwin->summaryview);
		if (mainwin->messageview && pane_ops.messageview_set_header_visibility)
			pane_ops.messageview_set_header_visibility(
				mainwin->messageview, prefs_common.display_header_pane ? TRUE : FALSE);
	}
}

void main_window_set_summary_column(void)
{
	// The message list rebuilds its columns itself once it exists; the
	// main window has nothing of its own to change.
}

// An account without a name, or with an empty one, appears as "Untitled" in both title and label.
// With no account at all the label says "none" and the title is the program version alone.
void main_window_show_cur_account(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);

	std::string name;
	if (cur_account)
		name = cur_account->account_name && *cur_account->account_name
			       ? cur_account->account_name
			       : _("Untitled");
	else
		name = _("none");

	if (cur_account) {
		gchar *title = g_strdup_printf("%s - %s", name.c_str(), prog_version);
		gtk_window_set_title(GTK_WINDOW(mainwin->window), title);
		g_free(title);
	} else {
		gtk_window_set_title(GTK_WINDOW(mainwin->window), prog_version);
	}
	gtk_label_set_text(GTK_LABEL(mainwin->ac_label), name.c_str());
	gtk_widget_queue_resize(mainwin->ac_button);
}

// Only updates prefs_common; the exit sequence calls it before prefs_common_save_config so that
// the sizes reach the file.
void main_window_get_size(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	PrefsCommon &p = prefs_common;

	int w = p.summaryview_width, h = p.summaryview_height;
	pane_size(mainwin->summary_pane, &w, &h);
	p.summaryview_width = w;
	p.mainview_width = w;
	// The list's height is worth keeping only when it shares a vertical split with a visible
	// message view. Elsewhere the list fills the full height, and storing that would lose the
	// divider's position.
	if (message_view_shown(mainwin) &&
	    (mainwin->type == SEPARATE_NONE || mainwin->type == SEPARATE_FOLDER))
		p.summaryview_height = h;

	gint ww = 0, wh = 0;
	gtk_window_get_size(GTK_WINDOW(mainwin->window), &ww, &wh);
	// Sizes of 1 or less are not a real layout, so the stored values stay.
	if (ww > 1 && wh > 1) {
		p.mainview_height = wh;
		p.mainwin_height = wh;
		p.mainwin_width = ww;
	}

	pane_size(folder_pane(mainwin), &p.folderview_width, &p.folderview_height);
}

void main_window_get_position(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);
	gint x = prefs_common.mainwin_x, y = prefs_common.mainwin_y;
	// Without a GdkWindow there is no position to ask for, and the stored one is kept.
	if (!gtk_widget_get_window(mainwin->window))
		return;
	gtkut_widget_get_uposition(mainwin->window, &x, &y);
	prefs_common.mainview_x = prefs_common.mainwin_x = x;
	prefs_common.mainview_y = prefs_common.mainwin_y = y;
	debug_print("window position: x = %d, y = %d\n", x, y);
}

// Wraps by remainder: 2000 on a width of 1920 gives 80. In C++ the remainder takes the sign of the
// value, so -50 gives -50 and is raised to 0.
gint main_window_wrap_coordinate(gint value, gint size)
{
	if (size <= 0)
		return value < 0 ? 0 : value;
	gint r = value % size;
	return r < 0 ? 0 : r;
}

void main_window_popup(MainWindow *mainwin)
{
	return_if_fail(mainwin != NULL);

	gint x, y;
	wrap_window_onto_screen(mainwin->window, &x, &y);
	gtk_window_move(GTK_WINDOW(mainwin->window), x, y);
	gtk_window_present(GTK_WINDOW(mainwin->window));
	gtk_widget_show(mainwin->window);
	debug_print("window position: x = %d, y = %d\n", x, y);

	// Only slots that hold toplevel windows may be passed on. With a single separate window
	// second_slot is a split widget, which cannot be moved or presented, and in the one-window
	// layout neither slot is a window.
	switch (mainwin->type) {
	case SEPARATE_FOLDER:
	case SEPARATE_MESSAGE:
		popup_separate(mainwin->first_slot);
		break;
	case SEPARATE_BOTH:
		popup_separate(mainwin->first_slot);
		popup_separate(mainwin->second_slot);
		break;
	default:
		break;
	}
}
