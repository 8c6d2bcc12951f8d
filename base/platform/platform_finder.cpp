#include "base/platform/platform_finder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/platform/desktop_backend.h"
#include "base/platform/platform_library.h"
#include "base/platform/product_identifiers.h"
#include "base/util/atomic_file.h"
#include "base/util/digest.h"
#include "base/util/string_helpers.h"

namespace fs = boost::filesystem;

namespace base {
namespace platform {

const char* const kSyncSpaceName = "同步空间";
const char* const kOldWorkspaceName = "工作空间";

namespace {

std::mutex g_pre_link_mutex;
std::string pre_link_path;

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? std::string(value) : fallback;
}

std::string home_dir() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

std::string config_home() {
    const std::string home = home_dir();
    return env_or("XDG_CONFIG_HOME", home.empty() ? std::string() : home + "/.config");
}

std::string data_home() {
    const std::string home = home_dir();
    return env_or("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
}

std::string percent_encode_path(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Replaces the file atomically so a file manager never reads half a list.
bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    boost::system::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return util::replace_file_atomically(path, text, nullptr, {0644, false});
}

// A bookmark line is "URI" or "URI display name".
std::string bookmark_name(const std::string& line) {
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

bool is_symlink_entry(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool set_icon(const std::string& folder, const std::string& icon_name) {
    const std::string icon = icon_name.empty() ? std::string() : get_res_file_path() + icon_name;
    if (!icon.empty() && !fs::exists(icon)) {
        BASE_CHECK(false);
        return false;
    }
    return desktop_backend()->set_folder_icon(folder, icon);
}

}  // namespace

std::string get_sidebar_bookmarks_path() {
    const std::string config = config_home();
    return config.empty() ? std::string() : config + "/gtk-3.0/bookmarks";
}

std::string get_desktop_dir() {
    const std::string home = home_dir();
    const std::string config = config_home();
    if (!config.empty()) {
        for (const auto& line : read_lines(config + "/user-dirs.dirs")) {
            const std::string key = "XDG_DESKTOP_DIR=\"";
            if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line.back() == '"') {
                std::string value = line.substr(key.size(), line.size() - key.size() - 1);
                if (value.compare(0, 5, "$HOME") == 0) {
                    value = home + value.substr(5);
                }
                if (!value.empty() && value[0] == '/') {
                    return value;
                }
            }
        }
    }
    return home.empty() ? std::string() : home + "/Desktop";
}

bool remove_to_recycle_bin(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return false;
    }
    try {
        const fs::path source = fs::absolute(path);
        if (!fs::exists(fs::symlink_status(source))) {
            return false;
        }
        const std::string trash = data_home() + "/Trash";
        const fs::path files = fs::path(trash) / "files";
        const fs::path info = fs::path(trash) / "info";
        fs::create_directories(files);
        fs::create_directories(info);
        const std::string base_name = source.filename().string();
        for (int n = 1; n < 10000; ++n) {
            const std::string name = n == 1 ? base_name : base_name + "." + std::to_string(n);
            const fs::path info_file = info / (name + ".trashinfo");
            // The info file is claimed first (O_EXCL) so two callers cannot pick one name.
            FILE* out = std::fopen(info_file.c_str(), "wx");
            if (out == nullptr) {
                continue;
            }
            char date[32];
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
            std::fprintf(out, "[Trash Info]\nPath=%s\nDeletionDate=%s\n", percent_encode_path(source.string()).c_str(),
                         date);
            const bool written = std::fclose(out) == 0;
            if (!written || std::rename(source.c_str(), (files / name).c_str()) != 0) {
                ::unlink(info_file.c_str());
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "remove_to_recycle_bin failed: %s", path.c_str());
                return false;
            }
            return true;
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "remove_to_recycle_bin exception[%s]", e.what());
    }
    return false;
}

bool safe_delete(std::string path, bool wait) {
    if (!BASE_CHECK(!path.empty())) {
        return false;
    }
    try {
        boost::system::error_code ec;
        fs::remove_all(path, ec);
        if (ec) {
            return false;
        }
        if (wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return true;
    } catch (...) {
        return false;
    }
}

void sidebar_remove(const std::string& name) {
    const std::string file = get_sidebar_bookmarks_path();
    if (file.empty()) {
        return;
    }
    auto lines = read_lines(file);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (bookmark_name(*it) == name) {
            lines.erase(it);
            write_lines(file, lines);
            return;
        }
    }
}

std::string get_link_alias_path(std::string sync_path) {
    const std::string digest = base::util::md5(base::util::to_lower_utf8(sync_path));
    auto urls = base::kernel::get_url_table();
    if (!BASE_CHECK(urls)) {
        return std::string();
    }
    try {
        std::string cache;
        urls->get_personal_cache_dir(cache);
        const std::string folder = cache + digest;
        boost::system::error_code ec;
        if (!fs::exists(fs::status(folder, ec))) {
            fs::create_directories(folder, ec);
        }
        return folder + "/" + kSyncSpaceName;
    } catch (...) {
        return std::string();
    }
}

bool refresh_sidebar_link_alias(const std::string& sync_path) {
    const std::string link = get_link_alias_path(sync_path);
    if (!BASE_CHECK(!link.empty())) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_pre_link_mutex);
    try {
        const auto slash = pre_link_path.rfind('/');
        if (!pre_link_path.empty() && slash != std::string::npos) {
            safe_delete(pre_link_path.substr(0, slash), false);
        }
        boost::system::error_code ec;
        if (!fs::exists(fs::status(link, ec))) {
            fs::create_directory_symlink(sync_path, link);
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "refresh alias error exception[%s]", e.what());
        return false;
    }
    pre_link_path = link;
    return true;
}

bool set_side_bar(const std::string& sync_path, bool enable) {
    if (!enable) {
        sidebar_remove(kSyncSpaceName);
        return true;
    }
    if (sync_path.empty()) {
        return false;
    }
    const std::string link = get_link_alias_path(sync_path);
    if (!BASE_CHECK(!link.empty())) {
        return false;
    }
    std::string previous;
    {
        std::lock_guard<std::mutex> lock(g_pre_link_mutex);
        previous = pre_link_path;
    }
    if (link != previous && !BASE_CHECK(refresh_sidebar_link_alias(sync_path))) {
        return false;
    }
    const std::string file = get_sidebar_bookmarks_path();
    if (file.empty()) {
        return false;
    }
    const std::string entry = "file://" + percent_encode_path(link) + " " + kSyncSpaceName;
    auto lines = read_lines(file);
    for (const auto& line : lines) {
        // The same favourite twice would show twice.
        if (line == entry) {
            return true;
        }
    }
    lines.push_back(entry);
    return write_lines(file, lines);
}

bool remove_old_side_bar() {
    try {
        sidebar_remove(kOldWorkspaceName);
        return true;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "remove_old_side_bar exception[%s]", e.what());
        return false;
    }
}

std::string get_desktop_alias_path(bool old_name) {
    const std::string desktop = get_desktop_dir();
    if (desktop.empty()) {
        return std::string();
    }
    return desktop + "/" + (old_name ? kOldWorkspaceName : kSyncSpaceName);
}

bool set_desktop_alias(const std::string& sync_path, bool enable) {
    const std::string alias = get_desktop_alias_path(false);
    if (alias.empty()) {
        return false;
    }
    try {
        if (enable) {
            if (sync_path.empty()) {
                return false;
            }
            // A link already there to the same folder is what was asked for.
            if (is_symlink_entry(alias) && fs::read_symlink(alias) == fs::path(sync_path)) {
                return true;
            }
            fs::create_directory_symlink(sync_path, alias);
            return true;
        }
        if (is_symlink_entry(alias) && !BASE_CHECK(safe_delete(alias, true))) {
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set alias error exception[%s]", e.what());
        return false;
    }
}

bool remove_old_desktop_alias() {
    try {
        const std::string alias = get_desktop_alias_path(true);
        if (!alias.empty() && is_symlink_entry(alias) && !BASE_CHECK(safe_delete(alias, true))) {
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "remove_old_desktop_alias exception[%s]", e.what());
        return false;
    }
}

bool refresh_folder_icon(std::string previous_path, std::string new_path) {
    if (!BASE_CHECK(!new_path.empty())) {
        return false;
    }
    if (!previous_path.empty()) {
        desktop_backend()->set_folder_icon(previous_path, std::string());
    }
    return set_icon(new_path, "dir.icns");
}

bool append_autoback_folder_icon(std::string path) {
    if (!BASE_CHECK(!path.empty())) {
        return false;
    }
    return set_icon(path, "autoback.icns");
}

bool remove_autoback_folder_icon(std::string path) {
    if (!BASE_CHECK(!path.empty())) {
        return false;
    }
    return desktop_backend()->set_folder_icon(path, std::string());
}

std::string get_mas_sync_overlay_icon_path(std::string uk, std::string folder_name) {
    if (!BASE_CHECK(!uk.empty())) {
        return std::string();
    }
    const std::string data = data_home();
    if (!BASE_CHECK(!data.empty())) {
        return std::string();
    }
    // The application group's container, as the extension finds it.
    const std::string caches = data + "/cumbrel/group-containers/" + kFinderAppGroupId + "/Library/Caches/";
    if (folder_name.empty()) {
        folder_name = base::util::md5("tolmera_" + uk);
    }
    return caches + folder_name + "/";
}

}  // namespace platform
}  // namespace base
