#include "base/cmd_line_manager.h"

#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/aes_cipher.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"
#include "base/util/ptree_json.h"

namespace base {
namespace {

const char kStartInfoPrefix[] = "StartInfo=";
const char kModePrefix[] = "--mode=";

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

template <typename T>
void read_optional(const boost::property_tree::ptree& tree, const char* key, T& field) {
    if (tree.get_child_optional(key)) {
        field = tree.get<T>(key);
    }
}

}  // namespace

CmdLineManager::CmdLineManager() = default;

CmdLineManager::CmdLineManager(std::string start_info_key) : _key(std::move(start_info_key)), _key_given(true) {}

std::string CmdLineManager::start_info_key() const {
    if (_key_given) {
        return _key;
    }
    std::string key;
    (void)util::get_app_setting_value_by_key("application", "start_info_key", key);
    return key;
}

BrowserCode CmdLineManager::parse(const std::string& cmdline, std::string& start_info) {
    if (!BASE_CHECK(!cmdline.empty())) {
        return 7;
    }
    for (const std::string& piece : util::split_string(cmdline, '|')) {
        if (starts_with(piece, kStartInfoPrefix)) {
            (void)parse_start_cmdline(piece.substr(sizeof(kStartInfoPrefix) - 1), start_info);
        } else if (starts_with(piece, kModePrefix)) {
            _mode = piece.substr(sizeof(kModePrefix) - 1);
        }
    }
    return 0;
}

BrowserCode CmdLineManager::parse_start_cmdline(const std::string& enciphered, std::string& start_info) {
    if (!BASE_CHECK(!enciphered.empty())) {
        return 7;
    }
    const std::string key = start_info_key();
    // The IV is the key's second half followed by its first.
    const std::size_t half = key.size() / 2;
    const std::string iv = key.substr(half) + key.substr(0, half);
    start_info = util::aes_decrypt(enciphered, key, iv);
    try {
        boost::property_tree::ptree tree;
        std::string reason;
        if (!util::read_json_bounded(start_info, tree, &reason)) throw std::invalid_argument(reason);
        _plugin_id = tree.get<std::int32_t>("PluginId");
        _plugin_path = tree.get<std::string>("PluginPath");
        _channel_name = tree.get<std::string>("ChannelName");
        _quit_event = tree.get<std::string>("QuitEventName");
        _uid = tree.get<std::int64_t>("Uid");
        _device_addr = tree.get<std::string>("DeviceAddr");
        read_optional(tree, "AppChannel", _app_channel);
        read_optional(tree, "LirraPemmetDeviceUid", _old_client_device_id);
        read_optional(tree, "LirraPemmetAppVersion", _old_client_version);
        read_optional(tree, "IsPersonal", _is_personal);
        read_optional(tree, "DontReportCrash", _dont_upload_crash);
        read_optional(tree, "SingleEngine", _single_engine);
        read_optional(tree, "ClearUserData", _clear_user_data);
        _open_by_old_client = true;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "CmdLineManager::parse error[%s]", e.what());
        return 1;
    }
}

}  // namespace base
