#include "platform/mount/fake_mount_watcher.h"

#include <cerrno>

namespace platform {
namespace mount {

int FakeMountWatcher::start(MountCallback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_callback) {
        return EBUSY;
    }
    if (!callback) {
        return EINVAL;
    }
    _callback = std::move(callback);
    return 0;
}

void FakeMountWatcher::stop() {
    std::lock_guard<std::mutex> lock(_mutex);
    _callback = nullptr;
}

std::vector<MountEntry> FakeMountWatcher::entries() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
}

void FakeMountWatcher::set_entries(std::vector<MountEntry> entries) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries = std::move(entries);
}

bool FakeMountWatcher::mount(const MountEntry& entry) {
    MountCallback callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _entries.push_back(entry);
        callback = _callback;
    }
    if (!callback) {
        return false;
    }
    callback(entry);
    return true;
}

}  // namespace mount
}  // namespace platform
