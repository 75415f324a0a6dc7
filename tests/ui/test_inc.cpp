// The receiving driver as a user meets it: Get and Get all from the main
// window against private Dovecot servers, the password question, Cancel,
// the receive lock and the automatic check; and its plain decisions.
#include "ui/inc.h"

#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/account.h"
#include "mail/folder.h"
#include "mail/inc_pop.h"
#include "mail/mh.h"
#include "mail/pop3_support.h"
#include "mail/prefs_account.h"
#include "support/testhome.h"
#include "ui/folderview.h"
#include "ui/mainwindow.h"
#include "widgets/alertpanel.h"
#include "widgets/dialog_driver.h"
#include "widgets/menu.h"
#include "widgets/progressdialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace testsupport;
using namespace dialogtest;

namespace {

// Watches the driver through its own hooks: the dialogs it makes, their
// labels and every status a row takes.
struct Spy {
	// The driver's own hooks, kept so that the replacements can pass each call on.
	IncHooks orig{};
	// Counts the dialogs seen since the test began; it stands for the number of runs that got as
	// far as a session.
	int dialogs = 0;
	IncProgressDialog *dialog = nullptr;  // the current one; NULL once destroyed
	// Whether the window was visible when the dialog was first seen.
	bool shown = false;
	std::vector<std::string> titles;
	std::vector<std::string> labels;
	// Belongs to the latest dialog, as it is cleared for each new one; titles and labels keep
	// growing over the whole test.
	std::map<int, std::vector<std::string>> rows;  // row -> statuses in order
	// Lets a test act in the middle of a run, for example press Cancel while a certain message is
	// requested.
	std::function<void(Pop3State *, int)> on_step;
};
// The hooks and signal handlers are plain functions and get no pointer to the test, so they reach
// its Spy through this one. It is set before the hooks are put in and cleared in TearDown.
Spy *spy;

// A row that is gone or has no status yet gives "".
std::string row_status(GtkListStore *store, GtkTreePath *path)
{
	GtkTreeIter iter;
	gchar *status = nullptr;
	if (gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, path))
		gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, PROGRESS_COL_STATUS, &status, -1);
	std::string s = status ? status : "";
	g_free(status);
	return s;
}

// The signal comes for a change in any column, so a status equal to the last one is dropped. That
// leaves the sequence of distinct statuses, such as "Retrieving", "Done".
void row_changed(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *, gpointer)
{
	int row = gtk_tree_path_get_indices(path)[0];
	std::string s = row_status(GTK_LIST_STORE(model), path);
	auto &v = spy->rows[row];
	if (v.empty() || v.back() != s)
		v.push_back(s);
}

// Runs when the store is destroyed. Without it the pointer would dangle, and a later dialog at the
// same address would be taken for the old one and not counted.
void store_gone(gpointer, GObject *)
{
	spy->dialog = nullptr;
}

// Called before every title change, but acts just on the first call for a dialog. Sessions that
// share one dialog, as in Get all, therefore count once.
void watch_dialog(IncSession *session)
{
	auto *d = static_cast<IncProgressDialog *>(session->data);
	if (!d || d == spy->dialog)
		return;
	spy->dialog = d;
	spy->dialogs++;
	spy->shown = gtk_widget_get_visible(d->dialog->window);
	spy->rows.clear();
	GtkTreeModel *model = GTK_TREE_MODEL(d->dialog->store);
	int n = gtk_tree_model_iter_n_children(model, nullptr);
	for (int i = 0; i < n; i++) {
		GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
		// The status a row already has sends no signal, so it is noted by hand before the handler
		// is connected. A row that is not touched afterwards keeps this single entry.
		spy->rows[i].push_back(row_status(d->dialog->store, path));
		gtk_tree_path_free(path);
	}
	g_signal_connect(model, "row-changed", G_CALLBACK(row_changed), nullptr);
	// A weak reference tells of the store's end without keeping it alive.
	g_object_weak_ref(G_OBJECT(model), store_gone, nullptr);
}

// The dialog is looked at before the driver's own hook runs, so that row changes made from there
// on are caught.
void spy_set_title(IncSession *session, const char *title)
{
	watch_dialog(session);
	spy->titles.push_back(title);
	spy->orig.set_title(session, title);
}

// The driver's hook goes first, so the label read here is the one for this step. The test's action
// comes last and finds everything already noted.
void spy_progress(Pop3State *state, int step)
{
	spy->orig.progress_update(state, step);
	if (spy->dialog)
		spy->labels.push_back(gtk_label_get_text(GTK_LABEL(spy->dialog->dialog->label)));
	if (spy->on_step)
		spy->on_step(state, step);
}

// Builds n messages numbered from 1, so tag "a" and n 3 give a1, a2 and a3. The line that begins
// with a dot needs the special treatment POP3 gives such lines, and the 3000-byte line adds some
// bulk.
std::vector<std::string> sample(const char *tag, int n)
{
	std::vector<std::string> out;
	for (int i = 1; i <= n; i++) {
		std::string t = std::string(tag) + std::to_string(i);
		out.push_back("From: " + t + " <" + t + "@example.org>\r\nSubject: " + t +
			      "\r\n\r\nbody of " + t + "\r\n.dot line\r\n" + std::string(3000, 'x') +
			      "\r\n");
	}
	return out;
}

// The messages as the mail folder holds them, with LF line ends. Works on a copy, so the caller
// keeps the CRLF form that was served.
std::vector<std::string> as_filed(std::vector<std::string> msgs)
{
	for (std::string &m : msgs)
		m = lf_only(m);
	return msgs;
}

// The Subject of each message, for readable failures.
std::vector<std::string> subjects(const std::vector<std::string> &msgs)
{
	std::vector<std::string> out;
	for (const std::string &m : msgs) {
		size_t at = m.find("Subject: ");
		// "Subject: " is 9 characters long, so the text starts at at + 9 and runs to the line end.
		// The size is added because a cut-off body would otherwise look the same.
		out.push_back(at == std::string::npos ? "?" : m.substr(at + 9, m.find('\n', at) - at - 9) +
			      " (" + std::to_string(m.size()) + ")");
	}
	return out;
}

// The number in the file name must differ between deliveries to one server: starting at 1 gives
// 170000001 and so on, starting at 10 gives 1700000010.
void deliver_all(Dovecot &d, const std::vector<std::string> &msgs, int first = 1)
{
	for (size_t i = 0; i < msgs.size(); i++)
		d.deliver("17000000" + std::to_string(first + (int)i) + ".M1P1.test", msgs[i]);
}

// A home of its own, an MH mailbox, the main window and the spied driver. Tests press the real
// buttons, and since a run is over when the click returns, its results can be checked straight
// away.
class IncTest : public TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(make_dir_hier(get_rc_dir()), 0);
		prefs_common_read_config();
		// Set after the configuration has been read, which could otherwise replace the values.
		// With mode 0 the progress dialog is shown, and the automatic check stays off until a test
		// wants it.
		prefs_common.inc_local = 0;
		prefs_common.receive_dialog_mode = 0;
		prefs_common.scan_all_after_inc = 0;
		prefs_common.open_inbox_on_inc = 1;
		prefs_common.autochk_newmail = 0;

		mh_register_class();
		folder = folder_new(F_MH, "Mailbox", (home + "/Mail").c_str());
		folder_add(folder);
		ASSERT_EQ(folder->create_tree(folder), 0);
		folder->scan_tree(folder);
		inbox = folder->inbox;
		// The inbox is looked up after the tree has been created and scanned; every test files
		// into it, so going on without it makes no sense.
		ASSERT_NE(inbox, nullptr);

		inc_init();
		spy = &watch;
		// The driver's hooks are saved first, then a copy with two of them replaced is put in. The
		// others keep working unwatched.
		watch.orig = *inc_get_hooks();
		IncHooks hooks = watch.orig;
		hooks.set_title = spy_set_title;
		hooks.progress_update = spy_progress;
		inc_set_hooks(&hooks);

		mainwin = main_window_create(SEPARATE_NONE);
		folderview_set(mainwin->folderview);
	}
	void TearDown() override
	{
		// The timer goes first, since its check would use the window and the accounts that are
		// taken down next.
		inc_autocheck_timer_remove();
		// This frees the list links alone. The accounts are freed once each through the vector,
		// and both globals are cleared before that so they do not point at freed memory.
		g_list_free(account_list);
		account_list = nullptr;
		cur_account = nullptr;
		for (PrefsAccount *ac : accounts)
			free_account(ac);
		spy = nullptr;
		TestHome::TearDown();
	}

	// Adds an account that takes part in Get all. A null password makes the driver ask for one.
	// The first account added becomes the current one, which is the one Get uses.
	PrefsAccount *add_account(int port, const char *password, const char *name = "test account")
	{
		PrefsAccount *ac = make_account(port);
		g_free(ac->account_name);
		ac->account_name = g_strdup(name);
		ac->password = password ? g_strdup(password) : nullptr;
		ac->receive_at_get_all = 1;
		accounts.push_back(ac);
		account_list = g_list_append(account_list, ac);
		if (!cur_account)
			cur_account = ac;
		// What may be pressed is worked out again after the account list has changed, because
		// click() insists on a sensitive button.
		main_window_set_menu_sensitive(mainwin);
		main_window_set_toolbar_sensitive(mainwin);
		return ac;
	}

	// False means the server could not be started. The skip itself has to stand in the test body,
	// as it returns from the function it is written in, so the reason is kept for it.
	bool start(Dovecot &d)
	{
		std::string why;
		if (d.start(&why))
			return true;
		skip_reason = why;
		return false;
	}

	// An insensitive button fails the test instead of being pressed, because emitting the signal
	// by hand would reach the handler even where a user could not click.
	void click(GtkWidget *tool_button)
	{
		ASSERT_NE(tool_button, nullptr);
		ASSERT_TRUE(gtk_widget_is_sensitive(tool_button));
		g_signal_emit_by_name(tool_button, "clicked");
	}

	// Answers the next panel titled `title` with its OK button; counts it.
	void answer_panel(const char *title, int *count, std::vector<std::string> *texts = nullptr)
	{
		// The pointers are captured by value and used when the panel appears, so what they point
		// to must live until then.
		driver.when_shown(title, [=](GtkWidget *w) {
			++*count;
			if (texts)
				*texts = label_texts(w);
			gtk_button_clicked(GTK_BUTTON(find_button(w, "OK")));
		});
	}

	Spy watch;
	Driver driver;
	Folder *folder = nullptr;
	FolderItem *inbox = nullptr;
	MainWindow *mainwin = nullptr;
	std::vector<PrefsAccount *> accounts;
	std::string skip_reason;
};

// Picks the first entry that is really visible, as the dialog may hold hidden ones too. Null when
// there is none.
GtkWidget *visible_entry(GtkWidget *win)
{
	for (GtkWidget *e : find_all(win, GTK_TYPE_ENTRY))
		if (gtk_widget_is_visible(e))
			return e;
	return nullptr;
}

// Types the password into the question and accepts it.
void type_password(GtkWidget *w, const char *password)
{
	gtk_entry_set_text(GTK_ENTRY(visible_entry(w)), password);
	gtk_button_clicked(GTK_BUTTON(find_button(w, "OK")));
}

}  // namespace

TEST_F(IncTest, GetFillsTheInboxByteForByte)
{
	Dovecot dovecot;
	if (!start(dovecot))
		GTEST_SKIP() << skip_reason;
	std::vector<std::string> msgs = sample("a", 3);
	deliver_all(dovecot, msgs);
	add_account(dovecot.pop3_port(), "secret");

	// The second flag starts out true, so it is the first one that proves the hook was reached at
	// all.
	bool locked_during_run = false, nested_refused = true;
	watch.on_step = [&](Pop3State *state, int step) {
		// Acts once the second message is requested, a point where the run is certainly under way.
		if (step != POP3_RETR_SEND || state->cur_msg != 2)
			return;
		locked_during_run = mainwin->lock_count > 0 &&
				    !gtk_widget_is_sensitive(mainwin->get_btn) && inc_is_running();
		// A second request during the run starts nothing.
		int before = watch.dialogs;
		inc_mail(mainwin);
		inc_all_account_mail(mainwin);
		// Both requests must return without a new dialog and without ending the run they were made
		// in.
		nested_refused = watch.dialogs == before && inc_is_running();
	};
	click(mainwin->get_btn);

	EXPECT_EQ(folder_messages(inbox), as_filed(msgs));
	EXPECT_EQ(dovecot.mailbox_count(), 3);  // left on the server
	EXPECT_EQ(watch.dialogs, 1);
	EXPECT_TRUE(watch.shown);
	EXPECT_EQ(watch.titles, std::vector<std::string>{"127.0.0.1: Retrieving new messages"});
	// Exactly two statuses, so the row went straight from one to the other with no error between.
	EXPECT_EQ(watch.rows[0], (std::vector<std::string>{"Retrieving", "Done"}));
	auto has = [&](const std::string &l) {
		return std::find(watch.labels.begin(), watch.labels.end(), l) != watch.labels.end();
	};
	EXPECT_TRUE(has("Authenticating..."));
	EXPECT_TRUE(has("Getting the number of new messages (STAT)..."));
	EXPECT_TRUE(has("Getting the number of new messages (UIDL)..."));
	EXPECT_TRUE(has("Getting the size of messages (LIST)..."));
	EXPECT_TRUE(has("Quitting"));
	// Compares the beginning alone, since the byte counts that follow in the label depend on the
	// progress.
	EXPECT_TRUE(std::any_of(watch.labels.begin(), watch.labels.end(), [](auto &l) {
		return l.rfind("Retrieving message (3 / 3) (", 0) == 0;
	}));
	EXPECT_TRUE(locked_during_run);
	EXPECT_TRUE(nested_refused);

	// After the run: the window unlocked, the dialog gone, nothing more to get.
	EXPECT_FALSE(inc_is_running());
	EXPECT_EQ(mainwin->lock_count, 0u);
	EXPECT_TRUE(gtk_widget_is_sensitive(mainwin->get_btn));
	EXPECT_TRUE(shown_windows("Retrieving new messages").empty());
	EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(mainwin->progressbar)), 0.0);

	// The menu item takes the same road.
	GtkWidget *item = menu_get_item(mainwin->menu_factory, "/Message/Get new mail");
	ASSERT_NE(item, nullptr);
	ASSERT_TRUE(gtk_widget_is_sensitive(item));
	gtk_menu_item_activate(GTK_MENU_ITEM(item));
	EXPECT_EQ(watch.dialogs, 2);
	EXPECT_EQ(watch.rows[0].back(), "Done");
	// The three messages are still on the server, so a count of 3 shows that the second run did
	// not fetch them again.
	EXPECT_EQ(folder_messages(inbox).size(), 3u);
}

TEST_F(IncTest, TypedPasswordIsKeptUntilTheServerRefusesIt)
{
	Dovecot dovecot;
	if (!start(dovecot))
		GTEST_SKIP() << skip_reason;
	std::vector<std::string> msgs = sample("p", 2);
	deliver_all(dovecot, msgs);
	PrefsAccount *ac = add_account(dovecot.pop3_port(), nullptr);
	// Made before the first login, so it covers all the logins checked at the end.
	ProtocolLog log;

	// Cancel pressed during the question does nothing.
	std::vector<std::string> question;
	// The run waits inside the question while the progress dialog is open behind it. Cancel is
	// pressed there first, then the password is given, and the session must still end with "Done".
	driver.when_shown("Input password", [&](GtkWidget *w) {
		question = label_texts(w);
		auto wins = shown_windows("Retrieving new messages");
		ASSERT_EQ(wins.size(), 1u);
		gtk_button_clicked(GTK_BUTTON(find_button(wins[0], "Cancel")));
		type_password(w, "secret");
	});
	click(mainwin->get_btn);
	EXPECT_TRUE(driver.all_done());
	EXPECT_NE(std::find(question.begin(), question.end(), "Input password for tester on 127.0.0.1:"),
		  question.end());
	EXPECT_EQ(watch.rows[0].back(), "Done");
	// The typed password is held apart from the stored one, which stays unset.
	EXPECT_STREQ(ac->queried_password, "secret");
	EXPECT_EQ(folder_messages(inbox), as_filed(msgs));

	// Kept for the run: no question the second time.
	deliver_all(dovecot, sample("q", 1), 10);
	click(mainwin->get_btn);
	EXPECT_EQ(watch.dialogs, 2);
	EXPECT_EQ(watch.rows[0].back(), "Done");
	EXPECT_EQ(folder_messages(inbox).size(), 3u);

	// A refused answer: "Auth failed", one error panel, and forgotten.
	g_free(ac->queried_password);
	ac->queried_password = nullptr;
	int errors = 0;
	std::vector<std::string> error_text;
	// Both answers are set up before the click, since it does not return until the question and
	// the error panel have been dealt with.
	driver.when_shown("Input password", [&](GtkWidget *w) { type_password(w, "wrong-one"); });
	answer_panel("Error", &errors, &error_text);
	click(mainwin->get_btn);
	EXPECT_EQ(errors, 1);
	EXPECT_NE(std::find(error_text.begin(), error_text.end(),
			    "Some errors occured while getting mail."),
		  error_text.end());
	EXPECT_EQ(watch.rows[0].back(), "Auth failed");
	EXPECT_EQ(ac->queried_password, nullptr);

	// So the next Get asks again; cancelling it receives nothing.
	bool asked = false;
	driver.when_shown("Input password", [&](GtkWidget *w) {
		asked = true;
		gtk_button_clicked(GTK_BUTTON(find_button(w, "Cancel")));
	});
	click(mainwin->get_btn);
	EXPECT_TRUE(asked);
	// The three are the first run, the one without a question and the refused one; giving up at
	// the question adds none.
	EXPECT_EQ(watch.dialogs, 3);  // no session ran
	EXPECT_EQ(folder_messages(inbox).size(), 3u);
	EXPECT_TRUE(shown_windows("Retrieving new messages").empty());

	// Neither password reached the log.
	EXPECT_TRUE(log.contains("PASS ********"));
	EXPECT_FALSE(log.contains("wrong-one"));
	EXPECT_FALSE(log.contains("secret"));
}

// A scripted mailbox of user "other" holding one message (UID "f1").
void serve_other(FakeConn &c, const std::string &message)
{
	// The login must come in exactly this form. After it, commands are answered in whatever order
	// they arrive until QUIT or the end of the connection, and unknown ones get an error so that
	// the client can fall back.
	c.send("+OK fake POP3 ready\r\n");
	c.expect("USER other", "+OK\r\n");
	c.expect("PASS secret", "+OK logged in\r\n");
	std::string size = std::to_string(message.size());
	for (std::string l = c.line(); l != "<EOF>"; l = c.line()) {
		if (l == "STAT")
			c.send("+OK 1 " + size + "\r\n");
		else if (l == "UIDL")
			c.send("+OK\r\n1 f1\r\n.\r\n");
		else if (l == "LIST")
			c.send("+OK\r\n1 " + size + "\r\n.\r\n");
		else if (l == "RETR 1")
			c.send("+OK\r\n" + message + ".\r\n");
		else if (l == "QUIT") {
			c.send("+OK bye\r\n");
			break;
		} else
			c.send("-ERR\r\n");
	}
}

TEST_F(IncTest, CancelStopsOnlyTheRunningAccountAndLosesNothing)
{
	Dovecot dovecot;
	if (!start(dovecot))
		GTEST_SKIP() << skip_reason;
	std::vector<std::string> msgs = sample("c", 3);
	deliver_all(dovecot, msgs);
	// The server's script refers to this string, so it is declared before the server and outlives
	// it.
	std::string other_msg = sample("o", 1)[0];
	FakePop3 other([&](FakeConn &c) { serve_other(c, other_msg); });
	PrefsAccount *first = add_account(dovecot.pop3_port(), "secret", "first");
	PrefsAccount *second = add_account(other.port, "secret", "second");
	g_free(second->user_id);
	// The scripted server accepts the user "other" and not the default one.
	second->user_id = g_strdup("other");

	int errors = 0;
	// No error panel is expected; the answer is there to count one if it comes and to keep the
	// test from waiting on it.
	answer_panel("Error", &errors);
	bool cancelled = false;
	watch.on_step = [&](Pop3State *state, int step) {
		// Bound to the first account, as the second one must run undisturbed, and to the first
		// match, so that Cancel is pressed once.
		if (!cancelled && state->account == first && step == POP3_RETR_SEND &&
		    state->cur_msg == 2) {
			cancelled = true;
			gtk_button_clicked(GTK_BUTTON(watch.dialog->dialog->cancel_btn));
		}
	};
	click(mainwin->getall_btn);

	ASSERT_TRUE(cancelled);
	EXPECT_EQ(errors, 0);  // a cancel is no error
	EXPECT_EQ(watch.rows[0].back(), "Cancelled");
	EXPECT_EQ(watch.rows[1].back(), "Done");
	// Cancel came as c2 was being requested, so c1 is all that was filed from the first server.
	// The second account's message follows it.
	std::vector<std::string> expected = {lf_only(msgs[0]), lf_only(other_msg)};
	EXPECT_EQ(subjects(folder_messages(inbox)), subjects(expected));
	other.finish();

	// The next run fetches what the cancel left, once.
	watch.on_step = nullptr;
	// The second account sits out the next run, because its scripted server has been finished.
	second->receive_at_get_all = 0;
	click(mainwin->getall_btn);
	EXPECT_EQ(watch.rows[0].back(), "Done");
	expected.push_back(lf_only(msgs[1]));
	expected.push_back(lf_only(msgs[2]));
	// The short form is compared first so that a missing or doubled message is easy to see; the
	// next line then compares every byte. c2 and c3 come after the earlier two, and c1 is not
	// fetched twice.
	EXPECT_EQ(subjects(folder_messages(inbox)), subjects(expected));
	EXPECT_EQ(folder_messages(inbox), expected);
	EXPECT_EQ(errors, 0);
}

// Four accounts, of which three are marked: one is given up at its password question, two receive.
// The unmarked one gets no row and the run carries on past the cancelled one.
TEST_F(IncTest, GetAllRunsEveryMarkedAccountInTurn)
{
	Dovecot dovecot;
	if (!start(dovecot))
		GTEST_SKIP() << skip_reason;
	std::vector<std::string> a = sample("a", 2);
	deliver_all(dovecot, a);
	std::string other_msg = sample("o", 1)[0];
	FakePop3 other([&](FakeConn &c) { serve_other(c, other_msg); });
	add_account(dovecot.pop3_port(), nullptr, "asks");  // its question is cancelled
	add_account(dovecot.pop3_port(), "secret", "first");
	// Port 1 would end in a failed connection, so running this account by mistake would not go
	// unnoticed.
	PrefsAccount *unmarked = add_account(1, "secret", "not at get all");
	unmarked->receive_at_get_all = 0;
	PrefsAccount *second = add_account(other.port, "secret", "second");
	g_free(second->user_id);
	second->user_id = g_strdup("other");

	std::vector<std::string> question;
	driver.when_shown("Input password", [&](GtkWidget *w) {
		question = label_texts(w);
		gtk_button_clicked(GTK_BUTTON(find_button(w, "Cancel")));
	});
	click(mainwin->getall_btn);

	EXPECT_TRUE(driver.all_done());
	EXPECT_NE(std::find(question.begin(), question.end(), "Input password for tester on 127.0.0.1:"),
		  question.end());
	std::vector<std::string> expected = as_filed(a);
	expected.push_back(lf_only(other_msg));
	EXPECT_EQ(subjects(folder_messages(inbox)), subjects(expected));
	EXPECT_EQ(folder_messages(inbox), expected);
	EXPECT_EQ(watch.dialogs, 1);
	EXPECT_EQ(watch.rows.size(), 3u);
	// No session ran for this account, so its row kept the status it began with.
	EXPECT_EQ(watch.rows[0], std::vector<std::string>{"Standby"});
	EXPECT_EQ(watch.rows[1].back(), "Done");
	EXPECT_EQ(watch.rows[2].back(), "Done");
	EXPECT_EQ(accounts[0]->queried_password, nullptr);
}

TEST_F(IncTest, ReceiveLockMakesEveryRequestReturnAtOnce)
{
	// Nobody listens there: a run would end in an error panel.
	add_account(1, "secret");
	// The lock leaves the buttons sensitive, so each request does reach the driver and has to be
	// turned away there.
	inc_lock();
	click(mainwin->get_btn);
	click(mainwin->getall_btn);
	inc_mail(mainwin);
	inc_all_account_mail(mainwin);
	EXPECT_EQ(watch.dialogs, 0);
	EXPECT_TRUE(shown_windows("Retrieving new messages").empty());
	EXPECT_EQ(mainwin->lock_count, 0u);

	// The alert panel holds the lock while it waits.
	int seen = -1;
	driver.when_shown("Notice", [&](GtkWidget *w) {
		seen = inc_lock_count_get();
		gtk_button_clicked(GTK_BUTTON(find_button(w, "OK")));
	});
	alertpanel_notice("%s", "waiting");
	// One lock from the test and one from the panel make 2; closing the panel gives back its own
	// and leaves 1.
	EXPECT_EQ(seen, 2);
	EXPECT_EQ(inc_lock_count_get(), 1);
	inc_unlock();
	inc_unlock();  // never below 0
	EXPECT_EQ(inc_lock_count_get(), 0);
}

// The timer is one-shot: each time it fires, the check arms a new one, either the full interval or
// a short retry while the lock is held.
TEST_F(IncTest, AutomaticCheckRetriesEverySecondUnderTheLockThenRunsOnce)
{
	FakePop3 server([](FakeConn &c) {
		c.login();
		// An empty mailbox is enough, as the test is about when the run happens and not about what
		// it brings.
		c.expect("STAT", "+OK 0 0\r\n");
		for (std::string l = c.line(); l != "<EOF>"; l = c.line()) {
			if (l == "QUIT") {
				c.send("+OK bye\r\n");
				break;
			}
			c.send("-ERR\r\n");
		}
	});
	add_account(server.port, "secret");
	prefs_common.autochk_newmail = 1;
	prefs_common.autochk_interval = 5;
	// Milliseconds until the armed timer is due. Source times are in microseconds of the monotonic
	// clock, hence the division. -1 when there is no such source.
	auto ms_left = [] {
		GSource *src = g_main_context_find_source_by_id(nullptr, inc_autocheck_timer_get());
		return src ? (g_source_get_ready_time(src) - g_get_monotonic_time()) / 1000 : -1;
	};

	inc_autocheck_timer_init(mainwin);
	ASSERT_NE(inc_autocheck_timer_get(), 0u);
	// An interval of 5 means minutes. The lower bound leaves a minute of slack for a slow machine.
	EXPECT_GT(ms_left(), 4 * 60000);
	EXPECT_LE(ms_left(), 5 * 60000);

	// Fired under the lock: armed again for a second, nothing received.
	inc_lock();
	inc_autocheck_timer_set_interval(10);
	guint first = inc_autocheck_timer_get();
	// Runs the main loop until the id changes, which shows that the timer has fired and another
	// has been armed in its place.
	while (inc_autocheck_timer_get() == first)
		g_main_context_iteration(nullptr, TRUE);
	ASSERT_NE(inc_autocheck_timer_get(), 0u);
	EXPECT_GT(ms_left(), 0);
	EXPECT_LE(ms_left(), 1000);
	// FALSE ends the source that called it, which is right because the check has armed the next
	// one itself. The direct call takes the same branch without waiting.
	EXPECT_FALSE(inc_autocheck_func(mainwin));
	EXPECT_LE(ms_left(), 1000);
	EXPECT_EQ(watch.dialogs, 0);

	// Unlocked: one "Get all", then the full interval again.
	inc_unlock();
	// With the lock gone the check runs the whole Get all before it returns, so the dialog and its
	// row can be checked at once.
	EXPECT_FALSE(inc_autocheck_func(mainwin));
	EXPECT_EQ(watch.dialogs, 1);
	EXPECT_EQ(watch.rows[0].back(), "Done");
	EXPECT_GT(ms_left(), 4 * 60000);
	server.finish();

	// Switched off: nothing is armed.
	prefs_common.autochk_newmail = 0;
	// Setting the timer with the check switched off also has to remove the one still armed from
	// the last run.
	inc_autocheck_timer_set();
	EXPECT_EQ(inc_autocheck_timer_get(), 0u);
}

// Success and cancel share the complete icon and are no errors. Of the rest, a failed connection
// and a refused login have their own words, and the other four read just "Error".
TEST(IncDecisions, RowOfEveryResult)
{
	struct Case {
		IncResult result;
		IncRowIcon icon;
		const char *status;
		bool error;
	} cases[] = {
		{INC_SUCCESS, INC_ICON_COMPLETE, "Done", false},
		{INC_CANCEL, INC_ICON_COMPLETE, "Cancelled", false},
		{INC_CONNECT_ERROR, INC_ICON_ERROR, "Connection failed", true},
		{INC_AUTH_FAILED, INC_ICON_ERROR, "Auth failed", true},
		{INC_ERROR, INC_ICON_ERROR, "Error", true},
		{INC_NOSPACE, INC_ICON_ERROR, "Error", true},
		{INC_LOCKED, INC_ICON_ERROR, "Error", true},
		{INC_PROTOCOL_ERROR, INC_ICON_ERROR, "Error", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.result);
		IncRowLook look = inc_result_row(c.result);
		EXPECT_EQ(look.icon, c.icon);
		EXPECT_STREQ(look.status, c.status);
		EXPECT_EQ(inc_result_is_error(c.result), c.error);
	}
}

// The sizes are scaled by 1024: 1536 bytes read "1.5KB" and 3 * 1024 * 1024 read "3.00MB". Sending
// and receiving halves of a step share one label.
TEST(IncDecisions, LabelOfEveryStep)
{
	Pop3State state{};
	state.cur_msg = 2;
	state.count = 7;
	state.cur_total_bytes = 1536;
	state.total_bytes = 3 * 1024 * 1024;
	struct Case {
		int step;
		const char *label;  // NULL: unchanged
	} cases[] = {
		{POP3_GREETING_RECV, nullptr},
		{POP3_GETAUTH_USER_SEND, "Authenticating..."},
		{POP3_GETAUTH_APOP_RECV, "Authenticating..."},
		{POP3_GETRANGE_STAT_RECV, "Getting the number of new messages (STAT)..."},
		{POP3_GETRANGE_LAST_SEND, "Getting the number of new messages (LAST)..."},
		{POP3_GETRANGE_UIDL_RECV, "Getting the number of new messages (UIDL)..."},
		{POP3_GETSIZE_LIST_SEND, "Getting the size of messages (LIST)..."},
		{POP3_RETR_SEND, "Retrieving message (2 / 7) (1.5KB / 3.00MB)"},
		{POP3_RETR_RECV, "Retrieving message (2 / 7) (1.5KB / 3.00MB)"},
		{POP3_DELETE_RECV, "Deleting message"},
		{POP3_LOGOUT_SEND, "Quitting"},
		{POP3_LOGOUT_RECV, "Quitting"},
		{N_POP3_STATE, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.step);
		std::string label = "old";
		// The return value says whether the step has a label. If not, the string must be left
		// alone, which the "old" put in beforehand shows.
		EXPECT_EQ(inc_progress_label(&state, c.step, &label), c.label != nullptr);
		EXPECT_EQ(label, c.label ? c.label : "old");
	}
	// A total of 0 must not be divided by, and the result stays within 0 and 1: 20 of 10 gives
	// 1.0, and -1 gives 0.0.
	EXPECT_EQ(inc_fraction(0, 0), 0.0);
	EXPECT_EQ(inc_fraction(5, 10), 0.5);
	EXPECT_EQ(inc_fraction(20, 10), 1.0);
	EXPECT_EQ(inc_fraction(-1, 10), 0.0);
}

// A stored password wins over a typed one, but an empty stored one counts as none. With neither,
// the result is null, which is when a question is needed.
TEST(IncDecisions, PasswordAndDialogMode)
{
	PrefsAccount ac{};
	EXPECT_EQ(inc_account_password(&ac), nullptr);
	ac.queried_password = g_strdup("typed");
	EXPECT_STREQ(inc_account_password(&ac), "typed");
	ac.password = g_strdup("");
	EXPECT_STREQ(inc_account_password(&ac), "typed");
	g_free(ac.password);
	ac.password = g_strdup("stored");
	EXPECT_STREQ(inc_account_password(&ac), "stored");
	g_free(ac.password);
	g_free(ac.queried_password);
	EXPECT_EQ(inc_password_prompt("me", "pop.example.org"),
		  "Input password for me on pop.example.org:");

	// Mode 0 shows the dialog even with FALSE, mode 1 follows the second argument, and mode 2
	// hides it even with TRUE.
	EXPECT_TRUE(inc_dialog_mode_shows(0, FALSE));
	EXPECT_TRUE(inc_dialog_mode_shows(1, TRUE));
	EXPECT_FALSE(inc_dialog_mode_shows(1, FALSE));
	EXPECT_FALSE(inc_dialog_mode_shows(2, TRUE));
}

TEST_F(IncTest, CancelWithRemoveMailKeepsWhatWasDeleted)
{
	Dovecot dovecot;
	if (!start(dovecot))
		GTEST_SKIP() << skip_reason;
	std::vector<std::string> msgs = sample("r", 3);
	deliver_all(dovecot, msgs);
	PrefsAccount *ac = add_account(dovecot.pop3_port(), "secret");
	// Messages are deleted from the server once received, so losing one locally would lose it for
	// good. That makes the cancel more delicate than in the test without removal.
	ac->remove_mail = 1;
	bool cancelled = false;
	watch.on_step = [&](Pop3State *state, int step) {
		if (!cancelled && step == POP3_RETR_SEND && state->cur_msg == 2) {
			cancelled = true;
			gtk_button_clicked(GTK_BUTTON(watch.dialog->dialog->cancel_btn));
		}
	};
	click(mainwin->get_btn);
	ASSERT_TRUE(cancelled);
	EXPECT_EQ(watch.rows[0].back(), "Cancelled");
	// The message under way is finished, filed and deleted; then QUIT
	// makes the server forget the deleted ones.
	EXPECT_EQ(subjects(folder_messages(inbox)), subjects({lf_only(msgs[0]), lf_only(msgs[1])}));
	// Three were delivered and two were filed and deleted, so one remains.
	EXPECT_EQ(dovecot.mailbox_count(), 1);

	// What was filed and deleted before the cancel does not come back.
	watch.on_step = nullptr;
	click(mainwin->get_btn);
	// The second run adds just r3. Each message is there once and in order, and the server is
	// empty afterwards.
	EXPECT_EQ(subjects(folder_messages(inbox)), subjects(as_filed(msgs)));
	EXPECT_EQ(dovecot.mailbox_count(), 0);
}
