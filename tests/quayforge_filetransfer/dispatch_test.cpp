#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/platform_library.h"
#include "base/platform/system_facts.h"
#include "base/qlm/library_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "standins/kernel/kernel_engine.h"
#include "tests/quayforge_filetransfer/manager_fixture.h"
#include "tests/quayforge_filetransfer/task_builders.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tools/testkit/wait_until.h"

using namespace filetransfer;
using namespace filetransfer_test;

namespace {

class DispatchTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        open_state();
    }
    std::vector<TaskCmdPtr> tasks(uint32_t first, int count, int kind = 1, int64_t size = 100) {
        std::vector<TaskCmdPtr> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(download(first + i, "k" + std::to_string(kind) + "-" + std::to_string(first + i), kind, size));
        }
        return out;
    }
    int running(int mask) {
        int r = 0, w = 0, p = 0, f = 0;
        _manager->get_task_cmd_count(mask, &r, &w, &p, &f);
        return r;
    }
};

}  // namespace

TEST_F(DispatchTest, LimitsOfSyncAndNonSyncTasks) {
    struct Case {
        const char* rule;
        int sync_max;        // simultaneous_download_sync_task_num
        int expect;          // wanted task count
        int channels;        // concurrent channel count (at least the minimum of 1)
        int sync_waiting, other_waiting;
        int sync_started, other_started;
    } cases[] = {
        {"sync runs up to the maximum plus one", 2, -1, 30, 5, 0, 3, 0},
        {"one non-sync task starts without free channels", 20, -1, 1, 0, 3, 0, 1},
        {"the wanted count caps non-sync tasks", 20, 3, 30, 0, 6, 0, 3},
        {"without a wanted count free channels decide", 20, -1, 3, 0, 6, 0, 3},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        set("simultaneous_download_sync_task_num", std::to_string(c.sync_max));
        on_worker([&] {
            _manager->enable_dispatch_task(false);
            _manager->set_concurrent_channel_count(c.channels);
            _manager->set_expect_task_count(c.expect);
        });
        std::vector<TaskCmdPtr> batch = tasks(id, c.sync_waiting, 4);
        id += c.sync_waiting;
        for (auto& t : tasks(id, c.other_waiting, 1)) batch.push_back(t);
        id += c.other_waiting;
        add(batch);
        on_worker([&] { _manager->enable_dispatch_task(true); });
        on_worker([&] {
            EXPECT_EQ(running(4), c.sync_started);
            EXPECT_EQ(running(27), c.other_started);
        });
        if (c.sync_started > c.sync_max) {
            EXPECT_TRUE(_manager->is_sync_task_full());
        }
        on_worker([&] { _manager->delete_all_task(31); });
        settle();
    }
}

TEST_F(DispatchTest, SpeedLimitsClampTheChannelCount) {
    struct Case {
        const char* rule;
        long long total, server;
        long long effective;
        int channels;
    } cases[] = {
        {"no limits: only the minimum and maximum", 0, 0, 0, 20},
        {"the smaller limit wins", 100000, 50000, 50000, 2},
        {"a megabyte a second allows 48", 1000000, 0, 1000000, 48},
        {"below 40960 allows one", 40000, 0, 40000, 1},
        {"only the server limit", 0, 30000, 30000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        on_worker([&] {
            // The user's limit goes through the hook, which also takes it as the server's;
            // the processors' hook call then sets the server's own.
            _manager->set_total_speed(c.total);
            _manager->on_total_speed_limit_set(c.server);
            EXPECT_EQ(_manager->get_total_speed_threadhold(), c.effective);
            _manager->set_concurrent_channel_count(100);
            _manager->rectify_concurrent_channel_count();
            EXPECT_EQ(_manager->get_concurrent_channel_count(), c.channels);
        });
    }
    EXPECT_EQ(_manager->set_concurrent_channel_count(0), 7);
}

TEST_F(DispatchTest, PacingWaitsUpTo3000msOnTheLoopAndLongerByTimer) {
    set("dispatch_download_task_interval", "2000");
    const int64_t t0 = base::timer::steady_ms();
    add(tasks(1, 3));
    ASSERT_EQ(running(27), 3);
    EXPECT_EQ(base::timer::steady_ms() - t0, 4000) << "two waits of 2000 ms on the worker loop";
    on_worker([&] { _manager->delete_all_task(31); });
    settle();

    set("dispatch_download_task_interval", "5000");
    _clock->advance(10000);
    add(tasks(10, 2));
    on_worker([&] { EXPECT_EQ(running(27), 1) << "the second waits for the timer"; });
    _clock->advance(4999);
    settle();
    on_worker([&] { EXPECT_EQ(running(27), 1); });
    _clock->advance(1);
    settle();
    on_worker([&] { EXPECT_EQ(running(27), 2); });
}

TEST_F(DispatchTest, SmartCountFollowsWeightsAndMemory) {
    set("download_task_cmd_count_enable_smart_count", "1");
    _manager->membership = 2;
    const std::string facts = _sandbox.file("facts");
    const struct {
        const char* rule;
        unsigned long long memory_kb;
        int expected;
    } cases[] = {
        {"normal machine: 20 small files fit the budget", 16ull << 20, 20},
        {"32 GiB: the budget is divided by 0.8", 32ull << 20, 24},
    };
    on_worker([&] { _manager->enable_dispatch_task(false); });
    add(tasks(1, 30, 1, 100 * 1024));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(std::system(("mkdir -p " + facts + "/proc").c_str()), 0);
        std::ofstream(facts + "/proc/meminfo") << "MemTotal: " << c.memory_kb << " kB\nMemFree: 1 kB\nInactive: 1 kB\n";
        base::platform::set_system_facts_root(facts);
        on_worker([&] {
            _manager->init_smart_task_count_config();
            EXPECT_EQ(_manager->calculate_smart_max_task_count(), c.expected);
        });
    }
    base::platform::set_system_facts_root("");
    _manager->membership = 1;
    on_worker([&] { EXPECT_EQ(_manager->calculate_smart_max_task_count(), 0) << "VIP without privilege"; });
    set("download_task_cmd_count_weight_4m", "x0.5");
    on_worker([&] {
        EXPECT_EQ(_manager->init_smart_task_count_config(), 1);
        EXPECT_EQ(_manager->calculate_smart_max_task_count(), 0);
    });
    EXPECT_EQ(records_with("parse weight config error").size(), 1u);
}

TEST_F(DispatchTest, CountsFromAnotherThreadAgreeWhileTasksMove) {
    on_worker([&] { _manager->enable_dispatch_task(false); });
    add(tasks(1, 10000));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            int r = 0, w = 0, p = 0, f = 0;
            _manager->get_task_cmd_count(31, &r, &w, &p, &f);
            if (r + w + p + f != 10000) ++bad;
            long long rs = 0, ws = 0, ps = 0, fs = 0;
            _manager->get_task_cmd_size(31, 0, &rs, &ws, &ps, &fs);
            if (rs + ws + ps + fs != 10000 * 100) ++bad;
        }
    });
    for (int round = 0; round < 3; ++round) {
        on_worker([&] { _manager->pause_all_task(31); });
        on_worker([&] { _manager->enqueue_all_task(31); });
        on_worker([&] {
            for (uint32_t id = 1; id <= 200; ++id) _manager->top_task(id);
        });
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(DispatchTest, LogoutResetsTheEngineUserParameters) {
    const std::string record = _sandbox.file("engine_calls.txt");
    setenv(KERNEL_STANDIN_RECORD_ENV, record.c_str(), 1);
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    (void)g_object_library_manager.get()->unregister_library(base::platform::kLibraryKernel);
    ASSERT_EQ(g_object_library_manager.get()->register_library(base::platform::kLibraryKernel,
                                                               std::string(build) + "/lib/libkernel.so"),
              0);
    ASSERT_EQ(g_object_lirra_p2p_manager.initialize(), 0);
    ASSERT_EQ(_manager->clear_p2p_internal_state(), 0);
    on_worker([&] { _manager->set_total_speed(204800); });
    const std::string expected = "5 1:0\n17 0:\n18 0:\n19 0:\n20 1:1\n31 0:\n37 ";
    std::string text;
    testkit::wait_until([&] {
        std::ifstream in(record);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return text.size() > expected.size();
    });
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    g_object_lirra_p2p_manager.uninitialize();
    unsetenv(KERNEL_STANDIN_RECORD_ENV);
}

TEST_F(DispatchTest, StartingAndStoppingRepeatedlyWithTasksRunning) {
    for (int round = 0; round < 20; ++round) {
        const uint32_t first = 1000u * static_cast<uint32_t>(round + 1);
        add(tasks(first, 5));
        for (uint32_t id = first; id < first + 2; ++id) {
            if (auto running = processor(id)) running->report_progress(10);
        }
        _manager->clear_internal_state(true);
        settle();
        _clock->advance(2000);
        settle();
        open_state();
    }
    on_worker([&] { EXPECT_EQ(running(31), 0); });
}

namespace {

// The instant speed line needs the URL table (client address, VIP flag, sampling).
class InstantSpeedTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                                "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                                "game_zof_root_path_http", "game_zof_root_path_https", "zdx_upload_server"}) {
            set_in("url", key, "https://127.0.0.1:9/");
        }
        ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    }
    void TearDown() override {
        DispatchTest::TearDown();
        weburl::weburlmanager_uninitialize();
    }
    size_t speed_lines() {
        size_t count = 0;
        for (const auto& record : agent_records()) {
            if (record.kind == "stat" && record.text().find("type=instant_speed") != std::string::npos) ++count;
        }
        return count;
    }
};

}  // namespace

TEST_F(InstantSpeedTest, OneLineAtMostEveryTenMinutesWhileABigDownloadReceives) {
    add({download(1, "big.iso", 1, 60LL << 20), download(2, "small.txt", 1, 10)});
    processor(2)->report_progress(5);
    settle();
    EXPECT_EQ(speed_lines(), 0u) << "no download of 50 MiB has received anything yet";
    _clock->advance(600001);
    processor(1)->report_progress(1);
    processor(1)->report_progress(2);
    settle();
    ASSERT_EQ(speed_lines(), 1u);
    for (const auto& record : agent_records()) {
        if (record.text().find("type=instant_speed") == std::string::npos) continue;
        EXPECT_EQ(record.text(), "op=DownloadFiles@#type=instant_speed@#client_ip=@#speed=200@#is_member=0@#task_count=2");
    }
    _clock->advance(599999);
    processor(1)->report_progress(3);
    settle();
    EXPECT_EQ(speed_lines(), 1u);
    _clock->advance(2);
    processor(1)->report_progress(4);
    settle();
    EXPECT_EQ(speed_lines(), 2u);
}
