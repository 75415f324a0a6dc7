// The compiled-in images, each turned into a pixbuf once.
#include "ui/icons.h"

#include "base/defs.h"

namespace {

#include "ui/icons/dir_close.xpm"
#include "ui/icons/dir_open.xpm"
#include "ui/icons/inbox.xpm"
#include "ui/icons/outbox.xpm"
#include "ui/icons/stock_close.xpm"
#include "ui/icons/stock_down_arrow.xpm"
#include "ui/icons/stock_exec.xpm"
#include "ui/icons/stock_mail_compose.xpm"
#include "ui/icons/stock_mail_forward.xpm"
#include "ui/icons/stock_mail_receive.xpm"
#include "ui/icons/stock_mail_receive_all.xpm"
#include "ui/icons/stock_mail_reply.xpm"
#include "ui/icons/stock_mail_reply_to_all.xpm"
#include "ui/icons/stock_mail_send.xpm"
#include "ui/icons/stock_preferences.xpm"
#include "ui/icons/stock_properties.xpm"
#include "ui/icons/trash.xpm"

// Indexed by IconId, so the rows must stand in the enum's order: ICON_DELETE is 7 and gets the
// eighth row, stock_close_xpm. A new id needs its image at the same position.
const char **const icon_data[ICON_COUNT] = {
	stock_mail_receive_xpm,
	stock_mail_receive_all_xpm,
	stock_mail_send_xpm,
	stock_mail_compose_xpm,
	stock_mail_reply_xpm,
	stock_mail_reply_to_all_xpm,
	stock_mail_forward_xpm,
	stock_close_xpm,
	stock_exec_xpm,
	stock_down_arrow_xpm,
	stock_preferences_xpm,
	stock_properties_xpm,
	inbox_xpm,
	outbox_xpm,
	dir_close_xpm,
	dir_open_xpm,
	trash_xpm,
};

// Starts out all null, which means not made yet.
GdkPixbuf *icons[ICON_COUNT];

}  // namespace

GdkPixbuf *icon_get(IconId id)
{
	// Also turns away ICON_NONE, which is -1 and would index before the table.
	if (id < 0 || id >= ICON_COUNT)
		return nullptr;
	// An image that fails to load leaves its slot null, so the next call tries and warns again.
	if (!icons[id]) {
		icons[id] = gdk_pixbuf_new_from_xpm_data(icon_data[id]);
		if (!icons[id])
			g_warning("icon %d: broken image data", (int)id);
	}
	return icons[id];
}
