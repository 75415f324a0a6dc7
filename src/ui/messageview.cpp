/*
 * Shows one message as a header pane above a text pane, either as a box for the caller to place or
 * in a window of its own. The message file is read once for its MIME header and again for its
 * headers, and the top-level MIME type then sets the view type. Copying, selecting, positioning
 * and searching act only while that type is text. A view is created first and then initialised,
 * and a view with its own window is freed by that window's destroy signal. One key hook is shared
 * by all views.
 */
#include "ui/messageview.h"

#include <cstdio>

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "mail/procheader.h"

namespace {

// Null until messageview_set_summary_key_func is called; setting it to null again turns key
// passing off for every view.
MessageViewKeyFunc summary_key_func;

void messageview_change_view_type(MessageView *messageview, int type)
{
	// Only the type field changes here, and a value other than the two handled below is ignored.
	if (messageview->type == type)
		return;
	if (type == MVIEW_MIME) {
		// The MIME part view is not built yet: the text pane stays in
		// place and shows the help text for the part.
		messageview->type = MVIEW_MIME;
	} else if (type == MVIEW_TEXT) {
		messageview->type = MVIEW_TEXT;
	}
}

void messageview_size_allocate_cb(GtkWidget *widget, GtkAllocation *allocation, gpointer data)
{
	int w, h;
	// The window's size is stored instead of the allocation because it is the measure
	// gtk_window_set_default_size takes when the next window opens. All message windows share
	// these two values, so the last one sized wins.
	gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
	prefs_common.messagewin_width = w;
	prefs_common.messagewin_height = h;
}

void messageview_destroy_cb(GtkWidget *widget, gpointer data)
{
	messageview_destroy(static_cast<MessageView *>(data));
}

gboolean messageview_key_pressed(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
	if (event && event->keyval == GDK_KEY_Escape) {
		// This emits the destroy signal, whose handler frees the MessageView, so neither the view
		// nor the widget may be used after it. Returning TRUE stops further handling of the key;
		// other keys go on to GTK.
		gtk_widget_destroy(widget);
		return TRUE;
	}
	return FALSE;
}

}  // namespace

void messageview_set_summary_key_func(MessageViewKeyFunc func)
{
	summary_key_func = func;
}

// A view fresh from messageview_create has a null mainwin and so answers FALSE until that field is
// set, even when the hook is installed.
gboolean messageview_has_summary(MessageView *messageview)
{
	return messageview && messageview->mainwin && summary_key_func;
}

gboolean messageview_pass_key_to_summary(MessageView *messageview, GdkEventKey *event)
{
	if (!messageview_has_summary(messageview))
		return FALSE;
	return summary_key_func(messageview, event);
}

MessageView *messageview_create(void)
{
	debug_print(_("Creating message view...\n"));
	auto *mv = g_new0(MessageView, 1);
	mv->type = MVIEW_TEXT;
	mv->headerview = headerview_create();
	mv->textview = textview_create();
	// The back pointer lets the text pane reach its view, so it is valid only as long as mv is.
	mv->textview->messageview = mv;

	mv->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_box_pack_start(GTK_BOX(mv->vbox), mv->headerview->hbox, FALSE, FALSE, 0);
	gtk_box_pack_start(GTK_BOX(mv->vbox), mv->textview->vbox, TRUE, TRUE, 0);
	gtk_widget_show(mv->vbox);
	// The text box leaves vbox when the MIME part view takes its place.
	g_object_ref(mv->textview->vbox);
	return mv;
}

void messageview_init(MessageView *messageview)
{
	return_if_fail(messageview != nullptr);
	headerview_init(messageview->headerview);
	textview_init(messageview->textview);
}

// The window's destroy handler owns the returned view. Close such a view by destroying its window;
// calling messageview_destroy directly would leave the signal handlers holding a freed pointer.
MessageView *messageview_create_with_new_window(void)
{
	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_title(GTK_WINDOW(window), "Message");
	gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
	// Each dimension falls back separately: a saved width of 800 with a height of 0 opens at 800
	// by 540.
	gtk_window_set_default_size(GTK_WINDOW(window),
				    prefs_common.messagewin_width > 0 ? prefs_common.messagewin_width : 600,
				    prefs_common.messagewin_height > 0 ? prefs_common.messagewin_height : 540);

	MessageView *mv = messageview_create();
	gtk_container_add(GTK_CONTAINER(window), mv->vbox);
	g_signal_connect(window, "size-allocate", G_CALLBACK(messageview_size_allocate_cb), mv);
	g_signal_connect(window, "destroy", G_CALLBACK(messageview_destroy_cb), mv);
	g_signal_connect(window, "key-press-event", G_CALLBACK(messageview_key_pressed), mv);

	gtk_widget_grab_focus(mv->textview->text);
	gtk_widget_show(window);
	mv->new_window = TRUE;
	mv->window = window;
	messageview_init(mv);
	return mv;
}

void messageview_show(MessageView *messageview, MsgInfo *msginfo)
{
	return_if_fail(messageview != nullptr);
	return_if_fail(msginfo != nullptr);

	char *file = procmime_get_message_file_path(msginfo);
	return_if_fail(file != nullptr);
	FILE *fp = procmime_open_message_file(file, MSG_IS_QUEUED(msginfo->flags));
	// Returns before either pane is touched, so the message shown earlier stays on display.
	if (!fp) {
		g_free(file);
		return;
	}
	MimeInfo *mimeinfo = procmime_scan_mime_header(fp);
	fclose(fp);

	// Parses the file afresh instead of showing the caller's msginfo, which may hold little more
	// than a path, as it does from messageview_show_file. If parsing fails, the body is still
	// shown.
	MsgInfo *tmpmsginfo = procheader_parse(file, msginfo->flags, TRUE);
	if (tmpmsginfo) {
		headerview_show(messageview->headerview, tmpmsginfo);
		procmsg_msginfo_free(tmpmsginfo);
	}

	// Only the top-level type counts, so a multipart message takes the other branch even if it
	// contains a text part.
	if (mimeinfo->mime_type == MIME_TEXT) {
		messageview_change_view_type(messageview, MVIEW_TEXT);
		textview_show_message(messageview->textview, mimeinfo, file);
	} else {
		messageview_change_view_type(messageview, MVIEW_MIME);
		textview_show_mime_part(messageview->textview, mimeinfo);
	}
	procmime_mimeinfo_free(mimeinfo);
	g_free(file);
}

// Wraps a bare path in a temporary MsgInfo so that a file outside any folder goes through the same
// steps as a stored message.
void messageview_show_file(MessageView *messageview, const char *file)
{
	return_if_fail(messageview != nullptr);
	return_if_fail(file != nullptr);
	MsgInfo *msginfo = procmsg_msginfo_new();
	msginfo->file_path = g_strdup(file);
	messageview_show(messageview, msginfo);
	g_free(msginfo->file_path);
	procmsg_msginfo_free(msginfo);
}

void messageview_clear(MessageView *messageview)
{
	return_if_fail(messageview != nullptr);
	// Going back to the text type first means that a view left on a MIME part accepts copying and
	// searching again.
	messageview_change_view_type(messageview, MVIEW_TEXT);
	headerview_clear(messageview->headerview);
	textview_clear(messageview->textview);
}

// Accepts null. The reference dropped first is the extra one taken in messageview_create, and the
// caller's pointer is invalid on return.
void messageview_destroy(MessageView *messageview)
{
	if (!messageview)
		return;
	// The references first, while the records that name the widgets
	// still exist.
	if (messageview->textview && messageview->textview->vbox)
		g_object_unref(messageview->textview->vbox);
	headerview_destroy(messageview->headerview);
	textview_destroy(messageview->textview);
	g_free(messageview);
}

void messageview_copy_clipboard(MessageView *messageview)
{
	return_if_fail(messageview != nullptr);
	if (messageview->type != MVIEW_TEXT)
		return;
	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(messageview->textview->text));
	gtk_text_buffer_copy_clipboard(buffer, gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

void messageview_select_all(MessageView *messageview)
{
	return_if_fail(messageview != nullptr);
	// In the MIME view this does nothing, so the help text shown there cannot be selected through
	// this function.
	if (messageview->type != MVIEW_TEXT)
		return;
	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(messageview->textview->text));
	GtkTextIter start, end;
	gtk_text_buffer_get_bounds(buffer, &start, &end);
	gtk_text_buffer_select_range(buffer, &start, &end);
}

void messageview_set_position(MessageView *messageview, int pos)
{
	return_if_fail(messageview != nullptr);
	if (messageview->type != MVIEW_TEXT)
		return;
	textview_set_position(messageview->textview, pos);
}

// FALSE can mean that the string was not found or that the view is not showing text; the caller
// cannot tell which.
gboolean messageview_search_string(MessageView *messageview, const char *str, gboolean case_sens)
{
	return_val_if_fail(messageview != nullptr, FALSE);
	if (messageview->type != MVIEW_TEXT)
		return FALSE;
	return textview_search_string(messageview->textview, str, case_sens);
}

gboolean messageview_search_string_backward(MessageView *messageview, const char *str,
					    gboolean case_sens)
{
	return_val_if_fail(messageview != nullptr, FALSE);
	if (messageview->type != MVIEW_TEXT)
		return FALSE;
	return textview_search_string_backward(messageview->textview, str, case_sens);
}
