/*
 * Drives the automaton through real socket watches and the GLib main loop, and checks what
 * session_destroy runs before it frees. Handlers in the state table note their index in an AtmRun
 * reached through atm->data, and terminate counts itself in the same record. A run starts when the
 * first watch is added for automaton_input_cb and lasts until terminate sets the flag that the
 * loop polls.
 */
#include "mail/automaton.h"
#include "mail/session.h"

#include "sockpair.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <vector>

using testsupport::LogCapture;
using testsupport::SockPair;

namespace {

struct AtmRun {
	std::vector<int> calls;
	std::vector<int> next;  // what state i's handler returns
	int terminated_calls = 0;
};

AtmRun *run_of(gpointer data)
{
	return static_cast<AtmRun *>(data);
}

int handler_for(int i, gpointer data)
{
	run_of(data)->calls.push_back(i);
	return run_of(data)->next[i];
}

int h0(Sock *, gpointer d) { return handler_for(0, d); }
int h1(Sock *, gpointer d) { return handler_for(1, d); }
int h2(Sock *, gpointer d) { return handler_for(2, d); }

// Removes the watch before the tag is cleared, since the tag is the handle needed to remove it.
// Setting terminated is what lets the loop in drive end.
int terminate(Sock *sock, Automaton *atm)
{
	run_of(atm->data)->terminated_calls++;
	sock_input_remove(atm->tag);
	atm->tag = 0;
	atm->terminated = true;
	return 0;
}

// Drives a three-state automaton over a socketpair whose peer is always
// writable and readable; the states' handlers return `next`.
AtmRun drive(std::vector<int> next)
{
	SockPair pair;
	pair.feed({"x"}, false);  // something to read for every read state
	AtmRun run;
	run.next = next;
	Automaton *atm = automaton_create(3);
	atm->state_table[0] = {G_IO_IN, h0};
	atm->state_table[1] = {G_IO_OUT, h1};
	atm->state_table[2] = {G_IO_IN, h2};
	atm->data = &run;
	atm->terminate = terminate;
	atm->sock = pair.sock;
	atm->tag = sock_gdk_input_add(pair.sock, G_IO_IN, automaton_input_cb, atm);
	// TRUE makes each iteration sleep until a source is ready, so the loop waits without spinning.
	while (!atm->terminated)
		g_main_context_iteration(nullptr, TRUE);
	EXPECT_EQ(atm->tag, 0);
	automaton_destroy(atm);
	return run;
}

}  // namespace

TEST(Automaton, CreateGivesAZeroedTable)
{
	Automaton *atm = automaton_create(21);
	ASSERT_NE(atm, nullptr);
	// max is the highest state index, not the number of states: 21 states give 20, and
	// state_table[20] is the last entry.
	EXPECT_EQ(atm->max, 20);
	EXPECT_EQ(atm->state, 0);
	EXPECT_EQ(atm->tag, 0);
	EXPECT_FALSE(atm->terminated);
	EXPECT_EQ(atm->state_table[20].handler, nullptr);
	automaton_destroy(atm);
	automaton_destroy(nullptr);

	LogCapture log;
	EXPECT_EQ(automaton_create(0), nullptr);
	EXPECT_TRUE(log.contains("num > 0"));
}

TEST(Automaton, EndsOnMinusOneOwnIndexOrOutOfRange)
{
	struct {
		std::vector<int> next;
		std::vector<int> calls;
	} table[] = {
		{{1, 2, -1}, {0, 1, 2}},
		{{1, 1, 0}, {0, 1}},    // state 1 returns itself
		{{1, 3, 0}, {0, 1}},    // max + 1
	};
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		// In the first row h0 returns 1, h1 returns 2 and h2 returns -1, so the calls are 0, 1, 2.
		// In the last row h1 returns 3, above the max of 2, and the run ends after 0, 1.
		AtmRun run = drive(table[i].next);
		EXPECT_EQ(run.calls, table[i].calls);
		EXPECT_EQ(run.terminated_calls, 1);
	}
}

namespace {

int cancel_calls = 0;

int cancel_h0(Sock *, gpointer)
{
	cancel_calls++;
	return 1;
}

int cancel_h1(Sock *, gpointer)
{
	ADD_FAILURE() << "a handler ran after the run was ended";
	return -1;
}

}  // namespace

TEST(Automaton, TerminatingBetweenStatesRunsNoFurtherHandler)
{
	SockPair pair;
	pair.feed({"x"}, false);
	AtmRun run;
	Automaton *atm = automaton_create(2);
	atm->state_table[0] = {G_IO_IN, cancel_h0};
	atm->state_table[1] = {G_IO_OUT, cancel_h1};
	atm->data = &run;
	atm->terminate = terminate;
	atm->sock = pair.sock;
	atm->tag = sock_gdk_input_add(pair.sock, G_IO_IN, automaton_input_cb, atm);
	while (cancel_calls == 0)
		g_main_context_iteration(nullptr, TRUE);
	ASSERT_GT(atm->tag, 0);  // the watch for state 1 is pending
	atm->terminate(pair.sock, atm);  // the owner's Cancel
	EXPECT_EQ(atm->tag, 0);
	// FALSE returns at once when nothing is ready. The socket is writable, so a leftover watch for
	// state 1 would fire here and reach cancel_h1.
	for (int i = 0; i < 5; i++)
		g_main_context_iteration(nullptr, FALSE);
	EXPECT_EQ(run.terminated_calls, 1);
	automaton_destroy(atm);
}

namespace {

int news_destroyed = 0;
void news_destroy(Session *session)
{
	news_destroyed++;
	// The server string must still be readable here, so the clean-up has to run before the
	// session's fields are freed.
	EXPECT_STREQ(session->server, "news.example.org");
}

}  // namespace

TEST(Session, DestroyRunsTheTypesCleanUp)
{
	session_set_destroy_func(SESSION_NEWS, news_destroy);
	Session *s = g_new0(Session, 1);
	s->type = SESSION_NEWS;
	s->server = g_strdup("news.example.org");
	session_destroy(s);
	EXPECT_EQ(news_destroyed, 1);

	// A type without a clean-up, and one out of range, just free.
	s = g_new0(Session, 1);
	s->type = SESSION_IMAP;
	s->server = g_strdup("imap.example.org");
	session_destroy(s);
	s = g_new0(Session, 1);
	s->type = static_cast<SessionType>(7);
	session_destroy(s);
	EXPECT_EQ(news_destroyed, 1);

	LogCapture log;
	session_destroy(nullptr);
	EXPECT_TRUE(log.contains("session != NULL"));
}
