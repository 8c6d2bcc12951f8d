#pragma once

#include <string>

namespace filelist_test {

// Runs the sqlite3 program on a database with the kernel's extension loaded and the script
// on its standard input; answers what it printed (list mode, "|" between columns).
// Fails the test when the program or the extension is missing.
std::string run_sqlite3(const std::string& database, const std::string& script);
std::string extension_path();

}  // namespace filelist_test
