// Folder listings from the cache or the server, and the two time-outs guarding them.
#include "quayforge/filelist/file_list_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/cookie_domain.h"
#include "base/util/setting_accessors.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_statistics.h"

namespace filelist {

namespace {

constexpr int kMaxPageCount = 1000;

bool listing_switch_on() {
    bool on = false;
    base::util::get_app_setting_value_by_key("application", "file_list_timeout_timer_switch", on);
    return on;
}

int listing_fallback_seconds() {
    int32_t seconds = 3;
    base::util::get_app_setting_value_by_key("application", "file_list_timeout_timer_interval", seconds);
    return seconds;
}

}  // namespace

void effective_order(int sort, bool descending, int& effective_sort, bool& effective_descending) {
    effective_sort = sort == kSortByType ? kSortByTime : sort;
    effective_descending = sort == kSortByType ? true : descending;
}

BrowserCode FileListManager::fetch_file_list(const std::string& path, int start, int count, int sort,
                                             bool descending, long long* cookie, FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    if (!BASE_CHECK(file_list_cache())) return 5;
    if (is_workspace_file(path)) {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        _workspace_server_path = path;
    }
    if (is_root_path(path)) check_knowledge_update_status_cache();
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(&FileListManager::fetch_file_list_logic_thread, shared_from_this(),
                                                   path, start, count, sort, descending, *cookie, callback,
                                                   FileListFunction()));
    return 0;
}

BrowserCode FileListManager::fetch_file_list(const std::string& path, int start, int count, int sort,
                                             bool descending, long long* cookie, FileListFunction function) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!function.empty())) {
        return 7;
    }
    if (!BASE_CHECK(file_list_cache())) return 5;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(&FileListManager::fetch_file_list_logic_thread, shared_from_this(),
                                                   path, start, count, sort, descending, *cookie,
                                                   static_cast<FileListCallback>(nullptr), function));
    return 0;
}

BrowserCode FileListManager::fetch_folder_list(const std::string& path, int start, int count, int sort,
                                               bool descending, long long* cookie, FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    if (!BASE_CHECK(file_list_cache())) return 5;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(&FileListManager::fetch_folder_list_logic_thread,
                                                   shared_from_this(), path, start, count, sort, descending, *cookie,
                                                   callback, FileListFunction()));
    return 0;
}

BrowserCode FileListManager::fetch_folder_list(const std::string& path, int start, int count, long long* cookie,
                                               FileListFunction function) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!function.empty())) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(&FileListManager::fetch_folder_list_logic_thread,
                                                   shared_from_this(), path, start, count, 0, false, *cookie,
                                                   static_cast<FileListCallback>(nullptr), function));
    return 0;
}

BrowserCode FileListManager::fetch_file_list_by_fid(const std::vector<std::int64_t>& fids, long long* cookie,
                                                    FidFunction function) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!function.empty())) return 7;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    if (!cache->is_cache_valid(kFileSpacePersonal)) return 2;
    *cookie = alloc_cookie();
    return cache->select_file_items_by_fid(*cookie, fids, function);
}

BrowserCode FileListManager::on_file_list_return(long long cookie, int error,
                                                 const boost::property_tree::ptree& reply) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_file_list_return_logic_thread,
                                                   shared_from_this(), cookie, error, reply));
    return 0;
}

BrowserCode FileListManager::on_file_cache_dir_query_return(long long cookie, BrowserCode error, int start, int count,
                                                            FileListSortType sort, bool descending, FileItems items,
                                                            int total) {
    // The page moves into the job and on into the answer; no thread holds it after handing it on.
    auto self = shared_from_this();
    auto page = boost::make_shared<FileItems>(std::move(items));
    base::messageloop::post_logic_task([self, cookie, error, start, count, sort, descending, page, total]() {
        self->process_file_cache_dir_query_logic_thread(cookie, error, start, count, sort, descending, std::move(*page),
                                                        total);
    });
    return 0;
}

void FileListManager::restart_sweep() {
    if (stop_check_search_file_list_timeout_timer() != 0) return;
    start_check_search_file_list_timeout_timer(1);
}

void FileListManager::record_fetch_item(long long cookie, FetchFileListItem item) {
    item.register_time = now_ms();
    {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        _fetch_file_list_items.emplace(cookie, std::move(item));
    }
    restart_sweep();
}

BrowserCode FileListManager::fetch_file_list_logic_thread(std::string path, int start, int count, int sort,
                                                          bool descending, long long cookie,
                                                          FileListCallback callback, FileListFunction function) {
    if (!BASE_CHECK(file_list_cache())) return 5;
    int order = 0;
    bool order_descending = false;
    effective_order(sort, descending, order, order_descending);
    boost::shared_ptr<base::BaseProcessor> request;
    const std::uint64_t generation = diff_generation(get_file_space_type(path));
    BrowserCode result = fetch_file_list_from_cache(path, start, count, order, order_descending, cookie);
    if (result == 0) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::select_file_items(%s) cookie = %lld", path.c_str(),
                     cookie);
        if (!is_workspace_file(path)) process_folder_diff_check(path);
        if (listing_switch_on() && stop_file_list_timeout_timer() == 0) {
            start_file_list_timeout_timer();
        }
    } else {
        result = fetch_file_list_from_server(path, start, count, order, order_descending, cookie, request);
    }
    if (!base::util::is_belongs_to_safebox(path)) refresh_cache_now(get_file_space_type(path), kDiffManual);
    if (result != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "fetch_file_list_logic_thread error [%d]", result);
        if (callback) callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), kFileListNotStarted, false);
        if (function) function(cookie, kFileListNotStarted, "", 0, FileItems(), false);
        return result;
    }
    FetchFileListItem item;
    item.function = function;
    item.callback = callback;
    item.processor = request;
    item.path = path;
    item.sort_type = sort;
    item.descending = descending;
    item.start = start;
    item.count = count;
    item.diff_generation = generation;
    record_fetch_item(cookie, std::move(item));
    return 0;
}

BrowserCode FileListManager::fetch_folder_list_logic_thread(std::string path, int start, int count, int sort,
                                                            bool descending, long long cookie,
                                                            FileListCallback callback, FileListFunction function) {
    if (!BASE_CHECK(file_list_cache())) return 5;
    boost::shared_ptr<base::BaseProcessor> request;
    const BrowserCode result = fetch_folder_list_from_server(path, start, count, sort, descending, cookie, request);
    if (result != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "fetch_file_list_logic_thread error [%d]", result);
        if (callback) callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), kFileListNotStarted, false);
        if (function) function(cookie, kFileListNotStarted, "", 0, FileItems(), false);
        return result;
    }
    FetchFileListItem item;
    item.function = function;
    item.callback = callback;
    item.processor = request;
    item.path = path;
    item.sort_type = sort;
    item.descending = descending;
    item.folder_only = true;
    record_fetch_item(cookie, std::move(item));
    return 0;
}

void FileListManager::answer_listing(const FetchFileListItem& item, long long cookie, int error,
                                     const std::string& message, FileItems& items, bool has_more, int page_size) {
    append_sync_info(item.path, items);
    if (item.start == 0 && !item.folder_only && is_root_path(item.path)) append_subscribe_folder(items);
    if (page_size >= 0) has_more = page_size > 0 && static_cast<int>(items.size()) >= page_size;
    std::string json;
    int item_count = 0;
    fill_file_item_string(items, json, item_count);
    if (item.callback) {
        item.callback(json.c_str(), static_cast<int>(json.size()), item_count, message.c_str(),
                      static_cast<int>(message.size()), static_cast<int>(cookie), error, has_more);
    }
    if (item.function) item.function(cookie, error, message.c_str(), static_cast<int>(message.size()), items, has_more);
    if (!item.path.empty() && is_workspace_file(item.path)) {
        base::messageloop::post_disk_task(boost::bind(&FileListManager::get_files_sync_status_disk_thread,
                                                      shared_from_this(), item.path, items, true));
    }
}

BrowserCode FileListManager::process_file_cache_dir_query_logic_thread(long long cookie, BrowserCode error, int start,
                                                                       int count, FileListSortType sort,
                                                                       bool descending, FileItems items, int total) {
    FetchFileListItem item;
    {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        const auto found = _fetch_file_list_items.find(cookie);
        if (!BASE_CHECK(found != _fetch_file_list_items.end())) return 1;
        item = found->second;
        _fetch_file_list_items.erase(found);
    }
    if (error != 0 && !item.path.empty() && !item.retried && item.count > 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "on_file_cache_dir_query_return fail cookie=%lld, error=%d, begin fetch_file_list_from_server ",
                     cookie, error);
        int order = 0;
        bool order_descending = false;
        effective_order(item.sort_type, item.descending, order, order_descending);
        boost::shared_ptr<base::BaseProcessor> request;
        item.retried = true;
        item.register_time = now_ms();
        if (fetch_file_list_from_server(item.path, item.start, item.count, order, order_descending, cookie,
                                        request) == 0) {
            item.processor = request;
            boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
            _fetch_file_list_items.emplace(cookie, std::move(item));
            return 0;
        }
    } else if (error == 0 && item.register_time > 0) {
        const std::int64_t now = now_ms();
        send_statistics("op=file_list@#type=cache_cost_time@#time=%lld@#timestamp=%lld@#cookie=%lld@#count=1",
                        static_cast<long long>(now - item.register_time), static_cast<long long>(now), cookie);
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "on_file_cache_search cache_cost_time=%lld",
                     static_cast<long long>(now - item.register_time));
    }
    order_items(items, sort, descending);
    answer_listing(item, cookie, error, std::string(), items, start + count < total, -1);
    return 0;
}

BrowserCode FileListManager::process_file_list_return_logic_thread(long long cookie, int error,
                                                                   boost::property_tree::ptree reply) {
    FetchFileListItem item;
    {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        const auto found = _fetch_file_list_items.find(cookie);
        if (!BASE_CHECK(found != _fetch_file_list_items.end())) return 1;
        item = found->second;
        _fetch_file_list_items.erase(found);
    }
    if (item.register_time > 0) {
        const std::int64_t now = now_ms();
        send_statistics("op=file_list@#type=net_cost_time@#time=%lld@#timestamp=%lld@#cookie=%lld@#count=1",
                        static_cast<long long>(now - item.register_time), static_cast<long long>(now), cookie);
    }
    if (error == kFrequencyLimitError) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_file_list_return_logic_thread error, ZDX FREQUENCE LIMIT");
        const int length = static_cast<int>(std::char_traits<char>::length(kFrequencyLimitMessage));
        if (item.callback) {
            item.callback("", 0, 0, kFrequencyLimitMessage, length, static_cast<int>(cookie), error, false);
        }
        if (item.function) item.function(cookie, error, kFrequencyLimitMessage, length, FileItems(), false);
        return 0;
    }
    const std::string message = reply.get<std::string>("errormsg", "");
    const std::string date = reply.get<std::string>("http_engine_date", "");
    bool update_cache = true;
    if (const auto flag = reply.get_optional<bool>("update_cache")) update_cache = *flag;
    FileItems items;
    if (const auto list = reply.get_child_optional("filelist")) {
        for (const auto& child : *list) {
            if (!child.second.empty()) items.push_back(child.second);
        }
    }
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_file_list_return_logic_thread fail cookie=%lld, server_error=%d",
                     cookie, error);
    } else if (!base::util::is_belongs_to_safebox(item.path) && !items.empty() && update_cache &&
               !is_listing_stale(item)) {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        if (!BASE_CHECK(_file_list_cache)) return 5;
        _file_list_cache->add_file_items(alloc_cookie(), items,
                                         boost::bind(&FileListManager::on_file_cache_add_return, shared_from_this(),
                                                     boost::placeholders::_1, boost::placeholders::_2));
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::on_file_list_return cookie = %lld, count=%d", cookie,
                     static_cast<int>(items.size()));
    }
    order_items(items, item.sort_type, item.descending);
    // More follows when the server filled the page it was asked for (a subscribe folder counts).
    answer_listing(item, cookie, error, message, items, false, item.count);
    update_timestamp(date);
    return 0;
}

bool FileListManager::is_listing_stale(const FetchFileListItem& item) {
    // A diff of the space that is in flight or ran since the listing was asked for may have
    // applied a newer state than the listing's: writing the listing could bring back an item
    // the diff deleted, with the cursor already past that delete.
    const int space = get_file_space_type(item.path);
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    const bool stale = is_synchronizing(space) || diff_generation(space) != item.diff_generation;
    if (stale) internal_log(LOG_DETAIL, BASE_LOG_TAGS, "listing reply not cached: a diff of space %d ran", space);
    return stale;
}

BrowserCode FileListManager::start_file_list_timeout_timer() {
    const boost::shared_ptr<base::timer::AsyncTimer> timer = boost::atomic_load(&_file_list_timeout_timer);
    if (!BASE_CHECK(timer)) return 5;
    const int seconds = listing_fallback_seconds();
    timer->start(seconds * 1000, false, boost::bind(&FileListManager::on_file_list_timeout_timer, shared_from_this()));
    return 0;
}

BrowserCode FileListManager::on_file_list_timeout_timer() {
    (void)stop_file_list_timeout_timer();
    const std::int64_t limit = static_cast<std::int64_t>(listing_fallback_seconds()) * 1000 - 1000;
    const std::int64_t now = now_ms();
    boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
    for (auto entry = _fetch_file_list_items.rbegin(); entry != _fetch_file_list_items.rend(); ++entry) {
        FetchFileListItem& item = entry->second;
        if (entry->first <= 0 || item.register_time <= 0 || now - item.register_time < limit) continue;
        if (!item.path.empty() && !item.retried && item.count > 0) {
            int order = 0;
            bool order_descending = false;
            effective_order(item.sort_type, item.descending, order, order_descending);
            boost::shared_ptr<base::BaseProcessor> request;
            if (fetch_file_list_from_server(item.path, item.start, item.count, order, order_descending, entry->first,
                                            request) == 0) {
                item.processor = request;
            }
        }
        item.retried = true;
        break;
    }
    return 0;
}

BrowserCode FileListManager::start_check_search_file_list_timeout_timer(int seconds) {
    const boost::shared_ptr<base::timer::AsyncTimer> timer = boost::atomic_load(&_check_search_file_list_timeout_timer);
    if (!BASE_CHECK(timer)) return 5;
    timer->start(
        seconds * 1000, false, boost::bind(&FileListManager::on_check_search_file_list_timeout_timer, shared_from_this()));
    return 0;
}

}  // namespace filelist
