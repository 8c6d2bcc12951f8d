// Setting access and single-purpose lookups of the host.
#include <string>

#include "base/internal_log.h"
#include "base/platform/user_folders.h"
#include "base/util/host_text.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/export_text.h"
#include "quayforge/core/kernel_utility.h"
#include "quayforge/core/old_client_login.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"

namespace {

bool is_local_info(const std::string& section) { return section == "local_info"; }

int set_personal_setting(const std::string& section, const std::string& option, const std::string& value) {
    if (is_local_info(section) && option == "report_user_key") {
        // The sign key reaches the URL table whether or not a user is signed in.
        if (auto table = weburl::get_weburlmanager()) (void)table->set_sk(value);
    }
    if (!utility::is_login()) return 5;
    const int code = base::util::set_personal_setting_value_by_key(section, option, value);
    if (is_local_info(section) && option == "avatorPath") {
        if (auto center = utility::get_user_center()) (void)center->report_login_info_to_imgviewer();
    }
    return code;
}

}  // namespace

extern "C" {

int quayforge_set_setting(int is_personal_setting, const char* section, const char* option, const char* value) {
    // The value may be a token: only where it goes is logged.
    internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                 "Enter quayforge_set_setting, params: {is_personal_setting: %s; section: %s; option: %s}",
                 is_personal_setting ? "true" : "false", quayforge::log_text(section), quayforge::log_text(option));
    if (!BASE_CHECK(section != nullptr) || !BASE_CHECK(option != nullptr) || !BASE_CHECK(value != nullptr)) return 7;
    const int code = is_personal_setting ? set_personal_setting(section, option, value)
                                         : base::util::set_app_setting_value_by_key(section, option, value);
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Return value of quayforge_set_setting: %d", code);
    return code;
}

char* quayforge_get_setting(int is_personal_setting, const char* section, const char* option, int32_t* length) {
    if (!BASE_CHECK(section != nullptr) || !BASE_CHECK(option != nullptr) || !BASE_CHECK(length != nullptr)) {
        return nullptr;
    }
    std::string value;
    int code = is_personal_setting ? base::util::get_personal_setting_value_by_key(section, option, value)
                                   : base::util::get_app_setting_value_by_key(section, option, value);
    if (code != 0 && !is_personal_setting && is_local_info(section) && std::string(option) == "userInfo" &&
        quayforge::adopt_old_client_login(value)) {
        code = 0;
    }
    if (code != 0) return nullptr;
    return quayforge::export_text(value, length);
}

char* quayforge_get_login_auth_param(const char* tmuss, const char* ptoken, int32_t* length) {
    if (!BASE_CHECK(tmuss != nullptr) || !BASE_CHECK(ptoken != nullptr) || !BASE_CHECK(length != nullptr)) {
        return nullptr;
    }
    return quayforge::export_text(base::util::get_login_auth_param(tmuss, ptoken), length);
}

int quayforge_get_auth_url(const char* url, quayforge_auth_url_callback callback) {
    if (!BASE_CHECK(url != nullptr) || !BASE_CHECK(callback != nullptr)) return 7;
    // The web page bridge answers this; it does not run in this build.
    BASE_CHECK(false);
    return 5;
}

int quayforge_is_invalid_system_sync_path(const char* path, bool* invalid) {
    if (!BASE_CHECK(path != nullptr) || !BASE_CHECK(invalid != nullptr)) return 7;
    *invalid = base::platform::is_invalid_system_sync_path(path);
    return 0;
}

char* quayforge_get_plessan_value_by_key(const char* key, int32_t* length) {
    if (!BASE_CHECK(key != nullptr) || !BASE_CHECK(length != nullptr)) return nullptr;
    // The experiment-config manager answers this; it does not run in this build.
    return nullptr;
}

}  // extern "C"
