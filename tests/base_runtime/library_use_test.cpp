// A library function looked up under a use of the library manager stays callable while
// another thread stops the manager: the stop waits for the uses in flight and refuses new
// ones, so nothing calls into an unloaded library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "base/sdk/sdk_kallun.h"
#include "tools/testkit/wait_until.h"

namespace {

using base::platform::kLibraryKallunAgent;

std::string agent_beside_us() { return base::platform::get_current_librray_path() + "libkallunagent.so"; }

bool loaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

TEST(LibraryUse, TelemetryLinesWhileTheManagerStopsAndStartsNeverReachAnUnloadedAgent) {
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::thread logger([&] {
        while (!stop) {
            // The agent's answer, or 1000 while no manager or agent is there.
            if (sdk::sdk_kallun_log(LOG_NOTICE, "client_running:trace", "line", nullptr) != 1000) ++answered;
        }
    });
    for (int round = 0; round < 2000; ++round) {
        ASSERT_EQ(g_object_library_manager.initialize(), 0);
        // Paces the rounds so the logger's calls fall on both sides of the stop.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        g_object_library_manager.uninitialize();
    }
    stop = true;
    logger.join();
    EXPECT_GT(answered.load(), 0) << "the agent was reached between the stops";
}

TEST(LibraryUse, AStopWaitsForTheUseInFlightAndRefusesNewOnes) {
    ASSERT_EQ(g_object_library_manager.initialize(), 0);
    auto manager = utility::get_library_manager();
    ASSERT_TRUE(manager);
    const std::string path = agent_beside_us();
    base::qlm::LibraryManager::Use use = manager->use();
    ASSERT_TRUE(use);
    void* address = nullptr;
    ASSERT_EQ(manager->get_proc_addr(kLibraryKallunAgent, "kallun_agent_log", &address), 0);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        g_object_library_manager.uninitialize();
        stopped = true;
    });
    ASSERT_TRUE(testkit::wait_until([&] { return !manager->use(); }, std::chrono::seconds(10)))
        << "the stop refuses new uses at once";
    EXPECT_FALSE(stopped.load());
    EXPECT_TRUE(loaded(path)) << "the use keeps the agent loaded";

    use = base::qlm::LibraryManager::Use();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(loaded(path)) << "closed once the use ended";
}

TEST(LibraryUse, TheThreadHoldingAUseCanUnloadWithoutWaitingForItself) {
    ASSERT_EQ(g_object_library_manager.initialize(), 0);
    auto manager = utility::get_library_manager();
    ASSERT_TRUE(manager);
    {
        auto use = manager->use();
        ASSERT_TRUE(use);
        ASSERT_EQ(manager->load_library(kLibraryKallunAgent), 0);
        EXPECT_EQ(manager->unload_library(kLibraryKallunAgent), 0);
        EXPECT_FALSE(loaded(agent_beside_us()));
        EXPECT_TRUE(manager->use()) << "an unload leaves the manager open";
    }
    manager.reset();
    g_object_library_manager.uninitialize();
}

}  // namespace
