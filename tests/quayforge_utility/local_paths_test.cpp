#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <climits>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "quayforge/core/kernel_utility.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/utility/workspace_utility.h"
#include "tests/quayforge_utility/utility_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace utility_test {
namespace {

namespace fs = boost::filesystem;
namespace ws = tolmera::workspace::utility;

TEST(LocalPathText, CompanionNamesAndServerPathRules) {
    EXPECT_EQ(utility::get_file_upload_config_path("/d/a.bin"), "/d/a.bin.tolmeralirra.uploading.cfg");
    EXPECT_EQ(utility::get_file_download_config_path("/d/a.bin"), "/d/a.bin.tmre");
    EXPECT_EQ(utility::get_file_download_cache_file_path("/d/a.bin"), "/d/a.bin.tolmeralirra.p.downloading");
    for (auto* f : {&utility::get_file_upload_config_path, &utility::get_file_download_config_path,
                    &utility::get_file_download_cache_file_path, &utility::normalize_server_path}) {
        EXPECT_EQ(f(""), "");
    }
    const std::pair<const char*, const char*> normalized[] = {
        {"/apps/x:/a.txt", "/a.txt"}, {":/a.txt", ":/a.txt"}, {"/a/b.txt", "/a/b.txt"}, {"a:", ""}};
    for (const auto& c : normalized) EXPECT_EQ(utility::normalize_server_path(c.first), c.second) << c.first;

    const std::pair<const char*, const char*> types[] = {
        {"/d/archive.tar.gz", "gz"}, {"/d.x/readme", "untouched"}, {"/d/.profile", "profile"}, {"/d/a.", ""}};
    for (const auto& c : types) {
        std::string ext = "untouched";
        EXPECT_EQ(utility::get_file_type(c.first, ext), 0);
        EXPECT_EQ(ext, c.second) << c.first;
    }
    std::string out;
    EXPECT_EQ(utility::get_accurate_local_path("/Users/u/Downloads/old.bin", "/docs/new.bin", out), 0);
    EXPECT_EQ(out, "/Users/u/Downloads/new.bin");
    EXPECT_EQ(utility::get_accurate_local_path("old.bin", "new.bin", out), 0);
    EXPECT_EQ(out, "old.binnew.bin") << "no separator: the whole local path is the folder";

    const std::pair<const char*, bool> sites[] = {
        {"HTTPS://x", true},      {"http://x", true},       {"rtmp://x", true},  {"RTSP://x", true},
        {"p2p://abc", true},      {"p2p://a|b", false},     {"ftp://x", false},  {"example.com", false},
        {"", false},              {"https:/x", false}};
    for (const auto& c : sites) EXPECT_EQ(utility::is_website(c.first), c.second) << c.first;

    EXPECT_TRUE(ws::is_workspace_root_dir("/_ZDX_.workspace"));
    EXPECT_FALSE(ws::is_workspace_root_dir("/_zdx_.workspace/"));
    EXPECT_TRUE(ws::is_workspace_file("/_zdx_.workspace"));
    EXPECT_TRUE(ws::is_workspace_file("/_ZDX_.WORKSPACE/Doc/a.txt"));
    EXPECT_FALSE(ws::is_workspace_file("/_zdx_.workspace2/a.txt"));
    EXPECT_FALSE(ws::is_workspace_file(""));

    std::int32_t type = 9;
    std::string host = "kept";
    EXPECT_EQ(utility::get_lirrabrowser_proxy(type, host, type), 8);
    EXPECT_EQ(host, "kept");
    EXPECT_EQ(utility::set_lirrabrowser_proxy(1, "h", 80), 1);
}

TEST(LocalFiles, NonCollisionNamesOnRealFiles) {
    testkit::Sandbox box{"collision"};
    const std::string dir = box.path() + "/";
    box.write("a.txt", "1");
    box.write("a(1).txt", "1");
    box.write(".profile", "1");
    struct Case {
        std::string path;
        std::int32_t counter;
        std::string expected;
        std::int32_t counter_after;
    };
    const Case cases[] = {
        {dir + "a.txt", 0, dir + "a(2).txt", 3},
        {dir + "a.txt", 2, dir + "a(2).txt", 3},
        {dir + "free.txt", 0, dir + "free.txt", 1},
        {dir + ".profile", 0, dir + "(1).profile", 2},
        {dir + "noext", 0, dir + "noext", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " from " + std::to_string(c.counter));
        std::int32_t counter = c.counter;
        std::string out;
        EXPECT_EQ(utility::get_non_collision_path(c.path, counter, out), 0);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(counter, c.counter_after);
    }
    std::int32_t counter = 0;
    std::string out = "kept";
    EXPECT_EQ(utility::get_non_collision_path("", counter, out), 7);
    // The counter cannot run past the largest number: refused, output untouched.
    box.write("z(2147483646).txt", "1");
    counter = INT_MAX - 1;
    EXPECT_EQ(utility::get_non_collision_path(dir + "z.txt", counter, out), 1);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(counter, INT_MAX);
    counter = INT_MAX;
    EXPECT_EQ(utility::get_non_collision_path(dir + "z.txt", counter, out), 1);
}

TEST(LocalFiles, FoldersFactsAndTorrents) {
    testkit::Sandbox box{"facts"};
    const std::string nested = box.path() + "/a/b/c";
    EXPECT_EQ(utility::create_dir(nested), 0);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(utility::create_dir(nested), 0);
    EXPECT_EQ(utility::create_dir(""), 7);
    const std::string blocked = box.write("file", "x") + "/sub";
    EXPECT_EQ(utility::create_dir(blocked), 1) << "a file stands where a folder is needed";

    const std::string file = box.write("data.bin", std::string(1234, 'x'));
    struct utimbuf times {1500000000, 1600000000};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    ASSERT_EQ(::utime(nested.c_str(), &times), 0);
    std::int64_t mtime = -1, size = -1;
    EXPECT_EQ(utility::get_file_info(file, mtime, size), 0);
    EXPECT_EQ(mtime, 1600000000);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(utility::get_file_info(nested, mtime, size), 0);
    EXPECT_EQ(size, 0) << "a folder has size 0";
    mtime = size = -7;
    EXPECT_EQ(utility::get_file_info(box.path() + "/missing", mtime, size), 1);
    EXPECT_EQ(mtime, -7);

    const std::string torrent = box.write("X.TORRENT", "d4:infod");
    EXPECT_TRUE(utility::is_torrent_file(torrent));
    EXPECT_TRUE(utility::is_torrent_file(torrent + std::string(3, '\0')));
    EXPECT_FALSE(utility::is_torrent_file(box.path() + "/missing.torrent"));
    EXPECT_FALSE(utility::is_torrent_file(file));
    EXPECT_FALSE(utility::is_torrent_file(""));
}

TEST(LocalFiles, StartedProgramsRunDetachedWithOneArgument) {
    testkit::Sandbox box{"start"};
    const std::string out = box.file("argument.txt");
    const std::string script = box.write("tool.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > " + out + "\n");
    ::chmod(script.c_str(), 0755);
    EXPECT_EQ(utility::start_process(script, "one argument; $(rm -rf /) *"), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return testkit::read_file(out).size() > 2; }));
    EXPECT_EQ(testkit::read_file(out), "1|one argument; $(rm -rf /) *") << "passed as one argument, no shell";
    fs::remove(out);
    EXPECT_EQ(utility::start_process(script, ""), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return !testkit::read_file(out).empty(); }));
    EXPECT_EQ(testkit::read_file(out), "0|");
    EXPECT_EQ(utility::start_process(box.file("missing-program"), "x"), 1);
}

// The kernel starts the bridge from its bundle folder; a bridge that was killed keeps its
// single-instance lock taken, and the next start must clear it under the bridge's own name.
TEST(LocalFiles, BridgeKilledHardStartsAgain) {
    testkit::Sandbox box{"bridge"};
    const std::string frameworks = box.path() + "/T.app/Contents/Frameworks";
    fs::create_directories(frameworks);
    const std::string program = frameworks + "/cumbrel_service";
    fs::copy_file(std::string(std::getenv("CUMBREL_BUILD_DIR")) + "/TolmeraCumbrel.app/Contents/Frameworks/cumbrel_service",
                  program);
    ::chmod(program.c_str(), 0755);
    const std::string conf = box.path() + "/conf";
    fs::create_directories(conf);
    std::ofstream(conf + "/service.conf") << "trusted_domain=tolmera.com\n";
    const int port = testkit::free_loopback_port();
    const std::string guard = "/cumbrel_test_guard_" + std::to_string(::getpid());
    ::setenv("CUMBREL_SERVICE_GUARD", guard.c_str(), 1);
    ::setenv("CUMBREL_SERVICE_FOLDER", conf.c_str(), 1);
    ::setenv("CUMBREL_SERVICE_BASE_PORT", std::to_string(port).c_str(), 1);
    ::setenv("CUMBREL_SERVICE_PORT_COUNT", "1", 1);
    ::setenv("XDG_DATA_HOME", (box.path() + "/data").c_str(), 1);
    auto answers = [&] {
        testkit::HttpFetch client;
        client.ca_file = conf + "/server_certificate.pem";
        client.headers = {"Origin: https://www.tolmera.com"};
        client.timeout_ms = 3000;
        return client.get("https://127.0.0.1:" + std::to_string(port) + "/pemmet?method=GetVersion").status == 200;
    };
    auto running = [&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            boost::system::error_code ec;
            if (fs::read_symlink(entry.path() / "exe", ec).string() == program)
                return std::atoi(entry.path().filename().c_str());
        }
        return 0;
    };

    ASSERT_EQ(utility::start_process(program, ""), 0);
    ASSERT_TRUE(testkit::wait_until(answers, std::chrono::seconds(30)));
    const int first = running();
    ASSERT_GT(first, 0);
    // Its program link goes with its memory, before its files: only once reaped has it let
    // go of the port the next start binds.
    const auto gone = [](int pid) { return !fs::exists("/proc/" + std::to_string(pid)); };
    ::kill(first, SIGKILL);
    ASSERT_TRUE(testkit::wait_until([&] { return gone(first); }, std::chrono::seconds(30)));

    ASSERT_EQ(utility::start_process(program, ""), 0);
    EXPECT_TRUE(testkit::wait_until(answers, std::chrono::seconds(30))) << "the second start serves";
    const int second = running();
    if (second) ::kill(second, SIGTERM);
    EXPECT_TRUE(testkit::wait_until([&] { return second == 0 || gone(second); }, std::chrono::seconds(30)));
    ::sem_unlink(guard.c_str());
}

TEST_F(UtilityFixture, SyncStatusDatabaseNameAndMove) {
    std::string lower, upper;
    EXPECT_EQ(utility::get_sync_status_cache_db_name("/_zdx_.workspace", 4242, lower), 0);
    EXPECT_EQ(utility::get_sync_status_cache_db_name("/_ZDX_.WORKSPACE", 4242, upper), 0);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower, "S" + weburl_test::md5_hex("/_zdx_.workspace|4242") + ".db");
    std::string kept = "kept";
    EXPECT_EQ(utility::get_sync_status_cache_db_name("/_zdx_.workspace", 0, kept), 1);
    EXPECT_EQ(utility::get_sync_status_cache_db_name("", 1, kept), 1);
    EXPECT_EQ(kept, "kept");

    EXPECT_EQ(utility::mas_move_sync_status_db(box.path() + "/", box.path() + "/t/"), 1) << "no URL table";
    sign_in();
    const std::string from = box.path() + "/from/";
    const std::string to = box.path() + "/to/";
    EXPECT_EQ(utility::mas_move_sync_status_db(from, to), 0) << "nothing to move";
    EXPECT_TRUE(fs::is_directory(to)) << "the target folder is made first";
    box.write("from/" + lower, "status rows");
    EXPECT_EQ(utility::mas_move_sync_status_db(from, to), 0);
    EXPECT_EQ(testkit::read_file(to + lower), "status rows");
    EXPECT_FALSE(fs::exists(from + lower));
    // A taken target refuses the move and keeps both files.
    box.write("from/" + lower, "newer rows");
    EXPECT_EQ(utility::mas_move_sync_status_db(from, to), 1);
    EXPECT_EQ(testkit::read_file(from + lower), "newer rows");
    EXPECT_EQ(testkit::read_file(to + lower), "status rows");
}

class UsedWorkspace : public utility::peers::MerrowPeer {
public:
    BrowserCode get_use_status(bool& used) override {
        used = true;
        return 3;
    }
};

TEST_F(UtilityFixture, WorkspaceUseFromSettingsAndSyncEngine) {
    bool used = true;
    EXPECT_EQ(ws::is_workspace_used(used), 1) << "nothing stored";
    EXPECT_FALSE(used);
    personal().set_string("GeneralSetting", "workspace_used", "1");
    EXPECT_EQ(ws::is_workspace_used(used), 0);
    EXPECT_TRUE(used);
    bool engine_used = false;
    EXPECT_EQ(ws::is_workspace_used_all_thread(engine_used), 0);
    EXPECT_FALSE(engine_used) << "untouched without the sync engine";
    utility::peers::set_merrow_manager(boost::make_shared<UsedWorkspace>());
    EXPECT_EQ(ws::is_workspace_used_all_thread(engine_used), 0) << "always 0, whatever the engine answers";
    EXPECT_TRUE(engine_used);
    utility::peers::set_merrow_manager(nullptr);
}

}  // namespace
}  // namespace utility_test
