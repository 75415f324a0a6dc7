// The tree list's store: a GtkTreeStore that finds rows by path fast.
#include "widgets/gtksctree.h"

#include <cstdlib>
#include <vector>

// GtkTreeStore finds the n-th sibling and a row's position by walking the
// siblings, so on a flat list every path lookup costs up to the list's
// length, and GTK looks paths up for every row it selects or measures
// (selecting 100,000 rows took many seconds). This subclass keeps the last
// lookup of each depth and walks from there: runs over neighbouring rows
// cost a step each.

// Depths whose last lookup is kept; deeper rows are found by plain walking.
constexpr int STORE_CACHED_LEVELS = 8;

struct StoreCacheEntry {
	gboolean valid;
	gpointer parent; // user_data of the parent row, NULL for the top level
	GtkTreeIter child;
	gint index;
};

struct GtkSCTreeStore {
	GtkTreeStore parent;
	StoreCacheEntry cache[STORE_CACHED_LEVELS];
};

struct GtkSCTreeStoreClass {
	GtkTreeStoreClass parent_class;
};

static GtkTreeModelIface *store_parent_iface;

static void gtk_sctree_store_model_init(GtkTreeModelIface *iface);

G_DEFINE_TYPE_WITH_CODE(GtkSCTreeStore, gtk_sctree_store, GTK_TYPE_TREE_STORE,
			G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, gtk_sctree_store_model_init))

namespace {

GtkSCTreeStore *as_store(GtkTreeModel *model)
{
	return G_TYPE_CHECK_INSTANCE_CAST(model, gtk_sctree_store_get_type(), GtkSCTreeStore);
}

void store_forget(GtkSCTreeStore *store)
{
	for (auto &e : store->cache)
		e.valid = FALSE;
}

void store_on_inserted(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *, gpointer)
{
	store_forget(as_store(model));
}

void store_on_deleted(GtkTreeModel *model, GtkTreePath *, gpointer)
{
	store_forget(as_store(model));
}

void store_on_reordered(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *, gpointer, gpointer)
{
	store_forget(as_store(model));
}

gint store_depth(GtkTreeModel *model, GtkTreeIter *iter)
{
	gint depth = 0;
	GtkTreeIter cur = *iter, parent;
	while (store_parent_iface->iter_parent(model, &parent, &cur)) {
		cur = parent;
		depth++;
	}
	return depth;
}

// The n-th child of parent (NULL: top level), which lies at depth level.
gboolean store_nth(GtkTreeModel *model, GtkTreeIter *parent, gint level, gint n, GtkTreeIter *out)
{
	if (n < 0)
		return FALSE;
	GtkSCTreeStore *store = as_store(model);
	StoreCacheEntry *e = level < STORE_CACHED_LEVELS ? &store->cache[level] : nullptr;
	gpointer key = parent ? parent->user_data : nullptr;

	GtkTreeIter it;
	gint i;
	if (e && e->valid && e->parent == key && std::abs(n - e->index) < n) {
		it = e->child;
		i = e->index;
	} else {
		if (!store_parent_iface->iter_children(model, &it, parent))
			return FALSE;
		i = 0;
	}
	while (i < n) {
		if (!store_parent_iface->iter_next(model, &it))
			return FALSE;
		i++;
	}
	while (i > n) {
		if (!store_parent_iface->iter_previous(model, &it))
			return FALSE;
		i--;
	}
	if (e) {
		e->valid = TRUE;
		e->parent = key;
		e->child = it;
		e->index = n;
	}
	*out = it;
	return TRUE;
}

// The position of iter among its siblings; it lies at depth level.
gint store_position(GtkTreeModel *model, GtkTreeIter *iter, gpointer parent_key, gint level)
{
	GtkSCTreeStore *store = as_store(model);
	StoreCacheEntry *e = level < STORE_CACHED_LEVELS ? &store->cache[level] : nullptr;
	gboolean use = e && e->valid && e->parent == parent_key;

	// Walk back to the first sibling and, as far, forward: whichever meets
	// the remembered row first gives the position.
	GtkTreeIter back = *iter, fwd = *iter;
	gboolean fwd_ok = TRUE;
	gint k = 0, index;
	for (;;) {
		if (use && back.user_data == e->child.user_data) {
			index = e->index + k;
			break;
		}
		if (use && fwd_ok && fwd.user_data == e->child.user_data) {
			index = e->index - k;
			break;
		}
		if (!store_parent_iface->iter_previous(model, &back)) {
			index = k;
			break;
		}
		if (use && fwd_ok)
			fwd_ok = store_parent_iface->iter_next(model, &fwd);
		k++;
	}
	if (e) {
		e->valid = TRUE;
		e->parent = parent_key;
		e->child = *iter;
		e->index = index;
	}
	return index;
}

gboolean store_get_iter(GtkTreeModel *model, GtkTreeIter *iter, GtkTreePath *path)
{
	gint depth = gtk_tree_path_get_depth(path);
	gint *indices = gtk_tree_path_get_indices(path);
	if (depth <= 0)
		return FALSE;
	GtkTreeIter parent, cur;
	for (gint level = 0; level < depth; level++) {
		if (!store_nth(model, level ? &parent : nullptr, level, indices[level], &cur))
			return FALSE;
		parent = cur;
	}
	*iter = cur;
	return TRUE;
}

GtkTreePath *store_get_path(GtkTreeModel *model, GtkTreeIter *iter)
{
	gint depth = store_depth(model, iter);
	std::vector<GtkTreeIter> chain(depth + 1);
	chain[depth] = *iter;
	for (gint level = depth; level > 0; level--)
		store_parent_iface->iter_parent(model, &chain[level - 1], &chain[level]);

	GtkTreePath *path = gtk_tree_path_new();
	for (gint level = 0; level <= depth; level++) {
		gpointer key = level ? chain[level - 1].user_data : nullptr;
		gtk_tree_path_append_index(path, store_position(model, &chain[level], key, level));
	}
	return path;
}

gboolean store_iter_nth_child(GtkTreeModel *model, GtkTreeIter *iter, GtkTreeIter *parent, gint n)
{
	gint level = parent ? store_depth(model, parent) + 1 : 0;
	return store_nth(model, parent, level, n, iter);
}

} // namespace

static void gtk_sctree_store_model_init(GtkTreeModelIface *iface)
{
	store_parent_iface = static_cast<GtkTreeModelIface *>(g_type_interface_peek_parent(iface));
	iface->get_iter = store_get_iter;
	iface->get_path = store_get_path;
	iface->iter_nth_child = store_iter_nth_child;
}

static void gtk_sctree_store_class_init(GtkSCTreeStoreClass *)
{
}

static void gtk_sctree_store_init(GtkSCTreeStore *store)
{
	store_forget(store);
	// Connected before any view, so the cache is forgotten before a view
	// looks at the changed rows.
	g_signal_connect(store, "row-inserted", G_CALLBACK(store_on_inserted), nullptr);
	g_signal_connect(store, "row-deleted", G_CALLBACK(store_on_deleted), nullptr);
	g_signal_connect(store, "rows-reordered", G_CALLBACK(store_on_reordered), nullptr);
}

GtkTreeStore *gtk_sctree_store_new(gint n_columns, GType *types)
{
	GtkTreeStore *store = GTK_TREE_STORE(g_object_new(gtk_sctree_store_get_type(), nullptr));
	gtk_tree_store_set_column_types(store, n_columns, types);
	return store;
}
