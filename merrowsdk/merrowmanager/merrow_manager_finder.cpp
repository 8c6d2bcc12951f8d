// The engine manager's side of the Finder link: context-menu commands, the refresh that
// publishes the sync root and state, moves into the sync root and the desktop alias.
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/platform/platform_finder.h"
#include "base/platform/platform_open.h"
#include "base/util/digest.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/common_event.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/web_url_manager.h"

namespace merrow {

namespace {

using boost::property_tree::ptree;

// One line of JSON: the writer ends its text with a line feed.
std::string compact(const ptree& tree) {
    std::string text = base::util::convert_ptree_to_string(tree);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string local_path_event(const IPCBase::Payload& payload) {
    ptree tree;
    const auto found = payload.find("path");
    tree.put("local_path", found == payload.end() ? std::string() : found->second);
    return compact(tree);
}

// A regular file or folder itself, never a link (lstat).
bool is_plain_item(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

bool inside(const std::string& root, const std::string& path) {
    return path == root || base::util::is_child_path(root, path, '/');
}

}  // namespace

int MerrowManager::local_menu_notify(MerrowLocalMenuNotifyType type, const std::string& text) {
    if (!MERROW_CHECK(!text.empty())) {
        return 7;
    }
    if (type < MERROW_LOCAL_MENU_HISTORY || type > MERROW_LOCAL_MENU_PURCHASE) {
        return 8;
    }
    const IPCBase::Payload payload{{"path", text}};
    const char* privilege = type == 3 ? "selectsync" : (type == 5 || type == 6) ? "cloudbridge" : nullptr;
    if (privilege && !(utility::get_membership_type() == 2 || utility::get_work_card_paid())) {
        ptree page;
        page.put("scene_id", std::to_string(_purchase_scene));
        page.put("privilege", privilege);
        base::raise_common_event(8, compact(page));
        return 0;
    }
    switch (type) {
    case 0:
        on_file_history("history", payload);
        break;
    case 1:
        on_file_error_reason("error_reason", payload);
        break;
    case 2:
        on_file_move_to_sync_root("move_to_sync", payload);
        break;
    case 3:
        add_sync_dir_blacklist(text);
        break;
    case 4:
        delete_sync_dir_blacklist(text);
        break;
    default:
        // Placeholder-file commands go to the cloud-bridge manager, which this platform has not.
        break;
    }
    return 0;
}

void MerrowManager::on_file_history(const std::string&, const IPCBase::Payload& payload) {
    base::raise_common_event(1, local_path_event(payload));
}

void MerrowManager::on_file_error_reason(const std::string&, const IPCBase::Payload& payload) {
    base::raise_common_event(2, local_path_event(payload));
}

int MerrowManager::on_file_move_to_sync_root(const std::string&, const IPCBase::Payload& payload) {
    std::string root;
    util::load_sync_dir_info(root);
    if (root.empty()) {
        // No root: nothing may be moved (a move to "/" + name would leave the sync space).
        return 2;
    }
    _sync_root_path = root;
    const auto found = payload.find("path");
    ptree sources;
    if (found == payload.end() || !base::util::read_json_bounded(found->second, sources)) {
        return 7;
    }
    std::vector<std::string> moved;
    for (const auto& entry : sources) {
        const std::string source = entry.second.get_value<std::string>();
        if (source.empty() || !entry.second.empty() || !is_plain_item(source) || inside(root, source) ||
            inside(source, root)) {
            continue;
        }
        const std::string name = boost::filesystem::path(source).filename().string();
        if (name.empty() || name == "." || name == "..") {
            continue;
        }
        const std::string target = root + base::platform::get_local_path_seperator() + name;
        // Never over an item of the same name: the user's item stays, the source too.
        boost::system::error_code error;
        if (boost::filesystem::exists(boost::filesystem::symlink_status(target, error))) {
            internal_log(SDK_LOG_WARNING, "MerrowManager::move file to syncroot  %s", "target exists");
            continue;
        }
        base::platform::rename_file(source, target, error);
        if (error) {
            internal_log(SDK_LOG_ERROR, "MerrowManager::move file to syncroot  %s", error.message().c_str());
            continue;
        }
        moved.push_back(target);
    }
    if (!moved.empty()) {
        base::platform::show_in_local(moved);
    }
    return 0;
}

int MerrowManager::enable_overlay_icon() {
    boost::shared_ptr<IPCOverlayIcon> link;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (_overlay_enabled || !_overlay_icon) {
            return 0;
        }
        _overlay_enabled = true;
        link = _overlay_icon;
    }
    // The observers hold the manager weakly: a stopped manager takes no more commands.
    boost::weak_ptr<MerrowManager> weak = shared_from_this();
    link->add_observer("history", [weak](const std::string& event, const IPCBase::Payload& payload) {
        if (const auto self = weak.lock()) {
            self->on_file_history(event, payload);
        }
    });
    link->add_observer("error_reason", [weak](const std::string& event, const IPCBase::Payload& payload) {
        if (const auto self = weak.lock()) {
            self->on_file_error_reason(event, payload);
        }
    });
    link->add_observer("move_to_sync", [weak](const std::string& event, const IPCBase::Payload& payload) {
        if (const auto self = weak.lock()) {
            self->on_file_move_to_sync_root(event, payload);
        }
    });
    return 0;
}

int MerrowManager::disable_overlay_icon_dir() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _overlay_enabled = false;
    _overlay_icon.reset();
    return 0;
}

int MerrowManager::update_overlay_icon_info() {
    std::string root;
    util::load_sync_dir_info(root);
    if (root.empty()) {
        return 5;
    }
    const auto table = utility::get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return 5;
    }
    std::string user_dir;
    if (table->get_appstore_flag()) {
        table->get_mas_sync_overlay_icon_path(user_dir);
    } else {
        table->get_personal_cache_dir(user_dir);
    }
    if (const auto link = get_ipc_overlay_icon()) {
        link->update_sync_dir(root);
    }
    if (user_dir.empty()) {
        return 5;
    }
    enable_overlay_icon();
    std::string dir_list;
    for (const auto& entry : get_sync_dir_items()) {
        dir_list += (dir_list.empty() ? "" : "|") + entry.second.local_path + "?" + status_db_name(entry.second);
    }
    MerrowState state;
    get_sync_state(state);
    const bool enabled = state == MERROW_STATE_SYNCING || state == MERROW_STATE_COMPLETE;
    syncutil::update_overlay_icon_sync_user_dir(get_ipc_overlay_icon(), user_dir);
    syncutil::update_overlay_icon_sync_user_login(get_ipc_overlay_icon(), 1);
    syncutil::update_overlay_icon_info(get_ipc_overlay_icon(), edition::kSyncDirListKey, dir_list);
    syncutil::update_overlay_icon_sync_root_dir(get_ipc_overlay_icon(), root);
    syncutil::update_overlay_icon_sync_state(get_ipc_overlay_icon(), enabled ? 1 : 0);
    syncutil::init_overlay_icon_dir_info(get_ipc_overlay_icon(), root);
    syncutil::update_overlay_icon_sync_ent_sync(get_ipc_overlay_icon(), 1);
    return 0;
}

// "S<key>.db", the key the MD5 of the lower-cased server path, the owner and the space id.
std::string MerrowManager::status_db_name(const tagSyncDirItem& item) {
    std::string cid;
    utility::get_cid(cid);
    const std::string key = base::util::md5(base::util::to_lower_utf8(item.server_path) + "|" +
                                            std::to_string(static_cast<long long>(item.owner_uk)) + "|" + cid);
    return "S" + key + ".db";
}

int MerrowManager::set_desktop_alias(bool enable) {
    std::string root;
    util::load_sync_dir_info(root);
    if (root.empty()) {
        return 2;
    }
    return base::platform::set_desktop_alias(root, enable) ? 0 : 2;
}

}  // namespace merrow
