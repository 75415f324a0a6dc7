/*
 * Asks the user for one line of text and blocks the caller in a nested main loop until there is an
 * answer. A single window is built on first use, then hidden and reused, with its widgets and the
 * request's state in file-level variables, so one request can be open at a time. The three public
 * functions differ only in the kind they pass on: plain entry, masked entry or combo box. Button,
 * key and window handlers all report through one function, which ends the loop, and the text is
 * then read from the field in use.
 */
#include "widgets/inputdialog.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "widgets/gtkutils.h"
#include "widgets/manage_window.h"

namespace {

// The dialog's requested width.
constexpr int INPUT_DIALOG_WIDTH = 420;

enum InputDialogType { INPUT_DIALOG_NORMAL = 0, INPUT_DIALOG_INVISIBLE = 1, INPUT_DIALOG_COMBO = 2 };

GtkWidget *dialog = NULL;
GtkWidget *msg_label = NULL;
GtkWidget *entry = NULL;
GtkWidget *combo = NULL;
GtkWidget *ok_button = NULL;

InputDialogType type = INPUT_DIALOG_NORMAL;
bool ack = false;     // OK rather than cancel
// True while no request waits, so signals arriving between requests change nothing. A request sets
// it to false just before its loop.
bool fin = true;      // the request has its answer

// The first answer wins. The result is stored before fin is set, and later calls are ignored until
// the next request resets both.
void answer(bool ok)
{
	if (fin)
		return;  // a second click before the loop saw the first
	ack = ok;
	fin = true;
}

void ok_clicked(GtkWidget *, gpointer)
{
	answer(true);
}

void cancel_clicked(GtkWidget *, gpointer)
{
	answer(false);
}

void entry_activated(GtkEntry *, gpointer)
{
	answer(true);
}

gboolean deleted(GtkWidget *, GdkEventAny *, gpointer)
{
	// Counts as a cancel; returning TRUE stops GTK from destroying the window, which later
	// requests reuse.
	answer(false);
	return TRUE;
}

gboolean key_pressed(GtkWidget *, GdkEventKey *event, gpointer)
{
	if (event && event->keyval == GDK_KEY_Escape) {
		answer(false);
		return TRUE;
	}
	// Other keys go on to normal handling, so typing still reaches the field.
	return FALSE;
}

// Nothing else should destroy the window; if something does, the waiting
// request ends as a cancel and the next one builds a new window.
void destroyed(GtkWidget *, gpointer)
{
	// Ends a waiting request first; with none waiting it does nothing. Clearing the pointers then
	// tells input_dialog_open not to touch the old widgets.
	answer(false);
	dialog = msg_label = entry = combo = ok_button = NULL;
}

GtkWidget *combo_entry(void)
{
	return gtk_bin_get_child(GTK_BIN(combo));
}

void input_dialog_create(void)
{
	dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
	gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
	gtk_widget_set_size_request(dialog, INPUT_DIALOG_WIDTH, -1);
	gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
	g_signal_connect(dialog, "delete-event", G_CALLBACK(deleted), NULL);
	g_signal_connect(dialog, "key-press-event", G_CALLBACK(key_pressed), NULL);
	g_signal_connect(dialog, "focus-in-event", G_CALLBACK(manage_window_focus_in), NULL);
	g_signal_connect(dialog, "focus-out-event", G_CALLBACK(manage_window_focus_out), NULL);
	g_signal_connect(dialog, "destroy", G_CALLBACK(destroyed), NULL);
	gtk_widget_realize(dialog);

	GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_container_add(GTK_CONTAINER(dialog), outer);

	GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
	gtk_container_set_border_width(GTK_CONTAINER(vbox), 8);
	gtk_box_pack_start(GTK_BOX(outer), vbox, TRUE, TRUE, 0);

	GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
	gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
	msg_label = gtk_label_new("");
	gtk_label_set_xalign(GTK_LABEL(msg_label), 0.0);
	gtk_label_set_justify(GTK_LABEL(msg_label), GTK_JUSTIFY_LEFT);
	gtk_label_set_line_wrap(GTK_LABEL(msg_label), TRUE);
	gtk_box_pack_start(GTK_BOX(hbox), msg_label, FALSE, FALSE, 0);

	entry = gtk_entry_new();
	gtk_box_pack_start(GTK_BOX(vbox), entry, FALSE, FALSE, 0);
	g_signal_connect(entry, "activate", G_CALLBACK(entry_activated), NULL);

	combo = gtk_combo_box_text_new_with_entry();
	gtk_box_pack_start(GTK_BOX(vbox), combo, FALSE, FALSE, 0);
	g_signal_connect(combo_entry(), "activate", G_CALLBACK(entry_activated), NULL);

	GtkWidget *confirm_area = NULL, *cancel_button = NULL;
	gtkut_button_set_create(&confirm_area, &ok_button, _("OK"), &cancel_button, _("Cancel"),
				NULL, NULL);
	gtk_container_set_border_width(GTK_CONTAINER(confirm_area), 5);
	gtk_box_pack_end(GTK_BOX(outer), confirm_area, FALSE, FALSE, 0);
	// The button must already be packed into the window, since the default widget is a property of
	// its toplevel.
	gtk_widget_grab_default(ok_button);
	g_signal_connect(ok_button, "clicked", G_CALLBACK(ok_clicked), NULL);
	g_signal_connect(cancel_button, "clicked", G_CALLBACK(cancel_clicked), NULL);

	// Shows the contents but not the window, whose visibility input_dialog_open takes as the sign
	// of a request in progress. Both fields are shown here; each request hides the one it does not
	// need.
	gtk_widget_show_all(outer);
}

void set_choices(GList *list)
{
	GtkComboBoxText *text = GTK_COMBO_BOX_TEXT(combo);
	gtk_combo_box_text_remove_all(text);
	// Without choices the drop-down still gets one blank row, and a NULL item in a list becomes a
	// blank row too.
	if (!list) {
		gtk_combo_box_text_append_text(text, "");
		return;
	}
	for (GList *l = list; l; l = l->next)
		gtk_combo_box_text_append_text(text, l->data ? (const gchar *)l->data : "");
}

// Returns a newly allocated string that the caller frees with g_free. NULL stands for a cancel, an
// empty answer and a request made while another is open, so callers cannot tell these apart.
gchar *input_dialog_open(const gchar *title, const gchar *message,
			 const gchar *default_string, InputDialogType request_type,
			 GList *list)
{
	// The nested loop below keeps dispatching events, so a handler can get here during a request;
	// a second one would overwrite the shared state of the first.
	if (dialog && gtk_widget_get_visible(dialog))
		return NULL;
	if (!dialog)
		input_dialog_create();

	type = request_type;
	GtkWidget *active;
	if (type == INPUT_DIALOG_COMBO) {
		gtk_widget_hide(entry);
		set_choices(list);
		gtk_widget_show(combo);
		active = combo_entry();
	} else {
		gtk_widget_hide(combo);
		// Set on each request because the plain and the masked form share this entry and the last
		// setting would otherwise stay.
		gtk_entry_set_visibility(GTK_ENTRY(entry), type == INPUT_DIALOG_NORMAL);
		gtk_widget_show(entry);
		active = entry;
	}

	// Each text is replaced by a valid UTF-8 copy, as GTK requires; the widgets keep their own
	// copies, so these are freed at once.
	gchar *title_text = g_utf8_make_valid(title ? title : "", -1);
	gchar *message_text = g_utf8_make_valid(message ? message : "", -1);
	gtk_window_set_title(GTK_WINDOW(dialog), title_text);
	gtk_label_set_text(GTK_LABEL(msg_label), message_text);
	g_free(title_text);
	g_free(message_text);

	gchar *preset = g_utf8_make_valid(default_string ? default_string : "", -1);
	gtk_entry_set_text(GTK_ENTRY(active), preset);
	g_free(preset);
	gtk_editable_select_region(GTK_EDITABLE(active), 0, -1);
	gtk_editable_set_position(GTK_EDITABLE(active), 0);
	// Passing the focus through the OK button makes the field gain it anew, even if it kept it
	// from the previous request.
	gtk_widget_grab_focus(ok_button);
	gtk_widget_grab_focus(active);
	// Focus selects all text; the cursor goes back to the start.
	gtk_editable_select_region(GTK_EDITABLE(active), -1, 0);

	// Both flags are reset before the window appears; with fin still true the loop would end at
	// once.
	ack = false;
	fin = false;
	gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
	manage_window_set_transient(GTK_WINDOW(dialog));
	gtk_widget_show(dialog);
	while (!fin)
		gtk_main_iteration();

	gchar *str = NULL;
	// If the window was destroyed during the wait, active points to a widget that is gone, so the
	// answer is read only while dialog is set.
	if (dialog) {
		manage_window_focus_out(dialog, NULL, NULL);
		gtk_widget_hide(dialog);
		if (ack) {
			// This text belongs to the entry, so it is duplicated before a masked entry is emptied
			// below.
			const gchar *text = gtk_entry_get_text(GTK_ENTRY(active));
			if (text && *text)
				str = g_strdup(text);
		}
		// A password is not kept in the hidden window between requests.
		if (type == INPUT_DIALOG_INVISIBLE)
			gtk_entry_set_text(GTK_ENTRY(entry), "");
	}

	while (gtk_events_pending())
		gtk_main_iteration();

	if (type != INPUT_DIALOG_INVISIBLE)
		debug_print("return string = %s\n", str ? str : "(none)");
	return str;
}

}  // namespace

gchar *input_dialog(const gchar *title, const gchar *message, const gchar *default_string)
{
	return input_dialog_open(title, message, default_string, INPUT_DIALOG_NORMAL, NULL);
}

gchar *input_dialog_with_invisible(const gchar *title, const gchar *message,
				   const gchar *default_string)
{
	return input_dialog_open(title, message, default_string, INPUT_DIALOG_INVISIBLE, NULL);
}

// The default text goes into the combo's entry and need not be among the choices; the user may
// also type something not listed.
gchar *input_dialog_combo(const gchar *title, const gchar *message,
			  const gchar *default_string, GList *list)
{
	return input_dialog_open(title, message, default_string, INPUT_DIALOG_COMBO, list);
}
