#include "standins/qlm/host/p2p_server.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "standins/kernel/kernel_records.h"
#include "tessik/src/core/tessik.h"

namespace qlmhost {
namespace {

using plugin::mojom::DownloadTaskInfo;
using plugin::mojom::ErrorCodeEnum;
using plugin::mojom::P2pResult;

constexpr int32_t kEngineMissing = 1000;
constexpr int32_t kTessikMissing = 8100;
// Longest parameter value taken from the engine.
constexpr int kMaxParamLength = 64 * 1024;

P2pResult not_running(int64_t context) {
    P2pResult result;
    result.context = context;
    result.api_code = ErrorCodeEnum::Api_Error_Not_Running;
    return result;
}

}  // namespace

// Task answers of the engine come on its threads with the request's user data in the result
// head: the server hands the engine a request number of its own there and finds the reply
// by it. Answers for no open request (later task information) go to the client's callback.
namespace {

struct OpenRequest {
    int64_t context = 0;
    P2pServer::lirrap2p_create_p2sp_taskCallback created;
    P2pServer::lirrap2p_control_taskCallback controlled;
    P2pServer::lirrap2p_get_tasks_infoCallback informed;
};

std::mutex g_requests_mutex;
std::map<int64_t, OpenRequest> g_requests;
int64_t g_next_request = 1;
std::function<void(const P2pResult&, const DownloadTaskInfo&)> g_unsolicited;
// The caller's user data of every task created, by the request number the engine keeps
// sending with that task's later information.
std::map<int64_t, int64_t> g_task_contexts;

int64_t open_request(OpenRequest request) {
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    const int64_t id = g_next_request++;
    g_requests.emplace(id, std::move(request));
    return id;
}

bool take_request(int64_t id, OpenRequest& out) {
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    auto it = g_requests.find(id);
    if (it == g_requests.end()) return false;
    out = std::move(it->second);
    g_requests.erase(it);
    return true;
}

P2pResult to_wire(const _AsyncResult* result, int64_t context) {
    P2pResult wire;
    wire.context = context;
    if (result == nullptr) {
        wire.api_code = ErrorCodeEnum::Api_Error_UnKnown;
        return wire;
    }
    wire.api_code = static_cast<ErrorCodeEnum>(result->api_code);
    wire.p2p_code = result->p2p_code;
    wire.reserved_flag = result->flag;
    wire.bit_maps = result->bit_maps != nullptr ? result->bit_maps : "";
    wire.extend_info = result->extend_info != nullptr ? result->extend_info : "";
    return wire;
}

DownloadTaskInfo to_wire(const _st_TaskInfo* info) {
    DownloadTaskInfo wire;
    if (info == nullptr) {
        wire.api_code = ErrorCodeEnum::Api_Error_UnKnown;
        return wire;
    }
    wire.api_code = static_cast<ErrorCodeEnum>(info->api_code);
    wire.task_code = info->task_code;
    wire.error_code = info->error_code;
    wire.file_size = info->file_size;
    wire.finished_size = info->finished_size;
    wire.reserved_size = info->reserved_size;
    wire.rate_part1 = static_cast<int32_t>(info->speed_part1);
    wire.rate_part2 = static_cast<int32_t>(info->speed_part2);
    wire.name = info->name != nullptr ? info->name : "";
    wire.basic_speed = info->basic_speed;
    wire.speedup_state1 = info->speedup_state1;
    wire.speedup_state2 = info->speedup_state2;
    return wire;
}

void on_created(_AsyncResult* result, uint64_t task_id) {
    OpenRequest request;
    if (result == nullptr || !take_request(result->context, request) || !request.created) return;
    request.created(to_wire(result, request.context), static_cast<int64_t>(task_id));
}

void on_controlled(_AsyncResult* result) {
    OpenRequest request;
    if (result == nullptr || !take_request(result->context, request) || !request.controlled) return;
    request.controlled(to_wire(result, request.context));
}

void on_task_info(_AsyncResult* result, _st_TaskInfo* info) {
    OpenRequest request;
    if (result != nullptr && take_request(result->context, request) && request.informed) {
        request.informed(to_wire(result, request.context), to_wire(info));
        return;
    }
    std::function<void(const P2pResult&, const DownloadTaskInfo&)> forward;
    int64_t context = result != nullptr ? result->context : 0;
    {
        std::lock_guard<std::mutex> lock(g_requests_mutex);
        forward = g_unsolicited;
        auto it = g_task_contexts.find(context);
        if (it != g_task_contexts.end()) context = it->second;
    }
    if (forward) forward(to_wire(result, context), to_wire(info));
}

}  // namespace

P2pServer::P2pServer(const std::string& engine_file, std::shared_ptr<ipc::MessageLoop> loop)
    : _engine(::dlopen(engine_file.c_str(), RTLD_NOW | RTLD_LOCAL)), _loop(std::move(loop)) {
    if (_engine == nullptr) std::fprintf(stderr, "qlm_plugin_host: no engine at %s\n", engine_file.c_str());
}

P2pServer::~P2pServer() {
    {
        std::lock_guard<std::mutex> lock(g_requests_mutex);
        g_unsolicited = nullptr;
        g_requests.clear();
        g_task_contexts.clear();
    }
    if (_engine != nullptr) ::dlclose(_engine);
}

template <typename F>
F P2pServer::engine(const char* name) const {
    return _engine == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(_engine, name));
}

template <typename F>
F P2pServer::tessik(int64_t handle, const char* name) {
    return handle == 0 ? nullptr : reinterpret_cast<F>(::dlsym(reinterpret_cast<void*>(handle), name));
}

bool P2pServer::read_param(int32_t id, std::string& value) const {
    auto length_of = engine<int (*)(int, int*)>("get_param_length");
    auto read = engine<int (*)(int, int, char*)>("get_param_sync");
    int length = 0;
    if (length_of == nullptr || read == nullptr || length_of(id, &length) != 0) return false;
    if (length < 1 || length > kMaxParamLength) return false;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (read(id, length, buffer.data()) != 0) return false;
    value.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

void P2pServer::set_kernel_init_success(bool init_success) { _started = init_success; }

void P2pServer::lirrap2p_init(uint8_t platform, uint8_t product, const std::string& app_path) {
    if (auto init = engine<int (*)(uint8_t, uint8_t, const char*)>("lirrap2p_init")) {
        (void)init(platform, product, app_path.c_str());
    }
}

void P2pServer::lirrap2p_unit(lirrap2p_unitCallback callback) {
    auto unit = engine<int (*)()>("lirrap2p_unit");
    callback(unit ? unit() : kEngineMissing);
}


void P2pServer::lirrap2p_create_p2sp_task(const plugin::mojom::CreateInfo& info, int64_t context,
                                          lirrap2p_create_p2sp_taskCallback callback) {
    using Create = void (*)(const _st_P2P_Create*, P2pCreatedCallback, P2pTaskInfoCallback, int64_t);
    auto create = engine<Create>("create_p2sp_task");
    if (create == nullptr) {
        callback(not_running(context), 0);
        return;
    }
    OpenRequest request;
    request.context = context;
    request.created = std::move(callback);
    const int64_t id = open_request(std::move(request));
    {
        std::lock_guard<std::mutex> lock(g_requests_mutex);
        g_task_contexts[id] = context;
    }
    _st_P2P_Create record{info.reserved_text.c_str(), info.local_path.c_str(), info.cumbrel_path.c_str(),
                          info.is_share_download, info.file_size,
                          {info.reserved_value1, info.reserved_value2, info.reserved_value3, info.reserved_value4,
                           info.reserved_value5},
                          info.param_json.c_str()};
    create(&record, &on_created, &on_task_info, id);
}

void P2pServer::lirrap2p_control_task(int64_t task_handle, plugin::mojom::TaskOpertionEnum operation, int64_t context,
                                      lirrap2p_control_taskCallback callback) {
    using Control = void (*)(uint64_t, eTaskOperation, P2pResultCallback, int64_t);
    auto control = engine<Control>("control_task");
    if (control == nullptr) {
        callback(not_running(context));
        return;
    }
    OpenRequest request;
    request.context = context;
    request.controlled = std::move(callback);
    const int64_t id = open_request(std::move(request));
    control(static_cast<uint64_t>(task_handle), static_cast<eTaskOperation>(operation), &on_controlled, id);
}

void P2pServer::lirrap2p_get_tasks_info(int64_t task_handle, int64_t context, lirrap2p_get_tasks_infoCallback callback) {
    using Info = void (*)(uint64_t, P2pTaskInfoCallback, int64_t);
    auto get_info = engine<Info>("get_task_info");
    if (get_info == nullptr) {
        DownloadTaskInfo info;
        info.api_code = ErrorCodeEnum::Api_Error_Not_Running;
        callback(not_running(context), info);
        return;
    }
    OpenRequest request;
    request.context = context;
    request.informed = std::move(callback);
    const int64_t id = open_request(std::move(request));
    get_info(static_cast<uint64_t>(task_handle), &on_task_info, id);
}

void P2pServer::lirrap2p_set_task_param(int64_t task_handle, int32_t param_id, const std::string& value) {
    if (auto set = engine<void (*)(uint64_t, int, const char*)>("set_task_param")) {
        set(static_cast<uint64_t>(task_handle), param_id, value.c_str());
    }
}

void P2pServer::lirrap2p_get_task_param_sync(int64_t, int32_t, lirrap2p_get_task_param_syncCallback callback) {
    callback(std::string(), 0);
}

void P2pServer::lirrap2p_get_task_param_async(int64_t, int32_t, int64_t context,
                                              lirrap2p_get_task_param_asyncCallback callback) {
    callback(-1, std::string(), 0, context);
}

void P2pServer::lirrap2p_set_param(int32_t param_id, const std::string& value) {
    if (auto set = engine<void (*)(int, const char*)>("set_param")) set(param_id, value.c_str());
}

void P2pServer::lirrap2p_get_param_sync(int32_t param_id, lirrap2p_get_param_syncCallback callback) {
    std::string value;
    if (!read_param(param_id, value)) {
        callback(std::string(), 0);
        return;
    }
    callback(value, static_cast<int32_t>(value.size()));
}

void P2pServer::lirrap2p_get_param_async(int32_t param_id, int64_t context, lirrap2p_get_param_asyncCallback callback) {
    std::string value;
    const bool found = read_param(param_id, value);
    callback(found ? 0 : -1, value, static_cast<int32_t>(value.size()), context);
}

void P2pServer::lirrap2p_add_rapid_upload_file(const plugin::mojom::RapidUploadInfo& info) {
    struct Record {
        const char* text1;
        const char* text2;
        int64_t value;
    } __attribute__((packed)) record{info.rapid_text1.c_str(), info.rapid_text2.c_str(), info.rapid_value};
    if (auto add = engine<void (*)(const void*)>("add_rapid_upload_file")) add(&record);
}

void P2pServer::set_get_task_info_callback(ipc::PendingRemote<plugin::mojom::P2pGetInfoCallback> callback) {
    _task_info.bind(std::move(callback), _loop);
    auto* remote = &_task_info;
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    g_unsolicited = [remote](const P2pResult& result, const DownloadTaskInfo& info) {
        if (remote->is_connected()) (*remote)->on_get_info_result(result, info);
    };
}

void P2pServer::tessik_init_func(int64_t tessik_handle, const plugin::mojom::tessik_init_param& param,
                                 tessik_init_funcCallback callback) {
    auto init = tessik<int32_t (*)(tessik::tessik_init_param)>(tessik_handle, "tessik_init");
    callback(init ? init({param.config_dir.c_str(), param.download_dir.c_str(), param.log_dir.c_str()})
                  : kTessikMissing);
}

void P2pServer::tessik_cleanup_func(int64_t tessik_handle) {
    if (auto cleanup = tessik<int32_t (*)()>(tessik_handle, "tessik_cleanup")) (void)cleanup();
}

void P2pServer::tessik_get_torrent_func(int64_t tessik_handle, const std::string& hash,
                                        tessik_get_torrent_funcCallback callback) {
    auto get = tessik<int32_t (*)(const char*, tessik::tessik_torrent_info*)>(tessik_handle, "tessik_get_torrent");
    plugin::mojom::tessik_torrent_info wire;
    if (!get) {
        callback(wire, kTessikMissing);
        return;
    }
    tessik::tessik_torrent_info info{};
    const int32_t code = get(hash.c_str(), &info);
    if (code == 0) {
        wire = plugin::mojom::tessik_torrent_info(
            info.got_meta, info.is_complete, static_cast<plugin::mojom::tessik_torrent_status>(info.status),
            std::string(info.name, strnlen(info.name, sizeof(info.name))),
            std::string(info.hash, strnlen(info.hash, sizeof(info.hash))),
            std::string(info.error_string, strnlen(info.error_string, sizeof(info.error_string))), info.error,
            info.piece_size, info.peer_cnt, info.progress, info.download_speed, info.seconds_downloading,
            info.added_date, info.start_date, info.done_date, info.eta, info.total_size, info.wanted_size,
            info.download_size);
    }
    callback(wire, code);
}

void P2pServer::tessik_get_torrent_file_func(int64_t tessik_handle, const std::string& hash, int32_t file_index,
                                             tessik_get_torrent_file_funcCallback callback) {
    auto get = tessik<int32_t (*)(const char*, int32_t, tessik::tessik_file_info*)>(tessik_handle,
                                                                                  "tessik_get_torrent_file");
    plugin::mojom::tessik_file_info wire;
    if (!get) {
        callback(wire, kTessikMissing);
        return;
    }
    tessik::tessik_file_info info{};
    const int32_t code = get(hash.c_str(), file_index, &info);
    if (code == 0) {
        wire = plugin::mojom::tessik_file_info(std::string(info.name, strnlen(info.name, sizeof(info.name))),
                                               info.have, info.size, info.progress,
                                               static_cast<plugin::mojom::tessik_file_priority>(info.priority),
                                               info.wanted);
    }
    callback(wire, code);
}

void P2pServer::tessik_add_torrent_func(int64_t tessik_handle, const std::string& source,
                                        const std::vector<bool>& wanted,
                                        const std::vector<plugin::mojom::tessik_file_priority>& priorities,
                                        tessik_add_torrent_funcCallback callback) {
    using Add = int32_t (*)(const char*, int32_t, const bool*, const tessik::tessik_file_priority*, char*);
    auto add = tessik<Add>(tessik_handle, "tessik_add_torrent");
    if (!add) {
        callback(std::string(), kTessikMissing);
        return;
    }
    const size_t count = std::max(wanted.size(), priorities.size());
    std::unique_ptr<bool[]> wanted_flags(new bool[count + 1]());
    std::vector<tessik::tessik_file_priority> priority_list;
    for (size_t i = 0; i < wanted.size(); ++i) wanted_flags[i] = wanted[i];
    for (auto priority : priorities) priority_list.push_back(static_cast<tessik::tessik_file_priority>(priority));
    char hash[65] = {};
    const int32_t code = add(source.c_str(), static_cast<int32_t>(count), wanted.empty() ? nullptr : wanted_flags.get(),
                             priority_list.empty() ? nullptr : priority_list.data(), hash);
    callback(std::string(hash, strnlen(hash, sizeof(hash))), code);
}

void P2pServer::tessik_remove_torrent_func(int64_t tessik_handle, const std::string& hash, bool delete_files) {
    if (auto remove = tessik<int32_t (*)(const char*, int32_t)>(tessik_handle, "tessik_remove_torrent")) {
        (void)remove(hash.c_str(), delete_files ? 1 : 0);
    }
}

void P2pServer::tessik_want_torrent_file_func(int64_t tessik_handle, const std::string& hash, int32_t file_index,
                                              bool wanted) {
    if (auto want = tessik<int32_t (*)(const char*, int32_t, int32_t)>(tessik_handle, "tessik_want_torrent_file")) {
        (void)want(hash.c_str(), file_index, wanted ? 1 : 0);
    }
}

void P2pServer::tessik_remove_torrent_file_func(int64_t tessik_handle, const std::string& hash, int32_t file_index) {
    if (auto remove = tessik<int32_t (*)(const char*, int32_t)>(tessik_handle, "tessik_remove_torrent_file")) {
        (void)remove(hash.c_str(), file_index);
    }
}

void P2pServer::tessik_get_param_func(int64_t tessik_handle, plugin::mojom::tessik_param_key key,
                                      tessik_get_param_funcCallback callback) {
    auto get = tessik<int32_t (*)(int32_t, char*, int32_t)>(tessik_handle, "tessik_get_param");
    if (!get) {
        callback(std::string(), kTessikMissing);
        return;
    }
    std::vector<char> buffer(256, '\0');
    int32_t code = get(static_cast<int32_t>(key), buffer.data(), static_cast<int32_t>(buffer.size()));
    if (code < 0 && -code <= kMaxParamLength) {
        buffer.assign(static_cast<size_t>(-code), '\0');
        code = get(static_cast<int32_t>(key), buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    callback(code == 0 ? std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) : std::string(), code);
}

void P2pServer::tessik_set_param_func(int64_t tessik_handle, plugin::mojom::tessik_param_key key,
                                      const std::string& value, tessik_set_param_funcCallback callback) {
    auto set = tessik<int32_t (*)(int32_t, const char*)>(tessik_handle, "tessik_set_param");
    callback(set ? set(static_cast<int32_t>(key), value.c_str()) : kTessikMissing);
}

void P2pServer::lirrap2p_load_tessik_func(lirrap2p_load_tessik_funcCallback callback) {
    auto load = engine<int64_t (*)()>("load_tessik");
    callback(load ? load() : 0);
}

void P2pServer::lirrap2p_load_tessik_release_tessik(int64_t tessik_handle) {
    if (auto release = engine<int (*)(int64_t)>("release_tessik")) (void)release(tessik_handle);
}

void P2pServer::tessik_start_torrent(int64_t tessik_handle, const std::string& hash) {
    if (auto start = tessik<int32_t (*)(const char*)>(tessik_handle, "tessik_start_torrent")) (void)start(hash.c_str());
}

void P2pServer::lirrap2p_ping(uint64_t seq, lirrap2p_pingCallback callback) { callback(seq); }

}  // namespace qlmhost
