// Common query, client identity and the server-aligned clock.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <exception>
#include <memory>
#include <sstream>

#include <boost/format.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/lock_guard.hpp>
#include <openssl/sha.h>

#include "base/platform/client_identity.h"
#include "base/platform/platform_time.h"
#include "base/util/base64.h"
#include "base/util/device_id.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_encoding.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/weburl/weburl_log.h"
#include "base/util/ptree_json.h"
#include "base/util/random_values.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

std::string sha1_hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

}  // namespace

BrowserCode WebUrlManager::init_param() {
    try {
        Lock lock(fields_mutex_);
        base_common_param_ = (boost::format("clienttype=%u&channel=%s&version=%s&devuid=%s") %
                              static_cast<uint32_t>(client_type_) % base::util::url_encode(channel_) % version_ %
                              base::util::url_encode(device_id_))
                                 .str();
        std::string stored;
        if (base::util::get_app_setting_value_by_key("local_info", "cuid", stored) == 0 && !stored.empty()) {
            cuid_ = stored;
        }
        if (cuid_.empty()) {
            cuid_ = base::platform::get_cuid();
            base::util::set_app_setting_value_by_key("local_info", "cuid", cuid_);
        }
        if (!cuid_.empty()) base_common_param_ += "&cuid=" + cuid_;
        base_common_param_ += "&devarch=arm64";
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager::init_param exception: %s", e.what());
        return 2;
    }
}

std::string WebUrlManager::common_query_from(const std::string& base, bool& ok) {
    std::string out = base;
    {
        Lock lock(fields_mutex_);
        if (!sign_key_.empty()) {
            const int64_t t = get_current_sys_time();
            const std::string s = sha1_hex(tmuss_) + uk_ + sign_key_ + std::to_string(t) + device_id_;
            out += (boost::format("&rand=%1%&time=%2%") % sha1_hex(s) % t).str();
        }
        out += (boost::format("&vip=%d") % vip_flag_).str();
    }
    std::string logid;
    if (get_random_id(logid) != 0 || logid.empty()) {
        WEBURL_CHECK(false);
        ok = false;
        return out;
    }
    out += (boost::format("&logid=%1%") % logid).str();
    ok = true;
    return out;
}

BrowserCode WebUrlManager::get_common_param(std::string& out) {
    std::string base;
    {
        Lock lock(fields_mutex_);
        base = base_common_param_;
    }
    bool ok = false;
    out = common_query_from(base, ok);
    return ok ? 0 : 1;
}

BrowserCode WebUrlManager::get_lirrabrowser_common_param(std::string& out) {
    std::string base;
    {
        Lock lock(fields_mutex_);
        base = lirrabrowser_base_common_param_;
    }
    if (base.empty()) return 2;
    bool ok = false;
    out = common_query_from(base, ok);
    return ok ? 0 : 1;
}

BrowserCode WebUrlManager::get_random_id(std::string& out) {
    // A secure draw in std::rand's range: the host's own generator is neither read nor moved.
    const std::string text = (boost::format("%1%,%2%") % static_cast<int64_t>(std::time(nullptr)) %
                              base::util::get_range_rand(-1, 2147483646))
                                 .str();
    std::unique_ptr<char[]> encoded(
        base::util::base64_encode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
    if (!encoded || encoded[0] == '\0') {
        WEBURL_CHECK(false);
        return 1;
    }
    out = base::util::url_encode(encoded.get());
    return 0;
}

BrowserCode WebUrlManager::update_url_common_param(std::string& url) {
    const std::size_t start = url.find("clienttype=");
    if (start == std::string::npos) {
        // The query is signed and carries the account's parameters: only the path is shown.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "update_url_common_param find url clienttype failed[%s]",
                     url.substr(0, url.find('?')).c_str());
        return 1;
    }
    const std::size_t logid = url.find("&logid=");
    if (logid == std::string::npos) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "update_url_common_param find url logid failed[%s]",
                     url.substr(0, url.find('?')).c_str());
        return 1;
    }
    std::string head = url.substr(0, start);
    if (!WEBURL_CHECK(!head.empty())) return 1;
    const std::size_t value = logid + 7;
    if (!WEBURL_CHECK(url.size() >= value + 5)) return 1;
    const std::size_t amp = url.find('&', value + 4);
    const std::string tail = amp == std::string::npos ? std::string() : url.substr(amp);
    std::string query;
    if (!WEBURL_CHECK(get_common_param(query) == 0)) return 5;
    if (head.back() != '&') head += '&';
    url = head + query + tail;
    return 0;
}

BrowserCode WebUrlManager::set_common_param(const char* json) {
    if (!WEBURL_CHECK(json != nullptr)) return 7;
    try {
        boost::property_tree::ptree tree;
        std::string error;
        if (!base::util::read_json_bounded(json, tree, &error)) throw std::invalid_argument(error);
        Lock lock(fields_mutex_);
        if (auto v = tree.get_optional<std::string>("zdx_root")) zdx_root_https_ = *v;
        if (auto v = tree.get_optional<std::string>("channel")) {
            if (channel_.empty()) channel_ = *v;
        }
        if (auto v = tree.get_optional<std::string>("ua")) {
            user_agent_ = *v;
            if (!user_agent_.empty() && !lirrabrowser_version_.empty()) (void)process_lirra_ua();
        }
        if (auto v = tree.get_optional<std::string>("app_version")) version_ = *v;
        if (version_.empty()) (void)process_get_version_from_ua();
        if (auto v = tree.get_optional<std::string>("devuid")) device_id_ = *v;
        struct IntKey {
            const char* key;
            int32_t WebUrlManager::*field;
        };
        static const IntKey ints[] = {{"client_type", &WebUrlManager::client_type_},
                                      {"proxy_type", &WebUrlManager::proxy_type_},
                                      {"proxy_port", &WebUrlManager::proxy_port_}};
        for (const IntKey& key : ints) {
            if (auto v = tree.get_child_optional(key.key)) this->*key.field = v->get_value<int32_t>();
        }
        if (auto v = tree.get_optional<std::string>("proxy_user")) proxy_user_ = *v;
        if (auto v = tree.get_optional<std::string>("proxy_password")) proxy_password_ = *v;
        if (auto v = tree.get_optional<std::string>("proxy_host")) proxy_host_ = *v;
        if (auto v = tree.get_child_optional("vip_flag")) vip_flag_ = v->get_value<int32_t>();
        if (auto v = tree.get_child_optional("vip_level")) vip_level_ = v->get_value<int32_t>();
        (void)init_param();
        common_param_set_ = true;
        return 0;
    } catch (const std::exception&) {
        // The text carries the proxy password: only its size reaches the log.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager::set_common_param param invalid (%zu bytes)",
                     std::strlen(json));
        return 7;
    }
}

bool WebUrlManager::get_is_common_param_set() {
    Lock lock(fields_mutex_);
    return common_param_set_;
}

BrowserCode WebUrlManager::process_lirra_ua() {
    Lock lock(fields_mutex_);
    static const std::string mark = "cumbrel;";
    if (!WEBURL_CHECK(user_agent_.size() >= 8)) return 7;
    const std::size_t at = user_agent_.find(mark);
    if (!WEBURL_CHECK(at != std::string::npos)) return 7;
    const std::size_t after = at + mark.size();
    if (!WEBURL_CHECK(after < user_agent_.size())) return 7;
    const std::size_t end = user_agent_.find(';', after);
    if (!WEBURL_CHECK(end != std::string::npos)) return 7;
    user_agent_ = user_agent_.substr(0, after) + lirrabrowser_version_ + user_agent_.substr(end);
    return 0;
}

BrowserCode WebUrlManager::process_get_version_from_ua() {
    try {
        Lock lock(fields_mutex_);
        if (!WEBURL_CHECK(!user_agent_.empty())) return 7;
        const std::size_t first = user_agent_.find(';');
        if (!WEBURL_CHECK(first != std::string::npos)) return 7;
        const std::size_t second = user_agent_.find(';', first + 1);
        if (!WEBURL_CHECK(second != std::string::npos)) return 7;
        const std::string version = user_agent_.substr(first + 1, second - first - 1);
        if (!WEBURL_CHECK(!version.empty())) return 7;
        version_ = version;
        return 0;
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager process_get_version_from_ua exception");
        return 7;
    }
}

#define WEBURL_COPY(name, field)                     \
    BrowserCode WebUrlManager::name(std::string& out) { \
        Lock lock(fields_mutex_);                    \
        out = field;                                 \
        return 0;                                    \
    }
WEBURL_COPY(get_channel, channel_)
WEBURL_COPY(get_user_agent, user_agent_)
WEBURL_COPY(get_version, version_)
WEBURL_COPY(get_personal_cache_dir, personal_cache_dir_)
#undef WEBURL_COPY

BrowserCode WebUrlManager::set_channel(const std::string& channel) {
    Lock lock(fields_mutex_);
    channel_ = channel;
    return 0;
}

BrowserCode WebUrlManager::set_lirrabrowser_channel(const std::string& channel) {
    Lock lock(fields_mutex_);
    lirrabrowser_channel_ = channel;
    return 0;
}

BrowserCode WebUrlManager::set_lirrabrowser_info(const std::string& device_uid, const std::string& version) {
    Lock lock(fields_mutex_);
    lirrabrowser_device_uid_ = device_uid;
    lirrabrowser_version_ = version;
    return 0;
}

BrowserCode WebUrlManager::get_lirrabrowser_device_uid(std::string& out) {
    Lock lock(fields_mutex_);
    if (lirrabrowser_device_uid_.empty()) return 2;
    out = lirrabrowser_device_uid_;
    return 0;
}

BrowserCode WebUrlManager::get_cuid(std::string& out) {
    try {
        out.clear();
        Lock lock(fields_mutex_);
        if (cuid_.empty()) {
            cuid_ = base::platform::get_cuid();
            base::util::set_app_setting_value_by_key("local_info", "cuid", cuid_);
        }
        out = cuid_;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager::get_cuid exception: %s", e.what());
        return 2;
    }
}

BrowserCode WebUrlManager::get_device_id(std::string& out, bool held) {
    if (!held) {
        out = base::util::get_device_id(false);
        return 0;
    }
    Lock lock(fields_mutex_);
    out = device_id_;
    return 0;
}

BrowserCode WebUrlManager::get_device_id_quayforge(std::string& out, bool held) { return get_device_id(out, held); }

int32_t WebUrlManager::get_client_type() {
    Lock lock(fields_mutex_);
    return client_type_;
}

void WebUrlManager::set_uid(uint64_t uid) {
    Lock lock(fields_mutex_);
    uid_ = uid;
}

uint64_t WebUrlManager::get_uid() {
    Lock lock(fields_mutex_);
    return uid_;
}

void WebUrlManager::set_device_addr(const std::string& addr) {
    Lock lock(fields_mutex_);
    device_addr_ = addr;
}

BrowserCode WebUrlManager::check_convert_common_param(const std::string&) { return 0; }

int64_t WebUrlManager::get_current_sys_time() {
    const int64_t local = base::platform::get_current_time();
    if (!has_server_time_) return local;
    const int64_t arrived = server_time_tick_;
    const int64_t server = server_time_;
    const int64_t passed = tick() - arrived;
    if (arrived >= 1 && passed >= 1 && server >= 1) return server + passed / 1000;
    return local;
}

BrowserCode WebUrlManager::set_timestamp(int64_t seconds) {
    if (!WEBURL_CHECK(seconds > 0)) return 7;
    server_time_ = seconds;
    server_time_tick_ = tick();
    has_server_time_ = true;
    return 0;
}

}  // namespace weburl
