#include "tessik/src/core/file_property.h"

namespace tessik {

FileProperty FileProperty::from_choices(int32_t count, const bool* wanted, const int32_t* priorities) {
    FileProperty p;
    p.file_count = count;
    const auto n = static_cast<size_t>(count > 0 ? count : 0);
    p.wanted.assign(n, true);
    if (wanted) {
        for (size_t i = 0; i < n; ++i) p.wanted[i] = wanted[i];
    }
    if (priorities) p.priorities.assign(priorities, priorities + n);
    else p.priorities.assign(n, 0);
    return p;
}

FileProperty FileProperty::from_index(int32_t index, bool flag) {
    FileProperty p;
    p.file_count = -1;
    p.wanted.assign(static_cast<size_t>(index) + 1, true);
    p.wanted[static_cast<size_t>(index)] = flag;
    return p;
}

int32_t FileProperty::want_file(int32_t index, bool flag) {
    if (file_count > 0 && index >= file_count) return 8112;
    const auto n = static_cast<size_t>(index);
    if (n >= wanted.size()) wanted.resize(n + 1, true);
    wanted[n] = flag;
    return 0;
}

bool FilePropertyMap::insert(const std::string& hash, FileProperty property) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.emplace(hash, std::move(property)).second;
}

std::optional<FileProperty> FilePropertyMap::take(const std::string& hash) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(hash);
    if (it == _map.end()) return std::nullopt;
    FileProperty p = std::move(it->second);
    _map.erase(it);
    return p;
}

int32_t FilePropertyMap::want(const std::string& hash, int32_t index, bool flag) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _map.find(hash);
    if (it != _map.end()) return it->second.want_file(index, flag);
    _map.emplace(hash, FileProperty::from_index(index, flag));
    return 0;
}

void FilePropertyMap::erase(const std::string& hash) {
    std::lock_guard<std::mutex> lock(_mutex);
    _map.erase(hash);
}

std::vector<FileProperty> FilePropertyMap::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<FileProperty> all;
    for (auto& item : _map) all.push_back(std::move(item.second));
    _map.clear();
    return all;
}

size_t FilePropertyMap::size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _map.size();
}

}  // namespace tessik
