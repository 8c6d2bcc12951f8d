#include "base/platform/create_pc_guid.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "base/internal_log.h"
#include "base/platform/system_facts.h"

namespace base {
namespace platform {
namespace {

constexpr char kNetClass[] = "/sys/class/net";
constexpr char kEthernetType[] = "1";  // ARPHRD_ETHER

std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "aa:bb:cc:dd:ee:ff" -> "AABBCCDDEEFF"; empty when malformed.
std::string compact_hardware_address(const std::string& address) {
    unsigned bytes[6];
    if (std::sscanf(address.c_str(), "%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5]) != 6) {
        return std::string();
    }
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0] & 0xFF, bytes[1] & 0xFF, bytes[2] & 0xFF,
                  bytes[3] & 0xFF, bytes[4] & 0xFF, bytes[5] & 0xFF);
    return text;
}

}  // namespace

bool CreatePCGuid::get_pc_guid(std::string& guid, bool use_new_device_id) {
    std::string mac;
    std::string cpu;
    (void)get_adapter_mac(mac, use_new_device_id);
    (void)get_cpu_id(cpu, false);
    guid = "M_" + mac + "_C_" + cpu;
    return true;
}

bool CreatePCGuid::get_adapter_mac(std::string& mac, bool use_new_device_id) {
    mac = "0";
    const std::string folder = system_facts_path(kNetClass);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    bool seen = false;
    std::map<std::string, std::string> macs;  // lower-case name -> MAC
    std::string first_with_device;
    for (const std::string& name : names) {
        const std::string adapter = folder + "/" + name;
        if (read_first_line(adapter + "/type") != kEthernetType) {
            continue;
        }
        const std::string hex = compact_hardware_address(read_first_line(adapter + "/address"));
        if (hex.empty()) {
            continue;
        }
        seen = true;
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "name = %s mac = %s type=%d use_new_device_id=%d", name.c_str(),
                     hex.c_str(), 6, use_new_device_id ? 1 : 0);
        if (!use_new_device_id) {
            return true;
        }
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        macs.emplace(lower, hex);
        if (first_with_device.empty() && ::access((adapter + "/device").c_str(), F_OK) == 0) {
            first_with_device = lower;
        }
    }
    for (int index = 0; index < 5; ++index) {
        const std::string name = "en" + std::to_string(index);
        const auto found = macs.find(name);
        if (found != macs.end()) {
            mac = found->second;
            internal_log(LOG_NOTICE, BASE_LOG_TAGS, "find name=%s mac_addr=%s", name.c_str(), mac.c_str());
            return seen;
        }
    }
    // Adapters here are rarely called en0..en4: the first physical one stands in.
    if (!first_with_device.empty()) {
        mac = macs[first_with_device];
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "find name=%s mac_addr=%s", first_with_device.c_str(), mac.c_str());
    }
    return seen;
}

bool CreatePCGuid::get_cpu_id(std::string& id, bool /*unused*/) {
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", 0u, 0u, 0u, 0u);
    id = text;
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "CreatePCGuid::get_cpu_id %s", id.c_str());
    return true;
}

}  // namespace platform
}  // namespace base
