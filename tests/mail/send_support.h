#pragma once
// Shared by the sending tests: an account record owning its strings, and
// GUI hooks that record what the progress window and the password prompt
// were asked to do.
#include "mail/passwordstore.h"
#include "mail/prefs_account.h"
#include "mail/send.h"

#include <glib.h>

#include <string>
#include <vector>

namespace testsupport {

struct TestAccount {
	PrefsAccount ac = {};
	std::string address = "tester@localhost", server = "127.0.0.1", user = "tester";
	std::string password, domain = "client.test";
	TestAccount(unsigned short port, int ssl, bool auth, const char *pass = "secret")
	{
		ac.address = address.data();
		ac.smtp_server = server.data();
		ac.user_id = user.data();
		if (pass) {
			password = pass;
			ac.password = password.data();
		}
		ac.set_smtpport = port != 0;
		ac.smtp_port = port;
		ac.ssl_smtp = ssl;
		ac.use_smtp_auth = auth;
		ac.set_domain = TRUE;
		ac.domain = domain.data();
	}
	~TestAccount() { password_store_free(ac.queried_password); }
	TestAccount(const TestAccount &) = delete;
	TestAccount &operator=(const TestAccount &) = delete;
};

// Records the hook calls of one test; install() registers it.
struct SendRecorder {
	std::vector<std::string> events;
	std::vector<const char *> answers;  // given to the password prompts in turn
	size_t asked = 0;
	std::string cancel_at;  // a label at which Cancel is pressed
	double fraction = -1;
	int events_run = 0;

	static SendRecorder *&current()
	{
		static SendRecorder *r = nullptr;
		return r;
	}
	void install()
	{
		current() = this;
		SendHooks h = {};
		h.progress_create = [](SendProgressDialog *d, const char *title, const char *server,
				       const char *status) -> void * {
			current()->events.push_back(std::string("create ") + title + "|" + server +
						    "|" + status);
			return d;
		};
		h.progress_set_label = [](void *p, const char *text) {
			current()->events.push_back(std::string("label ") + text);
			if (current()->cancel_at == text)
				send_cancel(static_cast<SendProgressDialog *>(p));
		};
		h.progress_set_row_status = [](void *, const char *s) {
			current()->events.push_back(std::string("status ") + s);
		};
		h.progress_set_percentage = [](void *, double f) { current()->fraction = f; };
		h.progress_destroy = [](void *) { current()->events.push_back("destroy"); };
		h.process_events = [] { current()->events_run++; };
		h.input_password = [](const char *title, const char *message) -> char * {
			SendRecorder *r = current();
			r->events.push_back(std::string("ask ") + title + "|" + message);
			const char *a = r->asked < r->answers.size() ? r->answers[r->asked] : nullptr;
			r->asked++;
			return a ? g_strdup(a) : nullptr;
		};
		send_set_hooks(&h);
	}
	~SendRecorder()
	{
		send_set_hooks(nullptr);
		current() = nullptr;
	}
	bool has(const std::string &e) const
	{
		for (const auto &x : events)
			if (x == e)
				return true;
		return false;
	}
};

}  // namespace testsupport
