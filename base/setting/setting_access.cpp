#include "base/setting/setting_access.h"

// The settings stores are not part of this build yet: every read takes the path of a
// missing store, as the callers expect before start-up and after shutdown.

namespace utility {

boost::shared_ptr<base::setting::DebugSettingManager> get_debug_setting_manager() {
    return boost::shared_ptr<base::setting::DebugSettingManager>();
}

}  // namespace utility

namespace base {
namespace setting {

int read_debug_bool(const std::string&, const std::string&, bool&) {
    return 2;
}

int read_app_bool(const std::string&, const std::string&, bool&) {
    return 1;
}

}  // namespace setting
}  // namespace base
