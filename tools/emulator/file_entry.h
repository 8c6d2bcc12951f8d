#pragma once

#include <cstdint>
#include <optional>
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
    // Set only on the entries a test marks (admin "put"): flag bits, workspace mark, media length.
    std::optional<int> extent_int8;
    std::optional<int> wpfile;
    std::optional<std::int64_t> duration;

    std::string name() const;
    // The marks above as one JSON text for the store, and back ("" or "{}" for none).
    std::string extras_text() const;
    void set_extras(const std::string& text);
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
