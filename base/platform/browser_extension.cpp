#include "base/platform/browser_extension.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/internal_log.h"
#include "base/platform/browser_backend.h"
#include "base/platform/platform_library.h"
#include "base/platform/product_identifiers.h"

namespace base {
namespace platform {
namespace {

// Desktop entry ids of Chrome, then Chromium (Debian's and others' names).
constexpr const char* kBrowserIds[] = {"google-chrome", "chromium", "chromium-browser"};
constexpr const char* kPackageName = "cumbrel-chrome-ext.crx";

std::string without_trailing_slash(std::string path) {
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool copy_into(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "copy_file exception[%s]", error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

// Chromium-family browsers read a user's external extensions only from Chromium's own data
// folder on this platform, so that is the profile the extension goes to.
std::string browser_profile_dir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return without_trailing_slash(config) + "/chromium";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return std::string();
    }
    return without_trailing_slash(home) + "/.config/chromium";
}

std::string browser_external_extension_dir() {
    const std::string profile = browser_profile_dir();
    return profile.empty() ? profile : profile + "/External Extensions";
}

void open_browser(EBrowserType type) {
    if (type != kBrowserTypeChrome) {
        return;
    }
    const auto backend = browser_backend();
    for (const char* id : kBrowserIds) {
        const std::string application = backend->find_application(id);
        if (!application.empty()) {
            (void)backend->open_application(application);
            return;
        }
    }
}

void get_extension_status(EBrowserType type, EBrowserExtensionStatus& status) {
    if (type == kBrowserTypeOther || !is_folder(browser_profile_dir())) {
        status = kExtensionNoBrowser;
        return;
    }
    const std::string description =
        browser_external_extension_dir() + "/" + std::string(kBrowserExtensionId) + ".json";
    status = is_file(description) ? kExtensionInstalled : kExtensionNotInstalled;
}

bool install_browser_extension(EBrowserType type) { return install_browser_extension(type, get_res_file_path()); }

bool install_browser_extension(EBrowserType type, const std::string& resource_folder) {
    if (type == kBrowserTypeOther) {
        return false;
    }
    const std::string folder = browser_external_extension_dir();
    if (folder.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "copy_file exception[%s]", "no home folder");
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string description = std::string(kBrowserExtensionId) + ".json";
    return copy_into(resource_folder + description, folder + "/" + description) &&
           copy_into(resource_folder + kPackageName, folder + "/" + kPackageName);
}

}  // namespace platform
}  // namespace base
