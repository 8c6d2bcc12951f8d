#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/thread.hpp>

#include "base/common_event.h"
#include "base/exit_manager.h"
#include "base/kernel_teardown.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/notify_center.h"
#include "base/qlm/library_manager.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

// What the kernel's teardown would do, steered by each test.
std::function<void()> g_teardown;

}  // namespace

extern "C" int quayforge_global_uninit_internal(void) {
    if (g_teardown) {
        g_teardown();
    }
    return 0;
}

namespace {

std::mutex g_mutex;
std::vector<std::string> g_heard;

void heard(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_heard.push_back(what);
}

std::vector<std::string> heard_so_far() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_heard;
}

void host_event(int type, const char*, int) { heard("host " + std::to_string(type)); }
void host_log(LogClass, const char* text) { heard(std::string("log ") + text); }

struct Listener : base::NotifyCenter {
    BrowserCode event_raise(int type, const boost::property_tree::ptree&) override {
        heard("subscriber " + std::to_string(type));
        return 0;
    }
};

// The exit flag is set once per process for ever: each case runs in a child process of its
// own (re-executed, not forked, since the loops' threads are running) and reports through
// its exit code; its assertion messages show up in the parent's failure output.
class ExitScenario : public runtime_test::LoopFixture {
public:
    void TestBody() override {}
    void run(void (ExitScenario::*body)()) {
        SetUp();
        if (!HasFatalFailure()) {
            (this->*body)();
        }
        base::NotifyCenter::unregister(base::NOTIFY_EVENT_RAISE, _listener);
        base::set_common_event_callback(nullptr);
        runtime_test::AgentFixture::TearDown();
        g_teardown = nullptr;
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    void two_exits();
    void nothing_after_exit();

protected:
    boost::shared_ptr<base::NotifyCenter> _listener = boost::make_shared<Listener>();
};

void run_in_child(void (ExitScenario::*body)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitScenario().run(body), ::testing::ExitedWithCode(0), "");
}

TEST(ExitManagerTest, TwoExitsRunOneTeardownOnItsOwnThreadAndFinishOnce) {
    run_in_child(&ExitScenario::two_exits);
}

TEST(ExitManagerTest, NothingReachesSubscribersOrHostOnceTheExitBegan) {
    run_in_child(&ExitScenario::nothing_after_exit);
}

void ExitScenario::two_exits() {
    const boost::shared_ptr<base::ExitManager> exit_manager = base::ExitManager::get_instance();
    ASSERT_EQ(exit_manager, base::ExitManager::get_instance());
    EXPECT_FALSE(exit_manager->is_exit());

    // A job queued before the exit still runs while the teardown is under way.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> queued_job_ran{false};
    base::messageloop::post_disk_task([opened, &queued_job_ran] {
        opened.wait();
        queued_job_ran = true;
    });

    std::atomic<int> teardowns{0};
    std::atomic<int> finished_calls{0};
    std::atomic<int> finished_value{0};
    boost::thread::id teardown_thread;
    std::atomic<bool> logged_in_teardown{true};
    g_teardown = [&] {
        teardown_thread = boost::this_thread::get_id();
        ++teardowns;
        set_internal_log_callback(nullptr);
        logged_in_teardown = internal_log(LOG_ERROR, BASE_LOG_TAGS, "written by a manager's uninitialize");
        g_object_library_manager.uninitialize();
        testkit::wait_until([&] { return queued_job_ran.load(); });
        base::messageloop::uninitialize();  // joins every loop: cannot run on one of them
        ++finished_calls;
        finished_value = 1;
    };

    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([] { base::ExitManager::get_instance()->exit(); });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_TRUE(exit_manager->is_exit());
    EXPECT_FALSE(internal_log(LOG_ERROR, BASE_LOG_TAGS, "after exit began"));
    gate.set_value();
    ASSERT_TRUE(testkit::wait_until([&] { return finished_calls.load() == 1; }));
    base::ExitManager::get_instance()->exit();

    EXPECT_TRUE(queued_job_ran.load());
    EXPECT_FALSE(logged_in_teardown.load());
    EXPECT_EQ(1, teardowns.load());
    EXPECT_EQ(1, finished_value.load());
    EXPECT_NE(boost::this_thread::get_id(), teardown_thread);
    EXPECT_FALSE(base::messageloop::message_loop_manager());
    EXPECT_TRUE(exit_manager->is_exit()) << "never cleared again";
    EXPECT_TRUE(agent_records().empty()) << "no line is written once the exit began";
}

void ExitScenario::nothing_after_exit() {
    base::NotifyCenter::register_event(base::NOTIFY_EVENT_RAISE, _listener);
    base::set_common_event_callback(&host_event);
    set_internal_log_callback(&host_log);

    // Hold the worker loop so an event and a host log line wait in its queue.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    base::messageloop::post_worker_task([opened] { opened.wait(); });
    ASSERT_TRUE(base::raise_common_event(12, "{}"));
    ASSERT_EQ(0, print_log_callback("queued host line"));

    std::atomic<bool> teardown_done{false};
    std::promise<void> teardown_may_stop;
    std::shared_future<void> stop_now = teardown_may_stop.get_future().share();
    g_teardown = [&, stop_now] {
        stop_now.wait();
        base::messageloop::uninitialize();
        teardown_done = true;
    };
    base::ExitManager::get_instance()->exit();
    EXPECT_FALSE(base::raise_common_event(13, "{}"));
    gate.set_value();

    // Let the worker loop run what was queued before the loops stop.
    std::atomic<bool> drained{false};
    base::messageloop::post_worker_task([&] { drained = true; });
    ASSERT_TRUE(testkit::wait_until([&] { return drained.load(); }));
    teardown_may_stop.set_value();
    ASSERT_TRUE(testkit::wait_until([&] { return teardown_done.load(); }));
    set_internal_log_callback(nullptr);

    // The subscriber heard event 12 before the exit; the host never hears it. The host
    // log line was posted before the exit and is still delivered: only new lines stop.
    EXPECT_EQ((std::vector<std::string>{"subscriber 12", "log queued host line"}), heard_so_far());
}

}  // namespace
