// The text pane under Xvfb: what the user sees in the buffer (text in the
// chosen header order, charsets converted, long lines whole) and where the
// quote, link and emphasis tags sit; searching, links and scrolling.
#include "ui/textview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/prefs_common.h"
#include "base/prefs_display_header.h"
#include "base/utils.h"
#include "support/testhome.h"

using testsupport::run_command;
using testsupport::write_file;

namespace {

class TextViewTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		rc = get_rc_dir();
		make_dir_hier(rc.c_str());
		write_file(rc + "/dispheaderrc", "Subject\nFrom\n-Received\nX-Mailer\n");
		prefs_common_read_config();
		prefs_display_header_read_config();
		procmime_system_mime_types[0] = nullptr;
		procmime_system_mime_types[1] = nullptr;
		tv = textview_create();
		window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
		gtk_container_add(GTK_CONTAINER(window), tv->vbox);
		textview_init(tv);
	}
	void TearDown() override
	{
		gtk_widget_destroy(window);
		textview_destroy(tv);
		TestHome::TearDown();
	}
	// Shows the message (its top record, or the part picked by pick) and
	// returns the buffer's text.
	std::string show(const std::string &data, int pick = -1)
	{
		file = home + "/msg" + std::to_string(n++);
		write_file(file, data);
		MimeInfo *top = procmime_scan_message_file(file.c_str(), FALSE);
		MimeInfo *part = top;
		for (int i = 0; i < pick && part; i++)
			part = procmime_mimeinfo_next(part);
		EXPECT_NE(part, nullptr);
		if (part)
			textview_show_message(tv, part, file.c_str());
		procmime_mimeinfo_free_all(top);
		return text();
	}
	std::string text()
	{
		char *t = textview_get_text(tv);
		std::string s = t;
		g_free(t);
		return s;
	}
	// Names of the colour and link tags at a character offset.
	std::string tags_at(int offset)
	{
		GtkTextIter iter;
		gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(GTK_TEXT_VIEW(tv->text)), &iter, offset);
		std::string out;
		GSList *tags = gtk_text_iter_get_tags(&iter);
		for (GSList *cur = tags; cur; cur = cur->next) {
			char *name = nullptr;
			g_object_get(cur->data, "name", &name, NULL);
			if (name && strcmp(name, "message") && strcmp(name, "header")) {
				if (!out.empty())
					out += ",";
				out += name;
			}
			g_free(name);
		}
		g_slist_free(tags);
		return out;
	}
	// Character offset of the first occurrence of needle in the buffer.
	int offset_of(const std::string &needle)
	{
		std::string t = text();
		size_t b = t.find(needle);
		EXPECT_NE(b, std::string::npos) << needle;
		return (int)g_utf8_strlen(t.c_str(), (gssize)b);
	}
	std::string iconv_to(const std::string &utf8, const char *charset)
	{
		std::string in = home + "/iconv.in";
		write_file(in, utf8);
		std::string out;
		EXPECT_EQ(run_command(std::string("iconv -f UTF-8 -t ") + charset + " '" + in + "'", &out), 0);
		return out;
	}
	std::string rc, file;
	int n = 0;
	TextView *tv = nullptr;
	GtkWidget *window = nullptr;
};

}  // namespace

// Bodies in many charsets and encodings end up as the same UTF-8 text,
// below the chosen headers in the chosen order (iconv makes the input).
TEST_F(TextViewTest, CharsetsAndEncodings)
{
	const std::string jp = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x9c\xac\xe6\x96\x87\n"
			       "\xe3\x81\x8b\xe3\x81\xaa\xe3\x80\x81\xe3\x82\xab\xe3\x83\x8a\xe3\x80\x82\n";
	const std::string head = "Received: hidden\nFrom: Sender <s@example.org>\nSubject: Test\n";
	const std::string shown_head = "Subject: Test\nFrom: Sender <s@example.org>\n\n";
	struct Case {
		std::string name, header, body, expect;
	} cases[] = {
		{"iso-2022-jp", "Content-Type: text/plain; charset=ISO-2022-JP\n", iconv_to(jp, "ISO-2022-JP"), jp},
		{"shift_jis", "Content-Type: text/plain; charset=Shift_JIS\nContent-Transfer-Encoding: 8bit\n",
		 iconv_to(jp, "SHIFT_JIS"), jp},
		{"euc-jp", "Content-Type: text/plain; charset=EUC-JP\n", iconv_to(jp, "EUC-JP"), jp},
		{"unlabelled jis", "", iconv_to(jp, "ISO-2022-JP"), jp},
		{"latin1", "Content-Type: text/plain; charset=ISO-8859-1\n", "Gr\xfc\xdf Gott, caf\xe9\n",
		 "Gr\xc3\xbc\xc3\x9f Gott, caf\xc3\xa9\n"},
		{"utf-8", "Content-Type: text/plain; charset=UTF-8\n", "\xe2\x82\xac 5\n", "\xe2\x82\xac 5\n"},
		{"quoted-printable", "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: quoted-printable\n",
		 "caf=E9 au =\nlait\r\nx=3Dy\r\n", "caf\xc3\xa9 au lait\nx=y\n"},
		{"base64", "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n",
		 "w6l0w6kK\n", "\xc3\xa9t\xc3\xa9\n"},
		{"us-ascii with 8 bits", "Content-Type: text/plain; charset=US-ASCII\n", "na\xefve\n", "na_ve\n"},
		{"html", "Content-Type: text/html; charset=ISO-8859-1\n",
		 "<html><body><p>Gr&uuml;&szlig;e &amp; <b>caf\xe9</b></p></body></html>\n",
		 "Gr\xc3\xbc\xc3\x9f" "e & caf\xc3\xa9"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string t = show(head + c.header + "\n" + c.body);
		// A single HTML body comes without a header block, as HTML parts do.
		EXPECT_EQ(t, (c.name == "html" ? "" : shown_head) + c.expect);
		EXPECT_TRUE(g_utf8_validate(t.c_str(), -1, nullptr));
	}
}

// A 20 KB line is kept whole, with a Japanese character at every cut a
// fixed buffer would make.
TEST_F(TextViewTest, LongLineKeptWhole)
{
	std::string line;
	while (line.size() < 20000)
		line += "abc \xe6\x97\xa5\xe6\x9c\xac ";
	line += "END\n";
	std::string t = show("Subject: long\nContent-Type: text/plain; charset=EUC-JP\n\n" + iconv_to(line, "EUC-JP"));
	EXPECT_EQ(t, "Subject: long\n\n" + line);
}

// Quote levels take their tags (recycled or not), links and addresses sit
// at their character offsets, the program's own X-Mailer is emphasised.
TEST_F(TextViewTest, QuoteAndLinkTags)
{
	const char *body =
		"\xc3\xa9t\xc3\xa9 see http://example.org/a.\n"
		"> one\n"
		">> two\n"
		"> > > three\n"
		"> > > > four\n"
		"write <me@example.org>.\n";
	std::string msg = std::string("Subject: tags\nX-Mailer: Mirelant version 0.6.6\n"
				      "Content-Type: text/plain; charset=UTF-8\n\n") + body;
	show(msg);
	EXPECT_EQ(tags_at(offset_of("X-Mailer")), "header_name");
	EXPECT_EQ(tags_at(offset_of("Mirelant version")), "emphasis");
	EXPECT_EQ(tags_at(offset_of("> one")), "quote0");
	EXPECT_EQ(tags_at(offset_of(">> two")), "quote1");
	EXPECT_EQ(tags_at(offset_of("> > > three")), "quote2");
	EXPECT_EQ(tags_at(offset_of("> > > > four")), "quote2");
	EXPECT_EQ(tags_at(offset_of("write")), "");

	int link = offset_of("http://");
	EXPECT_EQ(tags_at(link), "link");
	EXPECT_EQ(tags_at(link - 1), "");
	ASSERT_EQ(tv->uri_list.size(), 2u);
	EXPECT_EQ(tv->uri_list[0].uri, "http://example.org/a");
	EXPECT_EQ(tv->uri_list[0].start, link);
	EXPECT_EQ(tv->uri_list[0].end, link + 20);
	EXPECT_EQ(tags_at(link + 20), "");  // the full stop
	EXPECT_EQ(tv->uri_list[1].uri, "mailto:me@example.org");
	EXPECT_EQ(tv->uri_list[1].start, offset_of("me@"));

	prefs_common.recycle_quote_colors = TRUE;
	show(msg);
	EXPECT_EQ(tags_at(offset_of("> > > > four")), "quote0");

	// Without colours: no quote tags, links still found.
	prefs_common.enable_color = FALSE;
	textview_update_message_colors();
	show(msg);
	EXPECT_EQ(tags_at(offset_of("> one")), "");
	EXPECT_EQ(tags_at(offset_of("Mirelant version")), "");
	EXPECT_EQ(tv->uri_list.size(), 2u);
	gboolean set = TRUE;
	GtkTextTag *tag = gtk_text_tag_table_lookup(
		gtk_text_buffer_get_tag_table(gtk_text_view_get_buffer(GTK_TEXT_VIEW(tv->text))), "link");
	g_object_get(tag, "foreground-set", &set, NULL);
	EXPECT_FALSE(set);
}

// Searches cover the body only; with display_header off they cover all.
TEST_F(TextViewTest, SearchSkipsHeaders)
{
	show("Subject: needle in header\n\nbody with NEEDLE\nand needle\n");
	int body = tv->body_pos;
	EXPECT_EQ(body, offset_of("body"));
	EXPECT_TRUE(textview_search_string(tv, "needle", FALSE));
	EXPECT_EQ(tv->cur_pos, offset_of("NEEDLE") + 6);
	EXPECT_TRUE(textview_search_string(tv, "needle", TRUE));
	EXPECT_FALSE(textview_search_string(tv, "needle", TRUE));
	textview_set_position(tv, -1);
	EXPECT_TRUE(textview_search_string_backward(tv, "NEEDLE", TRUE));
	EXPECT_EQ(tv->cur_pos, offset_of("NEEDLE") - 1);
	EXPECT_FALSE(textview_search_string_backward(tv, "header", FALSE));
	EXPECT_FALSE(textview_search_string_backward(tv, "", FALSE));

	prefs_common.display_header = FALSE;
	EXPECT_EQ(show("Subject: needle in header\n\nbody\n"), "body\n");
	EXPECT_EQ(tv->body_pos, 0);
	textview_set_position(tv, 0);
	EXPECT_TRUE(textview_search_string(tv, "body", FALSE));
}

// A text part of a multipart shows the header of its message; an HTML part
// comes without a header block; a part of an encapsulated message shows
// that message's header.
TEST_F(TextViewTest, PartsOfMultipart)
{
	std::string msg = "Subject: outer\nContent-Type: multipart/mixed; boundary=b\n\n"
			  "--b\nContent-Type: text/plain\n\nfirst part\n"
			  "--b\nContent-Type: text/html\n\n<p>html part</p>\n"
			  "--b\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n"
			  "--b--\n";
	EXPECT_EQ(show(msg, 1), "Subject: outer\n\nfirst part\n");
	EXPECT_EQ(show(msg, 2), "html part");
	EXPECT_EQ(show(msg, 3), "Subject: inner\n\ninner body\n");

	MimeInfo *m = procmime_scan_message_file(file.c_str(), FALSE);
	textview_show_mime_part(tv, m->children);
	EXPECT_EQ(text().rfind("To save this part, pop up the context menu with right click", 0), 0u);
	procmime_mimeinfo_free_all(m);
}

// Links open through the browser command as one argument, never a shell;
// mailto links go to the compose window.
TEST_F(TextViewTest, LinksOpenAsOneArgument)
{
	std::string out = home + "/argv";
	setenv("MIRELANT_ARGV_OUT", out.c_str(), 1);
	g_free(prefs_common.uri_open_command);
	prefs_common.uri_open_command = g_strdup(MIRELANT_BINARY_DIR "/tests/print_argv --open %s");
	show("Subject: l\n\nhttp://example.org/a;b'c&d|e`id`${IFS}x and mailto:who@example.org?subject=hi\n");
	ASSERT_EQ(tv->uri_list.size(), 2u);

	textview_open_links_at(tv, tv->uri_list[0].start + 3);
	for (int i = 0; i < 200 && !testsupport::path_exists(out); i++)
		g_usleep(10000);
	g_usleep(20000);
	EXPECT_EQ(testsupport::read_file(out), "[--open]\n[http://example.org/a;b'c&d|e`id`${IFS}x]\n");
	unsetenv("MIRELANT_ARGV_OUT");

	static std::string recipient;
	textview_set_compose_func([](const char *r) { recipient = r; });
	textview_open_links_at(tv, tv->uri_list[1].end - 1);
	EXPECT_EQ(recipient, "who@example.org?subject=hi");
	recipient.clear();
	textview_open_links_at(tv, tv->uri_list[1].end);  // just after: nothing
	EXPECT_EQ(recipient, "");
	textview_set_compose_func(nullptr);
}

// Page and line scrolling stop at the ends; a smooth scroll ignores
// repeats of the key that started it.
TEST_F(TextViewTest, Scrolling)
{
	std::string body;
	for (int i = 0; i < 300; i++)
		body += "line " + std::to_string(i) + "\n";
	gtk_widget_show_all(window);
	show("Subject: s\n\n" + body);
	while (gtk_events_pending())
		gtk_main_iteration();
	GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tv->text));
	EXPECT_FALSE(textview_scroll_page(tv, TRUE));
	EXPECT_TRUE(textview_scroll_page(tv, FALSE));
	EXPECT_GT(gtk_adjustment_get_value(adj), 0);
	textview_scroll_one_line(tv, TRUE);
	gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
	EXPECT_FALSE(textview_scroll_page(tv, FALSE));
	EXPECT_TRUE(textview_scroll_page(tv, TRUE));

	TextViewSmoothScroll s{};
	EXPECT_FALSE(textview_smooth_scroll_ignores(&s, GDK_KEY_space));
	s.active = TRUE;
	s.keyval = GDK_KEY_space;
	EXPECT_TRUE(textview_smooth_scroll_ignores(&s, GDK_KEY_space));
	EXPECT_FALSE(textview_smooth_scroll_ignores(&s, GDK_KEY_BackSpace));
	EXPECT_FALSE(textview_smooth_scroll_ignores(&s, 0));

	// A smooth scroll reaches its target on the frame clock.
	prefs_common.enable_smooth_scroll = TRUE;
	gtk_adjustment_set_value(adj, 0);
	EXPECT_TRUE(textview_scroll_page(tv, FALSE));
	double target = tv->scroll.to;
	EXPECT_GT(target, 0);
	for (int i = 0; i < 300 && tv->scroll.active; i++) {
		while (gtk_events_pending())
			gtk_main_iteration();
		g_usleep(5000);
	}
	EXPECT_FALSE(tv->scroll.active);
	EXPECT_EQ(gtk_adjustment_get_value(adj), target);
}
