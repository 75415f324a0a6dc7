/*
 * Shows a message or MIME part as text in a read-only GTK text view, with scrolling, searching and
 * clickable links. textview_show_part does the main work: it finds the headers, picks the charset,
 * clears the buffer and sends the decoded body through write_line. body_pos, cur_pos and the
 * ranges in uri_list count characters, not bytes, and refer to the current buffer text. A pane is
 * made by textview_create, gets its fonts from textview_init and ends in textview_destroy.
 * pane_list holds the live panes so that one colour change reaches them all.
 */
#include "ui/textview.h"

#include <algorithm>
#include <cstring>
#include <gdk/gdkkeysyms.h>
#include <memory>

#include "base/codeconv.h"
#include "base/defs.h"
#include "base/html.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/procheader.h"
#include "mail/textscan.h"
#include "ui/messageview.h"
#include "widgets/gtkutils.h"

namespace {

struct FileCloser {
	void operator()(FILE *fp) const
	{
		if (fp)
			fclose(fp);
	}
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Process-wide colours; nullopt-like flags mark "default colour".
struct PaneColors {
	GdkRGBA quote[3];
	GdkRGBA uri;
	GdkRGBA emphasis;
	GdkRGBA error;
	bool use_colors;
};
// GdkRGBA runs red, green, blue, alpha, so emphasis is a blue of about 0.81 and error a red of
// about 0.94. Quote and link colours stay zeroed until textview_update_message_colors reads the
// preferences; use_colors is false until then, which keeps them off the tags.
PaneColors colors = {
	{}, {}, {0, 0, 0xcfff / 65535.0, 1}, {0xefff / 65535.0, 0, 0, 1}, false,
};

GSList *pane_list;  // every live pane, for colour updates
TextViewComposeFunc compose_func;

const char *const DEFAULT_MESSAGE_FONT = "Monospace 10";
const char *const DEFAULT_NORMAL_FONT = "Sans 9";
const char *const DEFAULT_BOLD_FONT = "Sans Bold 9";

// The fallback replaces the setting as a whole: "12" parses to a size without a family, so the 12
// is dropped too. The caller frees the result.
PangoFontDescription *font_from_setting(const char *setting, const char *fallback)
{
	const char *name = setting && *setting ? setting : fallback;
	PangoFontDescription *desc = pango_font_description_from_string(name);
	if (!desc || !pango_font_description_get_family(desc)) {
		if (desc)
			pango_font_description_free(desc);
		desc = pango_font_description_from_string(fallback);
	}
	return desc;
}

void set_tag_color(GtkTextTag *tag, const GdkRGBA *color)
{
	if (color)
		g_object_set(tag, "foreground-rgba", color, NULL);
	else
		g_object_set(tag, "foreground-set", FALSE, NULL);
}

void apply_colors(TextView *tv)
{
	for (int i = 0; i < 3; i++)
		set_tag_color(tv->tag_quote[i], colors.use_colors ? &colors.quote[i] : nullptr);
	set_tag_color(tv->tag_link, colors.use_colors ? &colors.uri : nullptr);
	set_tag_color(tv->tag_emphasis, colors.use_colors ? &colors.emphasis : nullptr);
	set_tag_color(tv->tag_error, colors.use_colors ? &colors.error : nullptr);
}

GtkTextBuffer *buffer_of(TextView *tv)
{
	return gtk_text_view_get_buffer(GTK_TEXT_VIEW(tv->text));
}

void end_iter(TextView *tv, GtkTextIter *iter)
{
	gtk_text_buffer_get_end_iter(buffer_of(tv), iter);
}

// Text for the buffer: valid UTF-8 without CR, every bad byte as "_".
std::string displayable(const char *text, size_t len)
{
	// Given a length, g_utf8_validate also stops at a NUL, and that byte is dropped instead of
	// becoming "_". The bytes a, 0xff, b come out as "a_b". Each round passes one bad byte, so the
	// loop moves on even through pure garbage.
	std::string out;
	out.reserve(len);
	const char *p = text, *end = text + len;
	while (p < end) {
		const char *bad;
		if (g_utf8_validate(p, end - p, &bad)) {
			out.append(p, end - p);
			break;
		}
		out.append(p, bad - p);
		if (*bad != '\0')
			out += '_';
		p = bad + 1;
	}
	out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
	return out;
}

// The tags go into an argument list that ends at the first NULL, so a null tag hides those after
// it. Pass them without gaps.
void insert_text(TextView *tv, const std::string &text, GtkTextTag *tag1, GtkTextTag *tag2 = nullptr,
		 GtkTextTag *tag3 = nullptr)
{
	if (text.empty())
		return;
	GtkTextIter iter;
	end_iter(tv, &iter);
	gtk_text_buffer_insert_with_tags(buffer_of(tv), &iter, text.data(), (gint)text.size(), tag1, tag2,
					 tag3, NULL);
}

int char_count(TextView *tv)
{
	return gtk_text_buffer_get_char_count(buffer_of(tv));
}

// Inserts a line with its links in the link tag; the other text in the
// given tags.
void make_clickable_parts(TextView *tv, GtkTextTag *font_tag, GtkTextTag *color_tag, const std::string &line)
{
	// Link positions are bytes in the line, while the stored range counts buffer characters, hence
	// the char_count before and after the insert. For an 18-byte ASCII line with a link at 4 to
	// 14, added after 100 characters, the pieces are 0-4, 4-14 and 14-18 and the stored range is
	// 104 to 114.
	std::vector<TextLink> links = textscan_find_links(line.c_str());
	size_t prev = 0;
	for (const auto &l : links) {
		insert_text(tv, line.substr(prev, l.start - prev), font_tag, color_tag);
		RemoteURI uri;
		uri.uri = l.uri;
		uri.start = char_count(tv);
		insert_text(tv, line.substr(l.start, l.end - l.start), font_tag, tv->tag_link);
		uri.end = char_count(tv);
		tv->uri_list.push_back(uri);
		prev = l.end;
	}
	insert_text(tv, line.substr(prev), font_tag, color_tag);
}

// Conversion comes first because the cleaning, quote colouring and link search work on the
// converted text. A null conv means that the text has been converted already.
void write_line(TextView *tv, const char *line, CodeConverter *conv)
{
	std::string buf;
	if (conv) {
		if (conv_convert(conv, buf, line) < 0) {
			// A line that cannot be converted is still shown: after the warning its ASCII bytes
			// stay and bytes from 0x80 up become "_".
			insert_text(tv, "*** Warning: code conversion failed ***\n", tv->tag_message, tv->tag_error);
			buf = line;
			for (auto &c : buf)
				if ((unsigned char)c >= 0x80)
					c = '_';
		}
	} else {
		buf = line;
	}
	buf = displayable(buf.data(), buf.size());  // also makes CR LF a LF
	if (prefs_common.convert_mb_alnum) {
		conv_mb_alnum(buf.data());
		// conv_mb_alnum edits the characters in place, so the string's own length has to be cut to
		// the terminator it leaves.
		buf.resize(strlen(buf.c_str()));
	}

	int level = textscan_quote_color(buf.c_str(), prefs_common.enable_color, prefs_common.recycle_quote_colors);
	GtkTextTag *color_tag = level >= 0 ? tv->tag_quote[level] : nullptr;
	if (prefs_common.enable_head_space && !buf.empty() && buf[0] != '\n')
		insert_text(tv, " ", tv->tag_head_space);
	make_clickable_parts(tv, tv->tag_message, color_tag, buf);
}

// The header fields to show, read from the block at the stream's position
// (the stream is left at the body); NULL when headers are not shown.
GPtrArray *textview_scan_header(TextView *tv, FILE *fp)
{
	if (!prefs_common.display_header) {
		std::string line;
		char buf[BUFFSIZE];
		while (fgets(buf, sizeof buf, fp)) {
			line += buf;
			// fgets hands over a long line in pieces. They are joined until a newline arrives, so
			// a piece that begins with CR in mid-line is not taken for the blank line that ends
			// the header.
			if (!line.empty() && line.back() != '\n')
				continue;
			if (line[0] == '\r' || line[0] == '\n')
				break;
			line.clear();
		}
		return nullptr;
	}
	return textscan_select_headers(procheader_get_header_array_asis(fp), prefs_common.display_header_list,
				       prefs_common.show_other_header);
}

void textview_show_header(TextView *tv, GPtrArray *headers)
{
	for (guint i = 0; i < headers->len; i++) {
		auto *header = static_cast<Header *>(g_ptr_array_index(headers, i));
		insert_text(tv, displayable(header->name, strlen(header->name)) + ":", tv->tag_header_name);
		std::string value = header->body ? header->body : "";
		if (textscan_header_unfolds(header->name)) {
			unfold_line(value.data());
			value.resize(strlen(value.c_str()));
		}
		value = displayable(value.data(), value.size());
		if (textscan_is_emphasis_header(header->name, value.c_str(), prefs_common.enable_color))
			insert_text(tv, value, tv->tag_header, tv->tag_emphasis);
		else
			make_clickable_parts(tv, tv->tag_header, nullptr, value);
		insert_text(tv, "\n", tv->tag_message);
	}
	insert_text(tv, "\n", tv->tag_message);
	// Set behind the headers and their blank line, which keeps the text searches out of the
	// headers.
	tv->body_pos = char_count(tv);
}

// The parser converts through procmime_html_conv, so write_line gets no converter; a second
// conversion would garble the text. conv must not be null, because its charset_str is read.
void textview_show_html(TextView *tv, FILE *fp, CodeConverter *conv)
{
	HTMLParser *parser = html_parser_new_with_conv(fp, conv->charset_str, procmime_html_conv, conv);
	const char *str;
	while ((str = html_parse(parser)) != nullptr)
		write_line(tv, str, nullptr);
	html_parser_destroy(parser);
}

// Leaves the stream just after the first blank line, or at the end of the file if there is none.
void skip_header_lines(FILE *fp)
{
	char *buf = nullptr;
	size_t cap = 0;
	while (getline(&buf, &cap, fp) >= 0)
		if (buf[0] == '\r' || buf[0] == '\n')
			break;
	free(buf);
}

// ---- Scrolling ----

GtkAdjustment *vadjustment(TextView *tv)
{
	return gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tv->text));
}

// Frame time is in microseconds, and the first tick fixes the start. With scroll_step 2, a scroll
// from 100 to 40 stands at 80 after 10 ms and ends at 30 ms, when the 60 pixels moved equal the
// distance.
gboolean smooth_scroll_tick(GtkWidget *widget, GdkFrameClock *clock, gpointer data)
{
	auto *tv = static_cast<TextView *>(data);
	TextViewSmoothScroll *s = &tv->scroll;
	gint64 now = gdk_frame_clock_get_frame_time(clock);
	if (!s->start_time)
		s->start_time = now;
	// scroll_step pixels a millisecond, in whole steps.
	int step = MAX(1, prefs_common.scroll_step);
	double moved = (double)((now - s->start_time) / 1000) * step;
	double dist = s->to - s->from;
	GtkAdjustment *adj = vadjustment(tv);
	// The last tick sets the exact target, so the view does not overshoot. tick_id is zeroed
	// because G_SOURCE_REMOVE drops the callback, and smooth_scroll_stop must not remove it a
	// second time.
	if (moved >= std::abs(dist)) {
		gtk_adjustment_set_value(adj, s->to);
		s->active = FALSE;
		s->keyval = 0;
		s->tick_id = 0;
		return G_SOURCE_REMOVE;
	}
	gtk_adjustment_set_value(adj, s->from + (dist < 0 ? -moved : moved));
	return G_SOURCE_CONTINUE;
}

void smooth_scroll_stop(TextView *tv)
{
	if (tv->scroll.tick_id)
		gtk_widget_remove_tick_callback(tv->text, tv->scroll.tick_id);
	tv->scroll = TextViewSmoothScroll{};
}

// The key press behind the current request, 0 when it came otherwise.
guint current_keyval(void)
{
	GdkEvent *event = gtk_get_current_event();
	guint keyval = 0;
	if (event) {
		if (event->type == GDK_KEY_PRESS)
			keyval = event->key.keyval;
		gdk_event_free(event);
	}
	return keyval;
}

void scroll_to(TextView *tv, double old_value, double new_value)
{
	GtkAdjustment *adj = vadjustment(tv);
	if (!prefs_common.enable_smooth_scroll || !gtk_widget_get_mapped(tv->text)) {
		smooth_scroll_stop(tv);
		gtk_adjustment_set_value(adj, new_value);
		return;
	}
	guint keyval = current_keyval();
	// Stopping resets the whole scroll state, so the new fields, keyval among them, are filled in
	// after it.
	smooth_scroll_stop(tv);
	tv->scroll.active = TRUE;
	tv->scroll.keyval = keyval;
	tv->scroll.from = old_value;
	tv->scroll.to = new_value;
	tv->scroll.tick_id = gtk_widget_add_tick_callback(tv->text, smooth_scroll_tick, tv, nullptr);
}

// Where a running smooth scroll is going, else the adjustment's value.
double scroll_base(TextView *tv)
{
	// Counting from the target lets requests add up: with a 500-pixel page under way from 0 and
	// now at 200, another page down aims at 1000, not 700.
	return tv->scroll.active ? tv->scroll.to : gtk_adjustment_get_value(vadjustment(tv));
}

// ---- Events ----

gboolean textview_key_pressed(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
	auto *tv = static_cast<TextView *>(data);
	if (!event)
		return FALSE;
	MessageView *mv = tv->messageview;
	// Movement keys and Control stay with the text view. Space goes to the message list if there
	// is one, since the list can move on to the next unread message; otherwise it pages here.
	// Return scrolls down, or up with the MOD1 modifier. Other keys go to the list if there is
	// one.
	switch (event->keyval) {
	case GDK_KEY_Tab:
	case GDK_KEY_Home:
	case GDK_KEY_Left:
	case GDK_KEY_Up:
	case GDK_KEY_Right:
	case GDK_KEY_Down:
	case GDK_KEY_Page_Up:
	case GDK_KEY_Page_Down:
	case GDK_KEY_End:
	case GDK_KEY_Control_L:
	case GDK_KEY_Control_R:
		return FALSE;
	case GDK_KEY_space:
		if (mv && messageview_has_summary(mv))
			return messageview_pass_key_to_summary(mv, event);
		textview_scroll_page(tv, FALSE);
		return TRUE;
	case GDK_KEY_BackSpace:
		textview_scroll_page(tv, TRUE);
		return TRUE;
	case GDK_KEY_Return:
	case GDK_KEY_KP_Enter:
		textview_scroll_one_line(tv, (event->state & GDK_MOD1_MASK) != 0);
		return TRUE;
	default:
		if (mv && messageview_has_summary(mv))
			return messageview_pass_key_to_summary(mv, event);
		return FALSE;
	}
}

gboolean textview_button_pressed(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
	auto *tv = static_cast<TextView *>(data);
	if (!event)
		return FALSE;
	gint bx, by;
	gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(tv->text), GTK_TEXT_WINDOW_WIDGET, (gint)event->x,
					      (gint)event->y, &bx, &by);
	GtkTextIter iter;
	gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(tv->text), &iter, bx, by);
	int pos = gtk_text_iter_get_offset(&iter);
	// A click also moves the point from which the next search starts.
	tv->cur_pos = pos;
	if ((event->button == 1 && event->type == GDK_2BUTTON_PRESS) ||
	    (event->button == 2 && event->type == GDK_BUTTON_PRESS))
		textview_open_links_at(tv, pos);
	// FALSE lets the text view do its own cursor and selection work with the same click.
	return FALSE;
}

// Called when the widget goes before the TextView does. The null text tells textview_destroy and
// textview_update_message_colors to leave the widget and its tags alone.
void text_destroyed(gpointer data, GObject *where)
{
	auto *tv = static_cast<TextView *>(data);
	tv->text = nullptr;
	tv->scroll = TextViewSmoothScroll{};
}

}  // namespace

// A held key repeats faster than a scroll ends, so presses of the key that started the running
// scroll are ignored. Requests with keyval 0, which came from no key press, go through.
gboolean textview_smooth_scroll_ignores(const TextViewSmoothScroll *scroll, guint keyval)
{
	return scroll && scroll->active && keyval != 0 && scroll->keyval == keyval;
}

void textview_set_compose_func(TextViewComposeFunc func)
{
	compose_func = func;
}

// Builds the widgets and tags; the message and header fonts come later, in textview_init. vbox is
// the outermost widget, the one to pack into a parent. The object is freed by textview_destroy.
TextView *textview_create(void)
{
	debug_print(_("Creating text view...\n"));
	auto *tv = new TextView{};

	tv->scrolledwin = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(tv->scrolledwin), GTK_POLICY_NEVER,
				       GTK_POLICY_AUTOMATIC);
	gtk_widget_set_size_request(tv->scrolledwin, prefs_common.mainview_width > 0 ? prefs_common.mainview_width : 600,
				    -1);

	tv->text = gtk_text_view_new();
	gtk_text_view_set_editable(GTK_TEXT_VIEW(tv->text), FALSE);
	gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(tv->text), GTK_WRAP_WORD_CHAR);
	gtk_text_view_set_left_margin(GTK_TEXT_VIEW(tv->text), 4);
	gtk_text_view_set_right_margin(GTK_TEXT_VIEW(tv->text), 4);
	g_object_weak_ref(G_OBJECT(tv->text), text_destroyed, tv);
	gtk_container_add(GTK_CONTAINER(tv->scrolledwin), tv->text);

	GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(tv->text));
	// Later tags win: colours over fonts, links over quote colours.
	tv->tag_message = gtk_text_buffer_create_tag(buffer, "message", NULL);
	tv->tag_header = gtk_text_buffer_create_tag(buffer, "header", NULL);
	tv->tag_header_name = gtk_text_buffer_create_tag(buffer, "header_name", NULL);
	tv->tag_head_space = gtk_text_buffer_create_tag(buffer, "head_space", NULL);
	tv->tag_quote[0] = gtk_text_buffer_create_tag(buffer, "quote0", NULL);
	tv->tag_quote[1] = gtk_text_buffer_create_tag(buffer, "quote1", NULL);
	tv->tag_quote[2] = gtk_text_buffer_create_tag(buffer, "quote2", NULL);
	tv->tag_emphasis = gtk_text_buffer_create_tag(buffer, "emphasis", NULL);
	tv->tag_error = gtk_text_buffer_create_tag(buffer, "error", NULL);
	tv->tag_link = gtk_text_buffer_create_tag(buffer, "link", "underline", PANGO_UNDERLINE_SINGLE, NULL);

	PangoFontDescription *small = pango_font_description_new();
	pango_font_description_set_absolute_size(small, 6 * PANGO_SCALE);
	g_object_set(tv->tag_head_space, "font-desc", small, NULL);
	pango_font_description_free(small);

	g_signal_connect(tv->text, "key-press-event", G_CALLBACK(textview_key_pressed), tv);
	g_signal_connect(tv->text, "button-press-event", G_CALLBACK(textview_button_pressed), tv);

	tv->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	gtk_box_pack_start(GTK_BOX(tv->vbox), tv->scrolledwin, TRUE, TRUE, 0);
	gtk_widget_show_all(tv->vbox);

	pane_list = g_slist_prepend(pane_list, tv);
	apply_colors(tv);
	return tv;
}

void textview_init(TextView *textview)
{
	return_if_fail(textview != nullptr);
	gtkut_widget_disable_theme_engine(textview->text);
	textview_update_message_colors();
	textview_set_font(textview, nullptr);
}

void textview_destroy(TextView *textview)
{
	if (!textview)
		return;
	// Leaving pane_list first keeps colour updates away from the pane. The text widget can outlive
	// the object, so the tick, the signal handlers and the weak reference, which all hold this
	// pointer, come off before the delete.
	pane_list = g_slist_remove(pane_list, textview);
	if (textview->text) {
		smooth_scroll_stop(textview);
		g_signal_handlers_disconnect_by_data(textview->text, textview);
		g_object_weak_unref(G_OBJECT(textview->text), text_destroyed, textview);
	}
	if (textview->msgfont)
		pango_font_description_free(textview->msgfont);
	if (textview->boldfont)
		pango_font_description_free(textview->boldfont);
	delete textview;
}

void textview_update_message_colors(void)
{
	colors.use_colors = prefs_common.enable_color != 0;
	gtkut_convert_int_to_gdk_color(prefs_common.quote_level1_color, &colors.quote[0]);
	gtkut_convert_int_to_gdk_color(prefs_common.quote_level2_color, &colors.quote[1]);
	gtkut_convert_int_to_gdk_color(prefs_common.quote_level3_color, &colors.quote[2]);
	gtkut_convert_int_to_gdk_color(prefs_common.uri_color, &colors.uri);
	for (GSList *cur = pane_list; cur; cur = cur->next) {
		auto *tv = static_cast<TextView *>(cur->data);
		if (tv->text)
			apply_colors(tv);
	}
}

void textview_set_font(TextView *textview, const char *codeset)
{
	(void)codeset;
	return_if_fail(textview != nullptr);
	if (textview->msgfont)
		pango_font_description_free(textview->msgfont);
	textview->msgfont = font_from_setting(prefs_common.message_font, DEFAULT_MESSAGE_FONT);
	g_object_set(textview->tag_message, "font-desc", textview->msgfont, NULL);

	PangoFontDescription *normal = font_from_setting(prefs_common.normal_font, DEFAULT_NORMAL_FONT);
	g_object_set(textview->tag_header, "font-desc", normal, NULL);
	pango_font_description_free(normal);

	// Made on the first call and kept until textview_destroy, while the message and header fonts
	// are read from the preferences again on each call.
	if (!textview->boldfont) {
		textview->boldfont = font_from_setting(prefs_common.bold_font, DEFAULT_BOLD_FONT);
		g_object_set(textview->tag_header_name, "font-desc", textview->boldfont, NULL);
	}

	// The odd pixel goes above the line: 5 gives 2 below and 3 above. A negative setting counts as
	// 0.
	int space = MAX(0, prefs_common.line_space);
	GtkTextView *text = GTK_TEXT_VIEW(textview->text);
	gtk_text_view_set_pixels_below_lines(text, space / 2);
	gtk_text_view_set_pixels_above_lines(text, space - space / 2);
}

// The links go together with the text their offsets refer to. body_pos and cur_pos are not
// touched, so code that refills the buffer resets them.
void textview_clear(TextView *textview)
{
	return_if_fail(textview != nullptr);
	smooth_scroll_stop(textview);
	gtk_text_buffer_set_text(buffer_of(textview), "", 0);
	textview->uri_list.clear();
}

void textview_show_message(TextView *textview, MimeInfo *mimeinfo, const char *file)
{
	return_if_fail(textview != nullptr);
	return_if_fail(mimeinfo != nullptr);
	return_if_fail(file != nullptr);
	FilePtr fp(fopen(file, "rb"));
	if (!fp) {
		FILE_OP_ERROR(file, "fopen");
		return;
	}
	textview_show_part(textview, mimeinfo, fp.get());
}

// The headers shown are those of the surrounding message for a text part of a multipart, the
// message's own for plain text, and the enclosed message's for an attached message. The early
// returns come before textview_clear, so the pane then keeps its former text.
void textview_show_part(TextView *textview, MimeInfo *mimeinfo, FILE *fp)
{
	return_if_fail(textview != nullptr);
	return_if_fail(mimeinfo != nullptr);
	return_if_fail(fp != nullptr);

	if (mimeinfo->mime_type == MIME_MULTIPART) {
		if (!mimeinfo->sub)
			return;
		mimeinfo = mimeinfo->sub;
		if (fseek(fp, mimeinfo->fpos, SEEK_SET) < 0) {
			FILE_OP_ERROR("textview_show_part()", "fseek");
			return;
		}
	}

	MimeInfo *parent = mimeinfo->parent;
	const char *boundary = parent && parent->mime_type == MIME_MULTIPART ? parent->boundary : nullptr;
	GPtrArray *headers = nullptr;

	if (boundary || mimeinfo->mime_type != MIME_TEXT) {
		if (mimeinfo->mime_type == MIME_TEXT && parent) {
			// The header of the message this part belongs to.
			MimeInfo *top = parent;
			// Climbs to the outermost entry, or stops at one whose main is an attached message, so
			// that a text inside a forwarded message gets that message's headers and not the outer
			// ones.
			while (top->parent && !(top->main && top->main->mime_type == MIME_MESSAGE_RFC822))
				top = top->parent;
			long pos = ftell(fp);
			if (pos < 0)
				FILE_OP_ERROR("textview_show_part()", "ftell");
			else if (fseek(fp, top->fpos, SEEK_SET) < 0)
				FILE_OP_ERROR("textview_show_part()", "fseek");
			else
				headers = textview_scan_header(textview, fp);
		}
		// The header scan may have moved the stream. It goes back to the part, whose own header is
		// then skipped, leaving the body next.
		if (fseek(fp, mimeinfo->fpos, SEEK_SET) < 0) {
			FILE_OP_ERROR("textview_show_part()", "fseek");
			if (headers)
				procheader_header_array_destroy(headers);
			return;
		}
		skip_header_lines(fp);
	} else {
		if (fseek(fp, mimeinfo->fpos, SEEK_SET) < 0)
			FILE_OP_ERROR("textview_show_part()", "fseek");
		headers = textview_scan_header(textview, fp);
	}

	if (mimeinfo->mime_type == MIME_MESSAGE_RFC822) {
		// Behind the attachment's header lies the enclosed message, whose header block is read
		// next. If the attachment sits inside another part and the enclosed message has children,
		// nothing is shown.
		if (headers)
			procheader_header_array_destroy(headers);
		headers = nullptr;
		if (!mimeinfo->sub || (mimeinfo->parent && mimeinfo->sub->children))
			return;
		headers = textview_scan_header(textview, fp);
		mimeinfo = mimeinfo->sub;
	}

	const char *charset = procmime_get_source_charset(mimeinfo);
	textview_set_font(textview, charset);
	CodeConverterPtr conv(conv_code_converter_new(charset));

	textview_clear(textview);
	textview->body_pos = 0;
	textview->cur_pos = 0;

	if (headers) {
		textview_show_header(textview, headers);
		procheader_header_array_destroy(headers);
	}

	FilePtr tmpfp(procmime_decode_content(nullptr, fp, mimeinfo));
	if (tmpfp) {
		if (mimeinfo->mime_type == MIME_TEXT_HTML) {
			textview_show_html(textview, tmpfp.get(), conv.get());
		} else {
			char *buf = nullptr;
			size_t cap = 0;
			while (getline(&buf, &cap, tmpfp.get()) >= 0)
				write_line(textview, buf, conv.get());
			free(buf);
			// A converter may hold back output until its input ends, so the remainder is fetched
			// after the last line. It is converted already, hence the null converter.
			std::string rest;
			conv_convert_flush(conv.get(), rest);
			if (!rest.empty())
				write_line(textview, rest.c_str(), nullptr);
		}
	}

	GtkTextIter start;
	gtk_text_buffer_get_start_iter(buffer_of(textview), &start);
	gtk_text_buffer_place_cursor(buffer_of(textview), &start);
	gtk_adjustment_set_value(vadjustment(textview), 0);
}

void textview_show_mime_part(TextView *textview, MimeInfo *mimeinfo)
{
	return_if_fail(textview != nullptr);
	if (!mimeinfo)
		return;
	static const char *const help[] = {
		N_("To save this part, pop up the context menu with "),
		N_("right click and select `Save as...', "),
		N_("or press `y' key.\n\n"),
		N_("To display this part as a text message, select "),
		N_("`Display as text', or press `t' key.\n\n"),
		N_("To open this part with external program, select "),
		N_("`Open' or `Open with...', "),
		N_("or double-click, or click the center button, "),
		N_("or press `l' key."),
	};
	textview_set_font(textview, nullptr);
	textview_clear(textview);
	textview->body_pos = textview->cur_pos = 0;
	for (const char *piece : help)
		insert_text(textview, _(piece), textview->tag_message);
}

void textview_set_position(TextView *textview, int pos)
{
	return_if_fail(textview != nullptr);
	// A negative position means the end: with 500 characters in the buffer, -1 sets 500.
	textview->cur_pos = pos < 0 ? char_count(textview) : pos;
}

namespace {

// cursor must equal from or to, and the selection's other end takes the opposite value. For 10 to
// 14 with cursor 14, the insert mark lands on 14 and the bound on 10. The view scrolls to the
// insert mark.
void select_match(TextView *tv, int from, int to, int cursor)
{
	GtkTextBuffer *buffer = buffer_of(tv);
	GtkTextIter ins, bound;
	gtk_text_buffer_get_iter_at_offset(buffer, &ins, cursor);
	gtk_text_buffer_get_iter_at_offset(buffer, &bound, cursor == to ? from : to);
	gtk_text_buffer_select_range(buffer, &ins, &bound);
	gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(tv->text), gtk_text_buffer_get_insert(buffer), 0.0, FALSE,
				     0.0, 0.0);
}

}  // namespace

gboolean textview_search_string(TextView *textview, const char *str, gboolean case_sens)
{
	return_val_if_fail(textview != nullptr, FALSE);
	return_val_if_fail(str != nullptr, FALSE);
	glong n = 0;
	// Buffer offsets count characters, so the string is turned into characters and n is their
	// number. An empty string or invalid UTF-8 finds nothing.
	gunichar *wcs = g_utf8_to_ucs4(str, -1, nullptr, &n, nullptr);
	if (!wcs || n == 0) {
		g_free(wcs);
		return FALSE;
	}
	GtkTextBuffer *buffer = buffer_of(textview);
	int len = char_count(textview);
	// Starts behind the headers even if cur_pos lies earlier. With 100 characters and n of 4, the
	// last start tried is 96. A hit moves cur_pos past the match, so a repeated search goes on
	// from there; a miss leaves it alone.
	int pos = MAX(textview->cur_pos, textview->body_pos);
	gboolean found = FALSE;
	for (int p = pos; p + n <= len; p++) {
		if (gtkut_text_match_string(buffer, (guint)p, wcs, (guint)n, case_sens)) {
			select_match(textview, p, p + (int)n, p + (int)n);
			textview->cur_pos = p + (int)n;
			found = TRUE;
			break;
		}
	}
	g_free(wcs);
	return found;
}

gboolean textview_search_string_backward(TextView *textview, const char *str, gboolean case_sens)
{
	return_val_if_fail(textview != nullptr, FALSE);
	return_val_if_fail(str != nullptr, FALSE);
	glong n = 0;
	gunichar *wcs = g_utf8_to_ucs4(str, -1, nullptr, &n, nullptr);
	if (!wcs || n == 0) {
		g_free(wcs);
		return FALSE;
	}
	GtkTextBuffer *buffer = buffer_of(textview);
	int len = char_count(textview);
	gboolean found = FALSE;
	if (len - textview->body_pos >= n) {
		int pos = textview->cur_pos;
		// At or before the start of the body, or with fewer than n characters left, the search
		// begins at the last place a match can fit: 96 for 100 characters and n of 4.
		if (pos <= textview->body_pos || len - pos < n)
			pos = len - (int)n;
		for (int p = pos; p >= textview->body_pos; p--) {
			if (gtkut_text_match_string(buffer, (guint)p, wcs, (guint)n, case_sens)) {
				select_match(textview, p, p + (int)n, p);
				// One before the match, so that the next search backward does not stop at the same
				// place.
				textview->cur_pos = p - 1;
				found = TRUE;
				break;
			}
		}
	}
	g_free(wcs);
	return found;
}

gboolean textview_scroll_page(TextView *textview, gboolean up)
{
	return_val_if_fail(textview != nullptr, FALSE);
	// TRUE tells the caller that the message has not ended. With FALSE, a repeated space in the
	// message list would jump to the next unread message in mid-scroll.
	if (textview_smooth_scroll_ignores(&textview->scroll, current_keyval()))
		return TRUE;
	GtkAdjustment *adj = vadjustment(textview);
	double old_value = scroll_base(textview);
	// The highest value the view can scroll to. An upper of 1000 and a page of 400 give 600; from
	// 500, a step of 360 stops at 600, and a further call down returns FALSE.
	double limit = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
	double step = gtk_adjustment_get_page_increment(adj);
	if (prefs_common.scroll_half_page)
		step /= 2;
	double new_value;
	if (up) {
		if (old_value <= 0)
			return FALSE;
		new_value = MAX(0.0, old_value - step);
	} else {
		if (old_value >= limit)
			return FALSE;
		new_value = MIN(limit, old_value + step);
	}
	scroll_to(textview, gtk_adjustment_get_value(adj), new_value);
	return TRUE;
}

void textview_scroll_one_line(TextView *textview, gboolean up)
{
	return_if_fail(textview != nullptr);
	if (textview_smooth_scroll_ignores(&textview->scroll, current_keyval()))
		return;
	GtkAdjustment *adj = vadjustment(textview);
	double old_value = scroll_base(textview);
	double limit = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
	// Four step increments make one "line" here. Unlike textview_scroll_page, reaching either end
	// is not reported to the caller.
	double step = gtk_adjustment_get_step_increment(adj) * 4;
	if (up) {
		if (old_value > 0)
			scroll_to(textview, gtk_adjustment_get_value(adj), MAX(0.0, old_value - step));
	} else {
		if (old_value < limit)
			scroll_to(textview, gtk_adjustment_get_value(adj), MIN(limit, old_value + step));
	}
}

// Returns the whole buffer, shown headers included, as a string the caller frees with g_free.
char *textview_get_text(TextView *textview)
{
	return_val_if_fail(textview != nullptr, nullptr);
	GtkTextIter start, end;
	gtk_text_buffer_get_bounds(buffer_of(textview), &start, &end);
	return gtk_text_buffer_get_text(buffer_of(textview), &start, &end, FALSE);
}

void textview_open_links_at(TextView *textview, int pos)
{
	return_if_fail(textview != nullptr);
	// A copy: opening may show another message.
	std::vector<RemoteURI> links = textview->uri_list;
	for (const auto &uri : links) {
		// start belongs to the link and end does not: for a range of 104 to 114, position 113
		// opens it and 114 does not.
		if (pos < uri.start || pos >= uri.end)
			continue;
		// The prefix is matched in any letter case, and the 7 skips "mailto:", so compose_func
		// gets what follows it.
		if (g_ascii_strncasecmp(uri.uri.c_str(), "mailto:", 7) == 0) {
			if (compose_func)
				compose_func(uri.uri.c_str() + 7);
			else
				debug_print("no compose window to open for %s\n", uri.uri.c_str());
		} else {
			open_uri(uri.uri.c_str(), prefs_common.uri_open_command);
		}
	}
}
