#include <cstdlib>
#include <ctime>
#include <future>
#include <mutex>
#include <string>

#include <boost/thread/thread.hpp>

#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"
#include "tests/base_runtime/runtime_fixture.h"

namespace {

struct Report {
    int curl_code;
    int server_code;
    int http_code;
    std::string response;
    boost::thread::id thread;
};

std::mutex g_mutex;
std::promise<Report>* g_report = nullptr;

int on_report(int curl_code, int server_code, int http_code, const char* response) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_report != nullptr) {
        g_report->set_value({curl_code, server_code, http_code, response, boost::this_thread::get_id()});
        g_report = nullptr;
    }
    return 0;
}

class TelemetryAgentTest : public runtime_test::AgentFixture {
protected:
    void TearDown() override {
        ::unsetenv(KALLUN_AGENT_REPORT_HTTP_CODE_ENV);
        AgentFixture::TearDown();
    }
    // Runs one instant report through the kernel's binding and waits for its callback.
    Report report(std::uint64_t from, std::uint64_t to) {
        std::promise<Report> promise;
        std::future<Report> result = promise.get_future();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_report = &promise;
        }
        EXPECT_EQ(0, sdk::sdk_kallun_log_instant_report(from, to, &on_report));
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_report = nullptr;
            ADD_FAILURE() << "no report callback";
            return Report{};
        }
        return result.get();
    }
};

TEST_F(TelemetryAgentTest, InstantReportCountsTheLinesOfItsSpanAndAnswersFromItsOwnThread) {
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "first");
    EXPECT_EQ(0, sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", "op=1", "5"));
    const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));

    struct Case {
        const char* name;
        std::uint64_t from;
        std::uint64_t to;
        const char* http_code;  // forced through the environment, or nullptr
        int expected_http;
        int expected_server;
        std::string expected_response;
    };
    const Case cases[] = {
        {"the last day holds both lines", now - 86400, now + 1, nullptr, 200, 0, "{\"errno\":0,\"lines\":2}"},
        {"a span in the past holds none", 1000, 2000, nullptr, 200, 0, "{\"errno\":0,\"lines\":0}"},
        {"a refused upload", now - 86400, now + 1, "404", 404, 1, "{\"errno\":1,\"lines\":2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.http_code != nullptr) {
            ::setenv(KALLUN_AGENT_REPORT_HTTP_CODE_ENV, c.http_code, 1);
        }
        const Report got = report(c.from, c.to);
        EXPECT_EQ(0, got.curl_code);
        EXPECT_EQ(c.expected_server, got.server_code);
        EXPECT_EQ(c.expected_http, got.http_code);
        EXPECT_EQ(c.expected_response, got.response);
        EXPECT_NE(boost::this_thread::get_id(), got.thread);
    }
    EXPECT_EQ(7, sdk::sdk_kallun_log_instant_report(10, 5, &on_report)) << "a span that ends before it starts";
    EXPECT_EQ(7, sdk::sdk_kallun_log_instant_report(5, 10, nullptr));
    std::size_t reports = 0;
    for (const auto& record : agent_records()) {
        reports += record.kind == "report" ? 1 : 0;
    }
    EXPECT_EQ(3u, reports);
}

}  // namespace
