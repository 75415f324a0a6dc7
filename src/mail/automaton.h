#pragma once
// A protocol run as a table of states, each a handler doing one send or one
// receive on a socket. The main loop calls the current handler only when the
// socket is ready for it, so the window stays alive during a long run.

#include <glib.h>

struct Sock;
struct Automaton;

// Returns the index of the next state; -1 (or any index out of range, or
// its own index) ends the run.
typedef int (*AutomatonHandler)(Sock *sock, gpointer data);
// Ends a run: removes a pending watch, closes the socket, sets terminated.
typedef int (*AutomatonTerminate)(Sock *sock, Automaton *atm);

struct AutomatonState {
	GIOCondition condition;  // G_IO_IN or G_IO_OUT
	AutomatonHandler handler;
};

struct Automaton {
	int max;      // index of the last state
	int state;    // index of the current state
	int tag;      // source id of the registered watch, 0 when none
	bool terminated;
	gpointer data;  // handed to every handler
	AutomatonState *state_table;  // max + 1 rows, owned
	AutomatonTerminate terminate;
	Sock *sock;  // the watched connection, not owned
};

// A new automaton with a zeroed table of num rows, state 0, no watch; free
// with automaton_destroy. num below 1 is an argument error (NULL).
Automaton *automaton_create(int num);
// Frees the table and the record; neither removes a watch nor closes the
// socket (the terminate function does). NULL does nothing.
void automaton_destroy(Automaton *atm);

// The input function that drives a run; register it with sock_gdk_input_add
// and the automaton as data. Each state gets exactly one call.
void automaton_input_cb(gpointer data, gint source, GIOCondition condition);
