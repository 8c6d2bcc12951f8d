#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// Last write time in seconds since 1970-01-01 UTC; -1 for an empty or missing path or a
// failed query.
int64_t get_file_last_mtime(const std::string& path);
// Size in bytes; -1 for an empty or missing path, a folder, or a failed query.
int64_t get_file_size(const std::string& path);

}  // namespace util
}  // namespace base
