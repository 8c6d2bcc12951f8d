#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mount/block_devices.h"
#include "platform/mount/mount_watcher.h"

namespace base {
namespace platform {

// Watches new mounts and raises common event 12 for a volume on a USB disk. Each mount
// notice runs on the watcher's thread; registration comes from kernel start-up and teardown.
class MountNotify {
public:
    MountNotify(std::unique_ptr<::platform::mount::MountWatcher> watcher, ::platform::mount::BlockDevices devices);
    ~MountNotify();
    MountNotify(const MountNotify&) = delete;
    MountNotify& operator=(const MountNotify&) = delete;

    // Kernel name of the partition mounted at the path ("sdb1"), empty when none.
    std::string get_bsd_name_from_path(const std::string& mount_path);
    // Whole-disk names of every USB disk.
    std::vector<std::string> get_usb_bsd_name_list();
    // One new mount: the volume's path and name.
    void mountNotify(const std::string& mount_path, const std::string& volume_name);
    bool reister_notify();
    void unreister_notify();

private:
    std::unique_ptr<::platform::mount::MountWatcher> _watcher;
    ::platform::mount::BlockDevices _devices;
};

// Where the observer reads mounts and device facts; tests point it at their own.
void set_mount_sources(::platform::mount::MountWatcherFactory factory, const std::string& sysfs_root);

bool register_mount_notify();
bool unregister_mount_notify();
bool get_is_removable_drive(const std::string& path, bool& removable);
bool get_is_remote_drive(const std::string& path, bool& remote);

}  // namespace platform
}  // namespace base
