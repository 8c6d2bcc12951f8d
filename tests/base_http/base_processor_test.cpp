#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"
#include "base/kernel_services.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/processor_manager.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "tests/base_http/http_fixture.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/wait_until.h"

using namespace http_test;

namespace {

// The URL table is not part of this program: a small one answers the user agent.
class TestUrlTable : public base::kernel::UrlTableService {
public:
    BrowserCode get_personal_cache_dir(std::string& out) override { out.clear(); return 0; }
    uint64_t get_uid() override { return 1; }
    int32_t get_vip_flag() override { return 0; }
    int32_t get_vip_level() override { return 0; }
    std::string get_uk() override { return "1"; }
    std::string get_tmuss() override { return ""; }
    std::string get_stoken() override { return ""; }
    std::string get_sign_key() override { return ""; }
    std::string get_user_agent() override { return "cumbrel-test"; }
};

struct Owner {
    std::mutex mutex;
    std::vector<std::pair<long long, int>> calls;
    std::atomic<int> count{0};
    BrowserCode on_complete(long long cookie, int error, const boost::property_tree::ptree&) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(cookie, error);
        count.fetch_add(1);
        return 0;
    }
};

// Reads the reply as "ok" (success) or a decimal error number.
class EchoProcessor : public base::BaseProcessor {
public:
    EchoProcessor(long long cookie, Callback callback, std::string url)
        : BaseProcessor(cookie, callback), _url(std::move(url)) {
        _retry_interval = 40;
    }
    BrowserCode get_url(std::string& url) override {
        url = _url;
        return 0;
    }
    BrowserCode process_request_complete(int, HttpTaskResult, int, int, int, std::string body, int* error) override {
        if (body == "ok") {
            *error = 0;
            boost::property_tree::ptree tree;
            tree.put("answer", "ok");
            on_processor_complete(0, tree);
            return 0;
        }
        if (!body.empty() && body.find_first_not_of("-0123456789") == std::string::npos) {
            *error = std::stoi(body);
        }
        return 0;
    }

private:
    std::string _url;
};

class BaseProcessorTest : public ::testing::Test, public EngineFixtureBase {
protected:
    BaseProcessorTest() {
        base::kernel::set_url_table(boost::make_shared<TestUrlTable>());
        testkit::HttpsServer::Options options;
        options.tls = false;
        server = std::make_unique<testkit::HttpsServer>(options);
        server->route("POST", "/api", [this](const testkit::HttpRequest& request) {
            std::lock_guard<std::mutex> lock(mutex);
            user_agents.push_back(request.header("user-agent"));
            const std::size_t n = requests++;
            const auto& reply = script[std::min(n, script.size() - 1)];
            return testkit::HttpResponse::text(reply.first, reply.second);
        });
        server->start();
    }
    ~BaseProcessorTest() override { base::kernel::set_url_table(nullptr); }

    boost::shared_ptr<EchoProcessor> make(Owner& owner, long long cookie = 1) {
        return boost::make_shared<EchoProcessor>(
            cookie, [&owner](long long c, int e, const boost::property_tree::ptree& t) { return owner.on_complete(c, e, t); },
            server->base_url() + "/api?sign=secret");
    }

    void start_on_network(const boost::shared_ptr<EchoProcessor>& processor) {
        base::messageloop::post_network_task([processor] { processor->start(); });
    }
    // Asked on the network loop, where the processor's retry state lives.
    static bool retry_pending_on_network(const boost::shared_ptr<EchoProcessor>& processor) {
        auto answer = std::make_shared<std::atomic<int>>(-1);
        base::messageloop::post_network_task([processor, answer] { *answer = processor->retry_pending() ? 1 : 0; });
        EXPECT_TRUE(testkit::wait_until([&] { return answer->load() >= 0; }));
        return answer->load() == 1;
    }
    // Every job posted to the loop before the call has run when it returns.
    static void settle(base::messageloop::LoopKind loop) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        base::messageloop::post_task(loop, [done] { *done = true; });
        ASSERT_TRUE(testkit::wait_until([&] { return done->load(); }));
    }

    std::mutex mutex;
    std::vector<std::pair<int, std::string>> script;
    std::size_t requests = 0;
    std::vector<std::string> user_agents;
    std::unique_ptr<testkit::HttpsServer> server;
};

struct RetryCase {
    const char* name;
    std::vector<std::pair<int, std::string>> replies;
    int owner_error;
    std::size_t attempts;
};

TEST_F(BaseProcessorTest, OwnerHearsOnceWhateverTheRetries) {
    const RetryCase cases[] = {
        {"success at once", {{200, "ok"}}, 0, 1},
        {"an unreadable reply is tried again and then succeeds", {{200, "junk"}, {200, "junk"}, {200, "ok"}}, 0, 3},
        {"an unreadable reply three times reaches the owner as invalid", {{200, "junk"}}, 99999, 3},
        {"a listed service error is not retried", {{200, "31034"}}, 31034, 1},
        {"a server error status is not retried", {{503, "busy"}}, 99999, 1},
        {"an unlisted negative error is retried", {{200, "-7"}}, -7, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(mutex);
            script = c.replies;
            requests = 0;
        }
        Owner owner;
        auto processor = make(owner, 42);
        start_on_network(processor);
        ASSERT_TRUE(testkit::wait_until([&] { return owner.count.load() >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(1, owner.count.load());
        std::lock_guard<std::mutex> lock(owner.mutex);
        EXPECT_EQ(42, owner.calls[0].first);
        EXPECT_EQ(c.owner_error, owner.calls[0].second);
        std::lock_guard<std::mutex> lock2(mutex);
        EXPECT_EQ(c.attempts, requests);
        // A second after it completed, the processor lets go of itself.
        EXPECT_TRUE(testkit::wait_until([&] { return processor.use_count() == 1; }, std::chrono::seconds(5)));
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ("cumbrel-test", user_agents.front());
}

TEST_F(BaseProcessorTest, StopDuringARetryWaitEndsTheRequestSilently) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        script = {{200, "junk"}};
    }
    // The retry waits on a manual clock, which passes its delay without waiting for it.
    auto clock = std::make_shared<base::timer::ManualClock>();
    base::timer::set_clock(clock);
    std::unique_ptr<void, void (*)(void*)> restore(clock.get(), [](void*) { base::timer::set_clock(nullptr); });
    Owner owner;
    auto processor = make(owner);
    processor->set_retry_interval_for_test(400);
    start_on_network(processor);
    ASSERT_TRUE(testkit::wait_until([&] { return retry_pending_on_network(processor); }));
    base::messageloop::post_network_task([processor] { processor->stop(); });
    settle(base::messageloop::LoopKind::network);
    EXPECT_EQ(0u, clock->pending_timers()) << "the stop took the retry off";
    clock->advance(10 * 400);
    settle(base::messageloop::LoopKind::worker);
    settle(base::messageloop::LoopKind::network);
    EXPECT_EQ(0, owner.count.load());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(1u, requests);
}

class Repeater : public base::RetryBase {
public:
    explicit Repeater(int interval_ms = 1) { _retry_interval = interval_ms; }
    BrowserCode on_again_arrived(int type, std::string& data) override {
        std::lock_guard<std::mutex> lock(mutex);
        heard.emplace_back(type, data);
        return 0;
    }
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> heard;
};

// The retry's timer fires on the worker loop at once: it must find the type and text the
// caller gave (the thread sanitizer saw them written after the timer was armed).
TEST_F(BaseProcessorTest, AnImmediateRetryCarriesWhatItWasGiven) {
    auto repeater = boost::make_shared<Repeater>();
    const std::string data(4096, 'd');
    ASSERT_EQ(repeater->try_again(7, data, 500, 28), 0);
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(repeater->mutex);
        return !repeater->heard.empty();
    }));
    std::lock_guard<std::mutex> lock(repeater->mutex);
    EXPECT_EQ(repeater->heard.front(), std::make_pair(7, data));
    repeater->cancel_retry();
}

// A retry or a delayed release still waiting when the loops go away frees its object with
// the loop, instead of keeping it (and the owner its callback names) in a cycle for ever.
TEST(RetryBaseLifetime, WaitsThatNeverRunFreeTheirObjectWithTheLoop) {
    ASSERT_TRUE(base::messageloop::initialize());
    boost::weak_ptr<Repeater> retrying;
    boost::weak_ptr<Repeater> releasing;
    {
        auto a = boost::make_shared<Repeater>(60000);
        ASSERT_EQ(a->try_again(0, "x", 500, 0), 0);
        retrying = a;
        auto b = boost::make_shared<Repeater>();
        ASSERT_EQ(b->lazy_release(), 0);
        releasing = b;
    }
    EXPECT_FALSE(retrying.expired()) << "the armed wait keeps its object";
    EXPECT_FALSE(releasing.expired());
    base::messageloop::uninitialize();
    EXPECT_TRUE(testkit::wait_until([&] { return retrying.expired() && releasing.expired(); }));
}

// An owner's teardown may stop a processor between registering and starting it: the late
// start sends nothing, so no request or retry outlives the owner.
TEST_F(BaseProcessorTest, AProcessorStoppedBeforeItsStartSendsNothing) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        script = {{200, "junk"}};
        requests = 0;
    }
    Owner owner;
    auto processor = make(owner);
    ASSERT_EQ(processor->stop(), 0);
    std::promise<BrowserCode> started;
    base::messageloop::post_network_task([&] { started.set_value(processor->start()); });
    EXPECT_EQ(started.get_future().get(), 1);
    EXPECT_FALSE(processor->retry_pending());
    EXPECT_EQ(processor->http_task_id(), -1);
    EXPECT_EQ(0, owner.count.load());
}

TEST_F(BaseProcessorTest, StartRefusals) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        script = {{200, "ok"}};
    }
    Owner owner;
    auto processor = make(owner);
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    base::messageloop::post_network_task([&] {
        first = processor->start();
        second = processor->start();
    });
    ASSERT_TRUE(testkit::wait_until([&] { return owner.count.load() == 1; }));
    EXPECT_EQ(0, first.load());
    EXPECT_EQ(1, second.load());
    // A completion for another request id is refused and reaches nobody.
    EXPECT_EQ(1, processor->on_http_request_complete(12345, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, "ok"));
    EXPECT_EQ(1, owner.count.load());
    EXPECT_TRUE(testkit::wait_until([&] { return processor.use_count() == 1; }, std::chrono::seconds(5)));
    // Without a URL table there is no user agent: nothing is sent.
    base::kernel::set_url_table(nullptr);
    auto lonely = make(owner);
    EXPECT_EQ(1, lonely->start());
}

TEST(ProcessorManagerTest, CookiesTableAndClear) {
    base::ProcessorManager manager;
    EXPECT_EQ(1, manager.alloc_cookie());
    EXPECT_EQ(2, manager.alloc_cookie());
    EXPECT_EQ(3, manager.alloc_cookie());
    auto first = boost::make_shared<EchoProcessor>(1, base::BaseProcessor::Callback(), "http://127.0.0.1:1/");
    auto second = boost::make_shared<EchoProcessor>(1, base::BaseProcessor::Callback(), "http://127.0.0.1:1/");
    int datum = 0;
    EXPECT_EQ(0, manager.insert_processor(1, first, &datum));
    EXPECT_EQ(0, manager.insert_processor(1, second, nullptr));
    void* out = nullptr;
    EXPECT_EQ(0, manager.get_callback(1, &out));
    EXPECT_EQ(&datum, out);
    EXPECT_EQ(7, manager.insert_processor(2, nullptr, nullptr));
    EXPECT_EQ(7, manager.get_callback(1, nullptr));
    EXPECT_EQ(7, manager.get_callback(9, &out));
    EXPECT_EQ(0, manager.remove_processor(1));
    EXPECT_EQ(7, manager.remove_processor(1));
    EXPECT_EQ(0, manager.insert_processor(4, first, nullptr));
    manager.clear();
    EXPECT_EQ(0u, manager.size());
    // The counter goes on after clear: a stale reply cannot match a new request.
    EXPECT_EQ(4, manager.alloc_cookie());
}

}  // namespace
