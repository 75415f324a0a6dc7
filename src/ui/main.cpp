#include "ui/main.h"

#include <gtk/gtk.h>

int app_main(int argc, char *argv[])
{
	gtk_init(&argc, &argv);
	return 0;
}
