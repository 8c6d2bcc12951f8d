#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filetransfer/taskcache/upload_task_row.h"
#include "quayforge/filetransfer/taskcmd/task_cmd.h"

struct sqlite3;

namespace base {
namespace database {
class SqliteConnection;
class SqliteStatement;
}  // namespace database
}  // namespace base

namespace filetransfer {

// One connection to the per-user task database and every SQL operation on its upload
// tables, the history search and the older clients' upload stores. Used by one thread at a
// time (the database loop), lent out by FileUploadTaskDatabasePool.
class FileUploadTaskDatabase : private boost::noncopyable {
public:
    using TaskList = std::vector<TaskCmdPtr>;

    FileUploadTaskDatabase();
    virtual ~FileUploadTaskDatabase();

    int initialize(const char* path, const void* key, int key_length);
    sqlite3* native_connection() const;
    int close();

    // Unfinished tasks.
    int add_upload_items(std::vector<TaskCmdPtr> tasks);
    int add_upload_rows(const std::vector<UploadTaskRow>& rows);
    int insert_upload_item(const UploadTaskRow& row);
    int remove_upload_items(std::vector<TaskCmdPtr> tasks);
    int remove_upload_rows(const std::vector<UploadTaskRow>& rows);
    int delete_upload_item(uint32_t task_id);
    int complete_upload_items(std::vector<TaskCmdPtr> tasks);
    int complete_upload_rows(const std::vector<UploadTaskRow>& rows);
    int complete_upload_item(const UploadTaskRow& row);
    int insert_uploaded_item(const UploadTaskRow& row, long long start_time);
    int select_upload_items(TaskList& items, std::string cid);
    int select_ids(std::set<unsigned int>& ids);
    int select_sequence(std::set<int>& sequences);
    int count(int& count);

    // History.
    int select_upload_history_items(const std::string& root_id, long long end_time, int count,
                                    boost::property_tree::ptree& rows, int& total);
    int remove_upload_history_items(std::vector<std::string>& ids);
    int delete_uploaded_item(const std::string& id);
    int clear_history_items();

    // History search.
    int search_upload_history_items(std::string condition, std::string key_word, int start, int count,
                                    std::vector<boost::property_tree::ptree>& rows, int* total);
    bool get_combind_search_sub_sql(const std::string& condition, std::string& sql);
    bool get_combind_search_ext_sql(const std::string& condition, std::string& sql,
                                    std::vector<std::string>& patterns);
    bool get_combind_search_keyword_sql(const std::string& condition, std::string& sql,
                                        std::vector<std::string>& patterns, bool second_set);
    int do_combind_search(int start, int count, const std::string& sub_sql, const std::string& keyword_sql,
                          const std::vector<std::string>& keyword_patterns, const std::string& ext_sql,
                          const std::vector<std::string>& ext_patterns, std::vector<boost::property_tree::ptree>& rows);
    int enum_upload_history_items(base::database::SqliteStatement& statement,
                                  std::vector<boost::property_tree::ptree>& rows);

    // Older clients' unfinished uploads.
    int select_upload_items_from_old_client(TaskList& items);
    int clear_upload_items_from_old_client();
    int select_upload_items_from_mac_client(TaskList& items);
    int clear_upload_items_from_mac_client();
    int select_upload_items_from_linux_client(TaskList& items);
    int clear_upload_items_from_linux_client();

    // Older clients' upload history.
    int select_upload_history_items_from_old_client(const std::string& root_id, long long end_time, int count,
                                                    boost::property_tree::ptree& rows, int& total);
    int delete_uploaded_item_from_old_client(std::string id);
    int clear_history_items_from_old_client();
    int select_upload_history_items_from_mac_client(const std::string& root_id, long long end_time, int count,
                                                    boost::property_tree::ptree& rows, int& total);
    int delete_uploaded_item_from_mac_client(std::string id);
    int clear_history_items_from_mac_client();
    int select_upload_history_items_from_linux_client(const std::string& root_id, long long end_time, int count,
                                                      boost::property_tree::ptree& rows, int& total);
    int delete_uploaded_item_from_linux_client(std::string id);
    int clear_history_items_from_linux_client();

private:
    using Statement = base::database::SqliteStatement;
    // Runs `each` for every item inside one write transaction; the first result other than
    // 101 rolls back and is answered.
    template <typename Items, typename Each>
    int in_write_transaction(const char* fail_text, const Items& items, Each each);
    // The Linux client's store file of the signed-in user: 0 and the path, 0 and empty
    // when the file is absent, 1 without the URL table, 7 without a user key.
    int linux_store_path(const char* file_name, const char* operation, std::string& path);

    boost::shared_ptr<base::database::SqliteConnection> _connection;
    boost::shared_ptr<Statement> _insert_upload;
    boost::shared_ptr<Statement> _delete_upload;
    boost::shared_ptr<Statement> _insert_history;
    boost::shared_ptr<Statement> _delete_history;
};

}  // namespace filetransfer
