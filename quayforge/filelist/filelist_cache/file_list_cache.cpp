#include "quayforge/filelist/filelist_cache/file_list_cache.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/random_values.h"
#include "quayforge/filelist/filelist_cache/file_list_database_pool.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_statistics.h"

namespace filelist {


FileListCache::FileListCache() = default;

FileListCache::~FileListCache() = default;

boost::shared_ptr<FileListDatabasePool> FileListCache::pool() const {
    std::lock_guard<std::mutex> lock(_pool_mutex);
    return _pool;
}

void FileListCache::set_pool(boost::shared_ptr<FileListDatabasePool> pool) {
    std::lock_guard<std::mutex> lock(_pool_mutex);
    _pool = std::move(pool);
}

BrowserCode FileListCache::initialize(const char* path) {
    if (!BASE_CHECK(path != nullptr)) return 7;
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::initialize_db_thread, shared_from_this(), std::string(path)));
    process_move_old_file_meta(0, 500);
    return 0;
}

BrowserCode FileListCache::close() {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::close_db_thread, shared_from_this()));
    return 0;
}

void FileListCache::close_db_thread() {
    const auto current = pool();
    if (!BASE_CHECK(current) || !BASE_CHECK(current->close() == 0)) return;
}

// ---- validity ----

std::int64_t FileListCache::recorded_tick(int space) {
    std::lock_guard<std::mutex> lock(_ticks_mutex);
    const auto found = _synchronized_ticks.find(space);
    return found == _synchronized_ticks.end() ? 0 : found->second;
}

bool FileListCache::is_cache_valid(int space) {
    if (!is_move_old_file_meta_complete()) return false;
    const std::int64_t now = tick_ms();
    const std::int64_t tick = recorded_tick(space);
    BASE_CHECK(now >= tick);
    return tick >= 1 && now < tick + _validity_period_ms;
}

bool FileListCache::need_pre_refresh(int space) {
    const std::int64_t now = tick_ms();
    const std::int64_t tick = recorded_tick(space);
    BASE_CHECK(now >= tick);
    // A space never synchronised is due at once, not only once the clock passes the offset.
    if (tick < 1) return true;
    const auto low = static_cast<std::int64_t>(static_cast<float>(_validity_period_ms) * 0.6f);
    const auto high = static_cast<std::int64_t>(static_cast<float>(_validity_period_ms) * 0.9f);
    return now > tick + base::util::get_range_rand(low, high);
}

BrowserCode FileListCache::cache_synchronized(int space) {
    {
        std::lock_guard<std::mutex> lock(_ticks_mutex);
        _synchronized_ticks[space] = tick_ms();
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListCache::cache_synchronized: %d", space);
    return 0;
}

BrowserCode FileListCache::invalid_cache(int space) {
    {
        std::lock_guard<std::mutex> lock(_ticks_mutex);
        _synchronized_ticks.erase(space);
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListCache::invalid_cache\xef\xbc\x9a %d", space);
    return 0;
}

// ---- migration and subclass hooks ----

BrowserCode FileListCache::process_move_old_file_meta(int, int) {
    _move_complete.store(true);
    return 0;
}
BrowserCode FileListCache::move_old_file_meta_db_thread(int, int) { return 0; }
bool FileListCache::is_move_old_file_meta_complete() { return _move_complete.load(); }
BrowserCode FileListCache::select_old_file_meta_return(int, int, int, FileItems) { return 0; }
BrowserCode FileListCache::update_file_usage_tag(const FileItems&) { return 0; }
BrowserCode FileListCache::update_file_usage_tag_db_thread(FileItems) { return 0; }
BrowserCode FileListCache::get_cache_file_total_count_db_thread(long long, TotalFn) { return 0; }
BrowserCode FileListCache::get_file_diff_check_finger_data_items_db_thread(std::string, int, int, long long, ItemsFn) {
    return 0;
}
BrowserCode FileListCache::get_file_diff_full_data_items_db_thread(int, int, long long, ItemsFn) { return 0; }

BrowserCode FileListCache::get_cache_file_total_count(long long cookie, TotalFn fn) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::get_cache_file_total_count_db_thread, shared_from_this(), cookie, fn));
    return 0;
}

BrowserCode FileListCache::get_file_diff_check_finger_data_items(const std::string& parent_path, int start, int count,
                                                                 long long cookie, ItemsFn fn) {
    base::messageloop::post_list_database_task(boost::bind(
        &FileListCache::get_file_diff_check_finger_data_items_db_thread, shared_from_this(), parent_path, start,
        count, cookie, fn));
    return 0;
}

BrowserCode FileListCache::get_file_diff_full_data_items(int start, int count, long long cookie, ItemsFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::get_file_diff_full_data_items_db_thread,
                                                           shared_from_this(), start, count, cookie, fn));
    return 0;
}

// ---- posted requests ----

BrowserCode FileListCache::add_file_items(long long cookie, const FileItems& items, ResultFn fn) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::add_file_items_db_thread, shared_from_this(), cookie, items, fn));
    return 0;
}

BrowserCode FileListCache::add_file_items(long long cookie, FileItems&& items, ResultFn fn) {
    auto self = shared_from_this();
    auto batch = boost::make_shared<FileItems>(std::move(items));
    base::messageloop::post_list_database_task(
        [self, cookie, batch, fn]() { self->add_file_items_db_thread(cookie, std::move(*batch), fn); });
    return 0;
}

void FileListCache::add_file_items_db_thread(long long cookie, FileItems items, ResultFn fn) {
    // While the previous client's items are being moved in, nothing is written.
    if (!is_move_old_file_meta_complete()) return;
    const auto current = pool();
    const BrowserCode code = current ? current->add_file_items(items) : 3;
    if (fn) fn(cookie, code);
}

BrowserCode FileListCache::select_file_items(long long cookie, const std::string& path, int start, int count,
                                             FileListSortType sort, bool descending, PageFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::select_file_items_db_thread,
                                                           shared_from_this(), cookie, path, start, count, sort,
                                                           descending, fn));
    return 0;
}

void FileListCache::select_file_items_db_thread(long long cookie, std::string path, int start, int count,
                                                FileListSortType sort, bool descending, PageFn fn) {
    const std::int64_t begin = now_ms();
    send_statistics("op=file_list@#type=db_cost_time_start@#timestamp=%lld@#cookie=%lld@#count=1",
               static_cast<long long>(begin), cookie);
    FileItems items;
    int total = 0;
    const auto current = pool();
    const BrowserCode code = current ? current->select_file_items(path, start, count, sort, descending, items, total) : 3;
    const std::int64_t end = now_ms();
    send_statistics("op=file_list@#type=db_cost_time@#time=%lld@#timestamp=%lld@#cookie=%lld@#count=1",
               static_cast<long long>(end - begin), static_cast<long long>(end), cookie);
    if (code != 0) send_statistics("op=file_list@#type=db_error@#error_no=%d@#count=1", code);
    if (fn) fn(cookie, code, start, count, sort, descending, std::move(items), total);
}

BrowserCode FileListCache::select_file_items_by_category(long long cookie, const std::string& categories,
                                                         const std::string& filter, int start, int count,
                                                         FileListSortType sort, bool descending, PageFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::select_file_item_by_category_db_thread,
                                                           shared_from_this(), cookie, categories, filter, start,
                                                           count, sort, descending, fn));
    return 0;
}

void FileListCache::select_file_item_by_category_db_thread(long long cookie, std::string categories,
                                                           std::string filter, int start, int count,
                                                           FileListSortType sort, bool descending, PageFn fn) {
    FileItems items;
    int total = 0;
    const auto current = pool();
    const BrowserCode code =
        current ? current->select_file_items_by_category(categories, filter, start, count, sort, descending, items,
                                                         total)
                : 3;
    if (fn) fn(cookie, code, start, count, sort, descending, std::move(items), total);
}

BrowserCode FileListCache::search_file_items(long long cookie, const std::string& filter,
                                             const std::string& key_word, int start, int count, SearchFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::search_file_items_db_thread,
                                                           shared_from_this(), cookie, filter, key_word, start, count,
                                                           fn));
    return 0;
}

void FileListCache::search_file_items_db_thread(long long cookie, std::string filter, std::string key_word, int start,
                                                int count, SearchFn fn) {
    const std::int64_t begin = now_ms();
    FileItems items;
    bool has_more = false;
    const auto current = pool();
    const BrowserCode code = current ? current->search_file_items(filter, key_word, start, count, items, has_more) : 3;
    send_statistics("op=old_file_search@#type=db_cost_time@#time=%lld@#count=1", static_cast<long long>(now_ms() - begin));
    if (fn) fn(cookie, code, start, count, std::move(items), has_more);
}

BrowserCode FileListCache::combind_search_file_items(long long cookie, const std::string& condition,
                                                     const std::string& query, int start, int count,
                                                     CombindSearchFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::combind_search_file_items_db_thread,
                                                           shared_from_this(), cookie, condition, query, start, count,
                                                           fn));
    return 0;
}

void FileListCache::combind_search_file_items_db_thread(long long cookie, std::string condition, std::string query,
                                                        int start, int count, CombindSearchFn fn) {
    FileItems items;
    int total = 0;
    const auto current = pool();
    const BrowserCode code =
        current ? current->combind_search_file_items(condition, query, start, count, items, total) : 3;
    if (fn) fn(cookie, code, start, count, std::move(items), total);
}

BrowserCode FileListCache::select_file_items_by_fid(long long cookie, const std::vector<std::int64_t>& fids,
                                                    ItemsFn fn) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::select_file_items_by_fid_db_thread, shared_from_this(), cookie, fids, fn));
    return 0;
}

void FileListCache::select_file_items_by_fid_db_thread(long long cookie, std::vector<std::int64_t> fids, ItemsFn fn) {
    FileItems items;
    const auto current = pool();
    const BrowserCode code = current ? current->select_file_items_by_fids(fids, items) : 3;
    if (fn) fn(cookie, code, std::move(items));
}

BrowserCode FileListCache::query_file_exist(long long cookie, const boost::property_tree::ptree& query,
                                            const boost::property_tree::ptree& result, ExistFn fn) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::query_file_exist_db_thread, shared_from_this(), cookie, query, result, fn));
    return 0;
}

void FileListCache::query_file_exist_db_thread(long long cookie, boost::property_tree::ptree query,
                                               boost::property_tree::ptree result, ExistFn fn) {
    const auto current = pool();
    const BrowserCode code = current ? current->query_file_exist(query, result) : 3;
    if (fn) fn(cookie, code, result);
}

BrowserCode FileListCache::query_file_exist(const boost::property_tree::ptree& query,
                                            boost::property_tree::ptree& result) {
    const auto current = pool();
    return current ? current->query_file_exist(query, result) : 3;
}

BrowserCode FileListCache::remove_file_items(long long cookie, const FileItems& items, ResultFn fn) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::remove_file_items_db_thread, shared_from_this(), cookie, items, fn));
    return 0;
}

BrowserCode FileListCache::remove_file_items(long long cookie, FileItems&& items, ResultFn fn) {
    auto self = shared_from_this();
    auto batch = boost::make_shared<FileItems>(std::move(items));
    base::messageloop::post_list_database_task(
        [self, cookie, batch, fn]() { self->remove_file_items_db_thread(cookie, std::move(*batch), fn); });
    return 0;
}

void FileListCache::remove_file_items_db_thread(long long cookie, FileItems items, ResultFn fn) {
    const auto current = pool();
    const BrowserCode code = current ? current->remove_file_items(items) : 3;
    if (fn) fn(cookie, code);
}

BrowserCode FileListCache::clear(long long cookie, int space, ResultFn fn) {
    invalid_cache(space);
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::clear_db_thread, shared_from_this(), cookie, space, fn));
    return 0;
}

void FileListCache::clear_db_thread(long long cookie, int space, ResultFn fn) {
    const auto current = pool();
    const BrowserCode code = current ? current->clear(space) : 3;
    if (fn) fn(cookie, code);
}

BrowserCode FileListCache::select_sync_cursor(long long cookie, CursorFn fn, const std::string& name) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::select_sync_cursor_db_thread, shared_from_this(), cookie, fn, name));
    return 0;
}

void FileListCache::select_sync_cursor_db_thread(long long cookie, CursorFn fn, std::string name) {
    std::string cursor;
    int sync_count = 0;
    int null_cursor_cycle = 0;
    const auto current = pool();
    const BrowserCode code = current ? current->select_sync_cursor(cursor, sync_count, null_cursor_cycle, name) : 3;
    if (fn) fn(cookie, code, cursor, sync_count, null_cursor_cycle);
}

BrowserCode FileListCache::add_sync_cursor(long long cookie, const std::string& cursor, int sync_count,
                                           int null_cursor_cycle, ResultFn fn, const std::string& name) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::add_sync_cursor_db_thread,
                                                           shared_from_this(), cookie, cursor, sync_count,
                                                           null_cursor_cycle, fn, name));
    return 0;
}

void FileListCache::add_sync_cursor_db_thread(long long cookie, std::string cursor, int sync_count,
                                              int null_cursor_cycle, ResultFn fn, std::string name) {
    const auto current = pool();
    const BrowserCode code = current ? current->add_sync_cursor(cursor, sync_count, null_cursor_cycle, name) : 3;
    if (fn) fn(cookie, code);
}

BrowserCode FileListCache::select_file_duplicate(long long cookie, const std::string& directory, std::uint32_t start,
                                                 std::uint32_t count, ItemsFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::select_file_duplicate_db_thread,
                                                           shared_from_this(), cookie, directory, start, count, fn));
    return 0;
}

BrowserCode FileListCache::select_file_duplicate_db_thread(long long cookie, std::string directory,
                                                           std::uint32_t start, std::uint32_t count, ItemsFn fn) {
    FileItems items;
    const auto current = pool();
    const BrowserCode code = current ? current->dir_by_file_md5_duplicate(directory, start, count, items) : 3;
    if (fn) fn(cookie, code, std::move(items));
    return code;
}

BrowserCode FileListCache::select_file_duplicate_size(long long cookie, SizeFn fn) {
    base::messageloop::post_list_database_task(
        boost::bind(&FileListCache::select_file_duplicate_size_db_thread, shared_from_this(), cookie, fn));
    return 0;
}

BrowserCode FileListCache::select_file_duplicate_size_db_thread(long long cookie, SizeFn fn) {
    std::int64_t size = 0;
    const auto current = pool();
    const BrowserCode code = current ? current->duplicate_file_total_size(size) : 3;
    if (fn) fn(cookie, code, size);
    return code;
}

BrowserCode FileListCache::select_file_duplicate_count(long long cookie, const std::string& directory, CountFn fn) {
    base::messageloop::post_list_database_task(boost::bind(&FileListCache::select_file_duplicate_count_db_thread,
                                                           shared_from_this(), cookie, directory, fn));
    return 0;
}

BrowserCode FileListCache::select_file_duplicate_count_db_thread(long long cookie, std::string directory, CountFn fn) {
    int count = 0;
    const auto current = pool();
    const BrowserCode code = current ? current->duplicate_file_total_count(directory, count) : 3;
    if (fn) fn(cookie, code, count);
    return code;
}

BrowserCode FileListCache::add_file_content_items(long long, const FileItems&, ResultFn) { return 8; }
BrowserCode FileListCache::delete_file_content_items(long long, const FileItems&, ResultFn) { return 8; }
BrowserCode FileListCache::clear_all_file_content_items(long long, ResultFn) { return 8; }
BrowserCode FileListCache::limit_file_content_items_count(long long, ResultFn) { return 8; }
BrowserCode FileListCache::ocr_search_cache_items(long long, const std::string&, int, int, ItemsFn) { return 8; }

}  // namespace filelist
