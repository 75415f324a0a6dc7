/*
 * Keeps the application-wide settings in one global record, prefs_common, and moves them to and
 * from disk. A key table ties each saved key to the address of its field, so the generic table
 * code does the loading and saving, and the functions here supply the table, the block name and
 * the file name. Loading fills the record, replaces X font names, then reads the command history
 * from its own file; saving writes the record, then the history. The functions share that one
 * record, so prefs_common_read_config has to run before its settings are used.
 */
#include "base/prefs_common.h"

#include "base/defs.h"
#include "base/log.h"
#include "base/utils.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

// Static storage starts out zeroed, so until prefs_common_read_config has run the strings and
// lists are NULL and the numbers 0, not the defaults given in the table below.
PrefsCommon prefs_common;

namespace {

// The table code gets data as an untyped address, so type has to match the field: signature_color
// is an unsigned short and needs P_USHORT, as an int written there would run past its end. Colour
// defaults are decimal text: uri_color 32512 is 0x007F00, the quote colours 179 are 0x0000B3. The
// doubled backslash in the quote formats puts a backslash and an n in the value, which keeps it on
// one line of the file. The lists and forced_charset have no row, so the table does not load or
// save them.
PrefParam param[] = {
	{"use_ext_inc", "FALSE", &prefs_common.use_ext_inc, P_BOOL, NULL, NULL, NULL},
	{"ext_inc_path", "/usr/bin/mh/inc", &prefs_common.ext_inc_path, P_STRING, NULL, NULL, NULL},
	{"inc_local", "TRUE", &prefs_common.inc_local, P_BOOL, NULL, NULL, NULL},
	{"filter_on_inc_local", "FALSE", &prefs_common.filter_on_inc_local, P_BOOL, NULL, NULL, NULL},
	{"spool_path", "/var/mail", &prefs_common.spool_path, P_STRING, NULL, NULL, NULL},
	{"autochk_newmail", "FALSE", &prefs_common.autochk_newmail, P_BOOL, NULL, NULL, NULL},
	{"autochk_interval", "10", &prefs_common.autochk_interval, P_INT, NULL, NULL, NULL},
	{"check_on_startup", "FALSE", &prefs_common.check_on_startup, P_BOOL, NULL, NULL, NULL},
	{"scan_all_after_inc", "FALSE", &prefs_common.scan_all_after_inc, P_BOOL, NULL, NULL, NULL},
	{"max_news_articles", "300", &prefs_common.max_news_articles, P_INT, NULL, NULL, NULL},
	{"use_ext_sendmail", "FALSE", &prefs_common.use_ext_sendmail, P_BOOL, NULL, NULL, NULL},
	{"ext_sendmail_cmd", "/usr/sbin/sendmail -t -i", &prefs_common.ext_sendmail_cmd, P_STRING, NULL, NULL, NULL},
	{"save_message", "TRUE", &prefs_common.save_message, P_BOOL, NULL, NULL, NULL},
	{"queue_message", "FALSE", &prefs_common.queue_message, P_BOOL, NULL, NULL, NULL},
	{"outgoing_charset", "AUTO", &prefs_common.outgoing_charset, P_STRING, NULL, NULL, NULL},
	{"auto_signature", "TRUE", &prefs_common.auto_signature, P_BOOL, NULL, NULL, NULL},
	{"signature_separator", "-- ", &prefs_common.signature_separator, P_STRING, NULL, NULL, NULL},
	{"auto_ext_editor", "FALSE", &prefs_common.auto_ext_editor, P_BOOL, NULL, NULL, NULL},
	{"linewrap_length", "74", &prefs_common.linewrap_length, P_INT, NULL, NULL, NULL},
	{"linewrap_quotation", "FALSE", &prefs_common.linewrap_quotation, P_BOOL, NULL, NULL, NULL},
	{"linewrap_before_sending", "FALSE", &prefs_common.linewrap_before_sending, P_BOOL, NULL, NULL, NULL},
	{"reply_with_quote", "TRUE", &prefs_common.reply_with_quote, P_BOOL, NULL, NULL, NULL},
	{"reply_account_autoselect", "TRUE", &prefs_common.reply_account_autoselect, P_BOOL, NULL, NULL, NULL},
	{"show_ruler", "TRUE", &prefs_common.show_ruler, P_BOOL, NULL, NULL, NULL},
	{"reply_quote_mark", "> ", &prefs_common.reply_quote_mark, P_STRING, NULL, NULL, NULL},
	{"reply_quote_format", "On %d\\n%f wrote:\\n\\n%Q", &prefs_common.reply_quote_format, P_STRING, NULL, NULL, NULL},
	{"forward_quote_mark", "> ", &prefs_common.forward_quote_mark, P_STRING, NULL, NULL, NULL},
	{"forward_quote_format", "\\n\\nBegin forwarded message:\\n\\n?d{Date: %d\\n}?f{From: %f\\n}?t{To: %t\\n}?c{Cc: %c\\n}?n{Newsgroups: %n\\n}?s{Subject: %s\\n}\\n\\n%M", &prefs_common.forward_quote_format, P_STRING, NULL, NULL, NULL},
	{"widget_font", NULL, &prefs_common.widget_font, P_STRING, NULL, NULL, NULL},
	{"message_font", "Monospace 10", &prefs_common.message_font, P_STRING, NULL, NULL, NULL},
	{"normal_font", "Sans 9", &prefs_common.normal_font, P_STRING, NULL, NULL, NULL},
	{"bold_font", "Sans Bold 9", &prefs_common.bold_font, P_STRING, NULL, NULL, NULL},
	{"small_font", "Sans 8", &prefs_common.small_font, P_STRING, NULL, NULL, NULL},
	{"display_folder_unread_num", "TRUE", &prefs_common.display_folder_unread_num, P_BOOL, NULL, NULL, NULL},
	{"translate_header", "TRUE", &prefs_common.translate_header, P_BOOL, NULL, NULL, NULL},
	{"enable_swap_from", "TRUE", &prefs_common.enable_swap_from, P_BOOL, NULL, NULL, NULL},
	{"enable_hscrollbar", "TRUE", &prefs_common.enable_hscrollbar, P_BOOL, NULL, NULL, NULL},
	{"date_format", "%y/%m/%d(%a) %H:%M", &prefs_common.date_format, P_STRING, NULL, NULL, NULL},
	{"expand_thread", "TRUE", &prefs_common.expand_thread, P_BOOL, NULL, NULL, NULL},
	{"bold_unread", "TRUE", &prefs_common.bold_unread, P_BOOL, NULL, NULL, NULL},
	{"enable_thread", "TRUE", &prefs_common.enable_thread, P_BOOL, NULL, NULL, NULL},
	{"toolbar_style", "3", &prefs_common.toolbar_style, P_ENUM, NULL, NULL, NULL},
	{"show_statusbar", "TRUE", &prefs_common.show_statusbar, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_mark", "TRUE", &prefs_common.summary_col_show_mark, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_unread", "TRUE", &prefs_common.summary_col_show_unread, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_mime", "TRUE", &prefs_common.summary_col_show_mime, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_subject", "TRUE", &prefs_common.summary_col_show_subject, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_from", "TRUE", &prefs_common.summary_col_show_from, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_date", "TRUE", &prefs_common.summary_col_show_date, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_size", "TRUE", &prefs_common.summary_col_show_size, P_BOOL, NULL, NULL, NULL},
	{"summary_col_show_number", "FALSE", &prefs_common.summary_col_show_number, P_BOOL, NULL, NULL, NULL},
	{"summary_col_pos_mark", "0", &prefs_common.summary_col_pos_mark, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_unread", "1", &prefs_common.summary_col_pos_unread, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_mime", "2", &prefs_common.summary_col_pos_mime, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_subject", "3", &prefs_common.summary_col_pos_subject, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_from", "4", &prefs_common.summary_col_pos_from, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_date", "5", &prefs_common.summary_col_pos_date, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_size", "6", &prefs_common.summary_col_pos_size, P_INT, NULL, NULL, NULL},
	{"summary_col_pos_number", "7", &prefs_common.summary_col_pos_number, P_INT, NULL, NULL, NULL},
	{"summary_col_size_mark", "10", &prefs_common.summary_col_size_mark, P_INT, NULL, NULL, NULL},
	{"summary_col_size_unread", "13", &prefs_common.summary_col_size_unread, P_INT, NULL, NULL, NULL},
	{"summary_col_size_mime", "10", &prefs_common.summary_col_size_mime, P_INT, NULL, NULL, NULL},
	{"summary_col_size_subject", "200", &prefs_common.summary_col_size_subject, P_INT, NULL, NULL, NULL},
	{"summary_col_size_from", "120", &prefs_common.summary_col_size_from, P_INT, NULL, NULL, NULL},
	{"summary_col_size_date", "118", &prefs_common.summary_col_size_date, P_INT, NULL, NULL, NULL},
	{"summary_col_size_size", "45", &prefs_common.summary_col_size_size, P_INT, NULL, NULL, NULL},
	{"summary_col_size_number", "40", &prefs_common.summary_col_size_number, P_INT, NULL, NULL, NULL},
	{"folderview_width", "179", &prefs_common.folderview_width, P_INT, NULL, NULL, NULL},
	{"folderview_height", "600", &prefs_common.folderview_height, P_INT, NULL, NULL, NULL},
	{"folder_col_folder", "150", &prefs_common.folder_col_folder, P_INT, NULL, NULL, NULL},
	{"folder_col_new", "32", &prefs_common.folder_col_new, P_INT, NULL, NULL, NULL},
	{"folder_col_unread", "32", &prefs_common.folder_col_unread, P_INT, NULL, NULL, NULL},
	{"folder_col_total", "32", &prefs_common.folder_col_total, P_INT, NULL, NULL, NULL},
	{"summaryview_width", "600", &prefs_common.summaryview_width, P_INT, NULL, NULL, NULL},
	{"summaryview_height", "173", &prefs_common.summaryview_height, P_INT, NULL, NULL, NULL},
	{"mainview_x", "64", &prefs_common.mainview_x, P_INT, NULL, NULL, NULL},
	{"mainview_y", "64", &prefs_common.mainview_y, P_INT, NULL, NULL, NULL},
	{"mainview_width", "600", &prefs_common.mainview_width, P_INT, NULL, NULL, NULL},
	{"mainview_height", "600", &prefs_common.mainview_height, P_INT, NULL, NULL, NULL},
	{"mainwin_x", "64", &prefs_common.mainwin_x, P_INT, NULL, NULL, NULL},
	{"mainwin_y", "64", &prefs_common.mainwin_y, P_INT, NULL, NULL, NULL},
	{"mainwin_width", "800", &prefs_common.mainwin_width, P_INT, NULL, NULL, NULL},
	{"mainwin_height", "600", &prefs_common.mainwin_height, P_INT, NULL, NULL, NULL},
	{"messagewin_width", "600", &prefs_common.messagewin_width, P_INT, NULL, NULL, NULL},
	{"messagewin_height", "540", &prefs_common.messagewin_height, P_INT, NULL, NULL, NULL},
	{"compose_width", "600", &prefs_common.compose_width, P_INT, NULL, NULL, NULL},
	{"compose_height", "560", &prefs_common.compose_height, P_INT, NULL, NULL, NULL},
	{"enable_color", "TRUE", &prefs_common.enable_color, P_BOOL, NULL, NULL, NULL},
	{"quote_level1_color", "179", &prefs_common.quote_level1_color, P_INT, NULL, NULL, NULL},
	{"quote_level2_color", "179", &prefs_common.quote_level2_color, P_INT, NULL, NULL, NULL},
	{"quote_level3_color", "179", &prefs_common.quote_level3_color, P_INT, NULL, NULL, NULL},
	{"uri_color", "32512", &prefs_common.uri_color, P_INT, NULL, NULL, NULL},
	{"signature_color", "0", &prefs_common.signature_color, P_USHORT, NULL, NULL, NULL},
	{"recycle_quote_colors", "FALSE", &prefs_common.recycle_quote_colors, P_BOOL, NULL, NULL, NULL},
	{"convert_mb_alnum", "FALSE", &prefs_common.convert_mb_alnum, P_BOOL, NULL, NULL, NULL},
	{"display_header_pane", "TRUE", &prefs_common.display_header_pane, P_BOOL, NULL, NULL, NULL},
	{"display_header", "TRUE", &prefs_common.display_header, P_BOOL, NULL, NULL, NULL},
	{"line_space", "2", &prefs_common.line_space, P_INT, NULL, NULL, NULL},
	{"enable_head_space", "FALSE", &prefs_common.enable_head_space, P_BOOL, NULL, NULL, NULL},
	{"enable_smooth_scroll", "FALSE", &prefs_common.enable_smooth_scroll, P_BOOL, NULL, NULL, NULL},
	{"scroll_step", "1", &prefs_common.scroll_step, P_INT, NULL, NULL, NULL},
	{"scroll_half_page", "FALSE", &prefs_common.scroll_half_page, P_BOOL, NULL, NULL, NULL},
	{"show_other_header", "FALSE", &prefs_common.show_other_header, P_BOOL, NULL, NULL, NULL},
	{"mime_image_viewer", "display '%s'", &prefs_common.mime_image_viewer, P_STRING, NULL, NULL, NULL},
	{"mime_audio_player", "play '%s'", &prefs_common.mime_audio_player, P_STRING, NULL, NULL, NULL},
	{"mime_open_command", "gedit '%s'", &prefs_common.mime_open_command, P_STRING, NULL, NULL, NULL},
	{"separate_folder", "FALSE", &prefs_common.separate_folder, P_BOOL, NULL, NULL, NULL},
	{"separate_message", "FALSE", &prefs_common.separate_message, P_BOOL, NULL, NULL, NULL},
	{"emulate_emacs", "FALSE", &prefs_common.emulate_emacs, P_BOOL, NULL, NULL, NULL},
	{"open_unread_on_enter", "FALSE", &prefs_common.open_unread_on_enter, P_BOOL, NULL, NULL, NULL},
	{"open_inbox_on_inc", "TRUE", &prefs_common.open_inbox_on_inc, P_BOOL, NULL, NULL, NULL},
	{"immediate_execution", "TRUE", &prefs_common.immediate_execution, P_BOOL, NULL, NULL, NULL},
	{"receive_dialog_mode", "1", &prefs_common.receive_dialog_mode, P_ENUM, NULL, NULL, NULL},
	{"add_address_by_click", "FALSE", &prefs_common.add_address_by_click, P_BOOL, NULL, NULL, NULL},
	{"confirm_on_exit", "TRUE", &prefs_common.confirm_on_exit, P_BOOL, NULL, NULL, NULL},
	{"clean_trash_on_exit", "FALSE", &prefs_common.clean_trash_on_exit, P_BOOL, NULL, NULL, NULL},
	{"ask_on_cleaning", "TRUE", &prefs_common.ask_on_cleaning, P_BOOL, NULL, NULL, NULL},
	{"warn_queued_on_exit", "TRUE", &prefs_common.warn_queued_on_exit, P_BOOL, NULL, NULL, NULL},
	{"uri_open_command", "netscape -remote 'openURL(%s,raise)'", &prefs_common.uri_open_command, P_STRING, NULL, NULL, NULL},
	{"print_command", "lpr %s", &prefs_common.print_command, P_STRING, NULL, NULL, NULL},
	{"ext_editor_command", "gedit %s", &prefs_common.ext_editor_command, P_STRING, NULL, NULL, NULL},
	{NULL, NULL, NULL, P_OTHER, NULL, NULL, NULL},
};

// unique_ptr calls the closer only for a non-null pointer, so a failed fopen never reaches fclose.
// The result of fclose is dropped here, which is enough for reading; write_history closes by hand
// to see it.
struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string history_path()
{
	return std::string(get_rc_dir()) + G_DIR_SEPARATOR_S + COMMAND_HISTORY;
}

// Font settings hold Pango font descriptions; a stored X font name (from an
// older file) cannot be used and falls back to the default.
void reset_x_font_names(void)
{
	// Holds the addresses of the fields, not their values: the same address serves to replace the
	// string and to find the field's row through data.
	char **fonts[] = {
		&prefs_common.widget_font, &prefs_common.message_font,
		&prefs_common.normal_font, &prefs_common.bold_font,
		&prefs_common.small_font,
	};
	for (char **font : fonts) {
		// NULL is a valid empty font and is tested before the first character is looked at. Full X
		// font names begin with a dash, while a Pango description such as "Sans 9" begins with the
		// family name.
		if (!*font || (*font)[0] != '-')
			continue;
		// The default is looked up in the table rather than repeated here, so a changed defval
		// takes effect here too. A message_font of "-misc-fixed-medium-r-normal--14-*" matches the
		// row whose data is &prefs_common.message_font and becomes "Monospace 10".
		for (PrefParam *p = param; p->name; p++) {
			if (p->data != font)
				continue;
			// The field owns its string, so the old one is released before the pointer is
			// overwritten, and the default is duplicated because defval is a literal that must not
			// reach g_free. widget_font has no default and becomes NULL.
			g_free(*font);
			*font = p->defval ? g_strdup(p->defval) : nullptr;
			break;
		}
	}
}

void read_history(void)
{
	// The strings are reached through the nodes, so they go before the nodes. Resetting the
	// pointer leaves a valid empty list for the early return below and gives the loop an empty
	// list to add to.
	list_free_strings(prefs_common.open_command_history);
	g_list_free(prefs_common.open_command_history);
	prefs_common.open_command_history = nullptr;

	std::string path = history_path();
	FilePtr fp(fopen(path.c_str(), "rb"));
	if (!fp) {
		// A missing file is normal before the first save, so only other errors are logged. errno
		// is tested straight after fopen, before another library call could change it.
		if (errno != ENOENT)
			FILE_OP_ERROR(path.c_str(), "fopen");
		return;
	}
	std::string line;
	while (prefs_read_line(fp.get(), line)) {
		// g_strstrip edits in place, so it works on a copy; it also takes off the line end that
		// prefs_read_line leaves in line. A blank line becomes an empty string and is skipped.
		char *cmd = g_strstrip(g_strdup(line.c_str()));
		if (*cmd)
			prefs_common.open_command_history =
				add_history(prefs_common.open_command_history, cmd);
		// Freed whether or not the command was added, so the list must not hold this pointer
		// itself.
		g_free(cmd);
	}
	// write_history starts at the head, so the most recent command is on the first line of the
	// file. The loop adds the commands in file order, and the reverse restores the
	// most-recent-first order of the list.
	prefs_common.open_command_history = g_list_reverse(prefs_common.open_command_history);
}

void write_history(void)
{
	std::string path = history_path();
	FilePtr fp(fopen(path.c_str(), "wb"));
	if (!fp) {
		FILE_OP_ERROR(path.c_str(), "fopen");
		return;
	}
	for (GList *cur = prefs_common.open_command_history; cur; cur = cur->next) {
		// A command with a line break inside would come back from read_history as two commands.
		// With the breaks dropped, "a", line feed, "b" is written as "ab".
		std::string cmd = prefs_strip_line_breaks((const char *)cur->data);
		if (fputs(cmd.c_str(), fp.get()) == EOF || fputc('\n', fp.get()) == EOF) {
			FILE_OP_ERROR(path.c_str(), "fputs");
			break;
		}
	}
	// release hands the stream over, so the unique_ptr does not close it a second time. The result
	// is checked because stdio buffers output: a full disk may show up only when fclose flushes
	// the rest.
	if (fclose(fp.release()) == EOF)
		FILE_OP_ERROR(path.c_str(), "fclose");
}

}  // namespace

// Hands out the table itself, not a copy: whatever a caller puts in a row stays there, and loading
// and saving use the same rows.
PrefParam *prefs_common_get_params(void)
{
	return param;
}

void prefs_common_read_config(void)
{
	prefs_read_config(param, "Common", COMMON_RC);
	// Looks at the values just loaded, so it has to follow prefs_read_config. The settings file is
	// not changed here; a replaced font reaches it with the next prefs_common_save_config.
	reset_x_font_names();
	read_history();
}

// Saves what the record holds at the moment of the call. prefs_save_config returns no result, so
// the history is written even when the settings could not be.
void prefs_common_save_config(void)
{
	prefs_save_config(param, "Common", COMMON_RC);
	write_history();
}
