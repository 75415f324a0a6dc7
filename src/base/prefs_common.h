#pragma once
// The common settings record: every setting that does not belong to an
// account, read once at start from block "Common" of "mirelantrc" and read
// directly everywhere; and the "Open with" command history.

#include "base/prefs.h"

#include <glib.h>

// Longest command history kept (and written).
constexpr int PREFS_COMMAND_HISTORY_MAX = 16;

// String fields are owned (g_malloc) and NULL for empty; bool, int and enum
// fields are ints; colours are 0xRRGGBB.
struct PrefsCommon {
	// Receive
	int use_ext_inc;
	char *ext_inc_path;
	int inc_local;
	int filter_on_inc_local;
	char *spool_path;
	int scan_all_after_inc;
	int autochk_newmail;
	int autochk_interval;
	int check_on_startup;
	int max_news_articles;  // 0 = no limit

	// Send
	int use_ext_sendmail;
	char *ext_sendmail_cmd;
	int save_message;
	int queue_message;
	char *outgoing_charset;  // "AUTO" = from the locale

	// Compose
	int auto_signature;
	char *signature_separator;
	int linewrap_length;
	int linewrap_quotation;
	int linewrap_before_sending;
	int auto_ext_editor;
	int reply_account_autoselect;
	int show_ruler;

	// Quote (formats hold each line break as backslash + "n")
	int reply_with_quote;
	char *reply_quote_mark;
	char *reply_quote_format;
	char *forward_quote_mark;
	char *forward_quote_format;

	// Display (fonts are Pango font descriptions)
	char *widget_font;
	char *message_font;
	char *normal_font;
	char *bold_font;
	char *small_font;
	int display_folder_unread_num;
	int toolbar_style;  // 0 none, 1 icons, 2 text, 3 icons and text
	int show_statusbar;
	int translate_header;
	int enable_thread;
	int enable_hscrollbar;
	int expand_thread;
	int bold_unread;
	int enable_swap_from;
	char *date_format;

	// Filter rules (list of Filter *, in rule order; filled by the filter store)
	GSList *filter_rule_list;

	// Message list columns, each group in column order mark, unread, mime,
	// subject, from, date, size, number
	int summary_col_show_mark;
	int summary_col_show_unread;
	int summary_col_show_mime;
	int summary_col_show_subject;
	int summary_col_show_from;
	int summary_col_show_date;
	int summary_col_show_size;
	int summary_col_show_number;
	int summary_col_pos_mark;
	int summary_col_pos_unread;
	int summary_col_pos_mime;
	int summary_col_pos_subject;
	int summary_col_pos_from;
	int summary_col_pos_date;
	int summary_col_pos_size;
	int summary_col_pos_number;
	int summary_col_size_mark;
	int summary_col_size_unread;
	int summary_col_size_mime;
	int summary_col_size_subject;
	int summary_col_size_from;
	int summary_col_size_date;
	int summary_col_size_size;
	int summary_col_size_number;

	// Window geometry
	int folderview_width;
	int folderview_height;
	int folder_col_folder;
	int folder_col_new;
	int folder_col_unread;
	int folder_col_total;
	int summaryview_width;
	int summaryview_height;
	int mainview_x;
	int mainview_y;
	int mainview_width;
	int mainview_height;
	int mainwin_x;
	int mainwin_y;
	int mainwin_width;
	int mainwin_height;
	int messagewin_width;
	int messagewin_height;
	int compose_width;
	int compose_height;

	// Message
	int enable_color;
	int quote_level1_color;
	int quote_level2_color;
	int quote_level3_color;
	int uri_color;
	unsigned short signature_color;
	int recycle_quote_colors;
	int convert_mb_alnum;
	int display_header_pane;
	int display_header;
	int enable_head_space;
	int line_space;
	int enable_smooth_scroll;
	int scroll_step;
	int scroll_half_page;

	// Charset forced from the code-set menu; NULL = detect; never saved
	char *forced_charset;

	int show_other_header;
	// Displayed headers (list of DisplayHeaderProp *, in display order)
	GSList *display_header_list;

	char *mime_image_viewer;
	char *mime_audio_player;
	char *mime_open_command;
	// "Open with" commands (list of owned char *), most recent first, at
	// most PREFS_COMMAND_HISTORY_MAX
	GList *open_command_history;

	// Interface
	int separate_folder;
	int separate_message;
	int emulate_emacs;
	int open_unread_on_enter;
	int open_inbox_on_inc;
	int immediate_execution;
	int receive_dialog_mode;  // 0 always, 1 only if a window is active, 2 never
	int add_address_by_click;
	int confirm_on_exit;
	int clean_trash_on_exit;
	int ask_on_cleaning;
	int warn_queued_on_exit;

	// Other
	char *uri_open_command;
	char *print_command;
	char *ext_editor_command;
};

extern PrefsCommon prefs_common;

// The key table of prefs_common (121 rows and the terminator, in file
// order). The settings dialogs attach their widgets and transfer functions
// to its rows.
PrefParam *prefs_common_get_params(void);

// Fills prefs_common from "mirelantrc" (defaults for whatever is missing or
// unreadable; a font stored as an X font name gets its default), then reads
// "command_history".
void prefs_common_read_config(void);
// Rewrites block "Common" of "mirelantrc" (other blocks stay byte for byte)
// and then "command_history". Failures are logged; the old files stay.
void prefs_common_save_config(void);
