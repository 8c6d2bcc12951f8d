#include "startupservice/base/download_helpers.h"

#include <climits>

#include <boost/filesystem.hpp>

namespace base {
namespace util {
inline namespace service_build {  // names of its own: both builds can share a program

void get_file_type(const std::string& path, std::string& extension) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) extension = name.substr(dot + 1);
}

bool get_non_collision_path(const std::string& path, int& counter, std::string& out) {
    if (path.empty()) return false;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.rfind('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? path.substr(0, dot) : path;
    const std::string ext = has_ext ? path.substr(dot) : std::string();
    for (;;) {
        std::string candidate = counter > 0 ? stem + "(" + std::to_string(counter) + ")" + ext : path;
        if (counter == INT_MAX) return false;
        ++counter;
        boost::system::error_code ec;
        bool taken = false;
        try {
            taken = boost::filesystem::exists(candidate, ec) && !ec;
        } catch (...) {
            taken = false;
        }
        if (!taken) {
            out = candidate;
            return true;
        }
    }
}

StatusCode create_dir(const std::string& path) {
    if (path.empty()) return kStatusInvalid;
    boost::system::error_code ec;
    if (boost::filesystem::is_directory(path, ec)) return kStatusOk;
    boost::filesystem::create_directories(path, ec);
    return !ec && boost::filesystem::is_directory(path, ec) ? kStatusOk : kStatusFailed;
}

}  // namespace service_build
}  // namespace util
}  // namespace base
