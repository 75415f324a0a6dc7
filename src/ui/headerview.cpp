/*
 * Shows a message's main header fields as pairs of GTK labels, a fixed name beside a changing
 * value. The pane is created first, then initialised for its bold font and visibility, and after
 * that filled or cleared for each message. Filling starts with clearing, so no value or visible
 * optional field survives from the message before. The record only points at the widgets, which
 * live in one outer box that the caller packs.
 */
#include "ui/headerview.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"

namespace {

// The text arrives untranslated, marked with N_, and is looked up here only if translate_header is
// on. The choice is made at creation, so changing the setting later does not alter an existing
// pane.
GtkWidget *name_label(const char *text)
{
	GtkWidget *label = gtk_label_new(prefs_common.translate_header ? gettext(text) : text);
	gtk_label_set_xalign(GTK_LABEL(label), 0.0);
	return label;
}

GtkWidget *body_label(void)
{
	GtkWidget *label = gtk_label_new("");
	gtk_label_set_xalign(GTK_LABEL(label), 0.0);
	gtk_label_set_selectable(GTK_LABEL(label), FALSE);
	// Long values give way instead of widening the window.
	gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
	return label;
}

// The list takes over the attribute, which holds its own copy of the font description. The label
// keeps its own reference to the list, so ours is dropped at the end.
void set_bold(GtkWidget *label, const PangoFontDescription *font)
{
	PangoAttrList *attrs = pango_attr_list_new();
	pango_attr_list_insert(attrs, pango_attr_font_desc_new(font));
	gtk_label_set_attributes(GTK_LABEL(label), attrs);
	pango_attr_list_unref(attrs);
}

}  // namespace

HeaderView *headerview_create(void)
{
	debug_print(_("Creating header view...\n"));
	auto *hv = g_new0(HeaderView, 1);

	hv->hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
	gtk_container_set_border_width(GTK_CONTAINER(hv->hbox), 2);
	GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_box_pack_start(GTK_BOX(hv->hbox), vbox, TRUE, TRUE, 0);
	GtkWidget *row1 = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
	GtkWidget *row2 = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
	gtk_box_pack_start(GTK_BOX(vbox), row1, FALSE, FALSE, 0);
	gtk_box_pack_start(GTK_BOX(vbox), row2, FALSE, FALSE, 0);

	hv->from_header_label = name_label(N_("From:"));
	hv->from_body_label = body_label();
	hv->to_header_label = name_label(N_("To:"));
	hv->to_body_label = body_label();
	hv->ng_header_label = name_label(N_("Newsgroups:"));
	hv->ng_body_label = body_label();
	hv->subject_header_label = name_label(N_("Subject:"));
	hv->subject_body_label = body_label();

	GtkWidget *first[] = {hv->from_header_label, hv->from_body_label, hv->to_header_label,
			      hv->to_body_label,   hv->ng_header_label, hv->ng_body_label};
	for (GtkWidget *w : first)
		gtk_box_pack_start(GTK_BOX(row1), w, FALSE, FALSE, 0);
	gtk_box_pack_start(GTK_BOX(row2), hv->subject_header_label, FALSE, FALSE, 0);
	gtk_box_pack_start(GTK_BOX(row2), hv->subject_body_label, FALSE, FALSE, 0);

	// This call comes before the no-show-all flags are set, so To and Newsgroups are still visible
	// when the function returns. headerview_init hides them by clearing the pane.
	gtk_widget_show_all(hv->hbox);
	// Shown only for messages that have them, whatever show_all the
	// window around does.
	GtkWidget *optional[] = {hv->to_header_label, hv->to_body_label, hv->ng_header_label,
				 hv->ng_body_label};
	for (GtkWidget *w : optional)
		gtk_widget_set_no_show_all(w, TRUE);
	return hv;
}

void headerview_init(HeaderView *headerview)
{
	return_if_fail(headerview != nullptr);
	// One bold font for every header pane, read once.
	static PangoFontDescription *boldfont = nullptr;
	if (!boldfont) {
		// An unset or empty bold_font falls back to the built-in name. Because the result is kept,
		// a later change of the setting has no effect during this run.
		const char *name = prefs_common.bold_font && *prefs_common.bold_font ? prefs_common.bold_font
										   : "Sans Bold 9";
		boldfont = pango_font_description_from_string(name);
	}
	if (boldfont) {
		GtkWidget *names[] = {headerview->from_header_label, headerview->to_header_label,
				      headerview->ng_header_label, headerview->subject_header_label};
		for (GtkWidget *w : names)
			set_bold(w, boldfont);
	}
	headerview_clear(headerview);
	headerview_set_visibility(headerview, prefs_common.display_header_pane);
}

void headerview_show(HeaderView *headerview, MsgInfo *msginfo)
{
	return_if_fail(headerview != nullptr);
	return_if_fail(msginfo != nullptr);
	// Needed because the optional fields below are only ever switched on here, never off.
	headerview_clear(headerview);

	// Only a null pointer brings up the placeholder; an empty From stays empty. The text is set
	// literally, not as markup, so angle brackets around an address appear as they are.
	gtk_label_set_text(GTK_LABEL(headerview->from_body_label),
			   msginfo->from ? msginfo->from : _("(No From)"));
	if (msginfo->to) {
		gtk_label_set_text(GTK_LABEL(headerview->to_body_label), msginfo->to);
		gtk_widget_show(headerview->to_header_label);
		gtk_widget_show(headerview->to_body_label);
	}
	// An explicit show still works on widgets that are exempt from show_all. Name and value must
	// be switched together, or a name would stand without its value.
	if (msginfo->newsgroups) {
		gtk_label_set_text(GTK_LABEL(headerview->ng_body_label), msginfo->newsgroups);
		gtk_widget_show(headerview->ng_header_label);
		gtk_widget_show(headerview->ng_body_label);
	}
	gtk_label_set_text(GTK_LABEL(headerview->subject_body_label),
			   msginfo->subject ? msginfo->subject : _("(No Subject)"));
}

// From and Subject lose their values but keep their names on screen.
void headerview_clear(HeaderView *headerview)
{
	return_if_fail(headerview != nullptr);
	gtk_label_set_text(GTK_LABEL(headerview->from_body_label), "");
	gtk_label_set_text(GTK_LABEL(headerview->to_body_label), "");
	gtk_label_set_text(GTK_LABEL(headerview->ng_body_label), "");
	gtk_label_set_text(GTK_LABEL(headerview->subject_body_label), "");
	gtk_widget_hide(headerview->to_header_label);
	gtk_widget_hide(headerview->to_body_label);
	gtk_widget_hide(headerview->ng_header_label);
	gtk_widget_hide(headerview->ng_body_label);
}

// Only the outer box is switched, so To and Newsgroups keep their own state and come back as they
// were.
void headerview_set_visibility(HeaderView *headerview, gboolean visibility)
{
	return_if_fail(headerview != nullptr);
	if (visibility)
		gtk_widget_show(headerview->hbox);
	else
		gtk_widget_hide(headerview->hbox);
}

// The pointers inside are not followed, so it makes no difference whether the widgets still exist.
// Null is accepted.
void headerview_destroy(HeaderView *headerview)
{
	g_free(headerview);
}
