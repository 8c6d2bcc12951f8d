#include "base/util/file_facts.h"

#include <boost/filesystem.hpp>

#include "base/internal_log.h"

namespace base {
namespace util {

int64_t get_file_last_mtime(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return -1;
    }
    try {
        if (!BASE_CHECK(boost::filesystem::exists(path))) {
            return -1;
        }
        return static_cast<int64_t>(boost::filesystem::last_write_time(path));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_last_mtime exception[%s][%s]", e.what(), path.c_str());
        return -1;
    }
}

int64_t get_file_size(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return -1;
    }
    try {
        if (!boost::filesystem::exists(path)) {
            return -1;
        }
        return static_cast<int64_t>(boost::filesystem::file_size(path));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_size exception[%s][%s]", e.what(), path.c_str());
        return -1;
    }
}

}  // namespace util
}  // namespace base
