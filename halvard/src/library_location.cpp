#include "halvard/src/library_location.h"

#include <dlfcn.h>

namespace halvard {
namespace {

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string library_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string get_mac_pem_path_in_resources() {
    const std::string folder = library_folder();
    if (folder.empty()) return {};
    for (const char* bundle_part : {"/MacOS", "/Frameworks"}) {
        if (ends_with(folder, bundle_part)) {
            return folder.substr(0, folder.size() - std::string(bundle_part).size()) + "/Resources/";
        }
    }
    return folder == "/" ? folder : folder + "/";
}

}  // namespace halvard
