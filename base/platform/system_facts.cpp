#include "base/platform/system_facts.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "base/internal_log.h"

namespace base {
namespace platform {
namespace {

std::mutex g_root_mutex;
std::string g_root;

std::string rooted(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    return g_root + path;
}

std::string trimmed(std::string text) {
    const auto not_space = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    return text;
}

std::string first_line(const std::string& path) {
    std::ifstream in(rooted(path));
    std::string line;
    std::getline(in, line);
    return trimmed(line);
}

bool read_number(const std::string& path, long long& value) {
    const std::string text = first_line(path);
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

// "key: value" lines (cpuinfo, meminfo); the first line of that key.
std::string keyed_value(const std::string& path, const std::string& key) {
    std::ifstream in(rooted(path));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == key) {
            return trimmed(line.substr(colon + 1));
        }
    }
    return std::string();
}

// KEY=value lines; quotes around the value are dropped.
std::string keyed_value_eq(const std::string& path, const std::string& key) {
    std::ifstream in(rooted(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            std::string value = trimmed(line.substr(key.size() + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::string();
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::mutex g_cpu_mutex;
bool g_cpu_first = false;
unsigned long long g_prev[4] = {0, 0, 0, 0};  // user, system, idle, nice

}  // namespace

void set_system_facts_root(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    g_root = root;
}

std::string system_facts_path(const std::string& path) {
    return rooted(path);
}

std::string get_hardware_uuid() {
    std::string id = first_line("/sys/class/dmi/id/product_uuid");
    if (id.empty()) {
        const std::string machine = first_line("/etc/machine-id");
        if (machine.size() == 32 && std::all_of(machine.begin(), machine.end(), ::isxdigit)) {
            id = machine.substr(0, 8) + "-" + machine.substr(8, 4) + "-" + machine.substr(12, 4) + "-" +
                 machine.substr(16, 4) + "-" + machine.substr(20);
        }
    }
    return upper(id);
}

std::string get_manufacturer() {
    return first_line("/sys/class/dmi/id/product_name");
}

std::string get_cpu_type() {
    return keyed_value("/proc/cpuinfo", "model name");
}

std::string get_system_version() {
    // The distribution's version ("12", "22.04"), else the kernel's release.
    std::string release = keyed_value_eq("/etc/os-release", "VERSION_ID");
    if (release.empty()) {
        release = first_line("/proc/sys/kernel/osrelease");
    }
    if (release.empty()) {
        utsname names {};
        if (::uname(&names) == 0) {
            release = names.release;
        }
    }
    int major = 0, minor = 0, patch = 0;
    std::sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool is_system_low_version() {
    const std::string version = get_system_version();
    std::vector<std::string> parts;
    std::stringstream stream(version);
    std::string part;
    while (std::getline(stream, part, '.')) {
        parts.push_back(part);
    }
    if (version.empty() || parts.size() < 2) {
        return false;
    }
    int numbers[2];
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || !std::all_of(parts[i].begin(), parts[i].end(), ::isdigit)) {
            return false;
        }
        numbers[i] = std::stoi(parts[i]);
    }
    return numbers[0] < 10 || (numbers[0] == 10 && numbers[1] < 13);
}

void refresh_storefront_data_async() {}

void get_apple_info(std::string& /*country*/, std::string& /*identifier*/) {}

std::int64_t get_current_process_start_timems() {
    // Field 22 of the stat line is the start in clock ticks after boot; the command name
    // (field 2) may hold spaces, so fields are counted after its closing parenthesis.
    std::ifstream in(rooted("/proc/self/stat"));
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    long long btime = 0;
    if (close == std::string::npos) {
        std::fprintf(stderr, "Failed to get process info via /proc\n");
        return 0;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            start_ticks = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    // btime is "btime N" without a colon.
    std::ifstream stat(rooted("/proc/stat"));
    while (std::getline(stat, line)) {
        if (line.compare(0, 6, "btime ") == 0) {
            btime = std::atoll(line.c_str() + 6);
        }
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (btime <= 0 || ticks <= 0) {
        std::fprintf(stderr, "Failed to get process info via /proc\n");
        return 0;
    }
    return btime * 1000 + static_cast<std::int64_t>(start_ticks * 1000 / static_cast<unsigned long long>(ticks));
}

int get_battery_percentage() {
    const std::string folder = "/sys/class/power_supply";
    DIR* dir = ::opendir(rooted(folder).c_str());
    if (dir == nullptr) {
        return 100;
    }
    std::string battery;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name[0] != '.' && first_line(folder + "/" + name + "/type") == "Battery") {
            battery = folder + "/" + name;
            break;
        }
    }
    ::closedir(dir);
    if (battery.empty()) {
        return 100;
    }
    long long current = 0, maximum = 0;
    if (!(read_number(battery + "/energy_now", current) && read_number(battery + "/energy_full", maximum)) &&
        !(read_number(battery + "/charge_now", current) && read_number(battery + "/charge_full", maximum))) {
        return 100;
    }
    if (maximum <= 0) {
        return 100;
    }
    const long long percent = current * 100 / maximum;
    return percent < 0 || percent > 100 ? 100 : static_cast<int>(percent);
}

bool get_system_memory_info(std::uint64_t& total, std::uint64_t& free) {
    // Values are in kB.
    const auto kilobytes = [](const std::string& text, std::uint64_t& out) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (end == text.c_str()) {
            return false;
        }
        out = value * 1024;
        return true;
    };
    std::uint64_t mem_total = 0, mem_free = 0, inactive = 0;
    if (!kilobytes(keyed_value("/proc/meminfo", "MemTotal"), mem_total)) {
        return false;
    }
    total = mem_total;
    if (!kilobytes(keyed_value("/proc/meminfo", "MemFree"), mem_free) ||
        !kilobytes(keyed_value("/proc/meminfo", "Inactive"), inactive)) {
        return false;
    }
    free = mem_free + inactive;
    return true;
}

int get_cpu_usage() {
    std::ifstream in(rooted("/proc/stat"));
    std::string label;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0;
    if (!(in >> label >> user >> nice >> system >> idle) || label != "cpu") {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_cpu_mutex);
    if (!g_cpu_first) {
        g_prev[0] = user;
        g_prev[1] = system;
        g_prev[2] = idle;
        g_prev[3] = nice;
        g_cpu_first = true;
        return 0;
    }
    const unsigned long long busy = (user + system) - (g_prev[0] + g_prev[1]);
    const unsigned long long idle_delta = idle - g_prev[2];
    g_prev[0] = user;
    g_prev[1] = system;
    g_prev[2] = idle;
    g_prev[3] = nice;
    if (busy + idle_delta == 0) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(busy) * 100.0 / static_cast<double>(busy + idle_delta));
}

std::string get_user_name() {
    if (const char* name = ::getlogin()) {
        return name;
    }
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        return entry->pw_name != nullptr ? entry->pw_name : "";
    }
    return std::string();
}

}  // namespace platform
}  // namespace base
