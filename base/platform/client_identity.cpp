#include "base/platform/client_identity.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/platform/app_folders.h"
#include "base/util/digest.h"

namespace base {
namespace platform {

namespace {

std::string first_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); }), line.end());
    return line;
}

std::string hardware_uuid() {
    std::string id = first_line("/sys/class/dmi/id/product_uuid");
    if (id.empty()) {
        const std::string machine = first_line("/etc/machine-id");
        if (machine.size() == 32) {
            id = machine.substr(0, 8) + "-" + machine.substr(8, 4) + "-" + machine.substr(12, 4) + "-" +
                 machine.substr(16, 4) + "-" + machine.substr(20);
        }
    }
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
    return id;
}

}  // namespace

std::string get_cuid() {
    static const std::string cuid = "TMMV-" + hardware_uuid();
    return cuid;
}

std::string get_personal_cache_data_dir(const std::string& uk, const std::string& mdr) {
    if (uk.empty()) return std::string();
    const std::string name = mdr.empty() ? base::util::md5("tolmera_" + uk) : mdr;
    return get_app_cache_data_dir() + "/" + name;
}

}  // namespace platform
}  // namespace base
