// Setting and moving the enterprise sync root through the library, on the case-insensitive
// volume: first setting, the same folder by another path, a move that copies without
// overwriting, the path checks and a case-sensitive folder refused.
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "merrowsdk/merrow_sdk.h"
#include "tests/merrow_engine/engine_fixture.h"
#include "tools/civolume/case_insensitive_volume.h"
#include "tools/merrow_host/merrow_host.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

using merrow_host::MerrowHost;
namespace fs = boost::filesystem;

std::mutex g_mutex;
std::vector<std::pair<std::string, int>> g_answers;

void on_set_dir(const char* path, int code) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.emplace_back(path ? path : "", code);
}

std::string read(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class SyncRoot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host.enterprise()) {
            GTEST_SKIP() << "the personal edition sets its one folder with merrow_set_new_sync_dir";
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_answers.clear();
        }
        const std::string why = civolume::CaseInsensitiveVolume::unavailable_reason();
        ASSERT_TRUE(why.empty()) << why;
        volume = std::make_unique<civolume::CaseInsensitiveVolume>(box.file("backing"), box.file("mnt"));
        ASSERT_TRUE(volume->mounted()) << volume->reason();
        ASSERT_TRUE(host.loaded()) << host.error();
        host.set_setting(false, "url", "cumbrel_http_root_path", "http%3A%2F%2F127.0.0.1%3A9%2F");
        host.set_setting(false, "url", "cumbrel_https_root_path", "https%3A%2F%2F127.0.0.1%3A9%2F");
        ASSERT_EQ(host.init(R"({"app_cache_dir":")" + box.path() + R"("})"), 0);
        ASSERT_EQ(host.install_tables(), 0);
        ASSERT_EQ(host.login(R"({"cid":"5","uk":"7","cookies":[],"sign_key":"","tmuss":"t","user_cache_dir":")" +
                             volume->path() + R"(/cache"})"),
                  0);
    }

    int set_dir(const std::string& path) {
        using SetDir = int (*)(const char*, const char*, merrow_set_dir_callback);
        return host.function<SetDir>("merrow_set_sync_dir")(path.c_str(), "", &on_set_dir);
    }

    // Waits for the next answer of the set-folder callback.
    std::pair<std::string, int> answer(std::size_t index) {
        EXPECT_TRUE(testkit::wait_until([&] {
            std::lock_guard<std::mutex> lock(g_mutex);
            return g_answers.size() > index;
        }));
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_answers.size() > index ? g_answers[index] : std::make_pair(std::string("none"), -1);
    }

    // The stored root of space 5.
    std::string stored_root() {
        const auto table = nlohmann::json::parse(host.setting(true, "SyncSetting", "ent_sync_info"), nullptr, false);
        return table.is_object() && table.contains("5") ? table["5"].value("local_sync_path", "") : std::string();
    }

    testkit::Sandbox box{"merrow-root"};
    std::unique_ptr<civolume::CaseInsensitiveVolume> volume;
    MerrowHost host{merrow_test::edition(), box.file("settings.json")};
};

TEST_F(SyncRoot, ACaseSensitiveFolderIsRefused) {
    fs::create_directories(box.file("ext"));
    EXPECT_EQ(set_dir(box.file("ext")), 7);
    EXPECT_EQ(set_dir(""), 7);
    EXPECT_TRUE(fs::exists(box.file("ext"))) << "the probe leaves the chosen folder";
    EXPECT_FALSE(fs::exists(box.file("ext/.cache")));
}

TEST_F(SyncRoot, TheProbeRemovesOnlyWhatItMade) {
    const std::string root = volume->path() + "/root";
    fs::create_directories(root + "/.cache");
    std::ofstream(root + "/.cache/keep.txt") << "keep";
    EXPECT_EQ(set_dir(root), 0);
    EXPECT_EQ(read(root + "/.cache/keep.txt"), "keep");
}

TEST_F(SyncRoot, FirstSettingThenTheSameFolderByAnotherPath) {
    const std::string root = volume->path() + "/root";
    ASSERT_EQ(set_dir(root), 0);
    EXPECT_EQ(answer(0), std::make_pair(root, 0));
    EXPECT_EQ(stored_root(), root);
    EXPECT_TRUE(host.wait_for("sync_state_change")) << "a pass starts";
    ASSERT_EQ(set_dir(volume->path() + "/ROOT"), 0);
    EXPECT_EQ(answer(1), std::make_pair(volume->path() + "/ROOT", 0));
    EXPECT_EQ(stored_root(), root) << "the stored root stays";
}

TEST_F(SyncRoot, AMoveCopiesWithoutOverwriting) {
    const std::string old_root = volume->path() + "/old";
    ASSERT_EQ(set_dir(old_root), 0);
    ASSERT_EQ(answer(0).second, 0);
    fs::create_directories(old_root + "/sub");
    std::ofstream(old_root + "/a.txt") << "from the old root";
    std::ofstream(old_root + "/sub/b.txt") << "b";
    const std::string new_root = volume->path() + "/new";
    fs::create_directories(new_root);
    std::ofstream(new_root + "/a.txt") << "already here";
    ASSERT_EQ(set_dir(new_root), 0);
    EXPECT_EQ(answer(1), std::make_pair(new_root, 0));
    EXPECT_EQ(read(new_root + "/a.txt"), "already here");
    EXPECT_EQ(read(new_root + "/sub/b.txt"), "b");
    bool copy_found = false;
    for (fs::directory_iterator it(new_root), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.rfind("a_副本_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
            copy_found = read(it->path().string()) == "from the old root";
        }
    }
    EXPECT_TRUE(copy_found) << "the differing file is kept under a copy name";
    EXPECT_EQ(read(old_root + "/a.txt"), "from the old root") << "the old root stays";
    EXPECT_EQ(stored_root(), new_root);
}

TEST_F(SyncRoot, AFailedSubFolderCopyFailsTheMove) {
    const std::string old_root = volume->path() + "/old";
    ASSERT_EQ(set_dir(old_root), 0);
    ASSERT_EQ(answer(0).second, 0);
    fs::create_directories(old_root + "/sub");
    std::ofstream(old_root + "/sub/b.txt") << "b";
    const std::string new_root = volume->path() + "/new";
    fs::create_directories(new_root);
    std::ofstream(new_root + "/sub") << "a file where the folder must go";
    ASSERT_EQ(set_dir(new_root), 0);
    EXPECT_EQ(answer(1), std::make_pair(std::string(), 1007004));
    EXPECT_EQ(stored_root(), old_root) << "the old root stays current";
}

TEST_F(SyncRoot, PathChecksAnswerThroughTheCallback) {
    const std::string root = volume->path() + "/root";
    ASSERT_EQ(set_dir(root), 0);
    ASSERT_EQ(answer(0).second, 0);
    ASSERT_EQ(set_dir(root + "/inner"), 0);
    EXPECT_EQ(answer(1), std::make_pair(std::string(), 1000033));
}

}  // namespace
