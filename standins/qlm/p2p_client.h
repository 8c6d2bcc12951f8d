#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/receiver.h"
#include "pluginsystem/solution/mojom/p2p_mojom.h"
#include "standins/qlm/qlm_plugin_sdk.h"
#include "standins/qlm/service_connection.h"

namespace qlm {

// Service 1000 on the library's side: every engine and BitTorrent call goes to the plugin
// host's P2P server. Task answers reach the caller's callbacks on the library's thread; a
// host that ends before answering answers with Api_Error_Not_Running.
class P2pClient : public plugin::P2pManager, public plugin::mojom::P2pGetInfoCallback {
public:
    P2pClient();
    ~P2pClient() override;

    void set_kernel_init_success(bool started) override;
    void lirrap2p_init(std::uint8_t platform, std::uint8_t product, const char* app_path) override;
    void lirrap2p_create_p2sp_task(const _st_P2P_Create* info, P2pCreatedCallback created,
                                   P2pTaskInfoCallback task_info, std::int64_t user_data) override;
    void lirrap2p_control_task(std::uint64_t task_id, eTaskOperation operation, P2pResultCallback done,
                               std::int64_t user_data) override;
    void lirrap2p_get_tasks_info(std::uint64_t task_id, P2pTaskInfoCallback task_info,
                                 std::int64_t user_data) override;
    void lirrap2p_set_param(std::int32_t id, const char* value) override;
    void lirrap2p_set_task_param(std::uint64_t task_id, std::int32_t id, const char* value) override;
    void lirrap2p_get_task_param(std::uint64_t task_id, std::int32_t id, char** buffer, std::int32_t* length) override;
    void lirrap2p_get_task_param_async(std::uint64_t task_id, std::int32_t id, plugin::P2pParamCallback done,
                                       std::int64_t user_data) override;
    void lirrap2p_get_param(std::int32_t id, char** buffer, std::int32_t* length) override;
    void lirrap2p_get_param_async(std::int32_t id, plugin::P2pParamCallback done, std::int64_t user_data) override;
    void lirrap2p_add_rapid_upload_file(const _st_RapidUploadInfo* info) override;
    std::int32_t lirrap2p_unit() override;
    const char* lirrap2p_get_sdk_version() override;
    std::uint32_t lirrap2p_get_speed_limit() override;
    std::uint16_t lirrap2p_get_httpserver_port() override;
    void set_get_task_info_callback(P2pTaskInfoCallback task_info) override;
    std::int32_t tessik_init_func(std::int64_t handle, tessik::tessik_init_param param) override;
    std::int32_t tessik_cleanup_func(std::int64_t handle) override;
    std::int32_t tessik_get_torrent_func(std::int64_t handle, const char* hash, tessik::tessik_torrent_info* info) override;
    std::int32_t tessik_get_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index,
                                              tessik::tessik_file_info* info) override;
    std::int32_t tessik_add_torrent_func(std::int64_t handle, const char* source, std::int32_t count, const bool* wanted,
                                         const tessik::tessik_file_priority* priorities, char* hash) override;
    std::int32_t tessik_remove_torrent_func(std::int64_t handle, const char* hash, bool with_files) override;
    std::int32_t tessik_want_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index,
                                               bool wanted) override;
    std::int32_t tessik_remove_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index) override;
    std::int32_t tessik_get_param_func(std::int64_t handle, tessik::tessik_param_key key, char* buffer,
                                       std::int32_t size) override;
    std::int32_t tessik_set_param_func(std::int64_t handle, tessik::tessik_param_key key, const char* value) override;
    std::int64_t lirrap2p_load_tessik_func() override;
    std::int32_t lirrap2p_load_tessik_release_tessik(std::int64_t handle) override;
    std::int32_t tessik_start_torrent(std::int64_t handle, const char* hash) override;
    void lirrap2p_ping(std::uint64_t sequence, plugin::P2pPingCallback reply, void* user_data) override;

    ServiceConnection<plugin::mojom::p2pServer>& connection() { return _connection; }
    // Drops the task-info receiver; call on the loop before it stops.
    void close_callback();

private:
    void on_get_info_result(const plugin::mojom::P2pResult& result, const plugin::mojom::DownloadTaskInfo& info) override;
    // A parameter's value from the host; false when it gave none.
    bool read_param(std::int32_t id, std::string& value);

    ServiceConnection<plugin::mojom::p2pServer> _connection;
    std::mutex _mutex;
    P2pTaskInfoCallback _task_info = nullptr;
    std::unique_ptr<ipc::Receiver<plugin::mojom::P2pGetInfoCallback>> _receiver;
};

}  // namespace qlm
