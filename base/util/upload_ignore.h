#pragma once

#include <string>

namespace base {
namespace util {

// True for files that are never uploaded: partial downloads and transfer records, lock,
// swap, backup and temporary files, folder metadata and the custom folder icon file.
bool is_upload_file_need_ignored(const std::string& path);

}  // namespace util
}  // namespace base
