// The message view under Xvfb: which pane a message goes to, what the
// header pane shows, queued messages, and a look at the whole view.
#include "ui/messageview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/prefs_common.h"
#include "base/prefs_display_header.h"
#include "base/utils.h"
#include "support/testhome.h"

using testsupport::write_file;

namespace {

// Shows raw messages in a MessageView packed into a real GTK window and checks what the widgets
// hold afterwards. Fixture tests start from freshly read preferences and mostly go through show(),
// which writes the text to a file and opens it; they then read the pane type, labels and text back
// from mv. The message-window test works without the fixture, because it makes a view that owns
// its window and ends by closing it.
class MessageViewTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		make_dir_hier(get_rc_dir());
		prefs_common_read_config();
		prefs_display_header_read_config();
		procmime_system_mime_types[0] = nullptr;
		procmime_system_mime_types[1] = nullptr;
		mv = messageview_create();
		window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		gtk_window_set_default_size(GTK_WINDOW(window), 700, 420);
		gtk_container_add(GTK_CONTAINER(window), mv->vbox);
		messageview_init(mv);
	}
	void TearDown() override
	{
		// Destroying the window takes the packed vbox down with it, while mv itself lives on until
		// messageview_destroy; the test home goes last.
		gtk_widget_destroy(window);
		messageview_destroy(mv);
		TestHome::TearDown();
	}
	void show(const std::string &data)
	{
		// The counter gives each call its own file, m0, then m1, so a later message never
		// overwrites an earlier one.
		std::string file = home + "/m" + std::to_string(n++);
		write_file(file, data);
		messageview_show_file(mv, file.c_str());
	}
	std::string label(GtkWidget *w) { return gtk_label_get_text(GTK_LABEL(w)); }
	bool visible(GtkWidget *w) { return gtk_widget_get_visible(w); }
	std::string text()
	{
		char *t = textview_get_text(mv->textview);
		std::string s = t;
		g_free(t);
		return s;
	}
	MessageView *mv = nullptr;
	GtkWidget *window = nullptr;
	int n = 0;
};

}  // namespace

TEST_F(MessageViewTest, PaneByContentType)
{
	struct Case {
		const char *header;
		int type;
	} cases[] = {
		{"", MVIEW_TEXT},
		{"Content-Type: text/plain\n", MVIEW_TEXT},
		{"Content-Type: text/x-patch\n", MVIEW_TEXT},
		{"Content-Type: text/html\n", MVIEW_MIME},
		{"Content-Type: multipart/mixed; boundary=b\n", MVIEW_MIME},
		{"Content-Type: image/png\n", MVIEW_MIME},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.header);
		// One body serves all cases. With an empty header the text is "Subject: s", a blank line,
		// then "--b"; to the text types the "--b" lines are ordinary text, while for boundary=b
		// they open and close a part.
		show(std::string("Subject: s\n") + c.header + "\n--b\n\nbody line\n--b--\n");
		EXPECT_EQ(mv->type, c.type);
		if (c.type == MVIEW_TEXT) {
			EXPECT_NE(text().find("body line"), std::string::npos);
			EXPECT_TRUE(messageview_search_string(mv, "body", FALSE));
		} else {
			// Until the MIME part view exists: the help text for the part.
			EXPECT_EQ(text().rfind("To save this part", 0), 0u);
			// The help text on display contains "save" just after position 0, so the forward
			// search fails because of the pane type and not for want of a match.
			messageview_set_position(mv, 0);
			EXPECT_FALSE(messageview_search_string(mv, "save", FALSE));
			EXPECT_FALSE(messageview_search_string_backward(mv, "save", FALSE));
		}
	}
	// The last case, image/png, left the type at MVIEW_MIME, so this also proves that clearing
	// resets it.
	messageview_clear(mv);
	EXPECT_EQ(mv->type, MVIEW_TEXT);
	EXPECT_EQ(text(), "");
}

TEST_F(MessageViewTest, HeaderPane)
{
	HeaderView *hv = mv->headerview;
	show("From: A <a@x>\nTo: b@x\nSubject: Hi\n\nbody\n");
	EXPECT_EQ(label(hv->from_body_label), "A <a@x>");
	EXPECT_EQ(label(hv->to_body_label), "b@x");
	EXPECT_EQ(label(hv->subject_body_label), "Hi");
	EXPECT_TRUE(visible(hv->to_header_label));
	EXPECT_FALSE(visible(hv->ng_header_label));

	// This message lacks the From, To and Subject that the previous one set: From and Subject must
	// fall back to placeholders, while To hides both its labels.
	show("Newsgroups: comp.mail\n\nbody\n");
	EXPECT_EQ(label(hv->from_body_label), "(No From)");
	EXPECT_EQ(label(hv->subject_body_label), "(No Subject)");
	EXPECT_FALSE(visible(hv->to_header_label));
	EXPECT_FALSE(visible(hv->to_body_label));
	EXPECT_TRUE(visible(hv->ng_header_label));
	EXPECT_EQ(label(hv->ng_body_label), "comp.mail");

	// A file that cannot be opened leaves everything as it was.
	messageview_show_file(mv, (home + "/missing").c_str());
	EXPECT_EQ(label(hv->ng_body_label), "comp.mail");

	headerview_set_visibility(hv, FALSE);
	EXPECT_FALSE(visible(hv->hbox));
}

// A queued message shows its real header, not the queue's status lines.
TEST_F(MessageViewTest, QueuedMessage)
{
	std::string file = home + "/queued";
	// The first blank line ends the status lines and the second ends the real header, so the view
	// has to skip one block before parsing.
	write_file(file, "S:me@x\nR:<you@x>\n\nFrom: me@x\nTo: you@x\nSubject: queued\n\nqueued body\n");
	MsgInfo *msginfo = procmsg_msginfo_new();
	msginfo->file_path = g_strdup(file.c_str());
	MSG_SET_TMP_FLAGS(msginfo->flags, MSG_QUEUED);
	messageview_show(mv, msginfo);
	g_free(msginfo->file_path);
	procmsg_msginfo_free(msginfo);
	EXPECT_EQ(label(mv->headerview->subject_body_label), "queued");
	EXPECT_EQ(mv->type, MVIEW_TEXT);
	std::string t = text();
	EXPECT_EQ(t.find("S:me"), std::string::npos);
	EXPECT_NE(t.find("Subject: queued"), std::string::npos);
	EXPECT_NE(t.find("queued body"), std::string::npos);
}

TEST(MessageWindow, SizeIsSavedAndEscapeCloses)
{
	prefs_common.messagewin_width = 500;
	prefs_common.messagewin_height = 300;
	MessageView *mv = messageview_create_with_new_window();
	EXPECT_TRUE(mv->new_window);
	GtkWidget *window = mv->window;
	gtk_window_resize(GTK_WINDOW(window), 640, 360);
	// The resize takes effect only once events are handled, so this polls for about a second at
	// most (100 rounds of 10 ms) and stops early when the new width is stored.
	for (int i = 0; i < 100 && prefs_common.messagewin_width != 640; i++) {
		while (gtk_events_pending())
			gtk_main_iteration();
		g_usleep(10000);
	}
	EXPECT_EQ(prefs_common.messagewin_width, 640);
	EXPECT_EQ(prefs_common.messagewin_height, 360);

	GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
	event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
	event->key.keyval = GDK_KEY_Escape;
	gboolean handled = FALSE;
	// The weak pointer sets the local window to null when the object goes away, so the final check
	// touches no freed memory; mv must not be used after the key press.
	g_object_add_weak_pointer(G_OBJECT(window), (gpointer *)&window);
	g_signal_emit_by_name(mv->window, "key-press-event", event, &handled);
	gdk_event_free(event);
	EXPECT_EQ(window, nullptr);  // destroyed, and the view with it
}

// With MIRELANT_SHOT set, the view of a message with headers, quotes and
// links is written there as a screenshot to look at.
TEST_F(MessageViewTest, Screenshot)
{
	const char *shot = getenv("MIRELANT_SHOT");
	show("From: Anna Berg <anna@example.org>\nTo: team@example.org\n"
	     "Subject: Re: Release notes \xe2\x80\x94 draft 2\nDate: Mon, 5 Jan 2004 09:03:07 +0100\n"
	     "X-Mailer: Mirelant version 0.6.6\nContent-Type: text/plain; charset=UTF-8\n\n"
	     "Hi all,\n\n"
	     "> Could you check the notes at http://example.org/notes/0.6.6 before Friday?\n"
	     ">> The old ones are still at ftp://ftp.example.org/pub/notes/.\n"
	     "> > > Third level quote\n\n"
	     "Done: they look fine. Questions to <anna@example.org>, please.\n"
	     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x82\x82\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\n\n"
	     "-- \nAnna\n");
	gtk_widget_show_all(window);
	// Nothing signals that drawing is done, so this always runs 50 rounds, at least half a second,
	// before the checks and the screenshot.
	for (int i = 0; i < 50; i++) {
		while (gtk_events_pending())
			gtk_main_iteration();
		g_usleep(10000);
	}
	// Two addresses in the header, two links and an address in the body.
	EXPECT_EQ(mv->textview->uri_list.size(), 5u);
	EXPECT_FALSE(visible(mv->headerview->ng_header_label));  // show_all leaves it hidden
	EXPECT_TRUE(visible(mv->headerview->to_header_label));
	if (shot) {
		EXPECT_EQ(testsupport::run_command(std::string("import -window root '") + shot + "'"), 0);
	}
}
