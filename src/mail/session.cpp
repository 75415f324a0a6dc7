/*
 * Keeps one clean-up function per session type and runs it when a session is destroyed, before the
 * server name and the record itself are freed.
 */
#include "mail/session.h"

#include "base/defs.h"

namespace {

SessionDestroyFunc destroy_funcs[SESSION_TYPE_COUNT];

}  // namespace

void session_set_destroy_func(SessionType type, SessionDestroyFunc func)
{
	return_if_fail(type >= 0 && type < SESSION_TYPE_COUNT);
	destroy_funcs[type] = func;
}

void session_destroy(Session *session)
{
	return_if_fail(session != NULL);
	int type = session->type;
	if (type >= 0 && type < SESSION_TYPE_COUNT && destroy_funcs[type])
		destroy_funcs[type](session);
	g_free(session->server);
	g_free(session);
}
