#pragma once

// Mounts the case-insensitive test volume for a test:
//
//   testkit::Sandbox box;
//   civolume::CaseInsensitiveVolume volume(box.file("backing"), box.file("mnt"));
//   if (!volume.mounted()) TESTKIT_PEER_MISSING() << volume.reason();
//   // use volume.path(): "A.txt" and "a.txt" name one file there
//
// The program runs in the foreground as a child ("civolume", from $CUMBREL_BUILD_DIR/bin or
// PATH); the destructor unmounts with fusermount3 and stops it.

#include <memory>
#include <string>

#include "tools/testkit/child_process.h"

namespace civolume {

class CaseInsensitiveVolume {
public:
    // Creates both folders when missing, mounts and waits until the mount is visible.
    CaseInsensitiveVolume(const std::string& backing, const std::string& mountpoint);
    ~CaseInsensitiveVolume();
    CaseInsensitiveVolume(const CaseInsensitiveVolume&) = delete;
    CaseInsensitiveVolume& operator=(const CaseInsensitiveVolume&) = delete;

    bool mounted() const { return _mounted; }
    // Why the volume is not mounted (empty when it is).
    const std::string& reason() const { return _reason; }
    const std::string& path() const { return _mountpoint; }
    const std::string& backing() const { return _backing; }
    // Unmounts now; answers whether the mount is gone.
    bool unmount();

    // Empty when this machine offers FUSE (/dev/fuse opens), else why not.
    static std::string unavailable_reason();
    // True when a mount on exactly this path is listed in /proc/self/mountinfo.
    static bool is_mounted(const std::string& mountpoint);

private:
    std::string _backing;
    std::string _mountpoint;
    std::string _reason;
    bool _mounted = false;
    std::unique_ptr<testkit::ChildProcess> _process;
};

}  // namespace civolume
