#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>

namespace merrow {

// The host's transfer functions, in the order set_file_transfer_function takes them. The
// flag is true for downloads.
typedef void (*AddTransferTasksFunction)(bool download, const char* json);
typedef void (*PauseTransferTaskFunction)(bool download, unsigned task_id);
typedef void (*DeleteTransferTaskFunction)(bool download, unsigned task_id);
typedef bool (*IsTransferQueueFullFunction)(bool download);
typedef void (*UploadCheckFileFunction)(const char* local_path, const char* server_folder);

// A task's view of every transfer report; its result is ignored.
typedef boost::function<int(bool download, const boost::property_tree::ptree& message)> TransferTaskCallback;

// Uploads and downloads of the engine, all carried out by the host.
class FileTransManager : private boost::noncopyable {
public:
    virtual ~FileTransManager() = default;
    virtual int initialize() { return 8; }
    virtual void uninitialize() {}
    virtual int init_internal_state(const std::string& /*text*/) { return 8; }
    virtual int clear_internal_state() { return 8; }
    virtual int upload_sync_items(const boost::property_tree::ptree&, const std::string&) { return 8; }
    virtual int upload_sync_check_file(const std::string&, const std::string&) { return 8; }
    virtual int download_sync_items(const boost::property_tree::ptree&) { return 8; }
    virtual int pause_task(bool, unsigned) { return 8; }
    virtual int delete_incomplete_tasks(bool, unsigned) { return 8; }
    virtual bool is_sync_task_full(bool) { return false; }
    virtual int notify_sync_file_transfer_start(bool, const char*) { return 8; }
    virtual int notify_sync_file_transfer_progress(bool, const char*) { return 8; }
    virtual int notify_sync_file_transfer_end(bool, const char*) { return 8; }
    virtual int set_file_transfer_function(AddTransferTasksFunction add, PauseTransferTaskFunction pause,
                                           DeleteTransferTaskFunction remove, IsTransferQueueFullFunction full,
                                           UploadCheckFileFunction check) {
        if (add == nullptr || pause == nullptr || remove == nullptr || full == nullptr || check == nullptr) {
            return 7;
        }
        return 8;
    }
    virtual std::int64_t register_task_callback(TransferTaskCallback) { return 8; }
    virtual int unregister_task_callback(std::int64_t) { return 8; }
};

}  // namespace merrow
