#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/remote.h"
#include "pluginsystem/solution/mojom/p2p_mojom.h"

namespace qlmhost {

// The P2P server: runs the peer-assisted engine library named on the command line and
// resolves each of its functions by name at every call. What the engine does not offer is
// answered as an engine that is not running (Api_Error_Not_Running, 1000, handle 0, 8100).
// Requests arrive on the IPC loop; the engine's answers may come on its own threads.
class P2pServer : public plugin::mojom::p2pServer {
public:
    P2pServer(const std::string& engine_file, std::shared_ptr<ipc::MessageLoop> loop);
    ~P2pServer() override;

    void set_kernel_init_success(bool init_success) override;
    void lirrap2p_init(uint8_t platform, uint8_t product, const std::string& app_path) override;
    void lirrap2p_unit(lirrap2p_unitCallback callback) override;
    void lirrap2p_create_p2sp_task(const plugin::mojom::CreateInfo& info, int64_t context,
                                   lirrap2p_create_p2sp_taskCallback callback) override;
    void lirrap2p_control_task(int64_t task_handle, plugin::mojom::TaskOpertionEnum operation, int64_t context,
                               lirrap2p_control_taskCallback callback) override;
    void lirrap2p_get_tasks_info(int64_t task_handle, int64_t context, lirrap2p_get_tasks_infoCallback callback) override;
    void lirrap2p_set_task_param(int64_t task_handle, int32_t param_id, const std::string& value) override;
    void lirrap2p_get_task_param_sync(int64_t task_handle, int32_t param_id,
                                      lirrap2p_get_task_param_syncCallback callback) override;
    void lirrap2p_get_task_param_async(int64_t task_handle, int32_t param_id, int64_t context,
                                       lirrap2p_get_task_param_asyncCallback callback) override;
    void lirrap2p_set_param(int32_t param_id, const std::string& value) override;
    void lirrap2p_get_param_sync(int32_t param_id, lirrap2p_get_param_syncCallback callback) override;
    void lirrap2p_get_param_async(int32_t param_id, int64_t context, lirrap2p_get_param_asyncCallback callback) override;
    void lirrap2p_add_rapid_upload_file(const plugin::mojom::RapidUploadInfo& info) override;
    void set_get_task_info_callback(ipc::PendingRemote<plugin::mojom::P2pGetInfoCallback> callback) override;
    void tessik_init_func(int64_t tessik_handle, const plugin::mojom::tessik_init_param& param,
                          tessik_init_funcCallback callback) override;
    void tessik_cleanup_func(int64_t tessik_handle) override;
    void tessik_get_torrent_func(int64_t tessik_handle, const std::string& hash,
                                 tessik_get_torrent_funcCallback callback) override;
    void tessik_get_torrent_file_func(int64_t tessik_handle, const std::string& hash, int32_t file_index,
                                      tessik_get_torrent_file_funcCallback callback) override;
    void tessik_add_torrent_func(int64_t tessik_handle, const std::string& source, const std::vector<bool>& wanted,
                                 const std::vector<plugin::mojom::tessik_file_priority>& priorities,
                                 tessik_add_torrent_funcCallback callback) override;
    void tessik_remove_torrent_func(int64_t tessik_handle, const std::string& hash, bool delete_files) override;
    void tessik_want_torrent_file_func(int64_t tessik_handle, const std::string& hash, int32_t file_index,
                                       bool wanted) override;
    void tessik_remove_torrent_file_func(int64_t tessik_handle, const std::string& hash, int32_t file_index) override;
    void tessik_get_param_func(int64_t tessik_handle, plugin::mojom::tessik_param_key key,
                               tessik_get_param_funcCallback callback) override;
    void tessik_set_param_func(int64_t tessik_handle, plugin::mojom::tessik_param_key key, const std::string& value,
                               tessik_set_param_funcCallback callback) override;
    void lirrap2p_load_tessik_func(lirrap2p_load_tessik_funcCallback callback) override;
    void lirrap2p_load_tessik_release_tessik(int64_t tessik_handle) override;
    void tessik_start_torrent(int64_t tessik_handle, const std::string& hash) override;
    void lirrap2p_ping(uint64_t seq, lirrap2p_pingCallback callback) override;

private:
    template <typename F>
    F engine(const char* name) const;
    template <typename F>
    static F tessik(int64_t handle, const char* name);
    bool read_param(int32_t id, std::string& value) const;

    void* _engine = nullptr;
    std::shared_ptr<ipc::MessageLoop> _loop;
    bool _started = false;
    ipc::Remote<plugin::mojom::P2pGetInfoCallback> _task_info;
};

}  // namespace qlmhost
