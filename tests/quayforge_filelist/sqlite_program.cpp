#include "tests/quayforge_filelist/sqlite_program.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/testkit/child_process.h"

namespace filelist_test {

std::string extension_path() {
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    return std::string(build != nullptr ? build : "build") + "/lib/tolmeracumbrel_sqlite_ext";
}

std::string run_sqlite3(const std::string& database, const std::string& script) {
    const std::string program = testkit::find_program("sqlite3");
    EXPECT_FALSE(program.empty()) << "the sqlite3 program is needed";
    EXPECT_EQ(access((extension_path() + ".so").c_str(), R_OK), 0) << "extension missing: " << extension_path();
    if (program.empty()) return std::string();
    const std::string script_path = database + ".script.sql";
    {
        std::ofstream out(script_path);
        // The kernel's own connections may hold the file for a moment.
        out << ".timeout 5000\n.load " << extension_path() << "\n" << script << "\n";
    }
    const std::string command = program + " -batch '" + database + "' < '" + script_path + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
        pclose(pipe);
    }
    std::remove(script_path.c_str());
    return output;
}

}  // namespace filelist_test
