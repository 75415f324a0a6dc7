// The folder tree's plain half: how a row looks (name with its count
// suffix, counts, bold, colour, icons) and in which order a store's rows
// stand. No widget is needed here.
#include "ui/folderview.h"

#include "base/intl.h"
#include "mail/folder.h"

#include <algorithm>
#include <cstring>

namespace {

// A queue is judged by its total, not by its unread count: a queue holding 3 messages that are all
// read still marks the rows above it.
bool is_nonempty_queue(const FolderItem *item)
{
	return item->stype == F_QUEUE && item->total > 0;
}

// Looks at everything under the node but not at the node itself. The flags are only ever raised
// here, so the caller must start them at FALSE. A node without an item is passed over, yet its
// children are still searched.
void scan_below(GNode *node, gboolean *unread, gboolean *new_msgs)
{
	for (GNode *child = node->children; child; child = child->next) {
		auto *item = static_cast<FolderItem *>(child->data);
		if (item) {
			if (item->unread > 0 || is_nonempty_queue(item))
				*unread = TRUE;
			if (item->new_msgs > 0 || is_nonempty_queue(item))
				*new_msgs = TRUE;
		}
		scan_below(child, unread, new_msgs);
	}
}

// Copies the GNode tree with children in the same order. sort_children relies on that, since it
// pairs the two trees by position.
FolderTreeNode build_node(GNode *node)
{
	FolderTreeNode out{static_cast<FolderItem *>(node->data), {}};
	for (GNode *child = node->children; child; child = child->next)
		out.children.push_back(build_node(child));
	return out;
}

// The shown text of a node as the tree inserts it (before any moving).
std::string shown_text(GNode *node, gboolean display_unread_num)
{
	FolderRowInput in{static_cast<FolderItem *>(node->data), FALSE, FALSE, FALSE};
	if (!in.item)
		return std::string();
	// A leaf is never taken as collapsed, whatever its flag says, as it has no rows to hide.
	in.collapsed = in.item->collapsed && node->children;
	scan_below(node, &in.below_unread, &in.below_new);
	return folderview_row_look(in, display_unread_num).name;
}

// Both arguments must describe the same node with its children still in matching order. The keys
// come from the GNode side, the moves happen on the copy.
void sort_children(FolderTreeNode &tn, GNode *node, gboolean display_unread_num)
{
	// Siblings in byte order of their shown text, count suffix included.
	std::vector<std::pair<std::string, size_t>> keys;
	size_t i = 0;
	for (GNode *child = node->children; child; child = child->next, i++) {
		// Going down first is necessary: once the children are moved below, position i no longer
		// belongs to this child.
		sort_children(tn.children[i], child, display_unread_num);
		keys.emplace_back(shown_text(child, display_unread_num), i);
	}
	// Bytes decide, so "Work (10)" stands before "Work (9)" and "Zoo" before "art". Equal texts
	// keep the order they have in the folder's own tree.
	std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
		return strcmp(a.first.c_str(), b.first.c_str()) < 0;
	});
	std::vector<FolderTreeNode> sorted;
	sorted.reserve(keys.size());
	for (const auto &k : keys)
		sorted.push_back(std::move(tn.children[k.second]));
	tn.children = std::move(sorted);
}

// Depth-first search that takes the item out together with its whole subtree. The parent passed in
// is not compared itself, and without a match the output is left untouched.
bool detach(FolderTreeNode &parent, const FolderItem *item, FolderTreeNode *out)
{
	for (size_t i = 0; i < parent.children.size(); i++) {
		if (parent.children[i].item == item) {
			*out = std::move(parent.children[i]);
			parent.children.erase(parent.children.begin() + i);
			return true;
		}
		if (detach(parent.children[i], item, out))
			return true;
	}
	return false;
}

}  // namespace

// Works from its arguments alone, so sorting and drawing can share the same text. A null item gets
// the plain folder icons and empty texts.
FolderRowLook folderview_row_look(const FolderRowInput &in, gboolean display_unread_num)
{
	FolderRowLook look{};
	look.closed_icon = FOLDER_ICON_CLOSE;
	look.open_icon = FOLDER_ICON_OPEN;
	const FolderItem *item = in.item;
	if (!item)
		return look;

	std::string name;
	switch (item->stype) {
	case F_INBOX:
		name = _("Inbox");
		look.closed_icon = look.open_icon = FOLDER_ICON_INBOX;
		break;
	case F_OUTBOX:
		name = _("Outbox");
		look.closed_icon = look.open_icon = FOLDER_ICON_OUTBOX;
		break;
	case F_DRAFT:
		name = _("Draft");
		break;
	case F_QUEUE:
		name = _("Queue");
		look.closed_icon = look.open_icon = FOLDER_ICON_OUTBOX;
		break;
	case F_TRASH:
		name = _("Trash");
		look.closed_icon = look.open_icon = FOLDER_ICON_TRASH;
		break;
	default:
		name = item->name ? item->name : "";
		// Only a top row with a folder behind it names its kind: an MH root called "Mail" becomes
		// "Mail (MH)".
		if (!item->parent && item->folder) {
			switch (item->folder->type) {
			case F_MH: name += " (MH)"; break;
			case F_IMAP: name += " (IMAP4)"; break;
			case F_NEWS: name += " (News)"; break;
			default: break;
			}
		}
		break;
	}

	// Unread mail further down matters only while the row is collapsed; once opened, the rows
	// below show it themselves.
	gboolean hidden_unread = in.collapsed && in.below_unread;
	const char *plus = hidden_unread ? "+" : "";
	// The queue's total goes before its unread count. With 2 unread the row reads "Inbox (2)",
	// with more hidden below "Inbox (2+)", and with only hidden ones "Inbox (+)".
	if (display_unread_num && is_nonempty_queue(item)) {
		gchar *s = g_strdup_printf("%s (%d%s)", name.c_str(), item->total, plus);
		look.name = s;
		g_free(s);
	} else if (display_unread_num && item->unread > 0) {
		gchar *s = g_strdup_printf("%s (%d%s)", name.c_str(), item->unread, plus);
		look.name = s;
		g_free(s);
	} else if (display_unread_num && hidden_unread) {
		look.name = name + " (+)";
	} else {
		look.name = name;
	}

	if (!item->parent) {
		look.new_text = look.unread_text = look.total_text = "-";
	} else {
		look.new_text = std::to_string(item->new_msgs);
		look.unread_text = std::to_string(item->unread);
		look.total_text = std::to_string(item->total);
	}

	// Trash never stands out, and a queue does so as long as it holds anything. Other rows turn
	// bold for unread mail and coloured for new mail, their own or hidden below.
	if (item->stype == F_TRASH) {
		look.bold = look.colored = FALSE;
	} else if (item->stype == F_QUEUE) {
		look.bold = look.colored = item->total > 0;
	} else {
		look.bold = item->unread > 0 || hidden_unread;
		look.colored = item->new_msgs > 0 || (hidden_unread && in.below_new);
	}
	return look;
}

FolderTreeNode folderview_sorted_tree(Folder *folder, gboolean display_unread_num)
{
	if (!folder || !folder->node)
		return FolderTreeNode{nullptr, {}};

	FolderTreeNode root = build_node(folder->node);
	// Sorting comes before the special folders are moved, and the keys read the untouched GNode
	// tree. A collapsed parent therefore still sorts with the "+" it owes to an inbox below it.
	sort_children(root, folder->node, display_unread_num);

	size_t placed = 0;
	for (FolderItem *special :
	     {folder->inbox, folder->outbox, folder->draft, folder->queue, folder->trash}) {
		if (!special)
			continue;
		FolderTreeNode node{nullptr, {}};
		if (!detach(root, special, &node)) {
			g_warning("%s not found.\n", special->path ? special->path : "(null)");
			continue;
		}
		// Special folders go to the front of the root's children in list order. One that is unset
		// or not found does not advance the position: without a draft, the queue takes place 2
		// right after inbox and outbox.
		root.children.insert(root.children.begin() + placed, std::move(node));
		placed++;
	}
	return root;
}
