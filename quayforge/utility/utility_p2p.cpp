#include <climits>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/platform/system_facts.h"
#include "base/platform/user_folders.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace utility {
namespace {

// Product common switch types that mirror the user's P2P mode.
constexpr std::int32_t kSwitchP2pOff = 2;
constexpr std::int32_t kSwitchP2pOn = 3;

std::string workspace_task_json() {
    std::int32_t count = 20;
    (void)base::util::get_app_setting_value_by_key("system_limit", "max_sync_download_task_count", count);
    boost::property_tree::ptree tree;
    tree.put("name", "workspace");
    tree.put("max_count", std::to_string(static_cast<std::int64_t>(count) + 1));
    return base::util::convert_ptree_to_string(tree);
}

std::string extra_param_json(weburl::WebUrlManager& table) {
    boost::property_tree::ptree tree;
    tree.put("encode_sk", table.get_sk());
    std::string devuid;
    (void)table.get_device_id(devuid, true);
    tree.put("devuid", devuid);
    std::string version;
    (void)table.get_version(version);
    tree.put("version_app", version);
    std::string cuid;
    (void)table.get_cuid(cuid);
    if (!cuid.empty()) tree.put("cuid", cuid);
    if (auto devices = base::kernel::get_device_manager()) {
        std::string device_id;
        (void)devices->get_device_id(device_id);
        if (!device_id.empty()) tree.put("deviceid", device_id);
    }
    tree.put("support_long_path", "true");
    return base::util::convert_ptree_to_string(tree);
}

void set_or_say(sdk::Lirrap2pUtilManager& engine, std::int32_t id, const std::string& value, const char* line) {
    if (value.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "%s", line);
        return;
    }
    engine.lirrap2p_set_param(id, value.c_str());
}

}  // namespace

BrowserCode update_p2p_sdk_mode() {
    return 0;
}

BrowserCode update_p2p_common_param() {
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 5;
    std::string user_agent;
    std::string channel;
    (void)table->get_user_agent(user_agent);
    (void)table->get_channel(channel);
    auto engine = g_object_lirra_p2p_manager.get();
    if (!BASE_CHECK(engine)) return 5;
    engine->lirrap2p_set_param(32, user_agent.c_str());
    engine->lirrap2p_set_param(33, channel.c_str());
    engine->lirrap2p_set_param(35, workspace_task_json().c_str());
    bool plain_cookie = true;
    (void)base::util::get_app_setting_value_by_key("application", "enable_add_plain_cookie_data", plain_cookie);
    engine->lirrap2p_set_param(43, plain_cookie ? "1" : "0");
    return 0;
}

BrowserCode update_p2p_user_param() {
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 5;
    const std::string extra = extra_param_json(*table);
    const std::string vip_level = std::to_string(static_cast<std::int64_t>(table->get_vip_flag()) + 1);
    const std::string uk = table->get_uk();
    auto engine = g_object_lirra_p2p_manager.get();
    if (!engine) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskManager::init_p2p_internal_state: p2p_manager is null!");
        return 1;
    }
    set_or_say(*engine, 5, uk, "init_p2p_internal_state uk empty");
    const std::uint64_t uid = table->get_uid();
    if (uid != 0) engine->lirrap2p_set_param(3, std::to_string(uid).c_str());
    set_or_say(*engine, 17, table->get_tmuss(), "init_p2p_internal_state tmuss empty");
    const std::string stoken = table->get_stoken();
    if (stoken.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "init_p2p_internal_state stoken empty");
    } else {
        engine->lirrap2p_set_param(18, stoken.c_str());
        engine->lirrap2p_set_param(19, stoken.c_str());
    }
    set_or_say(*engine, 20, vip_level, "init_p2p_internal_state vip_flag empty");
    set_or_say(*engine, 31, extra, "init_p2p_internal_state ex_param empty");
    std::string folder;
    (void)base::util::get_personal_setting_value_by_key("local_info", "downloadPath", folder, false);
    if (folder.empty()) folder = base::platform::get_app_def_download_dir();
    engine->lirrap2p_set_param(4, folder.c_str());
    return 0;
}

BrowserCode update_tessik_user_param() {
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 5;
    std::string device_id;
    std::string version;
    std::string user_agent;
    (void)table->get_device_id(device_id, true);
    (void)table->get_version(version);
    (void)table->get_user_agent(user_agent);
    const std::uint64_t uid = table->get_uid();
    auto bt = peers::get_btdownload_manager();
    if (!bt) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskManager::update_tessik_user_param: bt_manager is null!");
        return 1;
    }
    const std::string tmuss = table->get_tmuss();
    if (tmuss.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "update_tessik_user_param tmuss empty");
        return 0;
    }
    (void)bt->update_common_param(version, tmuss, device_id, user_agent, uid);
    return 0;
}

BrowserCode get_p2p_mode(std::int32_t* mode) {
    auto switches = peers::get_productswitch_manager();
    if (!BASE_CHECK(switches)) return 5;
    return switches->get_p2p_mode(mode);
}

BrowserCode set_p2p_mode(const std::string& mode) {
    std::int64_t wide = 0;
    std::string error;
    if (!parse_int64(mode, wide, &error) || wide < INT32_MIN || wide > INT32_MAX) {
        if (error.empty()) error = "bad lexical cast: source type value could not be interpreted as target";
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_p2p_mode lexical_cast mode=%s %s", mode.c_str(), error.c_str());
        return 7;
    }
    auto switches = peers::get_productswitch_manager();
    if (!BASE_CHECK(switches)) return 5;
    switch (wide) {
        case 2:
            (void)switches->set_common_switch(kSwitchP2pOff, true);
            (void)switches->set_common_switch(kSwitchP2pOn, false);
            break;
        case 1:
            (void)switches->set_common_switch(kSwitchP2pOn, true);
            break;
        case 0:
            (void)switches->set_common_switch(kSwitchP2pOff, false);
            break;
        default:
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_p2p_mode lexical_cast mode=%s invalid", mode.c_str());
            return 7;
    }
    return 0;
}

BrowserCode is_user_qlm_enable(bool& enabled) {
    enabled = false;
    bool setting = false;
    (void)base::util::get_app_setting_value_by_key("system_limit", "enable_plugin_system", setting);
    if (!setting) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "qlm cloud switch closed");
        return 0;
    }
    enabled = is_enable_qlm_system();
    return 0;
}

BrowserCode is_user_vidoe_qlm_enable(bool& enabled) {
    return is_user_qlm_enable(enabled);
}

bool is_enable_qlm_system() {
    return is_qlm_supported_version(base::platform::get_system_version());
}

bool is_qlm_supported_version(const std::string& version) {
    std::vector<std::string> parts;
    boost::split(parts, version, boost::is_any_of("."), boost::token_compress_on);
    bool supported = false;
    if (!version.empty() && parts.size() >= 2) {
        std::int64_t major = 0;
        std::int64_t minor = 0;
        if (!parse_int64(parts[0], major) || !parse_int64(parts[1], minor) || major < INT32_MIN ||
            major > INT32_MAX || minor < INT32_MIN || minor > INT32_MAX) {
            return false;
        }
        supported = major > 10 || (major == 10 && minor > 14);
    }
    if (!supported) internal_log(LOG_DETAIL, BASE_LOG_TAGS, "The operating system does not support qlm");
    return supported;
}

}  // namespace utility
