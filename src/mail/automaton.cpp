/*
 * Drives a table of handlers from the main loop, with one watch registered per step and replaced
 * after each handler returns.
 */
#include "mail/automaton.h"

#include "base/defs.h"
#include "base/socket.h"

Automaton *automaton_create(int num)
{
	return_val_if_fail(num > 0, nullptr);
	Automaton *atm = g_new0(Automaton, 1);
	atm->state_table = g_new0(AutomatonState, num);
	atm->max = num - 1;
	return atm;
}

void automaton_destroy(Automaton *atm)
{
	if (!atm)
		return;
	g_free(atm->state_table);
	g_free(atm);
}

void automaton_input_cb(gpointer data, gint source, GIOCondition condition)
{
	Automaton *atm = static_cast<Automaton *>(data);
	Sock *sock = atm->sock;
	// A watch on another descriptor would drive the run with the wrong data.
	g_assert(sock && sock->sock == source);

	// Removed before the handler runs, so that terminate finds no stale tag.
	sock_input_remove(atm->tag);
	atm->tag = 0;

	int current = atm->state;
	int next = atm->state_table[current].handler(sock, atm->data);
	// The handler may have ended the run itself; terminate must not run twice.
	if (atm->terminated)
		return;
	// With three rows max is 2, so 3 ends the run.
	if (next < 0 || next > atm->max || next == current) {
		atm->terminate(sock, atm);
		return;
	}
	atm->state = next;
	atm->tag = sock_gdk_input_add(sock, atm->state_table[next].condition,
				      automaton_input_cb, atm);
}
