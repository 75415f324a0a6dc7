#pragma once
// The header pane above the message text: From, To, Newsgroups on the
// first row, Subject on the second; To and Newsgroups only when the message
// has them.

#include <gtk/gtk.h>

#include "mail/procmsg.h"

struct HeaderView {
	GtkWidget *hbox;  // the pane's outer box
	GtkWidget *from_header_label, *from_body_label;
	GtkWidget *to_header_label, *to_body_label;
	GtkWidget *ng_header_label, *ng_body_label;
	GtkWidget *subject_header_label, *subject_body_label;
};

// A new pane (free with headerview_destroy); its box is shown, not packed.
HeaderView *headerview_create(void);
// Bold names from bold_font, cleared, shown or hidden by display_header_pane.
void headerview_init(HeaderView *headerview);
// Shows the message's From, To, Newsgroups and Subject ("(No From)" and
// "(No Subject)" when missing).
void headerview_show(HeaderView *headerview, MsgInfo *msginfo);
// Empties the values and hides To and Newsgroups.
void headerview_clear(HeaderView *headerview);
void headerview_set_visibility(HeaderView *headerview, gboolean visibility);
// Frees the record (the widgets belong to their container).
void headerview_destroy(HeaderView *headerview);
