#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessik {

// File choices given before a torrent's metadata came, applied when it comes.
struct FileProperty {
    int32_t file_count = -1;  // -1: unknown
    std::vector<bool> wanted;
    std::vector<int32_t> priorities;  // may be empty

    int32_t want_count() const { return static_cast<int32_t>(wanted.size()); }
    static FileProperty from_choices(int32_t count, const bool* wanted, const int32_t* priorities);
    static FileProperty from_index(int32_t index, bool flag);
    // 8112 when the index is beyond a known file count; grows the flags otherwise.
    int32_t want_file(int32_t index, bool flag);
};

// Pending choices keyed by info-hash; every method takes the lock itself.
class FilePropertyMap {
public:
    // Stores unless one is stored already; answers whether it was stored.
    bool insert(const std::string& hash, FileProperty property);
    std::optional<FileProperty> take(const std::string& hash);
    // want_file on the stored record, or a new record from the index (answers 0).
    int32_t want(const std::string& hash, int32_t index, bool flag);
    void erase(const std::string& hash);
    // Drops everything; answers the records for the log.
    std::vector<FileProperty> clear();
    size_t size() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, FileProperty> _map;
};

}  // namespace tessik
