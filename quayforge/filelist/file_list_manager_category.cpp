// Listings by category, category and tag lists, the subscribe folder and workspace status.
#include <boost/bind/bind.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/strict_decimal.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_statistics.h"

namespace filelist {

namespace {

constexpr int kMaxPageCount = 1000;
constexpr size_t kMaxOptionsText = 64 * 1024;

// A JSON text of the host, read with a size bound; false when it is not JSON.
bool read_host_json(const std::string& text, boost::property_tree::ptree& tree) {
    base::util::JsonBounds bounds;
    bounds.max_bytes = kMaxOptionsText;
    bounds.max_depth = 16;
    return base::util::read_json_bounded(text, tree, nullptr, bounds);
}

bool wants_recursion(const std::string& options) {
    boost::property_tree::ptree tree;
    if (!read_host_json(options, tree)) return false;
    const auto value = tree.get_optional<std::string>("recursion");
    int32_t recursion = 0;
    std::string error;
    return value && base::util::parse_strict_decimal(*value, recursion, error) && recursion == 1;
}

}  // namespace

BrowserCode FileListManager::fetch_file_list_by_category(const std::string& category, const std::string& options,
                                                         int start, int count, int sort, bool descending,
                                                         bool use_cache, long long* cookie,
                                                         FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    if (!BASE_CHECK(file_list_cache())) return 5;
    FetchFileListItem item;
    item.callback = callback;
    item.category = category;
    item.fetch_options = options;
    item.start = start;
    item.count = count;
    item.sort_type = sort;
    item.descending = descending;
    item.use_cache = use_cache;
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(&FileListManager::fetch_file_list_by_category_logic_thread,
                                                   shared_from_this(), *cookie, item));
    return 0;
}

BrowserCode FileListManager::fetch_category_list(const std::string& path, int start, int count, int sort,
                                                 Category category, bool descending, long long* cookie,
                                                 FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    *cookie = alloc_cookie();
    auto self = shared_from_this();
    const long long id = *cookie;
    base::messageloop::post_logic_task([self, path, start, count, sort, category, descending, id, callback]() {
        self->answer_unstarted_list(
            self->fetch_category_list_logic_thread(path, start, count, sort, category, descending, id, callback), id,
            callback);
    });
    return 0;
}

BrowserCode FileListManager::ent_tag_list(int start, int count, std::int64_t tag_id, int sort, bool descending,
                                          long long* cookie, FileListCallback callback) {
    if (!BASE_CHECK(count <= kMaxPageCount) || !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    *cookie = alloc_cookie();
    auto self = shared_from_this();
    const long long id = *cookie;
    base::messageloop::post_logic_task([self, start, count, tag_id, sort, descending, id, callback]() {
        self->answer_unstarted_list(
            self->ent_tag_list_logic_thread(start, count, tag_id, sort, descending, id, callback), id, callback);
    });
    return 0;
}

// A list job that answers non-zero started nothing and recorded nothing: its caller hears of it
// once, instead of waiting for an answer that never comes.
void FileListManager::answer_unstarted_list(BrowserCode code, long long cookie, FileListCallback callback) {
    if (code == 0 || callback == nullptr) return;
    callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), code, false);
}

BrowserCode FileListManager::fetch_file_list_by_category_logic_thread(long long cookie, FetchFileListItem item) {
    if (!BASE_CHECK(file_list_cache())) return 5;
    BrowserCode result = 1;
    bool served_by_cache = false;
    if (item.use_cache && !wants_recursion(item.fetch_options)) {
        result = fetch_file_list_by_category_from_cache(item.category, item.fetch_options, item.start, item.count,
                                                        item.sort_type, item.descending, cookie);
        served_by_cache = result == 0;
        if (served_by_cache) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::fetch_file_list_by_category (%s) cookie = %lld hit cache",
                         item.category.c_str(), cookie);
        }
    }
    boost::shared_ptr<base::BaseProcessor> request;
    if (!served_by_cache) {
        int order = 0;
        bool order_descending = false;
        effective_order(item.sort_type, item.descending, order, order_descending);
        result = fetch_file_list_by_category_from_server(item.category, item.fetch_options, item.start, item.count,
                                                         order, order_descending, cookie, request);
    }
    refresh_cache_now(kFileSpacePersonal, kDiffManual);
    if (result != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::fetch_file_list_by_category_logic_thread error, ret:[%d]",
                     result);
        if (item.callback) item.callback(nullptr, 0, 0, "", 0, static_cast<int>(cookie), kFileListNotStarted, false);
        if (item.function) item.function(cookie, kFileListNotStarted, "", 0, FileItems(), false);
        return result;
    }
    const std::string category = item.category;
    item.processor = request;
    record_fetch_item(cookie, std::move(item));
    boost::property_tree::ptree tree;
    if (!read_host_json(category, tree)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::fetch_file_list_by_category_logic_thread error[%s]",
                     "category is not JSON");
        return 2;
    }
    std::vector<int32_t> numbers;
    for (const auto& child : tree) {
        int32_t number = 0;
        std::string error;
        if (!child.second.empty() || !base::util::parse_strict_decimal(child.second.data(), number, error)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::fetch_file_list_by_category_logic_thread error[%s]",
                         "category value is not a number");
            return 2;
        }
        numbers.push_back(number);
    }
    for (const int32_t number : numbers) {
        if (number >= 1 && number <= 7) {
            send_statistics("op=FileList@#type=fetch_file_by_category@#category=%d@#count=$1", number);
        }
    }
    return 0;
}

BrowserCode FileListManager::on_category_list_return(long long cookie, int error,
                                                     const boost::property_tree::ptree& reply) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_category_list_return_logic_thread,
                                                   shared_from_this(), cookie, error, reply));
    return 0;
}

BrowserCode FileListManager::on_tag_list_return(long long cookie, int error, const boost::property_tree::ptree& reply) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_tag_list_return_logic_thread,
                                                   shared_from_this(), cookie, error, reply));
    return 0;
}

BrowserCode FileListManager::on_file_cache_by_category_query_return(long long cookie, BrowserCode error, int start,
                                                                    int count, FileListSortType sort, bool descending,
                                                                    FileItems items, int total) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_file_cache_by_category_query_logic_thread,
                                                   shared_from_this(), cookie, error, start, count, sort, descending,
                                                   items, total));
    return 0;
}

BrowserCode FileListManager::process_file_cache_by_category_query_logic_thread(long long cookie, BrowserCode error,
                                                                               int start, int count,
                                                                               FileListSortType sort, bool descending,
                                                                               FileItems items, int total) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_file_cache_by_category_query_logic_thread fail cookie=%lld, error=%d",
                     cookie, error);
    }
    boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
    const auto found = _fetch_file_list_items.find(cookie);
    if (!BASE_CHECK(found != _fetch_file_list_items.end())) return 1;
    const FetchFileListItem& item = found->second;
    order_items(items, sort, descending);
    std::string json;
    int item_count = 0;
    fill_file_item_string(items, json, item_count);
    const bool has_more = start + count < total;
    if (item.callback) {
        item.callback(json.c_str(), static_cast<int>(json.size()), item_count, "", 0, static_cast<int>(cookie), error,
                      has_more);
    }
    if (item.function) item.function(cookie, error, "", 0, items, has_more);
    _fetch_file_list_items.erase(cookie);
    return 0;
}

BrowserCode FileListManager::process_list_reply_logic_thread(long long cookie, int error,
                                                             boost::property_tree::ptree reply, bool tag_list) {
    std::string message;
    FileItems items;
    bool has_more = false;
    try {
        message = reply.get<std::string>("errormsg");
        const auto& list = reply.get_child("filelist");
        has_more = reply.get<bool>("has_more");
        for (const auto& child : list) {
            if (!child.second.empty()) items.push_back(child.second);
        }
    } catch (const std::exception& failure) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     tag_list ? "FileListManager::process_tag_list_return_logic_thread exception[%s]"
                              : "FileListManager::process_category_list_return_logic_thread exception[%s]",
                     failure.what());
        items.clear();
        has_more = false;
    }
    std::string json;
    int count = 0;
    fill_file_item_string(items, json, count);
    const auto answer = [&](FileListCallback callback) {
        if (callback) {
            callback(json.c_str(), static_cast<int>(json.size()), count, message.c_str(),
                     static_cast<int>(message.size()), static_cast<int>(cookie), error, has_more);
        }
    };
    if (tag_list) {
        boost::recursive_mutex::scoped_lock lock(_tag_file_list_mutex);
        const auto found = _tag_file_list_items.find(cookie);
        if (!BASE_CHECK(found != _tag_file_list_items.end())) return 1;
        answer(found->second.callback);
        _tag_file_list_items.erase(cookie);
        return 0;
    }
    boost::recursive_mutex::scoped_lock lock(_category_file_list_mutex);
    const auto found = _category_file_list_items.find(cookie);
    if (!BASE_CHECK(found != _category_file_list_items.end())) return 1;
    answer(found->second.callback);
    _category_file_list_items.erase(cookie);
    return 0;
}

BrowserCode FileListManager::process_category_list_return_logic_thread(long long cookie, int error,
                                                                       boost::property_tree::ptree reply) {
    return process_list_reply_logic_thread(cookie, error, std::move(reply), false);
}

BrowserCode FileListManager::process_tag_list_return_logic_thread(long long cookie, int error,
                                                                  boost::property_tree::ptree reply) {
    return process_list_reply_logic_thread(cookie, error, std::move(reply), true);
}

BrowserCode FileListManager::append_subscribe_folder(FileItems& items) {
    bool subscribed = false;
    std::int64_t time = 0;
    base::util::get_personal_setting_value_by_key("GeneralSetting", "knowledge_subscribe", subscribed);
    base::util::get_personal_setting_value_by_key("GeneralSetting", "knowledge_subscribe_time", time);
    if (!subscribed || items.empty()) return 0;
    FileItem folder = items.front();
    folder.put("server_path", "/_zdx_.knowledge_subscribe");
    folder.put("fs_id", "1");
    folder.put("knowledge_type", "2");
    folder.put("server_mtime", time != 0 ? std::to_string(time) : std::string());
    bool known = false;
    bool updated = false;
    get_knowledge_update_status(known, updated);
    if (known) folder.push_back(std::make_pair("file_tag", FileItem(updated ? "2" : "0")));
    items.insert(items.begin(), std::move(folder));
    return 0;
}

BrowserCode FileListManager::get_fetch_workspace_list_server_path(std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    path = _workspace_server_path;
    return 0;
}

BrowserCode FileListManager::refresh_workspace_file_items() {
    std::string path;
    get_fetch_workspace_list_server_path(path);
    if (path.empty()) return 0;
    base::messageloop::post_disk_task(boost::bind(&FileListManager::get_files_sync_status_disk_thread,
                                                  shared_from_this(), path, FileItems(), true));
    return 0;
}

BrowserCode FileListManager::on_files_sync_status_return(
    long long cookie, int error, std::vector<boost::shared_ptr<boost::property_tree::ptree>> statuses) {
    base::messageloop::post_logic_task(boost::bind(&FileListManager::process_files_sync_status_return_logic_thread,
                                                   shared_from_this(), cookie, error, statuses));
    return 0;
}

}  // namespace filelist
