#include "base/util/host_text.h"

#include <cstring>
#include <new>

#include "base/internal_log.h"
#include "base/util/digest.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"
#include "base/util/url_encoding.h"

namespace base {
namespace util {

int string_cpy(std::string text, char** buffer, int32_t* length) {
    if (text.empty()) {
        if (length) {
            *length = 0;
        }
        return 0;
    }
    if (!BASE_CHECK(buffer != nullptr) || !BASE_CHECK(length != nullptr)) {
        return 7;
    }
    char* copy = new (std::nothrow) char[text.size() + 1];
    if (!copy) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "string_cpy out of memory");
        return 6;
    }
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    *buffer = copy;
    *length = static_cast<int32_t>(text.size());
    return 0;
}

void check_app_version() {}

std::string get_login_auth_param(const std::string& login_token, const std::string& ticket) {
    if (login_token.empty() || ticket.empty()) {
        return std::string();
    }
    int32_t app_id = 1;
    get_app_setting_value_by_key("application", "pass_appid", app_id);
    std::string tpl;
    get_app_setting_value_by_key("application", "pass_tpl", tpl);
    if (tpl.empty()) {
        tpl = "cumbrel";
    }
    // The signing key is configuration, never built in.
    std::string key;
    get_app_setting_value_by_key("application", "pass_key", key);
    if (key.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_login_auth_param no signing key configured");
        return std::string();
    }
    const std::string id = std::to_string(app_id);
    const std::string to_sign = "appid=" + id + "&tmuss=" + login_token + "&ptoken=" + ticket +
                                "&return_type=1&tpl=" + tpl + "&tpl_list=" + tpl + "&sign_key=" + key;
    const std::string signature = to_lower_utf8(md5(to_sign));
    return "appid=" + url_encode(id) + "&tmuss=" + url_encode(login_token) + "&ptoken=" + url_encode(ticket) +
           "&return_type=1&tpl=" + tpl + "&tpl_list=" + tpl + "&sig=" + signature;
}

}  // namespace util
}  // namespace base
