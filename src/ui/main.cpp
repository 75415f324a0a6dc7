// The program's entry: locale, toolkit and library set-up, the single
// instance, the settings directory, reading the settings, and the exit
// sequence that writes everything back in a fixed order.
#include "ui/main.h"

#include "base/defs.h"
#include "base/codeconv.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_common.h"
#include "base/prefs_display_header.h"
#include "base/socket.h"
#include "base/utils.h"
#include "config.h"
#include "mail/account.h"
#include "mail/filter.h"
#include "mail/folder.h"
#include "mail/mh.h"
#include "mail/procmime.h"
#include "mail/procmsg.h"
#include "mail/send.h"
#include "ui/folderview.h"
#include "ui/inc.h"
#include "ui/mainwindow.h"
#include "ui/send_gtk.h"
#include "widgets/alertpanel.h"
#include "widgets/gtkutils.h"
#include "widgets/manage_window.h"
#include "widgets/menu.h"

#include <glib-unix.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Cmd cmd;

namespace {

int lock_socket = -1;
guint lock_socket_tag = 0;
MainWindow *main_window = nullptr;
bool exiting = false;
bool started = false;            // start-up is over; the main loop runs
bool terminate_pending = false;  // a termination request came during start-up

// Commands on the single-instance socket are one line of this size at most.
constexpr int LOCK_LINE_MAX = BUFFSIZE;

std::string rc_path(const char *name)
{
	return std::string(get_rc_dir()) + G_DIR_SEPARATOR_S + name;
}

bool is_regular_file(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The uid of the process at the other end of a UNIX-domain connection.
bool peer_is_self(int fd)
{
	struct ucred cred;
	socklen_t len = sizeof cred;
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0)
		return false;
	return cred.uid == getuid();
}

void print_usage(const char *prog)
{
	char *base = g_path_get_basename(prog);
	g_print(_("Usage: %s [OPTION]...\n"), base);
	g_free(base);
	g_print("%s\n", _("  --compose [address]    open composition window"));
	g_print("%s\n", _("  --receive              receive new messages"));
	g_print("%s\n", _("  --receive-all          receive new messages of all accounts"));
	g_print("%s\n", _("  --status               show the total number of messages"));
	g_print("%s\n", _("  --debug                debug mode"));
	g_print("%s\n", _("  --help                 display this help and exit"));
	g_print("%s\n", _("  --version              output version information and exit"));
}

// The toolkit's own resource files: GTK 3 reads the user's CSS itself; ours
// is "gtk.css" in the settings directory.
void load_resource_files(void)
{
	std::string css = rc_path(GTK_CSS);
	if (is_regular_file(css)) {
		GtkCssProvider *provider = gtk_css_provider_new();
		GError *error = nullptr;
		if (gtk_css_provider_load_from_path(provider, css.c_str(), &error)) {
			gtk_style_context_add_provider_for_screen(
				gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
				GTK_STYLE_PROVIDER_PRIORITY_USER);
		} else {
			g_warning("%s: %s", css.c_str(), error->message);
			g_error_free(error);
		}
		g_object_unref(provider);
	}
	std::string menurc = rc_path(MENU_RC);
	if (is_regular_file(menurc))
		menu_accel_map_load(menurc.c_str());
}

// Makes one directory of the settings tree; false ends start-up.
bool make_settings_dir(const std::string &path)
{
	if (is_directory(path))
		return true;
	if (is_regular_file(path)) {
		alertpanel_warning(_("File `%s' already exists.\nCan't create folder."),
				   path.c_str());
		return false;
	}
	if (mkdir(path.c_str(), 0700) < 0) {
		FILE_OP_ERROR(path.c_str(), "mkdir");
		return false;
	}
	if (chmod(path.c_str(), 0700) < 0)
		FILE_OP_ERROR(path.c_str(), "chmod");
	return true;
}

const char *outgoing_charset_get(void)
{
	return prefs_common.outgoing_charset;
}

void outgoing_charset_set(const char *value)
{
	g_free(prefs_common.outgoing_charset);
	prefs_common.outgoing_charset = g_strdup(value);
}

gchar *trimmed_copy(const char *s)
{
	return g_strstrip(g_strdup(s ? s : ""));
}

// Receiving runs outside the socket's handler, so that the socket is served
// during the run (a second "receive" then finds the run active and does
// nothing).
gboolean receive_idle_cb(gpointer data)
{
	if (GPOINTER_TO_INT(data))
		inc_all_account_mail(main_window);
	else
		inc_mail(main_window);
	return G_SOURCE_REMOVE;
}

gboolean lock_socket_input_cb(GIOChannel *source, GIOCondition condition, gpointer data)
{
	int sock = fd_accept(lock_socket);
	if (sock < 0)
		return TRUE;
	// Only this user's own processes may drive the program.
	if (!peer_is_self(sock)) {
		fd_close(sock);
		return TRUE;
	}

	char buf[LOCK_LINE_MAX];
	if (fd_gets(sock, buf, sizeof buf) <= 0) {
		fd_close(sock);
		return TRUE;
	}
	debug_print("lock socket: %s", buf);

	auto *mainwin = static_cast<MainWindow *>(data);
	if (!strncmp(buf, "popup", 5)) {
		if (mainwin)
			main_window_popup(mainwin);
	} else if (!strncmp(buf, "receive_all", 11)) {
		if (mainwin)
			main_window_popup(mainwin);
		g_idle_add(receive_idle_cb, GINT_TO_POINTER(1));
	} else if (!strncmp(buf, "receive", 7)) {
		if (mainwin)
			main_window_popup(mainwin);
		g_idle_add(receive_idle_cb, GINT_TO_POINTER(0));
	} else if (!strncmp(buf, "compose", 7)) {
		open_compose_new_with_recipient(strlen(buf) > 8 ? buf + 8 : "");
	} else if (!strncmp(buf, "status", 6)) {
		int new_msgs = 0, unread = 0, total = 0;
		folder_count_total_msgs(&new_msgs, &unread, &total);
		gchar *reply = g_strdup_printf("%d %d %d\n", new_msgs, unread, total);
		fd_write(sock, reply, strlen(reply));
		g_free(reply);
	}
	fd_close(sock);
	return TRUE;
}

void watch_lock_socket(void)
{
	GIOChannel *ch = g_io_channel_unix_new(lock_socket);
	lock_socket_tag = g_io_add_watch(ch, GIOCondition(G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR),
					 lock_socket_input_cb, main_window);
	g_io_channel_unref(ch);
}

void account_menu_hook(void)
{
	main_window_set_account_menu(account_get_list());
}

// Steps 3 onwards of the exit sequence; ask says whether questions may be
// shown (a termination request cannot wait for an answer).
void exit_and_save(MainWindow *mainwin, bool ask)
{
	exiting = true;

	inc_autocheck_timer_remove();

	if (mainwin && prefs_common.clean_trash_on_exit) {
		// Without a chance to ask, the trash is kept.
		if (!prefs_common.ask_on_cleaning)
			main_window_empty_trash(mainwin, FALSE);
		else if (ask)
			main_window_empty_trash(mainwin, TRUE);
	}

	folder_write_list();
	if (mainwin) {
		const MainWindowPaneOps *ops = main_window_get_pane_ops();
		if (mainwin->summaryview && ops->summary_write_cache)
			ops->summary_write_cache(mainwin->summaryview);
		main_window_get_size(mainwin);
		main_window_get_position(mainwin);
	}
	prefs_common_save_config();
	prefs_filter_write_config();
	account_save_config_all();

	std::string menurc = rc_path(MENU_RC);
	menu_accel_map_save(menurc.c_str());

	remove_all_files(get_mime_tmp_dir());
	close_log_file();

	if (lock_socket_tag) {
		g_source_remove(lock_socket_tag);
		lock_socket_tag = 0;
	}
	if (lock_socket >= 0) {
		fd_close(lock_socket);
		lock_socket = -1;
		g_unlink(get_socket_name());
	}

	ssl_done();
	if (gtk_main_level() > 0)
		gtk_main_quit();
}

// A session that ends (logout, kill) saves like the Exit command, without
// the questions.
gboolean terminate_signal_cb(gpointer data)
{
	// Start-up pumps events while drawing; the settings and folder list
	// must not be written before they were read.
	if (!started) {
		terminate_pending = true;
	} else if (inc_is_running()) {
		// A run holds connections and half-filed messages: let it end.
		g_timeout_add(200, terminate_signal_cb, data);
	} else if (!exiting) {
		exit_and_save(main_window, false);
	}
	return G_SOURCE_REMOVE;
}

}  // namespace

void parse_cmd_opt(int argc, char *argv[])
{
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (!strncmp(a, "--debug", 7)) {
			debug_mode = 1;
		} else if (!strncmp(a, "--receive-all", 13)) {
			cmd.receive_all = 1;
		} else if (!strncmp(a, "--receive", 9)) {
			cmd.receive = 1;
		} else if (!strncmp(a, "--compose", 9)) {
			cmd.compose = 1;
			cmd.compose_mailto = nullptr;
			if (i + 1 < argc && *argv[i + 1] != '\0' && *argv[i + 1] != '-') {
				const char *p = argv[i + 1];
				if (!strncmp(p, "mailto:", 7))
					p += 7;
				cmd.compose_mailto = p;
				i++;
			}
		} else if (!strncmp(a, "--version", 9)) {
			puts("Mirelant version " VERSION);
			exit(0);
		} else if (!strncmp(a, "--status", 8)) {
			cmd.status = 1;
		} else if (!strncmp(a, "--help", 6)) {
			print_usage(argv[0]);
			exit(1);
		}
	}
}

const char *get_socket_name(void)
{
	static char *filename = nullptr;
	if (!filename)
		filename = g_strdup_printf("%s%cmirelant-%d", g_get_tmp_dir(),
					   G_DIR_SEPARATOR, (int)getuid());
	return filename;
}

int prohibit_duplicate_launch(void)
{
	const char *path = get_socket_name();
	int uxsock = fd_connect_unix(path);
	if (uxsock >= 0 && !peer_is_self(uxsock)) {
		// Someone else listens on our path: hand nothing over.
		fd_close(uxsock);
		return -1;
	}
	if (uxsock < 0) {
		struct stat st;
		if (lstat(path, &st) == 0) {
			// Only a stale socket of our own is ours to remove.
			if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid())
				return -1;
			if (unlink(path) < 0) {
				FILE_OP_ERROR(path, "unlink");
				return -1;
			}
		}
		return fd_open_unix(path);
	}

	debug_print("another Mirelant is already running.\n");

	if (cmd.receive_all) {
		fd_write(uxsock, "receive_all\n", 12);
	} else if (cmd.receive) {
		fd_write(uxsock, "receive\n", 8);
	} else if (cmd.compose) {
		gchar *line = cmd.compose_mailto
			? g_strdup_printf("compose %s\n", cmd.compose_mailto)
			: g_strdup("compose\n");
		fd_write(uxsock, line, strlen(line));
		g_free(line);
	} else if (cmd.status) {
		char buf[LOCK_LINE_MAX];
		fd_write(uxsock, "status\n", 7);
		if (fd_gets(uxsock, buf, sizeof buf) > 0)
			fputs(buf, stdout);
	} else {
		fd_write(uxsock, "popup\n", 6);
	}
	fd_close(uxsock);
	return -1;
}

void open_compose_new_with_recipient(const char *address)
{
	gchar *addr = trimmed_copy(address);
	debug_print("compose: %s\n", addr);
	// opens a compose window once composition exists
	g_free(addr);
}

int get_queued_message_num(void)
{
	FolderItem *queue = folder_get_default_queue();
	if (!queue)
		return -1;
	// A store without a back-end cannot recount; its stored count stands.
	if (queue->folder && queue->folder->scan)
		folder_item_scan(queue);
	return queue->total;
}

void app_exit_cb(MainWindow *mainwin, guint action, GtkWidget *widget)
{
	if (prefs_common.confirm_on_exit) {
		if (alertpanel(_("Exit"), _("Exit this program?"), _("OK"), _("Cancel"), nullptr) !=
		    ALERT_BUTTON1)
			return;
		if (mainwin)
			manage_window_focus_in(mainwin->window, nullptr, nullptr);
	}
	app_will_exit(widget, mainwin);
}

gboolean main_window_close_cb(GtkWidget *widget, GdkEventAny *event, gpointer data)
{
	auto *mainwin = static_cast<MainWindow *>(data);
	if (mainwin && mainwin->lock_count > 0)
		return TRUE;
	app_exit_cb(mainwin, 0, widget);
	return TRUE;
}

void app_will_exit(GtkWidget *widget, MainWindow *mainwin)
{
	if (exiting)
		return;
	// Composing windows are asked about here once composition exists.
	if (prefs_common.warn_queued_on_exit && get_queued_message_num() > 0) {
		if (alertpanel(_("Queued messages"), _("Some unsent messages are queued. Exit now?"),
			       _("OK"), _("Cancel"), nullptr) != ALERT_BUTTON1)
			return;
		if (mainwin)
			manage_window_focus_in(mainwin->window, nullptr, nullptr);
	}
	exit_and_save(mainwin, true);
}

int app_main(int argc, char *argv[])
{
	setlocale(LC_ALL, "");
	bindtextdomain(PACKAGE, LOCALEDIR);
	bind_textdomain_codeset(PACKAGE, "UTF-8");
	textdomain(PACKAGE);

	parse_cmd_opt(argc, argv);

	// Placing windows needs the X11 backend.
	gdk_set_allowed_backends("x11,*");
	bool have_display = gtk_init_check(&argc, &argv);

	ssl_init();
	srandom(time(nullptr));

	if (have_display)
		load_resource_files();

	gchar *cwd = g_get_current_dir();
	startup_dir = cwd;
	if (change_dir(get_home_dir()) < 0)
		return 1;

	// A termination request from the moment the socket exists waits for the
	// main loop and then runs the exit sequence.
	for (int sig : {SIGTERM, SIGINT, SIGHUP})
		g_unix_signal_add(sig, terminate_signal_cb, nullptr);
	lock_socket = prohibit_duplicate_launch();
	if (lock_socket < 0)
		return 0;

	if (cmd.status) {
		puts("0 Mirelant not running.");
		return 0;
	}

	if (!have_display) {
		fprintf(stderr, "%s: cannot open display\n", g_get_prgname() ? g_get_prgname() : "mirelant");
		fd_close(lock_socket);
		g_unlink(get_socket_name());
		return 1;
	}

	std::string home = get_home_dir();
	std::string rcdir = get_rc_dir();
	if (is_regular_file(rcdir) && rename(rcdir.c_str(), (rcdir + ".bak").c_str()) < 0)
		FILE_OP_ERROR(RC_DIR, "rename");

	for (const char *dir : {get_rc_dir(), get_imap_cache_dir(), get_news_cache_dir(),
				get_mime_tmp_dir()}) {
		if (!make_settings_dir(dir))
			return 1;
	}

	std::string log = rc_path(LOG_FILE);
	if (is_regular_file(log) && rename(log.c_str(), (log + ".bak").c_str()) < 0)
		FILE_OP_ERROR(LOG_FILE, "rename");
	set_log_file(log.c_str());

	std::string assortrc = rc_path(OLD_FILTER_RC);
	std::string filterrc = rc_path(FILTER_RC);
	if (is_regular_file(assortrc) && !is_regular_file(filterrc) &&
	    rename(assortrc.c_str(), filterrc.c_str()) < 0)
		FILE_OP_ERROR(RC_DIR "/" OLD_FILTER_RC, "rename");

	prefs_common_read_config();
	prefs_common_save_config();
	static const ConvPrefsHooks conv_hooks = {outgoing_charset_get, outgoing_charset_set};
	conv_set_prefs_hooks(&conv_hooks);
	prefs_filter_read_config();
	prefs_filter_write_config();
	prefs_display_header_read_config();
	prefs_display_header_write_config();

	gtkut_widget_init();
	send_gtk_register();
	inc_init();

	static const AccountHooks account_hooks = {
		.set_account_menu = account_menu_hook,
		.reflect_prefs_all = main_window_reflect_prefs_all,
	};
	account_set_hooks(&account_hooks);

	main_window = main_window_create(
		(SeparateType)((prefs_common.separate_message ? 2 : 0) +
			       (prefs_common.separate_folder ? 1 : 0)));

	watch_lock_socket();

	mh_register_class();
	static const ProcmsgHooks procmsg_hooks = {
		.send_message_queue = send_message_queue,
		.get_first_text_content = procmime_get_first_text_content,
	};
	procmsg_set_hooks(&procmsg_hooks);

	account_read_config_all();
	account_save_config_all();

	if (folder_read_list() < 0) {
		// The first-run mailbox question comes with the setup window.
		folder_write_list();
	}
	// With no account the account windows open here once they exist.
	account_set_missing_folder();
	folderview_set(main_window->folderview);

	inc_autocheck_timer_init(main_window);
	if (cmd.receive_all || prefs_common.check_on_startup)
		inc_all_account_mail(main_window);
	else if (cmd.receive)
		inc_mail(main_window);
	else
		gtk_widget_grab_focus(main_window->folderview->ctree);

	if (cmd.compose)
		open_compose_new_with_recipient(cmd.compose_mailto);

	signal(SIGPIPE, SIG_IGN);
	started = true;
	if (terminate_pending) {
		exit_and_save(main_window, false);
		return 0;
	}
	gtk_main();
	return 0;
}
