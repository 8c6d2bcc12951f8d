#pragma once

#include <mutex>
#include <vector>

#include "platform/mount/mount_watcher.h"

namespace platform {
namespace mount {

// A mount table a test writes: mount() adds the entry and reports it on the calling thread.
class FakeMountWatcher : public MountWatcher {
public:
    int start(MountCallback callback) override;
    void stop() override;
    std::vector<MountEntry> entries() override;

    void set_entries(std::vector<MountEntry> entries);
    // False when the watcher does not run (the entry is still added).
    bool mount(const MountEntry& entry);

private:
    std::mutex _mutex;
    std::vector<MountEntry> _entries;
    MountCallback _callback;
};

}  // namespace mount
}  // namespace platform
