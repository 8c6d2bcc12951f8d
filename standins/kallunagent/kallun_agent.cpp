#include "standins/kallunagent/kallun_agent.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define KALLUN_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex g_file_mutex;
std::mutex g_random_mutex;

struct LogDevice {
    int id;
};
LogDevice g_devices[] = {{0}, {1}, {2}, {3}};
std::atomic<bool> g_started{false};

// Report threads still running are joined when the library goes away.
struct ReportThreads {
    std::mutex mutex;
    std::vector<std::thread> threads;
    ~ReportThreads() {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
};
ReportThreads g_reports;

std::string own_folder() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&kallun_agent_log), &info) == 0 || info.dli_fname == nullptr) {
        return "./";
    }
    std::string image = info.dli_fname;
    const std::size_t last = image.rfind('/');
    return last == std::string::npos ? std::string("./") : image.substr(0, last + 1);
}

// Read at every call so a test can point a fresh agent file at its own sandbox.
std::string log_file_path() {
    const char* from_env = std::getenv(KALLUN_AGENT_LOG_FILE_ENV);
    if (from_env != nullptr && from_env[0] != '\0') {
        return from_env;
    }
    std::ifstream config(own_folder() + KALLUN_AGENT_CONFIG_FILE);
    std::string line;
    while (std::getline(config, line)) {
        if (line.compare(0, 9, "log_file=") == 0) {
            return line.substr(9);
        }
    }
    return std::string();
}

std::string escape(const char* field) {
    std::string out;
    if (field == nullptr) {
        return out;
    }
    for (const char* c = field; *c != '\0'; ++c) {
        switch (*c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += *c;
        }
    }
    return out;
}

// The agent keeps its upload cookies to itself: the record shows their names and domains.
std::string without_cookie_values(const char* value) {
    if (value == nullptr) {
        return std::string();
    }
    static const std::regex cookie("\"([A-Za-z_]+)=[^;\"]*;domain=");
    return std::regex_replace(value, cookie, "\"$1=<hidden>;domain=");
}

bool append_record_to(const std::string& path, const std::string& record) {
    if (path.empty()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(g_file_mutex);
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    return std::fclose(file) == 0 && written;
}

bool append_record(const std::string& record) { return append_record_to(log_file_path(), record); }

// Lines of kind log or stat whose time lies in [from, to].
unsigned long count_lines(const std::string& path, std::uint64_t from, std::uint64_t to) {
    if (path.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_file_mutex);
    std::ifstream file(path);
    std::string line;
    unsigned long count = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string kind;
        unsigned long long when = 0;
        if (!std::getline(fields, kind, '\t') || (kind != "log" && kind != "stat") || !(fields >> when)) {
            continue;
        }
        if (when >= from && when <= to) {
            ++count;
        }
    }
    return count;
}

// The path is found by the caller: looking up the library's own folder from this thread would
// wait on the loader's lock, which an unload joining this thread holds.
void deliver_report(std::string path, std::uint64_t from, std::uint64_t to, KallunReportCallback callback) {
    const unsigned long lines = count_lines(path, from, to);
    append_record_to(path, "report\t" + std::to_string(from) + "\t" + std::to_string(to) + "\t" + std::to_string(lines) +
                  "\n");
    int http_code = 200;
    int server_code = 0;
    const char* forced = std::getenv(KALLUN_AGENT_REPORT_HTTP_CODE_ENV);
    if (forced != nullptr && forced[0] != '\0') {
        http_code = std::atoi(forced);
        server_code = http_code == 200 ? 0 : 1;
    }
    const std::string response = "{\"errno\":" + std::to_string(server_code) + ",\"lines\":" + std::to_string(lines) + "}";
    callback(0, server_code, http_code, response.c_str());
}

}  // namespace

extern "C" {

KALLUN_EXPORT int kallun_agent_log(int level, const char* category, const char* text, const char* log_id) {
    const bool statistic = category != nullptr && std::strstr(category, "user_statistic") != nullptr;
    std::string record = statistic ? "stat\t" : "log\t";
    record += std::to_string(static_cast<long long>(std::time(nullptr)));
    record += '\t';
    record += std::to_string(level);
    record += '\t';
    record += escape(category);
    record += '\t';
    record += escape(log_id);
    record += '\t';
    record += escape(text);
    record += '\n';
    return append_record(record) ? 0 : 1;
}

KALLUN_EXPORT long long kallun_agent_random_logid(void) {
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(g_random_mutex);
    long long id = 0;
    while (id == 0) {
        id = static_cast<long long>(generator() >> 1);
    }
    return id;
}

KALLUN_EXPORT int kallun_agent_instant_report(std::uint64_t from, std::uint64_t to, KallunReportCallback callback) {
    if (callback == nullptr || from > to) {
        return 7;
    }
    std::lock_guard<std::mutex> lock(g_reports.mutex);
    g_reports.threads.emplace_back(&deliver_report, log_file_path(), from, to, callback);
    return 0;
}

KALLUN_EXPORT int kallun_agent_logdev_setopt(void* device, int option, const char* value) {
    if (device == nullptr) {
        return append_record("setopt\t" + std::to_string(option) + "\t" + escape(without_cookie_values(value).c_str()) +
                             "\n")
                   ? 0
                   : 1;
    }
    const int id = static_cast<const LogDevice*>(device)->id;
    const std::string shown = option == KALLUN_AGENT_OPTION_LOG_CALLBACK ? std::string("callback") : escape(value);
    return append_record("devopt\t" + std::to_string(id) + "\t" + std::to_string(option) + "\t" + shown + "\n")
               ? 0
               : 1;
}

KALLUN_EXPORT int kallun_agent_global_init(const char* config, void*, int, void*, int) {
    g_started = true;
    return append_record("init\t" + escape(config) + "\n") ? 0 : 1;
}

KALLUN_EXPORT int kallun_agent_global_cleanup(void) {
    g_started = false;
    return append_record("cleanup\n") ? 0 : 1;
}

KALLUN_EXPORT void* kallun_agent_get_buildin_logdev(int device_id) {
    if (!g_started || device_id < 0 || device_id >= static_cast<int>(sizeof g_devices / sizeof g_devices[0])) {
        return nullptr;
    }
    return &g_devices[device_id];
}

}
