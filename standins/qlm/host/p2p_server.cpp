#include "standins/qlm/host/p2p_server.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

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

P2pServer::P2pServer(const std::string& engine_file, std::shared_ptr<ipc::MessageLoop> loop)
    : _engine(::dlopen(engine_file.c_str(), RTLD_NOW | RTLD_LOCAL)), _loop(std::move(loop)) {
    if (_engine == nullptr) std::fprintf(stderr, "qlm_plugin_host: no engine at %s\n", engine_file.c_str());
}

P2pServer::~P2pServer() {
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

// This engine runs no tasks of its own: task calls answer as an engine that is not running.
void P2pServer::lirrap2p_create_p2sp_task(const plugin::mojom::CreateInfo&, int64_t context,
                                          lirrap2p_create_p2sp_taskCallback callback) {
    callback(not_running(context), 0);
}

void P2pServer::lirrap2p_control_task(int64_t, plugin::mojom::TaskOpertionEnum, int64_t context,
                                      lirrap2p_control_taskCallback callback) {
    callback(not_running(context));
}

void P2pServer::lirrap2p_get_tasks_info(int64_t, int64_t context, lirrap2p_get_tasks_infoCallback callback) {
    DownloadTaskInfo info;
    info.api_code = ErrorCodeEnum::Api_Error_Not_Running;
    callback(not_running(context), info);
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
