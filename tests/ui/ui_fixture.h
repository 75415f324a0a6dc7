#pragma once
// Shared pieces of the main window and folder tree tests: a private home
// with the default settings, stores built in memory, and a stand-in for the
// message list so that the state bits and refused openings can be driven.

#include "base/prefs_common.h"
#include "mail/account.h"
#include "mail/folder.h"
#include "support/testhome.h"
#include "ui/folderview.h"
#include "ui/mainwindow.h"
#include "widgets/dialog_driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace uitest {

using dialogtest::pump;

// What the stand-in message list reports and what was asked of it.
struct FakeSummary {
	int selection = SELECTION_EMPTY_LIST;
	FolderItem *folder = nullptr;
	gboolean msg_shown = TRUE;
	std::vector<FolderItem *> refuse;  // summary_show answers FALSE for these
	std::vector<FolderItem *> shown;   // every summary_show call
	int redisplays = 0;
};

inline FakeSummary &fake_summary()
{
	static FakeSummary fs;
	return fs;
}

inline SummaryView *fake_summary_view()
{
	return reinterpret_cast<SummaryView *>(&fake_summary());
}

inline void install_fake_summary(MainWindow *mainwin)
{
	static const MainWindowPaneOps ops = {
		.summary_get_selection_type = [](SummaryView *) { return fake_summary().selection; },
		.summary_get_current_folder = [](SummaryView *) { return fake_summary().folder; },
		.summary_msg_is_shown = [](SummaryView *) { return fake_summary().msg_shown; },
		.summary_show = [](SummaryView *, FolderItem *item, gboolean) -> gboolean {
			FakeSummary &fs = fake_summary();
			fs.shown.push_back(item);
			for (FolderItem *r : fs.refuse)
				if (r == item)
					return FALSE;
			fs.folder = item;
			return TRUE;
		},
		.summary_write_cache = nullptr,
		.summary_redisplay_msg = [](SummaryView *) { fake_summary().redisplays++; },
		.summary_pass_key_press_event = nullptr,
		.summary_has_focus = nullptr,
		.summary_grab_focus = nullptr,
		.messageview_set_header_visibility = nullptr,
	};
	main_window_set_pane_ops(&ops);
	mainwin->summaryview = fake_summary_view();
	mainwin->folderview->summaryview = fake_summary_view();
}

// Counts what the stand-in MH back-end was asked to do.
struct FakeBackend {
	int create_tree_result = 0;
	int create_tree_calls = 0;
	int scan_tree_calls = 0;
	std::vector<FolderItem *> emptied;
	std::vector<FolderItem *> scanned;
};

inline FakeBackend &fake_backend()
{
	static FakeBackend fb;
	return fb;
}

inline void register_fake_mh(void)
{
	FolderClass klass{};
	klass.create_tree = [](Folder *f) {
		fake_backend().create_tree_calls++;
		if (fake_backend().create_tree_result == 0) {
			auto *inbox = folder_item_new("inbox", "inbox");
			inbox->stype = F_INBOX;
			folder_item_append(static_cast<FolderItem *>(f->node->data), inbox);
			f->inbox = inbox;
		}
		return fake_backend().create_tree_result;
	};
	klass.scan_tree = [](Folder *f) { fake_backend().scan_tree_calls++; };
	klass.remove_all_msg = [](Folder *, FolderItem *item) {
		fake_backend().emptied.push_back(item);
		item->total = item->unread = item->new_msgs = 0;
		return 0;
	};
	klass.scan = [](Folder *, FolderItem *item) {
		fake_backend().scanned.push_back(item);
		item->last_num = item->total;
	};
	folder_register_class(F_MH, &klass);
}

struct ItemSpec {
	const char *path;  // "a/b": appended under the item of "a"
	SpecialFolderItemType stype;
	int new_msgs, unread, total;
	bool collapsed;
};

// A store with the listed folders (parents listed before children), its
// special folders set from their types, added to the folder list.
inline Folder *make_store(FolderType type, const char *name, const char *path,
			  const std::vector<ItemSpec> &items)
{
	Folder *folder = folder_new(type, name, path);
	std::map<std::string, FolderItem *> by_path;
	for (const ItemSpec &s : items) {
		std::string p = s.path;
		size_t slash = p.rfind('/');
		FolderItem *parent = slash == std::string::npos
					     ? static_cast<FolderItem *>(folder->node->data)
					     : by_path.at(p.substr(0, slash));
		std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
		FolderItem *item = folder_item_new(base.c_str(), s.path);
		item->stype = s.stype;
		item->new_msgs = s.new_msgs;
		item->unread = s.unread;
		item->total = s.total;
		item->collapsed = s.collapsed;
		folder_item_append(parent, item);
		by_path[p] = item;
		switch (s.stype) {
		case F_INBOX: folder->inbox = item; break;
		case F_OUTBOX: folder->outbox = item; break;
		case F_DRAFT: folder->draft = item; break;
		case F_QUEUE: folder->queue = item; break;
		case F_TRASH: folder->trash = item; break;
		default: break;
		}
	}
	folder_add(folder);
	return folder;
}

inline FolderItem *find_item(Folder *folder, const char *path)
{
	struct Find {
		const char *path;
		FolderItem *found;
	} f{path, nullptr};
	g_node_traverse(folder->node, G_PRE_ORDER, G_TRAVERSE_ALL, -1,
			[](GNode *node, gpointer data) -> gboolean {
				auto *f = static_cast<Find *>(data);
				auto *item = static_cast<FolderItem *>(node->data);
				if (item && item->path && !strcmp(item->path, f->path)) {
					f->found = item;
					return TRUE;
				}
				return FALSE;
			},
			&f);
	return f.found;
}

// A private home with the default settings and no stores or accounts.
class UiTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		prefs_common_read_config();
		fake_summary() = FakeSummary{};
		fake_backend() = FakeBackend{};
	}
	void TearDown() override
	{
		while (GList *l = folder_get_list())
			folder_destroy(static_cast<Folder *>(l->data));
		main_window_set_pane_ops(nullptr);
		TestHome::TearDown();
	}
};

// The rows of the first folder view: (depth, shown name), pre-order.
inline std::vector<std::pair<int, std::string>> tree_rows(FolderView *fv)
{
	std::vector<std::pair<int, std::string>> rows;
	GtkTreeModel *model = GTK_TREE_MODEL(fv->store);
	struct Walk {
		static void run(GtkTreeModel *model, GtkTreeIter *parent, int depth,
				std::vector<std::pair<int, std::string>> *rows)
		{
			GtkTreeIter it;
			if (!gtk_tree_model_iter_children(model, &it, parent))
				return;
			do {
				gchar *name = nullptr;
				gtk_tree_model_get(model, &it, FOLDER_COL_NAME, &name, -1);
				rows->emplace_back(depth, name ? name : "");
				g_free(name);
				run(model, &it, depth + 1, rows);
			} while (gtk_tree_model_iter_next(model, &it));
		}
	};
	Walk::run(model, nullptr, 0, &rows);
	return rows;
}

}  // namespace uitest
