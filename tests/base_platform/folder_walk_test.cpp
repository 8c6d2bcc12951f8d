#include "base/platform/folder_walk.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/platform_paths.h"
#include "tools/testkit/sandbox.h"

namespace {

struct Seen {
    bool folder;
    std::string path;  // below the root
    std::int64_t size;
};

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        _box.write("a.txt", "12345");
        _box.write("one/b.txt", "1");
        _box.write("one/deep/c.txt", "12");
        _box.write("two/d.txt", "123");
        ASSERT_EQ(0, ::symlink(_box.file("a.txt").c_str(), _box.file("link.txt").c_str()));
        ASSERT_EQ(0, ::symlink(_box.file("one").c_str(), _box.file("two/link-dir").c_str()));
        ASSERT_EQ(0, ::mkfifo(_box.file("pipe").c_str(), 0600));
    }
    std::string relative(const std::string& path) const { return path.substr(_box.path().size() + 1); }

    testkit::Sandbox _box{"walk"};
};

TEST_F(FolderWalkTest, BreadthFirstWithoutLinksOrSpecialFiles) {
    struct Case {
        const char* name;
        bool recursive;
        std::map<std::string, std::int64_t> expected;  // path -> size, folders -1
    };
    const Case cases[] = {
        {"recursive", true,
         {{"a.txt", 5}, {"one", -1}, {"two", -1}, {"one/b.txt", 1}, {"one/deep", -1}, {"two/d.txt", 3},
          {"one/deep/c.txt", 2}}},
        {"one level", false, {{"a.txt", 5}, {"one", -1}, {"two", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seen> seen;
        int error = 0;
        std::string error_path;
        ASSERT_TRUE(base::platform::walk_dir(
            c.recursive, _box.path(),
            [&](bool folder, const std::string& path, std::int64_t size, std::int64_t mtime) {
                EXPECT_GT(mtime, 0) << path;
                seen.push_back({folder, relative(path), size});
                return true;
            },
            error, error_path));
        std::map<std::string, std::int64_t> got;
        std::map<std::string, int> depth_order;
        int last_depth = 0;
        for (const Seen& s : seen) {
            got[s.path] = s.folder ? -1 : s.size;
            const int depth = static_cast<int>(std::count(s.path.begin(), s.path.end(), '/'));
            EXPECT_GE(depth, last_depth) << "breadth first: " << s.path;
            last_depth = depth;
        }
        EXPECT_EQ(c.expected, got);
    }
}

TEST_F(FolderWalkTest, CancelStopsOnlyTheCurrentFolderAndVanishedFilesArePassedOver) {
    // Stop at the first entry of the root: the folders queued before still get walked.
    std::vector<std::string> seen;
    int error = 0;
    std::string error_path;
    ASSERT_TRUE(base::platform::walk_dir(
        true, _box.path(),
        [&](bool folder, const std::string& path, std::int64_t, std::int64_t) {
            seen.push_back(relative(path));
            return !(relative(path).find('/') == std::string::npos && folder);
        },
        error, error_path));
    ASSERT_FALSE(seen.empty());
    std::size_t top_level = 0;
    for (const std::string& path : seen) top_level += path.find('/') == std::string::npos;
    EXPECT_LE(top_level, 2u) << "the root stops at its first folder";

    testkit::Sandbox box("vanish");
    box.write("x/1.txt", "a");
    box.write("x/2.txt", "b");
    box.write("y/3.txt", "c");
    std::vector<std::string> files;
    ASSERT_TRUE(base::platform::walk_dir(
        true, box.path(),
        [&](bool folder, const std::string& path, std::int64_t, std::int64_t) {
            if (!folder) {
                files.push_back(path.substr(box.path().size() + 1));
                if (files.back().rfind("x/", 0) == 0) {
                    std::remove(box.file("x/1.txt").c_str());
                    std::remove(box.file("x/2.txt").c_str());
                }
            }
            return true;
        },
        error, error_path))
        << "a file removed during the walk ends it";
    EXPECT_EQ(2u, files.size());
    EXPECT_EQ("y/3.txt", files.back());
}

TEST_F(FolderWalkTest, AFolderThatCannotBeOpenedEndsOnlyTheBreakingWalk) {
    const std::string missing = _box.file("missing");
    int error = 0;
    std::string error_path;
    const auto visitor = [](bool, const std::string&, std::int64_t, std::int64_t) { return true; };
    EXPECT_FALSE(base::platform::walk_dir(true, missing, visitor, error, error_path));
    EXPECT_EQ(ENOENT, error);
    EXPECT_EQ(missing, error_path);
    error = 0;
    EXPECT_TRUE(base::platform::walk_dir_without_break(true, missing, visitor, error, error_path));
    EXPECT_EQ(ENOENT, error);
}

// Root passes every permission check, so the probe runs in a child that became nobody.
TEST(AccessDeniedTest, TheNearestExistingFolderIsProbedAsAnotherUser) {
    testkit::Sandbox box("access");
    ::chmod(box.path().c_str(), 0755);
    box.write("locked/keep", "");
    box.write("open/keep", "");
    ::chmod(box.file("locked").c_str(), 0755);
    ::chmod(box.file("open").c_str(), 0777);
    struct Case {
        const char* name;
        std::string path;
        int expected;  // 0 allowed, 1 denied, 2 no probe
    };
    const Case cases[] = {
        {"a folder of root", box.file("locked"), 1},
        {"a missing path below a folder of root", box.file("locked/a/b/file.txt"), 1},
        {"a folder open to all", box.file("open/new/file"), 0},
        {"a name without a folder", "relative-name", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
            bool denied = false;
            const bool probed = base::platform::is_access_denied(c.path, denied);
            ::_exit(!probed ? 2 : denied ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(c.expected, WEXITSTATUS(status));
    }
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(box.file("open")),
                                std::filesystem::directory_iterator()))
        << "the probe file is removed";
}

}  // namespace
