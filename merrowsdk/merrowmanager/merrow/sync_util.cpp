#include "merrowsdk/merrowmanager/merrow/sync_util.h"

#include <algorithm>

#include <boost/filesystem.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/ipc_base.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {
namespace syncutil {
namespace {

int absolute_path(const std::string& root, const std::string& relative, char separator, std::string& absolute) {
    if (root.empty() || relative.empty() || relative[0] != '~') {
        return 7;
    }
    if (relative == "~") {
        absolute = root;
        return 0;
    }
    std::string rest = relative.substr(1);
    while (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    absolute = base == "/" ? "/" + rest : base + "/" + rest;
    if (separator != '/') {
        for (char& c : absolute) {
            if (c == '/') c = separator;
        }
    }
    return 0;
}

// A task's path as the Finder extension lists it: the enterprise edition's local relative
// form, or the personal edition's path below the workspace.
std::string listed_task_path(const std::string& server_path) {
    if (edition::kEnterprise) {
        return base::platform::generate_entprise_relative_path(server_path);
    }
    static const std::string kWorkspace = "/_zdx_.workspace/";
    const std::string lower = base::util::to_lower_utf8(server_path);
    return lower.compare(0, kWorkspace.size(), kWorkspace) == 0 ? server_path.substr(kWorkspace.size())
                                                                 : std::string();
}

void post_event(const boost::shared_ptr<IPCBase>& link, const std::string& event, const IPCBase::Payload& payload) {
    if (!link) {
        return;
    }
    base::messageloop::post_worker_task([link, event, payload] { link->post_event(event, payload); });
}

}  // namespace

int get_absolute_server_path(const std::string& root, const std::string& relative, std::string& absolute) {
    return absolute_path(root, relative, '/', absolute);
}

int get_absolute_local_path(const std::string& root, const std::string& relative, std::string& absolute) {
    // A relative path from the server stays strictly below the local root: every part after
    // the "~" is a plain name (not empty, ".", ".." and without NUL).
    if (relative.find('\0') != std::string::npos) {
        return 7;
    }
    if (relative.size() > 1) {
        std::size_t start = 1;
        if (relative[1] != '/') {
            return 7;
        }
        while (start < relative.size()) {
            const std::size_t end = std::min(relative.find('/', start + 1), relative.size());
            const std::string part = relative.substr(start + 1, end - start - 1);
            if (part.empty() || part == "." || part == "..") {
                return 7;
            }
            start = end;
        }
    }
    return absolute_path(root, relative, base::platform::get_local_path_seperator(), absolute);
}

int get_dispatch_sync_task_count() {
    std::int32_t count = 0;
    if (base::util::get_app_setting_value_by_key("system_limit", "dispatch_sync_task_count", count) != 0) {
        return 0;
    }
    return count;
}

int make_sure_path_exists(const std::string& folder) {
    if (folder.empty()) {
        return 2;
    }
    try {
        if (!boost::filesystem::exists(folder)) {
            boost::filesystem::create_directories(folder);
        }
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "make_sure_path_exists error %s", error.what());
        return 2;
    }
    return 0;
}

int add_ignore_merge_file(const std::string& path) {
    if (!MERROW_CHECK(!path.empty())) {
        return 7;
    }
    const auto manager = utility::get_merrow_manager();
    if (!MERROW_CHECK(manager)) {
        return 5;
    }
    return manager->add_ignore_merge_file(path);
}

int remove_ignore_merge_file(const std::string& path) {
    if (!MERROW_CHECK(!path.empty())) {
        return 7;
    }
    const auto manager = utility::get_merrow_manager();
    if (!MERROW_CHECK(manager)) {
        return 5;
    }
    return manager->remove_ignore_merge_file(path);
}

int update_overlay_icon_info(const boost::shared_ptr<IPCBase>& link, const std::string& key, const std::string& value) {
    if (link) {
        base::messageloop::post_worker_task([link, key, value] { link->write_value(key, value); });
    }
    return 1;
}

int update_overlay_icon_sync_root_dir(const boost::shared_ptr<IPCBase>& link, const std::string& folder) {
    return update_overlay_icon_info(link, edition::kRootDirKey, folder);
}

int update_overlay_icon_sync_user_dir(const boost::shared_ptr<IPCBase>& link, const std::string& folder) {
    return update_overlay_icon_info(link, edition::kSyncUserDirKey, folder);
}

int update_overlay_icon_sync_user_login(const boost::shared_ptr<IPCBase>& link, int state) {
    return update_overlay_icon_info(link, edition::kLogStatusKey, std::to_string(state));
}

int update_overlay_icon_sync_state(const boost::shared_ptr<IPCBase>& link, int state) {
    return update_overlay_icon_info(link, "ent_sync_enable", std::to_string(state));
}

int update_overlay_icon_sync_ent_sync(const boost::shared_ptr<IPCBase>& link, int value) {
    return update_overlay_icon_info(link, "ent_sync", std::to_string(value));
}

int update_overlay_icon_sync_dir_db(const boost::shared_ptr<IPCBase>& link, const std::string& value) {
    return update_overlay_icon_info(link, "ent_sync_dir_db", value);
}

int update_shell_cloud_bridge_mode(const boost::shared_ptr<IPCBase>& link, int mode) {
    return update_overlay_icon_info(link, "cloud_bridge_mode", std::to_string(mode));
}

int update_overlay_icon_sync_task_list(const boost::shared_ptr<IPCBase>& link,
                                       const std::map<std::string, boost::property_tree::ptree>& tasks) {
    std::string list;
    for (const auto& task : tasks) {
        const std::string relative = listed_task_path(task.first);
        if (relative.empty()) {
            internal_log(SDK_LOG_ERROR, "update_overlay_icon_sync_task_list invalid path=%s", task.first.c_str());
            continue;
        }
        if (!list.empty()) {
            list += "|";
        }
        list += relative;
    }
    return update_overlay_icon_info(link, edition::kSyncListKey, list);
}

int update_overlay_icon_sync_dir_blacklist(const boost::shared_ptr<IPCBase>& link,
                                           const std::vector<std::string>& folders) {
    std::string list;
    for (const auto& folder : folders) {
        if (folder.empty()) {
            internal_log(SDK_LOG_ERROR, "update_overlay_icon_sync_dir_blacklist invalid path=%s", folder.c_str());
            continue;
        }
        if (!list.empty()) {
            list += "|";
        }
        list += folder;
    }
    return update_overlay_icon_info(link, "sync_dir_blacklist", list);
}

int update_overlay_icon_sync_file_status(const boost::shared_ptr<IPCBase>& link, const std::string& local_path,
                                         int status) {
    if (!MERROW_CHECK(!local_path.empty())) {
        return 1;
    }
    if (!link) {
        return 0;
    }
    const std::string text = std::to_string(status);
    internal_log(SDK_LOG_TRACE, "overlay icon post_event key=change path=%s status=%s", local_path.c_str(),
                 text.c_str());
    post_event(link, edition::kChangeEvent, {{"path", local_path}, {"status", text}});
    return 0;
}

int update_sync_dir_black_status(const boost::shared_ptr<IPCBase>& link, const std::string& folder,
                                 bool blacklisted) {
    return update_overlay_icon_sync_file_status(link, folder, blacklisted ? 3 : 1);
}

int init_overlay_icon_dir_info(const boost::shared_ptr<IPCBase>& link, const std::string& root) {
    if (!MERROW_CHECK(!root.empty())) {
        return 1;
    }
    post_event(link, edition::kChangeSyncDirEvent, {{"path", root}, {"status", "0"}});
    return 0;
}

int clear_overlay_icon_dir_info(const boost::shared_ptr<IPCBase>& link) {
    post_event(link, edition::kChangeSyncDirEvent, {{"path", ""}, {"status", "-1"}});
    return 0;
}

}  // namespace syncutil
}  // namespace merrow
