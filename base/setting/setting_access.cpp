#include "base/setting/setting_access.h"

#include <cstdlib>

#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"

namespace base {
namespace setting {

int read_debug_bool(const std::string& section, const std::string& key, bool& value) {
    auto debug = utility::get_debug_setting_manager();
    return debug ? debug->get_bool(section, key, value) : 2;
}

// Debug settings first, then the application settings; the text forms "true"/"false" and
// numbers (0 false, any other true) convert.
int read_app_bool(const std::string& section, const std::string& key, bool& value) {
    if (read_debug_bool(section, key, value) == 0) return 0;
    auto app = utility::get_app_setting_manager();
    std::string text;
    if (!app || app->get_string(section, key, text) != 0) return 1;
    if (text == "true" || text == "false") {
        value = text == "true";
        return 0;
    }
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return 1;
    value = number != 0;
    return 0;
}

}  // namespace setting
}  // namespace base
