#include "merrowsdk/base/http_engine_factory.h"

#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "base/http/http_engine.h"
#include "merrowsdk/base/http_dns.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"

namespace base {
namespace http {
inline namespace engine {

namespace {

// On when the setting cannot be read (no host functions), off when it is empty or 0.
bool is_cookie_protection_on() {
    std::string text;
    const int code = util::get_app_setting_value_by_key("application", "enable_use_cookie_sec_library_v6", text, false);
    if (code == 2) {
        return false;
    }
    if (code != 0) {
        return true;
    }
    std::int32_t number = 0;
    if (text == "true") return true;
    if (text == "false") return false;
    return util::cast_string_value(text, number) != 0 || number != 0;
}

// A path holding any entry of the "|"-separated list is never protected; empty pieces are
// no entries.
bool is_uri_in_white_list(const std::string& path) {
    std::string list;
    util::get_app_setting_value_by_key("application", "can_plain_cookie_white_list", list, false);
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        if (end > at && path.find(list.substr(at, end - at)) != std::string::npos) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

boost::shared_ptr<HttpEngine> create_http_engine() {
    HttpEngineVariant variant;
    variant.cookie_protection = merrow::edition::kEnterprise ? HttpEngineVariant::PROTECT_NONE
                                                             : HttpEngineVariant::PROTECT_BY_HOST_FUNCTIONS;
    variant.is_cookie_protection_on = &is_cookie_protection_on;
    variant.is_uri_in_white_list = &is_uri_in_white_list;
    variant.make_resolver = [](const boost::weak_ptr<HttpEngine>& engine) -> boost::shared_ptr<HttpResolver> {
        return boost::make_shared<HttpDns>(engine);
    };
    variant.set_curl_proxy = [](void* curl, int type, const std::string& host, int port, const std::string& user,
                                const std::string& password) {
        return util::set_curl_proxy(curl, type, host, port, user, password);
    };
    auto engine = boost::make_shared<HttpEngine>();
    engine->set_variant(variant);
    return engine;
}

}  // namespace engine
}  // namespace http
}  // namespace base
