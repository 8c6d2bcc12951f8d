// The kernel's start and teardown run in this process, so the test can take the volume
// mount observer away and look into the holders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/exit_manager.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/notify_center.h"
#include "base/platform/mount_notify.h"
#include "base/setting/settings_envelope.h"
#include "quayforge/core/kernel_utility.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "tests/quayforge_core/manager_probes.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

void on_log(int, const char*) {}
void on_event(int, const char*, int) {}

class GlobalInit : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", box_.path().c_str(), 1);
        // The URL table needs its service roots; nothing here is ever asked.
        std::string ini = "[url]\n";
        for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                                "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                                "game_zof_root_path_http", "game_zof_root_path_https"}) {
            ini += std::string(key) + "=https://127.0.0.1:9/\n";
        }
        ini += "zdx_upload_server=https://127.0.0.1:9\n";
        std::string sealed;
        ASSERT_TRUE(base::setting::SettingsEnvelope::seal(ini, base::setting::SettingFamily::kDebug, sealed));
        box_.write("TolmeraCumbrel/DebugSet.db", sealed);
    }
    void TearDown() override {
        base::platform::set_mount_sources(nullptr, "");
        ::unsetenv("XDG_DATA_HOME");
    }
    testkit::Sandbox box_{"global-init"};
};

TEST_F(GlobalInit, WithoutAMountObserverEveryManagerStillStartsAndTheAnswerIs5) {
    struct ModeCase {
        const char* name;
        const char* command_line;
        quayforge::Order order;
        bool local_player;
    };
    const ModeCase cases[] = {
        {"normal", nullptr, quayforge::Order::normal_start, false},
        {"video player", "TolmeraCumbrel|--mode=video_player", quayforge::Order::video_start, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct ObserverCase {
            const char* name;
            bool available;
            int answer;
        };
        const ObserverCase observers[] = {{"observer", true, 0}, {"no observer", false, 5}};
        for (const ObserverCase& o : observers) {
            SCOPED_TRACE(o.name);
            if (o.available) {
                base::platform::set_mount_sources(nullptr, "");
            } else {
                base::platform::set_mount_sources([] { return std::unique_ptr<::platform::mount::MountWatcher>(); },
                                                  "");
            }
            EXPECT_EQ(quayforge_global_init(&on_log, &on_event, c.command_line), o.answer);
            EXPECT_EQ(quayforge::is_local_player_mode(), c.local_player);
            kernel_test::expect_running(c.order);
            EXPECT_EQ(quayforge_global_uninit_internal(), 0);
            kernel_test::expect_none_running();
            EXPECT_FALSE(quayforge::is_local_player_mode());
        }
    }
}

TEST_F(GlobalInit, ASecondStartMakesNoSecondInstance) {
    ASSERT_EQ(quayforge_global_init(&on_log, &on_event, nullptr), 0);
    auto engine = g_object_http_engine.get();
    auto ipc = g_object_ipc_message_manager.get();
    ASSERT_EQ(quayforge_global_init(&on_log, &on_event, nullptr), 0);
    EXPECT_EQ(g_object_http_engine.get(), engine);
    EXPECT_EQ(g_object_ipc_message_manager.get(), ipc);
    engine.reset();
    ipc.reset();
    // The loops counted two starts; one teardown stops every holder and one loop start.
    EXPECT_EQ(quayforge_global_uninit_internal(), 0);
    kernel_test::expect_none_running();
    base::messageloop::uninitialize();
}

std::atomic<int> g_exits_finished{0};
void on_exit_finished(int) { ++g_exits_finished; }

// The host shuts the kernel down and starts it again in the same process: every cycle ends
// in the exit-finished callback, and the next start finds a kernel that runs.
TEST_F(GlobalInit, EveryStartAndShutdownCycleEndsInTheExitFinishedCallback) {
    g_exits_finished = 0;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(quayforge_global_init(&on_log, &on_event, nullptr), 0);
        EXPECT_FALSE(base::ExitManager::get_instance()->is_exit());
        kernel_test::expect_running(quayforge::Order::normal_start);
        EXPECT_EQ(quayforge_global_uninit(&on_exit_finished), 0);
        ASSERT_TRUE(testkit::wait_until([&] { return g_exits_finished.load() == cycle; }))
            << "no exit-finished callback in cycle " << cycle;
    }
    // The last teardown's thread ends before the fixture goes.
    ASSERT_TRUE(base::ExitManager::get_instance()->restart());
    kernel_test::expect_none_running();
}

class StateListener : public base::NotifyCenter {
public:
    BrowserCode init_internal_state() override { return note("init"); }
    BrowserCode clear_internal_state() override { return note("clear"); }
    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    BrowserCode note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(what);
        return 0;
    }
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

TEST_F(GlobalInit, SignInAndSignOutReachTheSubscribersInOrder) {
    ASSERT_EQ(quayforge_global_init(&on_log, &on_event, nullptr), 0);
    auto listener = boost::make_shared<StateListener>();
    base::NotifyCenter::register_event(base::NOTIFY_INIT_INTERNAL, listener);
    base::NotifyCenter::register_event(base::NOTIFY_CLEAR_INTERNAL, listener);
    const char* login = R"({"uk":"314","cookies":["TMUSS=abc"],"sign_key":"c2lnbg==","tmuss":"tm-1","stoken":"st-1"})";
    EXPECT_EQ(quayforge_set_login_state(login), 0);
    EXPECT_EQ(quayforge_clear_login_state(), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return listener->heard().size() == 2; }));
    EXPECT_EQ(listener->heard(), (std::vector<std::string>{"init", "clear"}));
    base::NotifyCenter::unregister(base::NOTIFY_INIT_INTERNAL, listener);
    base::NotifyCenter::unregister(base::NOTIFY_CLEAR_INTERNAL, listener);
    EXPECT_EQ(quayforge_global_uninit_internal(), 0);
    kernel_test::expect_none_running();
}

// The personal file list runs from the start to the stop; its cache is open while signed in.
TEST_F(GlobalInit, ThePersonalFileListRunsWithTheKernelAndOpensItsCacheAtSignIn) {
    EXPECT_FALSE(get_personal_filelistmanager());
    ASSERT_EQ(quayforge_global_init(&on_log, &on_event, nullptr), 0);
    const auto files = get_personal_filelistmanager();
    ASSERT_TRUE(files);
    EXPECT_FALSE(files->file_list_cache());
    const char* login = R"({"uk":"314","cookies":["TMUSS=abc"],"sign_key":"c2lnbg==","tmuss":"tm-1","stoken":"st-1"})";
    EXPECT_EQ(quayforge_set_login_state(login), 0);
    EXPECT_TRUE(files->file_list_cache());
    EXPECT_EQ(quayforge_clear_login_state(), 0);
    EXPECT_FALSE(files->file_list_cache());
    EXPECT_EQ(quayforge_global_uninit_internal(), 0);
    EXPECT_FALSE(get_personal_filelistmanager());
    kernel_test::expect_none_running();
}

// The kernel shares the process with its host: starting it leaves the host's
// pseudo-random sequence where the host put it.
TEST_F(GlobalInit, StartLeavesTheHostsRandomSequenceAlone) {
    std::srand(99);
    const int expected = std::rand();
    std::srand(99);
    ASSERT_EQ(quayforge_global_init(&on_log, &on_event, nullptr), 0);
    EXPECT_EQ(std::rand(), expected);
    EXPECT_EQ(quayforge_global_uninit_internal(), 0);
    kernel_test::expect_none_running();
}

}  // namespace
