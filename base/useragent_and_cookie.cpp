#include "base/useragent_and_cookie.h"

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/util/cookie_domain.h"

namespace utility {

void get_useragent_and_cookie(std::string& user_agent_line, std::string& cookie) {
    auto table = base::kernel::get_url_table();
    if (!BASE_CHECK(table)) {
        return;
    }
    user_agent_line = "User-Agent: " + table->get_user_agent();
    std::string joined;
    base::util::cookie_add_domain(table->get_login_cookies(), joined);
    cookie = joined;
}

}  // namespace utility
