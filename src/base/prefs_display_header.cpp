/*
 * Holds the list that says which message headers are displayed, in what order, and which are
 * hidden. The list lives in prefs_common.display_header_list; reading replaces it from the file or
 * from built-in defaults, and writing stores it through the safe writer. One text form, a name
 * with a leading dash when hidden, serves the file and the defaults alike.
 */
#include "base/prefs_display_header.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/prefs_common.h"
#include "base/utils.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// In display order and in the file's own syntax, so the defaults go through the same parser as
// stored lines.
const char *const default_headers[] = {
	"From", "To", "Cc", "Reply-To", "Newsgroups", "Followup-To", "Subject",
	"Date", "Sender", "Organization", "X-Mailer", "X-Newsreader", "User-Agent",
	"-Received", "-Message-Id", "-In-Reply-To", "-References", "-Mime-Version",
	"-Content-Type", "-Content-Transfer-Encoding", "-X-UIDL", "-Precedence",
	"-Status", "-Priority", "-X-Face",
};

std::string rc_path()
{
	return std::string(get_rc_dir()) + G_DIR_SEPARATOR_S + DISPLAY_HEADER_RC;
}

void clear_list(void)
{
	for (GSList *cur = prefs_common.display_header_list; cur; cur = cur->next)
		display_header_prop_free((DisplayHeaderProp *)cur->data);
	g_slist_free(prefs_common.display_header_list);
	prefs_common.display_header_list = nullptr;
}

// Takes ownership of dp and keeps the order of the calls. NULL is ignored, so parser results can
// be passed in unchecked.
void append(DisplayHeaderProp *dp)
{
	if (dp)
		prefs_common.display_header_list =
			g_slist_append(prefs_common.display_header_list, dp);
}

}  // namespace

DisplayHeaderProp *display_header_prop_read_str(const char *buf)
{
	return_val_if_fail(buf != NULL, nullptr);

	gboolean hidden = FALSE;
	// One dash is removed: "-Received" gives the name "Received" with hidden set, and a lone "-"
	// leaves no name and yields NULL. White space is not trimmed here; that is up to the caller.
	if (*buf == '-') {
		hidden = TRUE;
		buf++;
	}
	if (*buf == '\0')
		return nullptr;
	DisplayHeaderProp *dp = g_new0(DisplayHeaderProp, 1);
	dp->name = g_strdup(buf);
	dp->hidden = hidden;
	return dp;
}

char *display_header_prop_get_str(const DisplayHeaderProp *dp)
{
	return_val_if_fail(dp != NULL, nullptr);
	return g_strconcat(dp->hidden ? "-" : "", dp->name ? dp->name : "", NULL);
}

void display_header_prop_free(DisplayHeaderProp *dp)
{
	if (!dp)
		return;
	g_free(dp->name);
	g_free(dp);
}

void prefs_display_header_read_config(void)
{
	debug_print("Reading configuration for displaying headers...\n");

	std::string path = rc_path();
	FilePtr fp(fopen(path.c_str(), "rb"));
	clear_list();
	if (!fp) {
		if (errno != ENOENT)
			FILE_OP_ERROR(path.c_str(), "fopen");
		// Defaults apply only when the file cannot be opened; a file that exists but is empty
		// gives an empty list.
		for (const char *text : default_headers)
			append(display_header_prop_read_str(text));
		return;
	}
	std::string line;
	while (prefs_read_line(fp.get(), line)) {
		// Strips the line end, which would otherwise become part of the name. Blank lines end up
		// empty and are dropped by the parser.
		char *buf = g_strchomp(g_strdup(line.c_str()));
		append(display_header_prop_read_str(buf));
		g_free(buf);
	}
}

void prefs_display_header_write_config(void)
{
	debug_print("Writing configuration for displaying headers...\n");

	std::string path = rc_path();
	PrefFile *pfile = prefs_write_open(path.c_str());
	if (!pfile) {
		log_warning(_("failed to write configuration to file\n"));
		return;
	}
	for (GSList *cur = prefs_common.display_header_list; cur; cur = cur->next) {
		char *text = display_header_prop_get_str((DisplayHeaderProp *)cur->data);
		std::string line = prefs_strip_line_breaks(text) + "\n";
		g_free(text);
		if (fputs(line.c_str(), pfile->fp) == EOF) {
			FILE_OP_ERROR(path.c_str(), "fputs || fputc");
			// The revert releases the handle, so the return must keep prefs_write_close from
			// running on it.
			prefs_write_close_revert(pfile);
			return;
		}
	}
	if (prefs_write_close(pfile) < 0)
		log_warning(_("failed to write configuration to file\n"));
}
