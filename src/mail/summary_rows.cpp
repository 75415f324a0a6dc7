// Texts, looks, counters and keys of the message list, without a widget.
#include "mail/summary_rows.h"

#include <cstring>

#include "base/defs.h"
#include "base/intl.h"
#include "base/prefs_common.h"
#include "base/utils.h"
#include "mail/account.h"
#include "mail/folder.h"
#include "mail/prefs_account.h"
#include "mail/procheader.h"

// Turns message data into the texts, icons and totals of a list, and key presses into decisions;
// drawing and acting are left to the caller. summary_set_header fills a row's texts using the
// preferences gathered here, and summary_row_text picks one by column. Rows are added one by one
// to a SummaryCounts, from which the status texts are built. A key goes to summary_key_step1 first
// and to summary_key_step3 when that passes; a reply decision carries a number that
// summary_reply_args expands.
SummaryTextPrefs summary_text_prefs_current(void)
{
	SummaryTextPrefs p;
	p.swap_from = prefs_common.enable_swap_from ? TRUE : FALSE;
	// The address is borrowed from the account, not copied, so the result must not outlive it.
	// Without a current account it is null, which turns swapping off.
	p.my_address = cur_account ? cur_account->address : nullptr;
	return p;
}

void summary_set_header(const MsgInfo *msginfo, const SummaryTextPrefs &prefs,
			SummaryRowTexts *texts)
{
	return_if_fail(msginfo != nullptr);
	return_if_fail(texts != nullptr);

	char num[ITOS_BUFSIZE];
	texts->number = itos_buf(num, (int)msginfo->msgnum);
	texts->size = to_human_readable((off_t)msginfo->size);

	if (msginfo->date_t) {
		char date_modified[SUMMARY_DATE_BUFSIZE];
		procheader_date_get_localtime(date_modified, sizeof date_modified, msginfo->date_t);
		texts->date = date_modified;
	} else if (msginfo->date) {
		texts->date = msginfo->date;
	} else {
		texts->date = _("(No Date)");
	}

	texts->from = msginfo->fromname ? msginfo->fromname : _("(No From)");
	// Replaces the sender set above when the message comes from the user's own address. An empty
	// own address is excluded because it would equal an empty extracted one.
	if (prefs.swap_from && msginfo->from && msginfo->to && prefs.my_address &&
	    *prefs.my_address) {
		// extract_address gets a writable string, so it works on a copy and the message keeps its
		// full From text.
		char *from = g_strdup(msginfo->from);
		extract_address(from);
		if (strcmp(from, prefs.my_address) == 0)
			texts->from = std::string("-->") + msginfo->to;
		g_free(from);
	}

	texts->subject = msginfo->subject ? msginfo->subject : _("(No Subject)");
}

const std::string &summary_row_text(const SummaryRowTexts &texts, SummaryColumnType type)
{
	// Static, because the function returns a reference and a local string would be gone by then.
	// The other results point into texts and live only as long as it does.
	static const std::string empty;
	switch (type) {
	case COL_NUMBER: return texts.number;
	case COL_SIZE: return texts.size;
	case COL_DATE: return texts.date;
	case COL_FROM: return texts.from;
	case COL_SUBJECT: return texts.subject;
	default: return empty;
	}
}

SummaryRowLook summary_row_look(const MsgInfo *msginfo, gboolean collapsed_unread,
				gboolean bold_unread)
{
	SummaryRowLook look = {};
	if (!msginfo)
		return look;
	const MsgFlags &f = msginfo->flags;

	if (MSG_IS_NEW(f))
		look.unread = SUMMARY_ICON_NEW;
	else if (MSG_IS_UNREAD(f))
		look.unread = SUMMARY_ICON_UNREAD;
	else if (MSG_IS_REPLIED(f))
		look.unread = SUMMARY_ICON_REPLIED;
	else if (MSG_IS_FORWARDED(f))
		look.unread = SUMMARY_ICON_FORWARDED;

	// Deleted outranks marked, and marked outranks move and copy. A marked row waiting to be moved
	// thus shows the mark icon without the "o", though its colour below still comes from the move
	// flag.
	if (MSG_IS_DELETED(f)) {
		look.mark = SUMMARY_MARK_DELETED;
	} else if (MSG_IS_MARKED(f)) {
		look.mark = SUMMARY_MARK_MARKED;
	} else if (MSG_IS_MOVE(f)) {
		look.mark = SUMMARY_MARK_MOVE;
		look.mark_text = "o";
	} else if (MSG_IS_COPY(f)) {
		look.mark = SUMMARY_MARK_COPY;
		look.mark_text = "O";
	}

	look.clip = MSG_IS_MIME(f) ? TRUE : FALSE;
	look.bold = bold_unread && (MSG_IS_UNREAD(f) || collapsed_unread);
	if (MSG_IS_DELETED(f))
		look.color = SUMMARY_COLOR_DIM;
	else if (MSG_IS_MOVE(f) || MSG_IS_COPY(f))
		look.color = SUMMARY_COLOR_MARKED;
	look.label = (int)MSG_GET_COLORLABEL_VALUE(f);
	return look;
}

// New and unread are tested separately, so a message with both flags raises both counters.
void summary_counts_add_new_row(SummaryCounts *counts, const MsgInfo *msginfo)
{
	return_if_fail(counts != nullptr);
	return_if_fail(msginfo != nullptr);
	if (MSG_IS_NEW(msginfo->flags))
		counts->new_count++;
	if (MSG_IS_UNREAD(msginfo->flags))
		counts->unread_count++;
	if (MSG_IS_DELETED(msginfo->flags))
		counts->deleted_count++;
	counts->total_count++;
	counts->total_size += msginfo->size;
}

void summary_counts_add_row(SummaryCounts *counts, const MsgInfo *msginfo)
{
	summary_counts_add_new_row(counts, msginfo);
	// The checks inside the call above only leave that function, so the pointers are tested again
	// before they are used here.
	if (!counts || !msginfo)
		return;
	if (MSG_IS_MOVE(msginfo->flags))
		counts->moved_count++;
	if (MSG_IS_COPY(msginfo->flags))
		counts->copied_count++;
}

std::string summary_selection_text(int n_selected, gint64 selected_size,
				   const SummaryCounts &counts)
{
	std::string s;
	if (n_selected > 0) {
		char num[ITOS_BUFSIZE];
		s += itos_buf(num, n_selected);
		s += _(" item(s) selected");
		char *sz = g_strdup_printf(" (%s)", to_human_readable((off_t)selected_size));
		s += sz;
		g_free(sz);
	}
	// The gap is written even when nothing is selected. With 0 deleted, 3 moved and 2 copied, it
	// is followed by "3 moved, 2 copied": a later part brings its own leading comma, and only if
	// an earlier part was written.
	if (counts.deleted_count || counts.moved_count || counts.copied_count)
		s += "    ";
	if (counts.deleted_count > 0) {
		char *t = g_strdup_printf(_("%d deleted"), counts.deleted_count);
		s += t;
		g_free(t);
	}
	if (counts.moved_count > 0) {
		char *t = g_strdup_printf(_("%s%d moved"), counts.deleted_count ? ", " : "",
					  counts.moved_count);
		s += t;
		g_free(t);
	}
	if (counts.copied_count > 0) {
		char *t = g_strdup_printf(_("%s%d copied"),
					  counts.deleted_count || counts.moved_count ? ", " : "",
					  counts.copied_count);
		s += t;
		g_free(t);
	}
	return s;
}

std::string summary_count_text(const SummaryCounts &counts, gboolean local)
{
	char *t;
	if (local)
		t = g_strdup_printf(_("%d new, %d unread, %d total (%s)"), counts.new_count,
				    counts.unread_count, counts.total_count,
				    to_human_readable((off_t)counts.total_size));
	else
		t = g_strdup_printf(_("%d new, %d unread, %d total"), counts.new_count,
				    counts.unread_count, counts.total_count);
	std::string s = t;
	g_free(t);
	return s;
}

gboolean summary_folder_is_local(const FolderItem *item)
{
	if (!item || !item->folder)
		return FALSE;
	FolderType t = item->folder->type;
	return t == F_MH || t == F_MBOX || t == F_MAILDIR;
}

std::string summary_folder_text(const FolderItem *item)
{
	if (!item || !item->path)
		return std::string();
	if (item->folder && item->folder->type == F_NEWS) {
		const char *slash = strrchr(item->path, '/');
		return slash ? slash + 1 : item->path;
	}
	return item->path;
}

namespace {

bool no_ctrl_alt(guint state)
{
	return (state & (SUMMARY_CONTROL_MASK | SUMMARY_MOD1_MASK)) == 0;
}

SummaryKeyDecision decide(SummaryKeyAction a, gboolean stop = FALSE, int reply = 0)
{
	// The struct holds reply_action before stop_emission, the reverse of this function's
	// parameters. Both are integers, so swapping them would still compile.
	return SummaryKeyDecision{a, reply, stop};
}

}  // namespace

SummaryKeyDecision summary_key_step1(guint keyval, guint state, gboolean mainwin_unlocked)
{
	switch (keyval) {
	case 'D':
	case 'G':
	case 'g':
	case 'Q':
		if (!no_ctrl_alt(state))
			break;
		// While the main window is locked the key is still claimed, with IGNORE, instead of
		// falling through to PASS.
		if (!mainwin_unlocked)
			return decide(SUMMARY_KEY_IGNORE);
		if (keyval == 'D')
			return decide(SUMMARY_KEY_EMPTY_TRASH, TRUE);
		if (keyval == 'Q')
			return decide(SUMMARY_KEY_EXIT);
		return decide(SUMMARY_KEY_GOTO_FOLDER, TRUE);
	case 'w':
		if (no_ctrl_alt(state))
			return decide(SUMMARY_KEY_COMPOSE);
		break;
	case SUMMARY_KEY_ESCAPE_SYM:
	case SUMMARY_KEY_LEFT_SYM:
		return decide(SUMMARY_KEY_FOCUS_FOLDERVIEW);
	default:
		break;
	}
	return decide(SUMMARY_KEY_PASS);
}

// Unlike in step 1, a locked main window gives PASS here for the execute, delete, move and copy
// keys. Space, Backspace, Return, "!" and "*" are accepted whatever the lock state and modifiers;
// Mod1 merely selects the upward form of Return.
SummaryKeyDecision summary_key_step3(guint keyval, guint state, gboolean mainwin_unlocked)
{
	const bool plain = no_ctrl_alt(state);
	const bool plain_unlocked = plain && mainwin_unlocked;
	switch (keyval) {
	case SUMMARY_KEY_SPACE_SYM: return decide(SUMMARY_KEY_SPACE);
	case SUMMARY_KEY_BACKSPACE_SYM: return decide(SUMMARY_KEY_BACKSPACE);
	case SUMMARY_KEY_RETURN_SYM:
		return decide((state & SUMMARY_MOD1_MASK) ? SUMMARY_KEY_RETURN_UP : SUMMARY_KEY_RETURN);
	case '!': return decide(SUMMARY_KEY_MARK_UNREAD);
	case '*': return decide(SUMMARY_KEY_MARK);
	// The number is an action of summary_reply_args: 7 and 8 reply to all with and without a
	// quote, 9 forwards and 10 forwards as attachment. Renumber both places together.
	case 'A': if (plain) return decide(SUMMARY_KEY_REPLY, FALSE, 7); break;
	case 'a': if (plain) return decide(SUMMARY_KEY_REPLY, FALSE, 8); break;
	case 'F': if (plain) return decide(SUMMARY_KEY_REPLY, FALSE, 10); break;
	case 'f': if (plain) return decide(SUMMARY_KEY_REPLY, FALSE, 9); break;
	case 'N':
	case 'n': if (plain) return decide(SUMMARY_KEY_STEP_FORWARD); break;
	case 'P':
	case 'p': if (plain) return decide(SUMMARY_KEY_STEP_BACKWARD); break;
	case 'U':
	case 'u': if (plain) return decide(SUMMARY_KEY_UNMARK); break;
	case 'V':
	case 'v': if (plain) return decide(SUMMARY_KEY_TOGGLE_VIEW); break;
	case 'X':
	case 'x': if (plain_unlocked) return decide(SUMMARY_KEY_EXECUTE, TRUE); break;
	case 'd':
	case SUMMARY_KEY_DELETE_SYM:
		if (plain_unlocked) return decide(SUMMARY_KEY_DELETE);
		break;
	case 'o': if (plain_unlocked) return decide(SUMMARY_KEY_MOVE); break;
	case 'O': if (plain_unlocked) return decide(SUMMARY_KEY_COPY); break;
	case 'y': if (plain) return decide(SUMMARY_KEY_SAVE_AS); break;
	default: break;
	}
	return decide(SUMMARY_KEY_PASS);
}

// Actions 0 to 8 are three groups of three: plain reply, to the sender, to all. Within a group the
// first follows the setting, the second quotes and the third does not, so action 4 = 3 + 1 is a
// quoted reply to the sender.
SummaryReplyArgs summary_reply_args(int action, gboolean reply_with_quote)
{
	const gboolean q = reply_with_quote ? TRUE : FALSE;
	switch (action) {
	case 0: return {SUMMARY_REPLY, q, FALSE, FALSE};
	case 1: return {SUMMARY_REPLY, TRUE, FALSE, FALSE};
	case 2: return {SUMMARY_REPLY, FALSE, FALSE, FALSE};
	case 3: return {SUMMARY_REPLY, q, FALSE, TRUE};
	case 4: return {SUMMARY_REPLY, TRUE, FALSE, TRUE};
	case 5: return {SUMMARY_REPLY, FALSE, FALSE, TRUE};
	case 6: return {SUMMARY_REPLY, q, TRUE, FALSE};
	case 7: return {SUMMARY_REPLY, TRUE, TRUE, FALSE};
	case 8: return {SUMMARY_REPLY, FALSE, TRUE, FALSE};
	case 9: return {SUMMARY_FORWARD, FALSE, FALSE, FALSE};
	case 10: return {SUMMARY_FORWARD_AS_ATTACHMENT, FALSE, FALSE, FALSE};
	default: return {SUMMARY_REPLY_INVALID, FALSE, FALSE, FALSE};
	}
}

gboolean summary_print_command_valid(const char *cmdline)
{
	if (!cmdline)
		return FALSE;
	const char *p = strchr(cmdline, '%');
	if (!p || p[1] != 's')
		return FALSE;
	// p + 2 is at most the terminating NUL, so the search stays inside the string. "lpr %s"
	// passes, "lpr %s %s" does not.
	return strchr(p + 2, '%') == nullptr;
}
