// main() of the GUI test programs: GTK on the X11 backend of the private
// Xvfb display that the test runner starts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
	// Test discovery only lists tests: it needs no display. Looked for
	// before InitGoogleTest, which takes its flags out of argv.
	bool listing = false;
	for (int i = 1; i < argc; i++)
		if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0)
			listing = true;
	::testing::InitGoogleTest(&argc, argv);
	if (listing)
		return RUN_ALL_TESTS();
	gdk_set_allowed_backends("x11,*");
	if (!gtk_init_check(&argc, &argv)) {
		fprintf(stderr, "cannot open a display (run under scripts/with-xvfb)\n");
		return 1;
	}
	return RUN_ALL_TESTS();
}
