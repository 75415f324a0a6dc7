// Fills the sending hooks with the common progress and input dialogs.
#include "ui/send_gtk.h"

#include "mail/send.h"
#include "widgets/inputdialog.h"
#include "widgets/manage_window.h"
#include "widgets/progressdialog.h"

#include <gtk/gtk.h>

namespace {

// Backs a send with GTK: send_gtk_register hands over a table of functions that drive the common
// progress dialog or ask for a password. progress_create returns its ProgressDialog as an untyped
// pointer, which the other progress functions cast back until progress_destroy ends it. The Cancel
// button calls send_cancel and leaves the window open, so the window goes when the sender destroys
// it.
void cancel_clicked(GtkButton *, gpointer data)
{
	send_cancel(static_cast<SendProgressDialog *>(data));
}

// The window stays until the send ends: closing it is refused.
gboolean refuse_close(GtkWidget *, GdkEvent *, gpointer)
{
	return TRUE;
}

void *progress_create(SendProgressDialog *dialog, const char *title, const char *server,
		      const char *status)
{
	ProgressDialog *progress = progress_dialog_create();
	gtk_window_set_title(GTK_WINDOW(progress->window), title);
	// The dialog gets this one row, and progress_set_row_status addresses it as row 0.
	progress_dialog_append(progress, nullptr, server, status);
	g_signal_connect(progress->cancel_btn, "clicked", G_CALLBACK(cancel_clicked), dialog);
	g_signal_connect(progress->window, "delete-event", G_CALLBACK(refuse_close), nullptr);
	gtk_window_set_modal(GTK_WINDOW(progress->window), TRUE);
	manage_window_set_transient(GTK_WINDOW(progress->window));
	gtk_widget_show_all(progress->window);
	return progress;
}

void progress_set_label(void *progress, const char *text)
{
	progress_dialog_set_label(static_cast<ProgressDialog *>(progress), text);
}

void progress_set_row_status(void *progress, const char *status)
{
	progress_dialog_set_row_status(static_cast<ProgressDialog *>(progress), 0, status);
}

void progress_set_percentage(void *progress, double fraction)
{
	progress_dialog_set_percentage(static_cast<ProgressDialog *>(progress),
				       static_cast<gfloat>(fraction));
}

void progress_destroy(void *progress)
{
	progress_dialog_destroy(static_cast<ProgressDialog *>(progress));
}

// Runs the events already queued and returns without waiting for more, so a send that calls it
// regularly keeps its window painted and its Cancel button working.
void process_events(void)
{
	while (gtk_events_pending())
		gtk_main_iteration();
}

char *input_password(const char *title, const char *message)
{
	return input_dialog_with_invisible(title, message, nullptr);
}

}  // namespace

void send_gtk_register(void)
{
	// Static because send_set_hooks gets its address: the table has to outlive this call.
	static const SendHooks hooks = {
		.progress_create = progress_create,
		.progress_set_label = progress_set_label,
		.progress_set_row_status = progress_set_row_status,
		.progress_set_percentage = progress_set_percentage,
		.progress_destroy = progress_destroy,
		.process_events = process_events,
		.input_password = input_password,
	};
	send_set_hooks(&hooks);
}
