#pragma once

#include <string>

namespace civolume {

// Names equal when equal after folding ASCII A-Z to a-z (other bytes compare as they are).
bool same_name_ignoring_case(const std::string& a, const std::string& b);

// Maps a path below the backing folder to the stored spelling of each existing part, ignoring
// letter case; a part that does not exist (and everything after it) keeps the given spelling.
// `path` starts with "/"; the answer is relative to `root` and also starts with "/".
// `exists` tells whether the whole path was found.
std::string resolve_ignoring_case(const std::string& root, const std::string& path, bool* exists = nullptr);

}  // namespace civolume
