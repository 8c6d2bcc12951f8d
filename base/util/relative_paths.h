#pragma once

#include <string>

namespace base {
namespace util {

// Paths stored relative to a root as "~" + rest. Both answer 7 (output untouched) for an
// empty root or relative path, or one that does not begin with "~"; else 0.
int get_absolute_server_path(const std::string& root, const std::string& relative, std::string& absolute);
// As above without the special case for root "/"; "/" becomes the file-system separator.
int get_absolute_local_path(const std::string& root, const std::string& relative, std::string& absolute);

// "~" followed by the part of `full_path` past the root (compared without ASCII case);
// `server_separator` picks "/" over the file-system separator.
std::string convert_full_path_to_shorten_path(const std::string& root, const std::string& full_path,
                                              bool server_separator);

}  // namespace util
}  // namespace base
