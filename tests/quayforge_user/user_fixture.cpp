#include "tests/quayforge_user/user_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/common_event.h"
#include "base/http/http_engine.h"
#include "base/platform/platform_library.h"
#include "base/timer/clock.h"
#include "base/qlm/library_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "standins/kernel/kernel_engine.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

namespace fs = std::filesystem;

namespace {
constexpr int kMarkEvent = 9999;
}  // namespace

namespace user_test {
namespace {

void on_event(int type, const char* text, int length) {
    Events::instance().add(type, text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length)));
}

}  // namespace

// The login text of an account with its cookies bound to the loopback host: the kernel gives
// bare cookies the service's domains, which a loopback emulator never matches.
std::string loopback_login(const std::string& uk, emulator::ServiceEmulator& service) {
    nlohmann::json login = service.users().by_uk(uk)->login_json();
    for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
    return login.dump();
}

Events& Events::instance() {
    static Events events;
    return events;
}

void Events::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.clear();
}

void Events::add(int type, const std::string& text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.push_back({type, text});
}

std::vector<Event> Events::of(int type) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Event> out;
    for (const Event& e : _events) {
        if (e.type == type) out.push_back(e);
    }
    return out;
}

std::vector<Event> Events::wait(int type, std::size_t count, int seconds) {
    testkit::wait_until([&] { return of(type).size() >= count; }, std::chrono::seconds(seconds));
    return of(type);
}

BrowserCode Observer::member_ship_change(int level) {
    last_level = level;
    ++memberships;
    return 0;
}

BrowserCode Observer::privilege_card_changed(base::PRIVILEGE_INFO info) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        last_info = info;
    }
    ++privileges;
    return 0;
}

BrowserCode Observer::enterprise_type_change(int type) {
    last_type = type;
    ++types;
    return 0;
}

std::int64_t TransferDouble::register_cmd_error_callback(CmdErrorCallback callback) {
    std::lock_guard<std::mutex> lock(mutex);
    listeners[next_id] = callback;
    return next_id++;
}

BrowserCode TransferDouble::unregister_cmd_error_callback(std::int64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    listeners.erase(id);
    return 0;
}

BrowserCode TransferDouble::get_task_count(bool, std::uint32_t, std::int32_t* running, std::int32_t* waiting,
                                           std::int32_t* paused, std::int32_t* failed, const std::string& cid) {
    if (cid != "0") return 11;
    std::lock_guard<std::mutex> lock(mutex);
    *running = 0;
    *waiting = waiting_uploads;
    *paused = 0;
    *failed = 0;
    return 0;
}

BrowserCode TransferDouble::set_upload_quota(std::int64_t total, std::int64_t used) {
    std::lock_guard<std::mutex> lock(mutex);
    quotas.emplace_back(total, used);
    return 0;
}

void TransferDouble::report(bool download, int error_code) {
    boost::property_tree::ptree tree;
    tree.put(download ? "server_path" : "local_path", "/a");
    tree.put("is_dir", 0);
    tree.put("error_code", error_code);
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : listeners) (void)entry.second(download, tree);
}

std::int64_t PushDouble::register_heartbeat(boost::function<void(int)> observer) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::int64_t id = static_cast<std::int64_t>(observers.size()) + 1;
    observers[id] = observer;
    return id;
}

void PushDouble::unregister_heartbeat(std::int64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    observers.erase(id);
}

void PushDouble::beat(int code) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : observers) entry.second(code);
}

BrowserCode UploadDouble::member_ship_change(std::int32_t membership) {
    last = membership;
    ++calls;
    return 0;
}

BrowserCode BackupDouble::stop() {
    ++stops;
    return 0;
}

void UserFixture::SetUp() {
    UtilityFixture::SetUp();
    Events::instance().clear();
    service.start();
    testkit::trust_ca(base::platform::get_res_file_path(), service.certificates().ca_cert);
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path"}) {
        app().put("url", key, service.root());
    }
    agent_log = box.file("agent.log");
    engine_record = box.file("engine.txt");
    setenv(KALLUN_AGENT_LOG_FILE_ENV, agent_log.c_str(), 1);
    setenv(KERNEL_STANDIN_RECORD_ENV, engine_record.c_str(), 1);
    base::set_common_event_callback(&on_event);

    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    table_started = true;
    auto table = weburl::get_weburlmanager();
    ASSERT_EQ(table->set_common_param(R"({"ua":"cumbrel-test/2.1","channel":"chan-7","devuid":"dev-9"})"), 0);
    ASSERT_EQ(table->init_internal_state(loopback_login("1001", service)), 0);
    ASSERT_EQ(g_object_http_engine.initialize(), 0);

    const std::string build = std::getenv("CUMBREL_BUILD_DIR");
    ASSERT_EQ(g_object_library_manager.initialize(), 0);
    auto libraries = g_object_library_manager.get();
    (void)libraries->unregister_library(base::platform::kLibraryKernel);
    (void)libraries->unregister_library(base::platform::kLibraryKallunAgent);
    ASSERT_EQ(libraries->register_library(base::platform::kLibraryKernel, build + "/lib/libkernel.so"), 0);
    ASSERT_EQ(libraries->register_library(base::platform::kLibraryKallunAgent, build + "/lib/libkallunagent.so"), 0);
    ASSERT_EQ(g_object_lirra_p2p_manager.initialize(), 0);

    observer = boost::make_shared<Observer>();
    for (auto event : {base::NOTIFY_MEMBER_SHIP_CHANGE, base::NOTIFY_PRIVILEGE_CARD_CHANGED,
                       base::NOTIFY_ENTERPRISE_TYPE_CHANGE}) {
        base::NotifyCenter::register_event(event, observer);
    }
    transfers = boost::make_shared<TransferDouble>();
    push = boost::make_shared<PushDouble>();
    upload = boost::make_shared<UploadDouble>();
    backup = boost::make_shared<BackupDouble>();
    utility::peers::set_transfer_manager(transfers);
    utility::peers::set_push_channel(push);
    utility::peers::set_upload_adapter(upload);
    utility::peers::set_ent_backup_manager(backup);
}

void UserFixture::TearDown() {
    if (HasFailure()) {
        // The kernel's log lines reach the telemetry agent's file: show the end of them.
        const auto lines = agent_lines("");
        for (std::size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) {
            std::fprintf(stderr, "%s\n", lines[i].c_str());
        }
    }
    // Finished requests keep their owner for a second after their answer.
    stop_and_release(g_object_user_center);
    for (auto event : {base::NOTIFY_MEMBER_SHIP_CHANGE, base::NOTIFY_PRIVILEGE_CARD_CHANGED,
                       base::NOTIFY_ENTERPRISE_TYPE_CHANGE}) {
        base::NotifyCenter::unregister(event, observer);
    }
    utility::peers::set_transfer_manager(nullptr);
    utility::peers::set_push_channel(nullptr);
    utility::peers::set_upload_adapter(nullptr);
    utility::peers::set_ent_backup_manager(nullptr);
    g_object_lirra_p2p_manager.uninitialize();
    g_object_library_manager.uninitialize();
    g_object_http_engine.uninitialize();
    base::set_common_event_callback(nullptr);
    unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
    unsetenv(KERNEL_STANDIN_RECORD_ENV);
    UtilityFixture::TearDown();
    service.stop();
    if (clock) base::timer::set_clock(nullptr);
}

bool UserFixture::wait_released(const std::function<bool()>& expired) {
    return testkit::wait_until(
        [&] {
            if (clock) clock->advance(1000);
            return expired();
        },
        // A thread-sanitizer build under a full suite needs more than a quiet machine's moment.
        std::chrono::seconds(30));
}

void UserFixture::use_manual_clock(std::int64_t wall_ms) {
    clock = wall_ms > 0 ? std::make_shared<base::timer::ManualClock>(base::timer::steady_ms(), wall_ms)
                        : std::make_shared<base::timer::ManualClock>();
    base::timer::set_clock(clock);
}

void UserFixture::flush_events() {
    const std::size_t before = Events::instance().of(kMarkEvent).size();
    ASSERT_TRUE(base::raise_common_event(kMarkEvent, "{}"));
    ASSERT_EQ(Events::instance().wait(kMarkEvent, before + 1).size(), before + 1);
}

void UserFixture::start_center(const std::string& cid) {
    ASSERT_EQ(g_object_user_center.initialize(), 0);
    if (cid != "0") weburl::get_weburlmanager()->set_cid(cid);
    ASSERT_EQ(g_object_user_center.get()->init_internal_state(cid.c_str()), 0);
}

bool UserFixture::wait_calls(const std::string& endpoint, std::size_t count, int seconds) {
    return testkit::wait_until([&] { return calls(endpoint) >= count; }, std::chrono::seconds(seconds));
}

std::vector<std::string> UserFixture::agent_lines(const std::string& needle) {
    std::vector<std::string> out;
    std::istringstream in(fs::exists(agent_log) ? testkit::read_file(agent_log) : std::string());
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
}

std::vector<std::pair<int, std::string>> UserFixture::engine_params() {
    std::vector<std::pair<int, std::string>> calls;
    const std::string text = fs::exists(engine_record) ? testkit::read_file(engine_record) : std::string();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::size_t colon = text.find(':', space);
        if (space == std::string::npos || colon == std::string::npos) break;
        const std::size_t length = std::stoul(text.substr(space + 1, colon - space - 1));
        if (colon + 1 + length > text.size()) break;
        calls.emplace_back(std::stoi(text.substr(at, space - at)), text.substr(colon + 1, length));
        at = colon + 1 + length + 1;
    }
    return calls;
}

std::string UserFixture::admin(const std::string& path, const nlohmann::json& body) {
    testkit::HttpFetch client;
    client.ca_file = service.certificates().ca_cert;
    return client.post(service.root() + path, body.dump()).body;
}

bool UserFixture::wait_idle(int seconds) {
    return testkit::wait_until(
        [] {
            auto center = g_object_user_center.get();
            return center && center->size() == 0;
        },
        std::chrono::seconds(seconds));
}

nlohmann::json membership_reply(std::int64_t now, const nlohmann::json& products, int level) {
    // A braced list of one product arrives as that product itself.
    if (products.is_object()) return membership_reply(now, nlohmann::json::array({products}), level);
    return {{"error_code", 0}, {"currenttime", now}, {"product_infos", products}, {"level_info", {{"current_level", level}}}};
}

nlohmann::json product(const std::string& cluster, std::int64_t start, std::int64_t end, const std::string& detail,
                       const std::string& name) {
    nlohmann::json p = {{"cluster", cluster}, {"product_name", name}, {"detail_cluster", detail},
                        {"start_time", start}, {"end_time", end}};
    if (detail == "svip") p["auto_upgrade_to_svip"] = 0;
    return p;
}

}  // namespace user_test
