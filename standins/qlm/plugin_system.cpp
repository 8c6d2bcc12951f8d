#include "standins/qlm/plugin_system.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace qlm {
namespace {

constexpr std::size_t kMaxJsonBytes = 256 * 1024;
constexpr std::size_t kMaxJsonDepth = 16;
constexpr PluginSDKLogClass kLogInfo = 32;
constexpr PluginSDKLogClass kLogError = 64;

// An object from the text, within size and depth bounds; false otherwise.
bool parse_object(const char* text, nlohmann::ordered_json& out) {
    if (text == nullptr) return false;
    const std::string input(text);
    if (input.size() > kMaxJsonBytes) return false;
    try {
        out = nlohmann::ordered_json::parse(input, [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
            if (static_cast<std::size_t>(depth) > kMaxJsonDepth) throw std::length_error("json too deep");
            return true;
        });
    } catch (const std::exception&) {
        return false;
    }
    return out.is_object();
}

// Values come as JSON strings ("true", "5") or as plain values.
std::string as_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return std::string();
    return value.dump();
}

// A flag as a JSON bool or its text; anything else keeps the fallback.
bool read_bool(const nlohmann::ordered_json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    const std::string value = it->is_string() ? it->get<std::string>() : std::string();
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return fallback;
}

// A number as a JSON integer or its decimal text; anything else keeps the fallback.
int read_int(const nlohmann::ordered_json& object, const char* key, int fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_number_integer()) {
        const auto value = it->get<long long>();
        return value < INT32_MIN || value > INT32_MAX ? fallback : static_cast<int>(value);
    }
    if (!it->is_string()) return fallback;
    const std::string text = it->get<std::string>();
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// A text value; a value of another type counts as missing.
std::string read_text(const nlohmann::ordered_json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// The folder of this library, with a trailing "/".
std::string own_folder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) return "./";
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

PluginSystem& PluginSystem::instance() {
    // Ends when the library is unloaded; uninit has stopped its thread and hosts by then.
    static PluginSystem system;
    return system;
}

PluginSystem::PluginSystem() = default;

PluginSystem::~PluginSystem() {
    // Unloaded while started: no callback may reach the kernel any more.
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _log = nullptr;
        _statistic = nullptr;
        _event = nullptr;
    }
    (void)uninit();
}

std::int32_t PluginSystem::init(const char* json, PluginSDKLogCallback log_callback,
                                PluginSDKStatisticCallback statistic, PluginSDKCommonEventCallback event) {
    nlohmann::ordered_json object;
    if (!parse_object(json, object)) return PLUGIN_SDK_INVALID_ARGUMENT;
    Settings settings;
    settings.app_cache_dir = read_text(object, "app_cache_dir");
    settings.tmp_dir = read_text(object, "tmp_dir");
    settings.res_dir = read_text(object, "res_dir");
    settings.crash_report_url = read_text(object, "crash_report_url");
    settings.enable_remote_process = read_bool(object, "enable_remote_process", true);
    settings.enable_close_remote_process = read_bool(object, "enable_close_remote_process", true);
    settings.max_crash_count = read_int(object, "max_crash_count_to_close_remote_process", 5);
    if (settings.app_cache_dir.empty()) return PLUGIN_SDK_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_initialized) return PLUGIN_SDK_OK;
        _settings = settings;
        _log = log_callback;
        _statistic = statistic;
        _event = event;
        _initialized = true;
        _thread = std::make_unique<ipc::Thread>("qlm_plugin_system");
        _thread->start();
    }
    log(kLogInfo, "plugin system initialised");
    if (!settings.enable_remote_process) return PLUGIN_SDK_OK;
    std::lock_guard<std::mutex> lock(_mutex);
    for (int id : {PLUGIN_ID_P2P, PLUGIN_ID_AI_ENGINE, PLUGIN_ID_ASR}) {
        if (_thread) _thread->loop()->post_task([this, id] { start_plugin(id); });
    }
    return PLUGIN_SDK_OK;
}

std::int32_t PluginSystem::uninit() {
    std::unique_ptr<ipc::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_initialized) return PLUGIN_SDK_NOT_INITIALIZED;
        _initialized = false;
        thread = std::move(_thread);
    }
    ipc::run_and_wait(thread->loop(), [this] {
        std::map<int, Plugin> plugins;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            plugins.swap(_plugins);
        }
        for (auto& entry : plugins) reset_service(entry.first);
        _p2p.close_callback();
        _asr.close_callback();
        for (auto& entry : plugins) {
            if (entry.second.process) entry.second.process->stop();
        }
    });
    thread->stop();
    std::lock_guard<std::mutex> lock(_mutex);
    _log = nullptr;
    _statistic = nullptr;
    _event = nullptr;
    _common.clear();
    return PLUGIN_SDK_OK;
}

std::int32_t PluginSystem::login(const char* json) {
    nlohmann::ordered_json object;
    if (!parse_object(json, object)) return PLUGIN_SDK_INVALID_ARGUMENT;
    const std::string folder = read_text(object, "user_cache_dir");
    const std::string token = read_text(object, "plugin_system_token");
    if (folder.empty() || token.empty()) return PLUGIN_SDK_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _user_cache_dir = folder;
    }
    log(kLogInfo, "plugin system login");
    return PLUGIN_SDK_OK;
}

std::int32_t PluginSystem::logout() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _user_cache_dir.clear();
    }
    log(kLogInfo, "plugin system logout");
    return PLUGIN_SDK_OK;
}

std::int32_t PluginSystem::set_common_param(const char* json) {
    if (json == nullptr) return PLUGIN_SDK_INVALID_ARGUMENT;
    if (json[0] == '\0') return PLUGIN_SDK_OK;  // nothing set yet
    nlohmann::ordered_json object;
    if (!parse_object(json, object)) return PLUGIN_SDK_INVALID_ARGUMENT;
    std::string keys;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_initialized) return PLUGIN_SDK_NOT_INITIALIZED;
        for (auto it = object.begin(); it != object.end(); ++it) {
            _common[it.key()] = as_text(it.value());
            keys += (keys.empty() ? "" : ",") + it.key();
        }
    }
    // Names only: values may hold proxy credentials.
    log(kLogInfo, "set_common_param keys=" + keys);
    return PLUGIN_SDK_OK;
}

std::int32_t PluginSystem::get_offline_bundle_path(std::int32_t bundle_type, std::string& path) {
    if (bundle_type < 0) return PLUGIN_SDK_INVALID_ARGUMENT;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_initialized) return PLUGIN_SDK_NOT_INITIALIZED;
        folder = _settings.res_dir;
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string bundle = folder + "offline_bundle/" + std::to_string(bundle_type);
    if (folder.empty() || !is_directory(bundle)) return PLUGIN_SDK_NOT_FOUND;
    path = bundle;
    return PLUGIN_SDK_OK;
}

std::int32_t PluginSystem::get_plugin_service(std::int32_t service_id, base::Packet** packet) {
    if (packet == nullptr) return PLUGIN_SDK_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_initialized) return PLUGIN_SDK_NOT_INITIALIZED;
    auto it = _plugins.find(service_id);
    if (it == _plugins.end() || !it->second.running) return PLUGIN_SDK_NOT_FOUND;
    switch (service_id) {
        case PLUGIN_ID_P2P: *packet = &_p2p_packet; break;
        case PLUGIN_ID_AI_ENGINE: *packet = &_ai_engine_packet; break;
        case PLUGIN_ID_ASR: *packet = &_asr_packet; break;
        default: return PLUGIN_SDK_NOT_FOUND;
    }
    return PLUGIN_SDK_OK;
}

std::string PluginSystem::plugin_file(int id) const {
    // The P2P server runs the engine beside this library; the other servers are built into
    // the host program.
    if (id == PLUGIN_ID_P2P) return own_folder() + "libkernel.so";
    return own_folder() + QLM_HOST_PROGRAM;
}

void PluginSystem::start_plugin(int id) {
    PluginProcess::Options options;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_initialized) return;
        options.app_cache_dir = _settings.app_cache_dir;
        options.crash_report_url = _settings.crash_report_url;
    }
    options.program = own_folder() + QLM_HOST_PROGRAM;
    options.plugin_id = id;
    options.plugin_file = plugin_file(id);
    auto process = std::make_unique<PluginProcess>(options);
    ipc::MessagePipe pipe = process->start();
    if (!pipe.is_valid()) {
        log(kLogError, "plugin " + std::to_string(id) + " host did not start");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Plugin& plugin = _plugins[id];
        plugin.id = id;
        plugin.process = std::move(process);
    }
    bind_service(id, std::move(pipe));
    // The host answers the flush once it serves the interface: then it counts as loaded.
    auto loaded = [this, id] {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = _plugins.find(id);
            if (!_initialized || it == _plugins.end()) return;
            it->second.running = true;
        }
        log(kLogInfo, "plugin " + std::to_string(id) + " loaded");
        raise_event(PLUGIN_SDK_EVENT_PROCESS_LOADED, id);
    };
    if (id == PLUGIN_ID_P2P) {
        if (auto remote = _p2p.connection().remote()) remote->flush_async(loaded);
    } else if (id == PLUGIN_ID_AI_ENGINE) {
        if (auto remote = _ai_engine.connection().remote()) remote->flush_async(loaded);
    } else if (auto remote = _asr.connection().remote()) {
        remote->flush_async(loaded);
    }
}

void PluginSystem::bind_service(int id, ipc::MessagePipe pipe) {
    auto loop = ipc::MessageLoop::current();
    auto lost = [this, id] { on_plugin_lost(id); };
    if (id == PLUGIN_ID_P2P) _p2p.connection().bind(std::move(pipe), loop, lost);
    if (id == PLUGIN_ID_AI_ENGINE) _ai_engine.connection().bind(std::move(pipe), loop, lost);
    if (id == PLUGIN_ID_ASR) _asr.connection().bind(std::move(pipe), loop, lost);
}

void PluginSystem::reset_service(int id) {
    if (id == PLUGIN_ID_P2P) _p2p.connection().reset();
    if (id == PLUGIN_ID_AI_ENGINE) _ai_engine.connection().reset();
    if (id == PLUGIN_ID_ASR) _asr.connection().reset();
}

void PluginSystem::on_plugin_lost(int id) {
    std::unique_ptr<PluginProcess> process;
    bool restart = false;
    int crashes = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _plugins.find(id);
        if (!_initialized || it == _plugins.end()) return;
        Plugin& plugin = it->second;
        plugin.running = false;
        process = std::move(plugin.process);
        crashes = ++plugin.crashes;
        plugin.closed = _settings.enable_close_remote_process && crashes >= _settings.max_crash_count;
        restart = !plugin.closed;
    }
    reset_service(id);
    const int status = process ? process->reap() : -1;
    char line[128];
    std::snprintf(line, sizeof(line), "plugin %d host ended (status %d, crash %d)", id, status, crashes);
    log(kLogError, line);
    PluginSDKStatisticCallback statistic;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        statistic = _statistic;
    }
    if (statistic) {
        const std::string category = "user_statistic::opstat";
        const std::string text = "op=qlm_plugin@#type=crash@#id=" + std::to_string(id) + "@#count=1";
        statistic(kLogError, category.c_str(), static_cast<std::int32_t>(category.size()), text.c_str(),
                   static_cast<std::int32_t>(text.size()), "", 0);
    }
    raise_event(PLUGIN_SDK_EVENT_PROCESS_CRASHED, id);
    if (restart) {
        start_plugin(id);
    } else {
        raise_event(PLUGIN_SDK_EVENT_PROCESS_CLOSED, id);
    }
}

void PluginSystem::log(PluginSDKLogClass level, const std::string& text) {
    PluginSDKLogCallback callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        callback = _log;
    }
    if (callback) callback(level, text.c_str(), static_cast<std::int32_t>(text.size()));
}

void PluginSystem::raise_event(std::int32_t event_id, int plugin_id) {
    PluginSDKCommonEventCallback callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        callback = _event;
    }
    const std::string json = "{\"id\":" + std::to_string(plugin_id) + "}";
    if (callback) callback(event_id, json.c_str(), static_cast<std::int32_t>(json.size()));
}

}  // namespace qlm
