#pragma once

#include <cstdint>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/file_list_types.h"

namespace filelist {

class FileMetasProcessor;

// The host's answers of the path queries (JSON text, valid during the call).
using FsidQueryCallback = void (*)(int error, const char* json);
using FileMetaQueryCallback = void (*)(std::int64_t cookie, int error, const char* json);

// Answers of the cache's existence, duplicate and removal jobs, on the list-database loop.
using ExistFunction = boost::function<void(long long cookie, BrowserCode code, const boost::property_tree::ptree&)>;
using DuplicateItemsFunction = boost::function<BrowserCode(long long cookie, BrowserCode code, FileItems items)>;
using DuplicateSizeFunction = boost::function<BrowserCode(long long cookie, BrowserCode code, std::int64_t size)>;
using DuplicateCountFunction = boost::function<BrowserCode(long long cookie, BrowserCode code, int count)>;
using RemoveFilesFunction = boost::function<void(int error, long long cookie)>;

// A pending cache deletion.
struct RemoveFilesItem {
    RemoveFilesFunction function;
};

// A pending path-to-file-id query; the request is empty while the cache answers.
struct PathQueryFileFisdItem {
    FsidQueryCallback callback = nullptr;
    boost::shared_ptr<FileMetasProcessor> request;
};

// A pending meta-by-path query.
struct GetFileMetaByPathsItem {
    FileMetaQueryCallback callback = nullptr;
    boost::shared_ptr<FileMetasProcessor> request;
};

}  // namespace filelist
