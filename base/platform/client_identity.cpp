#include "base/platform/client_identity.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/platform/app_folders.h"
#include "base/platform/system_facts.h"
#include "base/util/digest.h"

namespace base {
namespace platform {

std::string get_cuid() {
    std::string uuid = get_hardware_uuid();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return "TMMV-" + uuid;
}

std::string get_personal_cache_data_dir(const std::string& uk, const std::string& mdr) {
    if (uk.empty()) return std::string();
    const std::string name = mdr.empty() ? base::util::md5("tolmera_" + uk) : mdr;
    return get_app_cache_data_dir() + "/" + name;
}

}  // namespace platform
}  // namespace base
