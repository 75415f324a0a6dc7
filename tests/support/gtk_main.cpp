// main() of the GUI test programs: GTK on the X11 backend of the private
// Xvfb display that the test runner starts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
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
