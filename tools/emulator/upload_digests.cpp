#include "tools/emulator/upload_digests.h"

namespace emulator {

std::shared_ptr<Md5Stream> UploadDigests::claim(const std::string& upload_id, int seq) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _entries.find(upload_id);
    if (it == _entries.end()) {
        if (seq != 0) return nullptr;
        it = _entries.emplace(upload_id, Entry{}).first;
    }
    Entry& e = it->second;
    if (e.claimed || e.next != seq) return nullptr;
    e.claimed = true;
    auto copy = std::make_shared<Md5Stream>();
    copy->copy_from(*e.digest);
    return copy;
}

void UploadDigests::settle(const std::string& upload_id, int seq, const std::shared_ptr<Md5Stream>& digest, bool took) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _entries.find(upload_id);
    if (it == _entries.end()) return;
    Entry& e = it->second;
    e.claimed = false;
    if (took && digest && e.next == seq) {
        e.digest = digest;
        ++e.next;
    }
}

std::shared_ptr<Md5Stream> UploadDigests::covered(const std::string& upload_id, int& blocks) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto copy = std::make_shared<Md5Stream>();
    blocks = 0;
    auto it = _entries.find(upload_id);
    if (it != _entries.end()) {
        copy->copy_from(*it->second.digest);
        blocks = it->second.next;
    }
    return copy;
}

void UploadDigests::forget(const std::string& upload_id) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.erase(upload_id);
}

}  // namespace emulator
