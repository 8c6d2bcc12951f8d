// Local ordering of pages and their JSON and flat-record forms.
#include <algorithm>
#include <cstring>

#include "base/internal_log.h"
#include "base/platform/platform_paths.h"
#include "base/util/path_names.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/file_list_manager.h"

namespace filelist {

namespace {

struct SortKey {
    bool is_dir = false;
    std::string name;
    std::string type;
};

SortKey sort_key(const FileItem& item) {
    SortKey key;
    const auto dir = item.get_optional<std::string>("is_dir");
    key.is_dir = dir && (*dir == "1" || *dir == "true");
    const std::string path = item.get<std::string>("server_path", "");
    key.name = base::util::get_server_file_name(path);
    key.type = base::util::get_server_file_type(key.name);
    return key;
}

bool name_before(const std::string& a, const std::string& b, bool descending) {
    const int compared = base::platform::custorm_str_compare_logical(a, b);
    if (compared == 0) return false;
    return descending ? compared > 0 : compared < 0;
}

// Keys are computed once per item, not once per comparison.
template <typename Less>
void sort_by_keys(FileItems& items, Less less) {
    std::vector<std::pair<SortKey, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(sort_key(items[i]), i);
    std::sort(keys.begin(), keys.end(), [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    FileItems sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    items.swap(sorted);
}

// The property-tree JSON writer's escaping: every byte from 0x80 passes, the rest as it does.
void append_escaped(const std::string& value, std::string& out) {
    static const char* const kHex = "0123456789ABCDEF";
    for (const char byte : value) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == 0x20 || c == 0x21 || (c >= 0x23 && c <= 0x2E) || (c >= 0x30 && c <= 0x5B) || c >= 0x5D) {
            out.push_back(byte);
            continue;
        }
        out.push_back('\\');
        switch (c) {
            case '\b': out.push_back('b'); break;
            case '\f': out.push_back('f'); break;
            case '\n': out.push_back('n'); break;
            case '\r': out.push_back('r'); break;
            case '\t': out.push_back('t'); break;
            case '/': out.push_back('/'); break;
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            default:
                out += "u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
}

// A flat item (string leaves under non-empty keys) written directly; anything else through
// the general writer. Same text either way, without the writer's closing line feed.
void append_item_json(const FileItem& item, std::string& out) {
    bool flat = item.data().empty();
    for (const auto& child : item) {
        if (!flat) break;
        flat = !child.first.empty() && child.second.empty();
    }
    if (!flat || item.empty()) {
        std::string text = base::util::convert_ptree_to_string(item);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        out += text;
        return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& child : item) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        append_escaped(child.first, out);
        out += "\":\"";
        append_escaped(child.second.data(), out);
        out.push_back('"');
    }
    out.push_back('}');
}

bool copy_text(const std::string& text, char*& out, int& length) {
    out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    length = static_cast<int>(text.size());
    return true;
}

}  // namespace

BrowserCode FileListManager::custom_sort_by_name(FileItems& items, bool descending) {
    if (items.empty()) return 0;
    sort_by_keys(items, [descending](const SortKey& a, const SortKey& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return name_before(a.name, b.name, descending);
    });
    return 0;
}

BrowserCode FileListManager::custom_sort_by_type(FileItems& items, bool descending) {
    if (items.empty()) return 0;
    sort_by_keys(items, [descending](const SortKey& a, const SortKey& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        if (!a.is_dir) {
            const int types = base::platform::custorm_str_compare_logical(a.type, b.type);
            if (types != 0) return descending ? types > 0 : types < 0;
        }
        return name_before(a.name, b.name, descending);
    });
    return 0;
}

void order_items(FileItems& items, int sort, bool descending) {
    if (sort == kSortByType) {
        FileListManager::custom_sort_by_type(items, descending);
    } else if (sort == kSortByName) {
        FileListManager::custom_sort_by_name(items, descending);
    }
}

BrowserCode FileListManager::fill_file_item_string(const FileItems& items, std::string& text, int& count) {
    count = static_cast<int>(items.size());
    text.clear();
    text.reserve(items.size() * 256 + 2);
    text.push_back('[');
    for (const FileItem& item : items) {
        const size_t before = text.size();
        if (before > 1) text.push_back(',');
        const size_t mark = text.size();
        append_item_json(item, text);
        // An item the writer cannot write is left out, with its comma.
        if (text.size() == mark) text.resize(before);
    }
    text.push_back(']');
    return 0;
}

BrowserCode FileListManager::fill_file_item_array(const FileItems& items, FileItemArray& array,
                                                  FileItemRecord* records, int& count) {
    count = static_cast<int>(std::min<size_t>(items.size(), kFileItemArraySize));
    for (int i = 0; i < count; ++i) {
        const FileItem& item = items[i];
        FileItemRecord& record = records[i];
        try {
            const std::string path = item.get<std::string>("server_path");
            const std::string md5 = item.get<std::string>("md5");
            record.is_dir = item.get<bool>("is_dir");
            record.server_mtime = item.get<std::int64_t>("server_mtime");
            record.local_mtime = item.get<std::int64_t>("local_mtime");
            record.size = item.get<std::int64_t>("size");
            record.fs_id = item.get<std::int64_t>("fs_id");
            record.category = item.get<std::int32_t>("category");
            copy_text(path, record.server_path, record.server_path_length);
            copy_text(md5, record.md5, record.md5_length);
        } catch (const std::exception& error) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::fill_file_item_array exception[%s]", error.what());
            return 1;
        }
        array[i] = &record;
    }
    return 0;
}

}  // namespace filelist
