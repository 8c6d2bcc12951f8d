// The engine's request processor through the real HTTP engine and the service emulator over
// HTTPS: golden URL tables from the emulator's call log, retries on the manual clock, final
// codes, stop and refusal.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "merrowsdk/base/base_processor.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/cumbrel_web_url_manager.h"
#include "tests/merrowsdk_http/engine_host.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/wait_until.h"

using merrow::CumbrelWebUrlManager;
using merrow_test::RecordingHost;

namespace {

#if defined(MERROW_EDITION_ENTERPRISE)
constexpr bool kEnterprise = true;
#else
constexpr bool kEnterprise = false;
#endif


using Getter = int (merrow::WebUrlManager::*)(int, int, int, std::string&);

// A request asking one getter of the table; the reply's "errno" (or "error_code") is its code.
class TableProcessor : public base::BaseProcessor {
public:
    TableProcessor(std::int64_t cookie, Callback callback, Getter getter, std::string fixed_url = "")
        : BaseProcessor(cookie, std::move(callback)), _getter(getter), _fixed_url(std::move(fixed_url)) {}

    int get_url(std::string& url) override {
        if (!_fixed_url.empty()) {
            url = _fixed_url;
            return 0;
        }
        auto table = utility::get_web_url_manager();
        return table ? ((*table).*_getter)(_retry_count, _http_code, _network_code, url) : 5;
    }
    int process_request_complete(int, HttpTaskResult, int, int, int, std::string body, int& error) override {
        try {
            std::istringstream in(body);
            boost::property_tree::ptree reply;
            boost::property_tree::read_json(in, reply);
            error = reply.get<int>("errno", reply.get<int>("error_code", 99999));
        } catch (const std::exception&) {
            return 0;  // stays "reply unusable"
        }
        if (error == 0) {
            boost::property_tree::ptree data;
            on_processor_complete(0, data);
        }
        return 0;
    }

private:
    Getter _getter;
    std::string _fixed_url;
};

struct Completions {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, int>> seen;
    base::BaseProcessor::Callback callback() {
        return [this](std::int64_t cookie, int error, const boost::property_tree::ptree&) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.emplace_back(cookie, error);
            return 0;
        };
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
};

class EngineRequests : public ::testing::Test {
protected:
    void SetUp() override {
        base::timer::set_clock(clock);
        service.start();
        merrow_http_test::trust_ca(service.certificates().ca_cert);
        merrow_http_test::clear_host_settings();
        merrow_http_test::set_host_setting("a:url/cumbrel_http_root_path", service.root());
        merrow_http_test::set_host_setting("a:url/cumbrel_https_root_path", service.root());
        ASSERT_EQ(host.start(), 0);
        ASSERT_EQ(utility::get_app_setting_manager()->set_setting_function(&merrow_http_test::get_host_setting,
                                                                          &merrow_http_test::put_host_setting,
                                                                          &merrow_http_test::commit_host_settings),
                  0);
        engine = utility::get_http_engine();
        ASSERT_TRUE(engine) << "the logic centre made the engine's HTTP engine";
        table = boost::static_pointer_cast<CumbrelWebUrlManager>(utility::get_web_url_manager());
        ASSERT_TRUE(table);
        ASSERT_EQ(table->set_common_param(
                      R"({"channel":"test channel","ua":"engine/1","app_version":"7.0.1","devuid":"dev id/1",)"
                      R"("client_type":21,"cuid":"cu-1"})"),
                  0);
        // The loopback emulator needs the cookies under its own domain.
        nlohmann::json login = service.users().by_uk("1001")->login_json();
        for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
        if (kEnterprise) login["cid"] = "";
        ASSERT_EQ(table->init_internal_state(login.dump()), 0);
    }
    void TearDown() override {
        // Completed processors keep themselves a second: let them go before the loops stop.
        clock->advance(1000);
        host.drain_worker();
        engine.reset();
        host.stop();
        base::timer::set_clock(nullptr);
    }

    std::vector<nlohmann::json> admin_calls(std::uint64_t since) {
        testkit::HttpFetch fetch;
        fetch.ca_file = service.certificates().ca_cert;
        const auto reply = fetch.get(service.root() + "__admin/calls?since=" + std::to_string(since));
        const auto json = nlohmann::json::parse(reply.body, nullptr, false);
        std::vector<nlohmann::json> out;
        if (!json.is_object()) return out;
        for (const auto& call : json.value("calls", nlohmann::json::array())) {
            if (call.value("endpoint", "").rfind("__admin", 0) != 0) out.push_back(call);
        }
        return out;
    }
    std::size_t calls_to(const std::string& endpoint) { return service.calls().count(endpoint); }

    std::shared_ptr<base::timer::ManualClock> clock = std::make_shared<base::timer::ManualClock>();
    emulator::ServiceEmulator service;
    RecordingHost host;
    boost::shared_ptr<base::http::HttpEngine> engine;
    boost::shared_ptr<CumbrelWebUrlManager> table;
    Completions done;
};

// Values that differ per call become letters: the golden form keeps names, order and the rest.
std::string golden_form(const std::string& target) {
    std::string out = std::regex_replace(target, std::regex("logid=[^&]+"), "logid=L");
    out = std::regex_replace(out, std::regex("rand=[0-9a-f]{40}"), "rand=R");
    out = std::regex_replace(out, std::regex("time=[0-9]+"), "time=T");
    return std::regex_replace(out, std::regex("tmstoken=[0-9a-f]{32}"), "tmstoken=M");
}

TEST_F(EngineRequests, GoldenUrlTableFromTheEmulatorsCalls) {
    const std::string q = "clienttype=21&channel=test%20channel&version=7.0.1&devuid=dev%20id%2f1&cuid=cu-1"
                          "&devarch=arm64&rand=R&time=T&vip=1";
    const std::string tail = kEnterprise ? q + "&cid=&logid=L&app_id=47120896" : q + "&logid=L";
    struct Row {
        Getter getter;
        std::string target;
    };
    std::vector<Row> rows = {
        {&merrow::WebUrlManager::get_sync_query_flow_url, "/workspace/flowinfoquery?product_type=workspace&" + tail},
        {&merrow::WebUrlManager::get_sync_file_version_url, "/workspace/fileversion?product_type=workspace&" + tail},
    };
    if (kEnterprise) {
        rows.push_back({&merrow::WebUrlManager::get_sync_head_revision_url,
                        "/ent/workspace/revision/headrevision?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_diff_revision_url,
                        "/ent/workspace/revision/diffrevision?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_query_use_url, "/ent/workspace/sync/userquery?&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_fingerprint_check_url,
                        "/ent/workspace/check/fingerprintcheck?&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_full_check_url, "/ent/workspace/check/fullcheck?&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_batch_download_url,
                        "/mid_enterprise_v2/api/download?product_type=workspace&" + tail});
    } else {
        rows.push_back({&merrow::WebUrlManager::get_sync_head_revision_url,
                        "/workspace/headrevision?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_diff_revision_url,
                        "/workspace/diffrevision?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_query_use_url,
                        "/workspace/userquery?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_fingerprint_check_url,
                        "/workspace/fingerprintcheck?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_full_check_url,
                        "/workspace/fullcheck?product_type=workspace&" + tail});
        rows.push_back({&merrow::WebUrlManager::get_sync_batch_download_url,
                        "/api/download?product_type=workspace&" + tail});
    }
    std::vector<boost::shared_ptr<TableProcessor>> held;
    std::int64_t cookie = 1;
    for (const Row& row : rows) {
        auto processor = boost::make_shared<TableProcessor>(cookie++, done.callback(), row.getter);
        ASSERT_EQ(processor->start(), 0);
        held.push_back(processor);
        // One at a time, so the call log keeps the table's order.
        ASSERT_TRUE(testkit::wait_until([&] { return admin_calls(0).size() == held.size(); }));
    }
    const auto calls = admin_calls(0);
    ASSERT_EQ(calls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].target);
        EXPECT_EQ(golden_form(calls[i].value("target", "")), rows[i].target);
        EXPECT_EQ(calls[i].value("method", ""), "POST");
        EXPECT_EQ(calls[i].value("uk", ""), "1001") << "the login cookie came";
        EXPECT_NE(calls[i].value("errno", 0), -6) << "the emulator accepted the signature";
    }
    EXPECT_EQ(calls[0].value("body", ""), " ") << "a processor without a body sends one space";
    // Requests the emulator refused for their missing fields wait for a retry: owners stop them.
    for (auto& processor : held) processor->stop();
}

TEST_F(EngineRequests, RetriesAfterThreeAndSixSecondsThenOneCompletionAndReleaseASecondLater) {
    emulator::FaultRule rule;
    rule.endpoint = "workspace/flowinfoquery";
    rule.error = 5;
    service.faults().add(rule);
    auto processor = boost::make_shared<TableProcessor>(7, done.callback(), &merrow::WebUrlManager::get_sync_query_flow_url);
    ASSERT_EQ(processor->start(), 0);
    EXPECT_EQ(processor->start(), 1) << "a second start while in flight";
    ASSERT_TRUE(testkit::wait_until([&] { return processor->retry_count() == 1; }));
    clock->advance(2999);
    host.drain_worker();
    EXPECT_EQ(calls_to("workspace/flowinfoquery"), 1u);
    clock->advance(1);
    ASSERT_TRUE(testkit::wait_until([&] { return processor->retry_count() == 2; }));
    EXPECT_EQ(calls_to("workspace/flowinfoquery"), 2u);
    clock->advance(5999);
    host.drain_worker();
    EXPECT_EQ(calls_to("workspace/flowinfoquery"), 2u);
    clock->advance(1);
    ASSERT_TRUE(testkit::wait_until([&] { return done.count() == 1; }));
    EXPECT_EQ(calls_to("workspace/flowinfoquery"), 3u);
    EXPECT_EQ(done.seen[0], std::make_pair(std::int64_t{7}, 5));
    boost::weak_ptr<TableProcessor> weak = processor;
    processor.reset();
    clock->advance(999);
    host.drain_worker();
    EXPECT_FALSE(weak.expired()) << "kept for a second after its completion";
    clock->advance(1);
    EXPECT_TRUE(testkit::wait_until([&] { return weak.expired(); }));
    clock->advance(20000);
    host.drain_worker();
    EXPECT_EQ(done.count(), 1u);
}

TEST_F(EngineRequests, FinalCodesCompleteAtOnceAndOthersRetry) {
    struct Case {
        const char* rule;
        int status;
        int error;
        bool retried;
    };
    const Case cases[] = {
        {"31034 is final", 0, 31034, false},     {"100000 and above are final", 0, 100001, false},
        {"HTTP 400 is final", 400, 5, false},    {"HTTP 500 is final", 500, 5, false},
        {"HTTP 503 is final", 503, 5, false},    {"90003 is final", 0, 90003, false},
        {"HTTP 404 with a code retries", 404, 5, true}, {"-3 is final", 0, -3, false},
    };
    std::int64_t cookie = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        service.faults().clear();
        emulator::FaultRule rule;
        rule.endpoint = "workspace/fileversion";
        rule.status = c.status;
        rule.error = c.error;
        service.faults().add(rule);
        const std::size_t before = done.count();
        const std::size_t calls = calls_to("workspace/fileversion");
        auto processor = boost::make_shared<TableProcessor>(++cookie, done.callback(),
                                                            &merrow::WebUrlManager::get_sync_file_version_url);
        ASSERT_EQ(processor->start(), 0);
        if (c.retried) {
            ASSERT_TRUE(testkit::wait_until([&] { return processor->retry_count() == 1; }));
            clock->advance(3000);
            ASSERT_TRUE(testkit::wait_until([&] { return calls_to("workspace/fileversion") == calls + 2; }));
            processor->stop();
        } else {
            ASSERT_TRUE(testkit::wait_until([&] { return done.count() == before + 1; }));
            EXPECT_EQ(done.seen.back().second, c.error);
            EXPECT_EQ(processor->retry_count(), 0);
        }
    }
}

TEST_F(EngineRequests, StopDropsAWaitingRetryAndARefusedRequestFailsStart) {
    emulator::FaultRule rule;
    rule.endpoint = "workspace/flowinfoquery";
    rule.action = "malformed";
    service.faults().add(rule);
    auto processor = boost::make_shared<TableProcessor>(9, done.callback(), &merrow::WebUrlManager::get_sync_query_flow_url);
    ASSERT_EQ(processor->start(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return processor->retry_count() == 1; })) << "an unusable reply retries";
    EXPECT_EQ(processor->stop(), 0);
    clock->advance(30000);
    host.drain_worker();
    EXPECT_EQ(calls_to("workspace/flowinfoquery"), 1u) << "the stopped request never started again";
    EXPECT_EQ(done.count(), 0u);

    auto refused = boost::make_shared<TableProcessor>(10, done.callback(), nullptr, "ftp://127.0.0.1/x");
    EXPECT_EQ(refused->start(), 1);
    EXPECT_EQ(refused->http_task_id(), -1);
    host.drain_worker();
    EXPECT_EQ(done.count(), 0u);
}

TEST_F(EngineRequests, LoginCookiesNeverTravelOverPlainHttp) {
    emulator::EmulatorOptions options;
    options.tls = false;
    emulator::ServiceEmulator plain(options);
    plain.start();
    {
        merrow_http_test::set_host_setting("a:url/cumbrel_http_root_path", plain.root());
        merrow_http_test::set_host_setting("a:system_limit/network_switch_https", "0");
    }
    nlohmann::json login = plain.users().by_uk("1001")->login_json();
    for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
    ASSERT_EQ(table->init_internal_state(login.dump()), 0);
    auto processor = boost::make_shared<TableProcessor>(11, done.callback(), &merrow::WebUrlManager::get_sync_query_flow_url);
    ASSERT_EQ(processor->start(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return done.count() == 1; }));
    const auto calls = plain.calls().since(0, "workspace/flowinfoquery");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target.rfind("/workspace/flowinfoquery?", 0), 0u);
    EXPECT_EQ(calls[0].uk, "") << "no login cookie reached the plain listener";
    EXPECT_EQ(calls[0].status, 403);
    EXPECT_EQ(done.seen[0].second, -6) << "the refusal is final";
}

TEST(EngineRetryRule, ATableOfCodes) {
    struct Case {
        int error;
        int http;
        bool retried;
    };
    const Case cases[] = {{99999, 200, true}, {5, 404, true},     {5, 400, false},      {5, 500, false},
                          {5, 499, true},     {31034, 200, false}, {99999, 0, true},    {100000, 200, false},
                          {-6, 200, false},   {-7, 200, true},     {90003, 200, false}, {31844, 200, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(base::BaseProcessor::default_need_retry(c.error, c.http), c.retried) << c.error << "/" << c.http;
    }
}

}  // namespace
