#include "tests/merrow_engine/engine_fixture.h"

#include <atomic>
#include <future>
#include <map>

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/base/exit_manager.h"
#include "merrowsdk/base/sync_sdk_entry.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace merrow_test {

namespace {

std::mutex g_mutex;
std::vector<StateReport> g_states;
std::vector<std::string> g_dir_statuses;
std::vector<std::string> g_disappeared;
std::vector<std::string> g_statistics;
std::vector<std::string> g_lines;
std::map<std::string, std::string> g_settings;

std::string setting_key(bool personal, const std::string& section, const std::string& key) {
    return std::string(personal ? "p:" : "a:") + section + "/" + key;
}

bool get_setting(bool personal, std::string section, std::string key, std::string& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_settings.find(setting_key(personal, section, key));
    value = found == g_settings.end() ? std::string() : found->second;
    return found != g_settings.end();
}
bool set_setting_fn(bool personal, std::string section, std::string key, std::string value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings[setting_key(personal, section, key)] = value;
    return true;
}
bool commit(bool) { return true; }

void on_log(int, const char* line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(line);
}
void on_statistic(int, const char* category, const char* text, const char*) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_statistics.push_back(std::string(category) + " " + text);
}
void on_event(int, const char*, int) {}

void on_state(MerrowState state, int error, const char* json) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_states.push_back({state, error, json ? json : ""});
}
void on_space_used(bool) {}
void on_count(int, int, int, int) {}
void on_count2(int, int) {}
void on_flow(std::int64_t, std::int64_t) {}
void on_task(const char*) {}
void on_disappear(const char* server_path, std::int64_t uk, const char*, bool root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_disappeared.push_back(std::string(server_path) + "|" + std::to_string(uk) + "|" + (root ? "root" : "folder"));
}
void on_dir_status(const char* json) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dir_statuses.emplace_back(json);
}

}  // namespace

void EngineFixture::SetUp() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_settings.clear();
    }
    clear_records();
    clock = std::make_shared<base::timer::ManualClock>();
    base::timer::set_clock(clock);
    const std::string config = R"({"app_cache_dir":")" + box.path() + R"("})";
    ASSERT_EQ(sync_sdk_init_internal(&on_log, &on_statistic, &on_event, config.c_str()), 0);
    ASSERT_EQ(utility::get_app_setting_manager()->set_setting_function(&get_setting, &set_setting_fn, &commit), 0);
    ASSERT_EQ(utility::get_personal_setting_manager()->set_setting_function(&get_setting, &set_setting_fn, &commit), 0);
    manager = utility::get_merrow_manager();
    ASSERT_TRUE(manager);
    if (edition() == "enterprise") {
        ASSERT_EQ(manager->set_callback(&on_state, &on_space_used, &on_count, &on_task, &on_task, &on_task,
                                        &on_disappear, &on_dir_status),
                  0);
    } else {
        ASSERT_EQ(manager->set_callback(&on_state, &on_flow, &on_space_used, &on_count2, &on_task, &on_task, &on_task,
                                        &on_disappear),
                  0);
    }
}

void EngineFixture::TearDown() {
    manager.reset();
    base::ExitManager::get_instance()->exit();
    base::timer::set_clock(nullptr);
}

std::vector<StateReport> EngineFixture::states() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_states;
}
std::vector<std::string> EngineFixture::dir_statuses() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_dir_statuses;
}
std::vector<std::string> EngineFixture::disappeared() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_disappeared;
}
std::vector<std::string> EngineFixture::statistics() const {
    drain();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_statistics;
}
std::vector<std::string> EngineFixture::log_lines() const {
    drain();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}
std::size_t EngineFixture::log_count(const std::string& needle) const {
    std::size_t count = 0;
    for (const auto& line : log_lines()) {
        count += line.find(needle) != std::string::npos;
    }
    return count;
}
void EngineFixture::clear_records() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_states.clear();
    g_dir_statuses.clear();
    g_disappeared.clear();
    g_statistics.clear();
    g_lines.clear();
}

void EngineFixture::drain() const {
    for (int round = 0; round < 2; ++round) {
        for (const bool logic : {false, true}) {
            std::promise<void> done;
            auto future = done.get_future();
            auto job = [&done] { done.set_value(); };
            if (logic) {
                base::messageloop::post_logic_task(job);
            } else {
                base::messageloop::post_worker_task(job);
            }
            future.wait();
        }
    }
}

int EngineFixture::login() {
    const auto center = merrow::SyncLogicCenter::holder().get();
    set_setting(false, "url", "cumbrel_http_root_path", "http%3A%2F%2F127.0.0.1%3A9%2F");
    set_setting(false, "url", "cumbrel_https_root_path", "https%3A%2F%2F127.0.0.1%3A9%2F");
    return center ? center->init_internal_state(R"({"cid":"5","uk":"7","cookies":[],"sign_key":"","tmuss":"t",)"
                                                R"("user_cache_dir":")" +
                                                box.path() + R"("})")
                  : 5;
}

std::string EngineFixture::setting(bool personal, const std::string& section, const std::string& key) {
    std::string value;
    get_setting(personal, section, key, value);
    return value;
}

void EngineFixture::set_setting(bool personal, const std::string& section, const std::string& key,
                                const std::string& value) {
    set_setting_fn(personal, section, key, value);
}

}  // namespace merrow_test
