#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tessik/src/core/library.h"
#include "tessik/src/core/log.h"
#include "tessik/src/core/stat_queue.h"
#include "tessik/src/core/tessik.h"
#include "tests/tessik/tessik_home.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using namespace std::chrono_literals;

namespace {

std::string param(int key) {
    const int32_t need = tessik_get_param(key, nullptr, 0);
    if (need >= 0) return "<" + std::to_string(need) + ">";
    std::string value(static_cast<size_t>(-need), '\0');
    EXPECT_EQ(tessik_get_param(key, value.data(), -need), 0);
    value.resize(strlen(value.c_str()));
    return value;
}

class TessikSession : public ::testing::Test {
protected:
    void TearDown() override { tessik_cleanup(); }
    testkit::Sandbox box {"tessik"};
    tessiktest::TessikHome home {box.path(), "",
                                 ", \"download-queue-enabled\": true, \"download-queue-size\": 2,"
                                 " \"speed-limit-down-enabled\": true, \"speed-limit-down\": 50"};
};

TEST_F(TessikSession, OnlyVersionAnswersBeforeStartAndEveryOtherCallIsRefused) {
    EXPECT_EQ(param(tessik::BT_KEY_VERSION), "1.0.10.30");
    char buffer[64];
    EXPECT_EQ(tessik_get_param(tessik::BT_KEY_DATA_DIR, buffer, sizeof buffer), 8107);
    EXPECT_EQ(tessik_set_param(tessik::BT_KEY_UID, "u"), 8107);
    char hash[65];
    EXPECT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", hash), 8107);
    EXPECT_EQ(tessik_start_torrent("0123456789abcdef0123456789abcdef01234567"), 8107);
    int32_t count = 0;
    EXPECT_EQ(tessik_get_torrents(nullptr, &count), 8107);
    EXPECT_EQ(tessik_cleanup(), 0);  // also without a start
}

TEST_F(TessikSession, ParametersReadWriteAndRefuseAsTheKeyTableSays) {
    ASSERT_EQ(tessik_init(home.param()), 0);
    EXPECT_EQ(tessik_init(home.param()), 8106);
    EXPECT_EQ(param(tessik::BT_KEY_CONFIG_DIR), home.config());
    EXPECT_EQ(param(tessik::BT_KEY_DATA_DIR), home.download());
    EXPECT_EQ(param(tessik::BT_KEY_LOG_DIR), home.logs());
    EXPECT_EQ(param(tessik::BT_KEY_RESERVED), "");
    // the minimal-upload policy turns the download queue off whatever the settings say
    EXPECT_EQ(param(tessik::BT_KEY_QUEUE_SIZE), "-1");
    EXPECT_EQ(param(tessik::BT_KEY_SPEED_LIMIT), "50");

    struct Case {
        const char* name;
        int key;
        const char* value;
        int32_t code;
        const char* read_back;
    } cases[] = {
        {"speed limit off", tessik::BT_KEY_SPEED_LIMIT, "-1", 0, "-1"},
        {"speed limit 0 is a limit", tessik::BT_KEY_SPEED_LIMIT, "0", 0, "0"},
        {"blanks, sign and trailing text", tessik::BT_KEY_SPEED_LIMIT, "  +120kB", 0, "120"},
        {"no digits reads as 0", tessik::BT_KEY_QUEUE_SIZE, "abc", 0, "0"},
        {"queue size", tessik::BT_KEY_QUEUE_SIZE, "3", 0, "3"},
        {"peer limit keeps low 16 bits", tessik::BT_KEY_PEER_LIMIT, "65537", 0, "1"},
        {"peer limit per torrent", tessik::BT_KEY_PEER_PER_TORRENT_LIMIT, "40", 0, "40"},
        {"uid", tessik::BT_KEY_UID, "u-1", 0, "u-1"},
        {"cookie", tessik::BT_KEY_COOKIE, "TMUSS=x", 0, "TMUSS=x"},
        {"download folder", tessik::BT_KEY_DATA_DIR, "/tmp/elsewhere", 0, "/tmp/elsewhere"},
        {"version is read-only", tessik::BT_KEY_VERSION, "2", 8120, "1.0.10.30"},
        {"config folder is read-only", tessik::BT_KEY_CONFIG_DIR, "/x", 8120, nullptr},
        {"log folder is read-only", tessik::BT_KEY_LOG_DIR, "/x", 8120, nullptr},
        {"reserved is read-only", tessik::BT_KEY_RESERVED, "/x", 8120, ""},
        {"key 14 unknown", 14, "1", 8108, nullptr},
        {"key -1 unknown", -1, "1", 8108, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tessik_set_param(c.key, c.value), c.code);
        if (c.read_back) {
            EXPECT_EQ(param(c.key), c.read_back);
        }
    }
    char small[4];
    EXPECT_EQ(tessik_get_param(14, small, sizeof small), 8108);
    EXPECT_EQ(tessik_get_param(tessik::BT_KEY_VERSION, small, sizeof small), -10);
    char exact[10];
    EXPECT_EQ(tessik_get_param(tessik::BT_KEY_VERSION, exact, sizeof exact), 0);
    EXPECT_STREQ(exact, "1.0.10.30");

    // the user agent grows by appending
    const std::string agent = param(tessik::BT_KEY_USER_AGENT);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_USER_AGENT, "A"), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_USER_AGENT, "B"), 0);
    EXPECT_EQ(param(tessik::BT_KEY_USER_AGENT), agent + ";A;B");

    ASSERT_EQ(tessik_cleanup(), 0);
    char buffer[256];
    EXPECT_EQ(tessik_get_param(tessik::BT_KEY_LOG_DIR, buffer, sizeof buffer), 8107);
    // the log holds no cookie value
    EXPECT_EQ(tessiktest::read_log(home.logs()).find("TMUSS"), std::string::npos);
}

TEST_F(TessikSession, BadInputIsRefusedAndWritesNothingOutsideTheDownloadFolder) {
    ASSERT_EQ(tessik_init(home.param()), 0);
    const std::string broken = box.write("broken.torrent", "d8:announce3:abc4:infod4:name");
    const std::string bad_magnet_file = box.write("bad.magnet", "magnet:?xt=urn:btih:zz");
    const std::string good_magnet_file =
        box.write("Good.MAGNET", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x\n");
    // a torrent whose file path climbs out of the download folder
    const std::string digests(20, 'p');
    const std::string info = "d5:filesld6:lengthi5e4:pathl2:..8:evil.bineed6:lengthi5e4:pathl5:a.bineee"
                             "4:name4:good12:piece lengthi16384e6:pieces20:" + digests + "e";
    const std::string evil = box.write("evil.torrent", "d4:info" + info + "e");
    struct Case {
        const char* name;
        std::string link;
        int32_t code;
    } cases[] = {
        {"broken torrent file", broken, 8113},
        {"missing torrent file", box.file("nothing.torrent"), 8113},
        {"file path escaping the folder", evil, 8113},
        {"neither .torrent nor .magnet", box.write("x.txt", "x"), 8113},
        {"short text", "abc", 8113},
        {"magnet with a bad hash", "magnet:?xt=urn:btih:12345", 8114},
        {"magnet file with a bad link", bad_magnet_file, 8114},
        {"unreadable magnet file", box.file("none.magnet"), 8113},
        {"magnet file in any case", good_magnet_file, 0},
        {"the same torrent again", "Magnet:?xt=urn:btih:0123456789ABCDEF0123456789abcdef01234567", 8115},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char hash[65] = "untouched";
        EXPECT_EQ(tessik_add_torrent0(c.link.c_str(), hash), c.code);
        if (c.code == 0 || c.code == 8115) {
            EXPECT_STREQ(hash, "0123456789abcdef0123456789abcdef01234567");
        }
    }
    char hash[65];
    EXPECT_EQ(tessik_add_torrent0(nullptr, hash), 8110);
    EXPECT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", nullptr), 8110);
    EXPECT_FALSE(std::filesystem::exists(box.file("evil.bin")));
    EXPECT_FALSE(std::filesystem::exists(box.file("evil.bin")));

    struct HashCase {
        const char* name;
        const char* hash;
        int32_t code;
    } hashes[] = {
        {"absent", nullptr, 8110},
        {"39 characters", "0123456789abcdef0123456789abcdef0123456", 8110},
        {"not hexadecimal", "0123456789abcdef0123456789abcdef0123456g", 8110},
        {"no such torrent", "ffffffffffffffffffffffffffffffffffffffff", 8111},
        {"upper case finds it", "0123456789ABCDEF0123456789ABCDEF01234567", 0},
    };
    for (const auto& c : hashes) {
        SCOPED_TRACE(c.name);
        tessik::tessik_torrent_info info {};
        EXPECT_EQ(tessik_get_torrent(c.hash, &info), c.code);
    }
}

TEST_F(TessikSession, ChoicesBeforeMetadataAreKeptAndCheckedAgainstTheGivenCount) {
    ASSERT_EQ(tessik_init(home.param()), 0);
    const char* link = "magnet:?xt=urn:btih:1123456789abcdef0123456789abcdef01234567";
    char hash[65];
    ASSERT_EQ(tessik_add_torrent(link, 2, nullptr, nullptr, hash), 0);
    EXPECT_EQ(tessik_want_torrent_file(hash, 2, 0), 8112);  // two files were announced
    EXPECT_EQ(tessik_want_torrent_file(hash, 1, 0), 0);
    EXPECT_EQ(tessik_priority_torrent_file(hash, 0, tessik::BT_PRI_HIGH), 8122);
    EXPECT_EQ(tessik_priority_torrent_file(hash, 0, static_cast<tessik::tessik_file_priority>(7)), 8110);
    EXPECT_EQ(tessik_remove_torrent_file(hash, 0), 8122);
    tessik::tessik_file_info file {};
    EXPECT_EQ(tessik_get_torrent_file(hash, 0, &file), 8122);
    int32_t count = 0;
    EXPECT_EQ(tessik_get_torrent_files(hash, nullptr, &count), 8122);

    // a torrent without an announced count takes any index and grows
    const char* other = "magnet:?xt=urn:btih:2123456789abcdef0123456789abcdef01234567";
    ASSERT_EQ(tessik_add_torrent0(other, hash), 0);
    EXPECT_EQ(tessik_want_torrent_file(hash, 5, 0), 0);
    EXPECT_EQ(tessik_want_torrent_file(hash, 9, 1), 0);
    EXPECT_EQ(tessik::library().properties.size(), 2u);
    ASSERT_EQ(tessik_remove_torrent(hash, 0), 0);
    EXPECT_EQ(tessik::library().properties.size(), 1u);  // the removed torrent's choices went with it

    tessik::tessik_torrent_info list[3];
    count = 1;
    ASSERT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:3123456789abcdef0123456789abcdef01234567", hash), 0);
    EXPECT_EQ(tessik_get_torrents(list, &count), 8109);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(list[0].hash, "1123456789abcdef0123456789abcdef01234567");
    tessik::tessik_torrent_info info {};
    ASSERT_EQ(tessik_get_torrent(hash, &info), 0);
    EXPECT_FALSE(info.got_meta);
    EXPECT_EQ(info.status, tessik::BT_STATUS_DOWNLOAD);
    ASSERT_EQ(tessik_stop_torrent(hash), 0);
    ASSERT_EQ(tessik_get_torrent(hash, &info), 0);
    EXPECT_EQ(info.status, tessik::BT_STATUS_STOPPED);
}

TEST_F(TessikSession, DownloadQueueReportsWaitingTorrentsExactly) {
    ASSERT_EQ(tessik_init(home.param()), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_QUEUE_SIZE, "1"), 0);
    char first[65], second[65];
    ASSERT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:4123456789abcdef0123456789abcdef01234567", first), 0);
    ASSERT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:5123456789abcdef0123456789abcdef01234567", second), 0);
    tessik::tessik_torrent_info info {};
    ASSERT_EQ(tessik_get_torrent(first, &info), 0);
    EXPECT_EQ(info.status, tessik::BT_STATUS_DOWNLOAD);
    ASSERT_EQ(tessik_get_torrent(second, &info), 0);
    EXPECT_EQ(info.status, tessik::BT_STATUS_DOWNLOAD_WAIT);
    ASSERT_EQ(tessik_stop_torrent(first), 0);  // room: the waiting one moves up
    ASSERT_EQ(tessik_get_torrent(second, &info), 0);
    EXPECT_EQ(info.status, tessik::BT_STATUS_DOWNLOAD);
}

TEST_F(TessikSession, StartupRecordIsQueuedOnTheSecondTickOnlyOnce) {
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_UID, "x"), 8107);
    ASSERT_EQ(tessik_init(home.param()), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_UID, "42"), 0);
    auto count_startup = [] {
        auto& queue = tessik::stat_queue();
        std::lock_guard<std::mutex> lock(queue.mutex);
        int n = 0;
        for (const auto& r : queue.records) n += r.find("type=tessik_init") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(testkit::wait_until([] { return tessik::tick_count() >= 2; }, 5s));
    ASSERT_TRUE(testkit::wait_until([&] { return count_startup() == 1; }, 2s));
    {
        auto& queue = tessik::stat_queue();
        std::lock_guard<std::mutex> lock(queue.mutex);
        EXPECT_NE(queue.records.front().find("@#uid=42@#deviceid=@#app_version="), std::string::npos);
    }
    ASSERT_EQ(tessik_cleanup(), 0);
    ASSERT_EQ(tessik_init(home.param()), 0);
    ASSERT_TRUE(testkit::wait_until([] { return tessik::tick_count() >= 5; }, 6s));
    EXPECT_EQ(count_startup(), 1);
}

std::vector<std::string> torrent_hashes() {
    tessik::tessik_torrent_info list[8];
    int32_t count = 8;
    EXPECT_EQ(tessik_get_torrents(list, &count), 0);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(list[i].hash);
    return out;
}

// The self-test adds the first link at once and one more on every sixtieth tick while its
// counter lasts; an existing torrent is started again; stopping it empties the list and
// stops every torrent.
TEST_F(TessikSession, SelfTestFeedsLinksOneAtATimeAndStopsEverything) {
    const char* links[] = {"magnet:?xt=urn:btih:7123456789abcdef0123456789abcdef01234567",
                           "magnet:?xt=urn:btih:8123456789abcdef0123456789abcdef01234567",
                           "magnet:?xt=urn:btih:9123456789abcdef0123456789abcdef01234567"};
    const std::string h7 = "7123456789abcdef0123456789abcdef01234567";
    const std::string h8 = "8123456789abcdef0123456789abcdef01234567";
    tessik_test_torrent(1, links, 3, 2);  // not running: no effect
    ASSERT_EQ(tessik_init(home.param()), 0);
    EXPECT_TRUE(torrent_hashes().empty());

    tessik_test_torrent(1, links, 3, 2);
    EXPECT_EQ(torrent_hashes(), std::vector<std::string>({h7}));
    tessik::test_feed(59);
    EXPECT_EQ(torrent_hashes().size(), 1u) << "only every sixtieth tick";
    tessik::test_feed(60);
    EXPECT_EQ(torrent_hashes(), std::vector<std::string>({h7, h8}));
    tessik::test_feed(120);
    EXPECT_EQ(torrent_hashes().size(), 2u) << "the counter of a repeat count of 2 is used up";

    tessik_test_torrent(0, nullptr, 0, 0);
    tessik::tessik_torrent_info info {};
    for (const std::string& hash : {h7, h8}) {
        ASSERT_EQ(tessik_get_torrent(hash.c_str(), &info), 0);
        EXPECT_EQ(info.status, tessik::BT_STATUS_STOPPED) << hash;
    }
    tessik::test_counter_add(5);
    tessik::test_feed(180);
    EXPECT_EQ(torrent_hashes().size(), 2u) << "the third link left the list with the stop";

    tessik_test_torrent(1, links, 1, 0);  // the first link again: its torrent starts
    ASSERT_EQ(tessik_get_torrent(h7.c_str(), &info), 0);
    EXPECT_NE(info.status, tessik::BT_STATUS_STOPPED);
    tessik_test_torrent(1, nullptr, 3, 0);  // no array: the built-in links
    EXPECT_EQ(torrent_hashes().size(), 3u);
    tessik::flush_log();
    const std::string log = tessiktest::read_log(home.logs());
    EXPECT_NE(log.find("add test torrent return 0: " + h7 + ", torrents 3"), std::string::npos);
    EXPECT_NE(log.find("add test torrent return 8115: " + h7), std::string::npos);
    EXPECT_NE(log.find("start existing torrent return 0: " + h7), std::string::npos);
    EXPECT_NE(log.find("stop torrent return 0: " + h8), std::string::npos);
}

TEST_F(TessikSession, StartAndStopInALoopWithWorkInFlight) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(tessik_init(home.param()), 0);
        char hash[65];
        EXPECT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:6123456789abcdef0123456789abcdef01234567", hash),
                  round == 0 ? 0 : 8115);
        ASSERT_EQ(tessik_cleanup(), 0);
    }
}

TEST_F(TessikSession, CallsOnATorrentRemovedMeanwhileAnswerInsteadOfEndingTheHost) {
    // A caller may hold a hash while another thread removes its torrent; the session then drops the
    // handle under the caller, and every call must still come back with a code.
    ASSERT_EQ(tessik_init(home.param()), 0);
    const char* link = "magnet:?xt=urn:btih:7123456789abcdef0123456789abcdef01234567";
    const char* hash_text = "7123456789abcdef0123456789abcdef01234567";
    std::atomic<bool> done{false};
    std::thread reader([&] {
        tessik::tessik_torrent_info info {};
        tessik::tessik_file_info file {};
        int32_t count = 0;
        while (!done.load()) {
            (void)tessik_get_torrent(hash_text, &info);
            (void)tessik_stop_torrent(hash_text);
            (void)tessik_start_torrent(hash_text);
            count = 0;
            (void)tessik_get_torrent_files(hash_text, nullptr, &count);
            (void)tessik_get_torrent_file(hash_text, 0, &file);
            (void)tessik_want_torrent_file(hash_text, 0, 1);
            (void)tessik_priority_torrent_file(hash_text, 0, tessik::BT_PRI_NORMAL);
        }
    });
    for (int round = 0; round < 200; ++round) {
        char hash[65];
        const int32_t added = tessik_add_torrent0(link, hash);
        EXPECT_TRUE(added == 0 || added == 8115) << added;
        const int32_t removed = tessik_remove_torrent(hash_text, 1);
        EXPECT_TRUE(removed == 0 || removed == 8111) << removed;
    }
    done = true;
    reader.join();
    int32_t count = 0;
    EXPECT_EQ(tessik_get_torrents(nullptr, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST(TessikLibrary, ExportsOnlyTheTessikFunctions) {
    // the test runs from <build>/tests/tessik
    const std::string path =
        std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path().string() +
        "/lib/libtessik.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const char* exported[] = {"tessik_init", "tessik_cleanup", "tessik_get_param", "tessik_set_param",
                              "tessik_add_torrent0", "tessik_add_torrent", "tessik_add_torrent2",
                              "tessik_get_torrents", "tessik_get_torrent", "tessik_start_torrent",
                              "tessik_stop_torrent", "tessik_remove_torrent", "tessik_get_torrent_files",
                              "tessik_get_torrent_file", "tessik_want_torrent_file", "tessik_priority_torrent_file",
                              "tessik_remove_torrent_file", "tessik_test_torrent"};
    for (const char* name : exported) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    EXPECT_EQ(dlsym(handle, "_ZN6tessik7libraryEv"), nullptr);  // tessik::library()
    using GetParam = int32_t (*)(int32_t, char*, int32_t);
    auto get = reinterpret_cast<GetParam>(dlsym(handle, "tessik_get_param"));
    char version[16];
    EXPECT_EQ(get(0, version, sizeof version), 0);
    EXPECT_STREQ(version, "1.0.10.30");
    dlclose(handle);
}

}  // namespace
