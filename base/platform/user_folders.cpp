#include "base/platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/internal_log.h"

namespace base {
namespace platform {
namespace {

std::string without_trailing_slash(std::string path) {
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The home folder of the account, whatever HOME says.
std::string account_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? without_trailing_slash(entry->pw_dir) : std::string();
}

std::string home_or_empty() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? without_trailing_slash(home) : std::string();
}

// XDG_<NAME>_DIR from ~/.config/user-dirs.dirs ("$HOME/Desktop" form), else HOME/<fallback>.
std::string xdg_user_dir(const std::string& key, const std::string& fallback) {
    const std::string home = home_or_empty();
    if (home.empty()) {
        return std::string();
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file = (config != nullptr && *config == '/' ? std::string(config) : home + "/.config") +
                             "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    const std::string prefix = "XDG_" + key + "_DIR=\"";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return without_trailing_slash(value);
        }
    }
    return home + "/" + fallback;
}

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string get_current_user_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_current_user_dir: HOME environment variable not set");
        return std::string();
    }
    return without_trailing_slash(home);
}

std::string get_app_def_download_dir() {
    const std::string home = home_or_empty();
    return home.empty() ? std::string() : home + "/Downloads";
}

std::string get_cumbrel_cookie_local_path() {
    const std::string home = home_or_empty();
    return home.empty() ? std::string() : home + "/Library/Application Support/tolmeracumbrel/Cookies";
}

std::string get_app_def_sync_dir() {
    const std::string home = account_home();
    return home.empty() ? std::string() : home + "/Downloads/同步空间";
}

std::string get_default_sync_root_dir(const std::string& name) {
    const std::string home = account_home();
    if (home.empty()) {
        return std::string();
    }
    return name.empty() ? home + "/Downloads" : home + "/Downloads/" + name;
}

std::string get_sys_desktop_path() { return xdg_user_dir("DESKTOP", "Desktop"); }
std::string get_sys_documents_path() { return xdg_user_dir("DOCUMENTS", "Documents"); }
std::string get_sys_pictures_path() { return xdg_user_dir("PICTURES", "Pictures"); }

std::string get_file_trans_database_name() { return "transmission.db"; }
std::string get_document_dir() { return std::string(); }
std::string get_sys_temp_path() { return std::string(); }

void get_check_version_files(std::vector<std::string>& files) {
    files.push_back("../Resources/app.asar");
    files.push_back("../Resources/core.asar");
    files.push_back("../Resources/video_player.asar");
}

bool is_invalid_system_sync_path(const std::string& path) {
    // The users' root is the folder that holds the account's home folder.
    std::string users_root = parent_of(account_home());
    if (users_root.empty() || users_root == "/") {
        users_root = "/home";
    }
    return parent_of(path) == users_root;
}

bool get_original_app_path_if_translocated(std::string& path) {
    path.clear();
    return false;
}

}  // namespace platform
}  // namespace base
