// Prints each argument on its own line as "[arg]", so tests can check how a
// command line was split. With MIRELANT_ARGV_OUT set, writes there instead.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
	const char *out = std::getenv("MIRELANT_ARGV_OUT");
	FILE *fp = out ? std::fopen(out, "w") : stdout;
	if (!fp)
		return 2;
	for (int i = 1; i < argc; i++)
		std::fprintf(fp, "[%s]\n", argv[i]);
	if (fp != stdout)
		std::fclose(fp);
	return 0;
}
