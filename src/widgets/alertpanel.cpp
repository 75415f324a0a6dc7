/*
 * Asks the user a question in a modal window and waits for the answer inside a nested main loop. A
 * call builds the window, shows it, and then runs main loop iterations until a signal handler
 * stores an answer in the shared variable value. The window pointer, the answer and the open flag
 * are shared by the whole file, so a second panel asked for while one waits is refused. The
 * formatted variants first turn their arguments into a bounded text and then take the same path
 * with a single button.
 */
#include "widgets/alertpanel.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "widgets/gtkutils.h"
#include "widgets/manage_window.h"

#include <cstdarg>
#include <cstring>

namespace {

// The title line's font: 17 pixels, larger than the message.
constexpr int ALERT_TITLE_PIXELS = 17;
// Long messages wrap at about this many characters instead of making the
// panel wider than the screen.
constexpr int ALERT_MESSAGE_MAX_CHARS = 80;

// Set before the window is built and cleared after the last pending events have run. The nested
// loop dispatches arbitrary handlers, and one of them may ask for another panel, which would
// overwrite value and dialog.
bool alertpanel_is_open = false;
AlertValue value = ALERT_WAIT;
GtkWidget *dialog = NULL;
AlertLockHooks lock_hooks = {};

// Raises the receive lock for the lifetime of the wait, lowering it through
// the same hook on every way out.
class ReceiveLock {
public:
	ReceiveLock() : hooks_(lock_hooks)
	{
		if (hooks_.lock)
			hooks_.lock();
	}
	~ReceiveLock()
	{
		if (hooks_.unlock)
			hooks_.unlock();
	}
	ReceiveLock(const ReceiveLock &) = delete;
	ReceiveLock &operator=(const ReceiveLock &) = delete;

private:
	// A copy taken at construction: if the registered hooks are replaced during the wait, the
	// unlock still belongs to the lock that was called.
	AlertLockHooks hooks_;
};

void alertpanel_button_clicked(GtkButton *, gpointer data)
{
	value = (AlertValue)GPOINTER_TO_INT(data);
}

gboolean alertpanel_deleted(GtkWidget *, GdkEventAny *, gpointer)
{
	// TRUE keeps GTK from destroying the window itself; the changed value ends the loop in
	// alertpanel_show, which then destroys it.
	value = ALERT_BUTTON3;
	return TRUE;
}

gboolean alertpanel_close(GtkWidget *, GdkEventKey *event, gpointer)
{
	if (event && event->keyval == GDK_KEY_Escape) {
		value = ALERT_BUTTON3;
		return TRUE;
	}
	return FALSE;
}

// Someone else destroyed the window: the wait must still end.
void alertpanel_destroyed(GtkWidget *, gpointer)
{
	// This also runs for the destroy call in alertpanel_show, when the answer is already stored,
	// so only an unanswered wait is changed.
	if (value == ALERT_WAIT)
		value = ALERT_BUTTON3;
	dialog = NULL;
}

GtkWidget *add_button(GtkWidget *button, int index)
{
	g_signal_connect(button, "clicked", G_CALLBACK(alertpanel_button_clicked),
			 GINT_TO_POINTER(index));
	return button;
}

void alertpanel_create(const gchar *title, const gchar *message, const gchar *button1_label,
		       const gchar *button2_label, const gchar *button3_label)
{
	debug_print("Creating alert panel dialog...\n");

	// Both copies are newly allocated and can be freed once the window title and the labels have
	// taken the text.
	gchar *title_text = g_utf8_make_valid(title ? title : "", -1);
	gchar *message_text = g_utf8_make_valid(message ? message : "", -1);

	dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
	gtk_window_set_title(GTK_WINDOW(dialog), title_text);
	gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
	gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
	g_signal_connect(dialog, "delete-event", G_CALLBACK(alertpanel_deleted), NULL);
	g_signal_connect(dialog, "key-press-event", G_CALLBACK(alertpanel_close), NULL);
	g_signal_connect(dialog, "destroy", G_CALLBACK(alertpanel_destroyed), NULL);
	gtk_widget_realize(dialog);

	GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_container_add(GTK_CONTAINER(dialog), vbox);

	// The title again, larger, above the message.
	GtkWidget *title_label = gtk_label_new(title_text);
	gtk_label_set_xalign(GTK_LABEL(title_label), 0.0);
	gtk_label_set_yalign(GTK_LABEL(title_label), 0.5);
	g_object_set(title_label, "margin", 16, NULL);
	PangoAttrList *attrs = pango_attr_list_new();
	// Absolute sizes are given in Pango units, 1024 to the pixel: 17 * 1024 = 17408.
	pango_attr_list_insert(attrs, pango_attr_size_new_absolute(ALERT_TITLE_PIXELS * PANGO_SCALE));
	gtk_label_set_attributes(GTK_LABEL(title_label), attrs);
	pango_attr_list_unref(attrs);
	gtk_box_pack_start(GTK_BOX(vbox), title_label, FALSE, FALSE, 0);

	GtkWidget *lower = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_container_set_border_width(GTK_CONTAINER(lower), 5);
	gtk_box_pack_start(GTK_BOX(vbox), lower, TRUE, TRUE, 0);

	GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
	gtk_box_pack_start(GTK_BOX(lower), hbox, FALSE, FALSE, 20);
	GtkWidget *label = gtk_label_new(message_text);
	gtk_label_set_xalign(GTK_LABEL(label), 0.0);
	gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
	gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
	gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
	gtk_label_set_max_width_chars(GTK_LABEL(label), ALERT_MESSAGE_MAX_CHARS);
	gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 32);

	g_free(title_text);
	g_free(message_text);

	// For example "+Delete" is shown as "Delete" and gets the default and the focus.
	bool default2 = button2_label && *button2_label == '+';
	bool default3 = button3_label && *button3_label == '+';
	GtkWidget *confirm_area = NULL, *button1 = NULL, *button2 = NULL, *button3 = NULL;
	gtkut_button_set_create(&confirm_area,
				&button1, button1_label ? button1_label : _("OK"),
				button2_label ? &button2 : NULL,
				default2 ? button2_label + 1 : button2_label,
				button3_label ? &button3 : NULL,
				default3 ? button3_label + 1 : button3_label);
	gtk_box_pack_end(GTK_BOX(lower), confirm_area, FALSE, FALSE, 0);
	add_button(button1, ALERT_BUTTON1);
	if (button2)
		add_button(button2, ALERT_BUTTON2);
	if (button3)
		add_button(button3, ALERT_BUTTON3);

	// The later test wins, so with a '+' on both labels the focus ends on button3.
	GtkWidget *focus = button1;
	if (default2 && button2)
		focus = button2;
	if (default3 && button3)
		focus = button3;
	gtk_widget_grab_default(focus);
	gtk_widget_grab_focus(focus);
}

void alertpanel_show(void)
{
	gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
	manage_window_set_transient(GTK_WINDOW(dialog));
	gtk_widget_show_all(dialog);

	// value still holds the answer of the previous panel; without this reset the loop would end
	// before the user could reply.
	value = ALERT_WAIT;
	{
		ReceiveLock lock;
		while (value == ALERT_WAIT)
			gtk_main_iteration();
		// dialog is already NULL when something else destroyed the window during the wait.
		if (dialog)
			gtk_widget_destroy(dialog);
		dialog = NULL;
		// Lets the window disappear before the caller goes on. The open flag and the receive lock
		// are still held here, so a handler run by these events cannot open a second panel.
		while (gtk_events_pending())
			gtk_main_iteration();
		alertpanel_is_open = false;
	}
}

// Drops a last character that the cut left without its tail bytes.
void cut_partial_utf8(char *buf)
{
	// Steps back over continuation bytes (10xxxxxx) to the last lead byte. A text ending in E2 82
	// has lead E2, which needs 3 bytes, but only 2 are there, so the text is cut before E2. A
	// complete last character is kept.
	size_t len = strlen(buf);
	size_t start = len;
	while (start > 0 && ((unsigned char)buf[start - 1] & 0xC0) == 0x80)
		start--;
	if (start == 0)
		return;
	unsigned char lead = (unsigned char)buf[start - 1];
	if (lead < 0xC0)
		return;
	size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
	if (len - (start - 1) < need)
		buf[start - 1] = '\0';
}

void strip_line_ends(char *buf)
{
	size_t len = strlen(buf);
	while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r'))
		buf[--len] = '\0';
}

void alertpanel_message_va(const gchar *title, const gchar *format, va_list args)
{
	char buf[ALERT_MESSAGE_SIZE];
	// The return value is the length the full text would have had, so 256 or more means that the
	// buffer holds only the first 255 bytes.
	int n = g_vsnprintf(buf, sizeof buf, format, args);
	if (n >= (int)sizeof buf)
		cut_partial_utf8(buf);
	strip_line_ends(buf);
	alertpanel_message(title, buf);
}

}  // namespace

void alertpanel_set_lock_hooks(const AlertLockHooks *hooks)
{
	lock_hooks = hooks ? *hooks : AlertLockHooks{};
}

AlertValue alertpanel(const gchar *title, const gchar *message,
		      const gchar *button1, const gchar *button2, const gchar *button3)
{
	// -1 is not one of the enumerators, so callers that switch on the answer must expect it as
	// well.
	if (alertpanel_is_open)
		return (AlertValue)-1;
	alertpanel_is_open = true;

	alertpanel_create(title, message, button1, button2, button3);
	alertpanel_show();

	debug_print("return value = %d\n", value);
	return value;
}

void alertpanel_message(const gchar *title, const gchar *message)
{
	if (alertpanel_is_open)
		return;
	alertpanel(title, message, NULL, NULL, NULL);
}

void alertpanel_notice(const gchar *format, ...)
{
	va_list args;
	va_start(args, format);
	alertpanel_message_va(_("Notice"), format, args);
	va_end(args);
}

void alertpanel_warning(const gchar *format, ...)
{
	va_list args;
	va_start(args, format);
	alertpanel_message_va(_("Warning"), format, args);
	va_end(args);
}

void alertpanel_error(const gchar *format, ...)
{
	va_list args;
	va_start(args, format);
	alertpanel_message_va(_("Error"), format, args);
	va_end(args);
}
