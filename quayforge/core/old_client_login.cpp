#include "quayforge/core/old_client_login.h"

#include <atomic>

#include <boost/format.hpp>

#include "base/util/setting_accessors.h"
#include "quayforge/core/kernel_cipher.h"

namespace quayforge {
namespace {

// The previous client's automatic login answers nothing on this platform.
void platform_old_client_login(std::string&, std::string&) {}

std::atomic<OldClientLoginSource> g_source{&platform_old_client_login};

}  // namespace

void set_old_client_login_source(OldClientLoginSource source) {
    g_source = source != nullptr ? source : &platform_old_client_login;
}

bool adopt_old_client_login(std::string& value) {
    std::string tmuss;
    std::string stoken;
    g_source.load()(tmuss, stoken);
    if (tmuss.empty() || stoken.empty()) return false;
    const std::string login =
        (boost::format("{\"TMUSS\":\"%s\", \"STOKEN\":\"%s\", \"membered\":true}") % tmuss % stoken).str();
    const std::string sealed = machine_encrypt(login);
    if (sealed.empty()) return false;
    (void)base::util::set_app_setting_value_by_key("local_info", "userInfo", sealed);
    value = sealed;
    return true;
}

}  // namespace quayforge
