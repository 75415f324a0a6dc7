// The program's entry; start-up itself lives in ui/main.
#include "ui/main.h"

int main(int argc, char *argv[])
{
	return app_main(argc, argv);
}
