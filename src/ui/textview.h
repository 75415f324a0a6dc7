#pragma once
// The text pane: one message or one text part in a GtkTextView, with the
// chosen header lines (bold names), the body converted to UTF-8, quotation
// colours, clickable links and addresses, searching in the body, scrolling
// by line and page, and keys passed on to the message list.
//
// One text view serves every charset (Pango picks the glyphs); tags carry
// the header names, quote levels 1-3, links, emphasis and errors. Positions
// are character offsets of the buffer.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mail/procmime.h"

struct MessageView;

// One link of the shown text: what it opens and the characters
// [start, end) it covers.
struct RemoteURI {
	std::string uri;
	int start;
	int end;
};

// Smooth scrolling in progress: GTK 3 animates it on the frame clock
// instead of inside the key handler, and repeats of the key that started it
// are ignored until it ends (the keyboard's auto-repeat is left alone).
struct TextViewSmoothScroll {
	gboolean active;
	guint keyval;       // key that started it, 0 when none
	double from, to;    // adjustment values
	gint64 start_time;  // frame time of the first step, 0 before it
	guint tick_id;
};

// TRUE when a scroll asked for by a press of keyval is to be ignored: a
// smooth scroll started by the same key is still running (held keys must
// not pile up).
gboolean textview_smooth_scroll_ignores(const TextViewSmoothScroll *scroll, guint keyval);

struct TextView {
	GtkWidget *vbox;
	GtkWidget *scrolledwin;
	GtkWidget *text;  // GtkTextView

	std::vector<RemoteURI> uri_list;
	int body_pos;  // where the body begins; searches never look before it
	int cur_pos;   // search position

	PangoFontDescription *msgfont;   // body lines (message_font)
	PangoFontDescription *boldfont;  // header names (bold_font), once per pane

	MessageView *messageview;  // owning view, not owned

	// Tags of the buffer's table (owned by it).
	GtkTextTag *tag_message;
	GtkTextTag *tag_header;
	GtkTextTag *tag_header_name;
	GtkTextTag *tag_head_space;
	GtkTextTag *tag_quote[3];
	GtkTextTag *tag_emphasis;
	GtkTextTag *tag_error;
	GtkTextTag *tag_link;

	TextViewSmoothScroll scroll;
};

// Opens a "mailto:" link's recipient (query included) in a new compose
// window; set by the compose window's module. Without it mailto links do
// nothing.
using TextViewComposeFunc = void (*)(const char *recipient);
void textview_set_compose_func(TextViewComposeFunc func);

// A new pane (free with textview_destroy); its vbox is shown and not yet
// packed anywhere.
TextView *textview_create(void);
// Colours and fonts from the settings.
void textview_init(TextView *textview);
// Frees the record (the widgets belong to their container).
void textview_destroy(TextView *textview);
// Reloads the colours of every pane from the settings (enable_color,
// quote_level1..3_color, uri_color).
void textview_update_message_colors(void);

// Shows the part of the message file (path); when the file cannot be
// opened, the system message goes to standard error and the pane stays.
void textview_show_message(TextView *textview, MimeInfo *mimeinfo, const char *file);
// Shows the part from the open message file stream.
void textview_show_part(TextView *textview, MimeInfo *mimeinfo, FILE *fp);
// The help text for a part that is not shown as text (NULL: nothing).
void textview_show_mime_part(TextView *textview, MimeInfo *mimeinfo);
void textview_clear(TextView *textview);
// Fonts and line spacing from the settings; the charset does not matter
// under Pango (kept for callers).
void textview_set_font(TextView *textview, const char *codeset);
// A negative position means the end of the text.
void textview_set_position(TextView *textview, int pos);
// Searches the body from cur_pos for str; selects the match: TRUE, or FALSE
// when there is none.
gboolean textview_search_string(TextView *textview, const char *str, gboolean case_sens);
gboolean textview_search_string_backward(TextView *textview, const char *str, gboolean case_sens);
// Scrolls by a page (half with scroll_half_page): FALSE when already at
// the end in that direction.
gboolean textview_scroll_page(TextView *textview, gboolean up);
// Scrolls by four lines.
void textview_scroll_one_line(TextView *textview, gboolean up);

// The shown text (UTF-8, g_free); for tests and the search windows.
char *textview_get_text(TextView *textview);
// Opens the links that cover the character at pos, as a click there does.
void textview_open_links_at(TextView *textview, int pos);
