#include "standins/qlm/p2p_client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "standins/qlm/sync_call.h"

namespace qlm {
namespace {

using plugin::mojom::DownloadTaskInfo;
using plugin::mojom::P2pResult;

// Engine parameters the service reads its answers from.
constexpr std::int32_t kParamSpeedLimit = 9;
constexpr std::int32_t kParamVersion = 10;
constexpr std::int32_t kParamHttpPort = 11;
// What a BitTorrent call answers when the plugin host cannot be reached.
constexpr std::int32_t kTessikUnreachable = 8100;
constexpr std::size_t kHashBuffer = 65;

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Texts handed to a callback live until the callback returns.
struct ResultView {
    explicit ResultView(const P2pResult& wire) : bit_maps(wire.bit_maps), extend_info(wire.extend_info) {
        record.context = wire.context;
        record.api_code = static_cast<std::int32_t>(wire.api_code);
        record.p2p_code = wire.p2p_code;
        record.flag = wire.reserved_flag;
        record.bit_maps = bit_maps.c_str();
        record.extend_info = extend_info.c_str();
    }
    std::string bit_maps;
    std::string extend_info;
    _AsyncResult record{};
};

struct TaskInfoView {
    explicit TaskInfoView(const DownloadTaskInfo& wire) : name(wire.name) {
        record.api_code = static_cast<std::int32_t>(wire.api_code);
        record.task_code = wire.task_code;
        record.error_code = wire.error_code;
        record.file_size = wire.file_size;
        record.finished_size = wire.finished_size;
        record.reserved_size = wire.reserved_size;
        record.speed_part1 = wire.rate_part1;
        record.speed_part2 = wire.rate_part2;
        record.name = name.c_str();
        record.basic_speed = wire.basic_speed;
        record.speedup_state1 = wire.speedup_state1;
        record.speedup_state2 = wire.speedup_state2;
    }
    std::string name;
    _st_TaskInfo record{};
};

P2pResult not_running(std::int64_t context) {
    P2pResult result;
    result.context = context;
    result.api_code = plugin::mojom::ErrorCodeEnum::Api_Error_Not_Running;
    return result;
}

std::uint32_t parse_unsigned(const std::string& value, std::uint32_t limit) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return 0;
    errno = 0;
    const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
    if (errno == ERANGE || number > limit) return 0;
    return static_cast<std::uint32_t>(number);
}

// The host's answer of a call with one result, or fallback when it did not answer.
template <typename T, typename Send>
T call_one(const ServiceConnection<plugin::mojom::p2pServer>& connection, T fallback, Send send) {
    auto remote = connection.remote();
    if (!remote) return fallback;
    auto answer = call_sync<T>(connection.loop(), [&](auto reply) { send(*remote, std::move(reply)); });
    return answer ? std::get<0>(*answer) : fallback;
}

}  // namespace

P2pClient::P2pClient() = default;
P2pClient::~P2pClient() = default;

void P2pClient::close_callback() {
    std::lock_guard<std::mutex> lock(_mutex);
    _receiver.reset();
}

void P2pClient::set_kernel_init_success(bool started) {
    if (auto remote = _connection.remote()) (*remote)->set_kernel_init_success(started);
}

void P2pClient::lirrap2p_init(std::uint8_t platform, std::uint8_t product, const char* app_path) {
    if (auto remote = _connection.remote()) (*remote)->lirrap2p_init(platform, product, text(app_path));
}

void P2pClient::lirrap2p_create_p2sp_task(const _st_P2P_Create* info, P2pCreatedCallback created,
                                          P2pTaskInfoCallback task_info, std::int64_t user_data) {
    (void)task_info;  // later answers come through set_get_task_info_callback
    auto answer = [created](const P2pResult& wire, const std::int64_t& task) {
        if (created == nullptr) return;
        ResultView view(wire);
        created(&view.record, static_cast<std::uint64_t>(task));
    };
    ipc::ReplyCallback<P2pResult, std::int64_t> reply(answer, [answer, user_data] { answer(not_running(user_data), 0); });
    auto remote = _connection.remote();
    if (!remote || info == nullptr) {
        reply(not_running(user_data), 0);
        return;
    }
    plugin::mojom::CreateInfo wire(text(info->reserved_text), text(info->local_path), text(info->cloud_path),
                                   info->is_share_download, info->file_size, info->reserved_values[0],
                                   info->reserved_values[1], info->reserved_values[2], info->reserved_values[3],
                                   info->reserved_values[4], text(info->param_json));
    (*remote)->lirrap2p_create_p2sp_task(wire, user_data, std::move(reply));
}

void P2pClient::lirrap2p_control_task(std::uint64_t task_id, eTaskOperation operation, P2pResultCallback done,
                                      std::int64_t user_data) {
    auto answer = [done](const P2pResult& wire) {
        if (done == nullptr) return;
        ResultView view(wire);
        done(&view.record);
    };
    ipc::ReplyCallback<P2pResult> reply(answer, [answer, user_data] { answer(not_running(user_data)); });
    auto remote = _connection.remote();
    if (!remote) {
        reply(not_running(user_data));
        return;
    }
    (*remote)->lirrap2p_control_task(static_cast<std::int64_t>(task_id),
                                     static_cast<plugin::mojom::TaskOpertionEnum>(operation), user_data,
                                     std::move(reply));
}

void P2pClient::lirrap2p_get_tasks_info(std::uint64_t task_id, P2pTaskInfoCallback task_info, std::int64_t user_data) {
    auto answer = [task_info](const P2pResult& wire, const DownloadTaskInfo& info) {
        if (task_info == nullptr) return;
        ResultView view(wire);
        TaskInfoView info_view(info);
        task_info(&view.record, &info_view.record);
    };
    auto lost = [answer, user_data] {
        DownloadTaskInfo info;
        info.api_code = plugin::mojom::ErrorCodeEnum::Api_Error_Not_Running;
        answer(not_running(user_data), info);
    };
    ipc::ReplyCallback<P2pResult, DownloadTaskInfo> reply(answer, lost);
    auto remote = _connection.remote();
    if (!remote) {
        lost();
        return;
    }
    (*remote)->lirrap2p_get_tasks_info(static_cast<std::int64_t>(task_id), user_data, std::move(reply));
}

void P2pClient::lirrap2p_set_param(std::int32_t id, const char* value) {
    if (auto remote = _connection.remote()) (*remote)->lirrap2p_set_param(id, text(value));
}

void P2pClient::lirrap2p_set_task_param(std::uint64_t task_id, std::int32_t id, const char* value) {
    if (auto remote = _connection.remote()) {
        (*remote)->lirrap2p_set_task_param(static_cast<std::int64_t>(task_id), id, text(value));
    }
}

void P2pClient::lirrap2p_get_task_param(std::uint64_t task_id, std::int32_t id, char** buffer, std::int32_t* length) {
    if (buffer == nullptr || length == nullptr) return;
    thread_local std::string value;
    auto remote = _connection.remote();
    if (!remote) return;
    auto answer = call_sync<std::string, std::int32_t>(_connection.loop(), [&](auto reply) {
        (*remote)->lirrap2p_get_task_param_sync(static_cast<std::int64_t>(task_id), id, std::move(reply));
    });
    if (!answer || std::get<0>(*answer).empty()) return;
    value = std::get<0>(*answer);
    *buffer = value.data();
    *length = static_cast<std::int32_t>(value.size());
}

void P2pClient::lirrap2p_get_task_param_async(std::uint64_t task_id, std::int32_t id, plugin::P2pParamCallback done,
                                              std::int64_t user_data) {
    auto answer = [done](const std::int32_t& code, const std::string& value, const std::int32_t&,
                         const std::int64_t& context) {
        if (done) done(code, value.c_str(), static_cast<std::int32_t>(value.size()), context);
    };
    ipc::ReplyCallback<std::int32_t, std::string, std::int32_t, std::int64_t> reply(
        answer, [answer, user_data] { answer(-1, std::string(), 0, user_data); });
    auto remote = _connection.remote();
    if (!remote) {
        reply(-1, std::string(), 0, user_data);
        return;
    }
    (*remote)->lirrap2p_get_task_param_async(static_cast<std::int64_t>(task_id), id, user_data, std::move(reply));
}

bool P2pClient::read_param(std::int32_t id, std::string& value) {
    auto remote = _connection.remote();
    if (!remote) return false;
    auto answer = call_sync<std::string, std::int32_t>(
        _connection.loop(), [&](auto reply) { (*remote)->lirrap2p_get_param_sync(id, std::move(reply)); });
    if (!answer || std::get<1>(*answer) <= 0) return false;
    value = std::get<0>(*answer);
    return true;
}

void P2pClient::lirrap2p_get_param(std::int32_t id, char** buffer, std::int32_t* length) {
    if (buffer == nullptr || length == nullptr) return;
    thread_local std::string value;
    std::string read;
    if (!read_param(id, read)) return;
    value = std::move(read);
    *buffer = value.data();
    *length = static_cast<std::int32_t>(value.size());
}

void P2pClient::lirrap2p_get_param_async(std::int32_t id, plugin::P2pParamCallback done, std::int64_t user_data) {
    auto answer = [done](const std::int32_t& code, const std::string& value, const std::int32_t&,
                         const std::int64_t& context) {
        if (done) done(code, value.c_str(), static_cast<std::int32_t>(value.size()), context);
    };
    ipc::ReplyCallback<std::int32_t, std::string, std::int32_t, std::int64_t> reply(
        answer, [answer, user_data] { answer(-1, std::string(), 0, user_data); });
    auto remote = _connection.remote();
    if (!remote) {
        reply(-1, std::string(), 0, user_data);
        return;
    }
    (*remote)->lirrap2p_get_param_async(id, user_data, std::move(reply));
}

void P2pClient::lirrap2p_add_rapid_upload_file(const _st_RapidUploadInfo* info) {
    auto remote = _connection.remote();
    if (!remote || info == nullptr) return;
    (*remote)->lirrap2p_add_rapid_upload_file(
        plugin::mojom::RapidUploadInfo(text(info->text1), text(info->text2), info->value));
}

std::int32_t P2pClient::lirrap2p_unit() {
    return call_one<std::int32_t>(_connection, 1000, [](auto& r, auto reply) { r->lirrap2p_unit(std::move(reply)); });
}

const char* P2pClient::lirrap2p_get_sdk_version() {
    thread_local std::string version;
    std::string read;
    if (!read_param(kParamVersion, read)) return nullptr;
    version = std::move(read);
    return version.c_str();
}

std::uint32_t P2pClient::lirrap2p_get_speed_limit() {
    std::string value;
    return read_param(kParamSpeedLimit, value) ? parse_unsigned(value, UINT32_MAX) : 0;
}

std::uint16_t P2pClient::lirrap2p_get_httpserver_port() {
    std::string value;
    return read_param(kParamHttpPort, value) ? static_cast<std::uint16_t>(parse_unsigned(value, 65535)) : 0;
}

void P2pClient::set_get_task_info_callback(P2pTaskInfoCallback task_info) {
    auto remote = _connection.remote();
    auto loop = _connection.loop();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _task_info = task_info;
    }
    if (!remote || !loop) return;
    std::unique_ptr<ipc::Receiver<plugin::mojom::P2pGetInfoCallback>> receiver;
    ipc::PendingRemote<plugin::mojom::P2pGetInfoCallback> pending;
    ipc::run_and_wait(loop, [&] {
        receiver = std::make_unique<ipc::Receiver<plugin::mojom::P2pGetInfoCallback>>(this);
        pending = receiver->bind_new_pipe_and_pass_remote(loop);
    });
    if (!pending.is_valid()) return;
    (*remote)->set_get_task_info_callback(std::move(pending));
    std::shared_ptr<ipc::Receiver<plugin::mojom::P2pGetInfoCallback>> old;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        old = std::move(_receiver);
        _receiver = std::move(receiver);
    }
    if (old) loop->post_task([old] {});
}

void P2pClient::on_get_info_result(const P2pResult& result, const DownloadTaskInfo& info) {
    P2pTaskInfoCallback callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        callback = _task_info;
    }
    if (callback == nullptr) return;
    ResultView view(result);
    TaskInfoView info_view(info);
    callback(&view.record, &info_view.record);
}

std::int32_t P2pClient::tessik_init_func(std::int64_t handle, tessik::tessik_init_param param) {
    plugin::mojom::tessik_init_param wire(text(param.config_dir), text(param.download_dir), text(param.log_dir));
    return call_one<std::int32_t>(_connection, kTessikUnreachable, [&](auto& r, auto reply) {
        r->tessik_init_func(handle, wire, std::move(reply));
    });
}

std::int32_t P2pClient::tessik_cleanup_func(std::int64_t handle) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    (*remote)->tessik_cleanup_func(handle);
    return 0;
}

std::int32_t P2pClient::tessik_get_torrent_func(std::int64_t handle, const char* hash, tessik::tessik_torrent_info* info) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    auto answer = call_sync<plugin::mojom::tessik_torrent_info, std::int32_t>(
        _connection.loop(), [&](auto reply) { (*remote)->tessik_get_torrent_func(handle, text(hash), std::move(reply)); });
    if (!answer) return kTessikUnreachable;
    const auto& wire = std::get<0>(*answer);
    if (info != nullptr && std::get<1>(*answer) == 0) {
        *info = tessik::tessik_torrent_info{};
        info->got_meta = wire.got_meta;
        info->is_complete = wire.is_complete;
        info->status = static_cast<std::int32_t>(wire.status);
        std::strncpy(info->name, wire.name.c_str(), sizeof(info->name) - 1);
        std::strncpy(info->hash, wire.hash.c_str(), sizeof(info->hash) - 1);
        std::strncpy(info->error_string, wire.error_string.c_str(), sizeof(info->error_string) - 1);
        info->error = wire.error;
        info->piece_size = wire.piece_size;
        info->peer_cnt = wire.peer_cnt;
        info->progress = wire.progress;
        info->download_speed = wire.download_speed;
        info->seconds_downloading = wire.seconds_downloading;
        info->added_date = wire.added_date;
        info->start_date = wire.start_date;
        info->done_date = wire.done_date;
        info->eta = wire.eta;
        info->total_size = wire.total_size;
        info->wanted_size = wire.wanted_size;
        info->download_size = wire.download_size;
    }
    return std::get<1>(*answer);
}

std::int32_t P2pClient::tessik_get_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index,
                                                     tessik::tessik_file_info* info) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    auto answer = call_sync<plugin::mojom::tessik_file_info, std::int32_t>(_connection.loop(), [&](auto reply) {
        (*remote)->tessik_get_torrent_file_func(handle, text(hash), index, std::move(reply));
    });
    if (!answer) return kTessikUnreachable;
    const auto& wire = std::get<0>(*answer);
    if (info != nullptr && std::get<1>(*answer) == 0) {
        *info = tessik::tessik_file_info{};
        std::strncpy(info->name, wire.name.c_str(), sizeof(info->name) - 1);
        info->have = wire.have;
        info->size = wire.size;
        info->progress = wire.progress;
        info->priority = static_cast<std::int32_t>(wire.priority);
        info->wanted = wire.wanted;
    }
    return std::get<1>(*answer);
}

std::int32_t P2pClient::tessik_add_torrent_func(std::int64_t handle, const char* source, std::int32_t count,
                                                const bool* wanted, const tessik::tessik_file_priority* priorities,
                                                char* hash) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    std::vector<bool> wanted_list;
    std::vector<plugin::mojom::tessik_file_priority> priority_list;
    for (std::int32_t i = 0; i < count; ++i) {
        if (wanted != nullptr) wanted_list.push_back(wanted[i]);
        if (priorities != nullptr) priority_list.push_back(static_cast<plugin::mojom::tessik_file_priority>(priorities[i]));
    }
    auto answer = call_sync<std::string, std::int32_t>(_connection.loop(), [&](auto reply) {
        (*remote)->tessik_add_torrent_func(handle, text(source), wanted_list, priority_list, std::move(reply));
    });
    if (!answer) return kTessikUnreachable;
    if (hash != nullptr) {
        std::strncpy(hash, std::get<0>(*answer).c_str(), kHashBuffer - 1);
        hash[kHashBuffer - 1] = '\0';
    }
    return std::get<1>(*answer);
}

std::int32_t P2pClient::tessik_remove_torrent_func(std::int64_t handle, const char* hash, bool with_files) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    (*remote)->tessik_remove_torrent_func(handle, text(hash), with_files);
    return 0;
}

std::int32_t P2pClient::tessik_want_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index,
                                                      bool wanted) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    (*remote)->tessik_want_torrent_file_func(handle, text(hash), index, wanted);
    return 0;
}

std::int32_t P2pClient::tessik_remove_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    (*remote)->tessik_remove_torrent_file_func(handle, text(hash), index);
    return 0;
}

std::int32_t P2pClient::tessik_get_param_func(std::int64_t handle, tessik::tessik_param_key key, char* buffer,
                                              std::int32_t size) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    auto answer = call_sync<std::string, std::int32_t>(_connection.loop(), [&](auto reply) {
        (*remote)->tessik_get_param_func(handle, static_cast<plugin::mojom::tessik_param_key>(key), std::move(reply));
    });
    if (!answer) return kTessikUnreachable;
    const std::string& value = std::get<0>(*answer);
    if (std::get<1>(*answer) != 0) return std::get<1>(*answer);
    if (buffer == nullptr || size < static_cast<std::int32_t>(value.size()) + 1) {
        return -static_cast<std::int32_t>(value.size() + 1);
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 0;
}

std::int32_t P2pClient::tessik_set_param_func(std::int64_t handle, tessik::tessik_param_key key, const char* value) {
    return call_one<std::int32_t>(_connection, kTessikUnreachable, [&](auto& r, auto reply) {
        r->tessik_set_param_func(handle, static_cast<plugin::mojom::tessik_param_key>(key), text(value),
                                 std::move(reply));
    });
}

std::int64_t P2pClient::lirrap2p_load_tessik_func() {
    return call_one<std::int64_t>(_connection, 0, [](auto& r, auto reply) { r->lirrap2p_load_tessik_func(std::move(reply)); });
}

std::int32_t P2pClient::lirrap2p_load_tessik_release_tessik(std::int64_t handle) {
    auto remote = _connection.remote();
    if (!remote) return 1;
    (*remote)->lirrap2p_load_tessik_release_tessik(handle);
    return 0;
}

std::int32_t P2pClient::tessik_start_torrent(std::int64_t handle, const char* hash) {
    auto remote = _connection.remote();
    if (!remote) return kTessikUnreachable;
    (*remote)->tessik_start_torrent(handle, text(hash));
    return 0;
}

void P2pClient::lirrap2p_ping(std::uint64_t sequence, plugin::P2pPingCallback reply, void* user_data) {
    auto remote = _connection.remote();
    if (!remote || reply == nullptr) return;
    // No pong when the host is gone: the caller's own time-out tells.
    (*remote)->lirrap2p_ping(sequence, [reply, user_data](const std::uint64_t& seq) { reply(seq, user_data); });
}

}  // namespace qlm
