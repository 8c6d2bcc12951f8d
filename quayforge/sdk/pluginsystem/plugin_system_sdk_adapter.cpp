#include "quayforge/sdk/pluginsystem/plugin_system_sdk_adapter.h"

#include <cstring>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/exit_manager.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/app_folders.h"
#include "base/platform/platform_library.h"
#include "base/platform/system_facts.h"
#include "base/sdk/sdk_kallun.h"
#include "base/util/cookie_domain.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "quayforge/sdk/pluginsystem/sdk_plugin_system.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

base::SafeRefcountObject<sdk::PluginSystemSdkAdapter> g_object_plugin_system_sdk_adapter;

namespace sdk {
namespace {

constexpr const char* kStatisticCategory = "user_statistic::opstat";
// Longest text taken from one library callback.
constexpr std::int32_t kMaxCallbackText = 1024 * 1024;

bool exiting() {
    const auto exit_manager = base::ExitManager::get_instance();
    return !exit_manager || exit_manager->is_exit();
}

// The library's text of the given length; empty for a null text or a length out of bounds.
std::string callback_text(const char* text, std::int32_t length) {
    if (text == nullptr || length <= 0 || length > kMaxCallbackText) return std::string();
    return std::string(text, static_cast<std::size_t>(length));
}

bool setting_bool(const char* key, bool fallback) {
    bool value = fallback;
    (void)base::util::get_app_setting_value_by_key("system_limit", key, value);
    return value;
}

std::int32_t setting_int(const char* key, std::int32_t fallback) {
    std::int32_t value = fallback;
    (void)base::util::get_app_setting_value_by_key("system_limit", key, value);
    return value;
}

}  // namespace

std::string PluginSystemSdkAdapter::build_init_json() {
    boost::property_tree::ptree tree;
    tree.put("app_cache_dir", base::platform::get_app_cache_data_dir());
    tree.put("tmp_dir", base::platform::get_app_tmp_dir());
    tree.put("res_dir", base::platform::get_res_file_path());
    tree.put("crash_report_url", base::util::get_report_plugin_crash_url());
    tree.put("enable_remote_process", setting_bool("qlm_enable_remote_process", true));
    tree.put("enable_close_remote_process", setting_bool("qlm_enable_close_remote_process", true));
    tree.put("max_crash_count_to_close_remote_process",
             setting_int("qlm_max_crash_count_to_close_remote_process", 5));
    tree.put("max_crash_count_to_disable_report", setting_int("qlm_max_crash_count_to_disable_report", 3));
    tree.put("enable_p2p_download_callback_radio", setting_int("qlm_enable_p2p_download_callback_radio_v2", 10000));
    tree.put("enable_plugin_update", true);
    return base::util::convert_ptree_to_string(tree);
}

BrowserCode PluginSystemSdkAdapter::initialize() {
    if (!utility::is_enable_qlm_system()) return 0;
    base::NotifyCenter::register_event(base::NOTIFY_MEMBER_SHIP_CHANGE, shared_from_this());
    (void)init_plugin_system();
    return 0;
}

BrowserCode PluginSystemSdkAdapter::init_plugin_system() {
    const std::string json = build_init_json();
    boost::shared_ptr<PluginSystemSdkAdapter> self = shared_from_this();
    base::messageloop::post_worker_task([self, json] { (void)self->async_init_system(json); });
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "init_plugin_system success");
    return 0;
}

BrowserCode PluginSystemSdkAdapter::async_init_system(const std::string& init_json) {
    const BrowserCode code = dl_plugin_sdk_init(init_json.c_str(), &static_log_callback, &static_statistic_callback,
                                                &static_common_event_callback);
    bool have_common = false;
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "plugin_system_initialize failed");
        (void)sdk_kallun_log(LOG_ERROR, kStatisticCategory, "op=plugin_system@#type=initialize_failed@#count=1",
                             nullptr);
        std::lock_guard<std::mutex> lock(_mutex);
        have_common = !_common_param.empty();
    } else {
        // Replayed and marked started under one lock: a configuration arriving meanwhile is
        // either cached first and replayed here, or handed on directly afterwards.
        std::lock_guard<std::mutex> lock(_mutex);
        (void)dl_plugin_sdk_set_common_param(_common_param.c_str());
        (void)dl_plugin_sdk_set_common_param(_proxy_param.c_str());
        _initialized = true;
        have_common = !_common_param.empty();
    }
    if (have_common) init_player_manager();
    return code;
}

BrowserCode PluginSystemSdkAdapter::uninitialize() {
    if (!utility::is_enable_qlm_system()) return 0;
    base::NotifyCenter::unregister(base::NOTIFY_MEMBER_SHIP_CHANGE, shared_from_this());
    std::lock_guard<std::mutex> lock(_mutex);
    _common_param.clear();
    _proxy_param.clear();
    const BrowserCode code = dl_plugin_sdk_uninit();
    _initialized = false;
    return code;
}

BrowserCode PluginSystemSdkAdapter::uninit_plugin_system() {
    std::lock_guard<std::mutex> lock(_mutex);
    const BrowserCode code = dl_plugin_sdk_uninit();
    _initialized = false;
    return code;
}

BrowserCode PluginSystemSdkAdapter::init_internal_state(const std::string& user_id, const std::string& user_cache_dir) {
    if (!utility::is_enable_qlm_system()) return 0;
    if (!BASE_CHECK(!user_id.empty())) return 7;
    if (!BASE_CHECK(!user_cache_dir.empty())) return 7;
    if (!BASE_CHECK(g_object_user_center.get())) return 5;
    // The library's token ships in the application defaults; without it nobody signs in.
    std::string token;
    (void)base::util::get_app_setting_value_by_key("application", "qlm_token", token, false);
    if (token.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PluginSystemSdkAdapter::init_internal_state no qlm_token setting");
        return 7;
    }
    boost::property_tree::ptree tree;
    tree.put("user_cache_dir", user_cache_dir);
    tree.put("plugin_system_token", token);
    return dl_plugin_sdk_login(base::util::convert_ptree_to_string(tree).c_str());
}

BrowserCode PluginSystemSdkAdapter::clear_internal_state() {
    if (!utility::is_enable_qlm_system()) return 0;
    return dl_plugin_sdk_logout();
}

BrowserCode PluginSystemSdkAdapter::set_common_param(const std::string& host_json) {
    if (!utility::is_enable_qlm_system()) {
        init_player_manager();
        return 0;
    }
    const auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    const boost::property_tree::ptree host = base::util::convert_string_to_ptree(host_json);
    boost::property_tree::ptree tree = host;
    std::string device_id;
    (void)table->get_device_id(device_id, true);
    tree.put("devuid", device_id);
    if (tree.find("sys_version") == tree.not_found()) tree.put("sys_version", base::platform::get_system_version());
    const std::string text = base::util::convert_ptree_to_string(tree);
    BrowserCode code = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _common_param = text;
        if (!_initialized) {
            BASE_CHECK(false);  // kept for the start, which hands it on
            return 5;
        }
        code = dl_plugin_sdk_set_common_param(text.c_str());
    }
    init_player_manager();
    return code;
}

BrowserCode PluginSystemSdkAdapter::set_proxy(int type, const std::string& host, int port, const std::string& user,
                                              const std::string& password) {
    if (!utility::is_enable_qlm_system()) return 0;
    boost::property_tree::ptree tree;
    tree.put("proxy_type", type);
    tree.put("proxy_port", port);
    tree.put("proxy_user", user);
    tree.put("proxy_password", password);
    tree.put("proxy_host", host);
    const std::string text = base::util::convert_ptree_to_string(tree);
    std::lock_guard<std::mutex> lock(_mutex);
    _proxy_param = text;
    if (!_initialized) {
        BASE_CHECK(false);  // kept for the start, which hands it on
        return 5;
    }
    return dl_plugin_sdk_set_common_param(text.c_str());
}

BrowserCode PluginSystemSdkAdapter::member_ship_change(int level) {
    if (!utility::is_enable_qlm_system()) return 0;
    boost::property_tree::ptree tree;
    tree.put("vip_flag", level);
    return dl_plugin_sdk_set_common_param(base::util::convert_ptree_to_string(tree).c_str());
}

BrowserCode PluginSystemSdkAdapter::on_qlm_plugin_event(int event_id, const std::string& json) {
    if (!utility::is_enable_qlm_system()) return 0;
    base::NotifyCenter::notify_qlm_plugin_event(event_id, base::util::convert_string_to_ptree(json));
    return 0;
}

BrowserCode PluginSystemSdkAdapter::get_offline_bundle_path(int bundle_type, std::string& path) {
    return dl_plugin_sdk_get_offline_bundle_path(bundle_type, path);
}

// The player manager is not part of this build; the plugin system has nothing to hand it.
void PluginSystemSdkAdapter::init_player_manager() {}

void static_log_callback(PluginSDKLogClass level, const char* text, std::int32_t length) {
    if (text == nullptr) return;
    const std::string line = callback_text(text, length);
    internal_log(static_cast<LogClass>(level), "trace;qlm", "qlm::%s", line.c_str());
}

void static_statistic_callback(PluginSDKLogClass level, const char* category, std::int32_t category_length,
                               const char* text, std::int32_t text_length, const char* extra,
                               std::int32_t extra_length) {
    if (exiting()) return;
    const std::string category_text = callback_text(category, category_length);
    const std::string line = callback_text(text, text_length);
    const std::string extra_text = callback_text(extra, extra_length);
    (void)sdk_kallun_log(static_cast<LogClass>(level), category_text.c_str(), line.c_str(), extra_text.c_str());
}

void static_common_event_callback(std::int32_t event_id, const char* json, std::int32_t length) {
    if (exiting()) return;
    const std::string text = callback_text(json, length);
    const int host_event = event_id == 0 ? 24 : event_id == 1 ? 25 : -1;
    if (host_event > 0) (void)base::raise_common_event(host_event, std::string(text.c_str()));
    if (auto adapter = g_object_plugin_system_sdk_adapter.get()) (void)adapter->on_qlm_plugin_event(event_id, text);
}

}  // namespace sdk
