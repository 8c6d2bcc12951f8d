#include "merrowsdk/merrowmanager/merrow_manager.h"

#include <boost/make_shared.hpp>

#include "merrowsdk/base/sync_sdk_code.h"

namespace merrow {

int MerrowManager::initialize() {
    const auto self = shared_from_this();
    for (const auto event : {base::NOTIFY_MEMBER_SHIP_CHANGE, base::NOTIFY_PRIVILEGE_CARD_CHANGED,
                             base::NOTIFY_SETTING_CHANGE, base::NOTIFY_WEB_INVOKE_ARRIVED}) {
        base::NotifyCenter::register_event(event, self);
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    make_overlay_icon();
    return 0;
}

void MerrowManager::uninitialize() {
    const auto self = shared_from_this();
    for (const auto event : {base::NOTIFY_MEMBER_SHIP_CHANGE, base::NOTIFY_PRIVILEGE_CARD_CHANGED,
                             base::NOTIFY_SETTING_CHANGE, base::NOTIFY_WEB_INVOKE_ARRIVED}) {
        base::NotifyCenter::unregister(event, self);
    }
}

void MerrowManager::make_overlay_icon() {
    if (!_overlay_icon) {
        auto icon = boost::make_shared<IPCOverlayIcon>();
        icon->initialize("");
        _overlay_icon = icon;
    }
}

boost::shared_ptr<IPCOverlayIcon> MerrowManager::get_ipc_overlay_icon() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _overlay_icon;
}

int MerrowManager::set_local_menu_ipc_callback(IpcPostEventFunction post_event, IpcReadValueFunction read_value,
                                               IpcWriteValueFunction write_value) {
    if (!MERROW_CHECK(post_event != nullptr && read_value != nullptr && write_value != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    make_overlay_icon();
    _overlay_icon->set_ipc_callback(post_event, read_value, write_value);
    return 0;
}

int MerrowManager::add_ignore_merge_file(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _ignore_merge.insert(path);
    return 0;
}

int MerrowManager::remove_ignore_merge_file(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _ignore_merge.erase(path);
    return 0;
}

bool MerrowManager::is_ignore_merge_file(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _ignore_merge.count(path) != 0;
}

int MerrowManager::get_use_status(bool& in_use) {
    in_use = _in_use.load();
    return 0;
}

}  // namespace merrow
