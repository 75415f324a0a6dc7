#include "widgets/manage_window.h"

#include <gtest/gtest.h>

namespace {

GtkWidget *new_window()
{
	GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	g_signal_connect(w, "focus-in-event", G_CALLBACK(manage_window_focus_in), nullptr);
	g_signal_connect(w, "focus-out-event", G_CALLBACK(manage_window_focus_out), nullptr);
	return w;
}

TEST(ManageWindow, DialogsBecomeTransientForTheFocusedWindowOnly)
{
	GtkWidget *main_win = new_window();
	GtkWidget *compose = new_window();
	GtkWidget *dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);

	// No focus window: nothing happens.
	EXPECT_EQ(manage_window_get_focus_window(), nullptr);
	manage_window_set_transient(GTK_WINDOW(dialog));
	EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
	manage_window_set_transient(nullptr);

	// GTK's own focus handling must still run after ours.
	EXPECT_FALSE(manage_window_focus_in(main_win, nullptr, nullptr));
	EXPECT_EQ(manage_window_get_focus_window(), main_win);
	manage_window_set_transient(GTK_WINDOW(dialog));
	EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(main_win));

	// Focus moves to another window of ours.
	manage_window_focus_in(compose, nullptr, nullptr);
	// A late focus-out of the first window does not forget the second.
	EXPECT_FALSE(manage_window_focus_out(main_win, nullptr, nullptr));
	EXPECT_EQ(manage_window_get_focus_window(), compose);
	manage_window_set_transient(GTK_WINDOW(dialog));
	EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(compose));

	// The focus goes to another program: later dialogs stand alone.
	manage_window_focus_out(compose, nullptr, nullptr);
	EXPECT_EQ(manage_window_get_focus_window(), nullptr);
	GtkWidget *later = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	manage_window_set_transient(GTK_WINDOW(later));
	EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(later)), nullptr);

	// A window never made transient for itself.
	manage_window_focus_in(later, nullptr, nullptr);
	manage_window_set_transient(GTK_WINDOW(later));
	EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(later)), nullptr);

	gtk_widget_destroy(later);
	gtk_widget_destroy(dialog);
	gtk_widget_destroy(compose);
	gtk_widget_destroy(main_win);
}

TEST(ManageWindow, DestroyedFocusWindowIsForgotten)
{
	GtkWidget *win = new_window();
	manage_window_focus_in(win, nullptr, nullptr);
	ASSERT_EQ(manage_window_get_focus_window(), win);
	gtk_widget_destroy(win);
	EXPECT_EQ(manage_window_get_focus_window(), nullptr);

	GtkWidget *dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	manage_window_set_transient(GTK_WINDOW(dialog));
	EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
	gtk_widget_destroy(dialog);
}

}  // namespace
