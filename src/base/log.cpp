/*
 * Formats a report once into a stack buffer and passes the finished text to the outputs chosen for
 * its kind: standard output or the GLib log, the log file and the GUI hooks. The hooks, the open
 * file and the verbosity count are file-wide state. An output whose hook or file is absent is
 * passed over silently, so logging works before any of them is set up.
 */
#include "base/log.h"

#include "base/defs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int debug_mode = 0;

namespace {

FILE *log_fp = nullptr;
int log_verbosity_count = 0;
LogHooks hooks = {};

constexpr size_t LOG_LINE_MAX = 8192;  // one formatted line, as the design fixes

// Formats into buf; a cut never ends inside a UTF-8 sequence.
void format_line(char *buf, const char *format, va_list args)
{
	// The result is the length the whole text would have had, so 8192 or more means it was cut to
	// 8191 bytes.
	int n = g_vsnprintf(buf, LOG_LINE_MAX, format, args);
	if (n >= (int)LOG_LINE_MAX) {
		// Drop a last character that lost its tail bytes to the cut.
		size_t len = LOG_LINE_MAX - 1;
		size_t start = len;
		// Steps back over continuation bytes to the last lead byte. If the text was cut after E3
		// 81, the lead asks for 3 bytes and 2 are there, so a NUL replaces E3.
		while (start > 0 && ((unsigned char)buf[start - 1] & 0xC0) == 0x80)
			start--;
		if (start > 0) {
			unsigned char lead = (unsigned char)buf[start - 1];
			size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
			if (len - (start - 1) < need)
				buf[start - 1] = '\0';
		}
	}
}

// Widgets take UTF-8 only: protocol text from servers may be anything.
char *to_widget_text(const char *text)
{
	// The result is a new string that the caller releases with g_free.
	return g_utf8_make_valid(text, -1);
}

void to_file(const char *prefix, const char *text)
{
	if (!log_fp)
		return;
	if (prefix)
		fputs(prefix, log_fp);
	fputs(text, log_fp);
	fflush(log_fp);
}

void to_window(const char *text, LogType type)
{
	if (!hooks.window_append)
		return;
	char *valid = to_widget_text(text);
	hooks.window_append(valid, type);
	g_free(valid);
}

void to_statusbars(const char *text)
{
	if (!hooks.statusbar_puts_all)
		return;
	char *valid = to_widget_text(text);
	hooks.statusbar_puts_all(valid);
	g_free(valid);
}

}  // namespace

void log_set_hooks(const LogHooks *h)
{
	// The structure is copied, so the caller's may go away; null clears both hooks.
	hooks = h ? *h : LogHooks{};
}

void debug_print(const char *format, ...)
{
	if (!debug_mode)
		return;
	char buf[LOG_LINE_MAX];
	va_list args;
	va_start(args, format);
	format_line(buf, format, args);
	va_end(args);
	fputs(buf, stdout);
	fflush(stdout);
}

void log_print(const char *format, ...)
{
	char buf[LOG_LINE_MAX];
	va_list args;
	va_start(args, format);
	format_line(buf, format, args);
	va_end(args);

	if (debug_mode) {
		fputs(buf, stdout);
		fflush(stdout);
	}
	to_window(buf, LOG_PRINT);
	to_file(nullptr, buf);
	if (log_verbosity_count > 0)
		to_statusbars(buf);
}

void log_message(const char *format, ...)
{
	char buf[LOG_LINE_MAX];
	va_list args;
	va_start(args, format);
	format_line(buf, format, args);
	va_end(args);

	if (debug_mode)
		g_message("%s", buf);
	to_window(buf, LOG_MESSAGE);
	to_file("message: ", buf);
	to_statusbars(buf);
}

void log_warning(const char *format, ...)
{
	char buf[LOG_LINE_MAX];
	va_list args;
	va_start(args, format);
	format_line(buf, format, args);
	va_end(args);

	g_warning("%s", buf);
	to_window(buf, LOG_WARNING);
	to_file("*** warning: ", buf);
}

void set_log_file(const char *filename)
{
	if (log_fp)
		return;
	// The log holds whole protocol dialogues: owner only.
	int fd = open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd >= 0) {
		// The mode given to open counts only for a newly created file; one that already existed
		// needs this call.
		fchmod(fd, 0600);
		log_fp = fdopen(fd, "w");
		if (!log_fp)
			close(fd);
	}
	if (!log_fp)
		FILE_OP_ERROR(filename, "fopen");
}

void close_log_file(void)
{
	if (log_fp) {
		fclose(log_fp);
		log_fp = nullptr;
	}
}

void log_verbosity_set(gboolean verbose)
{
	// Calls nest: after two TRUE calls it takes two FALSE calls to stop the status bar output.
	if (verbose)
		log_verbosity_count++;
	else if (log_verbosity_count > 0)
		log_verbosity_count--;
}

int log_verbosity_get(void)
{
	return log_verbosity_count;
}
