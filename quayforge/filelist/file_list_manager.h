#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/notify_center.h"
#include "quayforge/filelist/file_list_records.h"
#include "quayforge/filelist/file_operation_item.h"
#include "quayforge/filelist/file_query_records.h"
#include "quayforge/filelist/file_list_types.h"

namespace base {
namespace timer {
class AsyncTimer;
}  // namespace timer
}  // namespace base

namespace filelist {

class FileCopyProcessor;
class FileListCache;
class FileMetasProcessor;

// Flat record of one item for hosts that take records instead of JSON.
struct FileItemRecord {
    char* server_path = nullptr;
    int server_path_length = 0;
    char* md5 = nullptr;
    int md5_length = 0;
    bool is_dir = false;
    std::int64_t server_mtime = 0;
    std::int64_t local_mtime = 0;
    std::int64_t size = 0;
    std::int64_t fs_id = 0;
    std::int32_t category = 0;
};
constexpr int kFileItemArraySize = 1000;
using FileItemArray = FileItemRecord* [kFileItemArraySize];

// Common base of the personal and enterprise file lists: request cookies, pending tables,
// timers, the cache front, and the jobs that turn cache or server answers into callbacks.
// Entries run on the caller's thread and only check, take a cookie and post; listing,
// search and reply jobs run on the logic loop; the timers fire on the worker loop. Each
// pending table is guarded by its own recursive mutex. Owned by a shared pointer; every job
// holds one.
class FileListManager : private boost::noncopyable,
                        public base::NotifyCenter,
                        public boost::enable_shared_from_this<FileListManager> {
public:
    using FidFunction = boost::function<BrowserCode(long long cookie, int error, FileItems items)>;

    FileListManager();
    ~FileListManager() override;

    // ---- lifecycle ----
    virtual BrowserCode initialize();
    virtual BrowserCode uninitialize();
    BrowserCode clear_internal_state() override;
    BrowserCode action_arrived(const std::string& text) override;
    virtual BrowserCode init_internal_state(const std::string& text) = 0;
    BrowserCode stop_refresh_cache_file_timer();
    BrowserCode stop_refresh_file_diff_one_shot_timer();
    BrowserCode stop_check_search_file_list_timeout_timer();
    BrowserCode stop_file_list_timeout_timer();
    static long long alloc_cookie();
    bool is_cache_valid(int space);
    virtual bool is_root_path(const std::string& path);

    // ---- diff-driven cache sync (file_list_manager_diff.cpp) ----
    // Per space: the cursor, when it falls back to "null", and the request in flight.
    struct DiffStatus {
        std::string cursor;
        std::int32_t null_cursor_cycle = 50;
        std::int32_t sync_count = 0;
        boost::shared_ptr<base::BaseProcessor> processor;
    };
    // A diff page whose cursor waits for its cache jobs.
    struct CursorRecordItem {
        bool has_more = false;
        bool has_cache_operation = false;
        std::int64_t tick = 0;
        std::string cursor;
        FileDiffSourceType diff_source = kDiffPolling;
        std::set<long long> cookies;
        int space_type = 0;
    };
    // Builds a space's diff request: cookie, completion, diff source, cursor.
    using DiffRequestFactory = boost::function<boost::shared_ptr<base::BaseProcessor>(
        long long cookie, const boost::function<BrowserCode(long long, int, const boost::property_tree::ptree&)>& done,
        FileDiffSourceType source, const std::string& cursor)>;
    using CountFunction = boost::function<BrowserCode(long long cookie, BrowserCode code, int& total)>;
    using ItemsFunction = boost::function<BrowserCode(long long cookie, BrowserCode code, FileItems items)>;

    virtual bool is_synchronizing(int space);
    virtual BrowserCode refresh_cache(int space, FileDiffSourceType source, int delay);
    virtual BrowserCode refresh_cache_now(int space, FileDiffSourceType source);
    virtual BrowserCode process_file_cache_operate_logic_thread(long long cookie, BrowserCode error);
    virtual BrowserCode process_file_diff_return_logic_thread(long long cookie, int error,
                                                              boost::property_tree::ptree reply, int space);
    virtual BrowserCode check_cursor_persist(FileDiffSourceType source, int space);
    virtual BrowserCode cache_file_list_full_sync_complete_persist(int space, bool complete);
    virtual BrowserCode on_refresh_file_cache_timer();
    virtual BrowserCode on_refresh_file_cache_database_thread();
    virtual BrowserCode set_list_sync_info(int space, const std::string& cursor, int sync_count,
                                           int null_cursor_cycle);
    virtual BrowserCode clear_cache(long long cookie, int space);
    virtual BrowserCode start_file_diff(int space) = 0;
    BrowserCode start_refresh_cache_file_timer(int seconds);
    BrowserCode start_refresh_file_diff_one_shot_timer(int seconds);
    bool has_diff_processor_running();
    BrowserCode on_file_diff_return(long long cookie, int error, const boost::property_tree::ptree& reply, int space);
    BrowserCode on_file_cache_cursor_query_return(long long cookie, BrowserCode error, std::string& cursor,
                                                  int& sync_count, int& null_cursor_cycle, int space);
    BrowserCode on_file_cache_cursor_add_return(long long cookie, BrowserCode error);
    virtual BrowserCode on_file_cache_add_return(long long cookie, BrowserCode error);
    BrowserCode on_file_cache_delete_by_diff_return(long long cookie, BrowserCode error);
    BrowserCode on_file_cache_clear_return(long long cookie, BrowserCode error);
    BrowserCode process_file_cache_operate_return(long long cookie, BrowserCode error);
    BrowserCode remove_cursor_relate_cookie(long long cookie, BrowserCode error, FileDiffSourceType& source,
                                            int& space);
    // What start_file_diff does for every subclass once it can build the request: checks,
    // then the request stored in the space's status and started on the network loop.
    BrowserCode start_file_diff_request(int space, const DiffRequestFactory& factory);
    // Diffs of the space seen so far (a listing sent before a newer one is not written).
    std::uint64_t diff_generation(int space);
    bool is_cursor_loaded() const { return _is_cursor_loaded.load(); }

    // ---- push diffs and diff checks (file_list_manager_push.cpp) ----
    virtual BrowserCode start_refresh_diff_able_timer(int seconds);
    virtual BrowserCode stop_refresh_diff_able_timer();
    virtual BrowserCode process_file_diff_action(const std::string& text);
    virtual bool is_stop_file_diff_uk();
    virtual BrowserCode on_refresh_diff_able_timer();
    virtual BrowserCode on_refresh_diff_able_database_thread();
    virtual BrowserCode process_file_diff_full_data_report_flag(int space, bool reset);
    virtual BrowserCode add_client_diff_xlog_data(int space, bool is_delete, const FileItem& item);
    virtual BrowserCode process_file_diff_check(int space, const std::string& cursor, bool reset, bool has_more,
                                                bool has_changes);
    virtual BrowserCode process_folder_diff_check(const std::string& path);
    virtual BrowserCode get_cache_file_total_count(long long* cookie, CountFunction function);
    virtual BrowserCode get_file_diff_check_finger_data_items(const std::string& path, int start, int count,
                                                              long long* cookie, ItemsFunction function);
    virtual BrowserCode get_file_diff_full_data_items(int start, int count, long long* cookie,
                                                      ItemsFunction function);
    BrowserCode on_file_cache_diff_message_arried(bool delayed);

    // ---- folder listings ----
    virtual BrowserCode fetch_file_list(const std::string& path, int start, int count, int sort, bool descending,
                                        long long* cookie, FileListCallback callback);
    virtual BrowserCode fetch_file_list(const std::string& path, int start, int count, int sort, bool descending,
                                        long long* cookie, FileListFunction function);
    virtual BrowserCode fetch_folder_list(const std::string& path, int start, int count, int sort, bool descending,
                                          long long* cookie, FileListCallback callback);
    BrowserCode fetch_folder_list(const std::string& path, int start, int count, long long* cookie,
                                  FileListFunction function);
    virtual BrowserCode fetch_file_list_by_fid(const std::vector<std::int64_t>& fids, long long* cookie,
                                               FidFunction function);
    BrowserCode on_file_list_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_file_cache_dir_query_return(long long cookie, BrowserCode error, int start, int count,
                                               FileListSortType sort, bool descending, FileItems items, int total);
    virtual BrowserCode fetch_file_list_logic_thread(std::string path, int start, int count, int sort,
                                                     bool descending, long long cookie, FileListCallback callback,
                                                     FileListFunction function);
    virtual BrowserCode fetch_folder_list_logic_thread(std::string path, int start, int count, int sort,
                                                       bool descending, long long cookie, FileListCallback callback,
                                                       FileListFunction function);
    virtual BrowserCode process_file_cache_dir_query_logic_thread(long long cookie, BrowserCode error, int start,
                                                                  int count, FileListSortType sort, bool descending,
                                                                  FileItems items, int total);
    virtual BrowserCode process_file_list_return_logic_thread(long long cookie, int error,
                                                              boost::property_tree::ptree reply);
    BrowserCode start_file_list_timeout_timer();
    BrowserCode on_file_list_timeout_timer();
    BrowserCode start_check_search_file_list_timeout_timer(int seconds);
    BrowserCode on_check_search_file_list_timeout_timer();

    // ---- categories, tags, subscribe folder, workspace status ----
    virtual BrowserCode fetch_file_list_by_category(const std::string& category, const std::string& options,
                                                    int start, int count, int sort, bool descending, bool use_cache,
                                                    long long* cookie, FileListCallback callback);
    virtual BrowserCode fetch_category_list(const std::string& path, int start, int count, int sort,
                                            Category category, bool descending, long long* cookie,
                                            FileListCallback callback);
    virtual BrowserCode ent_tag_list(int start, int count, std::int64_t tag_id, int sort, bool descending,
                                     long long* cookie, FileListCallback callback);
    virtual BrowserCode fetch_file_list_by_category_logic_thread(long long cookie, FetchFileListItem item);
    // The list jobs start the request and record it; when they answer non-zero they have
    // neither recorded nor called back, and the base calls back once with that code.
    virtual BrowserCode fetch_category_list_logic_thread(std::string path, int start, int count, int sort,
                                                         Category category, bool descending, long long cookie,
                                                         FileListCallback callback) = 0;
    virtual BrowserCode ent_tag_list_logic_thread(int start, int count, std::int64_t tag_id, int sort,
                                                  bool descending, long long cookie, FileListCallback callback) = 0;
    BrowserCode on_category_list_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_tag_list_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_file_cache_by_category_query_return(long long cookie, BrowserCode error, int start, int count,
                                                       FileListSortType sort, bool descending, FileItems items,
                                                       int total);
    virtual BrowserCode process_file_cache_by_category_query_logic_thread(long long cookie, BrowserCode error,
                                                                          int start, int count, FileListSortType sort,
                                                                          bool descending, FileItems items, int total);
    virtual BrowserCode process_category_list_return_logic_thread(long long cookie, int error,
                                                                  boost::property_tree::ptree reply);
    virtual BrowserCode process_tag_list_return_logic_thread(long long cookie, int error,
                                                             boost::property_tree::ptree reply);
    virtual BrowserCode append_subscribe_folder(FileItems& items);
    virtual BrowserCode check_knowledge_update_status_cache();
    virtual BrowserCode get_knowledge_update_status(bool& known, bool& updated);
    BrowserCode get_fetch_workspace_list_server_path(std::string& path);
    BrowserCode refresh_workspace_file_items();
    BrowserCode on_files_sync_status_return(long long cookie, int error,
                                            std::vector<boost::shared_ptr<boost::property_tree::ptree>> statuses);
    virtual BrowserCode get_files_sync_status_disk_thread(std::string path, FileItems items, bool flag) = 0;
    virtual BrowserCode process_files_sync_status_return_logic_thread(
        long long cookie, int error, std::vector<boost::shared_ptr<boost::property_tree::ptree>> statuses) = 0;

    // ---- searches ----
    virtual BrowserCode search_file_list(const std::string& key_word, const std::string& search_extra,
                                         int search_type, int start, int count, int sort, bool descending,
                                         long long* cookie, FileListCallback callback);
    virtual BrowserCode search_fulltext_file_list(const std::string& parent_path, const std::string& key_word,
                                                  int search_type, int start, int count, int sort, bool descending,
                                                  long long* cookie, FileListCallback callback);
    virtual BrowserCode combind_search_file_list(const std::string& query, const std::string& condition, int start,
                                                 int count, long long* cookie, CombindSearchReply reply);
    virtual BrowserCode search_file_from_cache(long long cookie, SearchFileListItem& item);
    virtual BrowserCode search_file_from_server(long long cookie, SearchFileListItem& item);
    virtual BrowserCode search_fulltext_file_from_server(long long cookie, SearchFileListItem& item);
    virtual BrowserCode combind_search_file_list_impl(long long cookie, const CombindSearchFileListItem& item);
    virtual BrowserCode on_file_search_query_return(long long cookie, BrowserCode error, int start, int count,
                                                    FileItems items, bool has_more);
    BrowserCode on_file_search_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode combind_search_file_list_return(long long cookie, BrowserCode error, int start, int count,
                                                FileItems items, int extra);
    virtual BrowserCode search_file_list_logic_thread(long long cookie, SearchFileListItem item);
    virtual BrowserCode search_fulltext_file_list_logic_thread(long long cookie, SearchFileListItem item);
    virtual BrowserCode combind_search_file_list_logic_thread(long long cookie, CombindSearchFileListItem item);
    virtual BrowserCode process_file_search_query_logic_thread(long long cookie, BrowserCode error, int start,
                                                               int count, FileItems items, bool has_more);
    virtual BrowserCode process_file_search_return_logic_thread(long long cookie, int error,
                                                                boost::property_tree::ptree reply);
    virtual BrowserCode process_combind_search_file_list_return_logic_thread(long long cookie, BrowserCode error,
                                                                             FileItems items, int extra);

    // ---- universal and OCR search ----
    virtual BrowserCode universal_server_search_file_list(const char* cid, const std::string& key_word,
                                                          const char* dir, ESearchType search_type,
                                                          Category category, int sort, bool descending,
                                                          const std::string& query_id, long long* cookie,
                                                          FileListCallback callback);
    virtual BrowserCode universal_search_file_from_server(long long cookie, SearchFileListItem& item);
    virtual BrowserCode universal_search_file_from_cache(long long cookie, const std::string& query_id);
    virtual BrowserCode universal_server_search_file_list_logic_thread(long long cookie, std::string query_id,
                                                                       SearchFileListItem item);
    BrowserCode on_file_universal_search_server_return(long long cookie, int error,
                                                       const boost::property_tree::ptree& reply);
    BrowserCode on_file_universal_search_cache_return(long long cookie, int error, const std::string& text);
    virtual BrowserCode process_file_universal_search_server_return_logic_thread(long long cookie, int error,
                                                                                 boost::property_tree::ptree reply);
    virtual BrowserCode process_file_universal_search_cache_return_logic_thread(long long cookie, int error,
                                                                                std::string text);
    virtual BrowserCode ocr_search_cache_items(const std::string& key_word, int start, int count, long long* cookie,
                                               FileListCallback callback);
    virtual BrowserCode process_ocr_search_logic_thread(long long cookie, SearchFileListItem item);
    virtual BrowserCode on_file_content_ocr_search_return(long long cookie, BrowserCode error, FileItems items);
    virtual BrowserCode process_file_content_ocr_search_return_logic_thread(long long cookie, BrowserCode error,
                                                                            FileItems items);
    BrowserCode clear_universal_search_result();

    // ---- file operations on the server (worker loop) ----
    BrowserCode create_directory(const std::string& server_path, std::int64_t uk, bool base_revision, int mode,
                                 long long* cookie, FileCreateCallback callback);
    BrowserCode delete_files(const boost::property_tree::ptree& list, long long* cookie, FileDeleteCallback callback);
    BrowserCode copy_files(const boost::property_tree::ptree& list, long long* cookie, bool async,
                           FileControlCallback callback);
    BrowserCode move_files(const boost::property_tree::ptree& list, long long* cookie, bool async,
                           FileControlCallback callback);
    BrowserCode rename_files(const boost::property_tree::ptree& list, long long* cookie, bool async,
                             FileControlCallback callback);
    BrowserCode file_copy_logic_thread(std::string text, long long cookie, bool async, FileControlCallback callback);
    BrowserCode file_copy_from_server(const std::string& text, long long cookie, bool async,
                                      boost::shared_ptr<FileCopyProcessor>& request);
    // Each creates its request bound to the matching on_file_*_return and hands it to
    // start_file_*_request, which records it and starts it.
    virtual BrowserCode file_create_logic_thread(std::string path, std::int64_t uk, bool base_revision, int mode,
                                                 long long cookie, FileCreateCallback callback) = 0;
    virtual BrowserCode file_delete_logic_thread(std::string text, long long cookie, bool base_revision,
                                                 FileDeleteCallback callback) = 0;
    virtual BrowserCode file_move_logic_thread(std::string text, long long cookie, bool async,
                                               FileControlCallback callback) = 0;
    virtual BrowserCode file_rename_logic_thread(std::string text, long long cookie, bool async,
                                                 FileControlCallback callback) = 0;
    BrowserCode on_file_create_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_file_delete_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_file_copy_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_file_move_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode on_file_rename_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode process_file_create_return_logic_thread(long long cookie, int error, boost::property_tree::ptree reply);
    virtual BrowserCode process_file_delete_return_logic_thread(long long cookie, int error,
                                                                boost::property_tree::ptree reply);
    BrowserCode process_file_copy_return_logic_thread(long long cookie, int error, boost::property_tree::ptree reply);
    BrowserCode process_file_move_return_logic_thread(long long cookie, int error, boost::property_tree::ptree reply);
    BrowserCode process_file_rename_return_logic_thread(long long cookie, int error, boost::property_tree::ptree reply);

    // ---- metas, existence and duplicates from the cache or the server ----
    struct PapaItem {
        std::string server_path;
        bool exists = true;
    };
    virtual BrowserCode add_file_meta(FileItem item);
    virtual BrowserCode is_local_cache_exist(long long* cookie, const std::vector<std::string>& paths,
                                             ExistFunction function);
    BrowserCode server_path_query_fsid(const char* text, FsidQueryCallback callback);
    BrowserCode file_is_exist_from_server(long long* cookie, const std::vector<std::string>& paths,
                                          boost::shared_ptr<FileMetasProcessor>& request);
    BrowserCode on_file_exist_return(long long cookie, int error, const boost::property_tree::ptree& result);
    BrowserCode get_file_meta_by_paths(long long* cookie, const char* text, FileMetaQueryCallback callback);
    BrowserCode on_get_file_meta_by_paths_return(long long cookie, int error, const boost::property_tree::ptree& result);
    virtual BrowserCode update_file_usage_tag(const FileItems& items);
    virtual BrowserCode select_file_duplicate(long long* cookie, const std::string& folder, std::uint32_t start,
                                              std::uint32_t count, bool skip_validity, DuplicateItemsFunction function);
    virtual BrowserCode select_file_duplicate_size(long long* cookie, bool skip_validity,
                                                   DuplicateSizeFunction function);
    virtual BrowserCode select_file_duplicate_count(long long* cookie, const std::string& folder, bool skip_validity,
                                                    DuplicateCountFunction function);
    virtual BrowserCode delete_cache_files(long long* cookie, const FileItems& items, RemoveFilesFunction function);
    BrowserCode on_file_cache_delete_return(long long cookie, BrowserCode error);

    // ---- ordering and JSON ----
    static BrowserCode custom_sort_by_name(FileItems& items, bool descending);
    static BrowserCode custom_sort_by_type(FileItems& items, bool descending);
    static BrowserCode fill_file_item_string(const FileItems& items, std::string& text, int& count);
    static BrowserCode fill_file_item_array(const FileItems& items, FileItemArray& array, FileItemRecord* records,
                                            int& count);

    // ---- what a subclass provides ----
    virtual bool is_workspace_file(const std::string& path) = 0;
    virtual int get_file_space_type(const std::string& path) = 0;
    virtual BrowserCode fetch_file_list_from_cache(const std::string& path, int start, int count, int sort,
                                                   bool descending, long long cookie) = 0;
    virtual BrowserCode fetch_file_list_from_server(const std::string& path, int start, int count, int sort,
                                                    bool descending, long long cookie,
                                                    boost::shared_ptr<base::BaseProcessor>& request) = 0;
    virtual BrowserCode fetch_folder_list_from_server(const std::string& path, int start, int count, int sort,
                                                      bool descending, long long cookie,
                                                      boost::shared_ptr<base::BaseProcessor>& request);
    virtual BrowserCode fetch_file_list_by_category_from_cache(const std::string& category,
                                                               const std::string& options, int start, int count,
                                                               int sort, bool descending, long long cookie) = 0;
    virtual BrowserCode fetch_file_list_by_category_from_server(const std::string& category,
                                                                const std::string& options, int start, int count,
                                                                int sort, bool descending, long long cookie,
                                                                boost::shared_ptr<base::BaseProcessor>& request) = 0;
    virtual BrowserCode append_sync_info(const std::string& path, FileItems& items) = 0;

    // The open cache front (empty before the subclass opens it and after logout).
    boost::shared_ptr<FileListCache> file_list_cache();
    bool is_diff_complete() const { return _is_diff_complete.load(); }

protected:
    void set_file_list_cache(boost::shared_ptr<FileListCache> cache);
    void set_diff_complete(bool complete) { _is_diff_complete.store(complete); }
    // Records a pending listing and restarts the one-second sweep.
    void record_fetch_item(long long cookie, FetchFileListItem item);
    void restart_sweep();
    // The request a subclass started is kept by the search record.
    void update_timestamp(const std::string& date);

    // Record the pending operation, then start its request on the network loop; a request
    // that cannot start is answered with 1200000 and dropped.
    BrowserCode start_file_create_request(long long cookie, boost::shared_ptr<FileCreateProcessor> request,
                                          FileCreateCallback callback);
    BrowserCode start_file_delete_request(long long cookie, boost::shared_ptr<FileDeleteProcessor> request,
                                          FileDeleteCallback callback);
    BrowserCode start_file_control_request(long long cookie, boost::shared_ptr<FileControlProcessor> request,
                                           FileControlCallback callback);

    boost::recursive_mutex _file_list_cache_mutex;
    boost::recursive_mutex _fetch_file_list_mutex;
    boost::recursive_mutex _search_file_list_mutex;
    boost::recursive_mutex _category_file_list_mutex;
    boost::recursive_mutex _combind_search_file_list_mutex;
    boost::recursive_mutex _tag_file_list_mutex;
    boost::recursive_mutex _files_sync_status_mutex;
    std::map<long long, FetchFileListItem> _fetch_file_list_items;
    std::map<long long, SearchFileListItem> _search_file_list_items;
    std::map<long long, CategoryFileListItem> _category_file_list_items;
    std::map<long long, CombindSearchFileListItem> _combind_search_file_list_items;
    std::map<long long, TagFileListItem> _tag_file_list_items;
    std::map<long long, FileListSyncStatusItem> _files_sync_status_items;
    boost::shared_ptr<FileListCache> _file_list_cache;
    std::string _workspace_server_path;
    boost::recursive_mutex _file_create_mutex;
    boost::recursive_mutex _file_delete_mutex;
    boost::recursive_mutex _file_control_mutex;
    boost::recursive_mutex _remove_files_mutex;
    boost::recursive_mutex _path_query_fsid_mutex;
    boost::recursive_mutex _get_file_meta_by_paths_mutex;
    std::map<long long, FileCreateItem> _file_create_items;
    std::map<long long, FileDeleteItem> _file_delete_items;
    std::map<long long, FileControlItem> _file_control_items;
    std::map<long long, RemoveFilesItem> _remove_files_items;
    std::map<long long, PathQueryFileFisdItem> _path_query_fsid_items;
    std::map<long long, GetFileMetaByPathsItem> _get_file_meta_by_paths_items;
    boost::recursive_mutex _ocr_search_mutex;
    std::map<long long, SearchFileListItem> _ocr_search_items;
    boost::shared_ptr<base::timer::AsyncTimer> _refresh_cache_file_timer;
    boost::shared_ptr<base::timer::AsyncTimer> _refresh_file_diff_one_shot_timer;
    boost::shared_ptr<base::timer::AsyncTimer> _refresh_diff_able_timer;
    boost::shared_ptr<base::timer::AsyncTimer> _check_search_file_list_timeout_timer;
    boost::shared_ptr<base::timer::AsyncTimer> _file_list_timeout_timer;
    std::atomic<bool> _is_diff_able{true};
    std::atomic<bool> _is_diff_complete{false};
    // Diff state, under _file_list_cache_mutex.
    std::map<int, DiffStatus> _diff_status_map;
    std::vector<CursorRecordItem> _cursor_records;
    std::map<int, std::uint64_t> _diff_generations;
    std::int64_t _last_record_tick = 0;
    std::uint32_t _diff_retry_minutes = 0;
    std::atomic<bool> _is_cursor_loaded{false};
    std::atomic<std::int32_t> _file_diff_source_type{kDiffPolling};
    std::atomic<bool> _full_data_report_active{false};
    std::atomic<bool> _full_data_report_wanted{false};

private:
    // The diff part of the per-user clear.
    void clear_diff_state();
    BrowserCode sweep_searches();
    void answer_unstarted_list(BrowserCode code, long long cookie, FileListCallback callback);
    BrowserCode sweep_listings();
    void answer_listing(const FetchFileListItem& item, long long cookie, int error, const std::string& message,
                        FileItems& items, bool has_more, int page_size);
    BrowserCode process_list_reply_logic_thread(long long cookie, int error, boost::property_tree::ptree reply,
                                                bool tag_list);
    // Logout: drops the cache deletions and path queries, stopping their requests.
    void clear_query_tables();
    bool is_listing_stale(const FetchFileListItem& item);

    static std::atomic<long long> _cookie;
};

// The effective order of a listing: sort 3 (by type) becomes 2 (by time) descending.
void effective_order(int sort, bool descending, int& effective_sort, bool& effective_descending);
// Orders a page by the caller's sort: 3 by type, 0 by name; others keep their order.
void order_items(FileItems& items, int sort, bool descending);

}  // namespace filelist
