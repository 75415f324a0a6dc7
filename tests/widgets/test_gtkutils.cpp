/*
 * Exercises the gtkut helpers against live GTK widgets, models and text buffers, mostly by calling
 * a helper and then reading the result back through plain GTK calls. Tests that depend on mapping,
 * drawing or scrolling show a real toplevel window and let events run through wait_mapped() or
 * settle() before they look. Tree and list tests share list_view(), which displays column 0 of
 * whatever model it gets; the GtkutTree fixture builds a small partly expanded tree on it, and
 * edge_view() a long scrollable list. Bad arguments are checked with a CriticalCatcher, whose
 * expected strings are assertion texts, so renaming a checked parameter in a helper also means
 * changing the string here.
 */
#include "widgets/gtkutils.h"

#include "dialog_driver.h"

#include <string>
#include <vector>

using namespace dialogtest;

namespace {

// Checks the bbox, the button pointers and the labels together: each button is given as a pointer
// to fill and the label that goes with it, and a null pointer leaves that button out.
TEST(GtkutButtonSet, MakesTheGivenButtonsInOrder)
{
	GtkWidget *bbox = nullptr, *b1 = nullptr, *b2 = nullptr, *b3 = nullptr;
	gtkut_button_set_create(&bbox, &b1, "Yes", &b2, "No", &b3, "Cancel");
	ASSERT_NE(bbox, nullptr);
	// New widgets carry a floating reference. Sinking it makes the test the owner, so the later
	// unref releases the box together with the buttons inside it.
	g_object_ref_sink(bbox);
	// The box itself comes back hidden although its buttons are already shown, so a caller has to
	// show the box.
	EXPECT_FALSE(gtk_widget_get_visible(bbox));
	std::vector<std::string> labels;
	for (GtkWidget *b : find_all(bbox, GTK_TYPE_BUTTON)) {
		labels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
		EXPECT_TRUE(gtk_widget_get_visible(b));
		EXPECT_TRUE(gtk_widget_get_can_default(b));
	}
	EXPECT_EQ(labels, (std::vector<std::string>{"Yes", "No", "Cancel"}));
	// Comparing pointers, not labels, proves that the third output argument refers to the third
	// button packed.
	EXPECT_EQ(find_all(bbox, GTK_TYPE_BUTTON)[2], b3);
	EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(bbox)), GTK_BUTTONBOX_END);
	EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(bbox)), 5);
	g_object_unref(bbox);

	// Only the buttons asked for.
	bbox = nullptr;
	b1 = nullptr;
	// The second button has a label but a null pointer. The pointer decides, so "unused" produces
	// no button and the box holds one.
	gtkut_button_set_create(&bbox, &b1, "OK", nullptr, "unused", nullptr, nullptr);
	g_object_ref_sink(bbox);
	EXPECT_EQ(find_all(bbox, GTK_TYPE_BUTTON).size(), 1u);
	g_object_unref(bbox);

	CriticalCatcher critical;
	gtkut_button_set_create(&bbox, nullptr, "OK", nullptr, nullptr, nullptr, nullptr);
	gtkut_button_set_create(nullptr, &b1, "OK", nullptr, nullptr, nullptr, nullptr);
	// The bbox and the first button are mandatory, unlike the second and third button, where null
	// is an accepted way to say "none".
	EXPECT_TRUE(critical.saw("button1 != NULL"));
	EXPECT_TRUE(critical.saw("bbox != NULL"));
}

// Each 8-bit channel of 0xRRGGBB is expected as channel / 255 with alpha fixed at 1. For 0x804020
// red is 0x80 = 128, so 128 / 255, or about 0.502.
TEST(GtkutColor, EachChannelScalesToFull)
{
	struct Case {
		gint rgb;
		double r, g, b;
	} cases[] = {
		{0x000000, 0, 0, 0},
		{0xffffff, 1, 1, 1},
		{0xff0000, 1, 0, 0},
		{0x0000ff, 0, 0, 1},
		{0x804020, 0x80 / 255.0, 0x40 / 255.0, 0x20 / 255.0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.rgb);
		GdkRGBA color;
		gtkut_convert_int_to_gdk_color(c.rgb, &color);
		EXPECT_DOUBLE_EQ(color.red, c.r);
		EXPECT_DOUBLE_EQ(color.green, c.g);
		EXPECT_DOUBLE_EQ(color.blue, c.b);
		// Rounding with + 0.5 before the cast keeps a product just under a whole number from being
		// cut down by one. For red 128, 128 / 255 * 65535 gives 32896, which is 128 * 257.
		EXPECT_DOUBLE_EQ(color.alpha, 1.0);
		// Stored back as 16-bit components, a channel c is c * 257.
		EXPECT_EQ((int)(color.red * 65535 + 0.5), ((c.rgb >> 16) & 0xff) * 257);
	}
	CriticalCatcher critical;
	gtkut_convert_int_to_gdk_color(0, nullptr);
	EXPECT_TRUE(critical.saw("color != NULL"));
}

// Measures the sample "Abcdef" independently with Pango and expects the helper to return that
// pixel width divided by its 6 bytes, rounded down by integer division. A sample width of 50 would
// give 8.
TEST(GtkutFont, WidthIsTheSampleWidthPerByte)
{
	GtkWidget *label = gtk_label_new("");
	g_object_ref_sink(label);
	PangoFontDescription *mono = pango_font_description_from_string("Monospace 10");
	PangoLayout *layout = gtk_widget_create_pango_layout(label, "Abcdef");
	pango_layout_set_font_description(layout, mono);
	int w = 0;
	pango_layout_get_pixel_size(layout, &w, nullptr);
	EXPECT_GT(w, 0);
	EXPECT_EQ(gtkut_get_font_width(label, mono), w / 6);
	// A null font description is allowed and still yields a usable width.
	EXPECT_GT(gtkut_get_font_width(label, nullptr), 0);
	g_object_unref(layout);
	pango_font_description_free(mono);
	g_object_unref(label);
}

// Starts with an old item and typed text, so the test can tell replacing from appending and can
// see whether the entry's text survives the change of items.
TEST(GtkutCombo, ItemsAreReplacedAndTheEntryKept)
{
	GtkWidget *combo = gtk_combo_box_text_new_with_entry();
	g_object_ref_sink(combo);
	gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "old");
	gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))), "typed");
	gtkut_combo_set_items(combo, "and", "or", nullptr);
	GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
	std::vector<std::string> items;
	GtkTreeIter iter;
	// Walks the model directly because the order of the items matters. gtk_tree_model_get() hands
	// out a newly allocated string, which is freed once it has been copied into the vector.
	for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
	     ok = gtk_tree_model_iter_next(model, &iter)) {
		gchar *s = nullptr;
		gtk_tree_model_get(model, &iter, 0, &s, -1);
		items.push_back(s);
		g_free(s);
	}
	EXPECT_EQ(items, (std::vector<std::string>{"and", "or"}));
	EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo)))), "typed");

	CriticalCatcher critical;
	gtkut_combo_set_items(combo, nullptr, nullptr);
	EXPECT_TRUE(critical.saw("str1 != NULL"));
	// The null first string must be turned down before the list is cleared, so the two items set
	// earlier are still there.
	EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
	g_object_unref(combo);
}

// The entry sits two levels below the container it is removed from, so the helper has to look
// through the removed widget's descendants, not only at the widget itself.
TEST(GtkutContainer, RemovedEntriesGiveUpThePrimarySelection)
{
	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	GtkWidget *inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
	GtkWidget *entry = gtk_entry_new();
	gtk_container_add(GTK_CONTAINER(window), outer);
	gtk_container_add(GTK_CONTAINER(outer), inner);
	gtk_container_add(GTK_CONTAINER(inner), entry);
	gtk_widget_show_all(window);
	pump();
	gtk_entry_set_text(GTK_ENTRY(entry), "selected text");
	// Selecting text in an entry on a realized window makes the entry the owner of the PRIMARY
	// selection. That is why the window is shown first.
	gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
	pump();
	GtkClipboard *primary = gtk_widget_get_clipboard(entry, GDK_SELECTION_PRIMARY);
	// Ownership is asserted before the removal; without it the later inequality would also hold if
	// the entry had never owned the selection.
	ASSERT_EQ(gtk_clipboard_get_owner(primary), G_OBJECT(entry));

	// Removal drops the container's reference. This extra one keeps inner and its entry alive for
	// the checks that follow, and is given back afterwards.
	g_object_ref(inner);  // kept, as a layout change keeps its panes
	gtkut_container_remove(GTK_CONTAINER(outer), inner);
	EXPECT_NE(gtk_clipboard_get_owner(primary), G_OBJECT(entry));
	EXPECT_EQ(gtk_widget_get_parent(inner), nullptr);
	g_object_unref(inner);
	gtk_widget_destroy(window);
}

// Waits for mapping by polling, at most 100 rounds with a 2 ms sleep in each, about 200 ms plus
// the time spent in pump(). It returns without an error if the widget never gets mapped, so
// callers find out through their own checks. The last pump() handles what the mapping itself has
// queued.
void wait_mapped(GtkWidget *w)
{
	for (int i = 0; i < 100 && !gtk_widget_get_mapped(w); i++) {
		pump();
		g_usleep(2000);
	}
	pump();
}

// A negative x is expected to become 0, and an x past the right edge to lose one screen width: on
// a screen 1000 wide, 1020 comes back as 20. A position already on the screen, such as 100, is
// unchanged, and so is y.
TEST(GtkutWindow, PositionComesBackOntoTheScreen)
{
	int screen_w = gdk_screen_get_width(gdk_screen_get_default());
	struct Case {
		int x;
		int expected;
	} cases[] = {{-5, 0}, {screen_w + 20, 20}, {100, 100}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.x);
		GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		gtk_window_set_default_size(GTK_WINDOW(window), 50, 50);
		gtk_window_move(GTK_WINDOW(window), c.x, 30);
		gtk_widget_show(window);
		wait_mapped(window);
		// Starting from -1 makes an output that was never written fail the comparisons below.
		int x = -1, y = -1;
		gtkut_widget_get_uposition(window, &x, &y);
		EXPECT_EQ(x, c.expected);
		EXPECT_EQ(y, 30);
		gtk_widget_destroy(window);
	}
	CriticalCatcher critical;
	GtkWidget *unrealized = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	int x = 7;
	gtkut_widget_get_uposition(unrealized, &x, nullptr);
	// On an unrealized window the helper logs a critical and leaves the caller's value as it was.
	EXPECT_EQ(x, 7);
	EXPECT_FALSE(critical.messages.empty());
	gtk_widget_destroy(unrealized);
}

// Counts draws of the widget it is connected to. Returning FALSE lets the widget's own drawing go
// ahead; TRUE would stop the signal there.
gboolean count_draw(GtkWidget *, cairo_t *, gpointer data)
{
	++*static_cast<int *>(data);
	return FALSE;
}

TEST(GtkutWindow, WaitForDrawReturnsOnceDrawnOrAtOnceWhenNotDrawable)
{
	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	GtkWidget *label = gtk_label_new("Scanning folder...");
	gtk_container_add(GTK_CONTAINER(window), label);
	int draws = 0;
	g_signal_connect(label, "draw", G_CALLBACK(count_draw), &draws);

	// Hidden: nothing to wait for.
	gint64 start = g_get_monotonic_time();
	gtkut_widget_wait_for_draw(label);
	EXPECT_EQ(draws, 0);
	gtkut_widget_wait_for_draw(nullptr);

	gtk_widget_show_all(window);
	wait_mapped(label);
	// Showing the window may already have drawn the label, so the test compares with the count at
	// this point, not with zero. The new text then queues the redraw that the helper waits for.
	int before = draws;
	gtk_label_set_text(GTK_LABEL(label), "Scanning folder inbox...");
	gtkut_widget_wait_for_draw(label);
	EXPECT_GT(draws, before);

	// Visible but unmapped, as an iconified window: no stall.
	gtk_widget_unmap(window);
	pump();
	start = g_get_monotonic_time();
	gtkut_widget_wait_for_draw(label);
	// g_get_monotonic_time() counts microseconds, hence the factor 1000 on the millisecond limit.
	// The factor 2 leaves room for a slow machine while still catching a wait that does not end.
	EXPECT_LT(g_get_monotonic_time() - start, (gint64)GTKUT_WAIT_FOR_DRAW_MAX_MS * 1000 * 2);
	gtk_widget_destroy(window);
}

// Builds a one-column store with the texts "row 0" to "row n-1". The caller owns the returned
// reference. Position -1 appends, and the store copies each string, so the temporary can be freed
// at once.
GtkListStore *numbered_list(int n)
{
	GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
	for (int i = 0; i < n; i++) {
		gchar *s = g_strdup_printf("row %d", i);
		gtk_list_store_insert_with_values(store, nullptr, -1, 0, s, -1);
		g_free(s);
	}
	return store;
}

// Shows column 0 of the model as text, for a list or a tree store alike. The view takes its own
// reference on the model, so callers may drop theirs. It is returned floating: put it in a
// container or sink it.
GtkWidget *list_view(GtkTreeModel *model)
{
	GtkWidget *view = gtk_tree_view_new_with_model(model);
	gtk_tree_view_append_column(GTK_TREE_VIEW(view),
				    gtk_tree_view_column_new_with_attributes(
					    "Subject", gtk_cell_renderer_text_new(), "text", 0, nullptr));
	return view;
}

// Returns the top-level index of the cursor, or -1 when there is no cursor. Only the first index
// of the path is read, which is enough for a flat list; in a tree a child would report its top
// ancestor's index.
int cursor_row(GtkTreeView *view)
{
	GtkTreePath *path = nullptr;
	gtk_tree_view_get_cursor(view, &path, nullptr);
	if (!path)
		return -1;
	int row = gtk_tree_path_get_indices(path)[0];
	gtk_tree_path_free(path);
	return row;
}

// GTK binds these keys itself; ours replace them, so a press moves one row,
// not two.
TEST(GtkutBindings, ControlNAndPMoveOneRow)
{
	gtkut_widget_init();
	GtkListStore *store = numbered_list(5);
	GtkWidget *view = list_view(GTK_TREE_MODEL(store));
	g_object_unref(store);
	GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	gtk_container_add(GTK_CONTAINER(window), view);
	gtk_widget_show_all(window);
	wait_mapped(view);
	give_focus(window);
	// GtkTreeView ignores cursor movement keys while it lacks the focus, so both the window and
	// the view need it before the bindings are activated.
	gtk_widget_grab_focus(view);
	GtkTreePath *first = gtk_tree_path_new_first();
	gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), first, nullptr, FALSE);
	gtk_tree_path_free(first);

	// Activates the binding on the view directly, without a synthetic key event. From row 0, two
	// presses of Control-N give 1 and then 2, and Control-P goes back to 1; a binding that ran
	// twice would skip a row.
	EXPECT_TRUE(gtk_bindings_activate(G_OBJECT(view), GDK_KEY_n, GDK_CONTROL_MASK));
	EXPECT_EQ(cursor_row(GTK_TREE_VIEW(view)), 1);
	gtk_bindings_activate(G_OBJECT(view), GDK_KEY_n, GDK_CONTROL_MASK);
	EXPECT_EQ(cursor_row(GTK_TREE_VIEW(view)), 2);
	gtk_bindings_activate(G_OBJECT(view), GDK_KEY_p, GDK_CONTROL_MASK);
	EXPECT_EQ(cursor_row(GTK_TREE_VIEW(view)), 1);
	gtk_widget_destroy(window);
}

// A
//   A1
//     A1a
//   A2
// B
//   B1
// C
class GtkutTree : public ::testing::Test {
protected:
	// Parents are added before their children because each add() needs the parent's iterator
	// filled in. The view keeps the store alive once the local reference is dropped, and tree
	// store iterators stay valid while their rows exist, so the members can be used throughout a
	// test. Expanding A alone leaves A, A1, A2, B and C visible.
	void SetUp() override
	{
		store = gtk_tree_store_new(1, G_TYPE_STRING);
		add(&a, nullptr, "A");
		add(&a1, &a, "A1");
		add(&a1a, &a1, "A1a");
		add(&a2, &a, "A2");
		add(&b, nullptr, "B");
		add(&b1, &b, "B1");
		add(&c, nullptr, "C");
		view = GTK_TREE_VIEW(list_view(GTK_TREE_MODEL(store)));
		g_object_ref_sink(view);
		g_object_unref(store);
		expand(&a);
	}
	// The view has no parent, so the reference sunk in SetUp() is what holds it. Destroying it
	// first and then dropping that reference also ends the view's hold on the store.
	void TearDown() override
	{
		gtk_widget_destroy(GTK_WIDGET(view));
		g_object_unref(view);
	}
	void add(GtkTreeIter *it, GtkTreeIter *parent, const char *name)
	{
		gtk_tree_store_insert_with_values(store, it, parent, -1, 0, name, -1);
	}
	// Opens one level only: FALSE leaves the children's own subtrees closed, which is how A1a
	// stays hidden after A is opened. The ancestors of the row must already be open for this to
	// work.
	void expand(GtkTreeIter *it)
	{
		GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), it);
		gtk_tree_view_expand_row(view, path, FALSE);
		gtk_tree_path_free(path);
	}
	std::string name(GtkTreeIter *it)
	{
		gchar *s = nullptr;
		gtk_tree_model_get(GTK_TREE_MODEL(store), it, 0, &s, -1);
		std::string out = s ? s : "";
		g_free(s);
		return out;
	}
	// Borrowed after SetUp(): the pointer is good for as long as the view keeps the model.
	GtkTreeStore *store = nullptr;
	GtkTreeView *view = nullptr;
	GtkTreeIter a, a1, a1a, a2, b, b1, c;
};

// Row numbers count visible rows from 0 across all levels, so A2 is 2 and not 3 while A1 is
// closed. Nodes inside a closed parent give -1. Looking the row up again must lead back to the
// same node.
TEST_F(GtkutTree, RowsAreTheVisibleRows)
{
	struct Case {
		GtkTreeIter *node;
		int row;
	} cases[] = {{&a, 0}, {&a1, 1}, {&a1a, -1}, {&a2, 2}, {&b, 3}, {&b1, -1}, {&c, 4}};
	for (auto &k : cases) {
		SCOPED_TRACE(name(k.node));
		EXPECT_EQ(gtkut_ctree_get_nth_from_node(view, k.node), k.row);
		if (k.row >= 0) {
			GtkTreeIter found;
			ASSERT_TRUE(gtkut_ctree_node_nth(view, k.row, &found));
			EXPECT_EQ(name(&found), name(k.node));
		}
	}
	GtkTreeIter none;
	// Five rows are visible, numbered 0 to 4, so 5 is the first number past the end.
	EXPECT_FALSE(gtkut_ctree_node_nth(view, 5, &none));
	EXPECT_FALSE(gtkut_ctree_node_nth(view, -1, &none));

	// Expanding B shifts C.
	expand(&b);
	EXPECT_EQ(gtkut_ctree_get_nth_from_node(view, &b1), 4);
	EXPECT_EQ(gtkut_ctree_get_nth_from_node(view, &c), 5);

	CriticalCatcher critical;
	EXPECT_EQ(gtkut_ctree_get_nth_from_node(nullptr, &a), -1);
	EXPECT_EQ(gtkut_ctree_get_nth_from_node(view, nullptr), -1);
	EXPECT_TRUE(critical.saw("ctree != NULL"));
	EXPECT_TRUE(critical.saw("node != NULL"));
}

TEST_F(GtkutTree, NextVisitsEveryNodeInPreOrderExpandedOrNot)
{
	std::vector<std::string> order;
	// Separate iterators are used for the current node and the result, and the result is copied
	// back only after a successful step.
	GtkTreeIter it = a, next;
	order.push_back(name(&it));
	while (gtkut_ctree_node_next(view, &it, &next)) {
		it = next;
		order.push_back(name(&it));
	}
	EXPECT_EQ(order, (std::vector<std::string>{"A", "A1", "A1a", "A2", "B", "B1", "C"}));
	// The last node of a collapsed subtree continues with an ancestor's sibling.
	ASSERT_TRUE(gtkut_ctree_node_next(view, &a1a, &next));
	// A1a has neither a child nor a following sibling, so the search climbs to A1 and takes its
	// next sibling, A2, even though A1a itself is not visible.
	EXPECT_EQ(name(&next), "A2");
	EXPECT_FALSE(gtkut_ctree_node_next(view, nullptr, &next));
}

TEST_F(GtkutTree, CollapsedParentsAreFoundAndExpanded)
{
	GtkTreeIter parent;
	ASSERT_TRUE(gtkut_ctree_find_collapsed_parent(view, &a1a, &parent));
	EXPECT_EQ(name(&parent), "A1");
	ASSERT_TRUE(gtkut_ctree_find_collapsed_parent(view, &b1, &parent));
	EXPECT_EQ(name(&parent), "B");
	// A2 has an open parent and C has no parent at all; both count as having no collapsed parent.
	EXPECT_FALSE(gtkut_ctree_find_collapsed_parent(view, &a2, &parent));
	EXPECT_FALSE(gtkut_ctree_find_collapsed_parent(view, &c, &parent));

	// Collapse A too: both ancestors of A1a are opened.
	GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &a);
	gtk_tree_view_collapse_row(view, path);
	gtk_tree_path_free(path);
	gtkut_ctree_expand_parent_all(view, &a1a);
	// Closing A hides A1 as well, so opening A1 alone would not be enough. With both open the
	// visible order starts A, A1, A1a, which puts A1a at row 2.
	EXPECT_EQ(gtkut_ctree_get_nth_from_node(view, &a1a), 2);
	EXPECT_FALSE(gtkut_ctree_find_collapsed_parent(view, &a1a, &parent));
	gtkut_ctree_expand_parent_all(view, &c);  // a top node: nothing to do
}

void count_changed(GtkTreeSelection *, gpointer data)
{
	++*static_cast<int *>(data);
}

// Setting the cursor with plain GTK also selects the row and clears the others. The helper has to
// move the cursor while leaving the selected B and C alone.
TEST_F(GtkutTree, FocusRowMovesWithoutTouchingTheSelection)
{
	GtkTreeSelection *sel = gtk_tree_view_get_selection(view);
	gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
	gtk_tree_selection_select_iter(sel, &b);
	gtk_tree_selection_select_iter(sel, &c);
	int changed = 0;
	// Connected after the two rows are selected, so the setup is not counted. Expecting 0 also
	// rules out a selection that is changed and then restored with the signal still being emitted.
	g_signal_connect(sel, "changed", G_CALLBACK(count_changed), &changed);

	gtkut_clist_set_focus_row(view, 1);
	GtkTreePath *cursor = nullptr;
	gtk_tree_view_get_cursor(view, &cursor, nullptr);
	ASSERT_NE(cursor, nullptr);
	GtkTreeIter at;
	gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &at, cursor);
	gtk_tree_path_free(cursor);
	EXPECT_EQ(name(&at), "A1");
	EXPECT_EQ(gtk_tree_selection_count_selected_rows(sel), 2);
	EXPECT_TRUE(gtk_tree_selection_iter_is_selected(sel, &b));
	EXPECT_TRUE(gtk_tree_selection_iter_is_selected(sel, &c));
	EXPECT_FALSE(gtk_tree_selection_iter_is_selected(sel, &a1));
	EXPECT_EQ(changed, 0);

	gtkut_ctree_set_focus_row(view, &c);
	gtk_tree_view_get_cursor(view, &cursor, nullptr);
	gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &at, cursor);
	gtk_tree_path_free(cursor);
	EXPECT_EQ(name(&at), "C");
	EXPECT_EQ(gtk_tree_selection_count_selected_rows(sel), 2);

	gtkut_clist_set_focus_row(view, 99);  // no such row
	CriticalCatcher critical;
	gtkut_ctree_set_focus_row(view, nullptr);
	EXPECT_TRUE(critical.saw("node != NULL"));
}

// The window owns the widgets and, through the view, the store. The other pointers are borrowed
// and must not be used after the window is destroyed.
struct EdgeView {
	GtkWidget *window;
	GtkTreeView *view;
	GtkListStore *store;
	GtkAdjustment *vadj;
};

// Puts 100 rows into an area requested at 200 by 200 pixels, so that there is much more to scroll
// than fits. Waits until the view is mapped, since row geometry and the visible range mean nothing
// before that. The caller destroys the window.
EdgeView edge_view()
{
	// Scrolling is animated otherwise, and the test would look mid-way.
	g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
	EdgeView e;
	e.store = numbered_list(100);
	e.view = GTK_TREE_VIEW(list_view(GTK_TREE_MODEL(e.store)));
	g_object_unref(e.store);
	e.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
	gtk_widget_set_size_request(scrolled, 200, 200);
	gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(e.view));
	gtk_container_add(GTK_CONTAINER(e.window), scrolled);
	gtk_widget_show_all(e.window);
	wait_mapped(GTK_WIDGET(e.view));
	e.vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(e.view));
	return e;
}

// Gives scrolling and layout a fixed 20 rounds, with at least 40 ms of sleep in total. Unlike
// wait_mapped() it has no condition to stop on, because a row that should stay put gives nothing
// to wait for.
void settle()
{
	for (int i = 0; i < 20; i++) {
		pump();
		g_usleep(2000);
	}
}

// Where the row's top sits in the visible part, 0.0 top to 1.0 bottom.
double row_alignment(EdgeView &e, int row)
{
	// The background area is in bin window coordinates and the visible rectangle in tree
	// coordinates, so the row's top is converted before the two are subtracted. With 200 pixels
	// visible and rows of 20 the divisor is 180: a top 36 pixels down gives 0.2 and one 144 down
	// gives 0.8. Below 0.0 the row is cut at the top, above 1.0 at the bottom.
	GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
	GdkRectangle cell, vis;
	gtk_tree_view_get_background_area(e.view, path, nullptr, &cell);
	gtk_tree_path_free(path);
	gtk_tree_view_get_visible_rect(e.view, &vis);
	int top = 0;
	gtk_tree_view_convert_bin_window_to_tree_coords(e.view, 0, cell.y, nullptr, &top);
	return (double)(top - vis.y) / (vis.height - cell.height);
}

TEST(GtkutEdge, RowsAtTheEdgeMoveInRowsInsideStay)
{
	EdgeView e = edge_view();
	GtkTreePath *start = nullptr, *end = nullptr;
	ASSERT_TRUE(gtk_tree_view_get_visible_range(e.view, &start, &end));
	int last = gtk_tree_path_get_indices(end)[0];
	gtk_tree_path_free(start);
	gtk_tree_path_free(end);
	// Guarantees that row 2 has rows on both sides of it and is not itself at an edge.
	ASSERT_GT(last, 4);

	GtkTreeIter iter;
	// A row in the middle does not move.
	double before = gtk_adjustment_get_value(e.vadj);
	ASSERT_TRUE(gtkut_ctree_node_nth(e.view, 2, &iter));
	gtkut_ctree_node_move_if_on_the_edge(e.view, &iter);
	settle();
	EXPECT_EQ(gtk_adjustment_get_value(e.vadj), before);

	// The last fully shown row, its next one cut by the edge: to 0.8.
	int bottom = last;
	// The visible range includes partly shown rows. A last row aligned beyond 1.0 is cut off, so
	// the one before it is the last shown in full.
	if (row_alignment(e, last) > 1.0)
		bottom = last - 1;
	ASSERT_TRUE(gtkut_ctree_node_nth(e.view, bottom, &iter));
	gtkut_ctree_node_move_if_on_the_edge(e.view, &iter);
	settle();
	EXPECT_GT(gtk_adjustment_get_value(e.vadj), before);
	EXPECT_NEAR(row_alignment(e, bottom), 0.8, 0.1);

	// A row out of sight goes to the middle.
	ASSERT_TRUE(gtkut_ctree_node_nth(e.view, 60, &iter));
	gtkut_ctree_node_move_if_on_the_edge(e.view, &iter);
	settle();
	EXPECT_NEAR(row_alignment(e, 60), 0.5, 0.1);

	// The first fully shown row, with the one above cut: to 0.2.
	ASSERT_TRUE(gtk_tree_view_get_visible_range(e.view, &start, &end));
	// The range is read again because the view has scrolled since. If its first row is cut at the
	// top, its alignment is negative and the next row is the first one shown in full.
	int first = gtk_tree_path_get_indices(start)[0];
	gtk_tree_path_free(start);
	gtk_tree_path_free(end);
	int top = row_alignment(e, first) < 0.0 ? first + 1 : first;
	ASSERT_TRUE(gtkut_ctree_node_nth(e.view, top, &iter));
	gtkut_ctree_node_move_if_on_the_edge(e.view, &iter);
	settle();
	EXPECT_NEAR(row_alignment(e, top), 0.2, 0.1);
	gtk_widget_destroy(e.window);
}

TEST(GtkutText, ComparisonsCountCharacters)
{
	GtkTextBuffer *buf = gtk_text_buffer_new(nullptr);
	// Positions count characters: "é" is one.
	const char *text = "> Grüße: see http://example.org/ and ftp://x\n> Grüße";
	gtk_text_buffer_set_text(buf, text, -1);
	guint len = (guint)gtk_text_buffer_get_char_count(buf);

	// The match function takes UCS-4 text and a length in characters: 5 for "grüße", 6 for
	// "GRÜSSE". The converted strings are newly allocated and freed below.
	gunichar *gruesse = g_utf8_to_ucs4_fast("GRÜSSE", -1, nullptr);
	gunichar *gruesse_lc = g_utf8_to_ucs4_fast("grüße", -1, nullptr);
	EXPECT_TRUE(gtkut_text_match_string(buf, 2, gruesse_lc, 5, FALSE));
	EXPECT_FALSE(gtkut_text_match_string(buf, 2, gruesse_lc, 5, TRUE));
	EXPECT_FALSE(gtkut_text_match_string(buf, 2, gruesse, 6, FALSE));  // ß is not SS
	g_free(gruesse);
	g_free(gruesse_lc);

	// The quote prefix of the two lines is the same 7 characters.
	guint second = 45;
	// The result is the number of equal characters, bounded by the requested count and by the text
	// length. After 7 matches the second line is at its end; with a count of 3 it stops at 3, and
	// with the length set to 49 only positions 45 to 48 are left, giving 4.
	EXPECT_EQ(gtkut_text_str_compare_n(buf, 0, second, 10, len), 7u);
	EXPECT_EQ(gtkut_text_str_compare_n(buf, 0, second, 3, len), 3u);
	EXPECT_EQ(gtkut_text_str_compare_n(buf, 0, second, 10, second + 4), 4u);

	struct Case {
		guint pos;
		const char *str;
		guint text_len;
		guint expected;
	} cases[] = {
		{2, "Grüße", len, 5},
		{2, "Grüsse", len, 0},
		{2, "", len, 0},
		{2, nullptr, len, 0},
		{second + 2, "Grüße", len, 5},
		{second + 2, "Grüße!", len, 0},  // runs past the end
		{2, "Grüße", 6, 0},              // past the given length
	};
	// A full match returns the string's length in characters; a partial, empty or null string
	// returns 0. "Grüße" at 2 ends before position 7, so a given length of 6 is one too short.
	for (auto &c : cases) {
		SCOPED_TRACE(c.pos);
		EXPECT_EQ(gtkut_text_str_compare(buf, c.pos, c.text_len, c.str), c.expected);
	}

	// "http" starts at 13 and "ftp" at 37, while 12 is the space before the first. With a length
	// of 17 only the four letters "http" remain, too few for the whole prefix.
	EXPECT_TRUE(gtkut_text_is_uri_string(buf, 13, len));
	EXPECT_TRUE(gtkut_text_is_uri_string(buf, 37, len));
	EXPECT_FALSE(gtkut_text_is_uri_string(buf, 12, len));
	EXPECT_FALSE(gtkut_text_is_uri_string(buf, 13, 17));
	GtkTextBuffer *https = gtk_text_buffer_new(nullptr);
	gtk_text_buffer_set_text(https, "https://a httpx://b", -1);
	EXPECT_TRUE(gtkut_text_is_uri_string(https, 0, 19));
	EXPECT_FALSE(gtkut_text_is_uri_string(https, 10, 19));
	g_object_unref(https);
	g_object_unref(buf);
}

}  // namespace
