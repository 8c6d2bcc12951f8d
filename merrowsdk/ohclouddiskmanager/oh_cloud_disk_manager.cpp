#include "merrowsdk/ohclouddiskmanager/oh_cloud_disk_manager.h"

#include "merrowsdk/base/sync_sdk_code.h"

namespace ohclouddisk {

OhCloudDiskMgr* g_oh_cloud_disk_mgr = nullptr;

namespace {

// A refused argument: the assertion line and the service's invalid-argument code.
int refuse_unless(bool ok, const char* file, int line) {
    if (!ok) {
        merrow::assert_fail(file, line);
        return OhCloudDiskMgr::kInvalidArgument;
    }
    return OhCloudDiskMgr::kUnavailable;
}
#define OH_REFUSE_UNLESS(cond) refuse_unless((cond), __FILE__, __LINE__)

}  // namespace

int OhCloudDiskMgr::initialize() {
    g_oh_cloud_disk_mgr = this;
    return 0;
}

void OhCloudDiskMgr::uninitialize() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _observers.clear();
    if (g_oh_cloud_disk_mgr == this) {
        g_oh_cloud_disk_mgr = nullptr;
    }
}

void OhCloudDiskMgr::store_sync_folder_changes_callback(const std::string& path, OhCloudDiskChangesObserver observer) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _observers[path] = std::move(observer);
}

void OhCloudDiskMgr::remove_sync_folder_changes_callback(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _observers.erase(path);
}

OhCloudDiskChangesObserver OhCloudDiskMgr::get_sync_folder_changes_callback(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    const auto found = _observers.find(path);
    return found == _observers.end() ? OhCloudDiskChangesObserver() : found->second;
}

void OhCloudDiskMgr::process_sync_folder_changes(const std::string& path,
                                                 const std::vector<OhCloudDiskChangeData>& changes) {
    const auto observer = get_sync_folder_changes_callback(path);
    if (observer) {
        observer(path, changes);
    }
}

int OhCloudDiskMgr::register_platform_sync_folder_changes(const std::string&) { return kUnavailable; }

int OhCloudDiskMgr::register_sync_folder_changes(const std::string& path, const OhCloudDiskChangesObserver& observer) {
    return OH_REFUSE_UNLESS(!path.empty() && observer);
}

int OhCloudDiskMgr::unregister_sync_folder_changes(const std::string& path) { return OH_REFUSE_UNLESS(!path.empty()); }

int OhCloudDiskMgr::get_sync_folder_changes(const std::string& path, std::uint64_t, unsigned,
                                            OhCloudDiskChangesResult& result) {
    const int code = OH_REFUSE_UNLESS(!path.empty());
    if (code == kUnavailable) {
        result.first = 0;
        result.second = 0;
        result.changes.clear();
    }
    return code;
}

int OhCloudDiskMgr::set_file_sync_states(const std::string& path, const std::vector<OhCloudDiskFileSyncState>& states) {
    return OH_REFUSE_UNLESS(!path.empty() && !states.empty());
}

int OhCloudDiskMgr::get_file_sync_states(const std::string& path, const std::vector<std::string>& names,
                                         std::vector<OhCloudDiskStateResult>& results) {
    const int code = OH_REFUSE_UNLESS(!path.empty() && !names.empty());
    if (code == kUnavailable) {
        results.clear();
    }
    return code;
}

int OhCloudDiskMgr::register_sync_folder(const OhCloudDiskSyncFolder& folder) {
    return OH_REFUSE_UNLESS(!folder.path.empty());
}

int OhCloudDiskMgr::unregister_sync_folder(const std::string& path) { return OH_REFUSE_UNLESS(!path.empty()); }

int OhCloudDiskMgr::active_sync_folder(const std::string& path) { return OH_REFUSE_UNLESS(!path.empty()); }

int OhCloudDiskMgr::deactive_sync_folder(const std::string& path) { return OH_REFUSE_UNLESS(!path.empty()); }

int OhCloudDiskMgr::get_sync_folders(std::vector<OhCloudDiskSyncFolder>& folders) {
    folders.clear();
    return kUnavailable;
}

int OhCloudDiskMgr::update_custom_alias(const std::string&, const std::string& alias) {
    return OH_REFUSE_UNLESS(!alias.empty());
}

}  // namespace ohclouddisk
