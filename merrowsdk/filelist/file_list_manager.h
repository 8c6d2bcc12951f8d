#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>

namespace merrow {

// Operation handed to the host's file-control function.
enum SyncFileControlType : int {
    SYNC_FILE_CONTROL_CREATE_DIRECTORY = 0,
    SYNC_FILE_CONTROL_DELETE = 1,
    SYNC_FILE_CONTROL_RENAME = 2,
    SYNC_FILE_CONTROL_MOVE = 3,
    SYNC_FILE_CONTROL_COPY = 4,
    SYNC_FILE_CONTROL_QUERY_TASK = 5,
};

// The host's file-list functions, in the order set_file_control_function takes them.
typedef void (*FileControlFunction)(SyncFileControlType type, const char* text, long long* cookie);
typedef void (*RefreshFileListFunction)();
typedef void (*CurrentFileListPathFunction)(std::string& out);
typedef void (*FileListFunction)(const char* server_folder, int start, int count, long long* cookie);
typedef void (*ThumbnailFunction)(const char* server_path, const char* key, unsigned width, unsigned height,
                                  unsigned quality, long long* cookie);
typedef void (*FolderListFunction)(const char* server_folder, int start, int count, long long* cookie);

// A caller's completion: cookie, the host's error, its result tree and an (empty) extra tree.
typedef boost::function<void(std::int64_t cookie, std::int32_t error, const boost::property_tree::ptree& result,
                             const boost::property_tree::ptree& extra)>
    FileControlCompletion;

// Server file operations, listings and thumbnails, all carried out by the host.
class FileListManager : private boost::noncopyable {
public:
    virtual ~FileListManager() = default;
    virtual int initialize() { return 8; }
    virtual void uninitialize() {}
    virtual int init_internal_state(const std::string& /*text*/) { return 8; }
    virtual int clear_internal_state() { return 8; }
    virtual int create_directory(const std::string&, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int delete_files(const boost::property_tree::ptree&, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int move_files(const boost::property_tree::ptree&, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int copy_files(const boost::property_tree::ptree&, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int rename_files(const boost::property_tree::ptree&, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int fetch_folder_list(const std::string&, int, int, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int get_current_file_list_server_path(std::string&) { return 8; }
    virtual int refresh_sync_file_list() { return 8; }
    virtual int set_file_control_function(FileControlFunction, RefreshFileListFunction, CurrentFileListPathFunction,
                                          FileListFunction, ThumbnailFunction, FolderListFunction) {
        return 8;
    }
    virtual int notify_sync_file_control_end(std::int64_t, std::int32_t, const char*) { return 8; }
    virtual int fetch_file_list(const std::string&, int, int, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int fetch_thumbnail(const boost::property_tree::ptree&, std::int64_t*, FileControlCompletion) { return 8; }
    virtual int query_files_task(const std::string&, std::int64_t*, FileControlCompletion) { return 8; }
};

}  // namespace merrow
