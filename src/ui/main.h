#pragma once
// Start-up, the command line, the single-instance socket and the exit sequence.

int app_main(int argc, char *argv[]);
