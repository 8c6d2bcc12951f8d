#pragma once

#include <set>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/database/database_container.h"
#include "quayforge/filetransfer/taskcache/download_task_row.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database.h"

namespace filetransfer {

// Connections to the per-user task database for its download tables: creates the tables,
// and lends one connection per call. Used by the download task cache's jobs on the
// database loop; the container's mutex guards the pool itself.
class FileDownloadTaskDatabasePool : private boost::noncopyable,
                                     public base::database::DatabaseContainer<FileDownloadTaskDatabase> {
public:
    using TaskList = std::vector<TaskCmdPtr>;

    explicit FileDownloadTaskDatabasePool(KeyProvider key_provider);
    ~FileDownloadTaskDatabasePool() override;

    int initialize(const char* path);
    int close();
    int add_download_items(std::vector<TaskCmdPtr> tasks);
    int add_download_rows(const std::vector<DownloadTaskRow>& rows);
    int select_download_items(TaskList& items, const std::string& enterprise_id);
    int select_download_items_from_old_client(TaskList& items);
    int clear_download_items_from_old_client();
    int remove_download_items(std::vector<TaskCmdPtr> tasks);
    int remove_download_rows(const std::vector<DownloadTaskRow>& rows);
    int complete_download_items(std::vector<TaskCmdPtr> tasks);
    int complete_download_rows(const std::vector<DownloadTaskRow>& rows);
    int select_ids(std::set<unsigned int>& ids);
    int select_download_history_items(const std::string& root_trans_id, long long op_endtime, int count,
                                      boost::property_tree::ptree& items, int& total,
                                      const std::string& enterprise_id);
    int search_download_history_items(const std::string& conditions, const std::string& second, int start, int count,
                                      std::vector<boost::property_tree::ptree>& items, int* found_count);
    int search_localpath_download_history_items(const std::string& server_path, std::string& local_path);
    int remove_download_history_items(std::vector<std::string> ids, const std::string& enterprise_id);
    int clear_history_items();
    int add_download_play_item(const std::string& task_id, const std::string& path);
    int get_download_play_item(const std::string& task_id, boost::property_tree::ptree& reply);

private:
    // Lends a connection to `call`; 3 without a connection or when the call fails (101
    // counts as success where `done_is_success`).
    template <typename Call>
    int with_connection(Call call, bool done_is_success = false);
};

}  // namespace filetransfer
