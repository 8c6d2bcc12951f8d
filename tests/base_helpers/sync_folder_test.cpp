#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/kernel_services.h"
#include "base/platform/platform_paths.h"
#include "base/util/ptree_json.h"
#include "base/util/sync_folder.h"
#include "tests/base_util/fake_setting_stores.h"
#include "tools/civolume/case_insensitive_volume.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace base::util;

TEST(SyncFolder, OverlapOfTwoFolders) {
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    } cases[] = {
        {"/a/b", "/a/b/", true},    {"/a/b", "/a/bc", false}, {"/a/b/c", "/a/b", true},
        {"/a/b", "/a/b/c", true},   {"/a/b", "", false},      {"/data/sync", "/data/sync2", false},
        {"/a/bc", "/a/b", false},   {"/a/b", "/a/b//", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.overlap, is_sync_dir_overlap(c.a, c.b));
    }
}

TEST(SyncFolder, NewFolderSkipsItsOwnSpace) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> folders;
        bool valid;
    } cases[] = {
        {"own entry skipped", {{"5", "/a/b"}}, true},
        {"personal folder around it", {{"0", "/a"}, {"5", "/a/b"}}, false},
        {"neighbour only", {{"0", "/a/c"}, {"7", "/a/bb"}}, true},
        {"another space inside it", {{"7", "/a/b/x"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.valid, valid_sync_dir("/a/b/", "5", c.folders));
    }
}

TEST(SyncFolder, ProposedFolderVerdicts) {
    testkit::Sandbox box;
    const std::string root = box.path();
    struct Case {
        const char* name;
        std::string current;
        std::string proposed;
        int32_t verdict;
    } cases[] = {
        {"same folder in another case", "/Users/x/Sync", "/users/x/sync", kSyncPathSameAsCurrent},
        {"inside the current one", root + "/Sync", root + "/Sync/in", kSyncPathInsideCurrent},
        {"cache anywhere", "", root + "/.cache/x", kSyncPathInvalid},
        {"inside and cache", root + "/Sync", root + "/Sync/.cache", kSyncPathInvalid},
        {"relative", "", "rel/x", kSyncPathInvalid},
        {"neighbour", root + "/Sync", root + "/Sync2", 0},
        {"cannot be written", "", "/proc/1/x", kSyncPathNotWritable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t verdict = -1;
        EXPECT_EQ(0, check_local_sync_path_valid(c.current, c.proposed, verdict));
        EXPECT_EQ(c.verdict, verdict);
    }
    int32_t untouched = -1;
    EXPECT_EQ(2, check_local_sync_path_valid("/a", "", untouched));
    EXPECT_EQ(-1, untouched);
}

TEST(SyncFolder, EnterprisePathsShortenAndNamesAreChecked) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"/_zdx_.appdata/ent/sharedir/7/a/b", "~s/a/b"},
        {"/_zdx_.appdata/ent/sharedir/7", "/_zdx_.appdata/ent/sharedir/7"},
        {"/_zdx_.appdata/ent/personal/42/docs/a", "~p/docs/a"},
        {"/_zdx_.appdata/ent/personal/", "/_zdx_.appdata/ent/personal/"},
        {"/other/_zdx_.appdata/ent/sharedir/7/a", "/other/_zdx_.appdata/ent/sharedir/7/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string path = c.in;
        EXPECT_EQ(0, entprise_path_relation_transform(path));
        EXPECT_EQ(c.out, path);
    }
    EXPECT_TRUE(has_special_character("/Users/x/a:b"));
    EXPECT_TRUE(has_special_character("/Users/x/a\\b/c"));
    EXPECT_FALSE(has_special_character("/Users/x/a.b"));
    EXPECT_FALSE(has_special_character(""));
}

TEST(SyncFolder, CanonicalFormResolvesLinks) {
    testkit::Sandbox box;
    box.write("real/inner/f", "x");
    fs::create_directory_symlink(box.file("real"), box.file("link"));
    const std::string real = fs::canonical(box.file("real/inner")).string();
    EXPECT_EQ(real, process_symlink_path(box.file("link/inner")));
    EXPECT_EQ(real, process_symlink_path(box.file("link/../real/./inner")));
    EXPECT_EQ(box.file("missing/x"), process_symlink_path(box.file("missing/x")));
    EXPECT_EQ("", process_symlink_path(""));
}

class SyncRecords : public ::testing::Test {
protected:
    std::string& personal(const std::string& key) { return scope.stores.personal->values[{"SyncSetting", key}]; }
    base_util_test::FakeStoresScope scope;
};

TEST_F(SyncRecords, PersonalFolderRecords) {
    std::string folder = "kept";
    EXPECT_EQ(1, get_personal_sync_dir(folder));
    personal("sync_info") = "not json";
    EXPECT_EQ(0, get_personal_sync_dir(folder));
    EXPECT_EQ("kept", folder);
    personal("sync_info") = R"({"local_sync_path":"/home/u/Sync"})";
    EXPECT_EQ(0, get_personal_sync_dir(folder));
    EXPECT_EQ("/home/u/Sync", folder);

    EXPECT_EQ(0, set_personal_sync_dir("/home/u/Old Sync"));
    std::string previous;
    EXPECT_EQ(0, get_lirrabrowser_personal_sync_dir(previous));
    EXPECT_EQ("/home/u/Old Sync", previous);

    personal("sync_info") = R"({"other":"1"})";
    EXPECT_EQ(2, load_personal_sync_dir_info(folder));
    personal("sync_info") = "";
    folder = "kept";
    EXPECT_EQ(0, load_personal_sync_dir_info(folder));
    EXPECT_EQ("kept", folder);
}

TEST_F(SyncRecords, EnterpriseFolderRecords) {
    std::map<std::string, std::string> folders{{"0", "/p"}};
    EXPECT_EQ(1, get_enterprise_sync_dir(folders));
    personal("ent_sync_info") =
        R"({"12":{"local_sync_path":"/e/12"},"13":{"x":"y"},"a.b":{"local_sync_path":"/e/ab"}})";
    EXPECT_EQ(0, get_enterprise_sync_dir(folders));
    EXPECT_EQ((std::map<std::string, std::string>{{"0", "/p"}, {"12", "/e/12"}, {"a.b", "/e/ab"}}), folders);

    std::string folder;
    EXPECT_EQ(0, load_ent_sync_dir_info("", folder));
    EXPECT_EQ(2, load_ent_sync_dir_info("13", folder));
    EXPECT_EQ(2, load_ent_sync_dir_info("99", folder));
    EXPECT_EQ(0, load_ent_sync_dir_info("a.b", folder));
    EXPECT_EQ("/e/ab", folder);
}

TEST_F(SyncRecords, LastStatusKeepsOtherSpaces) {
    EXPECT_EQ(2, set_personal_sync_ent_last_status("", 1));
    EXPECT_TRUE(scope.stores.personal->values.empty());

    personal("ent_sync_last_status") = R"({"7":{"sync_last_status":"1"},"12":{"sync_last_status":"1"}})";
    EXPECT_EQ(0, set_personal_sync_ent_last_status("12", 3));
    EXPECT_FALSE(scope.stores.personal->dirty) << "saved at once";
    std::map<std::string, int32_t> states{{"99", 5}};
    EXPECT_EQ(0, get_enterprise_last_sync_status(states));
    EXPECT_EQ((std::map<std::string, int32_t>{{"7", 1}, {"12", 3}, {"99", 5}}), states);

    personal("ent_sync_last_status") = R"({"7":{"sync_last_status":"x"}})";
    EXPECT_EQ(2, get_enterprise_last_sync_status(states));
    EXPECT_EQ(1, states["7"]);
}

TEST_F(SyncRecords, RemoteTransferFolderGetsOneSlash) {
    std::string folder;
    EXPECT_EQ(0, get_personal_remote_transfer_dir(folder));
    EXPECT_EQ(base::platform::get_app_remote_download_dir() + "/", folder);
    scope.stores.app->values[{"local_info", "quicklyTransPath"}] = "/dl/";
    EXPECT_EQ(0, get_personal_remote_transfer_dir(folder));
    EXPECT_EQ("/dl//", folder);
}

class RecordingAdapter : public base::kernel::EntSyncAdapterService {
public:
    BrowserCode set_prestart_param(bool flag) override {
        last = flag ? 1 : 0;
        return 0;
    }
    int last = -1;
};

TEST(SyncFolder, PrestartFlagReachesTheAdapterWhenRunning) {
    EXPECT_EQ(0, set_prestart_param(true));
    auto adapter = boost::make_shared<RecordingAdapter>();
    base::kernel::set_ent_sync_adapter(adapter);
    EXPECT_EQ(0, set_prestart_param(true));
    EXPECT_EQ(1, adapter->last);
    base::kernel::set_ent_sync_adapter(nullptr);
}

// Runs the probe in `folder` with a ".cache" folder that holds a file beforehand.
void expect_probe(const std::string& folder, bool expected_sensitive) {
    fs::create_directories(folder + "/.cache/keep");
    std::ofstream(folder + "/.cache/keep/file") << "data";
    bool sensitive = !expected_sensitive;
    ASSERT_EQ(0, check_system_case_sensitive(folder, sensitive));
    EXPECT_EQ(expected_sensitive, sensitive);
    EXPECT_TRUE(fs::exists(folder + "/.cache/keep/file"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder + "/.cache")) left.push_back(entry.path().filename());
    EXPECT_EQ(std::vector<std::string>{"keep"}, left) << "only the probe's own folders are removed";

    // Without a ".cache" beforehand the probe leaves nothing behind.
    fs::create_directory(folder + "/Fresh");
    ASSERT_EQ(0, check_system_case_sensitive(folder + "/Fresh", sensitive));
    EXPECT_EQ(expected_sensitive, sensitive);
    EXPECT_TRUE(fs::is_empty(folder + "/Fresh"));
}

TEST(CaseProbe, LocalDiskIsCaseSensitive) {
    testkit::Sandbox box;
    expect_probe(box.path(), true);
}

TEST(CaseProbe, CaseInsensitiveVolumeIsNot) {
    const std::string why = civolume::CaseInsensitiveVolume::unavailable_reason();
    if (!why.empty()) TESTKIT_PEER_MISSING() << why;
    testkit::Sandbox box;
    civolume::CaseInsensitiveVolume volume(box.file("backing"), box.file("mnt"));
    ASSERT_TRUE(volume.mounted()) << volume.reason();
    expect_probe(volume.path(), false);
}

TEST(CaseProbe, UnwritableFolderAnswers2) {
    bool sensitive = true;
    EXPECT_EQ(2, check_system_case_sensitive("/proc/1", sensitive));
}

}  // namespace
