#pragma once
// Drives modal dialogs from inside their nested main loops: a poll timer
// waits for a window with a given title to be shown and then acts on it,
// as a user would (keys, clicks, the close button). A watchdog destroys
// every window of the test when a dialog is never answered, so a broken
// dialog fails the test instead of hanging it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialogtest {

inline void pump()
{
	while (gtk_events_pending())
		gtk_main_iteration();
}

// Visible toplevel windows with this title (NULL: any title).
inline std::vector<GtkWidget *> shown_windows(const char *title)
{
	std::vector<GtkWidget *> found;
	GList *all = gtk_window_list_toplevels();
	for (GList *l = all; l; l = l->next) {
		GtkWidget *w = GTK_WIDGET(l->data);
		const char *t = gtk_window_get_title(GTK_WINDOW(w));
		if (gtk_widget_get_visible(w) && (!title || (t && !strcmp(t, title))))
			found.push_back(w);
	}
	g_list_free(all);
	return found;
}

inline void collect(GtkWidget *w, GType type, std::vector<GtkWidget *> *out)
{
	if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
		out->push_back(w);
	if (GTK_IS_CONTAINER(w)) {
		GList *children = gtk_container_get_children(GTK_CONTAINER(w));
		for (GList *l = children; l; l = l->next)
			collect(GTK_WIDGET(l->data), type, out);
		g_list_free(children);
	}
}

// Every widget of a type inside root, in tree order.
inline std::vector<GtkWidget *> find_all(GtkWidget *root, GType type)
{
	std::vector<GtkWidget *> out;
	collect(root, type, &out);
	return out;
}

inline std::vector<GtkWidget *> visible_buttons(GtkWidget *root)
{
	std::vector<GtkWidget *> out;
	for (GtkWidget *b : find_all(root, GTK_TYPE_BUTTON))
		if (gtk_widget_get_visible(b) && !GTK_IS_TOGGLE_BUTTON(b))
			out.push_back(b);
	return out;
}

inline GtkWidget *find_button(GtkWidget *root, const char *label)
{
	for (GtkWidget *b : find_all(root, GTK_TYPE_BUTTON)) {
		const char *l = gtk_button_get_label(GTK_BUTTON(b));
		if (l && !strcmp(l, label))
			return b;
	}
	return nullptr;
}

inline std::vector<std::string> label_texts(GtkWidget *root)
{
	std::vector<std::string> out;
	for (GtkWidget *l : find_all(root, GTK_TYPE_LABEL))
		out.push_back(gtk_label_get_text(GTK_LABEL(l)));
	return out;
}

// A key press and release delivered to the window as the X server would.
inline void send_key(GtkWidget *window, guint keyval, GdkModifierType state = (GdkModifierType)0)
{
	GdkWindow *gdkwin = gtk_widget_get_window(window);
	ASSERT_NE(gdkwin, nullptr);
	GdkDisplay *display = gdk_window_get_display(gdkwin);
	GdkDevice *keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
	GdkKeymapKey *keys = nullptr;
	gint n_keys = 0;
	gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
					  &n_keys);
	for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
		GdkEvent *ev = gdk_event_new(type);
		ev->key.window = GDK_WINDOW(g_object_ref(gdkwin));
		ev->key.send_event = TRUE;
		ev->key.time = GDK_CURRENT_TIME;
		ev->key.state = state;
		ev->key.keyval = keyval;
		ev->key.hardware_keycode = n_keys > 0 ? keys[0].keycode : 0;
		gdk_event_set_device(ev, keyboard);
		gtk_main_do_event(ev);
		gdk_event_free(ev);
	}
	g_free(keys);
}

// The keyboard focus arrives at the window, as a window manager would give it.
inline void give_focus(GtkWidget *window)
{
	GdkWindow *gdkwin = gtk_widget_get_window(window);
	ASSERT_NE(gdkwin, nullptr);
	GdkEvent *ev = gdk_event_new(GDK_FOCUS_CHANGE);
	ev->focus_change.window = GDK_WINDOW(g_object_ref(gdkwin));
	ev->focus_change.send_event = TRUE;
	ev->focus_change.in = TRUE;
	gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(
					 gdk_window_get_display(gdkwin))));
	gtk_main_do_event(ev);
	gdk_event_free(ev);
}

// Presses the dialog's accept response until the dialog is gone: a file
// chooser holds it back until its folder has loaded.
inline void keep_accepting(GtkWidget *dialog)
{
	GWeakRef *ref = g_new0(GWeakRef, 1);
	g_weak_ref_init(ref, dialog);
	g_timeout_add_full(G_PRIORITY_DEFAULT, 20, [](gpointer data) -> gboolean {
		GObject *d = static_cast<GObject *>(g_weak_ref_get(static_cast<GWeakRef *>(data)));
		if (!d || !gtk_widget_get_visible(GTK_WIDGET(d))) {
			if (d)
				g_object_unref(d);
			return G_SOURCE_REMOVE;
		}
		gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
		g_object_unref(d);
		return G_SOURCE_CONTINUE;
	}, ref, [](gpointer data) {
		g_weak_ref_clear(static_cast<GWeakRef *>(data));
		g_free(data);
	});
}

// The window manager's close button.
inline void send_delete(GtkWidget *window)
{
	GdkEvent *ev = gdk_event_new(GDK_DELETE);
	ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
	ev->any.send_event = TRUE;
	gtk_main_do_event(ev);
	gdk_event_free(ev);
}

// Runs act(window) once, as soon as a window titled `title` is shown.
// The action runs from a timer inside whatever nested loop is waiting.
class Driver {
public:
	Driver() = default;
	~Driver()
	{
		for (auto &s : steps_)
			if (s->timer)
				g_source_remove(s->timer);
		if (watchdog_)
			g_source_remove(watchdog_);
	}
	Driver(const Driver &) = delete;
	Driver &operator=(const Driver &) = delete;

	// ready(window), when given, must hold too before act runs.
	void when_shown(const char *title, std::function<void(GtkWidget *)> act,
			std::function<bool(GtkWidget *)> ready = nullptr)
	{
		auto step = std::make_unique<Step>();
		step->title = title;
		step->act = std::move(act);
		step->ready = std::move(ready);
		step->timer = g_timeout_add(POLL_MS, poll_cb, step.get());
		steps_.push_back(std::move(step));
		// Each dialog gets its own time to be answered.
		if (watchdog_)
			g_source_remove(watchdog_);
		watchdog_ = g_timeout_add(WATCHDOG_MS, watchdog_cb, this);
	}

	// Every step ran.
	bool all_done() const
	{
		for (auto &s : steps_)
			if (!s->done)
				return false;
		return true;
	}

private:
	static constexpr guint POLL_MS = 10;
	static constexpr guint WATCHDOG_MS = 10000;

	struct Step {
		std::string title;
		std::function<void(GtkWidget *)> act;
		std::function<bool(GtkWidget *)> ready;
		guint timer = 0;
		bool done = false;
	};

	static gboolean poll_cb(gpointer data)
	{
		auto *s = static_cast<Step *>(data);
		auto wins = shown_windows(s->title.c_str());
		if (wins.empty() || !gtk_widget_get_mapped(wins[0]) || (s->ready && !s->ready(wins[0])))
			return G_SOURCE_CONTINUE;
		s->timer = 0;
		s->done = true;
		s->act(wins[0]);
		return G_SOURCE_REMOVE;
	}

	static gboolean watchdog_cb(gpointer data)
	{
		auto *d = static_cast<Driver *>(data);
		d->watchdog_ = 0;
		ADD_FAILURE() << "a dialog was never answered; destroying every window";
		auto wins = shown_windows(nullptr);
		for (GtkWidget *w : wins)
			g_object_ref(w);
		for (GtkWidget *w : wins) {
			gtk_widget_destroy(w);
			g_object_unref(w);
		}
		return G_SOURCE_REMOVE;
	}

	std::vector<std::unique_ptr<Step>> steps_;
	guint watchdog_ = 0;
};

// Catches the program's argument-check messages (critical, "Mirelant").
class CriticalCatcher {
public:
	CriticalCatcher()
	{
		id_ = g_log_set_handler("Mirelant", G_LOG_LEVEL_CRITICAL, handler, this);
	}
	~CriticalCatcher() { g_log_remove_handler("Mirelant", id_); }
	CriticalCatcher(const CriticalCatcher &) = delete;
	CriticalCatcher &operator=(const CriticalCatcher &) = delete;
	std::vector<std::string> messages;

	bool saw(const char *needle) const
	{
		for (auto &m : messages)
			if (m.find(needle) != std::string::npos)
				return true;
		return false;
	}

private:
	static void handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer data)
	{
		static_cast<CriticalCatcher *>(data)->messages.push_back(message);
	}
	guint id_ = 0;
};

}  // namespace dialogtest
