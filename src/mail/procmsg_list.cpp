// Operations on lists of messages: number and destination tables, message
// files, the reply tree, moving and copying in runs by destination, the
// trash, the send queue and printing.
#include "mail/procmsg.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/utils.h"
#include "mail/folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// All hooks are null until procmsg_set_hooks is called, so each use tests its pointer first.
ProcmsgHooks hooks;

// Counter of the print scratch files of this run.
guint print_id = 0;

// Union-find over the top-level sub-trees of the reply tree: each node
// points towards the top-level node whose sub-tree holds it, so the second
// pass can tell in near-constant time whether a move would make a cycle.
struct TopFinder {
	// A top-level node points to itself; a reply points to its parent, or higher up once a search
	// has shortened the path.
	std::unordered_map<GNode *, GNode *> up;

	// With a pointing to b and b to c, find(a) returns c and leaves a pointing straight to c. A
	// node without an entry is its own top.
	GNode *find(GNode *node)
	{
		GNode *top = node;
		for (;;) {
			auto it = up.find(top);
			if (it == up.end() || it->second == top)
				break;
			top = it->second;
		}
		// Path compression.
		while (node != top) {
			auto it = up.find(node);
			if (it == up.end())
				break;
			GNode *next = it->second;
			it->second = top;
			node = next;
		}
		return top;
	}
};

// Hands over each run of neighbours with the same destination as one batch, so destinations A A B
// A make three calls. Messages without a destination are skipped and don't break a run.
void move_or_copy(GSList *mlist, bool move)
{
	if (!mlist)
		return;
	GHashTable *dests = procmsg_to_folder_hash_table_create(mlist);
	if (!dests)
		return;
	folder_item_scan_foreach(dests);
	g_hash_table_destroy(dests);

	GSList *batch = nullptr;
	FolderItem *dest = nullptr;
	auto hand_over = [&]() {
		if (batch && dest) {
			// The batch was built by prepending, so this restores the order of the list.
			batch = g_slist_reverse(batch);
			if (move)
				folder_item_move_msgs_with_dest(dest, batch);
			else
				folder_item_copy_msgs_with_dest(dest, batch);
		}
		// Only the cells go; the messages still belong to the caller's list.
		g_slist_free(batch);
		batch = nullptr;
	};
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (!msginfo || !msginfo->to_folder)
			continue;
		if (msginfo->to_folder != dest) {
			hand_over();
			dest = msginfo->to_folder;
		}
		batch = g_slist_prepend(batch, msginfo);
	}
	// No change of destination follows the last run, so it is handed over here.
	hand_over();
}

// A missing header counts as success, which keeps the chain of calls in procmsg_print_message
// going.
bool write_checked(FILE *fp, const char *label, const char *value)
{
	if (!value)
		return true;
	return fprintf(fp, "%s: %s\n", label, value) >= 0;
}

}  // namespace

// The struct is copied, so the caller's need not live on; null clears all hooks.
void procmsg_set_hooks(const ProcmsgHooks *h)
{
	hooks = h ? *h : ProcmsgHooks{};
}

GHashTable *procmsg_msg_hash_table_create(GSList *mlist)
{
	if (!mlist)
		return nullptr;
	GHashTable *table = g_hash_table_new(g_direct_hash, g_direct_equal);
	procmsg_msg_hash_table_append(table, mlist);
	return table;
}

// The table borrows the messages and must not be used after they are freed. When two share a
// number, the later one replaces the earlier.
void procmsg_msg_hash_table_append(GHashTable *msg_table, GSList *mlist)
{
	return_if_fail(msg_table != NULL);
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (msginfo)
			g_hash_table_insert(msg_table, GUINT_TO_POINTER(msginfo->msgnum), msginfo);
	}
}

// Serves as a set of destinations: the key is the folder and the value just the last message bound
// for it. If no message has a destination the table is empty, not null.
GHashTable *procmsg_to_folder_hash_table_create(GSList *mlist)
{
	if (!mlist)
		return nullptr;
	GHashTable *table = g_hash_table_new(g_direct_hash, g_direct_equal);
	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		if (msginfo && msginfo->to_folder)
			g_hash_table_insert(table, msginfo->to_folder, msginfo);
	}
	return table;
}

// A path set on the message wins; otherwise it is the folder's directory and the number, as in
// dir/42. The caller frees the result.
char *procmsg_get_message_file_path(MsgInfo *msginfo)
{
	return_val_if_fail(msginfo != NULL, nullptr);
	if (msginfo->file_path)
		return g_strdup(msginfo->file_path);
	return_val_if_fail(msginfo->folder != NULL, nullptr);
	char *dir = folder_item_get_path(msginfo->folder);
	if (!dir)
		return nullptr;
	char *path = g_strdup_printf("%s%c%u", dir, G_DIR_SEPARATOR, msginfo->msgnum);
	g_free(dir);
	return path;
}

char *procmsg_get_message_file(MsgInfo *msginfo)
{
	return_val_if_fail(msginfo != NULL, nullptr);
	char *file = msginfo->folder ? folder_item_fetch_msg(msginfo->folder, (gint)msginfo->msgnum)
				     : nullptr;
	if (!file)
		log_warning(_("can't fetch message %d\n"), (int)msginfo->msgnum);
	return file;
}

// For a queued message the stream is returned past the queue's block, so readers start at the
// message itself. If no empty line is found it stands at the end of the file.
FILE *procmsg_open_message(MsgInfo *msginfo)
{
	return_val_if_fail(msginfo != NULL, nullptr);
	char *path = procmsg_get_message_file_path(msginfo);
	if (!path)
		return nullptr;
	FILE *fp = fopen(path, "rb");
	if (!fp) {
		FILE_OP_ERROR(path, "fopen");
		g_free(path);
		return nullptr;
	}
	g_free(path);

	if (MSG_IS_QUEUED(msginfo->flags)) {
		// Past the queue's own block, up to and including its empty line.
		bool at_line_start = true;
		int c;
		while ((c = getc(fp)) != EOF) {
			if (at_line_start && (c == '\r' || c == '\n')) {
				if (c == '\r') {
					// A CR alone also counts as an empty line: an LF after it is swallowed, and
					// any other character is put back as the first of the message.
					int next = getc(fp);
					if (next != '\n' && next != EOF)
						ungetc(next, fp);
				}
				break;
			}
			at_line_start = c == '\n';
		}
	}
	return fp;
}

// A message that has changed counts as absent, just like one without a folder.
gboolean procmsg_msg_exist(MsgInfo *msginfo)
{
	if (!msginfo || !msginfo->folder)
		return FALSE;
	return !folder_item_is_msg_changed(msginfo->folder, msginfo);
}

// The first pass hangs each reply under a parent already seen, and the second moves the replies
// that came first. The root holds no message. The nodes and the id table borrow the messages,
// which must outlive the tree.
GNode *procmsg_get_thread_tree(GSList *mlist)
{
	GNode *root = g_node_new(nullptr);
	GHashTable *id_table = g_hash_table_new(g_str_hash, g_str_equal);
	std::unordered_map<GNode *, GNode *> last_child;
	TopFinder tops;

	for (GSList *cur = mlist; cur; cur = cur->next) {
		auto *msginfo = static_cast<MsgInfo *>(cur->data);
		GNode *parent = msginfo->inreplyto
			? static_cast<GNode *>(g_hash_table_lookup(id_table, msginfo->inreplyto))
			: nullptr;
		GNode *node;
		if (!parent) {
			node = g_node_prepend_data(root, msginfo);
			tops.up[node] = node;
		} else {
			// g_node_append walks all siblings; keep the last child instead.
			node = g_node_new(msginfo);
			auto it = last_child.find(parent);
			g_node_insert_after(parent, it == last_child.end() ? nullptr : it->second, node);
			last_child[parent] = node;
			tops.up[node] = parent;
		}
		// The first message with an id keeps it, so replies to a duplicated id gather under the
		// first.
		if (msginfo->msgid && !g_hash_table_lookup(id_table, msginfo->msgid))
			g_hash_table_insert(id_table, msginfo->msgid, node);
	}

	// Replies that came before their parent in the list.
	GNode *next;
	for (GNode *child = root->children; child; child = next) {
		// Taken before the move, which changes the child's own links.
		next = child->next;
		auto *msginfo = static_cast<MsgInfo *>(child->data);
		if (!msginfo->inreplyto)
			continue;
		// If A replies to B and B to A, the first pass puts B under A. Here A finds B as its
		// parent, but the top of B is A itself, so A stays where it is.
		auto *parent = static_cast<GNode *>(g_hash_table_lookup(id_table, msginfo->inreplyto));
		if (!parent || parent == child)
			continue;
		// A target inside the child's own sub-tree would detach both.
		if (tops.find(parent) == child)
			continue;
		g_node_unlink(child);
		g_node_prepend(parent, child);
		// Recorded at once, so that the cycle test for later children takes this move into
		// account.
		tops.up[child] = parent;
	}

	g_hash_table_destroy(id_table);
	return root;
}

void procmsg_move_messages(GSList *mlist)
{
	move_or_copy(mlist, true);
}

void procmsg_copy_messages(GSList *mlist)
{
	move_or_copy(mlist, false);
}

void procmsg_empty_trash(void)
{
	for (GList *cur = folder_get_list(); cur; cur = cur->next) {
		auto *folder = static_cast<Folder *>(cur->data);
		if (folder->trash)
			folder_item_remove_all_msg(folder->trash);
	}
}

// Tries every number up to last_num; one failure doesn't stop the rest but makes the result -1.
gint procmsg_send_queue(void)
{
	FolderItem *queue = folder_get_default_queue();
	return_val_if_fail(queue != NULL, -1);

	folder_item_scan(queue);
	if (queue->last_num < 0)
		return -1;
	if (queue->last_num == 0)
		return 0;

	gint ret = 0;
	for (gint i = 1; i <= queue->last_num; i++) {
		char *file = folder_item_fetch_msg(queue, i);
		// Numbers may have gaps, so a message that can't be fetched is passed over and doesn't
		// count as a failure.
		if (!file)
			continue;
		// Without a hook each message counts as failed and stays in the queue.
		gint sent = hooks.send_message_queue ? hooks.send_message_queue(file) : -1;
		g_free(file);
		if (sent < 0) {
			log_warning(_("Sending queued message %d failed.\n"), i);
			ret = -1;
		} else {
			folder_item_remove_msg(queue, i);
		}
	}
	return ret;
}

// Accepts exactly one percent sign, and it must begin %s: "lpr %s" passes, while "lpr", "lpr %d"
// and "lpr %s %s" do not.
gboolean procmsg_print_cmdline_is_valid(const char *cmdline)
{
	if (!cmdline)
		return FALSE;
	const char *p = strchr(cmdline, '%');
	return p && p[1] == 's' && !strchr(p + 2, '%');
}

// Writes the headers and the text to a scratch file and starts the print command on it. The file
// is left behind on success, since the command runs on its own and may not have read it yet.
void procmsg_print_message(MsgInfo *msginfo, const char *cmdline)
{
	return_if_fail(msginfo != NULL);

	FILE *textfp = hooks.get_first_text_content ? hooks.get_first_text_content(msginfo) : nullptr;
	if (!textfp) {
		log_warning(_("Can't get text part\n"));
		return;
	}

	// The design's name, made unique: the scratch directory outlives runs.
	char *templ = g_strdup_printf("%s%cprinttmp.%08x.XXXXXX", get_mime_tmp_dir(),
				      G_DIR_SEPARATOR, print_id++);
	make_dir_hier(get_mime_tmp_dir());
	// Replaces the X's in templ, which from here on holds the real file name.
	int fd = mkostemp(templ, O_CLOEXEC);
	FILE *prfp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
	if (!prfp) {
		FILE_OP_ERROR(templ, "fopen");
		if (fd >= 0) {
			close(fd);
			unlink(templ);
		}
		fclose(textfp);
		g_free(templ);
		return;
	}

	bool ok = write_checked(prfp, "Date", msginfo->date) &&
		  write_checked(prfp, "From", msginfo->from) &&
		  write_checked(prfp, "To", msginfo->to) &&
		  write_checked(prfp, "Newsgroups", msginfo->newsgroups) &&
		  write_checked(prfp, "Subject", msginfo->subject) && fputc('\n', prfp) != EOF;
	char buf[BUFFSIZE];
	size_t n;
	while (ok && (n = fread(buf, 1, sizeof buf, textfp)) > 0)
		ok = fwrite(buf, 1, n, prfp) == n;
	fclose(textfp);
	// Buffered text may reach the disk only now, so a full disk can first show up in this close.
	if (fclose(prfp) != 0)
		ok = false;
	if (!ok) {
		FILE_OP_ERROR(templ, "fwrite");
		unlink(templ);
		g_free(templ);
		return;
	}

	// A null or empty command falls back to lpr without a warning.
	if (cmdline && *cmdline && !procmsg_print_cmdline_is_valid(cmdline))
		log_warning(_("Print command line is invalid: `%s'\n"), cmdline);
	if (!procmsg_print_cmdline_is_valid(cmdline))
		cmdline = "lpr %s";

	// The command is split before the path is put in, so the split never sees blanks in the path.
	char **argv = cmdline_split(cmdline);
	const char *data[] = {templ};
	argv = cmdline_subst(argv, data, 1);
	if (argv && argv[0])
		execute_async(argv);
	g_strfreev(argv);
	g_free(templ);
}
