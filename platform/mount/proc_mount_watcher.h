#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mount/mount_watcher.h"

namespace platform {
namespace mount {

// The kernel marks the mountinfo file readable-with-priority whenever the table changes;
// the thread re-reads it then and reports the mounts it has not seen before.
class ProcMountWatcher : public MountWatcher {
public:
    explicit ProcMountWatcher(std::string path) : _path(std::move(path)) {}
    ~ProcMountWatcher() override;

    int start(MountCallback callback) override;
    void stop() override;
    std::vector<MountEntry> entries() override;

private:
    void run(int fd);
    std::vector<MountEntry> read_table(int fd);

    std::string _path;
    std::mutex _control;
    std::thread _thread;
    int _wake[2] = {-1, -1};
    MountCallback _callback;
};

}  // namespace mount
}  // namespace platform
