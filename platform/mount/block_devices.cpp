#include "platform/mount/block_devices.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace platform {
namespace mount {
namespace {

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string BlockDevices::device_name(unsigned major, unsigned minor) const {
    const std::string link = _root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    const std::string target = resolved(link);
    return target.empty() ? std::string() : base_name(target);
}

std::string BlockDevices::whole_disk(const std::string& name) const {
    if (name.empty()) {
        return name;
    }
    const std::string device = resolved(_root + "/class/block/" + name);
    if (device.empty()) {
        return std::string();
    }
    if (::access((device + "/partition").c_str(), F_OK) == 0) {
        return base_name(device.substr(0, device.find_last_of('/')));
    }
    return name;
}

bool BlockDevices::is_removable(const std::string& disk) const {
    std::ifstream in(_root + "/block/" + disk + "/removable");
    int flag = 0;
    return !disk.empty() && (in >> flag) && flag == 1;
}

bool BlockDevices::is_usb(const std::string& disk) const {
    if (disk.empty()) {
        return false;
    }
    const std::string device = resolved(_root + "/block/" + disk);
    return device.find("/usb") != std::string::npos;
}

std::vector<std::string> BlockDevices::usb_disks() const {
    std::vector<std::string> disks;
    DIR* handle = ::opendir((_root + "/block").c_str());
    if (handle == nullptr) {
        return disks;
    }
    while (const struct dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && is_usb(name)) {
            disks.push_back(name);
        }
    }
    ::closedir(handle);
    std::sort(disks.begin(), disks.end());
    return disks;
}

}  // namespace mount
}  // namespace platform
