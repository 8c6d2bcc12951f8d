// Keyword, full-text and combined searches, and the sweep that ends what waits too long.
#include <boost/bind/bind.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/path_names.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_statistics.h"

namespace filelist {

namespace {

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;
using boost::placeholders::_4;
using boost::placeholders::_5;
using boost::placeholders::_6;

constexpr int kMaxPageCount = 1000;

int timeout_seconds() {
    int32_t seconds = 25;
    base::util::get_app_setting_value_by_key("application", "check_search_file_list_timeout_timer", seconds);
    return seconds <= 24 ? 25 : seconds;
}

void answer_not_started(FileListCallback callback, long long cookie) {
    if (callback) callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), kFileListNotStarted, false);
}

}  // namespace

BrowserCode FileListManager::search_file_list(const std::string& key_word, const std::string& search_extra,
                                              int search_type, int start, int count, int sort, bool descending,
                                              long long* cookie, FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    if (!BASE_CHECK(file_list_cache())) return 5;
    SearchFileListItem item;
    item.callback = callback;
    item.key_word = key_word;
    item.search_extra = search_extra;
    item.start = start;
    item.count = count;
    item.sort_type = sort;
    item.descending = descending;
    item.search_type = search_type;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::search_file_list_logic_thread, shared_from_this(), *cookie, item));
    return 0;
}

BrowserCode FileListManager::search_fulltext_file_list(const std::string& parent_path, const std::string& key_word,
                                                       int search_type, int start, int count, int sort,
                                                       bool descending, long long* cookie,
                                                       FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    if (!BASE_CHECK(file_list_cache())) return 5;
    SearchFileListItem item;
    item.callback = callback;
    item.key_word = key_word;
    item.parent_path = parent_path;
    item.start = start;
    item.count = count;
    item.sort_type = sort;
    item.descending = descending;
    item.search_type = search_type;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::search_fulltext_file_list_logic_thread, shared_from_this(), *cookie, item));
    return 0;
}

BrowserCode FileListManager::combind_search_file_list(const std::string& query, const std::string& condition,
                                                      int start, int count, long long* cookie,
                                                      CombindSearchReply reply) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!reply.empty())) return 7;
    if (!BASE_CHECK(file_list_cache())) return 5;
    CombindSearchFileListItem item;
    item.condition = condition;
    item.query = query;
    item.start = start;
    item.count = count;
    item.reply = reply;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::combind_search_file_list_logic_thread, shared_from_this(), *cookie, item));
    return 0;
}

BrowserCode FileListManager::search_file_from_cache(long long cookie, SearchFileListItem& item) {
    const auto cache = file_list_cache();
    if (!cache) return 5;
    const BrowserCode code = cache->search_file_items(
        cookie, item.search_extra, item.key_word, item.start, item.count,
        boost::bind(&FileListManager::on_file_search_query_return, shared_from_this(), _1, _2, _3, _4, _5, _6));
    return code != 0 ? 1 : 0;
}

BrowserCode FileListManager::search_file_from_server(long long, SearchFileListItem&) { return 0; }
BrowserCode FileListManager::search_fulltext_file_from_server(long long, SearchFileListItem&) { return 0; }

BrowserCode FileListManager::combind_search_file_list_impl(long long cookie, const CombindSearchFileListItem& item) {
    const auto cache = file_list_cache();
    if (!cache) return 5;
    return cache->combind_search_file_items(
        cookie, item.condition, item.query, item.start, item.count,
        boost::bind(&FileListManager::combind_search_file_list_return, shared_from_this(), _1, _2, _3, _4, _5, _6));
}

BrowserCode FileListManager::on_file_search_query_return(long long cookie, BrowserCode error, int start, int count,
                                                         FileItems items, bool has_more) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_file_search_query_logic_thread,
                                                   shared_from_this(), cookie, error, start, count, items, has_more));
    return 0;
}

BrowserCode FileListManager::on_file_search_return(long long cookie, int error,
                                                   const boost::property_tree::ptree& reply) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_file_search_return_logic_thread,
                                                   shared_from_this(), cookie, error, reply));
    return 0;
}

BrowserCode FileListManager::combind_search_file_list_return(long long cookie, BrowserCode error, int, int,
                                                             FileItems items, int extra) {
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::process_combind_search_file_list_return_logic_thread, shared_from_this(), cookie,
                    error, items, extra));
    return 0;
}

BrowserCode FileListManager::search_file_list_logic_thread(long long cookie, SearchFileListItem item) {
    internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                 "FileListManager::search_file_list_logic_thread search_extra=%s cookie=%lld search_type=%d",
                 item.search_extra.c_str(), cookie, item.search_type);
    if (item.search_type == kSearchCache) {
        const BrowserCode code = search_file_from_cache(cookie, item);
        if (code == 0) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "FileListManager::search_file_list_logic_thread search_cache search_extra=%s cookie = %lld",
                         item.search_extra.c_str(), cookie);
        }
        if (item.search_type != kSearchServer && code != 0) {
            answer_not_started(item.callback, cookie);
            return code;
        }
    }
    if (item.search_type == kSearchServer) {
        const BrowserCode code = search_file_from_server(cookie, item);
        if (code != 0) {
            answer_not_started(item.callback, cookie);
            return code;
        }
        internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                     "FileListManager::search_file_list_logic_thread search_server search_extra=%s cookie = %lld",
                     item.search_extra.c_str(), cookie);
    }
    item.start_time = now_ms();
    const bool cache_search = item.search_type == kSearchCache;
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        _search_file_list_items.emplace(cookie, std::move(item));
    }
    restart_sweep();
    send_statistics("op=FileList@#type=search_file_by_%s@#count=$1", cache_search ? "cache" : "server");
    return 0;
}

BrowserCode FileListManager::search_fulltext_file_list_logic_thread(long long cookie, SearchFileListItem item) {
    if (!file_list_cache()) return 5;
    if (item.search_type == kSearchCache) return 8;
    if (item.search_type == kSearchServer) {
        if (search_fulltext_file_from_server(cookie, item) != 0) {
            answer_not_started(item.callback, cookie);
            return 1;
        }
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::search_fulltext_file_list_logic_thread(%s) cookie = %lld",
                     item.search_extra.c_str(), cookie);
    }
    item.start_time = now_ms();
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        _search_file_list_items.emplace(cookie, std::move(item));
    }
    restart_sweep();
    send_statistics("op=FileList@#type=fulltext_search@#count=$1");
    return 0;
}

BrowserCode FileListManager::combind_search_file_list_logic_thread(long long cookie, CombindSearchFileListItem item) {
    if (combind_search_file_list_impl(cookie, item) != 0) {
        if (item.reply) item.reply(cookie, kFileListNotStarted, "", 0);
        return 1;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::combind_search_file_list_logic_thread(%s) cookie = %lld",
                 item.condition.c_str(), cookie);
    boost::recursive_mutex::scoped_lock lock(_combind_search_file_list_mutex);
    _combind_search_file_list_items.emplace(cookie, std::move(item));
    return 0;
}

BrowserCode FileListManager::process_file_search_query_logic_thread(long long cookie, BrowserCode error, int, int,
                                                                    FileItems items, bool has_more) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_file_cache_dir_query_return fail cookie=%lld, error=%d", cookie,
                     error);
    }
    boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
    const auto found = _search_file_list_items.find(cookie);
    if (!BASE_CHECK(found != _search_file_list_items.end())) return 1;
    SearchFileListItem& item = found->second;
    if (item.search_type == kSearchServer && item.processor) {
        item.items = std::move(items);
        return 0;
    }
    std::string json;
    int count = 0;
    fill_file_item_string(items, json, count);
    if (item.callback) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                     "FileListManager::on_file_cache_dir_query_return callback cookie=%lld, error=%d, cnt=%d, "
                     "has_more=%d",
                     cookie, error, count, has_more ? 1 : 0);
        item.callback(json.c_str(), static_cast<int>(json.size()), count, "", 0, static_cast<int>(cookie), error,
                      has_more);
    }
    _search_file_list_items.erase(cookie);
    return 0;
}

BrowserCode FileListManager::process_file_search_return_logic_thread(long long cookie, int error,
                                                                     boost::property_tree::ptree reply) {
    SearchFileListItem item;
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        const auto found = _search_file_list_items.find(cookie);
        if (!BASE_CHECK(found != _search_file_list_items.end())) return 1;
        item = found->second;
        _search_file_list_items.erase(found);
    }
    if (error == kFrequencyLimitError) {
        if (item.callback) {
            item.callback("", 0, 0, kFrequencyLimitMessage, 19, static_cast<int>(cookie), error, false);
        }
        return 0;
    }
    FileItems items;
    bool has_more = false;
    try {
        const auto& list = reply.get_child("filelist");
        has_more = reply.get<bool>("has_more");
        for (const auto& child : list) {
            if (child.second.empty()) continue;
            const auto path = child.second.get_optional<std::string>("server_path");
            if (!item.parent_path.empty() && path && !base::util::is_child_path(item.parent_path, *path, '/')) {
                continue;
            }
            items.push_back(child.second);
        }
    } catch (const std::exception& failure) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::process_file_search_return_logic_thread exception[%s]",
                     failure.what());
        items.clear();
        has_more = false;
    }
    order_items(items, item.sort_type, item.descending);
    std::string json;
    int count = 0;
    fill_file_item_string(items, json, count);
    if (item.callback) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                     "FileListManager::process_file_search_return_logic_thread callback cookie=%lld, error=%d, "
                     "cnt=%d, has_more=%d",
                     cookie, error, count, has_more ? 1 : 0);
        item.callback(json.c_str(), static_cast<int>(json.size()), count, "", 0, static_cast<int>(cookie), error,
                      has_more);
    }
    return 0;
}

BrowserCode FileListManager::process_combind_search_file_list_return_logic_thread(long long cookie, BrowserCode error,
                                                                                  FileItems items, int extra) {
    boost::recursive_mutex::scoped_lock lock(_combind_search_file_list_mutex);
    const auto found = _combind_search_file_list_items.find(cookie);
    if (!BASE_CHECK(found != _combind_search_file_list_items.end())) return 1;
    if (!BASE_CHECK(!found->second.reply.empty())) return 1;
    std::string text;
    int count = 0;
    fill_file_item_string(items, text, count);
    found->second.reply(cookie, error, text, extra);
    _combind_search_file_list_items.erase(found);
    return 0;
}

// Every expired search and listing ends in one sweep: ending one per second would leave the
// thousandth of a burst waiting a quarter of an hour.
BrowserCode FileListManager::on_check_search_file_list_timeout_timer() {
    sweep_searches();
    sweep_listings();
    (void)stop_check_search_file_list_timeout_timer();
    bool pending = false;
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        pending = !_search_file_list_items.empty();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        pending = pending || !_fetch_file_list_items.empty();
    }
    if (pending) start_check_search_file_list_timeout_timer(1);
    return 0;
}

BrowserCode FileListManager::sweep_searches() {
    const std::int64_t limit = static_cast<std::int64_t>(timeout_seconds()) * 1000;
    const std::int64_t now = now_ms();
    std::vector<std::pair<long long, SearchFileListItem>> expired;
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        for (auto entry = _search_file_list_items.begin(); entry != _search_file_list_items.end();) {
            if (entry->first >= 1 && entry->second.start_time >= 1 && now - entry->second.start_time > limit) {
                expired.emplace_back(entry->first, std::move(entry->second));
                entry = _search_file_list_items.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const auto& entry : expired) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileListManager::on_check_search_file_list_timeout_timer search file list timeout, cookie=%lld",
                     entry.first);
        if (entry.second.callback) {
            entry.second.callback(nullptr, 0, 0, "", 0, static_cast<int>(entry.first), kFileListTimedOut, false);
        }
    }
    return 0;
}

BrowserCode FileListManager::sweep_listings() {
    const std::int64_t limit = static_cast<std::int64_t>(timeout_seconds()) * 1000;
    const std::int64_t now = now_ms();
    std::vector<std::pair<long long, FetchFileListItem>> expired;
    {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        for (auto entry = _fetch_file_list_items.begin(); entry != _fetch_file_list_items.end();) {
            if (entry->first >= 1 && entry->second.register_time >= 1 && now - entry->second.register_time > limit) {
                expired.emplace_back(entry->first, std::move(entry->second));
                entry = _fetch_file_list_items.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const auto& entry : expired) {
        const FetchFileListItem& item = entry.second;
        if (item.callback) {
            item.callback(nullptr, 0, 0, "", 0, static_cast<int>(entry.first), kFileListTimedOut, false);
            send_statistics("op=file_list@#type=net_cost_time@#time=%lld@#cookie=%lld@#count=1",
                            static_cast<long long>(now - item.register_time), entry.first);
            send_statistics("op=file_list@#type=time_out@#count=$1");
        }
        if (item.function) item.function(entry.first, kFileListTimedOut, "", 0, FileItems(), false);
    }
    return 0;
}

}  // namespace filelist
