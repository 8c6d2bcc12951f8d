#include "tools/civolume/case_insensitive_volume.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/testkit/wait_until.h"

namespace civolume {

namespace {

std::string program_path() {
    if (const char* build = std::getenv("CUMBREL_BUILD_DIR")) {
        std::string candidate = std::string(build) + "/bin/civolume";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return testkit::find_program("civolume");
}

// mountinfo escapes blanks and a few other bytes as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

std::string CaseInsensitiveVolume::unavailable_reason() {
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return "/dev/fuse cannot be opened here, so the case-insensitive volume cannot be mounted";
    ::close(fd);
    return {};
}

bool CaseInsensitiveVolume::is_mounted(const std::string& mountpoint) {
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        if (unescape(point) == mountpoint) return true;
    }
    return false;
}

CaseInsensitiveVolume::CaseInsensitiveVolume(const std::string& backing, const std::string& mountpoint) {
    std::filesystem::create_directories(backing);
    std::filesystem::create_directories(mountpoint);
    char resolved[PATH_MAX];
    _backing = realpath(backing.c_str(), resolved) ? resolved : backing;
    _mountpoint = realpath(mountpoint.c_str(), resolved) ? resolved : mountpoint;
    _reason = unavailable_reason();
    if (_reason.empty() && testkit::find_program("fusermount3").empty()) {
        _reason = "fusermount3 is not installed (Debian package fuse3)";
    }
    if (_reason.empty() && program_path().empty()) _reason = "the civolume program was not found";
    if (!_reason.empty()) return;
    std::string log = _backing + ".civolume.log";
    _process = std::make_unique<testkit::ChildProcess>(
        std::vector<std::string>{program_path(), _backing, _mountpoint, "-f", "-o", "fsname=civolume"}, log);
    _mounted = testkit::wait_until([&] { return is_mounted(_mountpoint) || !_process->running(); },
                                   std::chrono::seconds(15)) &&
               is_mounted(_mountpoint);
    if (!_mounted) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _reason = "civolume did not mount: " + text;
        _process.reset();
    }
}

bool CaseInsensitiveVolume::unmount() {
    if (!_mounted) return true;
    testkit::ChildProcess fusermount({testkit::find_program("fusermount3"), "-u", _mountpoint});
    if (fusermount.wait_exit() != 0) {
        testkit::ChildProcess lazy({testkit::find_program("fusermount3"), "-u", "-z", _mountpoint});
        lazy.wait_exit();
    }
    if (_process) _process->wait_exit(std::chrono::seconds(10));
    _process.reset();
    _mounted = is_mounted(_mountpoint);
    return !_mounted;
}

CaseInsensitiveVolume::~CaseInsensitiveVolume() { unmount(); }

}  // namespace civolume
