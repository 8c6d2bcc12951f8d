// Start-up, shutdown, login state and configuration exports of the kernel library.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/exit_manager.h"
#include "base/internal_log.h"
#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/notify_center.h"
#include "base/platform/app_folders.h"
#include "base/platform/mount_notify.h"
#include "base/platform/platform_library.h"
#include "base/platform/system_facts.h"
#include "base/platform/user_folders.h"
#include "base/sdk/sdk_kallun.h"
#include "base/util/url_encoding.h"
#include "base/qlm/library_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/personal_setting_manager.h"
#include "base/util/host_text.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/kallun_config_manager.h"
#include "quayforge/core/kernel_utility.h"
#include "quayforge/core/manager_order.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/core/video_ipc_bridge.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/filelist/personal/personal_file_list_manager.h"
#include "quayforge/filelist/personal/personal_file_list_manager_holder.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"
#include "quayforge/productswitch/product_switch_manager.h"
#include "quayforge/sdk/pluginsystem/plugin_system_sdk_adapter.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace {

std::atomic<bool> g_is_local_player_mode{false};
std::atomic<quayforge_exit_finished_callback> g_object_exit_finished_callback{nullptr};

// Keeps the first failing code of a sequence, so the host learns which step went wrong
// rather than only the last step's answer.
struct FirstFailure {
    BrowserCode code = 0;
    bool failed = false;
    void take(BrowserCode step) {
        if (!failed && step != 0) {
            code = step;
            failed = true;
        }
        if (!failed) code = step;
    }
};

// Connect, low-speed and total time-outs of every channel.
void set_http_timeouts() {
    auto engine = utility::get_http_engine();
    if (!engine) return;
    int32_t idle_timeout = 60;
    (void)base::util::get_app_setting_value_by_key("system_limit", "net_transfer_idle_timeout", idle_timeout);
    (void)engine->set_timeout(10, idle_timeout, 30000);
}

BrowserCode global_init_normal(quayforge_log_callback log_callback, quayforge_event_callback event_callback,
                               const char* command_line) {
    using quayforge::Order;
    g_is_local_player_mode = false;
    if (log_callback == nullptr || event_callback == nullptr) return 7;
    base::platform::refresh_storefront_data_async();
    set_internal_log_callback(reinterpret_cast<LogCallback>(log_callback));
    base::set_common_event_callback(event_callback);
    std::string original_path;
    if (base::platform::get_original_app_path_if_translocated(original_path)) {
        const int error = quayforge::remove_quarantine_attribute(original_path);
        if (error != 0) {
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "failed to remove quarantine attribute from translocated app %s, errno=%d",
                         original_path.c_str(), error);
        }
    }
    if (!BASE_CHECK(base::messageloop::initialize())) return 5;
    const std::string cache_dir = base::platform::get_app_cache_data_dir();
    if (!BASE_CHECK(!cache_dir.empty())) return 5;
    (void)utility::create_dir(cache_dir);
    quayforge::run_order(Order::normal_start, 1, 3, cache_dir);
    BrowserCode code = weburl::weburlmanager_initialize();
    if (code != 0) {
        base::messageloop::uninitialize();
        return code;
    }
    code = filelist::personal_filelistmanager_initialize();
    if (code != 0) {
        base::messageloop::uninitialize();
        weburl::weburlmanager_uninitialize();
        return code;
    }
    quayforge::run_order(Order::normal_start, 4, 12, cache_dir);
    quayforge::run_order(Order::normal_start, 13, 16, cache_dir);
    if (auto libraries = utility::get_library_manager()) {
        (void)libraries->run_library(command_line == nullptr ? std::string() : std::string(command_line));
    }
    quayforge::run_order(Order::normal_start, 17, 40, cache_dir);
    set_http_timeouts();
    (void)sdk::KallunConfigManager().init_kallun(cache_dir, false);
    quayforge::run_order(Order::normal_start, 41, 50, cache_dir);
    base::util::check_app_version();
    const std::string cpu = base::util::url_encode(base::platform::get_cpu_type());
    const std::string version = base::platform::get_system_version();
    if (!cpu.empty() && !version.empty()) {
        const std::string line = "op=MacSystem@#type=info@#cpuinfo=" + cpu + "@#sysver=" + version;
        (void)sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), nullptr);
    }
    if (!base::platform::register_mount_notify()) return 5;
    (void)sdk::dl_video_mojo_ipc_sdk_initialize(1);
    return 0;
}

BrowserCode global_init_video_player(quayforge_log_callback log_callback, quayforge_event_callback event_callback,
                                     const char* command_line) {
    using quayforge::Order;
    g_is_local_player_mode = true;
    if (log_callback == nullptr || event_callback == nullptr) return 7;
    set_internal_log_callback(reinterpret_cast<LogCallback>(log_callback));
    base::set_common_event_callback(event_callback);
    if (!BASE_CHECK(base::messageloop::initialize())) return 5;
    const std::string cache_dir = base::platform::get_app_cache_data_dir();
    if (!BASE_CHECK(!cache_dir.empty())) return 5;
    (void)utility::create_dir(cache_dir);
    quayforge::run_order(Order::video_start, 1, 2, cache_dir);
    BrowserCode code = weburl::weburlmanager_initialize();
    if (code != 0) {
        base::messageloop::uninitialize();
        return code;
    }
    if (auto table = weburl::get_weburlmanager()) table->set_cid("0");
    quayforge::run_order(Order::video_start, 3, 3, cache_dir);
    quayforge::run_order(Order::video_start, 4, 4, cache_dir);
    base::qlm::LibraryManager::set_local_player_mode(true);
    quayforge::run_order(Order::video_start, 5, 5, cache_dir);
    if (auto libraries = utility::get_library_manager()) {
        (void)libraries->run_library(command_line == nullptr ? std::string() : std::string(command_line));
    }
    quayforge::run_order(Order::video_start, 6, 6, cache_dir);
    set_http_timeouts();
    quayforge::run_order(Order::video_start, 7, 8, cache_dir);
    (void)sdk::KallunConfigManager().init_kallun(cache_dir, true);
    BrowserCode result = 5;
    if (base::platform::register_mount_notify()) {
        (void)sdk::dl_video_mojo_ipc_sdk_initialize(2);
        result = 0;
    }
    quayforge::run_order(Order::video_start, 9, 11, cache_dir);
    return result;
}

void teardown_normal() {
    using quayforge::Order;
    quayforge::run_order(Order::normal_stop, 1, 1);
    (void)base::platform::unregister_mount_notify();
    set_internal_log_callback(nullptr);
    quayforge::run_order(Order::normal_stop, 2, 12);
    filelist::personal_filelistmanager_uninitialize();
    quayforge::run_order(Order::normal_stop, 13, 14);
    weburl::weburlmanager_uninitialize();
    quayforge::run_order(Order::normal_stop, 15, 21);
    (void)sdk::KallunConfigManager().uninit_kallun();
    quayforge::run_order(Order::normal_stop, 22, 52);
    base::messageloop::uninitialize();
}

void teardown_video_player() {
    using quayforge::Order;
    (void)base::platform::unregister_mount_notify();
    set_internal_log_callback(nullptr);
    base::set_common_event_callback(nullptr);
    quayforge::run_order(Order::video_stop, 1, 1);
    (void)sdk::KallunConfigManager().uninit_kallun();
    quayforge::run_order(Order::video_stop, 2, 3);
    weburl::weburlmanager_uninitialize();
    quayforge::run_order(Order::video_stop, 4, 9);
    sdk::dl_video_mojo_ipc_sdk_uninitialize();
    base::messageloop::uninitialize();
}

}  // namespace

namespace quayforge {
bool is_local_player_mode() { return g_is_local_player_mode.load(); }
}  // namespace quayforge

extern "C" {

int quayforge_global_init(quayforge_log_callback log_callback, quayforge_event_callback event_callback,
                          const char* command_line) {
    // A start after a finished shutdown in the same process begins a fresh cycle.
    auto exit_manager = base::ExitManager::get_instance();
    if (exit_manager && !exit_manager->restart()) return 5;
    if (quayforge::is_local_player_init_mode(command_line)) {
        return global_init_video_player(log_callback, event_callback, command_line);
    }
    return global_init_normal(log_callback, event_callback, command_line);
}

int quayforge_global_uninit(quayforge_exit_finished_callback callback) {
    if (callback != nullptr) g_object_exit_finished_callback = callback;
    (void)quayforge_clear_internel_login_state(1, 0);
    sdk::dl_video_mojo_ipc_sdk_uninitialize();
    if (auto exit_manager = base::ExitManager::get_instance()) exit_manager->exit();
    return 0;
}

int quayforge_global_uninit_internal(void) {
    if (g_is_local_player_mode) {
        teardown_video_player();
    } else {
        teardown_normal();
    }
    // One exchange, so a callback emptied by the host meanwhile is never called.
    if (quayforge_exit_finished_callback callback = g_object_exit_finished_callback.exchange(nullptr)) {
        callback(1);
    }
    g_is_local_player_mode = false;
    return 0;
}

int quayforge_electron_begin_uninit(void) {
    g_object_exit_finished_callback = nullptr;
    return 0;
}

int quayforge_free(char* buffer) {
    delete[] buffer;
    return 0;
}

int quayforge_get_cmdline(char* text, int length) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Enter quayforge_get_cmdline, params: {cmd_line_in: %s; length: %d}",
                 (text == nullptr || *text == '\0') ? "null" : text, length);
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Return value of quayforge_get_cmdline: %d", 8);
    return 8;
}

const char* quayforge_get_version(void) { return "1.3.6.45"; }

int quayforge_set_login_state(const char* json) {
    bool check_old = true;
    (void)base::util::get_app_setting_value_by_key("system_limit", "enable_old_login_check", check_old);
    const bool signed_in = check_old ? utility::is_login() : utility::is_need_clear_login_state(json);
    bool cleared_for_new = false;
    if (signed_in) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_set_login_state warning, already login");
        (void)quayforge_clear_internel_login_state(0, 1);
        cleared_for_new = true;
    }
    if (!BASE_CHECK(json != nullptr)) return 7;

    FirstFailure result;
    std::string cache_dir;
    auto table = weburl::get_weburlmanager();
    if (table) {
        const BrowserCode table_code = table->init_internal_state(json);
        result.take(table_code);
        (void)table->get_personal_cache_dir(cache_dir);
        if (table_code == 0) (void)sdk::KallunConfigManager().set_login_state();
        if (result.failed && cleared_for_new) {
            // A refused login after another user's leaves nothing of that user behind.
            (void)table->clear_internal_state_task();
            cache_dir.clear();
        }
    } else {
        result.take(5);
    }
    if (cache_dir.empty()) return 7;

    if (auto personal = utility::get_personal_setting_manager()) {
        result.take(personal->load_user_config(cache_dir, base::platform::get_current_librray_path()));
    }
    if (auto center = utility::get_user_center()) result.take(center->init_internal_state("0"));
    if (auto plugins = g_object_plugin_system_sdk_adapter.get()) (void)plugins->init_internal_state(json, cache_dir);
    // The peer-to-peer engine's common parameters for this session; its load-mode choice and
    // start join here once its manager offers them.
    if (utility::get_lirra_p2p_manager()) (void)utility::update_p2p_common_param();
    if (auto files = get_personal_filelistmanager()) result.take(files->init_internal_state(cache_dir));
    if (auto switches = utility::get_product_switch_manager()) (void)switches->init_internal_state();
    if (auto upload = g_object_upload_sdk_adapter.get()) (void)upload->set_login_state(json);
    base::NotifyCenter::notify_init_internal();
    return result.code;
}

int quayforge_clear_login_state(void) { return quayforge_clear_internel_login_state(0, 0); }

int quayforge_clear_internel_login_state(int for_exit, int keep_login_param) {
    (void)for_exit;
    // The personal file list sets the first answer: 5 when it does not run.
    BrowserCode result = 5;
    if (auto plugins = g_object_plugin_system_sdk_adapter.get()) (void)plugins->clear_internal_state();
    if (auto files = get_personal_filelistmanager()) result = files->clear_internal_state();
    if (auto switches = utility::get_product_switch_manager()) (void)switches->clear_internal_state();
    if (auto center = utility::get_user_center()) result = center->clear_internal_state();
    if (auto personal = utility::get_personal_setting_manager()) {
        result = personal->commit_to_file();
        personal->clear_user_config();
    }
    if (auto app = utility::get_app_setting_manager()) result = app->commit_to_file();
    if (auto table = weburl::get_weburlmanager()) {
        // Cleared here and now rather than on the network loop, so a later login's fields
        // can never be wiped by a clear that was still queued.
        result = keep_login_param ? table->clear_init_param() : table->clear_internal_state_task();
    }
    (void)sdk::KallunConfigManager().clear_login_state();
    if (auto upload = g_object_upload_sdk_adapter.get()) (void)upload->clear_login_state();
    base::NotifyCenter::notify_clear_internal();
    return result;
}

int quayforge_set_config(int option, const char* json) {
    if (!BASE_CHECK(json != nullptr)) return 7;
    if (option != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_setopt invalid param = %d", option);
        return 7;
    }
    auto table = weburl::get_weburlmanager();
    BrowserCode code = table ? table->set_common_param(json) : 5;
    std::string user_agent;
    if (table) (void)table->get_user_agent(user_agent);
    std::string text = json;
    try {
        boost::property_tree::ptree tree;
        if (!base::util::read_json_bounded(text, tree)) throw std::invalid_argument("configuration json");
        std::string cuid;
        if (!tree.empty() && table && table->get_cuid(cuid) == 0 && !cuid.empty()) {
            tree.put("cuid", cuid);
            std::ostringstream out;
            boost::property_tree::write_json(out, tree, false);
            text = out.str();
        }
    } catch (const std::exception&) {
        // The configuration is not logged: it may hold proxy credentials.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_set_config json invalid");
    }
    if (auto plugins = g_object_plugin_system_sdk_adapter.get()) (void)plugins->set_common_param(text);
    // The sync engines take the text once their adapters are part of the kernel; the
    // telemetry agent reads it from the URL table.
    if (auto upload = g_object_upload_sdk_adapter.get(); upload && code == 0) (void)upload->set_ua(user_agent);
    if (code == 0) (void)sdk::KallunConfigManager().set_common_config();
    if (g_is_local_player_mode) {
        // The proxy lives only in memory: re-apply what the engine holds.
        int type = 0, port = 0, length = 0;
        if (char* host = quayforge_get_proxy(&type, &port, &length)) {
            (void)quayforge_set_proxy(type, host, port, "", "");
            (void)quayforge_free(host);
        }
    }
    return code;
}

int quayforge_load_local_login_info(void) { return 8; }

int quayforge_refresh_cache(int space_type, const char* cid) {
    if (!BASE_CHECK(cid != nullptr)) return 7;
    // The enterprise list does not run in this build: 5 for its spaces, unless the account's
    // refresh answers.
    BrowserCode result = 5;
    if (std::string(cid) == "0") {
        const auto files = boost::dynamic_pointer_cast<filelist::PersonalFileListManager>(get_personal_filelistmanager());
        if (files) result = files->refresh_cache_one_shot(space_type, filelist::kDiffManual);
    }
    if (auto center = utility::get_user_center()) result = center->refresh();
    return result;
}

int quayforge_refresh_by_type(int type) {
    if (!BASE_CHECK(type >= 1)) return 5;
    if (type == 8) {
        BASE_CHECK(false);  // no transfer manager in this build
        return 5;
    }
    auto center = utility::get_user_center();
    if (!center) return 1;
    return center->force_refresh_by_type(type);
}

}  // extern "C"
