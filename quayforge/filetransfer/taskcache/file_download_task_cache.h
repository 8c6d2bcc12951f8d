#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "quayforge/filetransfer/taskcache/download_task_row.h"
#include "quayforge/filetransfer/taskcache/file_task_cache.h"
#include "quayforge/filetransfer/taskcmd/task_cmd.h"

namespace filetransfer {

class FileDownloadTaskDatabasePool;

// The front of the per-user store of downloads. Requests may come from any thread: each
// takes a cookie, posts a job to the database loop and returns; the job answers through the
// caller's completion on the database loop. The pool lives only on the database loop.
class FileDownloadTaskCache : public FileTaskCache {
public:
    using TaskList = std::vector<TaskCmdPtr>;
    using SelectItemsDone = boost::function<BrowserCode(long long, int, TaskList)>;
    using WriteDone = boost::function<BrowserCode(long long, int)>;
    using HistoryPageDone = boost::function<BrowserCode(long long, int, boost::property_tree::ptree&, int)>;
    using SearchDone = boost::function<BrowserCode(long long, int, std::vector<boost::property_tree::ptree>, int)>;
    using LocalPathDone = boost::function<BrowserCode(int, std::string)>;
    using PlayDone = boost::function<BrowserCode(long long, int, boost::property_tree::ptree)>;

    FileDownloadTaskCache();
    ~FileDownloadTaskCache() override;

    BrowserCode initialize();
    void uninitialize();
    BrowserCode init_internal_state(const std::string& path, std::string enterprise_id);
    BrowserCode clear_internal_state();
    uint32_t generate_file_download_cmd_id();
    long long alloc_cookie();

    BrowserCode select_download_items(long long* cookie, SelectItemsDone done);
    BrowserCode add_download_items(long long* cookie, TaskList tasks, WriteDone done);
    BrowserCode remove_download_items(long long* cookie, TaskList tasks, WriteDone done);
    BrowserCode complete_download_items(long long* cookie, TaskList tasks, WriteDone done);
    BrowserCode select_download_history_items(std::string root_id, long long end_time, int count, long long* cookie,
                                              HistoryPageDone done);
    BrowserCode search_download_history_items(std::string condition, std::string key_word, int start, int count,
                                              long long* cookie, SearchDone done);
    BrowserCode remove_download_history_items(long long* cookie, std::vector<std::string>& ids, WriteDone done);
    BrowserCode clear_history_items(long long* cookie, WriteDone done);
    BrowserCode search_localpath_from_download_history_items(std::string server_path, LocalPathDone done);
    BrowserCode add_download_play_item(long long* cookie, WriteDone done, const std::string& task_id,
                                       const std::string& path);
    BrowserCode get_download_play_item(const std::string& task_id, long long* cookie, PlayDone done);
    BrowserCode check_clear_history_items() override;

    // Jobs of the database loop.
    BrowserCode initialize_db_thread(std::string path, uint64_t generation);
    BrowserCode uninitialize_db_thread();
    BrowserCode select_download_items_db_thread(long long cookie, SelectItemsDone done);
    BrowserCode add_download_items_db_thread(long long cookie, WriteDone done, uint64_t generation);
    BrowserCode remove_download_items_db_thread(long long cookie, WriteDone done, uint64_t generation);
    BrowserCode complete_download_items_db_thread(long long cookie, WriteDone done, uint64_t generation);
    BrowserCode select_download_history_items_db_thread(long long cookie, std::string root_id, long long end_time,
                                                        int count, HistoryPageDone done);
    BrowserCode search_download_history_items_db_thread(std::string condition, std::string key_word, int start,
                                                        int count, long long cookie, SearchDone done);
    BrowserCode remove_download_history_items_db_thread(long long cookie, WriteDone done, uint64_t generation);
    BrowserCode clear_history_items_db_thread(long long cookie, WriteDone done);
    BrowserCode search_localpath_from_download_history_items_db_thread(std::string server_path, LocalPathDone done);
    BrowserCode add_download_play_item_db_thread(long long cookie, WriteDone done, std::string task_id,
                                                 std::string path);
    BrowserCode get_download_play_item_db_thread(std::string task_id, long long cookie, PlayDone done);

    // How many store calls wrote unfinished tasks (batching is visible to tests).
    int store_write_calls() const { return _store_write_calls.load(); }

private:
    struct PendingRows {
        boost::recursive_mutex mutex;
        std::vector<DownloadTaskRow> rows;
    };
    BrowserCode queue_rows(long long* cookie, const TaskList& tasks, WriteDone done, PendingRows& pending,
                           BrowserCode (FileDownloadTaskCache::*job)(long long, WriteDone, uint64_t));
    BrowserCode write_pending(long long cookie, const WriteDone& done, PendingRows& pending, uint64_t generation,
                              int (FileDownloadTaskDatabasePool::*write)(const std::vector<DownloadTaskRow>&),
                              bool keep_without_pool);
    boost::shared_ptr<FileDownloadTaskCache> self();
    std::string enterprise_id();

    boost::shared_ptr<FileDownloadTaskDatabasePool> _pool;
    boost::recursive_mutex _cookie_mutex;
    long long _cookie = 0;
    boost::recursive_mutex _id_mutex;
    std::set<uint32_t> _ids;
    PendingRows _pending_add;
    PendingRows _pending_complete;
    PendingRows _pending_remove;
    boost::recursive_mutex _pending_history_mutex;
    std::vector<std::string> _pending_history_ids;
    // Written by the owner's thread, read by jobs: all under _state_mutex.
    boost::recursive_mutex _state_mutex;
    bool _import_old_store = false;
    bool _import_previous_client = false;
    std::string _enterprise_id = "0";
    // Each login opens a generation; pending writes of an earlier one are dropped.
    std::atomic<uint64_t> _generation{0};
    std::atomic<int> _store_write_calls{0};
};

}  // namespace filetransfer
