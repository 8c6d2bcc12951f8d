#include "base/platform/create_pc_guid.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include <boost/filesystem.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace base {
namespace platform {

namespace {

const char kNetClass[] = "/sys/class/net";

std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "aa:bb:cc:dd:ee:ff" -> "AABBCCDDEEFF"; empty for an all-zero or malformed address.
std::string compact_hardware_address(const std::string& address) {
    std::string hex;
    bool non_zero = false;
    for (char c : address) {
        if (c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
        if (c != '0') non_zero = true;
        hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return (non_zero && hex.size() == 12) ? hex : std::string();
}

std::string adapter_address(bool new_scheme) {
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(kNetClass, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Two passes for the new scheme: adapters with a device behind them, then any.
    for (int pass = new_scheme ? 0 : 1; pass < 2; ++pass) {
        for (const auto& name : names) {
            const std::string folder = std::string(kNetClass) + "/" + name;
            if (name == "lo") continue;
            if (pass == 0 && !boost::filesystem::exists(folder + "/device", ec)) continue;
            const std::string hex = compact_hardware_address(read_first_line(folder + "/address"));
            if (!hex.empty()) return hex;
        }
    }
    return "0";
}

std::string processor_id() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        char text[17];
        std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
        return text;
    }
#endif
    std::string id = read_first_line("/etc/machine-id");
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id.empty() ? "0" : id;
}

}  // namespace

int CreatePCGuid::get_pc_guid(std::string& guid, bool new_scheme) {
    guid = "M_" + adapter_address(new_scheme) + "_C_" + processor_id();
    return 1;
}

}  // namespace platform
}  // namespace base
