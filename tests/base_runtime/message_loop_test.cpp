#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tools/testkit/wait_until.h"

namespace ml = base::messageloop;

namespace {

using PostFunction = void (*)(boost::function<void()>);

struct NamedLoop {
    const char* name;
    PostFunction post;
};

const NamedLoop kLoops[] = {
    {"worker", &ml::post_worker_task<boost::function<void()>>},
    {"database", &ml::post_database_task<boost::function<void()>>},
    {"list_database", &ml::post_list_database_task<boost::function<void()>>},
    {"network", &ml::post_network_task<boost::function<void()>>},
    {"disk", &ml::post_disk_task<boost::function<void()>>},
    {"logic", &ml::post_logic_task<boost::function<void()>>},
};

// Runs a job on the loop and answers the thread it ran on.
boost::thread::id thread_of(PostFunction post) {
    auto done = std::make_shared<std::promise<boost::thread::id>>();
    std::future<boost::thread::id> result = done->get_future();
    post([done] { done->set_value(boost::this_thread::get_id()); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return boost::thread::id();
    }
    return result.get();
}

class MessageLoopTest : public runtime_test::LoopFixture {};

TEST_F(MessageLoopTest, EachLoopRunsOnItsOwnThreadAndLoopsRunInParallel) {
    std::set<boost::thread::id> threads;
    for (const NamedLoop& loop : kLoops) {
        SCOPED_TRACE(loop.name);
        const boost::thread::id id = thread_of(loop.post);
        EXPECT_NE(boost::thread::id(), id);
        EXPECT_NE(boost::this_thread::get_id(), id);
        EXPECT_EQ(id, thread_of(loop.post)) << "a loop keeps its one thread";
        threads.insert(id);
    }
    EXPECT_EQ(6u, threads.size());

    // Every loop blocks until all six are inside a job at once: serial loops never get there.
    std::atomic<int> inside{0};
    std::atomic<int> finished{0};
    for (const NamedLoop& loop : kLoops) {
        loop.post([&] {
            ++inside;
            testkit::wait_until([&] { return inside.load() == 6; });
            ++finished;
        });
    }
    ASSERT_TRUE(testkit::wait_until([&] { return finished.load() == 6; }));
    EXPECT_EQ(6, inside.load());
}

TEST_F(MessageLoopTest, JobsRunInPostingOrderAndSelfPostsQueueBehind) {
    constexpr int kThreads = 4;
    constexpr int kJobs = 500;
    std::mutex mutex;
    std::vector<std::pair<int, int>> ran;  // (poster, sequence)
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kThreads; ++poster) {
        posters.emplace_back([&, poster] {
            for (int sequence = 0; sequence < kJobs; ++sequence) {
                ml::post_database_task([&, poster, sequence] {
                    std::lock_guard<std::mutex> lock(mutex);
                    ran.emplace_back(poster, sequence);
                });
            }
        });
    }
    for (std::thread& thread : posters) {
        thread.join();
    }
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return ran.size() == kThreads * kJobs;
    }));
    std::vector<int> next(kThreads, 0);
    for (const auto& job : ran) {
        ASSERT_EQ(next[job.first], job.second) << "poster " << job.first;
        ++next[job.first];
    }

    // A job that posts to its own loop: the new job runs after what was already queued.
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    ml::post_worker_task([&, opened] {
        opened.wait();
        order.push_back("first");
        ml::post_worker_task([&] {
            order.push_back("posted by first");
            done = true;
        });
    });
    ml::post_worker_task([&] { order.push_back("queued before"); });
    gate.set_value();
    ASSERT_TRUE(testkit::wait_until([&] { return done.load(); }));
    EXPECT_EQ((std::vector<std::string>{"first", "queued before", "posted by first"}), order);
}

TEST_F(MessageLoopTest, StartsAreCountedAndOnlyTheLastStopTakesTheLoopsDown) {
    ASSERT_TRUE(ml::initialize());  // second start
    ml::uninitialize();
    ASSERT_TRUE(ml::message_loop_manager());
    EXPECT_NE(boost::thread::id(), thread_of(kLoops[0].post)) << "loops keep running after one of two stops";

    boost::shared_ptr<ml::MessageLoopManager> old_manager = ml::message_loop_manager();
    ml::uninitialize();
    EXPECT_FALSE(ml::message_loop_manager()) << "empty while the count is zero, though a reference is held";
    EXPECT_FALSE(old_manager->get_worker_ios()) << "an old manager answers empty contexts once taken down";
    EXPECT_FALSE(old_manager->get_logic_ios());

    // A later start brings up six fresh loops.
    ASSERT_TRUE(ml::initialize());
    EXPECT_NE(boost::thread::id(), thread_of(kLoops[5].post));
}

TEST(MessageLoopDropTest, PostsWhileStoppedAreDroppedAndReleaseAtOnce) {
    auto token = std::make_shared<int>(7);
    std::atomic<int> ran{0};
    for (const NamedLoop& loop : kLoops) {
        SCOPED_TRACE(loop.name);
        loop.post([token, &ran] { ++ran; });
        EXPECT_EQ(1, token.use_count()) << "a dropped job releases what it holds at once";
    }
    ASSERT_TRUE(ml::initialize());
    ml::uninitialize();
    for (const NamedLoop& loop : kLoops) {
        SCOPED_TRACE(loop.name);
        loop.post([token, &ran] { ++ran; });
        EXPECT_EQ(1, token.use_count());
    }
    EXPECT_EQ(0, ran.load());
    EXPECT_FALSE(ml::message_loop_manager());
}

TEST_F(MessageLoopTest, FinalStopLetsTheRunningJobFinishAndNeverRunsQueuedOnes) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> queued_ran{false};
    auto token = std::make_shared<int>(1);
    ml::post_network_task([&, released] {
        running = true;
        released.wait();
        finished = true;
    });
    ml::post_network_task([token, &queued_ran] { queued_ran = true; });
    ASSERT_TRUE(testkit::wait_until([&] { return running.load(); }));

    boost::shared_ptr<boost::asio::io_context> network = ml::message_loop_manager()->get_network_ios();
    std::thread stopper([] { ml::uninitialize(); });
    ASSERT_TRUE(testkit::wait_until([&] { return !ml::message_loop_manager() && network->stopped(); }));
    // The manager is already gone: posts are dropped although the network thread still works.
    auto late = std::make_shared<int>(2);
    ml::post_network_task([late] {});
    EXPECT_EQ(1, late.use_count());

    release.set_value();
    stopper.join();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(queued_ran.load());
    EXPECT_EQ(2, token.use_count()) << "queued jobs live as long as someone holds their context";
    network.reset();
    EXPECT_EQ(1, token.use_count()) << "the queued job was destroyed with its loop";
}

TEST_F(MessageLoopTest, AThrowingJobIsLoggedAndTheLoopGoesOn) {
    ml::post_logic_task([] { throw std::runtime_error("job blew up"); });
    EXPECT_NE(boost::thread::id(), thread_of(kLoops[5].post)) << "the loop survived";
    ASSERT_TRUE(testkit::wait_until([&] { return !records_with("exception[job blew up]").empty(); }));
    const auto lines = records_with("exception[job blew up]");
    EXPECT_EQ(64, lines.front().level());
    EXPECT_EQ("client_running:trace;quayforge", lines.front().category());
}

}  // namespace
