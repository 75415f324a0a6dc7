#include "widgets/filesel.h"

#include "base/defs.h"
#include "base/intl.h"
#include "widgets/manage_window.h"

#include <string>

namespace {

GtkWidget *filesel = NULL;   // the open chooser, one at a time
std::string filesel_result;  // returned to the caller, kept until the next call
std::string filesel_dir;     // remembered directory, ending in "/"

void ensure_start_dir()
{
	if (!filesel_dir.empty())
		return;
	if (startup_dir && *startup_dir) {
		filesel_dir = startup_dir;
	} else {
		gchar *cwd = g_get_current_dir();
		filesel_dir = cwd;
		g_free(cwd);
	}
	if (filesel_dir.empty() || filesel_dir.back() != '/')
		filesel_dir += '/';
}

void preset(GtkFileChooser *chooser, const gchar *file, GtkFileChooserAction action)
{
	gtk_file_chooser_set_current_folder(chooser, filesel_dir.c_str());
	if (!file || !*file)
		return;

	std::string path = file;
	if (!g_path_is_absolute(file))
		path = filesel_dir + file;
	gchar *dir = g_path_get_dirname(path.c_str());
	gchar *base = g_path_get_basename(path.c_str());
	gtk_file_chooser_set_current_folder(chooser, dir);
	if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
		// The name goes into the name entry; it need not exist yet.
		gtk_file_chooser_set_current_name(chooser, base);
	} else if (!g_str_has_suffix(file, "/")) {
		gtk_file_chooser_select_filename(chooser, path.c_str());
	}
	g_free(dir);
	g_free(base);
}

}  // namespace

const gchar *filesel_select_file(const gchar *title, const gchar *file,
				 GtkFileChooserAction action)
{
	if (filesel)
		return NULL;
	if (action != GTK_FILE_CHOOSER_ACTION_SAVE)
		action = GTK_FILE_CHOOSER_ACTION_OPEN;

	try {
		// The preset may be our own last result, which is about to go.
		std::string preset_file = file ? file : "";
		file = file ? preset_file.c_str() : NULL;
		ensure_start_dir();
		filesel_result.clear();

		filesel = gtk_file_chooser_dialog_new(title ? title : "", NULL, action,
						      _("Cancel"), GTK_RESPONSE_CANCEL,
						      _("OK"), GTK_RESPONSE_ACCEPT, NULL);
		GtkFileChooser *chooser = GTK_FILE_CHOOSER(filesel);
		gtk_window_set_modal(GTK_WINDOW(filesel), TRUE);
		gtk_dialog_set_default_response(GTK_DIALOG(filesel), GTK_RESPONSE_ACCEPT);
		g_signal_connect(filesel, "focus-in-event", G_CALLBACK(manage_window_focus_in), NULL);
		g_signal_connect(filesel, "focus-out-event", G_CALLBACK(manage_window_focus_out), NULL);
		manage_window_set_transient(GTK_WINDOW(filesel));
		preset(chooser, file, action);

		// gtk_dialog_run ends on OK, Cancel, Escape and the close button
		// alike, once each.
		gint response = gtk_dialog_run(GTK_DIALOG(filesel));
		bool have = false;
		if (response == GTK_RESPONSE_ACCEPT) {
			gchar *name = gtk_file_chooser_get_filename(chooser);
			if (name && *name) {
				filesel_result = name;
				gchar *dir = g_path_get_dirname(name);
				filesel_dir = dir;
				if (filesel_dir.back() != '/')
					filesel_dir += '/';
				g_free(dir);
				have = true;
			}
			g_free(name);
		}

		manage_window_focus_out(filesel, NULL, NULL);
		gtk_widget_destroy(filesel);
		filesel = NULL;
		while (gtk_events_pending())
			gtk_main_iteration();
		return have ? filesel_result.c_str() : NULL;
	} catch (...) {
		if (filesel) {
			gtk_widget_destroy(filesel);
			filesel = NULL;
		}
		return NULL;
	}
}
