#include "startupservice/base/platform_paths.h"

#include <unistd.h>

namespace base {
namespace platform {
inline namespace service_build {  // names of its own: both builds can share a program

std::string get_current_librray_path() {
    char image[4096];
    const ssize_t size = ::readlink("/proc/self/exe", image, sizeof image - 1);
    if (size <= 0) return "./";
    const std::string path(image, static_cast<std::size_t>(size));
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos) return "./";
    return path.substr(0, last + 1);
}

}  // namespace service_build
}  // namespace platform
}  // namespace base
