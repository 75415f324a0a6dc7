// Where the message list meets the message view, the all-header window and
// the store's message files and printing. The all-header window is not
// built yet.
#include "ui/summaryview.h"

#include "mail/folder.h"
#include "mail/procmsg.h"
#include "ui/messageview.h"
#include "ui/textview.h"

char *summary_get_message_file(SummaryView *sv, MsgInfo *msginfo)
{
	if (!msginfo)
		return nullptr;
	return procmsg_get_message_file(msginfo);
}

void summary_print_msg(SummaryView *sv, MsgInfo *msginfo, const char *cmdline)
{
	procmsg_print_message(msginfo, cmdline);
}

void summary_msgview_show(SummaryView *sv, MsgInfo *msginfo, gboolean new_window)
{
	if (new_window) {
		if (MessageView *mv = messageview_create_with_new_window())
			messageview_show(mv, msginfo);
		return;
	}
	if (sv->messageview)
		messageview_show(sv->messageview, msginfo);
}

void summary_msgview_clear(SummaryView *sv)
{
	if (sv->messageview)
		messageview_clear(sv->messageview);
}

gboolean summary_msgview_scroll_page(SummaryView *sv, gboolean up)
{
	if (!sv->messageview || !sv->messageview->textview || sv->messageview->type != MVIEW_TEXT)
		return FALSE;
	return textview_scroll_page(sv->messageview->textview, up);
}

void summary_msgview_scroll_one_line(SummaryView *sv, gboolean up)
{
	if (sv->messageview && sv->messageview->textview && sv->messageview->type == MVIEW_TEXT)
		textview_scroll_one_line(sv->messageview->textview, up);
}

gboolean summary_msgview_gives_focus_back(SummaryView *sv)
{
	// The MIME part view, once built, keeps the focus while it lists parts.
	return !sv->messageview || sv->messageview->type == MVIEW_TEXT ||
	       !sv->messageview->mimeview;
}

void summary_headerwin_follow(SummaryView *sv, MsgInfo *msginfo) {}
