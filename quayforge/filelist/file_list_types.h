#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/browser_code.h"

// Enumerations, records and callbacks shared by the file-list managers and their cache.

enum FileSpaceType : std::int32_t {
    kFileSpacePersonal = 0,
    kFileSpaceWorkspace = 1,
    kFileSpaceEnterprise = 10,
    kFileSpaceEnterpriseShare = 11,
    kFileSpaceEnterprisePersonal = 12,
    kFileSpaceEnterpriseAll = 14,
};

enum FileListSortType : std::int32_t {
    kSortByName = 0,
    kSortBySize = 1,
    kSortByTime = 2,
    kSortByType = 3,
};

enum SearchFileType : std::int32_t {
    kSearchCache = 1,
    kSearchServer = 2,
};

using Category = std::int32_t;
using ESearchType = std::int32_t;

namespace filelist {

enum FileDiffSourceType : std::int32_t {
    kDiffManual = 1,
    kDiffPush = 2,
    kDiffPolling = 3,
};

using FileItem = boost::property_tree::ptree;
using FileItems = std::vector<FileItem>;

}  // namespace filelist

// The host's listing callback: (json, json length, item count, message, message length,
// cookie, error, has more). Called on the logic loop, or the worker loop for a time-out.
using FileListCallback = void (*)(const char* json, int json_length, int item_count, const char* message,
                                  int message_length, int cookie, int error, bool has_more);
// The internal listing result: (cookie, error, message, message length, items, has more).
using FileListFunction = boost::function<void(long long cookie, int error, const char* message, int message_length,
                                              std::vector<boost::property_tree::ptree> items, bool has_more)>;

// Result codes handed to listing callbacks.
constexpr int kFileListNotStarted = 1200000;
constexpr int kFileListTimedOut = 1200005;
constexpr int kFrequencyLimitError = 31034;
constexpr const char* kFrequencyLimitMessage = "ZDX FREQUENCE LIMIT";
