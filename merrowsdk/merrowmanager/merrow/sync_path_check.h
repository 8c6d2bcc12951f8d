#pragma once

#include <cstdint>
#include <string>

// Whether a local folder may become the enterprise sync root.
namespace merrow {
namespace util {

// The path with its symbolic links resolved (kept as given when it cannot be resolved).
std::string process_symlink_path(const std::string& path);
// 0 when the chosen folder may become the root (it then exists), resolved into new_root;
// else 1000037 empty, 1006008 removable volume, 1006005 case-sensitive file system, 1000027
// not absolute, 1000033 inside the current root, 1000034
// not writable or not creatable, 1006007 overlapping another space's root.
int process_check_sync_path(const std::string& chosen, const std::string& current, std::string& new_root);
// Adds the sizes of the files below the folder (links skipped); 0, or 2 when it cannot be read.
int get_folder_size(const std::string& folder, std::int64_t& size);

}  // namespace util
}  // namespace merrow
