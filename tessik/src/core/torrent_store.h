#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessik {

// The library's own state of a torrent that libtorrent does not keep.
struct SavedState {
    std::string hash;
    int64_t seq = 0;
    bool running = false;
    bool complete_reported = false;
    std::string local_error;
    std::vector<bool> wanted;
    std::vector<int32_t> priorities;
    int64_t start_date = 0;
    uint64_t downloaded = 0;
    std::vector<char> resume;  // libtorrent's resume data
};

// Saved torrents below "<config_dir>/torrents": "<hash>.resume" (libtorrent's resume data,
// with the info dictionary once known) and "<hash>.state" (ours). Files are replaced whole.
class TorrentStore {
public:
    explicit TorrentStore(std::string folder);

    bool write_resume(const std::string& hash, const std::vector<char>& data) const;
    bool write_state(const SavedState& state) const;
    void remove(const std::string& hash) const;
    // Every torrent with resume data, in add order.
    std::vector<SavedState> load_all() const;

private:
    std::string _folder;
};

}  // namespace tessik
