// A process killed (SIGKILL) after a diff page's jobs committed and before its cursor row was
// written: on restart the stored cursor asks for that page again and the cache ends equal to
// the service tree. The child is this test program, run with a filter and the service's
// address in its environment; it runs its timers on a 1 ms-per-second scale.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/make_shared.hpp>

#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/qlm/library_manager.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_filelist/diff_fixture.h"
#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

constexpr const char* kChildDir = "DIFF_CRASH_CHILD_DIR";
constexpr const char* kChildRoot = "DIFF_CRASH_CHILD_ROOT";
constexpr const char* kChildLogin = "DIFF_CRASH_CHILD_LOGIN";
constexpr const char* kChildKillAt = "DIFF_CRASH_CHILD_KILL_AT";

std::shared_ptr<MemorySettings>& child_personal() {
    static std::shared_ptr<MemorySettings> store;
    return store;
}

base::util::SettingStores child_stores() {
    base::util::SettingStores stores;
    stores.app = weburl_test::app_store();
    stores.personal = child_personal();
    return stores;
}

// The child (disabled, so only the crash test runs it): signs in against the parent's emulator, loads the cursors and diffs on the
// real clock until the kill point stops it.
TEST(DiffCrashChild, DISABLED_DiffsUntilKilled) {
    const char* dir = std::getenv(kChildDir);
    if (dir == nullptr) GTEST_SKIP() << "runs only as the crash test's child";
    const std::string root = std::getenv(kChildRoot);
    const int kill_at = std::atoi(std::getenv(kChildKillAt));
    filelist::set_timer_ms_per_second(1);
    weburl_test::app_store() = std::make_shared<weburl_test::MemoryAppStore>();
    child_personal() = std::make_shared<MemorySettings>();
    base::util::set_setting_store_source(&child_stores);
    ASSERT_EQ(0, g_object_library_manager.initialize());
    ASSERT_TRUE(base::messageloop::initialize());
    auto& store = *weburl_test::app_store();
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                            "game_zof_root_path_http", "game_zof_root_path_https", "zdx_upload_server"}) {
        store.put("url", key, root);
    }
    store.put("local_info", "cuid", "TMMV-TEST");
    ASSERT_EQ(g_object_http_engine.initialize(), 0);
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    auto table = weburl::get_weburlmanager();
    ASSERT_EQ(table->set_common_param(R"({"channel":"test channel","devuid":"dev-id-1","vip_flag":1})"), 0);
    ASSERT_EQ(table->init_internal_state(std::getenv(kChildLogin)), 0);

    auto manager = boost::make_shared<DiffManager>();
    ASSERT_EQ(manager->initialize(), 0);
    ASSERT_EQ(manager->init_internal_state(dir), 0);
    int complete_pages = 0;
    manager->before_persist = [&](const std::vector<filelist::FileListManager::CursorRecordItem>& pages, int space) {
        for (const auto& page : pages) {
            if (page.space_type != space || !page.cookies.empty() || !page.has_cache_operation) continue;
            // Every job of this page committed; its cursor is not written yet.
            if (++complete_pages == kill_at) ::kill(::getpid(), SIGKILL);
        }
    };
    manager->load_cursors();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    FAIL() << "not killed; complete pages " << complete_pages;
}

class DiffCrashTest : public DiffFixture {};

TEST_F(DiffCrashTest, APageCutOffBeforeItsCursorIsReplayedOnRestart) {
    settings({{"diff_page_size", 40}});
    admin("generate", {{"uk", "1001"}, {"folders", 12}, {"files", 220}, {"depth", 3}, {"seed", 7}});
    nlohmann::json login = service.users().by_uk("1001")->login_json();
    for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
    const int kill_at = 3;
    {
        char self[4096] = {0};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        testkit::ChildProcess child({self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=DiffCrashChild.DISABLED_DiffsUntilKilled"}, box.file("child.log"),
                                    {{kChildDir, box.path()},
                                     {kChildRoot, service.root()},
                                     {kChildLogin, login.dump()},
                                     {kChildKillAt, std::to_string(kill_at)}});
        const auto started = std::chrono::steady_clock::now();
        const int exit_code = child.wait_exit(std::chrono::seconds(45));
        std::ifstream log(box.file("child.log"));
        const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_EQ(exit_code, -1) << "the child must die by its signal:\n" << output;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    }
    const auto sent = diff_calls();
    ASSERT_EQ(sent.size(), static_cast<size_t>(kill_at)) << "the child chained no page past the kill";
    // The rows of the cut-off page are in; the stored cursor is the one its request sent.
    const std::string stored = cursor_row(database());
    const std::string sent_last = sent.back().body.substr(7, sent.back().body.find('&') - 7);
    EXPECT_GE(cache_rows(database()).size(), static_cast<size_t>(kill_at * 40));
    // Restart: this process opens the same cache file, loads the cursor and diffs.
    manager->load_cursors();
    ASSERT_TRUE(testkit::wait_until([&] { return manager->is_cursor_loaded(); }));
    ASSERT_TRUE(settle());
    const auto after = diff_calls();
    ASSERT_GT(after.size(), sent.size());
    EXPECT_EQ(after[sent.size()].body.substr(0, after[sent.size()].body.find('&')), "cursor=" + sent_last)
        << "the page cut off is asked for again; stored row " << stored;
    EXPECT_EQ(cache_rows(database()), tree_rows(tree()));
    EXPECT_EQ(cursor_row(database()).rfind(manager->status(kFileSpacePersonal).cursor + "|", 0), 0u);
}

}  // namespace
}  // namespace filelist_test
