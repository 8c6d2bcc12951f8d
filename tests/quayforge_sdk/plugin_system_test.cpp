// The plugin-system adapter, OCR and speech against the real libqlm stand-in: its host
// processes, Tesseract in the OCR host, libkernel in the P2P host.
#include <cairo.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/common_event.h"
#include "base/notify_center.h"
#include "base/platform/platform_library.h"
#include "base/platform/system_facts.h"
#include "base/qlm/library_manager.h"
#include "base/util/ptree_json.h"
#include "quayforge/sdk/aiengine/ai_engine_util_manager.h"
#include "quayforge/sdk/asr/asr_util_manager.h"
#include "quayforge/sdk/pluginsystem/plugin_system_sdk_adapter.h"
#include "quayforge/sdk/pluginsystem/sdk_plugin_system.h"
#include "quayforge/user/user_center.h"
#include "standins/kernel/kernel_engine.h"
#include "tests/quayforge_sdk/sdk_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the host and the kernel's subscribers were told, in order.
struct Seen {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> host_events;
    std::vector<std::pair<int, std::string>> plugin_events;
    std::map<std::int64_t, std::vector<std::string>> ocr;  // cookie -> JSON texts delivered
    std::vector<std::string> speech;

    bool has_host(int type, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& e : host_events) {
            if (e.first == type && e.second == text) return true;
        }
        return false;
    }
    int plugin_count(int id, const std::string& plugin) {
        std::lock_guard<std::mutex> lock(mutex);
        int count = 0;
        for (auto& e : plugin_events) count += e.first == id && e.second == plugin;
        return count;
    }
};

Seen& seen() {
    static Seen s;
    return s;
}

void on_host_event(int type, const char* text, int length) {
    std::lock_guard<std::mutex> lock(seen().mutex);
    seen().host_events.emplace_back(type, std::string(text, static_cast<std::size_t>(length)));
}

void on_ocr(std::int64_t cookie, int error, const char* json) {
    std::lock_guard<std::mutex> lock(seen().mutex);
    seen().ocr[cookie].push_back(std::to_string(error) + "|" + json);
}

class PluginEvents : public base::NotifyCenter {
public:
    BrowserCode qlm_plugin_event(int event_id, const boost::property_tree::ptree& data) override {
        std::lock_guard<std::mutex> lock(seen().mutex);
        seen().plugin_events.emplace_back(event_id, data.get<std::string>("id", ""));
        return 0;
    }
};

// A picture of the text in large black letters on white.
void render_png(const std::string& path, const std::string& text, int width = 900, int height = 160) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 56);
    cairo_move_to(cr, 30, 100);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

// Pids of our plugin host children serving that plugin.
std::vector<pid_t> host_pids(int plugin_id) {
    std::vector<pid_t> pids;
    const std::string wanted = "--plugin_id=" + std::to_string(plugin_id);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid() || state == "Z") continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find(wanted) != std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
}

class PluginSystemTest : public sdk_test::SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        {
            std::lock_guard<std::mutex> lock(seen().mutex);
            seen().host_events.clear();
            seen().plugin_events.clear();
            seen().ocr.clear();
            seen().speech.clear();
        }
        ::setenv(KERNEL_STANDIN_RECORD_ENV, box.file("kernel.record").c_str(), 1);
        base::set_common_event_callback(&on_host_event);
        store().put("application", "qlm_token", "e3b1d7a04c5f2e68");
        auto manager = utility::get_library_manager();
        ASSERT_TRUE(manager);
        (void)manager->unregister_library(base::platform::kLibraryQlm);
        ASSERT_EQ(0, manager->register_library(base::platform::kLibraryQlm, QLM_LIBRARY_FILE));
        events = boost::make_shared<PluginEvents>();
        base::NotifyCenter::register_event(base::NOTIFY_QLM_PLUGIN_EVENT, events);
    }
    void TearDown() override {
        if (g_object_user_center.get()) g_object_user_center.uninitialize();
        g_object_aiengine_manager.uninitialize();
        g_object_plugin_system_sdk_adapter.uninitialize();
        base::NotifyCenter::unregister(base::NOTIFY_QLM_PLUGIN_EVENT, events);
        base::set_common_event_callback(nullptr);
        ::unsetenv(KERNEL_STANDIN_RECORD_ENV);
        SdkFixture::TearDown();
    }

    // The adapter started through its holder, with every plugin host loaded.
    void start_all() {
        ASSERT_EQ(0, g_object_plugin_system_sdk_adapter.initialize());
        for (const char* id : {"1000", "1003", "1004"}) {
            ASSERT_TRUE(testkit::wait_until([&] { return seen().plugin_count(2, id) >= 1; }, 20s)) << id;
        }
    }

    std::vector<std::string> agent_lines(const std::string& needle) const {
        std::vector<std::string> found;
        std::ifstream file(box.file("agent.log"));
        for (std::string line; std::getline(file, line);) {
            if (line.find(needle) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    boost::shared_ptr<PluginEvents> events;
};

TEST_F(PluginSystemTest, InitJsonHoldsTheKeysInOrderWithSettingsAndDefaults) {
    store().put("system_limit", "qlm_max_crash_count_to_close_remote_process", "2");
    const auto tree = base::util::convert_string_to_ptree(sdk::PluginSystemSdkAdapter::build_init_json());
    std::vector<std::string> keys;
    for (const auto& child : tree) keys.push_back(child.first);
    const std::vector<std::string> expected = {"app_cache_dir",
                                               "tmp_dir",
                                               "res_dir",
                                               "crash_report_url",
                                               "enable_remote_process",
                                               "enable_close_remote_process",
                                               "max_crash_count_to_close_remote_process",
                                               "max_crash_count_to_disable_report",
                                               "enable_p2p_download_callback_radio",
                                               "enable_plugin_update"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(tree.get<std::string>("max_crash_count_to_close_remote_process"), "2");
    EXPECT_EQ(tree.get<std::string>("max_crash_count_to_disable_report"), "3");
    EXPECT_EQ(tree.get<std::string>("enable_p2p_download_callback_radio"), "10000");
    EXPECT_EQ(tree.get<std::string>("enable_remote_process"), "true");
}

TEST_F(PluginSystemTest, ConfigurationGivenBeforeTheStartIsReplayedThenTheProxy) {
    auto adapter = boost::make_shared<sdk::PluginSystemSdkAdapter>();
    EXPECT_EQ(5, adapter->set_common_param("{\"channel\":\"test\",\"sys_version\":\"9.9\"}"));
    EXPECT_EQ(5, adapter->set_proxy(1, "127.0.0.1", 3128, "user", "secret"));
    ASSERT_EQ(0, adapter->initialize());
    ASSERT_TRUE(testkit::wait_until([&] { return agent_lines("qlm::set_common_param keys=").size() >= 2; }, 20s));
    auto lines = agent_lines("qlm::set_common_param keys=");
    EXPECT_NE(lines[0].find("keys=channel,sys_version,devuid"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("keys=proxy_type,proxy_port,proxy_user,proxy_password,proxy_host"), std::string::npos)
        << lines[1];
    EXPECT_TRUE(agent_lines("secret").empty()) << "the proxy password is never logged";
    // Once started, configuration goes straight through.
    EXPECT_EQ(0, adapter->set_common_param("{\"channel\":\"again\"}"));
    EXPECT_EQ(0, adapter->member_ship_change(2));
    ASSERT_TRUE(testkit::wait_until([&] { return !agent_lines("keys=vip_flag").empty(); }));
    EXPECT_EQ(0, adapter->uninitialize());
    EXPECT_EQ(5, adapter->set_proxy(0, "", 0, "", "")) << "uninitialised again";
}

TEST_F(PluginSystemTest, LoginNeedsTheShippedTokenAndTheUserCentre) {
    auto adapter = boost::make_shared<sdk::PluginSystemSdkAdapter>();
    EXPECT_EQ(7, adapter->init_internal_state("", "/tmp/u"));
    EXPECT_EQ(7, adapter->init_internal_state("{\"uk\":\"1\"}", ""));
    EXPECT_EQ(5, adapter->init_internal_state("{\"uk\":\"1\"}", "/tmp/u")) << "no user centre yet";

    ASSERT_EQ(0, g_object_user_center.initialize());
    start_all();
    EXPECT_EQ(0, adapter->init_internal_state("{\"uk\":\"1\"}", box.file("user")));
    ASSERT_TRUE(testkit::wait_until([&] { return agent_lines("qlm::plugin system login").size() == 1; }));
    EXPECT_EQ(0, adapter->clear_internal_state());
    // Without the token of the shipped defaults nobody signs in: there is no built-in one.
    store().erase("application", "qlm_token");
    EXPECT_EQ(7, adapter->init_internal_state("{\"uk\":\"1\"}", box.file("user")));
    EXPECT_TRUE(agent_lines("e3b1d7a04c5f2e68").empty()) << "the token is never logged";
    ASSERT_TRUE(testkit::wait_until([&] { return agent_lines("qlm::plugin system logout").size() == 1; }));
    EXPECT_EQ(agent_lines("qlm::plugin system login").size(), 1u);
}

TEST_F(PluginSystemTest, BadTextsAreRefusedAndLeaveTheLibraryAsItWas) {
    start_all();
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    struct Case {
        const char* name;
        std::function<BrowserCode()> call;
        BrowserCode expected;
    };
    const Case cases[] = {
        {"common parameters not JSON", [] { return sdk::dl_plugin_sdk_set_common_param("{\"a\":"); }, 7},
        {"common parameters an array", [] { return sdk::dl_plugin_sdk_set_common_param("[1,2]"); }, 7},
        {"common parameters too deep", [&] { return sdk::dl_plugin_sdk_set_common_param(deep.c_str()); }, 7},
        {"common parameters null", [] { return sdk::dl_plugin_sdk_set_common_param(nullptr); }, 7},
        {"login with a number for the folder",
         [] { return sdk::dl_plugin_sdk_login("{\"user_cache_dir\":5,\"plugin_system_token\":\"t\"}"); }, 7},
        {"login without a token", [] { return sdk::dl_plugin_sdk_login("{\"user_cache_dir\":\"/u\"}"); }, 7},
        {"login null", [] { return sdk::dl_plugin_sdk_login(nullptr); }, 7},
        {"second init", [] { return sdk::dl_plugin_sdk_init("{\"app_cache_dir\":\"/x\"}", nullptr, nullptr, nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_TRUE(agent_lines("qlm::plugin system login").empty());
    // Still started and serving.
    EXPECT_EQ(0, sdk::dl_plugin_sdk_set_common_param("{\"vip_flag\":\"1\"}"));
    EXPECT_NE(sdk::get_plugin_service<plugin::AIEngineManager>(1003), nullptr);
}

TEST_F(PluginSystemTest, HostEventsAndSubscribersFollowThePluginHosts) {
    start_all();
    // Library events 0 and 1 reach the host as 24 and 25; others only the subscribers.
    sdk::static_common_event_callback(0, "{\"id\":7}\0tail", 13);
    sdk::static_common_event_callback(5, "{\"id\":8}", 8);
    ASSERT_TRUE(testkit::wait_until([] { return seen().has_host(24, "{\"id\":7}"); }));
    ASSERT_TRUE(testkit::wait_until([] { return seen().plugin_count(5, "8") == 1; }));
    EXPECT_FALSE(seen().has_host(29, "{\"id\":8}"));

    // The P2P host dies: event 1 with its id, host event 25, and it is started again.
    auto pids = host_pids(1000);
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(0, ::kill(pids[0], SIGKILL));
    ASSERT_TRUE(testkit::wait_until([] { return seen().has_host(25, "{\"id\":1000}"); }, 20s));
    EXPECT_TRUE(testkit::wait_until([] { return seen().plugin_count(1, "1000") == 1; }));
    EXPECT_TRUE(testkit::wait_until([] { return seen().plugin_count(2, "1000") == 2; }, 20s)) << "loaded again";
    EXPECT_EQ(seen().plugin_count(1, "1003"), 0);
}

TEST_F(PluginSystemTest, AHostThatCrashesTooOftenIsClosedWithEvent0) {
    store().put("system_limit", "qlm_max_crash_count_to_close_remote_process", "2");
    start_all();
    for (int crash = 1; crash <= 2; ++crash) {
        auto pids = host_pids(1003);
        ASSERT_EQ(pids.size(), 1u) << "crash " << crash;
        ASSERT_EQ(0, ::kill(pids[0], SIGKILL));
        ASSERT_TRUE(testkit::wait_until([&] { return seen().plugin_count(1, "1003") == crash; }, 20s));
        if (crash == 1) {
            ASSERT_TRUE(testkit::wait_until([] { return seen().plugin_count(2, "1003") == 2; }, 20s));
        }
    }
    // The second crash reaches the limit: closed (event 0, host event 24), not started again.
    ASSERT_TRUE(testkit::wait_until([] { return seen().has_host(24, "{\"id\":1003}"); }, 20s));
    EXPECT_EQ(seen().plugin_count(0, "1003"), 1);
    EXPECT_TRUE(host_pids(1003).empty());
    EXPECT_EQ(sdk::get_plugin_service<plugin::AIEngineManager>(1003), nullptr);
    std::int64_t cookie = 0;
    const std::string image = box.write("x.png", "x");
    EXPECT_EQ(5, boost::make_shared<sdk::AIEngineUtilManager>()->aiengine_ocr(image.c_str(), false, false, &cookie,
                                                                               &on_ocr));
    EXPECT_NE(sdk::get_plugin_service<plugin::AsrManager>(1004), nullptr) << "the other hosts keep running";
}

TEST_F(PluginSystemTest, OnASystemWithoutThePluginSystemEveryOperationAnswers0) {
    box.write("root/etc/os-release", "VERSION_ID=\"10.14\"\n");
    base::platform::set_system_facts_root(box.file("root"));
    auto adapter = boost::make_shared<sdk::PluginSystemSdkAdapter>();
    EXPECT_EQ(0, adapter->initialize());
    EXPECT_EQ(0, adapter->set_common_param("{}"));
    EXPECT_EQ(0, adapter->set_proxy(1, "h", 1, "u", "p"));
    EXPECT_EQ(0, adapter->member_ship_change(1));
    EXPECT_EQ(0, adapter->init_internal_state("", ""));
    EXPECT_EQ(0, adapter->clear_internal_state());
    EXPECT_EQ(0, adapter->on_qlm_plugin_event(1, "{}"));
    EXPECT_EQ(0, adapter->uninitialize());
    base::platform::set_system_facts_root("");
    EXPECT_EQ(5, sdk::dl_plugin_sdk_set_common_param("{}")) << "the library was never started";
    EXPECT_TRUE(host_pids(1000).empty());
}

TEST_F(PluginSystemTest, ServicesCarryTheirOwnTypesAndTheP2pPositions) {
    start_all();
    EXPECT_NE(sdk::get_plugin_service<plugin::P2pManager>(1000), nullptr);
    EXPECT_EQ(sdk::get_plugin_service<plugin::P2pManager>(1003), nullptr) << "another type counts as missing";
    EXPECT_EQ(sdk::get_plugin_service<plugin::AIEngineManager>(1004), nullptr);
    EXPECT_EQ(sdk::get_plugin_service<plugin::AsrManager>(77), nullptr);

    // Positions in the virtual table as callers address them (Itanium: offset + 1).
    auto position = [](auto member) {
        std::uintptr_t raw = 0;
        std::memcpy(&raw, &member, sizeof raw);
        return static_cast<int>((raw - 1) / sizeof(void*));
    };
    using M = plugin::P2pManager;
    EXPECT_EQ(position(&M::set_kernel_init_success), 2);
    EXPECT_EQ(position(&M::lirrap2p_init), 3);
    EXPECT_EQ(position(&M::lirrap2p_create_p2sp_task), 4);
    EXPECT_EQ(position(&M::lirrap2p_control_task), 5);
    EXPECT_EQ(position(&M::lirrap2p_get_tasks_info), 6);
    EXPECT_EQ(position(&M::lirrap2p_set_param), 7);
    EXPECT_EQ(position(&M::lirrap2p_set_task_param), 8);
    EXPECT_EQ(position(&M::lirrap2p_get_param), 11);
    EXPECT_EQ(position(&M::lirrap2p_add_rapid_upload_file), 13);
    EXPECT_EQ(position(&M::lirrap2p_unit), 14);
    EXPECT_EQ(position(&M::lirrap2p_get_sdk_version), 15);
    EXPECT_EQ(position(&M::lirrap2p_get_speed_limit), 16);
    EXPECT_EQ(position(&M::lirrap2p_get_httpserver_port), 17);
    EXPECT_EQ(position(&M::lirrap2p_load_tessik_func), 29);
    EXPECT_EQ(position(&M::lirrap2p_load_tessik_release_tessik), 30);
    EXPECT_EQ(position(&M::lirrap2p_ping), 32);

    // The engine in the P2P host is libkernel: parameters go in and come back.
    auto* p2p = sdk::get_plugin_service<plugin::P2pManager>(1000);
    ASSERT_NE(p2p, nullptr);
    p2p->lirrap2p_set_param(31, "extra");
    char* buffer = nullptr;
    std::int32_t length = 0;
    p2p->lirrap2p_get_param(31, &buffer, &length);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "extra");
    ASSERT_NE(p2p->lirrap2p_get_sdk_version(), nullptr);
    EXPECT_STREQ(p2p->lirrap2p_get_sdk_version(), "3.12.0.8");
    EXPECT_EQ(p2p->lirrap2p_get_httpserver_port(), 0) << "libkernel serves no port";
    std::ifstream record(box.file("kernel.record"));
    std::string line;
    std::getline(record, line);
    EXPECT_EQ(line, "31 5:extra");

    // What libkernel does not offer answers as an engine that is not running.
    static std::atomic<int> api_code{1};
    _st_P2P_Create create{"", "/tmp/x", "/x", false, 10, {0, 0, 0, 0, 0}, "{}"};
    p2p->lirrap2p_create_p2sp_task(
        &create, [](_AsyncResult* result, std::uint64_t) { api_code = result->api_code; }, nullptr, 42);
    EXPECT_TRUE(testkit::wait_until([] { return api_code.load() == Api_Error_Not_Running; }));
    EXPECT_EQ(p2p->lirrap2p_load_tessik_func(), 0);
    static std::atomic<std::uint64_t> pong{0};
    p2p->lirrap2p_ping(77, [](std::uint64_t seq, void*) { pong = seq; }, nullptr);
    EXPECT_TRUE(testkit::wait_until([] { return pong.load() == 77; }));
}

// Answers of the forwarded task calls, by what the caller gave as user data.
struct TaskAnswers {
    std::mutex mutex;
    std::map<std::int64_t, std::string> by_context;
    void put(std::int64_t context, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        by_context[context] += text;
    }
    std::string get(std::int64_t context) {
        std::lock_guard<std::mutex> lock(mutex);
        return by_context[context];
    }
};
TaskAnswers& task_answers() {
    static TaskAnswers answers;
    return answers;
}

TEST_F(PluginSystemTest, TaskCallsReachAnEngineThatHasThemAndTheAnswersComeBack) {
    // The library, its host and an engine with task functions in a folder of their own.
    const fs::path folder = box.file("engine");
    fs::create_directories(folder);
    fs::copy_file(QLM_LIBRARY_FILE, folder / "libqlm.so");
    fs::copy_file(QLM_HOST_FILE, folder / "qlm_plugin_host");
    fs::copy_file(FAKE_P2P_ENGINE_FILE, folder / "libkernel.so");
    auto manager = utility::get_library_manager();
    (void)manager->unregister_library(base::platform::kLibraryQlm);
    ASSERT_EQ(0, manager->register_library(base::platform::kLibraryQlm, (folder / "libqlm.so").string()));
    start_all();
    auto* p2p = sdk::get_plugin_service<plugin::P2pManager>(1000);
    ASSERT_NE(p2p, nullptr);
    p2p->set_get_task_info_callback([](_AsyncResult* result, _st_TaskInfo* info) {
        task_answers().put(result->context, "later:" + std::to_string(info->finished_size) + ";");
    });
    _st_P2P_Create create{"", "/tmp/x", "/x", false, 10, {0, 0, 0, 0, 0}, "{}"};
    p2p->lirrap2p_create_p2sp_task(
        &create,
        [](_AsyncResult* result, std::uint64_t task) {
            task_answers().put(result->context, "created:" + std::to_string(result->api_code) + ":" +
                                                    std::to_string(task) + ";");
        },
        nullptr, 42);
    p2p->lirrap2p_control_task(
        4242, Task_Pause,
        [](_AsyncResult* result) {
            task_answers().put(result->context, "control:" + std::to_string(result->p2p_code) + ";");
        },
        43);
    p2p->lirrap2p_get_tasks_info(
        7,
        [](_AsyncResult* result, _st_TaskInfo* info) {
            task_answers().put(result->context, std::string("info:") + info->name + ":" +
                                                    std::to_string(info->finished_size) + ":" + result->extend_info +
                                                    ";");
        },
        44);
    EXPECT_TRUE(testkit::wait_until([] { return task_answers().get(42) == "created:0:4242;later:42420;"; }))
        << task_answers().get(42);
    EXPECT_TRUE(testkit::wait_until([] { return task_answers().get(43) == "control:1;"; })) << task_answers().get(43);
    EXPECT_TRUE(testkit::wait_until([] { return task_answers().get(44) == "info:fake:70:extra;"; }))
        << task_answers().get(44);
    // A refused creation is answered as the engine answered it.
    _st_P2P_Create relative{"", "x", "/x", false, 10, {0, 0, 0, 0, 0}, "{}"};
    p2p->lirrap2p_create_p2sp_task(
        &relative,
        [](_AsyncResult* result, std::uint64_t task) {
            task_answers().put(result->context, "created:" + std::to_string(result->api_code) + ":" +
                                                    std::to_string(task) + ";");
        },
        nullptr, 45);
    EXPECT_TRUE(testkit::wait_until([] { return task_answers().get(45) == "created:-2:0;"; })) << task_answers().get(45);
}

TEST_F(PluginSystemTest, TwoOcrRequestsAtOnceEachReachTheirCaller) {
    start_all();
    ASSERT_EQ(0, g_object_aiengine_manager.initialize());
    auto ocr = g_object_aiengine_manager.get();
    const std::string first = box.file("first.png");
    const std::string second = box.file("second.png");
    render_png(first, "QUICK BROWN FOX");
    render_png(second, "LAZY DOG 2024");
    std::int64_t cookie_a = 0, cookie_b = 0;
    ASSERT_EQ(0, ocr->aiengine_ocr(first.c_str(), true, false, &cookie_a, &on_ocr));
    ASSERT_EQ(0, ocr->aiengine_ocr(second.c_str(), false, false, &cookie_b, &on_ocr));
    EXPECT_NE(cookie_a, cookie_b);
    ASSERT_TRUE(testkit::wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(seen().mutex);
            return seen().ocr.count(cookie_a) && seen().ocr.count(cookie_b);
        },
        60s));
    std::lock_guard<std::mutex> lock(seen().mutex);
    ASSERT_EQ(seen().ocr[cookie_a].size(), 1u);
    ASSERT_EQ(seen().ocr[cookie_b].size(), 1u);
    const std::string a = seen().ocr[cookie_a][0];
    const std::string b = seen().ocr[cookie_b][0];
    EXPECT_EQ(a.rfind("0|{\"ocr_result\":[{\"text\":", 0), 0u) << a;
    EXPECT_NE(a.find("QUICK BROWN FOX"), std::string::npos) << a;
    EXPECT_NE(b.find("LAZY DOG 2024"), std::string::npos) << b;
    EXPECT_NE(a.find("\"top_left\":{\"x\":"), std::string::npos) << a;
    EXPECT_EQ(a.find("LAZY"), std::string::npos) << "each result under its own cookie";
    // Neither the path nor the text in the log.
    EXPECT_TRUE(agent_lines("QUICK").empty());
    EXPECT_TRUE(agent_lines("first.png").empty());
}

TEST_F(PluginSystemTest, BadOcrInputAnswersItsCodeAndNeverLeavesACallerWaiting) {
    auto ocr = boost::make_shared<sdk::AIEngineUtilManager>();
    std::int64_t cookie = 0;
    EXPECT_EQ(7, ocr->aiengine_ocr(nullptr, false, false, &cookie, &on_ocr));
    EXPECT_EQ(7, ocr->aiengine_ocr("/x.png", false, false, nullptr, &on_ocr));
    EXPECT_EQ(7, ocr->aiengine_ocr("/x.png", false, false, &cookie, nullptr));
    EXPECT_EQ(5, ocr->aiengine_ocr(box.file("none.png").c_str(), false, false, &cookie, &on_ocr))
        << "no plugin system started";

    start_all();
    EXPECT_EQ(7, ocr->aiengine_ocr(box.file("none.png").c_str(), false, false, &cookie, &on_ocr));
    EXPECT_EQ(agent_lines("ocr_image_not_exist").size(), 1u);
    EXPECT_TRUE(agent_lines("none.png").empty());

    // A file that is no picture: the caller hears back with no boxes.
    const std::string text_file = box.write("notes.png", "not a picture");
    ASSERT_EQ(0, ocr->aiengine_ocr(text_file.c_str(), false, false, &cookie, &on_ocr));
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(seen().mutex);
        return seen().ocr.count(cookie) > 0;
    }, 30s));
    EXPECT_EQ(seen().ocr[cookie][0], "0|{\"ocr_result\":\"\"}\n");
    EXPECT_EQ(agent_lines("error_code=2").size(), 1u);

    // The OCR host dies mid-request: the caller still hears back once, and the host returns.
    const std::string big = box.file("big.png");
    render_png(big, "SLOW TEXT", 4000, 3000);
    std::int64_t slow = 0;
    ASSERT_EQ(0, ocr->aiengine_ocr(big.c_str(), false, false, &slow, &on_ocr));
    auto pids = host_pids(1003);
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGKILL);
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(seen().mutex);
        return seen().ocr.count(slow) > 0;
    }, 30s));
    EXPECT_TRUE(testkit::wait_until([] { return seen().has_host(25, "{\"id\":1003}"); }, 20s));
    EXPECT_TRUE(testkit::wait_until([] { return seen().plugin_count(2, "1003") == 2; }, 20s));
    std::lock_guard<std::mutex> lock(seen().mutex);
    EXPECT_EQ(seen().ocr[slow].size(), 1u);
}

TEST_F(PluginSystemTest, ConvertedResultsFollowTheBoxes) {
    aiengine::OcrResult result;
    aiengine::OcrBox box;
    for (int i = 0; i < 4; ++i) box.points[i] = {i, 10 * i};
    result.boxes = {box, box, box};
    result.texts = {"ab", "cde"};
    std::string json;
    std::uint64_t length = 9;
    ASSERT_EQ(0, sdk::AIEngineUtilManager::convert_ocr_result(&result, json, length));
    EXPECT_EQ(length, 5u);
    EXPECT_NE(json.find("{\"text\":\"\",\"top_left\":{\"x\":\"0\",\"y\":\"0\"},\"top_right\":{\"x\":\"1\",\"y\":\"10\"},"
                        "\"bottom_left\":{\"x\":\"3\",\"y\":\"30\"},\"bottom_right\":{\"x\":\"2\",\"y\":\"20\"}}]"),
              std::string::npos)
        << json;
    result.boxes.clear();
    ASSERT_EQ(0, sdk::AIEngineUtilManager::convert_ocr_result(&result, json, length));
    EXPECT_EQ(json, "{\"ocr_result\":\"\"}\n");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(7, sdk::AIEngineUtilManager::convert_ocr_result(nullptr, json, length));
}

TEST_F(PluginSystemTest, SpeechIsUnavailableAndLateNotificationsAreDropped) {
    sdk::AsrUtilManager asr;
    auto keep = [](int type, int code, const std::string& text) {
        std::lock_guard<std::mutex> lock(seen().mutex);
        seen().speech.push_back(std::to_string(type) + "," + std::to_string(code) + "," + text);
    };
    EXPECT_EQ(5, asr.asr_init(keep)) << "no plugin system";
    start_all();
    ASSERT_EQ(0, asr.asr_init(keep));
    EXPECT_EQ(1, asr.asr_start("{}"));
    ASSERT_TRUE(testkit::wait_until([] {
        std::lock_guard<std::mutex> lock(seen().mutex);
        return !seen().speech.empty();
    }));
    EXPECT_EQ(seen().speech[0], "0,0,unavailable");
    EXPECT_EQ(0, asr.asr_stop());
    EXPECT_EQ(0, asr.asr_uninit());
    sdk::AsrUtilManager::on_asr_callback(plugin::SPEECHCAPTUREEVENT_SUCC, "late");
    {
        std::lock_guard<std::mutex> lock(seen().mutex);
        EXPECT_EQ(seen().speech.size(), 1u);
    }

    // The speech host dies: it is started again and answers as before.
    auto pids = host_pids(1004);
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(0, ::kill(pids[0], SIGKILL));
    ASSERT_TRUE(testkit::wait_until([] { return seen().plugin_count(2, "1004") == 2; }, 20s));
    ASSERT_EQ(0, asr.asr_init(keep));
    EXPECT_EQ(1, asr.asr_start("{}"));
    EXPECT_TRUE(testkit::wait_until([] {
        std::lock_guard<std::mutex> lock(seen().mutex);
        return seen().speech.size() == 2;
    }));
    EXPECT_EQ(0, asr.asr_uninit());
}

TEST_F(PluginSystemTest, OfflineBundlesAndAMissingLibrary) {
    start_all();
    auto adapter = g_object_plugin_system_sdk_adapter.get();
    std::string path;
    EXPECT_EQ(2, adapter->get_offline_bundle_path(7, path));
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(7, adapter->get_offline_bundle_path(-1, path));
    const std::string bundle = base::platform::get_res_file_path() + "offline_bundle/7";
    fs::create_directories(bundle);
    EXPECT_EQ(0, adapter->get_offline_bundle_path(7, path));
    EXPECT_EQ(path, bundle);
    fs::remove_all(base::platform::get_res_file_path() + "offline_bundle");

    g_object_plugin_system_sdk_adapter.uninitialize();
    auto manager = utility::get_library_manager();
    (void)manager->unregister_library(base::platform::kLibraryQlm);
    EXPECT_EQ(1, sdk::dl_plugin_sdk_init("{}", nullptr, nullptr, nullptr));
    EXPECT_EQ(1, sdk::dl_plugin_sdk_logout());
    EXPECT_EQ(nullptr, sdk::get_plugin_service<plugin::P2pManager>(1000));
    auto lone = boost::make_shared<sdk::PluginSystemSdkAdapter>();
    EXPECT_EQ(1, lone->async_init_system(sdk::PluginSystemSdkAdapter::build_init_json()));
    EXPECT_EQ(agent_lines("op=plugin_system@#type=initialize_failed@#count=1").size(), 1u);
}

}  // namespace
