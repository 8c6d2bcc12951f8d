#include "base/platform/mount_notify.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/util/ptree_json.h"

namespace base {
namespace platform {
namespace mnt = ::platform::mount;

namespace {

constexpr int kMovableDiskHotplug = 12;

std::mutex g_sources_mutex;
mnt::MountWatcherFactory g_watcher_factory;
std::string g_sysfs_root = "/sys";
std::unique_ptr<MountNotify> s_mount_notify;

std::string volume_name_of(const std::string& mount_path) {
    const auto slash = mount_path.find_last_of('/');
    const std::string name = slash == std::string::npos ? mount_path : mount_path.substr(slash + 1);
    return name.empty() ? mount_path : name;
}

}  // namespace

MountNotify::MountNotify(std::unique_ptr<mnt::MountWatcher> watcher, mnt::BlockDevices devices)
    : _watcher(std::move(watcher)), _devices(std::move(devices)) {}

MountNotify::~MountNotify() {
    unreister_notify();
}

std::string MountNotify::get_bsd_name_from_path(const std::string& mount_path) {
    if (!BASE_CHECK(!mount_path.empty())) {
        return std::string();
    }
    for (const mnt::MountEntry& entry : _watcher->entries()) {
        if (entry.mount_point == mount_path && entry.major != 0) {
            return _devices.device_name(entry.major, entry.minor);
        }
    }
    return std::string();  // no block device behind it (network, memory, image files)
}

std::vector<std::string> MountNotify::get_usb_bsd_name_list() {
    return _devices.usb_disks();
}

void MountNotify::mountNotify(const std::string& mount_path, const std::string& volume_name) {
    if (!BASE_CHECK(!mount_path.empty() && !volume_name.empty())) {
        return;
    }
    const std::string bsd_name = get_bsd_name_from_path(mount_path);
    if (bsd_name.empty()) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "mount a non-usb path, path is %s", mount_path.c_str());
        return;
    }
    // The volume's own disk, compared whole: a name test by substring would take a volume on
    // sdaa1 (or disk11s1) for one on sda (disk1).
    const std::string disk = _devices.whole_disk(bsd_name);
    for (const std::string& usb : get_usb_bsd_name_list()) {
        if (usb != disk) {
            continue;
        }
        boost::property_tree::ptree tree;
        tree.put("mounted", 1);
        tree.put("mounted_name", volume_name);
        tree.put("mounted_path", mount_path);
        const std::string text = util::convert_ptree_to_string(tree);
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "raise_common_event,type is MOVABLE_DISK_HOTPLUGcontent is %s",
                     text.c_str());
        raise_common_event(kMovableDiskHotplug, text);
        return;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "mount a non-usb path, path is %s", mount_path.c_str());
}

bool MountNotify::reister_notify() {
    const int error = _watcher->start([this](const mnt::MountEntry& entry) {
        mountNotify(entry.mount_point, volume_name_of(entry.mount_point));
    });
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "mount watch failed, error %d", error);
        return false;
    }
    return true;
}

void MountNotify::unreister_notify() {
    _watcher->stop();
}

void set_mount_sources(mnt::MountWatcherFactory factory, const std::string& sysfs_root) {
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    g_watcher_factory = std::move(factory);
    g_sysfs_root = sysfs_root.empty() ? "/sys" : sysfs_root;
}

bool register_mount_notify() {
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    if (s_mount_notify) {
        s_mount_notify->unreister_notify();
        s_mount_notify.reset();
    }
    auto watcher = g_watcher_factory ? g_watcher_factory() : mnt::make_mount_watcher();
    if (!watcher) {
        return false;
    }
    s_mount_notify = std::make_unique<MountNotify>(std::move(watcher), mnt::BlockDevices(g_sysfs_root));
    // The observer stays even when the table cannot be watched here: start-up relies on it.
    s_mount_notify->reister_notify();
    return true;
}

bool unregister_mount_notify() {
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    if (s_mount_notify) {
        s_mount_notify->unreister_notify();
        s_mount_notify.reset();
    }
    return true;
}

bool get_is_removable_drive(const std::string& path, bool& removable) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "mac:get_is_removable_drive error: %s", std::strerror(errno));
        return false;
    }
    std::string root;
    {
        std::lock_guard<std::mutex> lock(g_sources_mutex);
        root = g_sysfs_root;
    }
    const mnt::BlockDevices devices(root);
    const std::string disk = devices.whole_disk(devices.device_name(major(st.st_dev), minor(st.st_dev)));
    removable = !disk.empty() && (devices.is_removable(disk) || devices.is_usb(disk));
    return true;
}

bool get_is_remote_drive(const std::string&, bool& remote) {
    remote = false;
    return true;
}

}  // namespace platform
}  // namespace base
