#include "base/setting/setting_access.h"

#include "base/setting/debug_setting_manager.h"

namespace base {
namespace setting {

int read_debug_bool(const std::string& section, const std::string& key, bool& value) {
    auto debug = utility::get_debug_setting_manager();
    return debug ? debug->get_bool(section, key, value) : 2;
}

// The application settings store joins here once it runs in this build.
int read_app_bool(const std::string& section, const std::string& key, bool& value) {
    return read_debug_bool(section, key, value) == 0 ? 0 : 1;
}

}  // namespace setting
}  // namespace base
