// main() of the GUI test programs: GTK on the X11 backend of the private
// Xvfb display that the test runner starts.
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

// GTK and its libraries keep caches for the whole process: leak reports
// would only show those.
extern "C" const char *__asan_default_options()
{
	return "detect_leaks=0:abort_on_error=0";
}

int main(int argc, char **argv)
{
	// No accessibility bus, no settings daemon, no session bus: a test
	// (and every program it starts) must not reach the desktop's services.
	setenv("NO_AT_BRIDGE", "1", 1);
	// The program under test, started as a child, has the same caches.
	setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 0);
	setenv("GSETTINGS_BACKEND", "memory", 1);
	setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
	::testing::InitGoogleTest(&argc, argv);
	// Test discovery only lists tests: it needs no display.
	if (::testing::GTEST_FLAG(list_tests))
		return RUN_ALL_TESTS();
	gdk_set_allowed_backends("x11,*");
	if (!gtk_init_check(&argc, &argv)) {
		fprintf(stderr, "cannot open a display (run under scripts/with-xvfb)\n");
		return 1;
	}
	return RUN_ALL_TESTS();
}
