// Duplicate files and the removal of items from the cache; answered on the list-database loop.
#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"

namespace filelist {

using boost::placeholders::_1;
using boost::placeholders::_2;

BrowserCode FileListManager::select_file_duplicate(long long* cookie, const std::string& folder, std::uint32_t start,
                                                   std::uint32_t count, bool skip_validity,
                                                   DuplicateItemsFunction function) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!folder.empty()) || !BASE_CHECK(!function.empty())) return 7;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    if (!skip_validity && !cache->is_cache_valid(kFileSpacePersonal)) return 2;
    *cookie = alloc_cookie();
    return cache->select_file_duplicate(*cookie, folder, start, count, function);
}

BrowserCode FileListManager::select_file_duplicate_size(long long* cookie, bool skip_validity,
                                                        DuplicateSizeFunction function) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!function.empty())) return 7;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    if (!skip_validity && !cache->is_cache_valid(kFileSpacePersonal)) return 2;
    *cookie = alloc_cookie();
    return cache->select_file_duplicate_size(*cookie, function);
}

BrowserCode FileListManager::select_file_duplicate_count(long long* cookie, const std::string& folder,
                                                         bool skip_validity, DuplicateCountFunction function) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!folder.empty()) || !BASE_CHECK(!function.empty())) return 7;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    if (!skip_validity && !cache->is_cache_valid(kFileSpacePersonal)) return 2;
    *cookie = alloc_cookie();
    return cache->select_file_duplicate_count(*cookie, folder, function);
}

BrowserCode FileListManager::delete_cache_files(long long* cookie, const FileItems& items,
                                                RemoveFilesFunction function) {
    try {
        if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(!function.empty())) return 7;
        const auto cache = file_list_cache();
        if (!BASE_CHECK(cache)) return 5;
        if (items.empty()) {
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "FileListManager::delete_cache_files, data_file_meta is empty");
            return 7;
        }
        const long long id = alloc_cookie();
        // Listings go to the server until a diff has brought the cache back in step.
        (void)cache->invalid_cache(kFileSpacePersonal);
        {
            boost::recursive_mutex::scoped_lock lock(_remove_files_mutex);
            _remove_files_items[id] = RemoveFilesItem{function};
        }
        const BrowserCode code = cache->remove_file_items(
            id, items, boost::bind(&FileListManager::on_file_cache_delete_return, shared_from_this(), _1, _2));
        if (!BASE_CHECK(code == 0)) {
            boost::recursive_mutex::scoped_lock lock(_remove_files_mutex);
            _remove_files_items.erase(id);
            return code;
        }
        *cookie = id;
        return 0;
    } catch (const std::exception& failure) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::delete_cache_files error[%s]", failure.what());
        return 2;
    }
}

BrowserCode FileListManager::on_file_cache_delete_return(long long cookie, BrowserCode error) {
    boost::recursive_mutex::scoped_lock lock(_remove_files_mutex);
    const auto found = _remove_files_items.find(cookie);
    if (!BASE_CHECK(found != _remove_files_items.end())) return 2;
    if (error != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::on_file_cache_delete_return, error:%d", error);
    found->second.function(error, cookie);
    _remove_files_items.erase(found);
    return 0;
}

}  // namespace filelist
