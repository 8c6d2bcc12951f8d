#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/http/http_curl_task.h"
#include "base/http/http_engine.h"
#include "tests/base_http/http_fixture.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/wait_until.h"

using namespace http_test;

namespace {

using Clock = std::chrono::steady_clock;

class HttpChannelsTest : public ::testing::Test, public EngineFixtureBase {
protected:
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST(HttpChannelKeyTest, HostAndPortAsWritten) {
    EXPECT_EQ(6950563266455u, base::http::get_hash_code("abc", 80));
    EXPECT_NE(base::http::get_hash_code("Host", 443), base::http::get_hash_code("host", 443));
    EXPECT_NE(base::http::get_hash_code("host", 443), base::http::get_hash_code("host", 0));
}

TEST_F(HttpChannelsTest, UrlsGoToThePredefinedChannelOfTheirWrittenHostAndPort) {
    ASSERT_EQ(7, engine->predefine("", 80));
    ASSERT_EQ(7, engine->predefine("h.test", 0));
    ASSERT_EQ(0, engine->predefine("h.test", 8443));
    ASSERT_EQ(0, engine->predefine("h.test", 8443));  // once
    const auto predefined = engine->get_curl_task("https://h.test:8443/a");
    const auto fallback = engine->get_curl_task("https://other.test/a");
    ASSERT_TRUE(predefined);
    ASSERT_TRUE(fallback);
    struct Case {
        const char* name;
        const char* url;
        bool on_predefined;
    } cases[] = {
        {"same host and port, another path", "http://h.test:8443/b?c=d", true},
        {"no port written", "https://h.test/a", false},
        {"host in other letters", "https://H.test:8443/a", false},
        {"another port", "https://h.test:8444/a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto channel = engine->get_curl_task(c.url);
        EXPECT_EQ(c.on_predefined, channel == predefined);
        EXPECT_EQ(!c.on_predefined, channel == fallback);
    }
    EXPECT_FALSE(engine->get_curl_task("ftp://h.test:8443/a"));
    EXPECT_FALSE(engine->get_curl_task("HTTPS://h.test:8443/a"));
}

// Five channels, four thread slots: while four channels hold a stalled transfer each, the
// fifth channel's request waits parked; a request on a busy channel joins that channel's
// thread at once. When the stalls end and their threads leave, the retry starts the fifth.
TEST_F(HttpChannelsTest, AFifthChannelWaitsForAThreadWhileFourAreBusy) {
    engine->set_timeout(10, 36, 200);  // a channel thread leaves 200 ms after its last work
    std::atomic<bool> release{false};
    std::atomic<int> stalls{0};
    std::vector<std::unique_ptr<testkit::HttpsServer>> servers;
    for (int i = 0; i < 5; ++i) {
        testkit::HttpsServer::Options options;
        options.tls = false;
        servers.push_back(std::make_unique<testkit::HttpsServer>(options));
        servers.back()->route("GET", "/stall", [&](const testkit::HttpRequest&) {
            stalls.fetch_add(1);
            testkit::wait_until([&] { return release.load(); }, std::chrono::seconds(30));
            return testkit::HttpResponse::text(200, "late");
        });
        servers.back()->route("GET", "/now", [i](const testkit::HttpRequest&) {
            return testkit::HttpResponse::text(200, "now " + std::to_string(i));
        });
        servers.back()->start();
        ASSERT_EQ(0, engine->predefine("127.0.0.1", servers.back()->port()));
    }
    // The channels' first commands (their speed limits) have run and their threads left.
    ASSERT_TRUE(testkit::wait_until([&] { return engine->channel_thread_count() == 0; }, std::chrono::seconds(20)));

    std::vector<std::int32_t> stalled(4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(0, engine->download_to_memory(servers[i]->base_url() + "/stall", "", {}, recorder->callback(),
                                                &stalled[i]));
    }
    ASSERT_TRUE(testkit::wait_until([&] { return stalls.load() == 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(4u, engine->channel_thread_count());

    std::int32_t fifth = 0;
    ASSERT_EQ(0, engine->download_to_memory(servers[4]->base_url() + "/now", "", {}, recorder->callback(), &fifth));
    std::int32_t joined = 0;
    ASSERT_EQ(0, engine->download_to_memory(servers[1]->base_url() + "/now", "", {}, recorder->callback(), &joined));
    ASSERT_TRUE(recorder->wait_for(1));
    auto outcomes = recorder->outcomes();
    ASSERT_EQ(1u, outcomes.size());
    EXPECT_EQ(joined, outcomes[0].id);
    EXPECT_EQ("now 1", outcomes[0].body);
    // Still four threads: the fifth channel has none and its server has answered nothing.
    EXPECT_EQ(4u, engine->channel_thread_count());
    EXPECT_EQ(0u, servers[4]->request_count());
    EXPECT_EQ(1u, recorder->outcomes().size());

    const auto released = Clock::now();
    release = true;
    ASSERT_TRUE(recorder->wait_for(6, 30));
    outcomes = recorder->outcomes();
    EXPECT_EQ(fifth, outcomes.back().id);
    EXPECT_EQ("now 4", outcomes.back().body);
    // The parked channel is retried on a two-second timer, not at once.
    EXPECT_GE(Clock::now() - released, std::chrono::milliseconds(200));

    // A channel whose thread has left gets a new one with its next request.
    ASSERT_TRUE(testkit::wait_until([&] { return engine->channel_thread_count() == 0; }, std::chrono::seconds(20)));
    std::int32_t again = 0;
    ASSERT_EQ(0, engine->download_to_memory(servers[0]->base_url() + "/now", "", {}, recorder->callback(), &again));
    ASSERT_TRUE(recorder->wait_for(7));
    EXPECT_EQ("now 0", recorder->outcomes().back().body);
}

// Byte rates measured on loopback: only a lower bound on the duration is checked (the
// limiter lets about one second's worth run ahead).
TEST_F(HttpChannelsTest, SpeedLimitsHoldTheByteRate) {
    NginxServer nginx;
    // Large enough that socket buffers and the limiter's first second are a small part.
    const std::size_t size = 32u << 20;
    nginx.put("one.bin", make_bytes(size));
    nginx.put("half_a.bin", make_bytes(size / 2, 3));
    nginx.put("half_b.bin", make_bytes(size / 2, 5));
    // The sink answers only once the whole body is in.
    testkit::HttpsServer::Options options;
    options.tls = false;
    testkit::HttpsServer sink(options);
    sink.route("POST", "/sink", [](const testkit::HttpRequest& r) {
        return testkit::HttpResponse::text(200, "taken " + std::to_string(r.body.size()));
    });
    sink.start();
    const std::int64_t rate = 8 << 20;
    const std::size_t upload = size;
    struct Case {
        const char* name;
        bool receive;
        std::vector<std::string> urls;
    } cases[] = {
        {"one download", true, {nginx.url("/one.bin")}},
        {"two downloads share the total", true, {nginx.url("/half_a.bin"), nginx.url("/half_b.bin")}},
        {"one upload", false, {sink.base_url() + "/sink"}},
    };
    std::size_t done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->set_total_recv_speed(c.receive ? rate : 0);
        engine->set_total_send_speed(c.receive ? 0 : rate);
        const auto start = Clock::now();
        for (const std::string& url : c.urls) {
            std::int32_t id = 0;
            if (c.receive) {
                ASSERT_EQ(0, engine->download_to_memory(url, "", {}, recorder->callback(), &id));
            } else {
                ASSERT_EQ(0, engine->upload_memory(url, make_bytes(upload, 9), "", {}, recorder->callback(), &id));
            }
        }
        done += c.urls.size();
        ASSERT_TRUE(recorder->wait_for(done, 60));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // 32 MiB at 8 MiB/s is four seconds (less what buffers take at once); unlimited, a
        // fraction of one on loopback, and two downloads that did not share would take two.
        EXPECT_GE(seconds, 3.0);
        for (const auto& o : recorder->outcomes()) {
            EXPECT_EQ(HTTP_TASK_RESULT_SUCCESS, o.result);
        }
    }
    const auto outcomes = recorder->outcomes();
    EXPECT_EQ(size, outcomes[0].body.size());
    EXPECT_EQ("taken " + std::to_string(upload), outcomes.back().body);
}

}  // namespace
