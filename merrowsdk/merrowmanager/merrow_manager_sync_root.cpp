// Setting and moving the local sync root: checks on the caller's thread, size test, copy and
// storing on the disk loop, the host told on the worker loop.
#include <boost/filesystem.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_finder.h"
#include "base/util/sync_folder.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"
#include "merrowsdk/merrowmanager/merrow/sync_path_check.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {

namespace {

namespace fs = boost::filesystem;

bool same_folder(const std::string& first, const std::string& second) {
    boost::system::error_code error;
    return fs::equivalent(first, second, error) && !error;
}

}  // namespace

int MerrowManager::set_sync_dir_info(const std::string& path, merrow_set_dir_callback callback) {
    const std::string resolved = util::process_symlink_path(path);
    if (!MERROW_CHECK(callback) || !MERROW_CHECK(!resolved.empty()) || !MERROW_CHECK(!path.empty())) {
        return 7;
    }
    boost::system::error_code error;
    const bool created = fs::exists(resolved, error) || fs::create_directories(resolved, error);
    bool sensitive = false;
    if (created && !MERROW_CHECK(base::util::check_system_case_sensitive(resolved, sensitive) == 0)) {
        return 1;
    }
    if (sensitive) {
        return 7;
    }
    std::string current;
    util::load_sync_dir_info(current);
    _sync_root_path = current;
    std::string new_root;
    int code = util::process_check_sync_path(path, current, new_root);
    if (code == 0 && !created) {
        code = 1000034;
    }
    const auto self = shared_from_this();
    if (code != 0) {
        base::messageloop::post_worker_task([self, callback, code] { self->on_set_sync_dir_return(callback, "", code); });
        return 0;
    }
    std::string cid;
    if (utility::get_cid(cid) == 0 && !cid.empty()) {
        // A per-user flag: it goes out with the user's settings.
        base::util::set_personal_setting_value_by_key("SyncSetting", "ent_need_clear_sync_database_" + cid, 1);
        if (const auto settings = utility::get_personal_setting_manager()) {
            settings->commit_to_file();
        }
    }
    base::messageloop::post_disk_task(
        [self, callback, current, new_root] { self->process_change_dir(callback, current, new_root); });
    return 0;
}

int MerrowManager::get_sync_dir_info(const std::string& cid, std::string& info) {
    return util::load_sync_dir_info(cid, info) == 0 ? 0 : 2;
}

int MerrowManager::process_change_dir(merrow_set_dir_callback callback, const std::string& current,
                                      const std::string& new_root) {
    if (current.empty()) {
        change_workspace_local_info(callback, "", new_root, true);
        return 0;
    }
    const auto self = shared_from_this();
    if (same_folder(current, new_root)) {
        base::messageloop::post_worker_task([self, callback, new_root] { self->on_set_sync_dir_return(callback, new_root, 0); });
        return 0;
    }
    if (on_task_caculate_size(callback, current, new_root) != 0) {
        return 0;
    }
    // The new root is stored before the folders of the old one are forgotten, so a failed
    // store leaves the old root and its table as they were.
    const int stored = change_workspace_local_info(nullptr, current, new_root, false);
    if (stored == 0) {
        set_sync_dir_items(SyncDirMap());
    }
    base::messageloop::post_worker_task(
        [self, callback, new_root, stored] { self->on_set_sync_dir_return(callback, stored == 0 ? new_root : "", stored); });
    return 0;
}

int MerrowManager::on_task_caculate_size(merrow_set_dir_callback callback, const std::string& current,
                                         const std::string& new_root) {
    if (!base::platform::is_directory(current)) {
        return 0;
    }
    const auto self = shared_from_this();
    auto fail = [&](int code) {
        base::messageloop::post_worker_task([self, callback, code] { self->on_set_sync_dir_return(callback, "", code); });
        return 1;
    };
    std::int64_t size = 0;
    if (util::get_folder_size(current, size) != 0) {
        internal_log(SDK_LOG_ERROR, "MerrowManager::on_task_caculate_size get_folder_size %s", current.c_str());
        return fail(1007003);
    }
    boost::system::error_code error;
    const auto space = fs::space(new_root, error);
    // A volume that reports no free space at all could not be read: no copy on a guess.
    if (error || space.available == 0) {
        return fail(1007003);
    }
    if (static_cast<std::uintmax_t>(size) > space.available) {
        return fail(1000035);
    }
    if (copy_files(current, new_root) != 0) {
        return fail(1007004);
    }
    return 0;
}

int MerrowManager::change_workspace_local_info(merrow_set_dir_callback callback, const std::string& old_root,
                                               const std::string& new_root, bool report) {
    base::platform::refresh_folder_icon(old_root, new_root);
    _sync_root_path = new_root;
    const int stored = set_sync_space_sync_dir_info(new_root);
    update_overlay_icon_info();
    if (report) {
        const auto self = shared_from_this();
        base::messageloop::post_worker_task(
            [self, callback, new_root, stored] { self->on_set_sync_dir_return(callback, new_root, stored); });
    }
    return stored;
}

int MerrowManager::set_sync_space_sync_dir_info(const std::string& path) {
    if (path.empty()) {
        return 7;
    }
    if (util::persist_sync_dir_info(path) != 0) {
        return 2;
    }
    update_overlay_icon_info();
    return 0;
}

int MerrowManager::on_set_sync_dir_return(merrow_set_dir_callback callback, const std::string& path, int code) {
    if (callback) {
        callback(path.c_str(), code);
    }
    if (code == 0) {
        instant_sync();
    }
    return 0;
}

// Custom folders are kept on the server; their requests come with the engine's server
// requests and are not built yet.
int MerrowManager::add_sync_custom_files(const std::string&, merrow_query_callback, std::int64_t&) { return 8; }
int MerrowManager::delete_sync_custom_files(const std::string&, merrow_query_callback, std::int64_t&) { return 8; }
int MerrowManager::merrow_refresh_custom_sync_dir() { return 8; }
int MerrowManager::get_file_record(int, int, std::int64_t&, merrow_query_callback) { return 8; }
int MerrowManager::cb_workSpace_query_file_record(std::int64_t, int, const boost::property_tree::ptree&) { return 0; }

}  // namespace merrow
