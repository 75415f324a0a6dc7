#pragma once
// The base record of the long-lived server connection a remote folder keeps
// (IMAP4, news). Each back-end's record begins with a Session and registers
// its own clean-up for its type.

#include <glib.h>

#include <ctime>

struct Sock;

enum SessionType : int {
	SESSION_IMAP = 0,
	SESSION_NEWS = 1
};
constexpr int SESSION_TYPE_COUNT = 2;

struct Session {
	SessionType type;
	Sock *sock;  // the server connection
	char *server;  // owned, g_free'd by session_destroy
	time_t last_access_time;  // set when made and whenever a folder operation takes it
};

// A back-end's own clean-up of its session record (it closes the connection
// and frees its own fields, not the record or server name).
typedef void (*SessionDestroyFunc)(Session *session);

// Registers the clean-up of a type (the IMAP4 and news back-ends do this
// once at start-up); NULL clears it.
void session_set_destroy_func(SessionType type, SessionDestroyFunc func);

// Runs the type's registered clean-up (none for an unknown type or when
// nothing is registered), then frees the server name and the record, which
// must come from g_malloc. NULL is an argument error.
void session_destroy(Session *session);
