#include "tessik/src/core/log.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tessik {
namespace {

constexpr size_t kLineLimit = 1023;
constexpr long long kSizeLimit = 10485760;

FILE* g_log = nullptr;
std::string g_log_dir;
unsigned char g_key = TESSIK_LOG_KEY;  // a build setting
std::mutex g_engine_mutex;
std::deque<std::string> g_engine_queue;

std::string timestamp() {
    char text[32];
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(text, sizeof text, "%F %T ", &local);
    return text;
}

}  // namespace

const char* source_name(const char* path) {
    if (const char* slash = strrchr(path, '/')) return slash + 1;
    if (const char* back = strrchr(path, '\\')) return back + 1;
    return path;
}

uint32_t thread_tag() {
    return static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

void set_log_key(unsigned char key) { g_key = key; }
unsigned char log_key() { return g_key; }

int32_t init_log(const std::string& folder, const std::string& file_name) {
    const std::string path = folder + "/" + file_name;
    struct stat st {};
    bool truncate = false;
    if (stat(path.c_str(), &st) == 0 && st.st_size > kSizeLimit) {
        fprintf(stderr, "truncate log file due to file size %lld exceed limit\n",
                static_cast<long long>(st.st_size));
        truncate = true;
    }
    FILE* file = fopen(path.c_str(), truncate ? "w" : "a");
    if (!file) {
        fprintf(stderr, "open log file failed: %s\n", path.c_str());
        return 8118;
    }
    g_log = file;
    g_log_dir = folder;
    return 0;
}

std::string format_line(const char* source, int line, const std::string& message) {
    char prefix[64];
    snprintf(prefix, sizeof prefix, "[%08x] ", thread_tag());
    std::string text = timestamp() + prefix + source_name(source) + " (" + std::to_string(line) +
                       "): " + message;
    if (text.size() > kLineLimit) text.resize(kLineLimit);
    return text;
}

void write_log_line(std::string line) {
    line.push_back('\n');
    for (char& c : line) c = static_cast<char>(static_cast<unsigned char>(c) ^ g_key);
    FILE* out = g_log ? g_log : stdout;
    fwrite(line.data(), 1, line.size(), out);
}

void write_log(const char* source, int line, const char* format, ...) {
    before_log();
    char message[kLineLimit + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    write_log_line(format_line(source, line, message));
}

void queue_engine_message(std::string text) {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    g_engine_queue.push_back(std::move(text));
}

void before_log() {
    std::deque<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(g_engine_mutex);
        pending.swap(g_engine_queue);
    }
    for (auto& message : pending) {
        std::string text = timestamp() + "-- " + message;
        if (text.size() > kLineLimit) text.resize(kLineLimit);
        write_log_line(std::move(text));
    }
}

void flush_log() { fflush(g_log ? g_log : stdout); }

void close_log() {
    if (g_log) fclose(g_log);
    g_log = nullptr;
    g_log_dir.clear();
}

std::string log_dir() { return g_log_dir; }

}  // namespace tessik
