#include "base/platform/platform_paths.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/internal_log.h"
#include "base/platform/user_folders.h"

namespace base {
namespace platform {

std::string get_app_remote_download_dir() {
    const std::string downloads = get_app_def_download_dir();
    return downloads.empty() ? std::string() : downloads + "/RemoteDownload";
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
    size_t i = 0;
    size_t j = 0;
    while (i < left.size() && j < right.size()) {
        const unsigned char a = static_cast<unsigned char>(left[i]);
        const unsigned char b = static_cast<unsigned char>(right[j]);
        if (std::isdigit(a) && std::isdigit(b)) {
            size_t ei = i;
            size_t ej = j;
            while (ei < left.size() && std::isdigit(static_cast<unsigned char>(left[ei]))) ++ei;
            while (ej < right.size() && std::isdigit(static_cast<unsigned char>(right[ej]))) ++ej;
            size_t si = i;
            size_t sj = j;
            while (si + 1 < ei && left[si] == '0') ++si;
            while (sj + 1 < ej && right[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            const int order = left.compare(si, ei - si, right, sj, ej - sj);
            if (order != 0) return order < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int la = std::tolower(a);
        const int lb = std::tolower(b);
        if (la != lb) return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}

}  // namespace platform
}  // namespace base
