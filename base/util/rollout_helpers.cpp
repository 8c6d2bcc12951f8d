#include "base/util/rollout_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/util/digest.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_encoding.h"

namespace base {
namespace util {

namespace {

// Shared with the peer-to-peer engine, which checks the signature the same way.
constexpr unsigned char kP2pMask = CUMBREL_P2P_MASK;  // a build setting

int64_t signed_number(const std::string& text) {
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) return 0;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return 0;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 ? static_cast<int64_t>(value) : 0;
}

int32_t app_int(const char* key, int32_t fallback) {
    int32_t value = fallback;
    if (get_app_setting_value_by_key("application", key, value) != 0) value = fallback;
    return value;
}

}  // namespace

BrowserCode process_clipboard_change() {
    const auto clipboard = kernel::get_clipboard_manager();
    if (!BASE_CHECK(clipboard)) return 5;
    clipboard->process_clipboard();
    return 0;
}

bool enable_remove_plain_cookie_data() {
    const auto security = kernel::get_request_security_manager();
    if (!BASE_CHECK(security)) return false;
    return security->enable_remove_plain_cookie_data();
}

std::string halvard_encrypt_uri(const std::string& uri, const std::string& cookie) {
    const auto security = kernel::get_request_security_manager();
    if (!BASE_CHECK(security)) return std::string();
    return security->encrypt_uri(uri, cookie);
}

void append_deviceid_param(std::string& url) {
    if (url.empty()) return;
    const auto devices = kernel::get_device_manager();
    if (!devices) return;
    std::string id;
    devices->get_device_id(id);
    if (id.empty()) return;
    const size_t question = url.find('?');
    if (question == std::string::npos) {
        url += "?deviceid=";
    } else if (question == url.size() - 1) {
        url += "deviceid=";
    } else {
        url += "&deviceid=";
    }
    url += id;
}

void append_device_name_param(std::string& query) {
    const auto info = kernel::get_device_info_manager();
    if (!info) return;
    const std::string name = url_encode(info->get_device_name());
    if (name.empty()) return;
    query += query.empty() ? "dname=" : "&dname=";
    query += name;
}

std::string process_p2p_param(int32_t param_id, uint32_t value) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::string text = std::to_string(param_id) + std::to_string(value) + std::to_string(value) + std::to_string(now);
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ kP2pMask);
    boost::property_tree::ptree tree;
    tree.put("p2s_s", value);
    tree.put("total_s", value);
    tree.put("tm", now);
    tree.put("rnd", md5(text));
    return convert_ptree_to_string(tree);
}

void init_play_local_by_show_video_wall_state() {
    std::string id;
    if (auto devices = kernel::get_device_manager()) devices->generate_device_id(id);
    const int64_t device = signed_number(id);

    int32_t enabled = app_int("enable_open_local_video_by_open_video_wall_v1", 1);
    const int32_t open_percent = app_int("enable_open_video_wall_percent", 20);
    if (device < 1 || device % 100 >= open_percent) enabled = 0;
    set_app_setting_value_by_key("local_info", "enable_open_local_video_by_open_video_wall_v1", enabled);

    const int32_t show_percent = app_int("open_local_video_by_video_wall_percent_v1", 10);
    const bool show = enabled != 0 && device >= 1 && device % 100 < show_percent;
    set_app_setting_value_by_key("local_info", "show_open_local_video_by_video_wall", static_cast<int32_t>(show ? 1 : 0));
}

bool is_legacy_cloud_bridge_user_id() {
    const auto table = kernel::get_url_table();
    // Without the URL table nobody is signed in.
    const uint64_t uid = table ? table->get_uid() : 0;
    if (!BASE_CHECK(uid != 0)) return false;
    const int32_t percent = app_int("enable_open_cloudbridge_percentV4_oldbridge", 0);
    return percent > 0 && uid % 10000 < static_cast<uint64_t>(percent);
}

}  // namespace util
}  // namespace base
