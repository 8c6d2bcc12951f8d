#pragma once

#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/database/database_container.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"
#include "quayforge/filetransfer/taskcache/upload_task_row.h"

namespace filetransfer {

// Connections to the per-user task database for its upload tables: creates the tables,
// and lends one connection per call. Used by the upload task cache's jobs on the database
// loop; the container's mutex guards the pool itself.
class FileUploadTaskDatabasePool : private boost::noncopyable,
                                   public base::database::DatabaseContainer<FileUploadTaskDatabase> {
public:
    using TaskList = std::vector<TaskCmdPtr>;

    explicit FileUploadTaskDatabasePool(KeyProvider key_provider);
    ~FileUploadTaskDatabasePool() override;

    int initialize(const char* path);
    int add_upload_items(std::vector<TaskCmdPtr> tasks);
    int add_upload_rows(const std::vector<UploadTaskRow>& rows);
    int remove_upload_items(std::vector<TaskCmdPtr> tasks);
    int remove_upload_rows(const std::vector<UploadTaskRow>& rows);
    int complete_upload_items(std::vector<TaskCmdPtr> tasks);
    int complete_upload_rows(const std::vector<UploadTaskRow>& rows);
    int select_upload_items(TaskList& items, std::string cid);
    int select_upload_items_from_old_client(TaskList& items);
    int clear_upload_items_from_old_client();
    int select_ids(std::set<unsigned int>& ids);
    int select_sequence(std::set<int>& sequences);
    int select_upload_history_items(const std::string& root_id, long long end_time, int count,
                                    boost::property_tree::ptree& rows, int& total);
    int search_upload_history_items(const std::string& condition, const std::string& key_word, int start, int count,
                                    std::vector<boost::property_tree::ptree>& rows, int* total);
    int remove_upload_history_items(std::vector<std::string>& ids);
    int clear_history_items();
    int close();

private:
    // Lends a connection to `call`; 3 without a connection or when the call fails.
    template <typename Call>
    int with_connection(Call call, bool search = false);
};

}  // namespace filetransfer
