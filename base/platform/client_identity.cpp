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

bool is_plain_folder_name(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string get_personal_cache_data_dir(const std::string& uk, const std::string& mdr) {
    if (uk.empty()) return std::string();
    if (!mdr.empty() && !is_plain_folder_name(mdr)) return std::string();
    const std::string name = mdr.empty() ? base::util::md5("tolmera_" + uk) : mdr;
    return get_app_cache_data_dir() + "/" + name;
}

}  // namespace platform
}  // namespace base
