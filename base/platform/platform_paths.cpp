#include "base/platform/platform_paths.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/internal_log.h"
#include "base/platform/desktop_backend.h"
#include "base/platform/user_folders.h"

namespace base {
namespace platform {

std::string get_app_remote_download_dir() {
    const std::string downloads = get_app_def_download_dir();
    return downloads.empty() ? std::string() : downloads + "/RemoteDownload";
}

bool open_cloud_bridge_local_path(const std::string& path, const std::string& /*unused*/) {
    if (!BASE_CHECK(!path.empty())) {
        return false;
    }
    return desktop_backend()->reveal({path});
}

BrowserCode get_lirrabrowser_user_dir(std::string& /*out*/) { return 0; }

bool is_access_denied(const std::string& path, bool& denied) {
    denied = false;
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string folder = path;
    while (!fs::is_directory(folder, ec)) {
        // Climbing stops before the root: a path with no existing folder of its own is not probed.
        const auto slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            (void)BASE_CHECK(false);
            return false;
        }
        folder = folder.substr(0, slash);
    }
    boost::uuids::random_generator generator;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = folder + "/" + boost::uuids::to_string(generator()) + ".dylib";
        if (fs::exists(probe, ec)) continue;
        FILE* file = std::fopen(probe.c_str(), "a");
        if (file == nullptr) {
            denied = true;
            return true;
        }
        std::fclose(file);
        if (!fs::remove(probe, ec) || ec) {
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "is_access_denied remove tmp file throw exception");
        }
        return true;
    }
    return false;
}

int custorm_str_compare_logical(const std::string& left, const std::string& right) {
    // One collator per thread: digit runs by value, case and accents by the user's locale.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C locale maps to a byte-order collation; the common order suits names better.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string(locale.getName()) == "en_US_POSIX") {
            locale = icu::Locale::getRoot();
        }
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            return std::unique_ptr<icu::Collator>();
        }
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    if (!collator) {
        const int order = left.compare(right);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(left, right, status);
    if (U_FAILURE(status)) {
        const int order = left.compare(right);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace platform
}  // namespace base
