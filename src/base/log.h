#pragma once
// One place where every module reports what happens: debug output (only with
// "--debug"), protocol traffic, messages and warnings. Lines reach standard
// output or the GLib log, the log file, and through registered hooks the
// "Protocol log" window and the status bars (which live in the GUI layer).

#include <glib.h>

enum LogType {
	LOG_PRINT = 0,   // protocol traffic, no prefix
	LOG_MESSAGE = 1, // message colour
	LOG_WARNING = 2, // "*** " prefix, warning colour
	LOG_ERROR = 3    // "*** " prefix, error colour; no log function writes it
};

// Filled by the GUI at start-up; either may stay empty (headless, tests).
struct LogHooks {
	void (*window_append)(const char *text, LogType type);
	void (*statusbar_puts_all)(const char *text);
};
void log_set_hooks(const LogHooks *hooks);

extern int debug_mode;

// Each formats into an 8192-byte buffer: longer lines are cut at 8191 bytes
// (never inside a UTF-8 character). Callers end their lines with "\n".
void debug_print(const char *format, ...) G_GNUC_PRINTF(1, 2);
void log_print(const char *format, ...) G_GNUC_PRINTF(1, 2);
void log_message(const char *format, ...) G_GNUC_PRINTF(1, 2);
void log_warning(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Opens the log file (mode 0600, truncated) when none is open yet; a failure
// is reported on standard error and logging goes on without a file.
void set_log_file(const char *filename);
void close_log_file(void);

// TRUE raises the count that sends log_print lines to the status bars; FALSE
// lowers it, never below 0.
void log_verbosity_set(gboolean verbose);
int log_verbosity_get(void);
