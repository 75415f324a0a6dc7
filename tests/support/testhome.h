#pragma once
// A fresh, private home directory for one test: HOME points at it for the
// test's lifetime and it is removed afterwards, so no test touches the real one.
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// Makes a new directory under $TMPDIR (or /tmp) and returns its path.
std::string make_temp_dir(const char *prefix = "mirelant-test");
// Removes a directory tree without following symbolic links.
void remove_tree(const std::string &path);
// Writes a whole file (mode 0600); fails the test on error.
void write_file(const std::string &path, const std::string &data);
// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);
bool path_exists(const std::string &path);
// Runs a command line through /bin/sh, returning its exit status and output.
int run_command(const std::string &cmd, std::string *output = nullptr);

class TestHome : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	std::string home;  // absolute path of the fresh home directory
	std::string old_home;
	bool had_home = false;
};

}  // namespace testsupport
