#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tools/testkit/wait_until.h"

using base::timer::AsyncTimer;

namespace {

class AsyncTimerTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        _worker = base::messageloop::message_loop_manager()->get_worker_ios();
        ASSERT_TRUE(_worker);
    }
    void TearDown() override {
        _worker.reset();
        LoopFixture::TearDown();
    }
    boost::shared_ptr<AsyncTimer> make_timer() { return boost::make_shared<AsyncTimer>(*_worker); }

    // Lets a one-shot timer of `intervals` times the interval run out on the same loop, so
    // every expiry due before it has been handled.
    void drain(int interval_ms) {
        std::atomic<bool> fired{false};
        auto marker = make_timer();
        ASSERT_EQ(0, marker->start(interval_ms * 5, false, [&] { fired = true; }));
        ASSERT_TRUE(testkit::wait_until([&] { return fired.load(); }));
    }

    boost::shared_ptr<boost::asio::io_context> _worker;
};

TEST_F(AsyncTimerTest, BadStartsAreRefusedAndLeaveTheTimerIdle) {
    struct Case {
        const char* name;
        int interval;
        bool with_callback;
    };
    const Case cases[] = {
        {"zero interval", 0, true},
        {"negative interval", -5, true},
        {"empty callback", 10, false},
    };
    auto timer = make_timer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::function<void()> callback;
        if (c.with_callback) {
            callback = [] {};
        }
        EXPECT_EQ(1, timer->start(c.interval, false, callback));
        EXPECT_FALSE(timer->is_running());
    }
    EXPECT_EQ(3u, records_with("ASSERT FAIL @ ").size());
    EXPECT_EQ(0, timer->cancel()) << "cancel of an idle timer";

    AsyncTimer unowned(*_worker);
    EXPECT_EQ(1, unowned.start(5, false, [] {}));
    EXPECT_FALSE(unowned.is_running());
    EXPECT_EQ(1u, records_with("AsyncTimer::start error[").size());
}

TEST_F(AsyncTimerTest, OneShotRunsOnceOnItsLoopAndCanStartAgain) {
    auto timer = make_timer();
    std::atomic<int> calls{0};
    std::atomic<bool> running_inside{false};
    boost::thread::id thread;
    ASSERT_EQ(0, timer->start(2, false, [&] {
        running_inside = timer->is_running();
        thread = boost::this_thread::get_id();
        ++calls;
    }));
    EXPECT_TRUE(timer->is_running());
    EXPECT_EQ(0, timer->start(1, false, [&] { calls += 100; })) << "a running timer ignores a new start";
    ASSERT_TRUE(testkit::wait_until([&] { return calls.load() >= 1 && !timer->is_running(); }));
    drain(2);
    EXPECT_EQ(1, calls.load()) << "once, and with the first callback";
    EXPECT_TRUE(running_inside.load()) << "running until the callback returned";
    std::atomic<bool> worker_seen{false};
    boost::thread::id worker;
    base::messageloop::post_worker_task([&] {
        worker = boost::this_thread::get_id();
        worker_seen = true;
    });
    ASSERT_TRUE(testkit::wait_until([&] { return worker_seen.load(); }));
    EXPECT_EQ(worker, thread);

    ASSERT_EQ(0, timer->start(1, false, [&] { calls += 10; }));
    ASSERT_TRUE(testkit::wait_until([&] { return calls.load() == 11; }));
}

TEST_F(AsyncTimerTest, RepeatingTimerStopsWhenItsCallbackCancelsIt) {
    auto timer = make_timer();
    std::atomic<int> calls{0};
    ASSERT_EQ(0, timer->start(1, true, [&] {
        if (++calls == 3) {
            EXPECT_EQ(0, timer->cancel());
        }
    }));
    ASSERT_TRUE(testkit::wait_until([&] { return calls.load() >= 3; }));
    drain(1);
    EXPECT_EQ(3, calls.load());
    EXPECT_FALSE(timer->is_running());
}

TEST_F(AsyncTimerTest, ACallbackThatThrowsLeavesTheTimerRunningUntilCancel) {
    auto timer = make_timer();
    std::atomic<int> calls{0};
    ASSERT_EQ(0, timer->start(1, true, [&] {
        ++calls;
        throw std::runtime_error("tick failed");
    }));
    ASSERT_TRUE(testkit::wait_until([&] { return !records_with("AsyncTimer::on_timer error[tick failed]").empty(); }));
    drain(1);
    EXPECT_EQ(1, calls.load()) << "not re-armed after the throw";
    EXPECT_TRUE(timer->is_running());
    EXPECT_EQ(0, timer->cancel());
    EXPECT_FALSE(timer->is_running());
}

struct Owner : boost::enable_shared_from_this<Owner> {
    explicit Owner(boost::asio::io_context& ios) : timer(boost::make_shared<AsyncTimer>(ios)) {}
    void tick() { ++ticks; }
    boost::shared_ptr<AsyncTimer> timer;
    std::atomic<int> ticks{0};
};

TEST_F(AsyncTimerTest, AnArmedTimerKeepsItsOwnerAliveAndCancelLetsGo) {
    auto owner = boost::make_shared<Owner>(*_worker);
    boost::weak_ptr<Owner> watch = owner;
    ASSERT_EQ(0, owner->timer->start(3, false, boost::bind(&Owner::tick, owner)));
    owner.reset();
    EXPECT_FALSE(watch.expired()) << "the armed wait keeps the owner";
    ASSERT_TRUE(testkit::wait_until([&] { return watch.expired(); })) << "released once the one-shot fired";

    owner = boost::make_shared<Owner>(*_worker);
    watch = owner;
    ASSERT_EQ(0, owner->timer->start(60000, true, boost::bind(&Owner::tick, owner)));
    boost::shared_ptr<AsyncTimer> timer = owner->timer;
    owner.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(0, timer->cancel());
    EXPECT_TRUE(watch.expired()) << "cancel releases the callback's objects at once";
}

TEST_F(AsyncTimerTest, StartAndCancelFromManyThreadsLeaveNoCallbackAfterTheLastCancel) {
    auto timer = make_timer();
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if ((i + t) % 2 == 0) {
                    (void)timer->start(1, (i % 3) == 0, [&] { ++calls; });
                } else {
                    (void)timer->cancel();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, timer->cancel());
    drain(1);
    const int settled = calls.load();
    drain(1);
    EXPECT_EQ(settled, calls.load()) << "nothing fires after the final cancel";
    EXPECT_FALSE(timer->is_running());
    ASSERT_EQ(0, timer->start(1, false, [&] { calls += 1000; }));
    ASSERT_TRUE(testkit::wait_until([&] { return calls.load() == settled + 1000; })) << "still usable";
}

}  // namespace
