#include "merrowsdk/merrowmanager/merrow/sync_path_check.h"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "base/util/sync_folder.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {
namespace util {

namespace {

namespace fs = boost::filesystem;

// True when the root of another space lies on, inside or around the folder.
bool overlaps_other_space(const std::string& folder) {
    const auto settings = utility::get_personal_setting_manager();
    std::string text;
    std::string cid;
    utility::get_cid(cid);
    boost::property_tree::ptree table;
    if (!settings || settings->get_string("SyncSetting", "ent_sync_info", text) != 0 || text.empty() ||
        !base::util::read_json_bounded(text, table)) {
        return false;
    }
    for (const auto& entry : table) {
        const std::string other = entry.second.get<std::string>("local_sync_path", "");
        if (entry.first != cid && base::util::is_sync_dir_overlap(folder, other)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string process_symlink_path(const std::string& path) {
    boost::system::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    if (error) {
        internal_log(SDK_LOG_ERROR, "process_symlink_path exception[%s]", error.message().c_str());
        return path;
    }
    return resolved.string();
}

int process_check_sync_path(const std::string& chosen, const std::string& current, std::string& new_root) {
    if (chosen.empty()) {
        return 1000037;
    }
    new_root = process_symlink_path(chosen);
    if (base::platform::is_removable_path(new_root)) {
        return 1006008;
    }
    boost::system::error_code error;
    if (!fs::exists(new_root, error)) {
        fs::create_directories(new_root, error);
        if (error) {
            internal_log(SDK_LOG_ERROR, "process_check_sync_path::set_sync_dir_info create dir %s %s",
                         new_root.c_str(), error.message().c_str());
            return 1000034;
        }
    }
    bool sensitive = false;
    if (base::util::check_system_case_sensitive(new_root, sensitive) == 0 && sensitive) {
        return 1006005;
    }
    std::int32_t verdict = 0;
    base::util::check_local_sync_path_valid(current, new_root, verdict);
    // The current root chosen again is no refusal: the move finds the same folder and only
    // starts a pass.
    if (verdict != 0 && verdict != base::util::kSyncPathSameAsCurrent) {
        return verdict;
    }
    if (::access(new_root.c_str(), W_OK) != 0) {
        return 1000034;
    }
    if (overlaps_other_space(new_root)) {
        return 1006007;
    }
    return 0;
}

int get_folder_size(const std::string& folder, std::int64_t& size) {
    boost::system::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    if (error) {
        return 2;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return 2;
        }
        const auto status = it->symlink_status(error);
        if (!error && fs::is_regular_file(status)) {
            const auto bytes = fs::file_size(it->path(), error);
            if (!error) {
                size += static_cast<std::int64_t>(bytes);
            }
        }
    }
    return 0;
}

}  // namespace util
}  // namespace merrow
