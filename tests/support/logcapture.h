#pragma once
// Collects the GLib warnings and criticals of the "Mirelant" domain for the
// lifetime of the object, so tests can check the messages a module gives.
#include <glib.h>

#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
public:
	LogCapture()
	{
		id_ = g_log_set_handler("Mirelant",
					(GLogLevelFlags)(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL |
							 G_LOG_LEVEL_MESSAGE),
					handler, this);
	}
	~LogCapture() { g_log_remove_handler("Mirelant", id_); }
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	std::vector<std::string> messages;

	bool contains(const std::string &needle) const
	{
		for (const auto &m : messages)
			if (m.find(needle) != std::string::npos)
				return true;
		return false;
	}
	std::string all() const
	{
		std::string s;
		for (const auto &m : messages)
			s += m + "|";
		return s;
	}

private:
	static void handler(const char *, GLogLevelFlags, const char *message, gpointer data)
	{
		static_cast<LogCapture *>(data)->messages.emplace_back(message ? message : "");
	}
	guint id_;
};

}  // namespace testsupport
