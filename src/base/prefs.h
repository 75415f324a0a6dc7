#pragma once
// Settings files: parameter tables that move values between a record and a
// labelled block of key=value lines, and the safe writer through which every
// settings-like file is replaced (".tmp", fsync, ".bak", one rename).

#include <cstdio>
#include <string>
#include <glib.h>

enum PrefType {
	P_STRING = 0,  // owned g_malloc'd string; NULL stands for the empty value
	P_INT = 1,     // int, decimal
	P_BOOL = 2,    // int 0 or 1, written "0"/"1"
	P_ENUM = 3,    // int holding an enumeration value, decimal
	P_USHORT = 4,  // unsigned short, decimal
	P_OTHER = 5    // not read, not written
};

struct PrefParam;
// Transfer functions of the settings dialogs (widget to field, field to
// widget). The dialogs live above this layer, so the widget is opaque here.
typedef void (*PrefDataSetFunc)(PrefParam *pparam);
typedef void (*PrefWidgetSetFunc)(PrefParam *pparam);

// One row of a parameter table; a table ends with a row whose name is NULL
// (and whose type is P_OTHER).
struct PrefParam {
	const char *name;        // key as spelled in the file
	const char *defval;      // default as text, or NULL
	void *data;              // address of the record field
	PrefType type;
	void **widget;           // address of the variable holding the dialog widget, or NULL
	PrefDataSetFunc data_set_func;
	PrefWidgetSetFunc widget_set_func;
};

// Safe-write handle: write to fp, then prefs_write_close or
// prefs_write_close_revert (exactly one of them).
struct PrefFile {
	FILE *fp;          // the open "path.tmp"
	std::string path;  // final path
};

// Fills the fields of param from block label of rcfile in the settings
// directory. Every field gets its default first; a missing file or block
// leaves the defaults; lines that cannot be read are ignored.
void prefs_read_config(PrefParam *param, const char *label, const char *rcfile);
// One "key=value" line through the table: the key matched without case, the
// value converted by the row's type; other lines are ignored.
void prefs_config_parse_one_line(PrefParam *param, const char *buf);
// Rewrites block label of rcfile from the fields; every other line of the
// file stays byte for byte. Failures are logged as warnings and leave the
// old file in place.
void prefs_save_config(PrefParam *param, const char *label, const char *rcfile);
// Writes one key line per row to fp. String values never carry a raw CR or
// LF into the file (they are dropped). 0, or -1 when a write failed.
int prefs_write_param(PrefParam *param, FILE *fp);
// Sets every field to its default ("ENV_NAME" and "~/..." defaults expand).
// A string field's previous value is not released.
void prefs_set_default(PrefParam *param);
// Releases every P_STRING value (the fields are not reset).
void prefs_free(PrefParam *param);

// Starts a safe write of path: opens "path.tmp" (mode 0600). NULL on failure
// (reported with the system message).
PrefFile *prefs_write_open(const char *path);
// Finishes a safe write: flushes and syncs "path.tmp", keeps the old file as
// "path.bak" and renames the new one onto path in one step, so path exists
// at every moment. 0, or -1 with the old file still at path and no ".tmp"
// left. The handle is released in every case.
int prefs_write_close(PrefFile *pfile);
// Abandons a safe write: removes "path.tmp"; path is untouched. Returns 0
// and releases the handle.
int prefs_write_close_revert(PrefFile *pfile);

// The value with every CR and LF removed: a value never starts a new line
// (and so never forges a key or a block) in a line-based settings file.
std::string prefs_strip_line_breaks(const char *value);

// Reads one whole line of any length (line end included) into line.
// FALSE at end of file or on a read error with nothing read.
gboolean prefs_read_line(FILE *fp, std::string &line);
