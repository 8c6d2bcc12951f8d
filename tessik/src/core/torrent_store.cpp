#include "tessik/src/core/torrent_store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/util/atomic_file.h"
#include "base/util/json_bounds.h"

namespace tessik {
namespace {

namespace fs = std::filesystem;

bool write_whole(const std::string& path, const char* data, size_t size) {
    return base::util::replace_file_atomically(path, std::string_view(data, size), nullptr, {0644, false});
}

std::vector<char> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_hash(const std::string& text) {
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

TorrentStore::TorrentStore(std::string folder) : _folder(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(_folder, ec);
}

bool TorrentStore::write_resume(const std::string& hash, const std::vector<char>& data) const {
    return write_whole(_folder + "/" + hash + ".resume", data.data(), data.size());
}

bool TorrentStore::write_state(const SavedState& state) const {
    nlohmann::json doc = {
        {"seq", state.seq},
        {"running", state.running},
        {"complete_reported", state.complete_reported},
        {"local_error", state.local_error},
        {"wanted", state.wanted},
        {"priorities", state.priorities},
        {"start_date", state.start_date},
        {"downloaded", state.downloaded},
    };
    const std::string text = doc.dump();
    return write_whole(_folder + "/" + state.hash + ".state", text.data(), text.size());
}

void TorrentStore::remove(const std::string& hash) const {
    std::error_code ec;
    fs::remove(_folder + "/" + hash + ".resume", ec);
    fs::remove(_folder + "/" + hash + ".state", ec);
}

std::vector<SavedState> TorrentStore::load_all() const {
    std::vector<SavedState> found;
    (void)base::util::remove_stale_temporaries(_folder);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(_folder, ec)) {
        if (item.path().extension() != ".resume") continue;
        SavedState state;
        state.hash = item.path().stem().string();
        if (!is_hash(state.hash)) continue;
        state.resume = read_whole(item.path().string());
        if (state.resume.empty()) continue;
        const auto text = read_whole(_folder + "/" + state.hash + ".state");
        nlohmann::json doc;
        if (base::util::check_json_bounds(std::string_view(text.data(), text.size())).empty()) {
            doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        }
        if (doc.is_object()) {
            try {
                state.seq = doc.value("seq", int64_t(0));
                state.running = doc.value("running", false);
                state.complete_reported = doc.value("complete_reported", false);
                state.local_error = doc.value("local_error", std::string());
                state.wanted = doc.value("wanted", std::vector<bool>());
                state.priorities = doc.value("priorities", std::vector<int32_t>());
                state.start_date = doc.value("start_date", int64_t(0));
                state.downloaded = doc.value("downloaded", uint64_t(0));
            } catch (const nlohmann::json::exception&) {
            }
        }
        found.push_back(std::move(state));
    }
    std::sort(found.begin(), found.end(), [](const SavedState& a, const SavedState& b) {
        return a.seq != b.seq ? a.seq < b.seq : a.hash < b.hash;
    });
    return found;
}

}  // namespace tessik
