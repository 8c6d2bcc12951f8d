#include "merrowsdk/base/ipc_overlay_icon.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include <boost/property_tree/ptree.hpp>

#include "base/platform/product_identifiers.h"
#include "base/platform/program_runner.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/sync_sdk_code.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {
namespace {

std::mutex g_program_mutex;
std::string g_pluginkit_program = "pluginkit";

template <std::size_t N>
bool listed(const char* const (&list)[N], const std::string& name) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* entry) { return name == entry; });
}

const std::map<std::string, std::string>& descriptions() {
    static const std::map<std::string, std::string> table = {
        {"log_status", "属性：获取登陆状态 ， 0 为未登录，2 为在线 ，3 为离线 ， 4 为在线锁定 5 为离线锁定"},
        {"sync_user_dir", "属性：用户同步数据数据库存放目录"},
        {"root_dir", "属性：同步根目录"},
        {"sync_list", "属性：正在同步任务列表，以‘｜’分割"},
        {"sync_dir_list", "属性：同步目录列表，以‘｜’分割"},
        {"refresh", "事件：用于通知刷新目录，刷新指定path的目录，当为目标为'*'刷新同步目录根目录"},
        {"change", "事件：用于修改指定文件状态"},
        {"history", "事件：用于appex通知主进程，获取历史信息"},
        {"error_reason", "事件：用于appex通知主进程，获取错误原因"},
        {"move_to_sync", "事件：用于appex通知主进程，移动至同步空间"},
        {"add_blacklist_dir", "事件：用于appex通知主进程，添加同步黑名单目录"},
        {"delete_blacklist_dir", "事件：用于appex通知主进程，删除同步黑名单目录"},
    };
    return table;
}

}  // namespace

IPCOverlayIcon::IPCOverlayIcon()
    : _supported_keys(std::begin(edition::kSupportedKeys), std::end(edition::kSupportedKeys)) {
    for (const char* event : edition::kInitialObservers) {
        _observers[event] = Observer();
    }
}

int IPCOverlayIcon::initialize(const char* sync_dir) {
    if (sync_dir != nullptr) {
        _sync_dir = sync_dir;
    }
    return 0;
}

void IPCOverlayIcon::set_pluginkit_program(const std::string& program) {
    std::lock_guard<std::mutex> lock(g_program_mutex);
    g_pluginkit_program = program;
}

void IPCOverlayIcon::update_sync_dir(const std::string& dir) {
    const bool was_empty = _sync_dir.empty();
    _sync_dir = dir;
    if (!was_empty || dir.empty()) {
        return;
    }
    std::string program;
    {
        std::lock_guard<std::mutex> lock(g_program_mutex);
        program = g_pluginkit_program;
    }
    const char* bundle = utility::get_appstore_flag() ? base::platform::kFinderSyncStoreBundleId
                                                      : base::platform::kFinderSyncBundleId;
    // An argument vector, no shell; the exit status is not used.
    base::platform::run_program({program, "-e", "use", "-i", bundle});
}

int IPCOverlayIcon::set_ipc_callback(IpcPostEventFunction post_event, IpcReadValueFunction read_value,
                                     IpcWriteValueFunction write_value) {
    if (!MERROW_CHECK(post_event != nullptr && read_value != nullptr && write_value != nullptr)) {
        return 7;
    }
    _post_event = post_event;
    _read_value = read_value;
    _write_value = write_value;
    return 0;
}

bool IPCOverlayIcon::add_observer(const std::string& event, Observer observer) {
    if (!listed(edition::kObserverEvents, event)) {
        return false;
    }
    _observers[event] = std::move(observer);
    return true;
}

bool IPCOverlayIcon::post_event(const std::string& event, const Payload& payload) {
    if (payload.find("path") == payload.end() || payload.find("status") == payload.end()) {
        return false;
    }
    if (_post_event != nullptr) {
        boost::property_tree::ptree tree;
        for (const auto& entry : payload) {
            tree.put(entry.first, entry.second);
        }
        std::string json = base::util::convert_ptree_to_string(tree);
        while (!json.empty() && json.back() == '\n') {
            json.pop_back();
        }
        _last_payload = json;
        _last_key = event;
        _post_event(_last_key.c_str(), _last_payload.c_str());
    }
    return true;
}

bool IPCOverlayIcon::write_value(const std::string& key, const std::string& value) {
    if (!listed(edition::kWritableKeys, key)) {
        return false;
    }
    if (_write_value != nullptr) {
        _last_key = key;
        _last_value = value;
        _write_value(_last_key.c_str(), _last_value.c_str());
    }
    return true;
}

bool IPCOverlayIcon::read_value(const std::string& key, std::string& out) {
    if (!listed(edition::kReadableKeys, key)) {
        return false;
    }
    if (_read_value != nullptr) {
        _last_key = key;
        _read_value(_last_key.c_str(), out);
    }
    return true;
}

std::vector<std::string> IPCOverlayIcon::get_key_supported() { return _supported_keys; }

std::string IPCOverlayIcon::get_describe_from_key(const std::string& key) {
    const auto found = descriptions().find(key);
    return found == descriptions().end() ? std::string() : found->second;
}

}  // namespace merrow
