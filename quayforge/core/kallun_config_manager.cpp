#include "quayforge/core/kallun_config_manager.h"

#include <cstdint>
#include <cstring>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/platform/text_conversion.h"
#include "base/sdk/sdk_kallun.h"
#include "base/util/ptree_json.h"
#include "base/util/role_hosts.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/kernel_utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace sdk {
namespace {

using boost::property_tree::ptree;

constexpr int kIdentityOption = 10004;
constexpr int kTraceTagsOption = 10001;
constexpr int kTraceLimitsOption = 10002;
constexpr int kUploadOption = 10003;
constexpr int kCallbackDevice = 0;
constexpr int kTraceDevice = 1;
constexpr int kStatisticsDevice = 3;

namespace hosts = base::util::role_hosts;

// The service's trace and statistics upload endpoints, unless the "url" settings name others.
const std::string kTraceUploadUrl = std::string("https://") + hosts::kWeb + "/traces/set";
const std::string kStatisticsUploadUrl = std::string("https://") + hosts::kUpdates + "/statistics";

// The tree's text; `from`, when given, is replaced by `to` once (the writer has no empty array).
void set_option(void* device, int option, const ptree& value, const char* from = nullptr, const char* to = nullptr) {
    std::string text = base::util::convert_ptree_to_string(value);
    if (from != nullptr) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, std::strlen(from), to);
    }
    (void)sdk_kallun_set_logdev(device, option, text.c_str());
}

int32_t limit_setting(const char* key, int32_t fallback) {
    (void)base::util::get_app_setting_value_by_key("system_limit", key, fallback);
    return fallback;
}

std::string text_setting(const char* section, const char* key, const std::string& fallback, bool decode) {
    std::string value = fallback;
    (void)base::util::get_app_setting_value_by_key(section, key, value, decode);
    return value;
}

void* device_or_assert(int id) {
    void* device = sdk_kallun_get_buildin_logdev(id);
    (void)BASE_CHECK(device != nullptr);
    return device;
}

}  // namespace

BrowserCode KallunConfigManager::init_kallun(const std::string& folder, bool local_player) {
    const std::string log_folder = folder + base::platform::get_local_path_seperator() + "AppData";
    const BrowserCode created = utility::create_dir(log_folder);
    if (!BASE_CHECK(created == 0)) return created;
    const int32_t enable_xlog = limit_setting("trace_log_xlog_enable", 1);
    std::string xlog_name = local_player ? "LVP_MXLOG" : "MXLog";
    if (!local_player) xlog_name = text_setting("system_limit", "trace_log_xlog_name", xlog_name, false);
    ptree config;
    config.put("root", log_folder + base::platform::get_local_path_seperator());
    config.put("name", local_player ? "lvp" : "at");
    config.put("use_default_key", 1);
    config.put("enable_xlog", enable_xlog);
    config.put("xlog_name", xlog_name);
    (void)sdk_kallun_init(base::util::convert_ptree_to_string(config).c_str());
    return 0;
}

BrowserCode KallunConfigManager::uninit_kallun() {
    (void)sdk_kallun_unit();
    return 0;
}

BrowserCode KallunConfigManager::set_common_config() {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    std::string version, user_agent, device_id, channel, cuid;
    (void)table->get_version(version);
    (void)table->get_user_agent(user_agent);
    (void)table->get_device_id(device_id, true);
    (void)table->get_channel(channel);
    (void)table->get_cuid(cuid);
    ptree identity;
    identity.put("upload_channel", channel);
    identity.put("upload_devuid", device_id);
    identity.put("upload_app_version", version);
    identity.put("upload_client_type", table->get_client_type());
    identity.put("upload_ua", user_agent);
    identity.put("upload_vip_flag", table->get_vip_flag());
    if (!cuid.empty()) identity.put("upload_cuid", cuid);
    identity.put("upload_device_arch", "arm64");
    set_option(nullptr, kIdentityOption, identity);

    void* callback_device = device_or_assert(kCallbackDevice);
    if (callback_device == nullptr) return 1;
    (void)sdk_kallun_set_logdev(callback_device, KALLUN_AGENT_OPTION_LOG_CALLBACK,
                                reinterpret_cast<const char*>(&kallun_log_callback));
    void* trace = device_or_assert(kTraceDevice);
    if (trace == nullptr) return 1;
    const int32_t level = limit_setting("trace_log_upload_tags_level", 0);
    ptree tags;
    tags.put("tags", text_setting("system_limit", "trace_log_upload_tags_name", "-*", false));
    tags.put("xlog_tags", text_setting("system_limit", "trace_log_upload_xlog_tags_name", "*", false));
    tags.put("log_level", level);
    set_option(trace, kTraceTagsOption, tags);
    static const struct {
        const char* key;
        const char* setting;
        int32_t fallback;
    } kLimits[] = {
        {"write_interval", "trace_log_write_interval", 300000},  {"write_cache_count", "trace_log_write_cache_count", 100},
        {"cache_file_days", "trace_log_cache_file_days", 15},    {"cache_file_size", "trace_log_cache_file_size", 8192000},
        {"cache_file_count", "trace_log_cache_file_count", 10},  {"cache_line_count", "trace_log_cache_line_count", 20000},
        {"log_line_size", "trace_log_line_size", 2048},
    };
    ptree limits;
    for (const auto& limit : kLimits) limits.put(limit.key, limit_setting(limit.setting, limit.fallback));
    set_option(trace, kTraceLimitsOption, limits);
    ptree trace_upload;
    trace_upload.put("upload_server_url", text_setting("url", "trace_log_upload_server_url", kTraceUploadUrl, true));
    trace_upload.put("upload_enable", limit_setting("trace_log_upload_enable_v1", 1));
    trace_upload.put("xlog_upload_enable", limit_setting("trace_log_xlog_upload_enable", 1));
    set_option(trace, kUploadOption, trace_upload);
    void* statistics = device_or_assert(kStatisticsDevice);
    if (statistics == nullptr) return 1;
    ptree statistics_upload;
    statistics_upload.put("upload_server_url",
                          text_setting("url", "stat_log_upload_server_url", kStatisticsUploadUrl, true));
    set_option(statistics, kUploadOption, statistics_upload);
    return 0;
}

BrowserCode KallunConfigManager::set_login_state() {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    // The agent gets no login or storage token: its uploads would carry them to every
    // domain listed, and its files keep them. The cookie list stays, empty.
    ptree login;
    login.put("upload_cookies", "");
    login.put("user_key", table->get_uk());
    login.put("upload_vip_flag", table->get_vip_flag());
    set_option(nullptr, kIdentityOption, login, "\"upload_cookies\":\"\"", "\"upload_cookies\":[]");
    return 0;
}

BrowserCode KallunConfigManager::clear_login_state() {
    ptree login;
    login.put("user_key", "");
    set_option(nullptr, kIdentityOption, login);
    return 0;
}

BrowserCode KallunConfigManager::set_vip_flag() {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    ptree value;
    value.put("upload_vip_flag", table->get_vip_flag());
    set_option(nullptr, kIdentityOption, value);
    return 0;
}

BrowserCode KallunConfigManager::set_abtest_info(std::string info) {
    ptree value;
    value.put("abtest_info", info);
    set_option(nullptr, kIdentityOption, value);
    return 0;
}

BrowserCode KallunConfigManager::set_cid(std::string cid) {
    ptree value;
    value.put("cid", cid);
    set_option(nullptr, kIdentityOption, value);
    return 0;
}

}  // namespace sdk
