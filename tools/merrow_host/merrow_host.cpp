#include "tools/merrow_host/merrow_host.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/util/atomic_file.h"
#include "merrowsdk/filelist/file_list_manager.h"
#include "merrowsdk/merrow_sdk.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace merrow_host {

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<Call> calls;
    nlohmann::json settings = {{"app", nlohmann::json::object()}, {"personal", nlohmann::json::object()}};
    std::map<std::string, std::string> shared;
    std::string settings_file;
    long long next_cookie = 1000;
};

Recorder& recorder() {
    static auto* instance = new Recorder();
    return *instance;
}

void record(const std::string& name, std::vector<long long> numbers = {}, const std::string& text = "") {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.push_back({name, std::move(numbers), text});
}

const char* kind(bool personal) { return personal ? "personal" : "app"; }

// Log table.
void on_log(SyncSDKLogClass level, std::string& line) { record("log", {level}, line); }
void on_statistic(SyncSDKLogClass level, std::string& operation, std::string& text, std::string& extension) {
    record("statistic", {level}, operation + "\n" + text + "\n" + extension);
}
void on_event(int event, const char* text, int length) {
    record("common_event", {event, length}, std::string(text ? text : "", text ? static_cast<std::size_t>(length) : 0));
}

// Settings table.
bool get_setting(bool personal, std::string section, std::string key, std::string& value) {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto& table = r.settings[kind(personal)];
    const auto s = table.find(section);
    if (s == table.end() || !s->contains(key)) {
        value.clear();
        return false;
    }
    value = (*s)[key].get<std::string>();
    return true;
}
bool put_setting(bool personal, std::string section, std::string key, std::string value) {
    record("setting_set", {personal ? 1 : 0}, section + "/" + key + "=" + value);
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings[kind(personal)][section][key] = value;
    return true;
}
bool commit_setting(bool personal) {
    record("setting_commit", {personal ? 1 : 0});
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.settings_file.empty() || base::util::replace_file_atomically(r.settings_file, r.settings.dump(2));
}

// Sync-event tables.
void on_state(MerrowState state, int error, const char* json) { record("sync_state_change", {state, error}, json ? json : ""); }
void on_space_used(bool used) { record("sync_space_used_changed", {used ? 1 : 0}); }
void on_count(int a, int b, int c, int d) { record("sync_count_change", {a, b, c, d}); }
void on_count2(int a, int b) { record("sync_count_change", {a, b}); }
void on_flow(std::int64_t total, std::int64_t used) { record("flow_info_changed", {total, used}); }
void on_task_start(const char* json) { record("sync_task_start", {}, json ? json : ""); }
void on_task_progress(const char* json) { record("sync_task_progress", {}, json ? json : ""); }
void on_task_end(const char* json) { record("sync_task_end", {}, json ? json : ""); }
void on_disappear(const char* server_path, std::int64_t uk, const char* local_path, bool root) {
    record("sync_dir_disappear", {uk, root ? 1 : 0}, std::string(server_path ? server_path : "") + "|" +
                                                         (local_path ? local_path : ""));
}
void on_dir_status(const char* json) { record("sync_dir_status", {}, json ? json : ""); }

// File-control table.
void file_control(merrow::SyncFileControlType type, const char* text, long long* cookie) {
    long long taken;
    {
        auto& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        taken = ++r.next_cookie;
    }
    if (cookie) {
        *cookie = taken;
    }
    record("file_control", {type, taken}, text ? text : "");
}
void refresh_file_list() { record("refresh_file_list"); }
void current_file_list_path(std::string& out) { out = "/"; }
void file_list(const char* folder, int start, int count, long long* cookie) {
    file_control(merrow::SYNC_FILE_CONTROL_QUERY_TASK, folder, cookie);
    record("file_list", {start, count}, folder ? folder : "");
}
void thumbnail(const char* path, const char*, unsigned, unsigned, unsigned, long long* cookie) {
    file_control(merrow::SYNC_FILE_CONTROL_QUERY_TASK, path, cookie);
}
void folder_list(const char* folder, int start, int count, long long* cookie) {
    file_control(merrow::SYNC_FILE_CONTROL_QUERY_TASK, folder, cookie);
    record("folder_list", {start, count}, folder ? folder : "");
}

// File-transfer table.
void transfer_add(bool download, const char* json) { record("transfer_add", {download ? 1 : 0}, json ? json : ""); }
void transfer_pause(bool download, unsigned n) { record("transfer_pause", {download ? 1 : 0, n}); }
void transfer_delete(bool download, unsigned n) { record("transfer_delete", {download ? 1 : 0, n}); }
bool transfer_full(bool) { return false; }
void upload_check(const char* local, const char* folder) {
    record("upload_check", {}, std::string(local ? local : "") + "|" + (folder ? folder : ""));
}

// Local-menu IPC table.
void ipc_post(const char* event, const char* payload) {
    record("ipc_post_event", {}, std::string(event ? event : "") + " " + (payload ? payload : ""));
}
void ipc_read(const char* key, std::string& value) {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.shared.find(key ? key : "");
    value = found == r.shared.end() ? std::string() : found->second;
}
void ipc_write(const char* key, const char* value) {
    record("ipc_write_value", {}, std::string(key ? key : "") + "=" + (value ? value : ""));
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.shared[key ? key : ""] = value ? value : "";
}

}  // namespace

std::string MerrowHost::library_path(const std::string& edition) {
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    const std::string dir = std::string(build ? build : ".") + "/lib/";
    return dir + (edition == "personal" ? "libmerrow.so" : "vovuvovozovo.so");
}

MerrowHost::MerrowHost(const std::string& edition, const std::string& settings_file)
    : _enterprise(edition != "personal") {
    auto& r = recorder();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.calls.clear();
        r.shared.clear();
        r.settings_file = settings_file;
        r.settings = {{"app", nlohmann::json::object()}, {"personal", nlohmann::json::object()}};
        const std::string stored = settings_file.empty() ? std::string() : testkit::read_file(settings_file);
        auto parsed = nlohmann::json::parse(stored, nullptr, false);
        if (parsed.is_object() && parsed.contains("app") && parsed.contains("personal")) {
            r.settings = parsed;
        }
    }
    // Kept loaded: the engine's threads and statics belong to the process from now on.
    _handle = dlopen(library_path(edition).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!_handle) {
        const char* why = dlerror();
        _error = why ? why : "dlopen failed";
    }
}

MerrowHost::~MerrowHost() { uninit(); }

int MerrowHost::init(const std::string& config, bool with_log) {
    using Init = int (*)(merrow_log_callback, merrow_statistic_callback, merrow_common_event_callback, const char*);
    const auto call = function<Init>("merrow_init");
    if (!call) {
        return -1;
    }
    const int result = call(with_log ? &on_log : nullptr, with_log ? &on_statistic : nullptr, &on_event, config.c_str());
    _started = true;
    return result;
}

int MerrowHost::install_tables() {
    using Settings = int (*)(get_setting_function, set_setting_function, commit_setting_function);
    using EntSync = int (*)(sync_state_change_callback, sync_space_used_changed_callback, sync_count_change_callback,
                            sync_task_callback, sync_task_callback, sync_task_callback, sync_dir_disappear_callback,
                            sync_dir_status_callback);
    using PersonalSync = int (*)(sync_state_change_callback, flow_info_changed_callback,
                                 sync_space_used_changed_callback, personal_sync_count_change_callback,
                                 sync_task_callback, sync_task_callback, sync_task_callback,
                                 sync_dir_disappear_callback);
    using Control = int (*)(merrow::FileControlFunction, merrow::RefreshFileListFunction,
                            merrow::CurrentFileListPathFunction, merrow::FileListFunction, merrow::ThumbnailFunction,
                            merrow::FolderListFunction);
    using Transfer = int (*)(void (*)(bool, const char*), void (*)(bool, unsigned), void (*)(bool, unsigned),
                             bool (*)(bool), void (*)(const char*, const char*));
    using Menu = int (*)(void (*)(const char*, const char*), void (*)(const char*, std::string&),
                         void (*)(const char*, const char*));
    int result = function<Settings>("merrow_set_setting_callback")(&get_setting, &put_setting, &commit_setting);
    if (result != 0) {
        return result;
    }
    result = _enterprise ? function<EntSync>("merrow_set_sync_callback")(&on_state, &on_space_used, &on_count,
                                                                          &on_task_start, &on_task_progress,
                                                                          &on_task_end, &on_disappear, &on_dir_status)
                         : function<PersonalSync>("merrow_set_sync_callback")(&on_state, &on_flow, &on_space_used,
                                                                               &on_count2, &on_task_start,
                                                                               &on_task_progress, &on_task_end,
                                                                               &on_disappear);
    if (result != 0) {
        return result;
    }
    result = function<Control>("merrow_set_sync_file_control_callback")(
        &file_control, &refresh_file_list, &current_file_list_path, &file_list, &thumbnail, &folder_list);
    if (result != 0) {
        return result;
    }
    result = function<Transfer>("merrow_set_sync_file_transfer_callback")(&transfer_add, &transfer_pause,
                                                                           &transfer_delete, &transfer_full,
                                                                           &upload_check);
    if (result != 0) {
        return result;
    }
    return function<Menu>("merrow_set_local_menu_ipc_callback")(&ipc_post, &ipc_read, &ipc_write);
}

int MerrowHost::login(const std::string& json) {
    const auto call = function<int (*)(const char*)>("merrow_user_login");
    return call ? call(json.c_str()) : -1;
}

int MerrowHost::uninit() {
    if (!_started) {
        return 0;
    }
    _started = false;
    const auto call = function<int (*)()>("merrow_uninit");
    return call ? call() : -1;
}

std::vector<Call> MerrowHost::calls() const {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.calls;
}

std::vector<Call> MerrowHost::calls(const std::string& name) const {
    std::vector<Call> found;
    for (auto& call : calls()) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

std::size_t MerrowHost::count(const std::string& name) const { return calls(name).size(); }

void MerrowHost::clear_calls() {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.clear();
}

bool MerrowHost::wait_for(const std::string& name, std::size_t times, std::chrono::milliseconds deadline) const {
    return testkit::wait_until([&] { return count(name) >= times; }, deadline);
}

bool MerrowHost::wait_for_text(const std::string& name, const std::string& needle,
                               std::chrono::milliseconds deadline) const {
    return testkit::wait_until(
        [&] {
            for (const auto& call : calls(name)) {
                if (call.text.find(needle) != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        deadline);
}

std::string MerrowHost::setting(bool personal, const std::string& section, const std::string& key) const {
    std::string value;
    get_setting(personal, section, key, value);
    return value;
}

void MerrowHost::set_setting(bool personal, const std::string& section, const std::string& key,
                             const std::string& value) {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings[kind(personal)][section][key] = value;
}

std::string MerrowHost::shared_value(const std::string& key) const {
    std::string value;
    ipc_read(key.c_str(), value);
    return value;
}

void MerrowHost::set_shared_value(const std::string& key, const std::string& value) {
    auto& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.shared[key] = value;
}

}  // namespace merrow_host
