#include "standins/kernel/kernel_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::map<int, std::string> g_params;

constexpr int kVersionParam = 10;
constexpr const char* kBuiltInVersion = "3.12.0.8";

void record(int id, const std::string& value) {
    const char* path = std::getenv(KERNEL_STANDIN_RECORD_ENV);
    if (path == nullptr || path[0] == '\0') return;
    FILE* file = std::fopen(path, "ab");
    if (file == nullptr) return;
    std::fprintf(file, "%d %zu:", id, value.size());
    std::fwrite(value.data(), 1, value.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

// The value the engine answers for a parameter; false when it holds none.
bool lookup(int id, std::string& value) {
    if (id == kVersionParam) {
        const char* version = std::getenv(KERNEL_STANDIN_VERSION_ENV);
        if (version == nullptr) {
            value = kBuiltInVersion;
            return true;
        }
        if (std::strcmp(version, "-") == 0) return false;
        value = version;
        return true;
    }
    auto it = g_params.find(id);
    if (it == g_params.end()) return false;
    value = it->second;
    return true;
}

}  // namespace

KERNEL_STANDIN_EXPORT void set_param(int id, const char* value) {
    const std::string text = value == nullptr ? std::string() : std::string(value);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_params[id] = text;
    record(id, text);
}

KERNEL_STANDIN_EXPORT int get_param_length(int id, int* length) {
    if (length == nullptr) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string value;
    if (!lookup(id, value)) return -1;
    *length = static_cast<int>(value.size());
    return 0;
}

KERNEL_STANDIN_EXPORT int get_param_sync(int id, int length, char* buffer) {
    if (buffer == nullptr || length < 0) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string value;
    if (!lookup(id, value)) return -1;
    const std::size_t count = std::min(static_cast<std::size_t>(length), value.size());
    std::memcpy(buffer, value.data(), count);
    return 0;
}
