#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

// One file or folder of a cloud tree.
struct FileEntry {
    std::int64_t fs_id = 0;
    std::string path;
    bool isdir = false;
    std::int64_t size = 0;
    std::string md5;
    std::vector<std::string> block_list;
    int category = 6;
    std::int64_t server_ctime = 0;
    std::int64_t server_mtime = 0;
    std::int64_t local_ctime = 0;
    std::int64_t local_mtime = 0;
    std::int64_t revision = 0;

    std::string name() const;
    // The entry as listings and diffs show it.
    nlohmann::json to_json() const;
};

// The category number the service gives a file name (6 for folders and unknown kinds).
int category_of(const std::string& name, bool isdir);
// Parent folder of a normalised path ("/" for top-level entries).
std::string parent_of(const std::string& path);
// Checks a server path: absolute, no empty, "." or ".." parts, no reserved characters.
bool valid_path(const std::string& path);

}  // namespace emulator
