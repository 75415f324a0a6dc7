#pragma once
// Program-wide names, fixed file names and argument checks.

#include <cerrno>
#include <cstdio>
#include <glib.h>

#define RC_DIR			".mirelant"
#define NEWS_CACHE_DIR		"newscache"
#define IMAP_CACHE_DIR		"imapcache"
#define MIME_TMP_DIR		"mimetmp"
#define TEMPLATE_DIR		"templates"
#define TMP_FILE		"tmpfile"
#define COMMON_RC		"mirelantrc"
#define ACCOUNT_RC		"accountrc"
#define FILTER_RC		"filterrc"
#define OLD_FILTER_RC		"assortrc"
#define MENU_RC			"menurc"
#define GTK_CSS			"gtk.css"
#define DISPLAY_HEADER_RC	"dispheaderrc"
#define CUSTOM_HEADER_RC	"customheaderrc"
#define COMMAND_HISTORY		"command_history"
#define FOLDER_LIST		"folderlist.xml"
#define CACHE_FILE		".mirelant_cache"
#define MARK_FILE		".mirelant_mark"
#define LOG_FILE		"mirelant.log"
#define ADDRBOOK_INDEX_FILE	"addrbook--index.xml"
#define ADDRESSBOOK_FILE	"addressbook.xml"
#define NEWSGROUP_LIST		".newsgroup_list"
#define DEFAULT_INBOX		"inbox"
#define DEFAULT_OUTBOX		"outbox"
#define DEFAULT_QUEUE		"queue"
#define DEFAULT_DRAFT		"draft"
#define DEFAULT_TRASH		"trash"

#define PROG_VERSION		"Mirelant version 0.6.6"

#define BUFFSIZE		8192

// Set by start-up, read by logging, the file chooser, the export dialog,
// the main window title and the X-Mailer header.
extern const char *prog_version;
extern char *startup_dir;

// Argument checks: log "file %s: line %d (%s): assertion `%s' failed."
// at critical level under the "Mirelant" domain and return.
void mirelant_assert_failed(const char *file, int line, const char *func, const char *expr);

#define return_if_fail(expr)						\
	do {								\
		if (G_LIKELY(expr)) {					\
		} else {						\
			mirelant_assert_failed(__FILE__, __LINE__,	\
					       __func__, #expr);	\
			return;						\
		}							\
	} while (0)

#define return_val_if_fail(expr, val)					\
	do {								\
		if (G_LIKELY(expr)) {					\
		} else {						\
			mirelant_assert_failed(__FILE__, __LINE__,	\
					       __func__, #expr);	\
			return (val);					\
		}							\
	} while (0)

// A failing system call: the path, ": ", then the system message for the call.
#define FILE_OP_ERROR(file, func)					\
	do {								\
		int file_op_errno_ = errno;				\
		fprintf(stderr, "%s: %s: %s\n", (file), (func),		\
			g_strerror(file_op_errno_));			\
		fflush(stderr);						\
		errno = file_op_errno_;					\
	} while (0)
