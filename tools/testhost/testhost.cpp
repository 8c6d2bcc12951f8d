// Loads the kernel library the way the user-interface host does, drives one session and
// prints what the kernel reports: "LOG <level> <line>", "EVENT <id> <text>", "RESULT <call>
// <code>" and "EXIT <argument>".
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
std::condition_variable g_exit_signal;
int g_exit_calls = 0;
int g_exit_argument = 0;
std::condition_variable g_log_signal;
bool g_flush_marker_seen = false;
const char kFlushMarker[] = "Return value of quayforge_get_cmdline";
std::condition_variable g_event_signal;
std::map<int, int> g_event_counts;
int g_ocr_answers = 0;

void on_log(int level, const char* line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::printf("LOG %d %s\n", level, line ? line : "");
    std::fflush(stdout);
    if (line != nullptr && std::strstr(line, kFlushMarker) != nullptr) {
        g_flush_marker_seen = true;
        g_log_signal.notify_all();
    }
}

void on_event(int id, const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::printf("EVENT %d %.*s\n", id, text ? length : 0, text ? text : "");
    std::fflush(stdout);
    ++g_event_counts[id];
    g_event_signal.notify_all();
}

void on_ocr_status(std::int64_t cookie, int error, const char* json) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::printf("OCR %lld %d %s\n", static_cast<long long>(cookie), error, json ? json : "");
    std::fflush(stdout);
    ++g_ocr_answers;
    g_event_signal.notify_all();
}

// Waits until the event has arrived `count` times in all; false at the deadline.
bool wait_event(int id, int count, int wait_ms) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_event_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return g_event_counts[id] >= count; });
}

void on_exit_finished(int argument) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_exit_calls;
    g_exit_argument = argument;
    std::printf("EXIT %d\n", argument);
    std::fflush(stdout);
    g_exit_signal.notify_all();
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int usage() {
    std::fprintf(stderr,
                 "usage: testhost LIBRARY [--cmdline TEXT] [--config FILE] [--login FILE]... [--no-logout]\n"
                 "                [--proxy KIND HOST PORT USER PASSWORD]...\n"
                 "                [--wait-ms N] [--flush-log] [--account] [--ocr IMAGE]... [--offline-bundle TYPE]\n"
                 "                [--files SEARCH_WORD]\n");
    return 2;
}

template <typename F>
F bind(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) std::fprintf(stderr, "testhost: missing export %s\n", name);
    return reinterpret_cast<F>(address);
}

}  // namespace

// The signed-in account as the host sees it: the quota and switch events of the login, two
// parameters, the OCR service state and a forced membership refresh.
bool run_account(void* library, int wait_ms) {
    using ParamFn = char* (*)(int, std::int32_t*);
    using FreeFn = int (*)(char*);
    using OcrFn = int (*)(std::int64_t*, void (*)(std::int64_t, int, const char*));
    using RefreshFn = int (*)(int);
    auto get_param = bind<ParamFn>(library, "quayforge_get_param_by_id");
    auto free_text = bind<FreeFn>(library, "quayforge_free");
    auto ocr_status = bind<OcrFn>(library, "quayforge_ocr_search_get_status");
    auto refresh = bind<RefreshFn>(library, "quayforge_refresh_by_type");
    if (!get_param || !free_text || !ocr_status || !refresh) return false;
    if (!wait_event(84, 1, wait_ms) || !wait_event(21, 1, wait_ms)) {
        std::fprintf(stderr, "testhost: no quota or switch event after sign-in\n");
        return false;
    }
    for (int id : {23, 12}) {
        std::int32_t length = 0;
        char* text = get_param(id, &length);
        std::printf("PARAM %d %s\n", id, text ? text : "(null)");
        free_text(text);
    }
    std::int64_t cookie = -1;
    std::printf("RESULT ocr_search_get_status %d\n", ocr_status(&cookie, &on_ocr_status));
    std::fflush(stdout);
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_event_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [] { return g_ocr_answers > 0; })) {
            std::fprintf(stderr, "testhost: no OCR status answer\n");
            return false;
        }
    }
    int memberships = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        memberships = g_event_counts[16];
    }
    std::printf("RESULT refresh_by_type %d\n", refresh(1));
    std::fflush(stdout);
    if (!wait_event(16, memberships + 1, wait_ms)) {
        std::fprintf(stderr, "testhost: no membership event after the refresh\n");
        return false;
    }
    return true;
}

// OCR of every image, all requests in flight at once: the first waits for the plugin host's
// OCR service to come up (the export answers 5 until then).
int g_list_answers = 0;

void on_list(const char* json, int length, int count, const char*, int, int cookie, int error, bool has_more) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::printf("LIST %d %d %d %d %.*s\n", cookie, error, count, has_more ? 1 : 0, json ? length : 0, json ? json : "");
    std::fflush(stdout);
    ++g_list_answers;
    g_event_signal.notify_all();
}

bool wait_lists(int count, int wait_ms) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_event_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return g_list_answers >= count; });
}

// Lists the personal root from the service, again from the cache once the diff the listing
// started has filled it, then searches the cache by name.
bool run_files(void* library, const std::string& key_word, int wait_ms) {
    using ListCallback = void (*)(const char*, int, int, const char*, int, int, int, bool);
    using ListFn = int (*)(const char*, const char*, int, int, int, bool, long long*, ListCallback);
    using SearchFn = int (*)(const char*, const char*, const char*, int, int, int, int, bool, long long*, ListCallback);
    auto list = bind<ListFn>(library, "quayforge_fetch_file_list");
    auto search = bind<SearchFn>(library, "quayforge_search_file_list");
    if (!list || !search) return false;
    long long cookie = -1;
    int code = list("0", "/", 0, 100, 0, false, &cookie, &on_list);
    std::printf("RESULT fetch_file_list %d\n", code);
    std::fflush(stdout);
    if (code != 0 || !wait_lists(1, wait_ms)) return false;
    // The first diff follows the stored cursor's read by ten seconds (or the listing, when the
    // cursor was read before it); once its full pass is in, the cache answers.
    using ValidFn = int (*)(int, const char*, bool*);
    auto is_valid = bind<ValidFn>(library, "quayforge_is_cache_valid");
    if (!is_valid) return false;
    bool valid = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000 + wait_ms);
    while (is_valid(0, "0", &valid) == 0 && !valid && std::chrono::steady_clock::now() < deadline) {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_event_signal.wait_for(lock, std::chrono::milliseconds(20));
    }
    std::printf("RESULT is_cache_valid %d\n", valid ? 1 : 0);
    code = list("0", "/", 0, 100, 0, false, &cookie, &on_list);
    std::printf("RESULT fetch_file_list %d\n", code);
    std::fflush(stdout);
    if (code != 0 || !wait_lists(2, wait_ms)) return false;
    code = search("0", key_word.c_str(), "{}", 1, 0, 100, 0, false, &cookie, &on_list);
    std::printf("RESULT search_file_list %d\n", code);
    std::fflush(stdout);
    return code == 0 && wait_lists(3, wait_ms);
}

bool run_ocr(void* library, const std::vector<std::string>& images, int wait_ms) {
    using OcrFn = int (*)(const char*, int, std::int64_t*, void (*)(std::int64_t, int, const char*));
    auto ocr = bind<OcrFn>(library, "quayforge_ocr");
    if (!ocr) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (size_t i = 0; i < images.size(); ++i) {
        std::int64_t cookie = -1;
        int code = ocr(images[i].c_str(), 1, &cookie, &on_ocr_status);
        while (i == 0 && code == 5 && std::chrono::steady_clock::now() < deadline) {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_event_signal.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            code = ocr(images[i].c_str(), 1, &cookie, &on_ocr_status);
        }
        std::printf("RESULT ocr %d COOKIE %lld\n", code, static_cast<long long>(cookie));
        std::fflush(stdout);
        if (code != 0) return false;
    }
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_event_signal.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                   [&] { return g_ocr_answers >= static_cast<int>(images.size()); });
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command_line, config_file;
    std::vector<std::string> login_files;
    std::vector<std::vector<std::string>> proxies;
    std::vector<std::string> ocr_images;
    std::vector<int> bundle_types;
    std::string search_word;
    bool logout = true;
    bool flush_log = false;
    bool account = false;
    int wait_ms = 10000;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--cmdline" && has_value) command_line = argv[++i];
        else if (arg == "--config" && has_value) config_file = argv[++i];
        else if (arg == "--login" && has_value) login_files.push_back(argv[++i]);
        else if (arg == "--wait-ms" && has_value) wait_ms = std::stoi(argv[++i]);
        else if (arg == "--no-logout") logout = false;
        else if (arg == "--flush-log") flush_log = true;
        else if (arg == "--account") account = true;
        else if (arg == "--ocr" && has_value) ocr_images.push_back(argv[++i]);
        else if (arg == "--files" && has_value) search_word = argv[++i];
        else if (arg == "--offline-bundle" && has_value) bundle_types.push_back(std::stoi(argv[++i]));
        else if (arg == "--proxy" && i + 5 < argc) {
            proxies.push_back({argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5]});
            i += 5;
        }
        else return usage();
    }

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "testhost: %s\n", dlerror());
        return 1;
    }
    using InitFn = int (*)(void (*)(int, const char*), void (*)(int, const char*, int), const char*);
    using UninitFn = int (*)(void (*)(int));
    using TextFn = int (*)(const char*);
    using ConfigFn = int (*)(int, const char*);
    using VoidFn = int (*)();
    using VersionFn = const char* (*)();
    auto global_init = bind<InitFn>(library, "quayforge_global_init");
    auto global_uninit = bind<UninitFn>(library, "quayforge_global_uninit");
    auto set_config = bind<ConfigFn>(library, "quayforge_set_config");
    auto set_login = bind<TextFn>(library, "quayforge_set_login_state");
    auto clear_login = bind<VoidFn>(library, "quayforge_clear_login_state");
    auto version = bind<VersionFn>(library, "quayforge_get_version");
    using SetProxyFn = int (*)(int, const char*, int, const char*, const char*);
    using GetProxyFn = char* (*)(int*, int*, int*);
    using FreeFn = int (*)(char*);
    auto set_proxy = bind<SetProxyFn>(library, "quayforge_set_proxy");
    auto get_proxy = bind<GetProxyFn>(library, "quayforge_get_proxy");
    auto free_text = bind<FreeFn>(library, "quayforge_free");
    if (!set_proxy || !get_proxy || !free_text) return 1;
    if (!global_init || !global_uninit || !set_config || !set_login || !clear_login || !version) return 1;

    std::printf("VERSION %s\n", version());
    std::printf("RESULT global_init %d\n",
                global_init(&on_log, &on_event, command_line.empty() ? nullptr : command_line.c_str()));
    if (!config_file.empty()) std::printf("RESULT set_config %d\n", set_config(0, read_text(config_file).c_str()));
    for (const auto& p : proxies) {
        const int code = set_proxy(std::stoi(p[0]), p[1].c_str(), std::stoi(p[2]), p[3].c_str(), p[4].c_str());
        int kind = -1, port = -1, length = -1;
        char* host = get_proxy(&kind, &port, &length);
        std::printf("RESULT set_proxy %d PROXY %d %s %d\n", code, kind, host ? host : "-", port);
        free_text(host);
    }
    for (const std::string& file : login_files) {
        std::printf("RESULT set_login_state %d\n", set_login(read_text(file).c_str()));
        std::fflush(stdout);
    }
    if (account && !login_files.empty() && !run_account(library, wait_ms)) return 6;
    if (!search_word.empty() && !login_files.empty() && !run_files(library, search_word, wait_ms)) {
        std::fprintf(stderr, "testhost: the file list did not answer\n");
        return 8;
    }
    if (!ocr_images.empty() && !run_ocr(library, ocr_images, wait_ms)) {
        std::fprintf(stderr, "testhost: OCR did not answer\n");
        return 7;
    }
    for (int type : bundle_types) {
        using BundleFn = char* (*)(int, int*);
        auto bundle_path = bind<BundleFn>(library, "quayforge_get_offline_bundle_path");
        if (!bundle_path) return 1;
        int length = -1;
        char* path = bundle_path(type, &length);
        std::printf("BUNDLE %d %s %d\n", type, path ? path : "-", length);
        free_text(path);
    }
    if (logout && !login_files.empty()) std::printf("RESULT clear_login_state %d\n", clear_login());
    std::fflush(stdout);
    if (flush_log) {
        // Host log lines leave the kernel in order from one loop: once the line of this call
        // is here, every line logged before it is too (the shutdown may drop later ones).
        using CmdlineFn = int (*)(char*, int);
        auto cmdline = bind<CmdlineFn>(library, "quayforge_get_cmdline");
        if (cmdline == nullptr) return 1;
        (void)cmdline(nullptr, 0);
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_log_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [] { return g_flush_marker_seen; })) {
            std::fprintf(stderr, "testhost: log lines did not arrive\n");
            return 5;
        }
    }
    std::printf("RESULT global_uninit %d\n", global_uninit(&on_exit_finished));
    std::fflush(stdout);

    std::unique_lock<std::mutex> lock(g_mutex);
    const bool finished = g_exit_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [] { return g_exit_calls > 0; });
    lock.unlock();
    if (!finished) {
        std::fprintf(stderr, "testhost: no exit-finished callback\n");
        return 3;
    }
    // The process ends without unloading the library: the exit thread may still be returning.
    return g_exit_argument == 1 ? 0 : 4;
}
