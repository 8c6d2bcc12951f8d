#include "quayforge/utility/workspace_utility.h"

#include <cstring>

#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"
#include "quayforge/utility/peer_managers.h"

namespace tolmera {
namespace workspace {
namespace utility {

bool is_workspace_root_dir(const std::string& server_path) {
    return base::util::to_lower_utf8(server_path) == kWorkspaceRoot;
}

bool is_workspace_file(const std::string& server_path) {
    if (server_path.empty()) return false;
    const std::string lower = base::util::to_lower_utf8(server_path);
    if (lower == kWorkspaceRoot) return true;
    const std::string prefix = std::string(kWorkspaceRoot) + "/";
    return lower.compare(0, prefix.size(), prefix) == 0;
}

BrowserCode is_workspace_used(bool& used) {
    used = false;
    bool stored = false;
    const int code = base::util::get_personal_setting_value_by_key("GeneralSetting", "workspace_used", stored);
    if (code == 0) used = stored;
    return code;
}

BrowserCode is_workspace_used_all_thread(bool& used) {
    if (auto engine = ::utility::peers::get_merrow_manager()) (void)engine->get_use_status(used);
    return 0;
}

}  // namespace utility
}  // namespace workspace
}  // namespace tolmera
