// The universal search over the server with its stored replies, and the OCR content search.
#include <sstream>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "base/util/strict_decimal.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_statistics.h"
#include "quayforge/filelist/universal_search_store.h"

namespace filelist {

namespace {

constexpr int kAllSearchType = 65535;

int total_result_count(const boost::property_tree::ptree& reply) {
    const auto value = reply.get_optional<std::string>("total_result_count");
    int32_t total = 0;
    std::string error;
    if (!value || !base::util::parse_strict_decimal(*value, total, error)) return 0;
    return total;
}

std::string compact_json(const boost::property_tree::ptree& tree) {
    std::string text = base::util::convert_ptree_to_string(tree);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

BrowserCode FileListManager::universal_server_search_file_list(const char* cid, const std::string& key_word,
                                                               const char* dir, ESearchType search_type,
                                                               Category category, int sort, bool descending,
                                                               const std::string& query_id, long long* cookie,
                                                               FileListCallback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) return 7;
    boost::property_tree::ptree extra;
    if (cid != nullptr) extra.put("cid", cid);
    if (dir != nullptr) extra.put("dir", dir);
    extra.put("category", category);
    extra.put("search_type", search_type);
    extra.put("query_id", query_id);
    std::ostringstream text;
    boost::property_tree::write_json(text, extra, true);
    SearchFileListItem item;
    item.callback = callback;
    item.search_extra = text.str();
    item.key_word = key_word;
    item.start = 0;
    item.count = 1000;
    item.sort_type = sort;
    item.descending = descending;
    item.search_type = kSearchCache;
    item.start_time = now_ms();
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(&FileListManager::universal_server_search_file_list_logic_thread,
                                                   shared_from_this(), *cookie, query_id, item));
    return 0;
}

BrowserCode FileListManager::universal_search_file_from_server(long long, SearchFileListItem&) { return 0; }
BrowserCode FileListManager::universal_search_file_from_cache(long long, const std::string&) { return 0; }

BrowserCode FileListManager::universal_server_search_file_list_logic_thread(long long cookie, std::string query_id,
                                                                            SearchFileListItem item) {
    BrowserCode code = 0;
    bool from_cache = false;
    if (!query_id.empty()) {
        const auto cache = file_list_cache();
        if (BASE_CHECK(cache) && cache->is_cache_valid(kFileSpacePersonal)) {
            code = universal_search_file_from_cache(cookie, query_id);
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::universal_search_file_from_cache(%s) cookie = %lld",
                         item.search_extra.c_str(), cookie);
            from_cache = true;
        }
    }
    if (!from_cache) {
        code = universal_search_file_from_server(cookie, item);
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::universal_search_file_from_server(%s) cookie = %lld",
                     item.search_extra.c_str(), cookie);
    }
    if (code != 0) {
        if (item.callback) item.callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), kFileListNotStarted, false);
        return code;
    }
    boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
    _search_file_list_items.emplace(cookie, std::move(item));
    return 0;
}

BrowserCode FileListManager::on_file_universal_search_server_return(long long cookie, int error,
                                                                    const boost::property_tree::ptree& reply) {
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::process_file_universal_search_server_return_logic_thread, shared_from_this(),
                    cookie, error, reply));
    return 0;
}

BrowserCode FileListManager::on_file_universal_search_cache_return(long long cookie, int error, const std::string& text) {
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::process_file_universal_search_cache_return_logic_thread, shared_from_this(),
                    cookie, error, text));
    return 0;
}

BrowserCode FileListManager::process_file_universal_search_server_return_logic_thread(
    long long cookie, int error, boost::property_tree::ptree reply) {
    SearchFileListItem item;
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        const auto found = _search_file_list_items.find(cookie);
        if (!BASE_CHECK(found != _search_file_list_items.end())) return 1;
        item = found->second;
        _search_file_list_items.erase(found);
    }
    if (error != 0) {
        if (item.callback) item.callback("", 0, 0, "", 0, static_cast<int>(cookie), error, false);
        return 0;
    }
    const int total = total_result_count(reply);
    const std::string text = compact_json(reply);
    if (item.callback) {
        item.callback(text.c_str(), static_cast<int>(text.size()), total, "", 0, static_cast<int>(cookie), 0, false);
        send_statistics("op=file_universal_search@#type=server_cost_time@#time=%lld@#count=1",
                        static_cast<long long>(now_ms() - item.start_time));
    }
    // A reply is kept only once the cache is current, so a stored answer never predates it.
    if (item.search_extra.empty() || !is_diff_complete()) return 0;
    boost::property_tree::ptree extra;
    if (!base::util::read_json_bounded(item.search_extra, extra)) return 0;
    const std::string dir = extra.get<std::string>("dir", "");
    const int category = extra.get<int>("category", 0);
    const int type = extra.get<int>("search_type", 0);
    const auto store = get_universal_search_store();
    if (!BASE_CHECK(store)) return 0;
    const std::string query_id =
        store->general_universal_search_query_id(item.key_word, dir, type == kAllSearchType, category);
    if (!query_id.empty()) store->add_universal_search_result(query_id, text);
    return 0;
}

BrowserCode FileListManager::process_file_universal_search_cache_return_logic_thread(long long cookie, int error,
                                                                                     std::string text) {
    SearchFileListItem item;
    {
        boost::recursive_mutex::scoped_lock lock(_search_file_list_mutex);
        const auto found = _search_file_list_items.find(cookie);
        if (!BASE_CHECK(found != _search_file_list_items.end())) return 1;
        item = found->second;
        _search_file_list_items.erase(found);
    }
    if (error != 0) {
        if (item.callback) item.callback("", 0, 0, "", 0, static_cast<int>(cookie), error, false);
        return 0;
    }
    int total = 0;
    boost::property_tree::ptree stored;
    std::string failure;
    if (base::util::read_json_bounded(text, stored, &failure)) {
        total = total_result_count(stored);
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileListManager::process_file_universal_search_cache_return_logic_thread parse "
                     "total_result_count exception[%s]",
                     failure.c_str());
    }
    if (item.callback) {
        item.callback(text.c_str(), static_cast<int>(text.size()), total, "", 0, static_cast<int>(cookie), 0, false);
        send_statistics("op=file_universal_search@#type=cache_cost_time@#time=%lld@#count=1",
                        static_cast<long long>(now_ms() - item.start_time));
    }
    return 0;
}

BrowserCode FileListManager::clear_universal_search_result() {
    if (const auto store = get_universal_search_store()) store->clear_universal_search_result();
    return 0;
}

BrowserCode FileListManager::ocr_search_cache_items(const std::string&, int, int, long long* cookie,
                                                    FileListCallback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) return 7;
    return 8;
}

BrowserCode FileListManager::process_ocr_search_logic_thread(long long cookie, SearchFileListItem item) {
    const auto cache = file_list_cache();
    if (!cache) return 5;
    const BrowserCode code = cache->ocr_search_cache_items(
        cookie, item.key_word, item.start, item.count,
        boost::bind(&FileListManager::on_file_content_ocr_search_return, shared_from_this(), boost::placeholders::_1,
                    boost::placeholders::_2, boost::placeholders::_3));
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "_file_list_cache->ocr_search_cache_items(%s) cookie = %lld",
                     item.key_word.c_str(), cookie);
        if (item.callback) item.callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), kFileListNotStarted, false);
        return code;
    }
    {
        boost::recursive_mutex::scoped_lock lock(_ocr_search_mutex);
        _ocr_search_items.emplace(cookie, item);
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "_file_list_cache->ocr_search_cache_items(%s) cookie = %lld",
                 item.key_word.c_str(), cookie);
    return 0;
}

BrowserCode FileListManager::on_file_content_ocr_search_return(long long cookie, BrowserCode error, FileItems items) {
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::process_file_content_ocr_search_return_logic_thread, shared_from_this(), cookie,
                    error, items));
    return 0;
}

BrowserCode FileListManager::process_file_content_ocr_search_return_logic_thread(long long cookie, BrowserCode error,
                                                                                 FileItems items) {
    SearchFileListItem item;
    {
        boost::recursive_mutex::scoped_lock lock(_ocr_search_mutex);
        const auto found = _ocr_search_items.find(cookie);
        if (!BASE_CHECK(found != _ocr_search_items.end())) return 1;
        item = found->second;
        _ocr_search_items.erase(found);
    }
    const bool has_more = !items.empty() && static_cast<int>(items.size()) > item.count;
    if (has_more) items.pop_back();
    std::string json;
    int count = 0;
    fill_file_item_string(items, json, count);
    if (item.callback) {
        item.callback(json.c_str(), static_cast<int>(json.size()), count, "", 0, static_cast<int>(cookie), error,
                      has_more);
    }
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "process_file_content_ocr_search_return_logic_thread \xe5\xa4\xb1\xe8\xb4\xa5 cookie=%d, error=%d",
                     static_cast<int>(cookie), error);
    }
    return 0;
}

}  // namespace filelist
