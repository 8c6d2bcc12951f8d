#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/file_list_types.h"

namespace base {
class BaseProcessor;
}  // namespace base

namespace filelist {

// A pending folder or category listing.
struct FetchFileListItem {
    FileListFunction function;
    FileListCallback callback = nullptr;
    boost::shared_ptr<base::BaseProcessor> processor;
    std::string path;
    std::int32_t sort_type = 0;
    std::string category;
    std::string fetch_options;
    bool descending = false;
    bool use_cache = true;
    std::int32_t start = 0;
    std::int32_t count = 0;
    std::int64_t register_time = 0;
    bool folder_only = false;
    bool retried = false;
    // Diffs of the listed space seen when the listing was asked for.
    std::uint64_t diff_generation = 0;
};

// A pending category list or tag list.
struct CategoryFileListItem {
    FileListCallback callback = nullptr;
    boost::shared_ptr<base::BaseProcessor> processor;
    std::int32_t sort_type = 0;
    bool descending = false;
    std::int32_t category = 0;
};

struct TagFileListItem {
    FileListCallback callback = nullptr;
    boost::shared_ptr<base::BaseProcessor> processor;
    std::int32_t sort_type = 0;
    bool descending = false;
    std::int64_t tag_id = 0;
};

// A pending keyword, full-text, universal or OCR search.
struct SearchFileListItem {
    FileListCallback callback = nullptr;
    boost::shared_ptr<base::BaseProcessor> processor;
    std::string search_extra;
    std::string key_word;
    std::string parent_path;
    std::int32_t start = 0;
    std::int32_t count = 0;
    std::int32_t sort_type = 0;
    bool descending = true;
    std::int32_t search_type = kSearchCache;
    FileItems items;
    std::int64_t start_time = 0;
};

// A pending combined search of the search manager.
using CombindSearchReply = boost::function<BrowserCode(long long cookie, int error, const std::string& items,
                                                       int extra)>;
struct CombindSearchFileListItem {
    std::string condition;
    std::string query;
    std::int32_t start = 0;
    std::int32_t count = 0;
    CombindSearchReply reply;
};

// A pending sync-status query of workspace items.
struct FileListSyncStatusItem {
    std::string path;
    FileItems items;
};

}  // namespace filelist
