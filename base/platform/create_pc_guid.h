#pragma once

#include <string>

namespace base {
namespace platform {

// The machine id text: "M_" + adapter MAC + "_C_" + processor id.
class CreatePCGuid {
public:
    // Always true.
    static bool get_pc_guid(std::string& guid, bool use_new_device_id);
    // 12 upper-case hex digits of the chosen Ethernet adapter, or "0". Without
    // `use_new_device_id` nothing is chosen. With it: en0..en4 first, else the first (by
    // name) Ethernet adapter with a device behind it. True when an Ethernet adapter exists.
    static bool get_adapter_mac(std::string& mac, bool use_new_device_id);
    // 32 zero digits: no processor serial is read. Always true.
    static bool get_cpu_id(std::string& id, bool unused);
};

}  // namespace platform
}  // namespace base
