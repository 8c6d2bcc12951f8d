#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filetransfer/taskcache/download_task_row.h"
#include "quayforge/filetransfer/taskcmd/task_cmd.h"

struct sqlite3;

namespace base {
namespace database {
class SqliteConnection;
class SqliteStatement;
}  // namespace database
}  // namespace base

namespace filetransfer {

// One connection to the per-user task database and every SQL operation on its download
// tables: unfinished tasks, play records, history and its search, and the older clients'
// download records. Used by one thread at a time (the database loop), lent out by
// FileDownloadTaskDatabasePool.
class FileDownloadTaskDatabase : private boost::noncopyable {
public:
    using TaskList = std::vector<TaskCmdPtr>;
    using Rows = std::vector<DownloadTaskRow>;

    FileDownloadTaskDatabase();
    virtual ~FileDownloadTaskDatabase();

    int initialize(const char* path, const void* key, int key_length);
    sqlite3* native_connection() const;
    int close();

    // Unfinished tasks.
    int add_download_items(std::vector<TaskCmdPtr> tasks);
    int add_download_rows(const Rows& rows);
    int insert_download_item(const DownloadTaskRow& row);
    int remove_download_items(std::vector<TaskCmdPtr> tasks);
    int remove_download_rows(const Rows& rows);
    int delete_download_item(uint32_t task_id);
    int complete_download_items(std::vector<TaskCmdPtr> tasks);
    int complete_download_rows(const Rows& rows);
    int complete_download_item(const DownloadTaskRow& row);
    int insert_downloaded_item(const DownloadTaskRow& row, long long add_time);
    int select_download_items(TaskList& items, std::string enterprise_id);
    int clear_download_task_items();
    int select_ids(std::set<unsigned int>& ids);
    int count(int& count);

    // Play records.
    int insert_download_play_item(const std::string& task_id, const std::string& path);
    int select_download_play_item(const std::string& task_id, boost::property_tree::ptree& reply);
    int parse_download_play_item(const std::string& extend, const std::string& url, boost::property_tree::ptree& reply);

    // History and its search.
    int select_download_history_items(const std::string& root_trans_id, long long op_endtime, int count,
                                      boost::property_tree::ptree& items, int& total_count,
                                      const std::string& enterprise_id);
    int search_download_history_items(std::string conditions, std::string second, int start, int count,
                                      std::vector<boost::property_tree::ptree>& items, int* found_count);
    bool get_combind_search_sub_sql(const std::string& conditions, std::string& sql);
    bool get_combind_search_ext_sql(const std::string& conditions, std::string& sql,
                                    std::vector<std::string>& patterns);
    bool get_combind_search_keyword_sql(const std::string& conditions, std::string& sql,
                                        std::vector<std::string>& patterns, bool use_second_keywords);
    int do_combind_search(int start, int count, const std::string& sub_sql, const std::string& keyword_sql,
                          const std::vector<std::string>& keyword_patterns, const std::string& ext_sql,
                          const std::vector<std::string>& ext_patterns,
                          std::vector<boost::property_tree::ptree>& items);
    int enum_download_history_items(base::database::SqliteStatement& statement,
                                    std::vector<boost::property_tree::ptree>& items);
    int search_localpath_download_history_items(const std::string& server_path, std::string& local_path);
    int remove_download_history_items(std::vector<std::string> ids, const std::string& enterprise_id);
    int delete_downloaded_item(const std::string& trans_id);
    int clear_history_items();

    // Older clients' records.
    int select_download_items_from_old_client(TaskList& items);
    int clear_download_items_from_old_client();
    int select_download_history_items_from_old_client(const std::string& root_trans_id, long long op_endtime,
                                                      int count, boost::property_tree::ptree& items, int& total);
    int delete_downloaded_item_from_old_client(std::string trans_id);
    int clear_history_items_from_old_client();
    int select_download_items_from_mac_client(TaskList& items);
    int clear_download_items_from_mac_client();
    int select_download_history_items_from_mac_client(const std::string& root_trans_id, long long op_endtime,
                                                      int count, boost::property_tree::ptree& items, int& total);
    int delete_downloaded_item_from_mac_client(const std::string& trans_id);
    int clear_history_items_from_mac_client();
    int select_download_items_from_linux_client(TaskList& items);
    int clear_download_items_from_linux_client();
    int select_download_history_items_from_linux_client(const std::string& root_trans_id, long long op_endtime,
                                                        int count, boost::property_tree::ptree& items, int& total);
    int delete_downloaded_item_from_linux_client(const std::string& trans_id);
    int clear_history_items_from_linux_client();

private:
    using Statement = base::database::SqliteStatement;
    template <typename Each>
    int in_write_transaction(const char* fail_text, const Rows& rows, Each each);
    // Reads one stored row into a task; 0 and a task, or 0 and none for a row left behind.
    int read_task_row(Statement& statement, const std::string& enterprise_id, TaskCmdPtr& task);
    // The stored extend info of the task's row, "" when none.
    std::string stored_play_path(uint32_t task_id);
    // The other client's store file: 0 and the path, 0 and empty when absent, 1 without the
    // URL table, 7 without a user key.
    int linux_store_path(const char* file_name, const char* operation, std::string& path);

    boost::shared_ptr<base::database::SqliteConnection> _connection;
    boost::shared_ptr<Statement> _insert_download;
    boost::shared_ptr<Statement> _delete_download;
    boost::shared_ptr<Statement> _insert_history;
    boost::shared_ptr<Statement> _delete_history;
    boost::shared_ptr<Statement> _select_extend;
};

}  // namespace filetransfer
