#include "base/platform/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace base {
namespace platform {

namespace {
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string folder = home;
        if (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}
}  // namespace

std::string get_app_cache_data_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::string base = (data_home && *data_home == '/') ? data_home : home_folder() + "/.local/share";
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + "/TolmeraCumbrel";
}

std::string get_app_tmp_dir() {
    return get_app_cache_data_dir() + "/tmp";
}

}  // namespace platform
}  // namespace base
