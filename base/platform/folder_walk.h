#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace base {
namespace platform {

// Sees (is folder, full path, size in bytes, modification time in seconds); false stops
// reading the current folder.
using WalkVisitor = std::function<bool(bool, const std::string&, std::int64_t, std::int64_t)>;

// Breadth-first walk below `root`; links and special files are not visited. A folder that
// cannot be opened ends walk_dir with false; walk_dir_without_break goes on with the next
// folder. A file that went away between listing and reading its status is passed over.
// The error outputs hold the errno and the path of the last failure.
bool walk_dir(bool recursive, const std::string& root, const WalkVisitor& visitor, int& error,
              std::string& error_path);
bool walk_dir_without_break(bool recursive, const std::string& root, const WalkVisitor& visitor, int& error,
                            std::string& error_path);

}  // namespace platform
}  // namespace base
