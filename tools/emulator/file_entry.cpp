#include "tools/emulator/file_entry.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace emulator {

std::string FileEntry::name() const {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

nlohmann::json FileEntry::to_json() const {
    nlohmann::json j = {
        {"fs_id", fs_id},
        {"path", path},
        {"server_filename", name()},
        {"size", size},
        {"isdir", isdir ? 1 : 0},
        {"category", category},
        {"server_ctime", server_ctime},
        {"server_mtime", server_mtime},
        {"local_ctime", local_ctime},
        {"local_mtime", local_mtime},
        {"revision", revision},
    };
    if (!isdir) j["md5"] = md5;
    if (extent_int8) j["extent_int8"] = *extent_int8;
    if (wpfile) j["wpfile"] = *wpfile;
    if (duration) j["duration"] = *duration;
    return j;
}

std::string FileEntry::extras_text() const {
    if (!extent_int8 && !wpfile && !duration) return std::string();
    nlohmann::json j = nlohmann::json::object();
    if (extent_int8) j["extent_int8"] = *extent_int8;
    if (wpfile) j["wpfile"] = *wpfile;
    if (duration) j["duration"] = *duration;
    return j.dump();
}

void FileEntry::set_extras(const std::string& text) {
    if (text.empty()) return;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return;
    if (j.contains("extent_int8") && j["extent_int8"].is_number_integer()) extent_int8 = j["extent_int8"].get<int>();
    if (j.contains("wpfile") && j["wpfile"].is_number_integer()) wpfile = j["wpfile"].get<int>();
    if (j.contains("duration") && j["duration"].is_number_integer()) duration = j["duration"].get<std::int64_t>();
}

int category_of(const std::string& name, bool isdir) {
    if (isdir) return 6;
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return 6;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::set<std::string> video{"mp4", "mkv", "avi", "mov", "wmv", "flv", "rmvb", "m4v", "ts", "webm"};
    static const std::set<std::string> audio{"mp3", "wav", "flac", "aac", "m4a", "ogg", "wma", "ape"};
    static const std::set<std::string> image{"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "tif", "tiff"};
    static const std::set<std::string> doc{"doc", "docx", "pdf", "txt", "xls", "xlsx", "ppt", "pptx", "md", "rtf"};
    static const std::set<std::string> app{"exe", "apk", "dmg", "pkg", "deb", "msi"};
    if (video.count(ext)) return 1;
    if (audio.count(ext)) return 2;
    if (image.count(ext)) return 3;
    if (doc.count(ext)) return 4;
    if (app.count(ext)) return 5;
    if (ext == "torrent") return 7;
    return 6;
}

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool valid_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
        for (unsigned char c : part) {
            if (c < 0x20 || std::string("\\:*?\"<>|").find(static_cast<char>(c)) != std::string::npos) return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace emulator
