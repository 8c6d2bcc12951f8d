#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace mount {

// One line of the mount table.
struct MountEntry {
    int mount_id = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string mount_point;
    std::string fs_type;
    std::string source;
};

// The mount table lines of a mountinfo text (octal escapes such as "\040" undone).
std::vector<MountEntry> parse_mountinfo(const std::string& text);

// Called once for every mount that appears, on the watcher's own thread.
using MountCallback = std::function<void(const MountEntry&)>;

// Watches the mount table. start and stop from any thread but the callback's.
class MountWatcher {
public:
    virtual ~MountWatcher() = default;
    // 0, or an errno value (EBUSY while running, EINVAL without callback).
    virtual int start(MountCallback callback) = 0;
    virtual void stop() = 0;
    virtual std::vector<MountEntry> entries() = 0;
};

using MountWatcherFactory = std::function<std::unique_ptr<MountWatcher>()>;

// The machine's table: the mountinfo file (by default /proc/self/mountinfo) watched with poll.
std::unique_ptr<MountWatcher> make_mount_watcher(const std::string& mountinfo = "/proc/self/mountinfo");

}  // namespace mount
}  // namespace platform
