// Where the message list meets the message view, the all-header window and
// the store's message files and printing. The message view pane is not
// built yet: until it is, showing a message shows nothing and its text
// counts as read to the end.
#include "ui/summaryview.h"

#include "mail/folder.h"
#include "mail/procmsg.h"

char *summary_get_message_file(SummaryView *sv, MsgInfo *msginfo)
{
	if (!msginfo)
		return nullptr;
	return procmsg_get_message_file(msginfo);
}

void summary_msgview_show(SummaryView *sv, MsgInfo *msginfo, gboolean new_window) {}

void summary_msgview_clear(SummaryView *sv) {}

gboolean summary_msgview_scroll_page(SummaryView *sv, gboolean up)
{
	return FALSE;
}

void summary_msgview_scroll_one_line(SummaryView *sv, gboolean up) {}

gboolean summary_msgview_gives_focus_back(SummaryView *sv)
{
	return TRUE;
}

void summary_headerwin_follow(SummaryView *sv, MsgInfo *msginfo) {}

void summary_print_msg(SummaryView *sv, MsgInfo *msginfo, const char *cmdline)
{
	procmsg_print_message(msginfo, cmdline);
}
