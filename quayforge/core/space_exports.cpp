// Switching between the personal space and enterprise spaces.
#include <string>

#include "base/internal_log.h"
#include "base/qlm/library_manager.h"
#include "quayforge/core/kallun_config_manager.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"
#include "quayforge/enterprise/enterprise_manager.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"

namespace {

constexpr int32_t kP2pSpaceParam = 39;

// The switch goes on past a failing step (the managers already told stay in the new space),
// but answers the first failure rather than whatever the last step said.
class StepResult {
public:
    void take(BrowserCode step) {
        if (_code == 0) _code = step;
    }
    BrowserCode code() const { return _code; }

private:
    BrowserCode _code = 0;
};

}  // namespace

extern "C" {

int quayforge_switch_enterprise_space(const char* space_id) {
    // An empty id names no space: switching to it would leave every URL without one.
    if (!BASE_CHECK(space_id != nullptr && *space_id != '\0')) return 7;
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    const std::string space = space_id;
    const bool unchanged = table->get_cid() == space;
    (void)sdk::KallunConfigManager().set_cid(space);

    StepResult result;
    // The enterprise file list opens the new space's cache; it does not run in this build.
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_enterprise_filelistmanager \xE8\xBF\x94\xE5\x9B\x9E nullptr");
    result.take(5);
    table->set_cid(space);
    if (auto center = utility::get_user_center()) {
        (void)center->clear_internal_state();
        result.take(center->init_internal_state(space.c_str()));
    }
    // Backups, transfers, the upload library, both sync engines and devices
    // follow here as their managers join the build; none of them runs yet.
    auto libraries = utility::get_library_manager();
    if (space == "0" && libraries && !libraries->get_is_personal() && !unchanged) {
        result.take(libraries->call_ipc_function(base::qlm::REMOTE_PROCESS_KALLUN_AGENT, "switch_cumbrel_space", ""));
    }
    if (auto engine = utility::get_lirra_p2p_manager()) engine->lirrap2p_set_param(kP2pSpaceParam, space.c_str());
    if (auto permits = g_object_enterprise_manager.get()) (void)permits->switch_enterprise_space(space.c_str());
    if (auto upload = g_object_upload_sdk_adapter.get()) (void)upload->switch_enterprise_space(space.c_str());
    // Online editing and the image viewer follow as their managers join the build.
    return result.code();
}

int quayforge_set_desktop_alias(int flag) {
    (void)flag;
    // The personal sync engine adapter takes it; it does not run in this build.
    return 2;
}

int quayforge_set_enterprise_info(const char* json) {
    if (!BASE_CHECK(json != nullptr && *json != '\0')) return 7;
    // The text names the enterprise and its members: only its size is logged.
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "quayforge_set_enterprise_info length[%zu]", std::string(json).size());
    auto center = utility::get_user_center();
    if (!center) return 2;
    return center->set_enterprise_info(json);
}

int quayforge_ent_restart_error_backup(const char* folder) {
    if (!BASE_CHECK(folder != nullptr)) return 7;
    // The enterprise backup manager restarts the folder's failed uploads; it does not run in
    // this build.
    BASE_CHECK(false);
    return 5;
}

}  // extern "C"
