// The click rules of the selection-extended tree list as plain code: a press,
// release or motion comes in, a short list of actions goes out.
#include "widgets/gtksctree.h"

#include <cstdlib>

namespace {

constexpr guint SHIFT_CTRL = GDK_SHIFT_MASK | GDK_CONTROL_MASK;

void add(GtkSCTreeOutput *out, GtkSCTreeAction action)
{
	if (out->n_actions < GTK_SCTREE_MAX_ACTIONS)
		out->actions[out->n_actions++] = action;
}

void drop_pending(GtkSCTreeClick *click)
{
	click->dnd_select_pending = FALSE;
	click->dnd_select_state = 0;
}

void feed_press(GtkSCTreeClick *click, const GtkSCTreeInput *in, GtkSCTreeOutput *out)
{
	if (in->on_row && !in->has_focus)
		add(out, GTK_SCTREE_GRAB_FOCUS);

	if (in->on_row && in->on_expander) {
		add(out, GTK_SCTREE_TOGGLE_EXPANDER);
		out->handled = TRUE;
		return;
	}

	if (in->type == GTK_SCTREE_PRESS && (in->button == 1 || in->button == 2)) {
		guint state = in->state;
		// The middle button is always a plain click.
		if (in->button == 2)
			state &= ~SHIFT_CTRL;
		if (in->on_row) {
			click->dnd_press_button = (gint)in->button;
			click->dnd_press_x = (gint)in->x;
			click->dnd_press_y = (gint)in->y;
			// A press on a selected row waits, so that a drag takes the
			// whole selection; a Ctrl toggle waits for the release too.
			gboolean defer = (in->row_selected && !(state & SHIFT_CTRL)) ||
					 ((state & GDK_CONTROL_MASK) && !(state & GDK_SHIFT_MASK));
			if (defer) {
				click->dnd_select_pending = TRUE;
				click->dnd_select_state = state;
				add(out, GTK_SCTREE_SAVE_PENDING);
			} else {
				out->select_state = state;
				add(out, GTK_SCTREE_SELECT_ROW);
			}
		} else {
			add(out, GTK_SCTREE_UNSELECT_ALL);
		}
		out->handled = TRUE;
		return;
	}

	if (in->type == GTK_SCTREE_PRESS && in->button == 3) {
		if (in->on_row) {
			if (!in->row_selected) {
				out->select_state = 0;
				add(out, GTK_SCTREE_SELECT_ROW);
			}
			add(out, GTK_SCTREE_ROW_POPUP);
		} else {
			add(out, GTK_SCTREE_UNSELECT_ALL);
			add(out, GTK_SCTREE_EMPTY_POPUP);
		}
		out->handled = TRUE;
		return;
	}

	if (in->type == GTK_SCTREE_2PRESS && in->button == 1) {
		drop_pending(click);
		if (in->on_row)
			add(out, GTK_SCTREE_OPEN_ROW);
		out->handled = TRUE;
		return;
	}

	out->handled = FALSE;
}

void feed_release(GtkSCTreeClick *click, const GtkSCTreeInput *in, GtkSCTreeOutput *out)
{
	if (in->button != 1 && in->button != 2)
		return;
	click->dnd_press_button = 0;
	click->dnd_press_x = 0;
	click->dnd_press_y = 0;
	// Released off every row: the selection keeps waiting.
	if (!in->on_row)
		return;
	if (click->dnd_select_pending) {
		out->select_state = click->dnd_select_state;
		add(out, GTK_SCTREE_SELECT_ROW);
		drop_pending(click);
	}
	out->handled = TRUE;
}

void feed_motion(GtkSCTreeClick *click, const GtkSCTreeInput *in, GtkSCTreeOutput *out)
{
	gboolean held = (click->dnd_press_button == 1 && (in->state & GDK_BUTTON1_MASK)) ||
			(click->dnd_press_button == 2 && (in->state & GDK_BUTTON2_MASK));
	if (!held)
		return;
	int dx = std::abs((int)(click->dnd_press_x - in->x));
	int dy = std::abs((int)(click->dnd_press_y - in->y));
	if (MAX(dx, dy) <= GTK_SCTREE_DRAG_THRESHOLD)
		return;
	if (click->dnd_select_pending) {
		out->select_state = click->dnd_select_state;
		add(out, GTK_SCTREE_SELECT_PENDING);
		drop_pending(click);
	}
	// The press stays recorded: every further motion repeats the signal
	// until the release (the receiver's drag takes the pointer).
	out->drag_button = click->dnd_press_button;
	add(out, GTK_SCTREE_START_DRAG);
	out->handled = TRUE;
}

} // namespace

GtkSCTreeOutput gtk_sctree_click_feed(GtkSCTreeClick *click, const GtkSCTreeInput *in)
{
	GtkSCTreeOutput out = {};
	if (!click || !in)
		return out;
	switch (in->type) {
	case GTK_SCTREE_PRESS:
	case GTK_SCTREE_2PRESS:
	case GTK_SCTREE_3PRESS:
		feed_press(click, in, &out);
		break;
	case GTK_SCTREE_RELEASE:
		feed_release(click, in, &out);
		break;
	case GTK_SCTREE_MOTION:
		feed_motion(click, in, &out);
		break;
	}
	return out;
}

GtkSCTreePlan gtk_sctree_plan_select_row(GtkSelectionMode mode, guint state, gboolean row_selected)
{
	gboolean multi = mode != GTK_SELECTION_SINGLE && mode != GTK_SELECTION_BROWSE;
	gboolean range = multi && (state & GDK_SHIFT_MASK);
	gboolean toggle = multi && (state & GDK_CONTROL_MASK);

	GtkSCTreePlan plan = {};
	// Shift+Ctrl adds the range to the selection; Shift alone replaces it.
	plan.unselect_all = !toggle;
	plan.range = range;
	plan.unselect_row = !range && toggle && row_selected;
	plan.set_anchor = !range;
	return plan;
}
