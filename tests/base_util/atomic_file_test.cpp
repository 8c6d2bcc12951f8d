#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/util/atomic_file.h"
#include "tools/testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AtomicFile, ReplacesWholeWithTheModeAndLeavesNoTemporary) {
    testkit::Sandbox box{"atomic-file"};
    const std::string path = box.write("state", "old");
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden temporary" : "visible temporary");
        std::string error;
        ASSERT_TRUE(base::util::replace_file_atomically(path, std::string("new\0bytes", 9), &error, {0640, hidden}))
            << error;
        EXPECT_EQ(read_file(path), std::string("new\0bytes", 9));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(box.path())) entries += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(entries, 1u);
    }
    std::string error;
    EXPECT_FALSE(base::util::replace_file_atomically(box.path() + "/missing/x", "x", &error));
    EXPECT_NE(error.find("create temporary"), std::string::npos) << error;
}

TEST(AtomicFile, OnlyTemporariesOfGoneWritersAreRemoved) {
    testkit::Sandbox box{"atomic-stale"};
    const std::string own = std::to_string(::getpid());
    const struct {
        const char* rule;
        std::string name;
        bool removed;
    } cases[] = {
        {"visible form of a writer that is gone", "settings.dat.tmp.99999999.0", true},
        {"hidden form of a writer that is gone", ".key.99999999.12.tmp", true},
        {"a live writer keeps its visible temporary", "settings.dat.tmp." + own + ".1", false},
        {"a live writer keeps its hidden temporary", ".key." + own + ".1.tmp", false},
        {"the file itself", "settings.dat", false},
        {"a name with tmp but no writer", "notes.tmp.txt", false},
        {"a hidden file that only ends in tmp", ".cache.tmp", false},
    };
    for (const auto& c : cases) box.write(c.name, "x");
    EXPECT_EQ(base::util::remove_stale_temporaries(box.path()), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(fs::exists(box.path() + "/" + c.name), !c.removed);
    }
    EXPECT_EQ(base::util::remove_stale_temporaries(box.path() + "/missing"), 0);
}

}  // namespace
