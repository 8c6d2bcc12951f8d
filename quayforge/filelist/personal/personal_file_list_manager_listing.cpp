// Where a personal listing is answered: the cache while its space is valid, else the service.
#include "quayforge/filelist/personal/personal_file_list_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/cookie_domain.h"
#include "base/util/json_bounds.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_processor/file_list_by_category_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/folder_list_processor.h"

namespace filelist {

namespace {

using namespace boost::placeholders;

constexpr int kMaxPageCount = 1000;

FileListSortType effective_sort(int sort, bool& descending) {
    int effective = sort;
    effective_order(sort, descending, effective, descending);
    return static_cast<FileListSortType>(effective);
}

// The filter's "parent_path" with its trailing "/"; empty when absent or unreadable.
std::string filter_parent(const std::string& options) {
    if (options.empty()) return std::string();
    boost::property_tree::ptree tree;
    base::util::JsonBounds bounds;
    bounds.max_bytes = 64 * 1024;
    bounds.max_depth = 8;
    if (!base::util::read_json_bounded(options, tree, nullptr, bounds)) return std::string();
    std::string parent = tree.get<std::string>("parent_path", "");
    if (!parent.empty() && parent.back() != '/') parent += '/';
    return parent;
}

}  // namespace

BrowserCode PersonalFileListManager::fetch_file_list_from_cache(const std::string& path, int start, int count,
                                                                int sort, bool descending, long long cookie) {
    if (base::util::is_belongs_to_safebox(path) || need_init_workspace(path)) return 1;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    if (!cache->is_cache_valid(get_file_space_type(path))) return 1;
    const FileListSortType order = effective_sort(sort, descending);
    const BrowserCode code = cache->select_file_items(
        cookie, path, start, count, order, descending,
        boost::bind(&FileListManager::on_file_cache_dir_query_return, shared_from_this(), _1, _2, _3, _4, _5, _6, _7,
                    _8));
    return code == 0 ? 0 : 1;
}

BrowserCode PersonalFileListManager::fetch_file_list_from_server(const std::string& path, int start, int count,
                                                                 int sort, bool descending, long long cookie,
                                                                 boost::shared_ptr<base::BaseProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                 "PersonalFileListManager::fetch_file_list_from_server parent path = %s,start=%u, count=%u, "
                 "cookie=%lld",
                 path.c_str(), static_cast<unsigned>(start), static_cast<unsigned>(count), cookie);
    auto list = boost::make_shared<FileListProcessor>(
        cookie, boost::bind(&FileListManager::on_file_list_return, shared_from_this(), _1, _2, _3));
    if (!BASE_CHECK(list)) return 6;
    const FileListSortType order = effective_sort(sort, descending);
    (void)list->set_raw_response_enabled(true);
    (void)list->set_parent_path(path);
    (void)list->set_start(start);
    (void)list->set_count(count);
    (void)list->set_sort_option(order, descending);
    (void)list->set_init_work_space(need_init_workspace(path));
    base::messageloop::post_network_task([list] { (void)list->start(); });
    request = list;
    return 0;
}

BrowserCode PersonalFileListManager::fetch_folder_list_from_server(const std::string& path, int start, int count,
                                                                   int sort, bool descending, long long cookie,
                                                                   boost::shared_ptr<base::BaseProcessor>& request) {
    auto list = boost::make_shared<FolderListProcessor>(
        cookie, boost::bind(&FileListManager::on_file_list_return, shared_from_this(), _1, _2, _3));
    if (!BASE_CHECK(list)) return 6;
    (void)list->set_parent_path(path);
    (void)list->set_start(start);
    (void)list->set_count(count);
    (void)list->set_sort_option(sort, descending);
    (void)list->set_init_work_space(need_init_workspace(path));
    (void)list->set_raw_response_enabled(true);
    base::messageloop::post_network_task([list] { (void)list->start(); });
    request = list;
    return 0;
}

BrowserCode PersonalFileListManager::fetch_file_list_by_category_from_cache(const std::string& category,
                                                                            const std::string& options, int start,
                                                                            int count, int sort, bool descending,
                                                                            long long cookie) {
    const std::string parent = filter_parent(options);
    if (!parent.empty() && (base::util::is_belongs_to_safebox(parent) || is_workspace_file(parent))) return 1;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    if (!cache->is_cache_valid(kFileSpacePersonal)) return 1;
    const FileListSortType order = effective_sort(sort, descending);
    return cache->select_file_items_by_category(
        cookie, category, options, start, count, order, descending,
        boost::bind(&FileListManager::on_file_cache_by_category_query_return, shared_from_this(), _1, _2, _3, _4, _5,
                    _6, _7, _8));
}

BrowserCode PersonalFileListManager::fetch_file_list_by_category_from_server(
    const std::string& category, const std::string& options, int start, int count, int sort, bool descending,
    long long cookie, boost::shared_ptr<base::BaseProcessor>& request) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                 "PersonalFileListManager::fetch_file_list_by_category_from_server category = %s, fetch_extra = %s, "
                 "start=%u, count=%u, cookie=%lld",
                 category.c_str(), options.c_str(), static_cast<unsigned>(start), static_cast<unsigned>(count),
                 cookie);
    auto list = boost::make_shared<FileListByCategoryProcessor>(
        cookie, boost::bind(&FileListManager::on_file_list_return, shared_from_this(), _1, _2, _3));
    if (!BASE_CHECK(list)) return 6;
    const FileListSortType order = effective_sort(sort, descending);
    const BrowserCode code = list->init(category, options, start, count, order, descending);
    if (!BASE_CHECK(code == 0)) return code;
    base::messageloop::post_network_task([list] { (void)list->start(); });
    request = list;
    return 0;
}

BrowserCode PersonalFileListManager::fetch_backup_file_list(const std::string& path, int start, int count, int sort,
                                                            bool descending, long long* cookie,
                                                            FileListCallback callback) {
    if (!BASE_CHECK(start >= 0) || !BASE_CHECK(count >= 1 && count <= kMaxPageCount) ||
        !BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    *cookie = alloc_cookie();
    base::messageloop::post_logic_task(boost::bind(
        &PersonalFileListManager::fetch_backup_file_list_logic_thread,
        boost::static_pointer_cast<PersonalFileListManager>(shared_from_this()), path, start, count, sort, descending,
        *cookie, callback));
    return 0;
}

BrowserCode PersonalFileListManager::fetch_backup_file_list_logic_thread(std::string path, int start, int count,
                                                                         int sort, bool descending, long long cookie,
                                                                         FileListCallback callback) {
    auto list = boost::make_shared<FileListProcessor>(
        cookie, boost::bind(&FileListManager::on_file_list_return, shared_from_this(), _1, _2, _3));
    if (!BASE_CHECK(list)) return 6;
    bool effective_descending = descending;
    const FileListSortType order = effective_sort(sort, effective_descending);
    (void)list->set_raw_response_enabled(true);
    (void)list->set_parent_path(path);
    (void)list->set_start(start);
    (void)list->set_count(count);
    (void)list->set_sort_option(order, effective_descending);
    FetchFileListItem item;
    item.processor = list;
    item.path = path;
    item.sort_type = sort;
    item.descending = descending;
    item.start = start;
    item.count = count;
    item.callback = callback;
    record_fetch_item(cookie, item);
    base::messageloop::post_network_task([list] { (void)list->start(); });
    return 0;
}

BrowserCode PersonalFileListManager::fetch_backup_file_list_by_category(const std::string& category,
                                                                        const std::string& options, int start,
                                                                        int count, int sort, bool descending,
                                                                        long long* cookie, FileListCallback callback) {
    return fetch_file_list_by_category(category, options, start, count, sort, descending, true, cookie, callback);
}

}  // namespace filelist
