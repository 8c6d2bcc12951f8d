#pragma once

#include <map>

#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "merrowsdk/filelist/file_list_manager.h"

namespace merrow {

// Hands each operation to the host and keeps the caller's completion under the cookie the
// host writes; completions are parsed and delivered on the worker loop.
class CumbrelFileListManager : public FileListManager,
                               public boost::enable_shared_from_this<CumbrelFileListManager> {
public:
    int initialize() override;
    void uninitialize() override;
    int init_internal_state(const std::string& text) override;
    int clear_internal_state() override;
    int create_directory(const std::string& server_path, std::int64_t* cookie, FileControlCompletion done) override;
    int delete_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                     FileControlCompletion done) override;
    int move_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                   FileControlCompletion done) override;
    int copy_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                   FileControlCompletion done) override;
    int rename_files(const boost::property_tree::ptree& request, std::int64_t* cookie,
                     FileControlCompletion done) override;
    int fetch_folder_list(const std::string& server_folder, int start, int count, std::int64_t* cookie,
                          FileControlCompletion done) override;
    int get_current_file_list_server_path(std::string& out) override;
    int refresh_sync_file_list() override;
    int set_file_control_function(FileControlFunction control, RefreshFileListFunction refresh,
                                  CurrentFileListPathFunction current_path, FileListFunction file_list,
                                  ThumbnailFunction thumbnail, FolderListFunction folder_list) override;
    int notify_sync_file_control_end(std::int64_t cookie, std::int32_t error, const char* result) override;
    int fetch_file_list(const std::string& server_folder, int start, int count, std::int64_t* cookie,
                        FileControlCompletion done) override;
    int fetch_thumbnail(const boost::property_tree::ptree& request, std::int64_t* cookie,
                        FileControlCompletion done) override;
    int query_files_task(const std::string& task, std::int64_t* cookie, FileControlCompletion done) override;

    int process_sync_file_control_end(std::int64_t cookie, std::int32_t error, const std::string& result);

private:
    int control(SyncFileControlType type, const std::string& text, std::int64_t* cookie, FileControlCompletion done);
    int listing(FileListFunction function, const std::string& server_folder, int start, int count,
                std::int64_t* cookie, FileControlCompletion done);
    // Calls the host under the pending table's lock and files the completion under the cookie
    // the host wrote, so a completion racing the call waits for the entry. 2 when that cookie
    // is pending already (the new completion could never be told apart).
    template <typename Call>
    int hand_over(Call call, std::int64_t* cookie, FileControlCompletion done);

    FileControlFunction _control = nullptr;
    RefreshFileListFunction _refresh = nullptr;
    CurrentFileListPathFunction _current_path = nullptr;
    FolderListFunction _folder_list = nullptr;
    boost::recursive_mutex _pending_mutex;
    std::map<std::int64_t, FileControlCompletion> _pending;
    FileListFunction _file_list = nullptr;
    ThumbnailFunction _thumbnail = nullptr;
};

}  // namespace merrow
