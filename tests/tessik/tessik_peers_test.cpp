#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "tessik/src/core/library.h"
#include "tessik/src/core/log.h"
#include "tessik/src/core/tessik.h"
#include "tests/tessik/swarm.h"
#include "tests/tessik/tessik_home.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using namespace std::chrono_literals;
using tessiktest::FileLayout;
using tessiktest::MadeTorrent;

namespace {

namespace fs = std::filesystem;

// The folder torrent's files deliberately end off the hash-block boundaries.
const std::vector<FileLayout> kFolder = {
    {"set/a.bin", 1234567}, {"set/c.bin", 2000003}, {"set/sub/b.bin", 777777}};
const std::vector<FileLayout> kSingle = {{"single.bin", 6 * 1048576}};

class TessikPeers : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(box.file("swarm"));
        swarm = std::make_unique<tessiktest::Swarm>(box.file("swarm"));
        home = std::make_unique<tessiktest::TessikHome>(box.file("home"));
    }
    void TearDown() override { tessik_cleanup(); }

    void seed(bool with_seeder = true) {
        folder = swarm->make("set", kFolder);
        single = swarm->make("single.bin", kSingle);
        swarm->start_tracker();
        if (with_seeder) swarm->start_seeder();
    }

    tessik::tessik_torrent_info info_of(const std::string& hash) {
        tessik::tessik_torrent_info info {};
        EXPECT_EQ(tessik_get_torrent(hash.c_str(), &info), 0);
        return info;
    }

    ::testing::AssertionResult wait_complete(const std::string& hash, std::chrono::milliseconds deadline = 90s) {
        // complete, and stopped: seeding ends at completion
        auto done = [&] {
            const auto info = info_of(hash);
            return info.is_complete && info.status == tessik::BT_STATUS_STOPPED;
        };
        if (testkit::wait_until(done, deadline, 50ms))
            return ::testing::AssertionSuccess();
        const auto info = info_of(hash);
        tessik::flush_log();
        return ::testing::AssertionFailure()
               << "status " << info.status << ", meta " << info.got_meta << ", error " << info.error << " "
               << info.error_string << ", have " << info.download_size << "/" << info.wanted_size << "\n"
               << tessiktest::read_log(home->logs());
    }

    void expect_same_files(const MadeTorrent& t, const std::string& folder_path, const std::vector<bool>& which = {}) {
        for (size_t i = 0; i < t.files.size(); ++i) {
            if (!which.empty() && !which[i]) continue;
            SCOPED_TRACE(t.files[i].path);
            EXPECT_EQ(tessiktest::sha256_file(folder_path + "/" + t.files[i].path),
                      tessiktest::sha256_file(swarm->data_dir() + "/" + t.files[i].path));
        }
    }

    testkit::Sandbox box {"tessik"};
    std::unique_ptr<tessiktest::Swarm> swarm;
    std::unique_ptr<tessiktest::TessikHome> home;
    MadeTorrent folder, single;
};

TEST_F(TessikPeers, TorrentFileAndMagnetDownloadWholeAndStopAtCompletion) {
    seed();
    ASSERT_EQ(tessik_init(home->param()), 0);
    struct Case {
        const char* name;
        std::string link;
        const MadeTorrent* made;
    } cases[] = {
        {"folder by .torrent file", folder.torrent_path, &folder},
        {"single file by magnet, scheme in capitals",
         "MAGNET:?" + single.magnet().substr(8) + "&tr=" + swarm->announce_url(), &single},
    };
    // one at a time: the seeder serves one torrent per connecting peer at once
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char hash[65] = {0};
        ASSERT_EQ(tessik_add_torrent0(c.link.c_str(), hash), 0);
        EXPECT_STREQ(hash, c.made->hash.c_str());
        ASSERT_TRUE(wait_complete(c.made->hash));
        const auto info = info_of(c.made->hash);
        EXPECT_TRUE(info.got_meta);
        EXPECT_EQ(info.status, tessik::BT_STATUS_STOPPED);  // nothing seeded after completion
        EXPECT_EQ(info.progress, 100);
        EXPECT_EQ(info.error, 0);
        EXPECT_GE(info.download_size, info.wanted_size);
        expect_same_files(*c.made, home->download());
    }
    // the session lists torrents in the order they were added
    tessik::tessik_torrent_info list[4];
    int32_t count = 4;
    ASSERT_EQ(tessik_get_torrents(list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(list[0].hash), folder.hash);
    EXPECT_EQ(std::string(list[1].hash), single.hash);
}

TEST_F(TessikPeers, FileChoicesBeforeMetadataApplyAndLaterChoicesDownloadTheRest) {
    seed();
    ASSERT_EQ(tessik_init(home->param()), 0);
    const std::string link = folder.magnet() + "&tr=" + swarm->announce_url();
    const bool wanted[3] = {true, false, true};
    const tessik::tessik_file_priority priorities[3] = {tessik::BT_PRI_HIGH, tessik::BT_PRI_NORMAL,
                                                        tessik::BT_PRI_LOW};
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent(link.c_str(), 3, wanted, priorities, hash), 0);
    ASSERT_TRUE(wait_complete(folder.hash));
    tessik::tessik_file_info files[3];
    int32_t count = 3;
    ASSERT_EQ(tessik_get_torrent_files(hash, files, &count), 0);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].wanted, wanted[i]);
        EXPECT_EQ(files[i].priority, priorities[i]);  // kept apart from the wanted flag
        EXPECT_EQ(std::string(files[i].name), folder.files[static_cast<size_t>(i)].path);
    }
    expect_same_files(folder, home->download(), {true, false, true});
    EXPECT_LT(files[1].have, files[1].size);

    // after the metadata: want the skipped file and start again
    EXPECT_EQ(tessik_want_torrent_file(hash, 3, 1), 8112);
    EXPECT_EQ(tessik_priority_torrent_file(hash, 1, tessik::BT_PRI_HIGH), 0);
    ASSERT_EQ(tessik_want_torrent_file(hash, 1, 1), 0);
    ASSERT_EQ(tessik_start_torrent(hash), 0);
    tessik::tessik_file_info one {};
    ASSERT_TRUE(testkit::wait_until(
        [&] { return tessik_get_torrent_file(hash, 1, &one) == 0 && one.progress == 100; }, 90s, 50ms));
    ASSERT_TRUE(wait_complete(folder.hash));
    EXPECT_TRUE(one.wanted);
    EXPECT_EQ(one.priority, tessik::BT_PRI_HIGH);
    EXPECT_EQ(one.progress, 100);
    expect_same_files(folder, home->download());
}

TEST_F(TessikPeers, CleanupAndInitAgainResumesWithoutDownloadingAgain) {
    seed();
    ASSERT_EQ(tessik_init(home->param()), 0);
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent0(folder.torrent_path.c_str(), hash), 0);
    ASSERT_TRUE(wait_complete(folder.hash));
    const auto before = info_of(folder.hash);
    ASSERT_EQ(tessik_cleanup(), 0);
    swarm->stop_seeder();  // nothing can come from the swarm any more

    ASSERT_EQ(tessik_init(home->param()), 0);
    tessik::tessik_torrent_info list[2];
    int32_t count = 2;
    ASSERT_EQ(tessik_get_torrents(list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].hash, folder.hash.c_str());
    ASSERT_TRUE(testkit::wait_until([&] { return info_of(folder.hash).progress == 100; }, 90s, 50ms));
    const auto after = info_of(folder.hash);
    EXPECT_TRUE(after.is_complete);
    EXPECT_EQ(after.status, tessik::BT_STATUS_STOPPED);
    EXPECT_EQ(after.download_size, before.download_size);
    EXPECT_EQ(after.added_date, before.added_date);
    expect_same_files(folder, home->download());
}

TEST_F(TessikPeers, StopHaltsAndStartFinishesUnderASpeedLimit) {
    seed();
    ASSERT_EQ(tessik_init(home->param()), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_SPEED_LIMIT, "1000"), 0);
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent0(single.torrent_path.c_str(), hash), 0);
    // Data flows under the limit; the rate it holds is measured in bench/tessik.
    ASSERT_TRUE(testkit::wait_until([&] { return info_of(single.hash).download_size >= 1048576; }, 90s, 5ms));
    ASSERT_EQ(tessik_stop_torrent(hash), 0);
    const auto stopped = info_of(single.hash);
    EXPECT_EQ(stopped.status, tessik::BT_STATUS_STOPPED);
    EXPECT_FALSE(stopped.is_complete);
    EXPECT_EQ(tessik_stop_torrent(hash), 0);  // stopping twice is fine

    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_SPEED_LIMIT, "-1"), 0);
    ASSERT_EQ(tessik_start_torrent(hash), 0);
    ASSERT_TRUE(wait_complete(single.hash));
    expect_same_files(single, home->download());
}

TEST_F(TessikPeers, RemoveWithFilesDeletesDataAndSavedState) {
    seed();
    ASSERT_EQ(tessik_init(home->param()), 0);
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent0(folder.torrent_path.c_str(), hash), 0);
    ASSERT_TRUE(wait_complete(folder.hash));
    ASSERT_EQ(tessik_remove_torrent(hash, 1), 0);
    tessik::tessik_torrent_info info {};
    EXPECT_EQ(tessik_get_torrent(hash, &info), 8111);
    // the engine deletes the files one by one after the call returns
    const auto all_gone = [&] {
        for (const auto& file : folder.files)
            if (fs::exists(home->download() + "/" + file.path)) return false;
        return true;
    };
    ASSERT_TRUE(testkit::wait_until(all_gone, 30s)) << tessiktest::read_log(home->logs());
    ASSERT_EQ(tessik_cleanup(), 0);
    ASSERT_EQ(tessik_init(home->param()), 0);
    int32_t count = 0;
    ASSERT_EQ(tessik_get_torrents(nullptr, &count), 0);
    std::string saved;
    for (const auto& item : fs::directory_iterator(home->config() + "/torrents")) saved += item.path().string() + " ";
    EXPECT_EQ(count, 0) << saved << tessiktest::read_log(home->logs());
}

TEST_F(TessikPeers, RemovingOneFileUsesTheTorrentsOwnFolder) {
    seed();
    ASSERT_EQ(tessik_init(home->param()), 0);
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent0(folder.torrent_path.c_str(), hash), 0);
    ASSERT_TRUE(wait_complete(folder.hash));
    // the caller moves the session's folder before its next add; another download's file
    // of the same name lives there
    const std::string other = box.file("other");
    tessiktest::write_pattern_file(other + "/set/a.bin", 1000, 99);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_DATA_DIR, other.c_str()), 0);
    ASSERT_EQ(tessik_remove_torrent_file(hash, 0), 0);
    EXPECT_FALSE(fs::exists(home->download() + "/set/a.bin"));
    EXPECT_TRUE(fs::exists(other + "/set/a.bin"));
    tessik::tessik_file_info file {};
    ASSERT_EQ(tessik_get_torrent_file(hash, 0, &file), 0);
    EXPECT_FALSE(file.wanted);
    EXPECT_EQ(tessik_remove_torrent_file(hash, 0), 8116);  // nothing left to delete
    EXPECT_EQ(tessik_remove_torrent_file(hash, 3), 8112);
}

TEST_F(TessikPeers, WatchStopsATorrentWhoseSeederIsGoneWithNoResource) {
    seed(false);
    ASSERT_EQ(tessik_init(home->param()), 0);
    tessik::set_no_progress_limit(3);
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent0(folder.torrent_path.c_str(), hash), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return info_of(folder.hash).error == 3; }, 20s, 50ms));
    const auto info = info_of(folder.hash);
    EXPECT_EQ(info.status, tessik::BT_STATUS_STOPPED);
    EXPECT_STREQ(info.error_string, "no resource");
    tessik::tessik_file_info files[3];
    int32_t count = 3;
    EXPECT_EQ(tessik_get_torrent_files(hash, files, &count), 8124);
    EXPECT_EQ(tessik_get_torrent_file(hash, 0, files), 8124);
    // starting again clears the error and watches afresh
    ASSERT_EQ(tessik_start_torrent(hash), 0);
    EXPECT_EQ(info_of(folder.hash).error, 0);
}

TEST_F(TessikPeers, TrackerGoneGivesATrackerError) {
    folder = swarm->make("set", kFolder);  // no tracker, no seeder
    ASSERT_EQ(tessik_init(home->param()), 0);
    char hash[65] = {0};
    ASSERT_EQ(tessik_add_torrent0(folder.torrent_path.c_str(), hash), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return info_of(folder.hash).error == 2; }, 20s, 50ms));
    EXPECT_STRNE(info_of(folder.hash).error_string, "");
    EXPECT_EQ(info_of(folder.hash).status, tessik::BT_STATUS_DOWNLOAD);
}

}  // namespace
