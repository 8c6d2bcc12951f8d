#pragma once

#include <boost/shared_ptr.hpp>

#include "base/kernel_services.h"

namespace weburl {

class WebUrlManager;

// What the base library (request processors, cookie helpers, settings refresh) asks of the
// URL table, answered from the live table. Registered while the table is up.
class UrlTableService : public base::kernel::UrlTableService {
public:
    explicit UrlTableService(boost::shared_ptr<WebUrlManager> table);

    BrowserCode get_personal_cache_dir(std::string& out) override;
    uint64_t get_uid() override;
    int32_t get_vip_flag() override;
    int32_t get_vip_level() override;
    std::string get_uk() override;
    std::string get_tmuss() override;
    std::string get_stoken() override;
    std::string get_sign_key() override;
    std::string get_user_agent() override;
    std::vector<std::string> get_login_cookies() override;
    BrowserCode get_app_cfg_url(std::string& out) override;

private:
    boost::shared_ptr<WebUrlManager> _table;
};

}  // namespace weburl
