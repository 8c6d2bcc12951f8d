#pragma once

#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "merrowsdk/filetransfer/file_trans_manager.h"

namespace merrow {

// Hands transfers to the host and fans the host's reports out, on the worker loop, to every
// registered task callback in registration order.
class CumbrelFileTransManager : public FileTransManager,
                                public boost::enable_shared_from_this<CumbrelFileTransManager> {
public:
    int initialize() override;
    void uninitialize() override;
    int init_internal_state(const std::string& text) override;
    int clear_internal_state() override;
    int upload_sync_items(const boost::property_tree::ptree& items, const std::string& server_folder) override;
    int upload_sync_check_file(const std::string& local_path, const std::string& server_folder) override;
    int download_sync_items(const boost::property_tree::ptree& items) override;
    int pause_task(bool download, unsigned task_id) override;
    int delete_incomplete_tasks(bool download, unsigned task_id) override;
    bool is_sync_task_full(bool download) override;
    int notify_sync_file_transfer_start(bool download, const char* message) override;
    int notify_sync_file_transfer_progress(bool download, const char* message) override;
    int notify_sync_file_transfer_end(bool download, const char* message) override;
    int set_file_transfer_function(AddTransferTasksFunction add, PauseTransferTaskFunction pause,
                                   DeleteTransferTaskFunction remove, IsTransferQueueFullFunction full,
                                   UploadCheckFileFunction check) override;
    std::int64_t register_task_callback(TransferTaskCallback callback) override;
    int unregister_task_callback(std::int64_t id) override;

    int notify_sync_file_transfer_task(bool download, const std::string& message);
    int notify_electron_task(bool download, const std::string& message);

private:
    int post_report(bool download, const char* message);

    // Ascending ids: a new id is always the largest, so appending keeps the order.
    using Registry = std::vector<std::pair<std::int64_t, TransferTaskCallback>>;

    boost::recursive_mutex _registry_mutex;
    // Replaced whole on every change, so a report takes its copy as one reference.
    boost::shared_ptr<const Registry> _registry = boost::make_shared<const Registry>();
    std::int64_t _last_id = 0;
    AddTransferTasksFunction _add = nullptr;
    PauseTransferTaskFunction _pause = nullptr;
    DeleteTransferTaskFunction _delete = nullptr;
    IsTransferQueueFullFunction _full = nullptr;
    UploadCheckFileFunction _check = nullptr;
};

}  // namespace merrow
