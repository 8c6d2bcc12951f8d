#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include "base/http/http_engine.h"
#include "base/kernel_services.h"
#include "base/platform/platform_library.h"
#include "base/setting/app_cfg_invoke_processor.h"
#include "base/setting/app_setting_manager.h"
#include "tests/base_setting/setting_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/test_ca.h"
#include "base/timer/manual_clock.h"
#include "tools/testkit/wait_until.h"

using base::setting::AppCfgInvokeProcessor;
using base::setting::AppSettingManager;
using base::setting::SettingFamily;
namespace fs = std::filesystem;

namespace {

const char* kDefaults =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><cfg_root ver=\"1.0\">"
    "<application ver=\"12\" shared=\"default\"/><system_limit max=\"1\"/>"
    "<local_info cuid=\"default-cuid\"/></cfg_root>";

// The engine trusts the one "cacert.pem" of the resource folder, which every test program of
// the build shares.
void trust_ca(const std::string& ca_cert) { testkit::trust_ca(base::platform::get_res_file_path(), ca_cert); }

// Only the configuration URL and the user agent are needed of the URL table here.
class CfgUrlTable : public base::kernel::UrlTableService {
public:
    explicit CfgUrlTable(std::string root) : _root(std::move(root)) {}
    BrowserCode get_personal_cache_dir(std::string& out) override { out.clear(); return 0; }
    uint64_t get_uid() override { return 1; }
    int32_t get_vip_flag() override { return 0; }
    int32_t get_vip_level() override { return 0; }
    std::string get_uk() override { return "1"; }
    std::string get_tmuss() override { return ""; }
    std::string get_stoken() override { return ""; }
    std::string get_sign_key() override { return ""; }
    std::string get_user_agent() override { return "cumbrel-test"; }
    BrowserCode get_app_cfg_url(std::string& out) override {
        out = _root + "api/cfginvoke?channel=test&clienttype=8";
        return 0;
    }

private:
    std::string _root;
};

class ConfigRefreshTest : public setting_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        base::timer::set_clock(clock);
        fs::create_directories(cache());
        setting_test::write_sealed(box, "Resources/resource.db", kDefaults, SettingFamily::kApplication);
        service.start();
        trust_ca(service.certificates().ca_cert);
        ASSERT_EQ(g_object_http_engine.initialize(), 0);
        base::kernel::set_url_table(boost::make_shared<CfgUrlTable>(service.root()));
        service.settings().set_config_type("application", 13, {{"max_speed", 512}, {"notice", "hello"},
                                                                {"nested", nlohmann::json{{"a", 1}}},
                                                                {"1bad name", "x"}});
        service.settings().set_config_type("system_limit", 3, {{"max", "10"}});
    }
    // Finished processors hold the manager until they let go of themselves a second later;
    // dropping it or stopping the loops before that would strand them.
    void stop_manager() {
        if (!manager) return;
        manager->uninitialize();
        EXPECT_TRUE(settle([&] { return manager.use_count() == 1; }));
        manager.reset();
    }
    void TearDown() override {
        stop_manager();
        g_object_http_engine.uninitialize();
        base::kernel::set_url_table(nullptr);
        LoopFixture::TearDown();
        base::timer::set_clock(nullptr);
    }
    // Waits for the predicate, moving the clock on at each look so the update, retry, save
    // and release timers due by then fire.
    template <typename Predicate>
    bool settle(Predicate&& done) {
        return testkit::wait_until([&] {
            if (done()) return true;
            clock->advance(20);
            return false;
        });
    }
    // Fires every timer due within ms, then waits until the worker loop ran past them.
    void pass(std::int64_t ms) {
        clock->advance(ms);
        std::atomic<bool> reached{false};
        base::messageloop::post_worker_task([&reached] { reached = true; });
        ASSERT_TRUE(testkit::wait_until([&] { return reached.load(); }));
    }
    void start(int period_ms = 3600 * 1000) {
        stop_manager();
        manager = boost::make_shared<AppSettingManager>();
        ASSERT_EQ(manager->initialize(), 0);
        manager->set_resource_folder(resources());
        manager->set_save_delay_ms(100);
        manager->set_update_intervals_ms(20, period_ms);
        manager->set_request_retry_interval_ms(20);
        ASSERT_EQ(manager->load_data(cache(), false), 0);
    }
    std::string get(const char* section, const char* key) {
        std::string v = "<none>";
        manager->get_string(section, key, v);
        return v;
    }
    // Bodies of the refresh requests the service received, in order.
    std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (const auto& call : service.calls().since(0, "api/cfginvoke")) {
            const bool check = call.target.find("type=cfgcheck") != std::string::npos;
            out.push_back(std::string(check ? "check " : "text ") + testkit::url_decode(call.body, false));
        }
        return out;
    }
    // The cycle is over once nothing is in flight and the service saw `calls` requests.
    void wait_cycle(std::size_t calls) {
        ASSERT_TRUE(settle([&] { return bodies().size() >= calls && manager->request_cookie() == -1; }))
            << ::testing::PrintToString(bodies());
    }
    std::string file() const { return cache() + "/AppSettingApp.dat"; }

    std::shared_ptr<base::timer::ManualClock> clock = std::make_shared<base::timer::ManualClock>();
    emulator::ServiceEmulator service;
    boost::shared_ptr<AppSettingManager> manager;
};

TEST_F(ConfigRefreshTest, NewerTypesAreFetchedInNameOrderStoredAndSaved) {
    start();
    ASSERT_TRUE(settle([&] { return fs::exists(file()) && fs::file_size(file()) > 0; }))
        << ::testing::PrintToString(bodies());
    const std::vector<std::string> expected = {
        "check cfg={\"application\":12,\"system_limit\":0}",
        "text cfg={\"application\":13}",
        "text cfg={\"system_limit\":3}",
    };
    EXPECT_EQ(bodies(), expected);
    EXPECT_EQ(get("application", "max_speed"), "512");
    EXPECT_EQ(get("application", "notice"), "hello");
    EXPECT_EQ(get("application", "nested"), "") << "an object is kept as empty text";
    EXPECT_EQ(get("application", "ver"), "13");
    EXPECT_EQ(get("system_limit", "max"), "10");
    EXPECT_EQ(get("local_info", "cuid"), "default-cuid");

    // The saved file parses back; a name XML cannot hold never reaches it.
    const auto saved = setting_test::parse(setting_test::open_sealed(file(), SettingFamily::kApplication));
    EXPECT_EQ(saved.get<std::string>("cfg_root.application.<xmlattr>.max_speed", "?"), "512");
    EXPECT_EQ(saved.get<std::string>("cfg_root.system_limit.<xmlattr>.max", "?"), "10");
    EXPECT_EQ(saved.get<std::string>("cfg_root.application.<xmlattr>.ver", "?"), "13");

    // A fresh manager over the saved file asks with the versions it now holds: nothing newer.
    manager->uninitialize();
    const auto before = bodies().size();
    start();
    wait_cycle(before + 1);
    EXPECT_EQ(bodies().back(), "check cfg={\"application\":13,\"system_limit\":3}");
    EXPECT_EQ(get("application", "max_speed"), "512");
}

TEST_F(ConfigRefreshTest, TheCheckIsRepeatedByTheUpdateTimer) {
    start(150);
    ASSERT_TRUE(settle([&] {
        int checks = 0;
        for (const auto& b : bodies()) checks += b.rfind("check ", 0) == 0;
        return checks >= 3;
    })) << ::testing::PrintToString(bodies());
    std::vector<std::string> checks;
    for (const auto& b : bodies()) {
        if (b.rfind("check ", 0) == 0) checks.push_back(b);
    }
    EXPECT_EQ(checks[0], "check cfg={\"application\":12,\"system_limit\":0}");
    // Later checks carry the versions the earlier cycle stored.
    EXPECT_EQ(checks[2], "check cfg={\"application\":13,\"system_limit\":3}");
    EXPECT_EQ(get("system_limit", "max"), "10");
}

struct FaultCase {
    const char* name;
    emulator::FaultRule rule;
    std::size_t attempts;  // the request base retries what may succeed on a second try
};

emulator::FaultRule fault(int status, std::optional<int> error, const char* action) {
    emulator::FaultRule rule;
    rule.endpoint = "api/cfginvoke";
    rule.status = status;
    rule.error = error;
    rule.action = action;
    if (std::string(action) == "malformed") rule.after_handler = true;
    return rule;
}

TEST_F(ConfigRefreshTest, AFailedCheckKeepsTheSettingsAsTheyWere) {
    const FaultCase cases[] = {
        {"server error is final", fault(500, 31, ""), 1},
        {"service error number is retried, then given up", fault(0, 2, ""), 3},
        {"malformed reply is retried, then given up", fault(0, std::nullopt, "malformed"), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.faults().clear();
        service.calls().clear();
        fs::remove_all(cache());
        fs::create_directories(cache());
        setting_test::write_sealed(box, "cache/AppSettingApp.dat",
                                   "<?xml version=\"1.0\"?><cfg_root><application max_speed=\"100\"/></cfg_root>",
                                   SettingFamily::kApplication);
        const std::string before = testkit::read_file(file());
        service.faults().add(c.rule);
        start();
        wait_cycle(c.attempts);
        pass(250);
        EXPECT_EQ(bodies().size(), c.attempts) << ::testing::PrintToString(bodies());
        for (const auto& b : bodies()) EXPECT_EQ(b.rfind("check ", 0), 0u) << b;
        EXPECT_EQ(get("application", "max_speed"), "100");
        EXPECT_EQ(get("system_limit", "max"), "1");
        EXPECT_EQ(testkit::read_file(file()), before) << "nothing changed, nothing saved";
        stop_manager();
    }
}

TEST_F(ConfigRefreshTest, AFailedDataRequestDropsOnlyItsType) {
    emulator::FaultRule rule = fault(500, 31, "");
    rule.match = "\"application\":13}";
    service.faults().add(rule);
    start();
    ASSERT_TRUE(settle([&] { return fs::exists(file()) && fs::file_size(file()) > 0; }))
        << ::testing::PrintToString(bodies());
    EXPECT_EQ(bodies().size(), 3u) << ::testing::PrintToString(bodies());
    EXPECT_EQ(get("application", "max_speed"), "<none>");
    EXPECT_EQ(get("application", "ver"), "12");
    EXPECT_EQ(get("system_limit", "max"), "10");
}

TEST_F(ConfigRefreshTest, CheckReplyVersionsThatAreNotNumbersAreSkipped) {
    // A service that answers versions as text, one of them unusable.
    service.add_endpoint({"api/cfginvoke", {"/api/cfginvoke"}, "*", emulator::Access::open, false,
                          [](emulator::EndpointContext& ctx) {
                              if (ctx.param("type") == "cfgcheck") {
                                  return ctx.reply(0, {{"cfg", {{"application", "abc"}, {"system_limit", "+4"}}}});
                              }
                              return ctx.reply(0, {{"cfg", {{"system_limit", {{"max", true}, {"list", {1, 2}}}}}}});
                          }});
    start();
    ASSERT_TRUE(settle([&] { return fs::exists(file()) && fs::file_size(file()) > 0; }))
        << ::testing::PrintToString(bodies());
    const std::vector<std::string> expected = {
        "check cfg={\"application\":12,\"system_limit\":0}",
        "text cfg={\"system_limit\":4}",
    };
    EXPECT_EQ(bodies(), expected);
    EXPECT_EQ(get("system_limit", "max"), "true");
    EXPECT_EQ(get("system_limit", "list"), "");
}

TEST(ConfigRefreshRules, VersionTextAndRetryRule) {
    struct Cast {
        const char* text;
        bool ok;
        int32_t value;
    } casts[] = {
        {"12", true, 12},      {"+7", true, 7},           {"-3", true, -3},   {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"abc", false, 0}, {"1.5", false, 0},
        {"", false, 0},        {"+", false, 0},           {" 1", false, 0},   {"99999999999999999999", false, 0},
    };
    for (const auto& c : casts) {
        SCOPED_TRACE(c.text);
        int32_t v = 0;
        EXPECT_EQ(AppSettingManager::to_int32(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    AppCfgInvokeProcessor processor(1, {});
    struct Retry {
        const char* name;
        int error;
        int http;
        bool retry;
    } retries[] = {
        {"unreadable reply", 99998, 200, true},   {"no reply", 99999, 0, true},
        {"server status", 99999, 503, false},     {"cancelled transfer", 1000000, 200, false},
        {"listed service error", 31034, 200, false}, {"negative listed", -6, 200, false},
        {"unlisted service error", 2, 200, true}, {"unlisted negative", -7, 200, true},
    };
    for (const auto& r : retries) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(processor.is_need_retry(r.error, r.http), r.retry);
    }
}

TEST(ConfigRefreshRules, ReplyParsing) {
    struct Reply {
        const char* name;
        HttpTaskResult result;
        int http;
        const char* body;
        int error;
        bool completed;
    } replies[] = {
        {"check answered", HTTP_TASK_RESULT_SUCCESS, 200, R"({"errno":0,"cfg":{"a":1}})", 0, true},
        {"service error", HTTP_TASK_RESULT_SUCCESS, 200, R"({"errno":2})", 2, false},
        {"no cfg", HTTP_TASK_RESULT_SUCCESS, 200, R"({"errno":0})", 99998, false},
        {"not json", HTTP_TASK_RESULT_SUCCESS, 200, "<html>", 99998, false},
        {"failed with code", HTTP_TASK_RESULT_FAILED, 503, R"({"error_code":31})", 31, false},
        {"failed without body", HTTP_TASK_RESULT_FAILED, 0, "", 99998, false},
        {"cancelled", HTTP_TASK_RESULT_CANCELLED, 0, "", 1000000, false},
    };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.name);
        int calls = 0;
        boost::property_tree::ptree seen;
        AppCfgInvokeProcessor processor(5, [&](long long, int, const boost::property_tree::ptree& t) {
            ++calls;
            seen = t;
            return 0;
        });
        int error = -1;
        EXPECT_EQ(processor.process_request_complete(1, r.result, r.http, 0, 0, r.body, &error), 0);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(calls, r.completed ? 1 : 0);
        if (r.completed) {
            EXPECT_EQ(seen.get<int>("cfg_check"), 1);
            EXPECT_EQ(seen.get<std::string>("ret_data.a"), "1");
        }
    }
    EXPECT_EQ(AppCfgInvokeProcessor(1, {}).process_request_complete(1, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, "", nullptr),
              7);
}

}  // namespace
