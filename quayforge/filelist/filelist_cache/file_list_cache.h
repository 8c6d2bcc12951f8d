#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/file_list_types.h"

namespace filelist {

class FileListDatabasePool;

// The front of one file cache file: every request becomes a job on the list-database loop,
// run on the pool, whose outcome goes to the caller's function on that loop. It also keeps
// per space the tick of the last synchronisation, from which it answers validity and
// pre-refresh. Owned by a shared pointer; every job holds one.
class FileListCache : private boost::noncopyable, public boost::enable_shared_from_this<FileListCache> {
public:
    using ResultFn = boost::function<BrowserCode(long long cookie, BrowserCode code)>;
    using PageFn = boost::function<BrowserCode(long long cookie, BrowserCode code, int start, int count,
                                               FileListSortType sort, bool descending, FileItems items, int total)>;
    using SearchFn = boost::function<BrowserCode(long long cookie, BrowserCode code, int start, int count,
                                                 FileItems items, bool has_more)>;
    using CombindSearchFn = boost::function<BrowserCode(long long cookie, BrowserCode code, int start, int count,
                                                        FileItems items, int total)>;
    using ItemsFn = boost::function<BrowserCode(long long cookie, BrowserCode code, FileItems items)>;
    using ExistFn = boost::function<void(long long cookie, BrowserCode code, const boost::property_tree::ptree&)>;
    using CursorFn = boost::function<BrowserCode(long long cookie, BrowserCode code, std::string& cursor,
                                                 int& sync_count, int& null_cursor_cycle)>;
    using SizeFn = boost::function<BrowserCode(long long cookie, BrowserCode code, std::int64_t size)>;
    using CountFn = boost::function<BrowserCode(long long cookie, BrowserCode code, int count)>;
    using TotalFn = boost::function<BrowserCode(long long cookie, BrowserCode code, int& total)>;

    static constexpr std::int64_t kValidityPeriodMs = 600000;

    FileListCache();
    virtual ~FileListCache();

    virtual bool is_cache_valid(int space);
    virtual BrowserCode get_cache_file_total_count(long long cookie, TotalFn fn);
    virtual BrowserCode get_file_diff_check_finger_data_items(const std::string& parent_path, int start, int count,
                                                              long long cookie, ItemsFn fn);
    virtual BrowserCode get_file_diff_full_data_items(int start, int count, long long cookie, ItemsFn fn);
    virtual BrowserCode process_move_old_file_meta(int start, int batch);
    virtual BrowserCode move_old_file_meta_db_thread(int start, int batch);
    virtual bool is_move_old_file_meta_complete();
    virtual BrowserCode select_old_file_meta_return(int start, int batch, int total, FileItems items);
    virtual BrowserCode update_file_usage_tag(const FileItems& items);
    virtual BrowserCode update_file_usage_tag_db_thread(FileItems items);
    virtual BrowserCode initialize_db_thread(std::string path) = 0;
    virtual BrowserCode select_file_duplicate_db_thread(long long cookie, std::string directory, std::uint32_t start,
                                                        std::uint32_t count, ItemsFn fn);
    virtual BrowserCode select_file_duplicate_size_db_thread(long long cookie, SizeFn fn);
    virtual BrowserCode select_file_duplicate_count_db_thread(long long cookie, std::string directory, CountFn fn);
    virtual BrowserCode get_cache_file_total_count_db_thread(long long cookie, TotalFn fn);
    virtual BrowserCode get_file_diff_check_finger_data_items_db_thread(std::string parent_path, int start, int count,
                                                                        long long cookie, ItemsFn fn);
    virtual BrowserCode get_file_diff_full_data_items_db_thread(int start, int count, long long cookie, ItemsFn fn);

    BrowserCode initialize(const char* path);
    BrowserCode close();

    BrowserCode add_file_items(long long cookie, const FileItems& items, ResultFn fn);
    // The batch moves into the job: a diff page of any size is never copied on its way.
    BrowserCode add_file_items(long long cookie, FileItems&& items, ResultFn fn);
    BrowserCode select_file_items(long long cookie, const std::string& path, int start, int count,
                                  FileListSortType sort, bool descending, PageFn fn);
    BrowserCode select_file_items_by_category(long long cookie, const std::string& categories,
                                              const std::string& filter, int start, int count, FileListSortType sort,
                                              bool descending, PageFn fn);
    BrowserCode search_file_items(long long cookie, const std::string& filter, const std::string& key_word, int start,
                                  int count, SearchFn fn);
    BrowserCode combind_search_file_items(long long cookie, const std::string& condition, const std::string& query,
                                          int start, int count, CombindSearchFn fn);
    BrowserCode select_file_items_by_fid(long long cookie, const std::vector<std::int64_t>& fids, ItemsFn fn);
    BrowserCode query_file_exist(long long cookie, const boost::property_tree::ptree& query,
                                 const boost::property_tree::ptree& result, ExistFn fn);
    BrowserCode query_file_exist(const boost::property_tree::ptree& query, boost::property_tree::ptree& result);
    BrowserCode remove_file_items(long long cookie, const FileItems& items, ResultFn fn);
    BrowserCode remove_file_items(long long cookie, FileItems&& items, ResultFn fn);
    BrowserCode clear(long long cookie, int space, ResultFn fn);
    BrowserCode select_sync_cursor(long long cookie, CursorFn fn, const std::string& name);
    BrowserCode add_sync_cursor(long long cookie, const std::string& cursor, int sync_count, int null_cursor_cycle,
                                ResultFn fn, const std::string& name);
    BrowserCode select_file_duplicate(long long cookie, const std::string& directory, std::uint32_t start,
                                      std::uint32_t count, ItemsFn fn);
    BrowserCode select_file_duplicate_size(long long cookie, SizeFn fn);
    BrowserCode select_file_duplicate_count(long long cookie, const std::string& directory, CountFn fn);

    // The file-content (OCR text) items are not kept in this cache: 8, nothing posted.
    BrowserCode add_file_content_items(long long cookie, const FileItems& items, ResultFn fn);
    BrowserCode delete_file_content_items(long long cookie, const FileItems& items, ResultFn fn);
    BrowserCode clear_all_file_content_items(long long cookie, ResultFn fn);
    BrowserCode limit_file_content_items_count(long long cookie, ResultFn fn);
    BrowserCode ocr_search_cache_items(long long cookie, const std::string& text, int start, int count, ItemsFn fn);

    // Validity per space, on the tick clock; any thread (the map has its own lock).
    BrowserCode invalid_cache(int space);
    BrowserCode cache_synchronized(int space);
    bool need_pre_refresh(int space);

protected:
    boost::shared_ptr<FileListDatabasePool> pool() const;
    void set_pool(boost::shared_ptr<FileListDatabasePool> pool);
    void set_move_complete(bool complete) { _move_complete.store(complete); }

private:
    void add_file_items_db_thread(long long cookie, FileItems items, ResultFn fn);
    void select_file_items_db_thread(long long cookie, std::string path, int start, int count, FileListSortType sort,
                                     bool descending, PageFn fn);
    void select_file_item_by_category_db_thread(long long cookie, std::string categories, std::string filter,
                                                int start, int count, FileListSortType sort, bool descending,
                                                PageFn fn);
    void search_file_items_db_thread(long long cookie, std::string filter, std::string key_word, int start, int count,
                                     SearchFn fn);
    void combind_search_file_items_db_thread(long long cookie, std::string condition, std::string query, int start,
                                             int count, CombindSearchFn fn);
    void select_file_items_by_fid_db_thread(long long cookie, std::vector<std::int64_t> fids, ItemsFn fn);
    void query_file_exist_db_thread(long long cookie, boost::property_tree::ptree query,
                                    boost::property_tree::ptree result, ExistFn fn);
    void remove_file_items_db_thread(long long cookie, FileItems items, ResultFn fn);
    void clear_db_thread(long long cookie, int space, ResultFn fn);
    void select_sync_cursor_db_thread(long long cookie, CursorFn fn, std::string name);
    void add_sync_cursor_db_thread(long long cookie, std::string cursor, int sync_count, int null_cursor_cycle,
                                   ResultFn fn, std::string name);
    void close_db_thread();
    std::int64_t recorded_tick(int space);

    mutable std::mutex _pool_mutex;
    boost::shared_ptr<FileListDatabasePool> _pool;
    const std::int64_t _validity_period_ms = kValidityPeriodMs;
    // Four threads write the map (listing jobs, diff jobs, clears, the host's checks).
    std::mutex _ticks_mutex;
    std::map<int, std::int64_t> _synchronized_ticks;
    std::atomic<bool> _move_complete{true};
};

}  // namespace filelist
