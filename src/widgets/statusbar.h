#pragma once
// Status bars: one line of progress or of the log's messages, in every
// status bar made here (the main window makes one), under the context
// "Standard Output".

#include <gtk/gtk.h>
#include <string>

// A line longer than this many bytes ...
constexpr size_t STATUSBAR_CUT_BYTES = 76;
// ... and than this many characters is cut to that many and "...".
constexpr long STATUSBAR_CUT_CHARS = 60;

// A new status bar, registered for statusbar_puts_all and statusbar_pop_all
// until it is destroyed. Owned by the container it is packed into.
GtkWidget *statusbar_create(void);
// Shows one line: the text without trailing CR and LF, made valid UTF-8 and
// cut on a character boundary as above; then waits until the bar's parent
// has been redrawn, so the line is seen during long blocking steps.
void statusbar_puts(GtkStatusbar *statusbar, const char *str);
// statusbar_puts on every registered status bar.
void statusbar_puts_all(const char *str);
// Removes the current line of every registered status bar.
void statusbar_pop_all(void);

// The line statusbar_puts shows for str.
std::string statusbar_line(const char *str);
