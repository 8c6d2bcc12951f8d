#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tools/testkit/wait_until.h"

using base::timer::AsyncTimer;
using base::timer::ManualClock;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;

class ManualClockTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        _worker = base::messageloop::message_loop_manager()->get_worker_ios();
        ASSERT_TRUE(_worker);
        base::timer::set_clock(_clock);
    }
    void TearDown() override {
        base::timer::set_clock(nullptr);
        _worker.reset();
        LoopFixture::TearDown();
    }
    boost::shared_ptr<AsyncTimer> make_timer(boost::asio::io_context& ios) { return boost::make_shared<AsyncTimer>(ios); }
    boost::shared_ptr<AsyncTimer> make_timer() { return make_timer(*_worker); }

    // Every job posted to the worker loop before this call has run when it returns.
    void settle_worker() {
        std::atomic<bool> done{false};
        base::messageloop::post_worker_task([&] { done = true; });
        ASSERT_TRUE(testkit::wait_until([&] { return done.load(); }));
    }

    std::shared_ptr<ManualClock> _clock = std::make_shared<ManualClock>(1000, 1700000000000);
    boost::shared_ptr<boost::asio::io_context> _worker;
};

TEST_F(ManualClockTest, TimesMoveOnlyWhenToldAndTheSystemClockComesBack) {
    EXPECT_EQ(_clock, base::timer::current_clock());
    EXPECT_EQ(1000, base::timer::steady_ms());
    EXPECT_EQ(1700000000000, base::timer::wall_ms());
    _clock->advance(90 * kMinute);
    EXPECT_EQ(1000 + 90 * kMinute, base::timer::steady_ms());
    EXPECT_EQ(1700000000000 + 90 * kMinute, base::timer::wall_ms());
    _clock->set_wall_ms(5);
    EXPECT_EQ(5, base::timer::wall_ms()) << "the wall time jumps alone";
    EXPECT_EQ(1000 + 90 * kMinute, base::timer::steady_ms());
    _clock->advance(-1);
    EXPECT_EQ(1000 + 90 * kMinute, base::timer::steady_ms()) << "time never goes back";

    base::timer::set_clock(nullptr);
    EXPECT_NE(_clock, base::timer::current_clock());
    const auto system_wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    EXPECT_NEAR(system_wall, base::timer::wall_ms(), 60 * 1000);
}

TEST_F(ManualClockTest, ATenMinuteTimerFiresOnAdvanceOnItsLoopAndNotBefore) {
    auto timer = make_timer();
    std::atomic<int> calls{0};
    boost::thread::id fired_on;
    std::int64_t fired_at = 0;
    ASSERT_EQ(0, timer->start(10 * kMinute, false, [&] {
        fired_on = boost::this_thread::get_id();
        fired_at = base::timer::steady_ms();
        ++calls;
    }));
    EXPECT_EQ(1u, _clock->pending_timers());
    _clock->advance(10 * kMinute - 1);
    settle_worker();
    EXPECT_EQ(0, calls.load()) << "one millisecond early";
    EXPECT_TRUE(timer->is_running());

    _clock->advance(1);
    ASSERT_TRUE(testkit::wait_until([&] { return calls.load() == 1 && !timer->is_running(); }));
    EXPECT_EQ(0u, _clock->pending_timers());
    EXPECT_EQ(1000 + 10 * kMinute, fired_at);
    boost::thread::id worker;
    base::messageloop::post_worker_task([&] { worker = boost::this_thread::get_id(); });
    settle_worker();
    EXPECT_EQ(worker, fired_on);
    _clock->advance(60 * kMinute);
    settle_worker();
    EXPECT_EQ(1, calls.load()) << "a one-shot fires once";
}

TEST_F(ManualClockTest, DueTimersFireInDueOrderAndRepeatsOncePerIntervalPassed) {
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(name);
    };
    struct Case {
        const char* name;
        int minutes;
        bool repeat;
    };
    // Equal due times keep the order they were started in.
    const Case cases[] = {{"30", 30, false}, {"10", 10, false}, {"20a", 20, false}, {"20b", 20, false},
                          {"every 25", 25, true}};
    std::vector<boost::shared_ptr<AsyncTimer>> timers;
    for (const Case& c : cases) {
        timers.push_back(make_timer());
        const std::string name = c.name;
        ASSERT_EQ(0, timers.back()->start(c.minutes * static_cast<int>(kMinute), c.repeat, [&, name] { record(name); }));
    }
    _clock->advance(60 * kMinute);
    settle_worker();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ((std::vector<std::string>{"10", "20a", "20b", "every 25", "30", "every 25"}), order);
    }
    EXPECT_EQ(1u, _clock->pending_timers()) << "the repeating timer waits for minute 75";
    _clock->advance(15 * kMinute);
    settle_worker();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(7u, order.size());
    EXPECT_EQ("every 25", order.back());
    EXPECT_TRUE(timers.back()->is_running());
    EXPECT_EQ(0, timers.back()->cancel());
}

struct Owner {
    std::atomic<int> ticks{0};
};

TEST_F(ManualClockTest, CancelTakesTheWaitOffTheClockAndReleasesTheCallback) {
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    auto timer = make_timer();
    ASSERT_EQ(0, timer->start(5 * kMinute, true, [owner] { ++owner->ticks; }));
    owner.reset();
    EXPECT_FALSE(watch.expired()) << "the scheduled wait keeps the callback";
    EXPECT_EQ(0, timer->cancel());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(0u, _clock->pending_timers());
    _clock->advance(60 * kMinute);
    settle_worker();
    EXPECT_FALSE(timer->is_running());

    // A repeating timer that cancels itself from its callback fires no more.
    std::atomic<int> calls{0};
    ASSERT_EQ(0, timer->start(kMinute, true, [&] {
        if (++calls == 2) {
            EXPECT_EQ(0, timer->cancel());
        }
    }));
    _clock->advance(2 * kMinute);
    ASSERT_TRUE(testkit::wait_until([&] { return !timer->is_running(); }));
    _clock->advance(10 * kMinute);
    settle_worker();
    EXPECT_EQ(2, calls.load());
    EXPECT_EQ(0u, _clock->pending_timers());

    // A timer started before the manual clock was put in place still runs on real time.
    base::timer::set_clock(nullptr);
    auto real = make_timer();
    std::atomic<bool> real_fired{false};
    ASSERT_EQ(0, real->start(1, false, [&] { real_fired = true; }));
    base::timer::set_clock(_clock);
    EXPECT_EQ(0u, _clock->pending_timers());
    ASSERT_TRUE(testkit::wait_until([&] { return real_fired.load(); }));
}

TEST_F(ManualClockTest, ATimerStartedOnALoopFiresOnThatLoop) {
    auto database = base::messageloop::message_loop_manager()->get_database_ios();
    ASSERT_TRUE(database);
    boost::shared_ptr<AsyncTimer> timer;
    std::atomic<bool> started{false};
    std::atomic<bool> fired{false};
    boost::thread::id started_on;
    boost::thread::id fired_on;
    base::messageloop::post_database_task([&] {
        started_on = boost::this_thread::get_id();
        timer = make_timer(*database);
        EXPECT_EQ(0, timer->start(3 * kMinute, false, [&] {
            fired_on = boost::this_thread::get_id();
            fired = true;
        }));
        started = true;
    });
    ASSERT_TRUE(testkit::wait_until([&] { return started.load(); }));
    _clock->advance(3 * kMinute);
    ASSERT_TRUE(testkit::wait_until([&] { return fired.load(); }));
    EXPECT_EQ(started_on, fired_on);
    timer.reset();
    database.reset();
}

TEST_F(ManualClockTest, StartsCancelsAndAdvancesFromManyThreadsLeaveNothingBehind) {
    std::vector<boost::shared_ptr<AsyncTimer>> timers;
    for (int i = 0; i < 8; ++i) {
        timers.push_back(make_timer());
    }
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread advancer([&] {
        while (!stop.load()) {
            _clock->advance(7);
            (void)base::timer::steady_ms();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                AsyncTimer& timer = *timers[(i + t) % timers.size()];
                if ((i + t) % 3 == 0) {
                    (void)timer.cancel();
                } else {
                    (void)timer.start(1 + i % 20, (i % 4) == 0, [&] { ++calls; });
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    stop = true;
    advancer.join();
    for (const auto& timer : timers) {
        EXPECT_EQ(0, timer->cancel());
    }
    EXPECT_EQ(0u, _clock->pending_timers());
    settle_worker();
    const int settled = calls.load();
    _clock->advance(kMinute);
    settle_worker();
    EXPECT_EQ(settled, calls.load()) << "nothing fires after the final cancels";
    ASSERT_EQ(0, timers[0]->start(kMinute, false, [&] { calls += 1000; }));
    _clock->advance(kMinute);
    ASSERT_TRUE(testkit::wait_until([&] { return calls.load() == settled + 1000; })) << "still usable";
}

}  // namespace
