#pragma once

#include <string>
#include <vector>

namespace platform {
namespace mount {

// Facts about block devices from sysfs (root "/sys" unless a test gives a tree of its own).
class BlockDevices {
public:
    explicit BlockDevices(std::string sysfs_root = "/sys") : _root(std::move(sysfs_root)) {}

    // Kernel name of the device numbers ("sdb1"), empty when there is none.
    std::string device_name(unsigned major, unsigned minor) const;
    // The disk a partition lies on ("sdb1" -> "sdb"); a whole disk is its own.
    std::string whole_disk(const std::string& name) const;
    // The disk's removable flag.
    bool is_removable(const std::string& disk) const;
    // Whether the disk hangs below a USB controller.
    bool is_usb(const std::string& disk) const;
    // Every whole disk below a USB controller, in name order.
    std::vector<std::string> usb_disks() const;

private:
    std::string _root;
};

}  // namespace mount
}  // namespace platform
