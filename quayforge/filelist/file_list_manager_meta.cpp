// Which server paths the cache or the server knows, as file ids or metas for the host.
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/timer/async_timer.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/filelist_processor/file_metas_processor.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"
#include "quayforge/utility/utility.h"

namespace filelist {

using boost::property_tree::ptree;
using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;

namespace {

// The paths of the host's JSON text: the value of each top-level element, in order. A path
// without "/" names nothing in the cloud tree and is left out. False when the text is not JSON
// (logged with the format) or names no path.
bool collect_paths(const char* text, std::vector<std::string>& paths, const char* failure_format) {
    ptree tree;
    std::string why;
    if (!base::util::read_json_bounded(text, tree, &why)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, failure_format, why.c_str());
        return false;
    }
    for (const auto& child : tree) {
        const std::string& path = child.second.data();
        if (path.find('/') != std::string::npos) paths.push_back(path);
    }
    return BASE_CHECK(!paths.empty());
}

ptree path_list(const std::vector<std::string>& paths) {
    ptree list;
    for (const std::string& path : paths) list.push_back(std::make_pair("", ptree(path)));
    return list;
}

// {"<key>": [objects]}, or {"<key>": ""} for no element.
std::string answer_document(const char* key, const ptree& list) {
    ptree document;
    document.add_child(ptree::path_type(key, '\0'), list);
    return base::util::convert_ptree_to_string(document);
}

ptree fsid_list(const ptree& result) {
    ptree list;
    for (const auto& element : result) {
        ptree entry;
        entry.put("fid", element.second.get<std::int64_t>("fid"));
        entry.put("server_path", element.second.get<std::string>("server_path"));
        list.push_back(std::make_pair("", entry));
    }
    return list;
}

ptree meta_list(const ptree& result) {
    ptree list;
    for (const auto& element : result) {
        ptree entry;
        entry.put("fid", element.second.get<std::int64_t>("fid"));
        entry.put("server_path", element.second.get<std::string>("server_path"));
        entry.put("md5", element.second.get<std::string>("md5"));
        entry.put("is_dir", element.second.get<bool>("is_dir"));
        entry.put("size", element.second.get<std::int64_t>("size"));
        list.push_back(std::make_pair("", entry));
    }
    return list;
}

constexpr int kUnreadableResult = 99998;

// Takes the cookie's record out of its table; false (with an assertion line) when none.
template <typename Item>
bool take_record(boost::recursive_mutex& mutex, std::map<long long, Item>& table, long long cookie, Item& item) {
    boost::recursive_mutex::scoped_lock lock(mutex);
    const auto found = table.find(cookie);
    if (!BASE_CHECK(found != table.end())) return false;
    item = found->second;
    table.erase(found);
    return true;
}

// The answer's list of a successful query. An element it cannot read still answers, as an
// unreadable result with no element (the host would otherwise wait for ever): 2 then.
template <typename Read>
BrowserCode read_answer(int& error, const ptree& result, Read read, ptree& list, const char* failure_format) {
    if (error != 0) return 0;
    try {
        list = read(result);
        return 0;
    } catch (const std::exception& failure) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, failure_format, failure.what());
        list.clear();
        error = kUnreadableResult;
        return 2;
    }
}
constexpr int kAddMetaDiffDelaySeconds = 600;

// The folders above the path, from its parent up to the top-level folder; never the root.
std::vector<FileListManager::PapaItem> ancestors_of(std::string path) {
    std::vector<FileListManager::PapaItem> ancestors;
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 1; slash = path.rfind('/')) {
        path.resize(slash);
        ancestors.push_back(FileListManager::PapaItem{path, true});
    }
    return ancestors;
}

FileItem folder_item(const std::string& path) {
    FileItem folder;
    folder.put("server_path", path);
    folder.put("is_dir", 1);
    folder.put("md5", "");
    folder.put("size", 0);
    folder.put("fs_id", 0);
    folder.put("category", 0);
    folder.put("server_mtime", now_ms() / 1000);
    folder.put("local_mtime", now_ms() / 1000);
    return folder;
}

}  // namespace

BrowserCode FileListManager::add_file_meta(FileItem item) {
    if (!BASE_CHECK(file_list_cache())) return 5;
    std::string path;
    try {
        path = item.get<std::string>("server_path");
    } catch (const std::exception& failure) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::add_file_meta excep[%s]", failure.what());
        return 2;
    }
    std::vector<PapaItem> ancestors = ancestors_of(path);
    FileItems writes;
    writes.push_back(std::move(item));
    if (!ancestors.empty()) {
        ptree query;
        for (const PapaItem& ancestor : ancestors) query.push_back(std::make_pair("", ptree(ancestor.server_path)));
        ptree result;
        const auto cache = file_list_cache();
        const BrowserCode code = cache ? cache->query_file_exist(query, result) : 5;
        if (code != 0 || result.size() != ancestors.size()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileListManager::query_file_exist fail, server_path = %s, error = %d, item_count = %d, "
                         "query_count = %d",
                         reply::path_for_log(path).c_str(), code, static_cast<int>(ancestors.size()),
                         static_cast<int>(result.size()));
            // The cache cannot say what it holds above the item: serve listings from the
            // server until a diff, which comes at the latest after the delay.
            if (cache) (void)cache->invalid_cache(kFileSpacePersonal);
            (void)stop_refresh_file_diff_one_shot_timer();
            (void)start_refresh_file_diff_one_shot_timer(kAddMetaDiffDelaySeconds);
        } else {
            std::size_t index = 0;
            for (const auto& element : result) ancestors[index++].exists = element.second.get<bool>("exist", false);
            for (const PapaItem& ancestor : ancestors) {
                if (ancestor.exists) continue;
                writes.push_back(folder_item(ancestor.server_path));
                if (utility::is_direct_diff_check_data_report()) {
                    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::add_file_meta, serverpath = %s",
                                 reply::path_for_log(ancestor.server_path).c_str());
                }
            }
        }
        if (!BASE_CHECK(file_list_cache())) return 5;
    }
    const long long cookie = alloc_cookie();
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    return cache->add_file_items(cookie, writes,
                                 boost::bind(&FileListManager::on_file_cache_add_return, shared_from_this(), _1, _2));
}

BrowserCode FileListManager::is_local_cache_exist(long long* cookie, const std::vector<std::string>& paths,
                                                  ExistFunction function) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!paths.empty()) || !BASE_CHECK(!function.empty())) return 7;
    if (!BASE_CHECK(file_list_cache())) return 5;
    *cookie = alloc_cookie();
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    return cache->query_file_exist(*cookie, path_list(paths), ptree(), function);
}

BrowserCode FileListManager::server_path_query_fsid(const char* text, FsidQueryCallback callback) {
    if (!BASE_CHECK(text != nullptr) || !BASE_CHECK(callback != nullptr)) return 2;
    std::vector<std::string> paths;
    if (!collect_paths(text, paths, "FileListManager server_path_query_fsid failed: %s")) return 1;
    // The table's lock is held until the record is in place, so the answer always finds it;
    // the cache's lock is taken first, in the order logout takes both.
    boost::recursive_mutex::scoped_lock cache_lock(_file_list_cache_mutex);
    boost::recursive_mutex::scoped_lock lock(_path_query_fsid_mutex);
    long long cookie = 0;
    boost::shared_ptr<FileMetasProcessor> request;
    const auto cache = file_list_cache();
    BrowserCode code = 0;
    if (cache && cache->is_cache_valid(kFileSpacePersonal)) {
        code = is_local_cache_exist(&cookie, paths,
                                    boost::bind(&FileListManager::on_file_exist_return, shared_from_this(), _1, _2, _3));
    } else {
        code = file_is_exist_from_server(&cookie, paths, request);
    }
    if (code != 0) {
        lock.unlock();
        cache_lock.unlock();
        callback(code, "");
        return 0;
    }
    _path_query_fsid_items[cookie] = PathQueryFileFisdItem{callback, request};
    return 0;
}

BrowserCode FileListManager::file_is_exist_from_server(long long* cookie, const std::vector<std::string>& paths,
                                                       boost::shared_ptr<FileMetasProcessor>& request) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    *cookie = alloc_cookie();
    auto metas = boost::make_shared<FileMetasProcessor>(
        *cookie, boost::bind(&FileListManager::on_file_exist_return, shared_from_this(), _1, _2, _3));
    BrowserCode code = metas->set_arr_server_path(paths);
    if (!BASE_CHECK(code == 0)) return code;
    code = metas->start();
    if (!BASE_CHECK(code == 0)) return code;
    request = metas;
    return 0;
}

BrowserCode FileListManager::on_file_exist_return(long long cookie, int error, const ptree& result) {
    PathQueryFileFisdItem item;
    if (!take_record(_path_query_fsid_mutex, _path_query_fsid_items, cookie, item)) return 2;
    ptree list;
    const BrowserCode code =
        read_answer(error, result, fsid_list, list, "FileListManager::on_file_exist_return error[%s]");
    item.callback(error, answer_document("array_fsid", list).c_str());
    return code;
}

BrowserCode FileListManager::get_file_meta_by_paths(long long* cookie, const char* text, FileMetaQueryCallback callback) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    if (!BASE_CHECK(text != nullptr) || !BASE_CHECK(callback != nullptr)) return 2;
    std::vector<std::string> paths;
    if (!collect_paths(text, paths, "FileListManager get_file_meta_by_paths failed: %s")) return 1;
    boost::recursive_mutex::scoped_lock lock(_get_file_meta_by_paths_mutex);
    const long long id = alloc_cookie();
    auto request = boost::make_shared<FileMetasProcessor>(
        id, boost::bind(&FileListManager::on_get_file_meta_by_paths_return, shared_from_this(), _1, _2, _3));
    BrowserCode code = request->set_arr_server_path(paths);
    if (!BASE_CHECK(code == 0)) return code;
    code = request->start();
    if (!BASE_CHECK(code == 0)) return code;
    *cookie = id;
    _get_file_meta_by_paths_items[id] = GetFileMetaByPathsItem{callback, request};
    return 0;
}

BrowserCode FileListManager::on_get_file_meta_by_paths_return(long long cookie, int error, const ptree& result) {
    GetFileMetaByPathsItem item;
    if (!take_record(_get_file_meta_by_paths_mutex, _get_file_meta_by_paths_items, cookie, item)) return 2;
    ptree list;
    const BrowserCode code =
        read_answer(error, result, meta_list, list, "FileListManager::on_get_file_meta_by_paths_return error[%s]");
    item.callback(cookie, error, answer_document("array_meta", list).c_str());
    return code;
}

BrowserCode FileListManager::update_file_usage_tag(const FileItems&) { return 1; }

void FileListManager::clear_query_tables() {
    {
        boost::recursive_mutex::scoped_lock lock(_remove_files_mutex);
        _remove_files_items.clear();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_path_query_fsid_mutex);
        for (auto& entry : _path_query_fsid_items) {
            if (entry.second.request) entry.second.request->stop();
        }
        _path_query_fsid_items.clear();
    }
    boost::recursive_mutex::scoped_lock lock(_get_file_meta_by_paths_mutex);
    for (auto& entry : _get_file_meta_by_paths_items) {
        if (entry.second.request) entry.second.request->stop();
    }
    _get_file_meta_by_paths_items.clear();
}

}  // namespace filelist
