#include "quayforge/weburl/url_table_service.h"

#include "quayforge/weburl/web_url_manager.h"

namespace weburl {

UrlTableService::UrlTableService(boost::shared_ptr<WebUrlManager> table) : _table(std::move(table)) {}

BrowserCode UrlTableService::get_personal_cache_dir(std::string& out) { return _table->get_personal_cache_dir(out); }
uint64_t UrlTableService::get_uid() { return _table->get_uid(); }
int32_t UrlTableService::get_vip_flag() { return _table->get_vip_flag(); }
int32_t UrlTableService::get_vip_level() { return _table->get_vip_level(); }
std::string UrlTableService::get_uk() { return _table->get_uk(); }
std::string UrlTableService::get_tmuss() { return _table->get_tmuss(); }
std::string UrlTableService::get_stoken() { return _table->get_stoken(); }
std::string UrlTableService::get_sign_key() { return _table->get_sign_key(); }

std::string UrlTableService::get_user_agent() {
    std::string agent;
    (void)_table->get_user_agent(agent);
    return agent;
}

std::vector<std::string> UrlTableService::get_login_cookies() {
    std::vector<std::string> cookies;
    (void)_table->get_cookies(cookies);
    return cookies;
}

BrowserCode UrlTableService::get_app_cfg_url(std::string& out) { return _table->get_app_cfg_url(out); }

}  // namespace weburl
