#include "quayforge/core/http_engine_setup.h"

#include <boost/algorithm/string.hpp>

#include "base/http/http_engine.h"
#include "base/util/role_hosts.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_parser.h"

namespace quayforge {
namespace {

const char* const kCookieDomains[] = {base::util::role_hosts::kServiceDomain, base::util::role_hosts::kLabDomain};

const char* const kRootKeys[] = {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                                 "pass_https_root_path",   "zdx_root_path_http",      "zdx_root_path_https",
                                 "game_zof_root_path_http", "game_zof_root_path_https", "zdx_upload_server"};

std::string text_setting(const char* section, const char* key) {
    std::string value;
    (void)base::util::get_app_setting_value_by_key(section, key, value, std::string(section) == "url");
    return boost::algorithm::trim_copy(value);
}

void add_unique(std::vector<std::string>& list, const std::string& value) {
    const std::string lower = boost::algorithm::to_lower_copy(value);
    if (lower.empty()) return;
    for (const std::string& known : list) {
        if (known == lower) return;
    }
    list.push_back(lower);
}

}  // namespace

std::vector<std::string> service_cookie_hosts() {
    std::vector<std::string> hosts;
    for (const char* domain : kCookieDomains) add_unique(hosts, domain);
    for (const char* key : kRootKeys) {
        base::UrlParser parser;
        parser.parse(text_setting("url", key));
        add_unique(hosts, parser.host);
    }
    return hosts;
}

void configure_http_engine() {
    auto engine = utility::get_http_engine();
    if (!engine) return;
    base::http::HttpEngine::set_cookie_hosts(service_cookie_hosts());
}

}  // namespace quayforge
