#pragma once
// The program's own images (drawn by icons/make-icons.sh, compiled in as
// XPM): the toolbar's 24x24 buttons and the folder tree's 16x16 icons.

#include <gdk-pixbuf/gdk-pixbuf.h>

enum IconId {
	ICON_NONE = -1,
	ICON_MAIL_RECEIVE = 0,
	ICON_MAIL_RECEIVE_ALL,
	ICON_MAIL_SEND,
	ICON_MAIL_COMPOSE,
	ICON_MAIL_REPLY,
	ICON_MAIL_REPLY_ALL,
	ICON_MAIL_FORWARD,
	ICON_DELETE,
	ICON_EXEC,
	ICON_NEXT,
	ICON_PREFERENCES,
	ICON_PROPERTIES,
	ICON_INBOX,
	ICON_OUTBOX,
	ICON_DIR_CLOSE,
	ICON_DIR_OPEN,
	ICON_TRASH,
	ICON_COUNT
};

// The image, made on first use and kept for the run (not to be unreffed
// by the caller); NULL for ICON_NONE or an id out of range.
GdkPixbuf *icon_get(IconId id);
