#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace ohclouddisk {

struct OhCloudDiskSyncFolder {
    std::string path;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::string display_name;
};

struct OhCloudDiskChangeEntry {
    std::int64_t value = 0;
    std::string first;
    std::string second;
    std::string third;
};

struct OhCloudDiskChangesResult {
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::vector<OhCloudDiskChangeEntry> changes;
};

struct OhCloudDiskStateResult {
    std::string name;
};

struct OhCloudDiskFileSyncState {
    std::string name;
    std::int32_t state = 0;
};

struct OhCloudDiskChangeData {
    std::string path;
};

using OhCloudDiskChangesObserver = std::function<void(const std::string&, const std::vector<OhCloudDiskChangeData>&)>;

// The platform's cloud-disk service of the personal edition. This platform has none: every
// request to it answers 801; the observers are kept only for the engine's own use.
class OhCloudDiskMgr : private boost::noncopyable, public boost::enable_shared_from_this<OhCloudDiskMgr> {
public:
    static constexpr int kUnavailable = 801;
    static constexpr int kInvalidArgument = 34400001;

    virtual ~OhCloudDiskMgr() = default;

    int initialize();
    void uninitialize();

    void store_sync_folder_changes_callback(const std::string& path, OhCloudDiskChangesObserver observer);
    void remove_sync_folder_changes_callback(const std::string& path);
    OhCloudDiskChangesObserver get_sync_folder_changes_callback(const std::string& path);
    void process_sync_folder_changes(const std::string& path, const std::vector<OhCloudDiskChangeData>& changes);

    int register_platform_sync_folder_changes(const std::string& path);
    int register_sync_folder_changes(const std::string& path, const OhCloudDiskChangesObserver& observer);
    int unregister_sync_folder_changes(const std::string& path);
    int get_sync_folder_changes(const std::string& path, std::uint64_t anchor, unsigned count,
                                OhCloudDiskChangesResult& result);
    int set_file_sync_states(const std::string& path, const std::vector<OhCloudDiskFileSyncState>& states);
    int get_file_sync_states(const std::string& path, const std::vector<std::string>& names,
                             std::vector<OhCloudDiskStateResult>& results);
    int register_sync_folder(const OhCloudDiskSyncFolder& folder);
    int unregister_sync_folder(const std::string& path);
    int active_sync_folder(const std::string& path);
    int deactive_sync_folder(const std::string& path);
    int get_sync_folders(std::vector<OhCloudDiskSyncFolder>& folders);
    int update_custom_alias(const std::string& path, const std::string& alias);

private:
    boost::recursive_mutex _mutex;
    std::map<std::string, OhCloudDiskChangesObserver> _observers;
};

// The initialised instance, or null.
extern OhCloudDiskMgr* g_oh_cloud_disk_mgr;

}  // namespace ohclouddisk
