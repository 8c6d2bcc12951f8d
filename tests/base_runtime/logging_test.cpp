#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/qlm/library_manager.h"
#include "base/sdk/sdk_kallun.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/settings_envelope.h"
#include "base/util/setting_store.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

struct HostLine {
    LogClass level;
    std::string text;
    boost::thread::id thread;
};

std::mutex g_host_mutex;
std::vector<HostLine> g_host_lines;

void host_log(LogClass level, const char* text) {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    g_host_lines.push_back({level, text, boost::this_thread::get_id()});
}

std::vector<HostLine> host_lines() {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    return g_host_lines;
}

boost::thread::id worker_thread() {
    boost::thread::id id;
    std::atomic<bool> done{false};
    base::messageloop::post_worker_task([&] {
        id = boost::this_thread::get_id();
        done = true;
    });
    testkit::wait_until([&] { return done.load(); });
    return id;
}

class LoggingTest : public runtime_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        std::lock_guard<std::mutex> lock(g_host_mutex);
        g_host_lines.clear();
    }
    void TearDown() override {
        set_internal_log_callback(nullptr);
        LoopFixture::TearDown();
    }
};

TEST_F(LoggingTest, TelemetryLinesCarryTheCategoryLevelAndAFreshLogId) {
    struct Case {
        const char* name;
        const char* category;
        LogClass level;
        const char* expected_category;
    };
    const Case cases[] = {
        {"tags are prefixed", BASE_LOG_TAGS, LOG_ERROR, "client_running:trace;quayforge"},
        {"null category becomes trace", nullptr, LOG_NOTICE, "client_running:trace"},
        {"empty category becomes trace", "", LOG_DETAIL, "client_running:trace"},
        {"assertion tags", BASE_ASSERT_TAGS, LOG_WARNING, "client_running:trace;quayforge;assert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker = std::string("line of ") + c.name;
        EXPECT_TRUE(internal_log(c.level, c.category, "%s %d\t%s", marker.c_str(), 42, "tab"));
        const auto lines = records_with(marker);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("log", lines[0].kind);
        EXPECT_EQ(c.level, lines[0].level());
        EXPECT_EQ(c.expected_category, lines[0].category());
        EXPECT_EQ(marker + " 42\ttab", lines[0].text());
        EXPECT_GT(std::stoll(lines[0].log_id()), 0);
    }
    const auto all = agent_records();
    ASSERT_GE(all.size(), 2u);
    EXPECT_NE(all[0].log_id(), all[1].log_id());
}

TEST_F(LoggingTest, LongLinesAreCutAt2047AndNegativeLevelsWriteNothing) {
    const std::string long_text(5000, 'x');
    EXPECT_TRUE(internal_log(LOG_NOTICE, BASE_LOG_TAGS, "L%s", long_text.c_str()));
    EXPECT_TRUE(internal_log(static_cast<LogClass>(-1), BASE_LOG_TAGS, "negative level line"));
    const auto lines = agent_records();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(2047u, lines[0].text().size());
    EXPECT_EQ('L', lines[0].text()[0]);
}

TEST_F(LoggingTest, HostLinesArriveOnTheWorkerLoopInOrderAndCut) {
    set_internal_log_callback(&host_log);
    const boost::thread::id worker = worker_thread();
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) {
        base::write_log_line(base::LogRoute::host, LOG_WARNING, BASE_LOG_TAGS, "host line %d", i);
    }
    const std::string long_text(3000, 'y');
    base::write_log_line(base::LogRoute::host, LOG_ERROR, BASE_LOG_TAGS, "%s", long_text.c_str());
    ASSERT_TRUE(testkit::wait_until([] { return host_lines().size() == kLines + 1; }));
    const auto lines = host_lines();
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ("host line " + std::to_string(i), lines[i].text);
        EXPECT_EQ(LOG_WARNING, lines[i].level);
        EXPECT_EQ(worker, lines[i].thread);
    }
    EXPECT_EQ(2047u, lines.back().text.size());
    EXPECT_TRUE(agent_records().empty()) << "host lines never go to the telemetry agent";
}

TEST_F(LoggingTest, HostRouteWithoutCallbackLosesTheLine) {
    base::write_log_line(base::LogRoute::host, LOG_ERROR, BASE_LOG_TAGS, "nobody listens");
    set_internal_log_callback(&host_log);
    base::write_log_line(base::LogRoute::host, LOG_ERROR, BASE_LOG_TAGS, "now heard");
    ASSERT_TRUE(testkit::wait_until([] { return host_lines().size() == 1; }));
    worker_thread();
    EXPECT_EQ(1u, host_lines().size());
    EXPECT_EQ("now heard", host_lines()[0].text);
    EXPECT_TRUE(agent_records().empty());
}

TEST_F(LoggingTest, PrintLogCallbackNeedsTheLogManager) {
    EXPECT_EQ(2, print_log_callback("before any callback"));
    set_internal_log_callback(&host_log);
    EXPECT_EQ(0, print_log_callback("[stat_log]a statistics line"));
    ASSERT_TRUE(testkit::wait_until([] { return host_lines().size() == 1; }));
    EXPECT_EQ(LOG_NOTICE, host_lines()[0].level);
    EXPECT_EQ("[stat_log]a statistics line", host_lines()[0].text);

    // Removing the callback takes the manager down: lines still queued deliver nothing.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    base::messageloop::post_worker_task([opened] { opened.wait(); });
    EXPECT_EQ(0, print_log_callback("queued behind the gate"));
    set_internal_log_callback(nullptr);
    EXPECT_EQ(2, print_log_callback("after removal"));
    gate.set_value();
    worker_thread();
    EXPECT_EQ(1u, host_lines().size());
}

TEST_F(LoggingTest, StatisticsLinesGoToTheAgentAndNotToTheHostWithoutTheSwitch) {
    set_internal_log_callback(&host_log);
    EXPECT_EQ(0, sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", "op=start&cost=3", "77"));
    EXPECT_EQ(0, sdk::sdk_kallun_log(LOG_NOTICE, nullptr, nullptr, nullptr)) << "null fields are passed on";
    const auto records = agent_records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("stat", records[0].kind);
    EXPECT_EQ("user_statistic::opstat", records[0].category());
    EXPECT_EQ("77", records[0].log_id());
    EXPECT_EQ("op=start&cost=3", records[0].text());
    EXPECT_EQ("log", records[1].kind);
    worker_thread();
    EXPECT_TRUE(host_lines().empty()) << "\"is_stat_log_callback\" is not set";
}

// Runs with a real debug settings file ("DebugSet.db") holding the given INI text.
class LoggingWithDebugSettingsTest : public LoggingTest {
protected:
    void load_debug_settings(const std::string& ini) {
        std::string sealed;
        ASSERT_TRUE(base::setting::SettingsEnvelope::seal(ini, base::setting::SettingFamily::kDebug, sealed));
        _sandbox.write("settings/DebugSet.db", sealed);
        ASSERT_EQ(0, g_object_debug_setting_manager.initialize());
        ASSERT_EQ(0, utility::get_debug_setting_manager()->load_data(_sandbox.file("settings")));
    }
    void TearDown() override {
        g_object_debug_setting_manager.uninitialize();
        LoggingTest::TearDown();
    }
};

TEST_F(LoggingWithDebugSettingsTest, TheDebugSwitchPicksTheDestinationOfEachLine) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no debug settings store at all
        bool to_host;
    };
    const Case cases[] = {
        {"no debug settings store", nullptr, false},
        {"switch on", "[application]\nis_log_callback=true\n", true},
        {"switch on as 1", "[application]\nis_log_callback=1\n", true},
        {"switch off", "[application]\nis_log_callback=false\n", false},
        {"switch absent", "[application]\nother=1\n", false},
        {"switch not a boolean", "[application]\nis_log_callback=yes\n", false},
    };
    set_internal_log_callback(&host_log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_object_debug_setting_manager.uninitialize();
        if (c.ini != nullptr) {
            load_debug_settings(c.ini);
        }
        {
            std::lock_guard<std::mutex> lock(g_host_mutex);
            g_host_lines.clear();
        }
        const std::string marker = std::string("routed ") + c.name;
        EXPECT_TRUE(internal_log(LOG_WARNING, BASE_LOG_TAGS, "%s", marker.c_str()));
        worker_thread();
        const bool at_host = host_lines().size() == 1 && host_lines()[0].text == marker;
        const bool at_agent = records_with(marker).size() == 1;
        EXPECT_EQ(c.to_host, at_host);
        EXPECT_EQ(!c.to_host, at_agent) << "each line goes to exactly one place";
    }

    // With the switch on and no host callback, lines are lost rather than sent elsewhere.
    set_internal_log_callback(nullptr);
    g_object_debug_setting_manager.uninitialize();
    load_debug_settings("[application]\nis_log_callback=1\n");
    EXPECT_TRUE(internal_log(LOG_ERROR, BASE_LOG_TAGS, "nobody hears this"));
    EXPECT_TRUE(records_with("nobody hears this").empty());
}

// The typed accessors reach the running debug settings manager through this source.
struct RunningDebugStore : base::util::DebugSettingStore {
    template <typename T, typename Get>
    static int ask(Get get, T& value) {
        const auto manager = utility::get_debug_setting_manager();
        return manager ? get(*manager, value) : 2;
    }
    int get_string(const std::string& section, const std::string& key, std::string& value) override {
        return ask([&](auto& m, auto& v) { return m.get_string(section, key, v); }, value);
    }
    int get_int(const std::string& section, const std::string& key, int32_t& value) override {
        return ask([&](auto& m, auto& v) { return m.get_int(section, key, v); }, value);
    }
    int get_bool(const std::string& section, const std::string& key, bool& value) override {
        return ask([&](auto& m, auto& v) { return m.get_bool(section, key, v); }, value);
    }
    int get_int64(const std::string& section, const std::string& key, int64_t& value) override {
        return ask([&](auto& m, auto& v) { return m.get_int64(section, key, v); }, value);
    }
};

base::util::SettingStores running_debug_store() {
    base::util::SettingStores stores;
    stores.debug = std::make_shared<RunningDebugStore>();
    return stores;
}

TEST_F(LoggingWithDebugSettingsTest, StatisticsLinesAlsoReachTheHostWithTheirSwitch) {
    const base::util::SettingStoreSource previous = base::util::set_setting_store_source(&running_debug_store);
    load_debug_settings("[application]\nis_stat_log_callback=true\n");
    set_internal_log_callback(&host_log);
    EXPECT_EQ(0, sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", "op=sync&n=2", "9"));
    EXPECT_EQ(0, sdk::sdk_kallun_log(LOG_NOTICE, "client_running:trace", "an ordinary line", "10"));
    ASSERT_TRUE(testkit::wait_until([] { return host_lines().size() == 1; }));
    worker_thread();
    ASSERT_EQ(1u, host_lines().size());
    EXPECT_EQ("[stat_log]op=sync&n=2", host_lines()[0].text);
    EXPECT_EQ(LOG_NOTICE, host_lines()[0].level);
    const auto records = agent_records();
    ASSERT_EQ(2u, records.size()) << "both lines go to the agent as well";
    EXPECT_EQ("stat", records[0].kind);
    EXPECT_EQ("log", records[1].kind);
    base::util::set_setting_store_source(previous);
}

TEST(TelemetryWithoutAgentTest, MissingLibraryManagerAnswers1000) {
    ASSERT_FALSE(utility::get_library_manager());
    EXPECT_EQ(1000, sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", "x", "1"));
    EXPECT_EQ(0, sdk::sdk_kallun_random_logid());
    EXPECT_EQ(1000, sdk::sdk_kallun_log_instant_report(0, 10, nullptr));
    EXPECT_TRUE(internal_log(LOG_ERROR, BASE_LOG_TAGS, "lost without the agent"));
}

}  // namespace
