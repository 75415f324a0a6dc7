/*
 * Tests a multiple-selection tree widget at three levels. The click rules are checked without a
 * window: a fake list offers the operations the shared executor needs, and a driver turns pixel
 * positions into rows and keeps the click state from one event to the next. The store's remembered
 * lookups are compared with a plain GtkTreeStore that gets the same seeded random edits. Finally a
 * real widget in a shown window receives synthetic GDK events, and handlers log its signals, so
 * that the order and number of selection changes are checked as well as the end state.
 */
#include "widgets/gtksctree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- The click rules over a plain list of rows ----

// A list of n rows that records what the rules do to it, run through the same
// executor as the widget.
struct FakeList {
	using Row = int;
	GtkSelectionMode sel_mode = GTK_SELECTION_MULTIPLE;
	std::vector<bool> sel;
	// -1 means no row in all three; has_anchor and has_pending rely on it.
	int anchor = -1, focus = -1, pending = -1;
	bool focused = false;
	std::vector<int> toggled;
	std::string log; // "S3 U1 popup drag1 ..."

	explicit FakeList(int n) : sel(n, false) {}
	// Joins the entries with single blanks, so a whole sequence compares as one string such as "S5
	// drag1".
	void note(const std::string &s) { log += (log.empty() ? "" : " ") + s; }

	GtkSelectionMode mode() { return sel_mode; }
	bool is_selected(int r) { return sel[r]; }
	void set_focus_row(int r) { focus = r; }
	// Goes through unselect for each selected row, lowest first, so the log gets an entry for each
	// change: rows 1 and 2 give "U1 U2".
	void unselect_all()
	{
		for (size_t i = 0; i < sel.size(); i++)
			if (sel[i])
				unselect((int)i, -1);
	}
	bool has_anchor() { return anchor >= 0; }
	void set_anchor(int r) { anchor = r; }
	// Works in both directions with both ends included: anchor 4 and r 2 select 2, 3 and 4. Rows
	// already selected log nothing. It needs an anchor, since -1 would index before the list.
	void select_range_to(int r)
	{
		for (int i = std::min(anchor, r); i <= std::max(anchor, r); i++)
			if (!sel[i])
				select(i, -1);
	}
	void select(int r, int) { sel[r] = true; note("S" + std::to_string(r)); }
	void unselect(int r, int) { sel[r] = false; note("U" + std::to_string(r)); }
	void grab_focus() { focused = true; }
	void toggle_expander(int r) { toggled.push_back(r); note("X" + std::to_string(r)); }
	// No method here clears the row again by itself; the tests read click.dnd_select_pending to
	// learn whether a selection still waits.
	void save_pending(int r) { pending = r; }
	bool has_pending() { return pending >= 0; }
	int pending_row() { return pending; }
	void emit_row_popup() { note("popup"); }
	void emit_empty_popup() { note("empty"); }
	void emit_open_row() { note("open"); }
	void emit_start_drag(int b) { note("drag" + std::to_string(b)); }

	// Row numbers run together without a separator, so rows 1 and 3 give "13"; this is unambiguous
	// up to ten rows.
	std::string selected() const
	{
		std::string s;
		for (size_t i = 0; i < sel.size(); i++)
			if (sel[i])
				s += std::to_string(i);
		return s;
	}
};

constexpr int ROW_H = 20; // rows of the fake list are 20 pixels high

struct Driver {
	FakeList list;
	// Kept between events, because a motion or a release is judged by the press before it.
	GtkSCTreeClick click = {};
	explicit Driver(int n = 10) : list(n) {}

	gboolean feed(GtkSCTreeEventType type, guint button, double x, double y, guint state,
		      bool expander = false)
	{
		// With ten rows y 45 gives row 2, while 200 and -95 give -1. The test for y >= 0 is needed
		// because the division truncates toward zero and would turn -5 into row 0.
		int row = y >= 0 && y < ROW_H * (int)list.sel.size() ? (int)y / ROW_H : -1;
		GtkSCTreeInput in = {};
		in.type = type;
		in.button = button;
		in.x = x;
		in.y = y;
		in.state = state;
		in.on_row = row >= 0;
		// The state before the event, which decides whether a press may change the selection at
		// once. The row is tested first so that -1 never indexes sel.
		in.row_selected = row >= 0 && list.sel[row];
		in.on_expander = expander;
		in.has_focus = list.focused;
		return gtk_sctree_click_run(list, &click, &in, row, 0);
	}
	gboolean press(int row, guint state = 0, guint button = 1)
	{
		// The point lies 5 pixels below the row's top edge, so row 2 is pressed at x 50, y 45; the
		// motion tests count from there.
		return feed(GTK_SCTREE_PRESS, button, 50, row * ROW_H + 5, state);
	}
	gboolean release(int row, guint button = 1)
	{
		// Sent without modifiers even after a Ctrl press, so the rules have to remember what the
		// press asked for.
		return feed(GTK_SCTREE_RELEASE, button, 50, row * ROW_H + 5, 0);
	}
	void clickrow(int row, guint state = 0)
	{
		press(row, state);
		release(row);
	}
	gboolean motion(double x, double y, guint state = GDK_BUTTON1_MASK)
	{
		// A motion has no button of its own; state tells which buttons are still held.
		return feed(GTK_SCTREE_MOTION, 0, x, y, state);
	}
};

constexpr guint SHIFT = GDK_SHIFT_MASK;
constexpr guint CTRL = GDK_CONTROL_MASK;

TEST(SCTreeRules, ShiftRangesMeasureFromTheSameAnchor)
{
	Driver d;
	// No anchor yet: a Shift-click selects just that row and anchors there.
	d.clickrow(4, SHIFT);
	EXPECT_EQ(d.list.selected(), "4");
	EXPECT_EQ(d.list.anchor, 4);

	d.clickrow(7, SHIFT);
	EXPECT_EQ(d.list.selected(), "4567");
	// The anchor stays at 4, so extending to 2 drops 5 to 7 and leaves 2 to 4.
	d.clickrow(2, SHIFT);
	EXPECT_EQ(d.list.selected(), "234");
	EXPECT_EQ(d.list.anchor, 4);
	EXPECT_EQ(d.list.focus, 2);

	// Shift+Ctrl adds a range to what is selected.
	d.clickrow(8);
	d.clickrow(9, CTRL);
	// The Ctrl-click moved the anchor to 9, and the range from there up to 6 is added without
	// unselecting 8 and 9.
	d.clickrow(6, SHIFT | CTRL);
	EXPECT_EQ(d.list.selected(), "6789");
}

TEST(SCTreeRules, CtrlTogglesAtRelease)
{
	Driver d;
	d.clickrow(1);
	// Drops the entries of the first click, so the log holds the Ctrl-click alone.
	d.list.log.clear();
	EXPECT_TRUE(d.press(3, CTRL));
	EXPECT_EQ(d.list.selected(), "1") << "nothing changes at the press";
	// The toggle waits because the press may still turn into a drag.
	EXPECT_TRUE(d.click.dnd_select_pending);
	d.release(3);
	EXPECT_EQ(d.list.selected(), "13");
	EXPECT_EQ(d.list.log, "S3");
	EXPECT_FALSE(d.click.dnd_select_pending);
	EXPECT_EQ(d.list.anchor, 3);

	// Ctrl-click on the only selected row leaves nothing selected.
	Driver e;
	e.clickrow(5);
	e.clickrow(5, CTRL);
	EXPECT_EQ(e.list.selected(), "");
}

TEST(SCTreeRules, PressOnSelectedRowWaitsForReleaseOrDrag)
{
	Driver d;
	d.clickrow(1);
	d.clickrow(3, SHIFT);
	ASSERT_EQ(d.list.selected(), "123");

	// Row 2 is part of the selection. Reducing the selection to it has to wait for the release, or
	// several rows could never be dragged together.
	d.press(2);
	EXPECT_EQ(d.list.selected(), "123") << "the press keeps the selection";
	d.release(2);
	EXPECT_EQ(d.list.selected(), "2");

	// Dragging from the same kind of press keeps the whole selection.
	d.clickrow(1);
	d.clickrow(3, SHIFT);
	d.list.log.clear();
	d.press(2);
	// Ten pixels down is past the threshold, so the drag starts and the pending selection is
	// dropped.
	EXPECT_TRUE(d.motion(50, 2 * ROW_H + 5 + 10));
	EXPECT_EQ(d.list.log, "drag1");
	EXPECT_EQ(d.list.selected(), "123");
	d.release(2);
	EXPECT_EQ(d.list.selected(), "123") << "the drag ended the pending selection";

	// Released off every row, the selection keeps waiting.
	d.press(2);
	// Row -5 gives y -95, which maps to no row.
	d.release(-5);
	EXPECT_TRUE(d.click.dnd_select_pending);
	EXPECT_EQ(d.list.selected(), "123");
}

TEST(SCTreeRules, CtrlDragAddsTheUnselectedRow)
{
	Driver d;
	d.clickrow(1);
	d.press(5, CTRL);
	d.list.log.clear();
	// Ctrl left row 5 pending at the press. It is selected before the drag is signalled, so the
	// drag's handler already finds it in the selection.
	d.motion(50, 5 * ROW_H + 5 + 8);
	EXPECT_EQ(d.list.log, "S5 drag1");
	EXPECT_EQ(d.list.selected(), "15");
}

TEST(SCTreeRules, DragThreshold)
{
	struct Case {
		// Offsets from the press point. A drag needs 4 whole pixels along one axis, not in a
		// straight line: 3 and 3 are about 4.2 apart and still start nothing.
		double dx, dy;
		guint state;
		bool drags;
	} cases[] = {
		{3, 3, GDK_BUTTON1_MASK, false},
		{-3, -3, GDK_BUTTON1_MASK, false},
		{4, 0, GDK_BUTTON1_MASK, true},
		{0, -4, GDK_BUTTON1_MASK, true},
		{3.9, 0, GDK_BUTTON1_MASK, false}, // truncated toward zero
		{10, 0, 0, false},                 // the button is no longer held
		{10, 0, GDK_BUTTON2_MASK, false},  // another button is held
	};
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		Driver d;
		d.press(2);
		// The press selected row 2 at once, as it was not selected before; only what the motion
		// does is of interest.
		d.list.log.clear();
		gboolean r = d.motion(50 + cases[i].dx, 2 * ROW_H + 5 + cases[i].dy, cases[i].state);
		EXPECT_EQ(r, cases[i].drags);
		EXPECT_EQ(d.list.log, cases[i].drags ? "drag1" : "");
		EXPECT_EQ(d.list.selected(), "2");
	}

	// Every further motion past the threshold repeats the signal until release.
	Driver d;
	d.press(2, 0, 2);
	d.list.log.clear();
	// Button 2 drags as well, and the signal carries the button that was pressed.
	d.feed(GTK_SCTREE_MOTION, 0, 60, 45, GDK_BUTTON2_MASK);
	d.feed(GTK_SCTREE_MOTION, 0, 70, 45, GDK_BUTTON2_MASK);
	EXPECT_EQ(d.list.log, "drag2 drag2");
	d.release(2, 2);
	// The release ended the press, so a motion is ignored even though its state says the button is
	// held.
	EXPECT_FALSE(d.feed(GTK_SCTREE_MOTION, 0, 80, 45, GDK_BUTTON2_MASK));
}

TEST(SCTreeRules, PressesOutsideRowsExpandersAndOtherButtons)
{
	// Four rows cover y 0 to 79, so the press at y 200 below is off the list.
	Driver d(4);
	d.clickrow(1);
	d.clickrow(2, CTRL);
	d.list.log.clear();
	// The clicks above may have taken the focus, so the flag starts again from false.
	d.list.focused = false;
	// Below the last row: everything unselected, no drag afterwards.
	EXPECT_TRUE(d.feed(GTK_SCTREE_PRESS, 1, 50, 200, 0));
	EXPECT_EQ(d.list.selected(), "");
	EXPECT_FALSE(d.motion(90, 240));
	EXPECT_FALSE(d.list.focused) << "a press off the rows does not take the focus";

	// The expander toggles the row and leaves the selection alone.
	d.clickrow(3);
	d.list.log.clear();
	// y 25 lies in row 1, and the last argument puts the point on its expander.
	EXPECT_TRUE(d.feed(GTK_SCTREE_PRESS, 1, 5, 25, 0, true));
	EXPECT_EQ(d.list.log, "X1");
	EXPECT_EQ(d.list.selected(), "3");
	EXPECT_TRUE(d.list.focused);

	// Button 2 never extends or toggles.
	d.press(0, SHIFT | CTRL, 2);
	EXPECT_EQ(d.list.selected(), "0");
	EXPECT_EQ(d.click.dnd_press_button, 2);

	// Other buttons and triple presses are left alone.
	d.list.log.clear();
	EXPECT_FALSE(d.feed(GTK_SCTREE_PRESS, 8, 50, 25, 0));
	EXPECT_FALSE(d.feed(GTK_SCTREE_3PRESS, 1, 50, 25, 0));
	EXPECT_FALSE(d.feed(GTK_SCTREE_2PRESS, 3, 50, 25, 0));
	// Button 2 was pressed above and not released; a release of button 3 is no match for it.
	EXPECT_FALSE(d.release(1, 3));
	EXPECT_EQ(d.list.log, "");
}

TEST(SCTreeRules, PopupsAndDoubleClick)
{
	Driver d(5);
	d.clickrow(1);
	d.clickrow(2, CTRL);
	d.list.log.clear();
	// Button 3 on a selected row keeps the selection.
	EXPECT_TRUE(d.press(2, 0, 3));
	EXPECT_EQ(d.list.log, "popup");
	EXPECT_EQ(d.list.selected(), "12");
	// On an unselected row it replaces the selection, even with Shift held.
	d.list.log.clear();
	d.press(4, SHIFT, 3);
	// The selection is settled before the popup is signalled, so a menu handler sees the rows it
	// will act on.
	EXPECT_EQ(d.list.log, "U1 U2 S4 popup");
	// Off every row: everything unselected, then the empty-area popup.
	d.list.log.clear();
	d.feed(GTK_SCTREE_PRESS, 3, 50, 500, 0);
	EXPECT_EQ(d.list.log, "U4 empty");

	// A double click opens the row and drops a pending selection.
	Driver e(5);
	e.clickrow(1);
	e.clickrow(3, SHIFT);
	// Leaves row 2 pending. The double press has to drop that, or the release would reduce the
	// selection to row 2.
	e.press(2);
	e.list.log.clear();
	EXPECT_TRUE(e.feed(GTK_SCTREE_2PRESS, 1, 50, 45, 0));
	EXPECT_EQ(e.list.log, "open");
	EXPECT_FALSE(e.click.dnd_select_pending);
	e.release(2);
	EXPECT_EQ(e.list.selected(), "123");
	e.list.log.clear();
	// The event still counts as handled, though nothing opens.
	EXPECT_TRUE(e.feed(GTK_SCTREE_2PRESS, 1, 50, 500, 0));
	EXPECT_EQ(e.list.log, "") << "no open_row off the rows";
}

TEST(SCTreeRules, SingleAndBrowseModesIgnoreModifiers)
{
	for (GtkSelectionMode mode : {GTK_SELECTION_SINGLE, GTK_SELECTION_BROWSE}) {
		// These modes hold at most one row, so Shift and Ctrl must ask for neither a range nor a
		// toggle.
		GtkSCTreePlan p = gtk_sctree_plan_select_row(mode, SHIFT | CTRL, TRUE);
		EXPECT_TRUE(p.unselect_all);
		EXPECT_FALSE(p.range);
		EXPECT_FALSE(p.unselect_row);
		EXPECT_TRUE(p.set_anchor);
	}
	GtkSCTreePlan p = gtk_sctree_plan_select_row(GTK_SELECTION_MULTIPLE, CTRL, TRUE);
	EXPECT_FALSE(p.unselect_all);
	EXPECT_TRUE(p.unselect_row);
	p = gtk_sctree_plan_select_row(GTK_SELECTION_MULTIPLE, SHIFT | CTRL, FALSE);
	EXPECT_FALSE(p.unselect_all);
	EXPECT_TRUE(p.range);
	// A range is measured from the existing anchor, so the plan must leave it where it is.
	EXPECT_FALSE(p.set_anchor);
}

// ---- The store's cached lookups against a plain GtkTreeStore ----

// Both stores get the same edits; every lookup must name the same row (rows
// carry a unique int).
struct StorePair {
	// plain is the reference; fast is the store whose lookups are under test.
	GtkTreeStore *plain, *fast;
	// A number is never used twice, so equal numbers mean the same row.
	int next_id = 0;
	StorePair()
	{
		GType t[] = {G_TYPE_INT};
		plain = gtk_tree_store_newv(1, t);
		fast = gtk_sctree_store_new(1, t);
	}
	~StorePair()
	{
		g_object_unref(plain);
		g_object_unref(fast);
	}
	static int id(GtkTreeStore *s, GtkTreeIter *it)
	{
		int v = -1;
		gtk_tree_model_get(GTK_TREE_MODEL(s), it, 0, &v, -1);
		return v;
	}
	// False when the path names no row, a result on which both stores must agree too.
	static bool at(GtkTreeStore *s, GtkTreePath *p, GtkTreeIter *it)
	{
		return gtk_tree_model_get_iter(GTK_TREE_MODEL(s), it, p);
	}
};

TEST(SCTreeStore, FlatListPathsBothWays)
{
	GType t[] = {G_TYPE_INT};
	GtkTreeStore *s = gtk_sctree_store_new(1, t);
	GtkTreeModel *m = GTK_TREE_MODEL(s);
	// Each row goes in at position 0, so counting down leaves every value equal to its position.
	for (int i = 49; i >= 0; i--)
		gtk_tree_store_insert_with_values(s, nullptr, nullptr, 0, 0, i, -1);
	// Cold, then from a remembered row after it, before it and far from it.
	for (int i : {30, 10, 12, 11, 45, 3, 0, 49, 20}) {
		SCOPED_TRACE(i);
		GtkTreeIter it;
		// The row is reached by walking, not by path or index, so get_path has to work out the
		// position itself.
		ASSERT_TRUE(gtk_tree_model_get_iter_first(m, &it));
		for (int j = 0; j < i; j++)
			ASSERT_TRUE(gtk_tree_model_iter_next(m, &it));
		GtkTreePath *p = gtk_tree_model_get_path(m, &it);
		EXPECT_EQ(gtk_tree_path_get_indices(p)[0], i);
		gtk_tree_path_free(p);
		GtkTreeIter nth;
		// Asks at the mirrored position, so the lookups also jump: i 3 asks for row 46.
		ASSERT_TRUE(gtk_tree_model_iter_nth_child(m, &nth, nullptr, 49 - i));
		int v = -1;
		gtk_tree_model_get(m, &nth, 0, &v, -1);
		EXPECT_EQ(v, 49 - i);
	}
	GtkTreeIter none;
	// 50 is one past the last row; it must fail like -1 and not be clamped.
	EXPECT_FALSE(gtk_tree_model_iter_nth_child(m, &none, nullptr, 50));
	EXPECT_FALSE(gtk_tree_model_iter_nth_child(m, &none, nullptr, -1));
	g_object_unref(s);
}

TEST(SCTreeStore, LookupsMatchAPlainStoreUnderEdits)
{
	StorePair sp;
	// The fixed seed repeats the same edits on every run, so a step that fails can be reached
	// again.
	GRand *rand = g_rand_new_with_seed(7);
	// Walks down from the top, taking a random child at each level, and stops at a leaf or with a
	// chance of one in three. An empty store gives null; otherwise the caller frees the path.
	auto random_path = [&](GtkTreeStore *s) -> GtkTreePath * {
		GtkTreePath *p = gtk_tree_path_new();
		GtkTreeIter parent, it;
		GtkTreeIter *pp = nullptr;
		for (;;) {
			gint n = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(s), pp);
			if (n == 0)
				break;
			gint i = g_rand_int_range(rand, 0, n);
			gtk_tree_path_append_index(p, i);
			gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(s), &it, pp, i);
			if (g_rand_int_range(rand, 0, 3) == 0)
				break;
			// The next iter_nth_child call writes to it while reading pp, so pp must point at a
			// separate copy.
			parent = it;
			pp = &parent;
		}
		if (gtk_tree_path_get_depth(p) == 0) {
			gtk_tree_path_free(p);
			return nullptr;
		}
		return p;
	};
	for (int step = 0; step < 3000; step++) {
		SCOPED_TRACE(step);
		// 0 to 3 insert, 4 removes, 5 moves and 6 to 9 look rows up; an empty store gets an
		// insertion whatever the number.
		int op = g_rand_int_range(rand, 0, 10);
		// Drawn from plain but used on both stores, which works as long as they keep the same
		// shape.
		GtkTreePath *p = random_path(sp.plain);
		GtkTreeIter a, b, na, nb;
		if (op < 4 || !p) {
			// Insert a row before p, or as a child of it.
			int v = sp.next_id++;
			// Op 0 appends a child to the row at p; 1 to 3 insert a sibling before it.
			bool child = p && op == 0;
			if (!p) {
				gtk_tree_store_insert_with_values(sp.plain, &na, nullptr, 0, 0, v, -1);
				gtk_tree_store_insert_with_values(sp.fast, &nb, nullptr, 0, 0, v, -1);
			} else {
				// An iterator belongs to one store, so the same path is resolved in each.
				ASSERT_TRUE(sp.at(sp.plain, p, &a));
				ASSERT_TRUE(sp.at(sp.fast, p, &b));
				if (child) {
					gtk_tree_store_insert_with_values(sp.plain, &na, &a, -1, 0, v, -1);
					gtk_tree_store_insert_with_values(sp.fast, &nb, &b, -1, 0, v, -1);
				} else {
					gtk_tree_store_insert_before(sp.plain, &na, nullptr, &a);
					gtk_tree_store_set(sp.plain, &na, 0, v, -1);
					gtk_tree_store_insert_before(sp.fast, &nb, nullptr, &b);
					gtk_tree_store_set(sp.fast, &nb, 0, v, -1);
				}
			}
		} else if (op == 4) {
			ASSERT_TRUE(sp.at(sp.plain, p, &a));
			ASSERT_TRUE(sp.at(sp.fast, p, &b));
			// The row's children go with it, so a row remembered inside this subtree must not be
			// used again.
			gtk_tree_store_remove(sp.plain, &a);
			gtk_tree_store_remove(sp.fast, &b);
		} else if (op == 5) {
			// Move to the end of its siblings.
			ASSERT_TRUE(sp.at(sp.plain, p, &a));
			ASSERT_TRUE(sp.at(sp.fast, p, &b));
			// The siblings after the row each shift up by one, which a remembered position has to
			// follow.
			gtk_tree_store_move_before(sp.plain, &a, nullptr);
			gtk_tree_store_move_before(sp.fast, &b, nullptr);
		} else {
			// Lookups: path to row, row to path, n-th child, in a run of
			// neighbours so the cache is used.
			for (int k = 0; k < 5 && p; k++) {
				// p may have stepped past the last sibling in the round before; both stores must
				// then say so, and the run ends.
				bool ha = sp.at(sp.plain, p, &a), hb = sp.at(sp.fast, p, &b);
				ASSERT_EQ(ha, hb);
				if (!ha)
					break;
				ASSERT_EQ(sp.id(sp.plain, &a), sp.id(sp.fast, &b));
				// Asking the row for its path must give back the path that found it.
				GtkTreePath *q = gtk_tree_model_get_path(GTK_TREE_MODEL(sp.fast), &b);
				ASSERT_EQ(gtk_tree_path_compare(p, q), 0);
				gtk_tree_path_free(q);
				// Paths of neighbours reached without a lookup, on both sides
				// of the remembered row.
				for (int dir = 0; dir < 2; dir++) {
					// A copy is walked, so that b is still the row to ask about afterwards.
					GtkTreeIter nbr = b;
					GtkTreePath *expect = gtk_tree_path_copy(p);
					for (int j = 0; j < 3; j++) {
						bool more = dir ? gtk_tree_model_iter_next(GTK_TREE_MODEL(sp.fast), &nbr)
								: gtk_tree_model_iter_previous(GTK_TREE_MODEL(sp.fast), &nbr);
						if (!more)
							break;
						if (dir)
							gtk_tree_path_next(expect);
						else
							gtk_tree_path_prev(expect);
						GtkTreePath *got = gtk_tree_model_get_path(GTK_TREE_MODEL(sp.fast), &nbr);
						EXPECT_EQ(gtk_tree_path_compare(expect, got), 0);
						gtk_tree_path_free(got);
					}
					gtk_tree_path_free(expect);
					// The last path asked may now be that of a neighbour up to three rows away, so
					// b is looked up from a different starting point.
					GtkTreePath *again = gtk_tree_model_get_path(GTK_TREE_MODEL(sp.fast), &b);
					EXPECT_EQ(gtk_tree_path_compare(p, again), 0);
					gtk_tree_path_free(again);
				}
				gint n = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(sp.plain), &a);
				// Starts at n, one past the last child, so a lookup that must fail comes first in
				// both stores.
				for (gint c = n; c >= 0; c--) {
					bool ca = gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(sp.plain), &na, &a, c);
					bool cb = gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(sp.fast), &nb, &b, c);
					ASSERT_EQ(ca, cb);
					if (ca) {
						ASSERT_EQ(sp.id(sp.plain, &na), sp.id(sp.fast, &nb));
					}
				}
				// A far row reached by walking, its path asked cold.
				GtkTreeIter walk;
				gint top = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(sp.fast), nullptr);
				// p was found above, so top is at least 1 and the random range is not empty.
				gint far = g_rand_int_range(rand, 0, top);
				ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(sp.fast), &walk));
				for (gint j = 0; j < far; j++)
					ASSERT_TRUE(gtk_tree_model_iter_next(GTK_TREE_MODEL(sp.fast), &walk));
				GtkTreePath *fp = gtk_tree_model_get_path(GTK_TREE_MODEL(sp.fast), &walk);
				EXPECT_EQ(gtk_tree_path_get_indices(fp)[0], far);
				gtk_tree_path_free(fp);
				// Steps to a sibling for the next round; gtk_tree_path_prev returns FALSE at the
				// first row.
				if (g_rand_boolean(rand))
					gtk_tree_path_next(p);
				else if (!gtk_tree_path_prev(p))
					break;
			}
		}
		if (p)
			gtk_tree_path_free(p);
	}
	// Shows that the run did not end with nearly empty stores, which would have compared little.
	EXPECT_GT(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(sp.fast), nullptr), 10);
	g_rand_free(rand);
}

// ---- The widget under Xvfb ----

struct Signals {
	// Selection changes alone, in order; the other signals are counted below and leave no entry
	// here.
	std::vector<std::string> log;
	int popups = 0, empty_popups = 0, opens = 0, drags = 0, drag_button = 0;
	guint popup_button = 0;
};

std::string row_text(GtkSCTree *tree, GtkTreeIter *iter)
{
	gchar *t = nullptr;
	// Reads the widget's store rather than the view's model, so it does not depend on the model
	// being attached. The text is a copy and has to be freed.
	gtk_tree_model_get(GTK_TREE_MODEL(gtk_sctree_get_store(tree)), iter, 0, &t, -1);
	std::string s = t ? t : "";
	g_free(t);
	return s;
}

void on_select(GtkSCTree *tree, GtkTreeIter *iter, gint column, Signals *s)
{
	// The default handler has run: the row is selected already.
	EXPECT_TRUE(gtk_sctree_is_selected(tree, iter));
	// A click names its column, as in "S2@1"; rows selected by a range or a key come with a
	// negative column and log just "S2".
	s->log.push_back("S" + row_text(tree, iter) + (column >= 0 ? "@" + std::to_string(column) : ""));
}

void on_unselect(GtkSCTree *tree, GtkTreeIter *iter, gint, Signals *s)
{
	EXPECT_FALSE(gtk_sctree_is_selected(tree, iter));
	s->log.push_back("U" + row_text(tree, iter));
}

void on_popup(GtkSCTree *, GdkEventButton *ev, Signals *s)
{
	s->popups++;
	s->popup_button = ev->button;
}

void on_empty_popup(GtkSCTree *, GdkEventButton *, Signals *s)
{
	s->empty_popups++;
}

void on_open(GtkSCTree *, Signals *s)
{
	s->opens++;
}

void on_drag(GtkSCTree *, gint button, GdkEventMotion *ev, Signals *s)
{
	EXPECT_EQ(ev->type, GDK_MOTION_NOTIFY);
	s->drags++;
	s->drag_button = button;
}

// Runs the main loop until nothing is pending, so that layout and mapping are done before
// positions are read.
void pump()
{
	while (gtk_events_pending())
		gtk_main_iteration();
}

// Events go straight into gtk_main_do_event with positions in the tree's row area, so no real
// pointer has to move.
class SCTreeWidget : public ::testing::Test {
protected:
	GtkWidget *window = nullptr;
	GtkSCTree *tree = nullptr;
	GtkTreeStore *store = nullptr;
	Signals sig;

	// Rows "0".."9" at the top level; "3" has children "3a", "3b", and
	// "3a" has "3a1" (flag open, parent closed).
	void SetUp() override
	{
		const gchar *titles[] = {"Subject", "From"};
		tree = GTK_SCTREE(gtk_sctree_new_with_titles(2, 0, titles));
		store = gtk_sctree_get_store(tree);
		// The fixed width keeps the columns at known places whatever their text.
		gtk_tree_view_column_set_fixed_width(gtk_tree_view_get_column(GTK_TREE_VIEW(tree), 0), 180);
		GtkTreeIter it, a, a1;
		// Counts down because each row is inserted before the sibling given, the one from the
		// round before; row 9 has none and comes last.
		for (int i = 9; i >= 0; i--) {
			std::string t = std::to_string(i);
			const gchar *texts[] = {t.c_str(), "someone"};
			// The row data is i + 1, so row 3 carries 4 and no row has a null pointer.
			gtk_sctree_insert_node(tree, nullptr, i < 9 ? &it : nullptr, texts,
					       GINT_TO_POINTER(i + 1), FALSE, &it);
			if (i == 3) {
				const gchar *ta[] = {"3a", "x"};
				const gchar *tb[] = {"3b", "y"};
				const gchar *ta1[] = {"3a1", "z"};
				gtk_sctree_insert_node(tree, &it, nullptr, ta, GINT_TO_POINTER(100), TRUE, &a);
				gtk_sctree_insert_node(tree, &it, nullptr, tb, GINT_TO_POINTER(101), FALSE, nullptr);
				gtk_sctree_insert_node(tree, &a, nullptr, ta1, GINT_TO_POINTER(102), FALSE, &a1);
			}
		}
		window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
		gtk_window_set_default_size(GTK_WINDOW(window), 360, 400);
		GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
		gtk_container_add(GTK_CONTAINER(sw), GTK_WIDGET(tree));
		gtk_container_add(GTK_CONTAINER(window), sw);
		gtk_widget_show_all(window);
		pump();
		// Without a window manager nobody gives the window the focus.
		GdkEvent *fe = gdk_event_new(GDK_FOCUS_CHANGE);
		// gdk_event_free drops a reference on the event's window, so one is added here.
		fe->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
		fe->focus_change.in = TRUE;
		fe->focus_change.send_event = TRUE;
		gtk_main_do_event(fe);
		gdk_event_free(fe);
		pump();

		// Connected last, so that nothing signalled while the widget is built or focused reaches
		// sig.
		g_signal_connect(tree, "tree_select_row", G_CALLBACK(on_select), &sig);
		g_signal_connect(tree, "tree_unselect_row", G_CALLBACK(on_unselect), &sig);
		g_signal_connect(tree, "row_popup_menu", G_CALLBACK(on_popup), &sig);
		g_signal_connect(tree, "empty_popup_menu", G_CALLBACK(on_empty_popup), &sig);
		g_signal_connect(tree, "open_row", G_CALLBACK(on_open), &sig);
		g_signal_connect(tree, "start_drag", G_CALLBACK(on_drag), &sig);
	}
	void TearDown() override
	{
		gtk_widget_destroy(window);
		pump();
	}

	GtkTreeView *tv() { return GTK_TREE_VIEW(tree); }

	// The row's centre (in the row area) for a path such as "3:0".
	void row_point(const char *path, int *x, int *y, int column = 0)
	{
		GtkTreePath *p = gtk_tree_path_new_from_string(path);
		GdkRectangle r;
		// The area is relative to the bin window, as are the events below, so no conversion is
		// needed. The row must be visible: one inside a closed parent has no place on the screen.
		gtk_tree_view_get_cell_area(tv(), p, gtk_tree_view_get_column(tv(), column), &r);
		gtk_tree_path_free(p);
		*x = r.x + r.width / 2;
		*y = r.y + r.height / 2;
	}

	void send_button(GdkEventType type, guint button, double x, double y, guint state)
	{
		GdkEvent *ev = gdk_event_new(type);
		// The bin window is the one that holds the rows, so x and y match those from row_point.
		ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(tv())));
		ev->button.send_event = TRUE;
		ev->button.time = GDK_CURRENT_TIME;
		ev->button.x = x;
		ev->button.y = y;
		ev->button.state = state;
		ev->button.button = button;
		gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
		gtk_main_do_event(ev);
		gdk_event_free(ev);
	}
	void send_motion(double x, double y, guint state)
	{
		GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
		ev->motion.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(tv())));
		ev->motion.send_event = TRUE;
		ev->motion.time = GDK_CURRENT_TIME;
		ev->motion.x = x;
		ev->motion.y = y;
		ev->motion.state = state;
		gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
		gtk_main_do_event(ev);
		gdk_event_free(ev);
	}
	// Sends the press alone, and to the toplevel, which passes it to the widget with the focus;
	// the tree must have been focused before.
	void send_key(guint keyval, guint state)
	{
		GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
		ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
		ev->key.send_event = TRUE;
		ev->key.time = GDK_CURRENT_TIME;
		ev->key.keyval = keyval;
		ev->key.state = state;
		GdkKeymapKey *keys = nullptr;
		gint n = 0;
		if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
						      keyval, &keys, &n) && n > 0)
			ev->key.hardware_keycode = keys[0].keycode;
		g_free(keys);
		gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
		gtk_main_do_event(ev);
		gdk_event_free(ev);
	}
	void click(const char *path, guint state = 0, guint button = 1, int column = 0)
	{
		int x, y;
		row_point(path, &x, &y, column);
		send_button(GDK_BUTTON_PRESS, button, x, y, state);
		send_button(GDK_BUTTON_RELEASE, button, x, y, state);
	}

	std::string selected()
	{
		std::string s;
		GList *rows = gtk_sctree_get_selection(tree);
		for (GList *l = rows; l; l = l->next)
			s += (s.empty() ? "" : ",") + row_text(tree, static_cast<GtkTreeIter *>(l->data));
		// The list and the iterators in it both belong to the caller.
		g_list_free_full(rows, (GDestroyNotify)gtk_tree_iter_free);
		return s;
	}
	// Empties the log as it reads it, so each check covers what came after the last call. A bare
	// log() discards earlier entries.
	std::string log()
	{
		std::string s;
		for (auto &e : sig.log)
			s += (s.empty() ? "" : " ") + e;
		sig.log.clear();
		return s;
	}
	GtkTreeIter iter_at(const char *path)
	{
		GtkTreeIter it = {};
		// A path that names no row records a failure but does not stop the test.
		EXPECT_TRUE(gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &it, path));
		return it;
	}
};

TEST_F(SCTreeWidget, ClicksSelectWithSignals)
{
	EXPECT_STREQ(G_OBJECT_TYPE_NAME(tree), "GtkSCTree");
	EXPECT_FALSE(gtk_tree_view_get_enable_search(tv()));

	click("2", 0, 1, 1);
	EXPECT_EQ(selected(), "2");
	EXPECT_EQ(log(), "S2@1") << "the clicked column comes with the signal";
	EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(tree)));

	click("5", GDK_SHIFT_MASK);
	EXPECT_EQ(selected(), "2,3,4,5");
	// The range click unselects everything before it selects, so row 2 is logged as both U and S
	// although it ends up selected.
	EXPECT_EQ(log(), "U2 S2 S3 S4 S5");
	// The anchor is still row 2, so the range now runs upward and 3 to 5 drop out.
	click("0", GDK_SHIFT_MASK);
	EXPECT_EQ(selected(), "0,1,2");

	// Ctrl: nothing at the press, the toggle at the release.
	int x, y;
	row_point("7", &x, &y);
	send_button(GDK_BUTTON_PRESS, 1, x, y, GDK_CONTROL_MASK);
	// Discards what was logged so far, so the check after the release sees the toggle alone.
	log();
	EXPECT_EQ(selected(), "0,1,2");
	send_button(GDK_BUTTON_RELEASE, 1, x, y, GDK_CONTROL_MASK);
	EXPECT_EQ(selected(), "0,1,2,7");
	EXPECT_EQ(log(), "S7@0");
	click("1", GDK_CONTROL_MASK);
	EXPECT_EQ(selected(), "0,2,7");
	EXPECT_EQ(log(), "U1");

	// The focus row follows the click.
	GtkTreePath *cur = nullptr;
	gtk_tree_view_get_cursor(tv(), &cur, nullptr);
	ASSERT_NE(cur, nullptr);
	gchar *s = gtk_tree_path_to_string(cur);
	EXPECT_STREQ(s, "1");
	g_free(s);
	gtk_tree_path_free(cur);
}

TEST_F(SCTreeWidget, PressOnSelectionDefersAndDragKeepsIt)
{
	click("1");
	click("4", GDK_SHIFT_MASK);
	log();
	int x, y;
	row_point("2", &x, &y);
	send_button(GDK_BUTTON_PRESS, 1, x, y, 0);
	EXPECT_EQ(selected(), "1,2,3,4");
	send_motion(x + 3, y + 3, GDK_BUTTON1_MASK);
	EXPECT_EQ(sig.drags, 0) << "3 pixels along both axes start nothing";
	// One pixel further down than the last motion but 4 from the press, which is where the
	// distance is measured from.
	send_motion(x, y + 4, GDK_BUTTON1_MASK);
	EXPECT_EQ(sig.drags, 1);
	EXPECT_EQ(sig.drag_button, 1);
	send_motion(x, y + 9, GDK_BUTTON1_MASK);
	EXPECT_EQ(sig.drags, 2);
	EXPECT_EQ(selected(), "1,2,3,4");
	send_button(GDK_BUTTON_RELEASE, 1, x, y + 9, 0);
	EXPECT_EQ(selected(), "1,2,3,4");
	EXPECT_EQ(log(), "");

	// Without a drag the release leaves only that row.
	send_button(GDK_BUTTON_PRESS, 1, x, y, 0);
	EXPECT_EQ(log(), "");
	send_button(GDK_BUTTON_RELEASE, 1, x, y, 0);
	EXPECT_EQ(selected(), "2");
	// All four rows are unselected, 2 included, and then 2 is selected again, this time with the
	// clicked column.
	EXPECT_EQ(log(), "U1 U2 U3 U4 S2@0");
}

TEST_F(SCTreeWidget, PopupsOpenRowAndEmptyArea)
{
	click("1");
	click("3", GDK_CONTROL_MASK);
	log();
	int x, y;
	row_point("3", &x, &y);
	// The popup comes at the press, so no release is sent.
	send_button(GDK_BUTTON_PRESS, 3, x, y, 0);
	EXPECT_EQ(sig.popups, 1);
	EXPECT_EQ(sig.popup_button, 3u);
	EXPECT_EQ(selected(), "1,3");
	row_point("6", &x, &y);
	send_button(GDK_BUTTON_PRESS, 3, x, y, 0);
	EXPECT_EQ(selected(), "6");
	EXPECT_EQ(sig.popups, 2);
	log();

	// Below the last row.
	send_button(GDK_BUTTON_PRESS, 3, 40, 390, 0);
	EXPECT_EQ(sig.empty_popups, 1);
	EXPECT_EQ(selected(), "");
	EXPECT_EQ(log(), "U6");

	row_point("8", &x, &y);
	send_button(GDK_BUTTON_PRESS, 1, x, y, 0);
	send_button(GDK_BUTTON_RELEASE, 1, x, y, 0);
	// GDK delivers a plain second press before the double press. It lands on the selected row 8
	// and leaves it pending until the open drops that.
	send_button(GDK_BUTTON_PRESS, 1, x, y, 0);
	send_button(GDK_2BUTTON_PRESS, 1, x, y, 0);
	send_button(GDK_BUTTON_RELEASE, 1, x, y, 0);
	EXPECT_EQ(sig.opens, 1);
	EXPECT_EQ(selected(), "8");
	send_button(GDK_2BUTTON_PRESS, 1, 40, 390, 0);
	EXPECT_EQ(sig.opens, 1);
}

TEST_F(SCTreeWidget, ExpanderClickOpensWithoutSelecting)
{
	click("5");
	log();
	GtkTreePath *p = gtk_tree_path_new_from_string("3");
	GdkRectangle cell;
	gtk_tree_view_get_cell_area(tv(), p, gtk_tree_view_get_column(tv(), 0), &cell);
	// The cell area leaves out the expander, so 5 pixels to its left is on the arrow.
	send_button(GDK_BUTTON_PRESS, 1, cell.x - 5, cell.y + cell.height / 2, 0);
	send_button(GDK_BUTTON_RELEASE, 1, cell.x - 5, cell.y + cell.height / 2, 0);
	EXPECT_TRUE(gtk_tree_view_row_expanded(tv(), p));
	EXPECT_EQ(selected(), "5");
	EXPECT_EQ(log(), "");
	// "3a" kept its own open flag, so its child shows at once.
	GtkTreePath *a = gtk_tree_path_new_from_string("3:0");
	EXPECT_TRUE(gtk_tree_view_row_expanded(tv(), a));
	gtk_tree_path_free(a);
	GtkTreeIter it3 = iter_at("3");
	EXPECT_TRUE(gtk_sctree_is_expanded(tree, &it3));

	// A selected row inside loses its selection, with a signal, when the
	// parent closes; the next Shift-click extends from the focus row.
	click("3:0:0");
	log();
	// cell was measured before row 3 opened, but it still holds, since the rows that appeared lie
	// below it.
	send_button(GDK_BUTTON_PRESS, 1, cell.x - 5, cell.y + cell.height / 2, 0);
	EXPECT_FALSE(gtk_tree_view_row_expanded(tv(), p));
	EXPECT_EQ(log(), "U3a1");
	EXPECT_EQ(selected(), "");
	GtkTreeIter a_it = iter_at("3:0");
	EXPECT_TRUE(gtk_sctree_is_expanded(tree, &a_it)) << "the child keeps its flag";
	click("6", GDK_SHIFT_MASK);
	// The focus went from the hidden 3a1 to its closed parent, so the range runs from 3 to 6.
	EXPECT_EQ(selected(), "3,4,5,6");
	gtk_tree_path_free(p);
}

TEST_F(SCTreeWidget, KeysMoveAndSelect)
{
	gtk_widget_grab_focus(GTK_WIDGET(tree));
	click("1");
	log();
	send_key(GDK_KEY_Down, 0);
	EXPECT_EQ(selected(), "2");
	EXPECT_EQ(log(), "U1 S2");
	send_key(GDK_KEY_Down, GDK_SHIFT_MASK);
	send_key(GDK_KEY_Down, GDK_SHIFT_MASK);
	// The plain Down left the anchor at 2, so two Shift steps reach 4.
	EXPECT_EQ(selected(), "2,3,4");
	send_key(GDK_KEY_Up, 0);
	// A plain Up counts from the focus row 4, not from the anchor at 2.
	EXPECT_EQ(selected(), "3");
	log();
	send_key(GDK_KEY_a, GDK_CONTROL_MASK);
	// Ten are the top rows; the children of the closed row 3 are not taken in. Row 3 itself was
	// selected already and sends no signal.
	EXPECT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tv())), 10);
	EXPECT_EQ(log(), "S0 S1 S2 S4 S5 S6 S7 S8 S9");
	gtk_sctree_unselect_all(tree);
	EXPECT_EQ(selected(), "");
	EXPECT_EQ(tree->anchor_row, nullptr);

	// The view on its own cannot select: moving the cursor selects nothing.
	GtkTreePath *p = gtk_tree_path_new_from_string("7");
	// Row 7 becomes the focus row without being selected; the step further down starts from it and
	// selects 8.
	gtk_tree_view_set_cursor(tv(), p, nullptr, FALSE);
	gtk_tree_path_free(p);
	EXPECT_EQ(selected(), "");
	gtk_tree_selection_select_all(gtk_tree_view_get_selection(tv()));
	EXPECT_EQ(selected(), "");

	// A step works without the keyboard focus, from the focus row.
	EXPECT_TRUE(gtk_sctree_step(tree, 1, 0));
	EXPECT_EQ(selected(), "8");
	// Five rows down from 8 would be 13, so the step is cut off at row 9.
	EXPECT_TRUE(gtk_sctree_step(tree, 5, 0));
	EXPECT_EQ(selected(), "9") << "stops at the end";
	log();
	EXPECT_TRUE(gtk_sctree_step(tree, 1, 0));
	EXPECT_EQ(log(), "") << "at the end nothing changes";
}

// Called while the old row and the new one both exist, since it reads the data of both.
void record_move(GtkSCTree *tree, GtkTreeIter *old_iter, GtkTreeIter *new_iter, gpointer data)
{
	auto *seen = static_cast<std::vector<std::string> *>(data);
	EXPECT_EQ(gtk_sctree_get_row_data(tree, old_iter), gtk_sctree_get_row_data(tree, new_iter));
	seen->push_back(row_text(tree, new_iter));
}

TEST_F(SCTreeWidget, MoveFindAndRemove)
{
	GtkTreeIter it3 = iter_at("3");
	gtk_sctree_expand(tree, &it3);
	click("3:0");
	log();

	GtkTreeIter found;
	ASSERT_TRUE(gtk_sctree_find_by_row_data(tree, nullptr, GINT_TO_POINTER(102), &found));
	EXPECT_EQ(row_text(tree, &found), "3a1");
	EXPECT_FALSE(gtk_sctree_find_by_row_data(tree, &found, GINT_TO_POINTER(101), nullptr))
		<< "the search stays inside the given subtree";
	GtkTreeIter a = iter_at("3:0");
	EXPECT_FALSE(gtk_sctree_move(tree, &a, &found, nullptr, nullptr, nullptr, nullptr))
		<< "a row cannot go below itself";

	// "3a" with its child moves under "7": the copies stay selected, the
	// anchor follows, the callback sees each row.
	GtkTreeIter seven = iter_at("7");
	// Opened while it still has no children; the moved rows must show in it at once, as the
	// Shift-click below takes them into its range.
	gtk_sctree_expand(tree, &seven);
	std::vector<std::string> seen;
	GtkTreeIter moved;
	ASSERT_TRUE(gtk_sctree_move(tree, &a, &seven, nullptr, record_move, &seen, &moved));
	EXPECT_EQ(seen, (std::vector<std::string>{"3a", "3a1"}));
	EXPECT_EQ(row_text(tree, &moved), "3a");
	EXPECT_EQ(selected(), "3a");
	EXPECT_EQ(log(), "");
	GtkTreePath *mp = gtk_tree_path_new_from_string("7:0");
	EXPECT_TRUE(gtk_tree_view_row_expanded(tv(), mp)) << "the moved row opens as it was";
	gtk_tree_path_free(mp);
	click("8", GDK_SHIFT_MASK);
	// The range starts at the moved 3a, so the anchor went with it, and it takes in the visible
	// child.
	EXPECT_EQ(selected(), "3a,3a1,8");

	// Within one parent the row itself moves.
	GtkTreeIter zero = iter_at("0"), two = iter_at("2");
	GtkTreeIter same;
	ASSERT_TRUE(gtk_sctree_move(tree, &zero, nullptr, &two, nullptr, nullptr, &same));
	// In a GtkTreeStore iterator user_data points at the row's node, so equality shows that the
	// row was not copied.
	EXPECT_EQ(same.user_data, zero.user_data);
	GtkTreeIter first = iter_at("0");
	EXPECT_EQ(row_text(tree, &first), "1");

	// Removing a subtree unselects its selected rows first, children first.
	log();
	// The move exchanged rows 0 and 1 alone, so "7" still names the same row.
	GtkTreeIter sev = iter_at("7");
	gtk_sctree_remove_node(tree, &sev);
	EXPECT_EQ(log(), "U3a1 U3a");
	EXPECT_EQ(selected(), "8");
}

TEST_F(SCTreeWidget, DetachAttachAndClear)
{
	click("4");
	log();
	gtk_sctree_detach_model(tree);
	EXPECT_EQ(log(), "U4");
	gtk_sctree_detach_model(tree);
	EXPECT_TRUE(gtk_sctree_is_detached(tree));
	GtkTreeIter it3 = iter_at("3");
	// The view has no model now, so this can change just the row's flag; attaching must open the
	// row from it.
	gtk_sctree_expand(tree, &it3);
	gtk_sctree_attach_model(tree);
	EXPECT_TRUE(gtk_sctree_is_detached(tree)) << "calls nest";
	gtk_sctree_attach_model(tree);
	EXPECT_FALSE(gtk_sctree_is_detached(tree));
	GtkTreePath *p = gtk_tree_path_new_from_string("3:0");
	EXPECT_TRUE(gtk_tree_view_row_expanded(tv(), p)) << "rows reopen from their flags";
	gtk_tree_path_free(p);

	click("2");
	log();
	gtk_sctree_clear(tree);
	// Detaching reported "U4" above, but clearing does not tell handlers that row 2 is gone.
	EXPECT_EQ(log(), "") << "clearing sends no signals";
	EXPECT_EQ(tree->anchor_row, nullptr);
	EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr), 0);
	// With no rows the step returns FALSE, whereas a step at the last row returns TRUE.
	EXPECT_FALSE(gtk_sctree_step(tree, 1, 0));
}

TEST_F(SCTreeWidget, HundredThousandRows)
{
	constexpr int N = 100000;
	gtk_sctree_clear(tree);
	// Detached while filling, so that the view does not follow each insertion.
	gtk_sctree_detach_model(tree);
	GtkTreeIter it;
	for (int i = N - 1; i >= 0; i--) {
		gchar num[16];
		g_snprintf(num, sizeof num, "%d", i);
		const gchar *texts[] = {num, "sender"};
		gtk_sctree_insert_node(tree, nullptr, i < N - 1 ? &it : nullptr, texts,
				       GINT_TO_POINTER(i + 1), FALSE, &it);
	}
	gtk_sctree_attach_model(tree);
	pump();
	EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr), N);

	// Count only: the fixture's handlers check and log every row.
	g_signal_handlers_disconnect_by_data(tree, &sig);
	int selects = 0, unselects = 0;
	// The swapped form passes the counter as first argument, and the unary plus turns the lambda
	// into the function pointer that G_CALLBACK casts.
	g_signal_connect_swapped(tree, "tree_select_row", G_CALLBACK(+[](int *c) { (*c)++; }), &selects);
	g_signal_connect_swapped(tree, "tree_unselect_row", G_CALLBACK(+[](int *c) { (*c)++; }), &unselects);
	gtk_sctree_select_all(tree);
	EXPECT_EQ(selects, N);
	GtkTreeIter last = iter_at("99999");
	gtk_sctree_select(tree, &last);
	EXPECT_EQ(selected(), "99999");
	// Every row is unselected, the last one too, before that one is selected again, hence N here
	// and N + 1 below.
	EXPECT_EQ(unselects, N);
	EXPECT_EQ(selects, N + 1);
	EXPECT_TRUE(gtk_sctree_step(tree, -50000, GDK_SHIFT_MASK));
	// From row 99999 up to 49999 with both ends included.
	EXPECT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tv())), 50001);
	GtkTreeIter found;
	// Row data is i + 1, so N belongs to the last row, the furthest one for a search from the top.
	EXPECT_TRUE(gtk_sctree_find_by_row_data(tree, nullptr, GINT_TO_POINTER(N), &found));
	EXPECT_EQ(row_text(tree, &found), "99999");
	gtk_sctree_clear(tree);
}

} // namespace
