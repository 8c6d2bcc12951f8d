#include "quayforge/weburl/web_url_manager.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/platform/platform_time.h"
#include "base/util/device_id.h"
#include "base/util/setting_accessors.h"
#include "quayforge/weburl/url_table_service.h"
#include "quayforge/weburl/weburl_log.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

boost::recursive_mutex& holder_mutex() {
    static boost::recursive_mutex mutex;
    return mutex;
}
boost::shared_ptr<WebUrlManager> g_webUrlManager;
int32_t g_web_url_manager_refcount = 0;

bool https_switch_on() {
    int32_t value = 1;
    base::util::get_app_setting_value_by_key("system_limit", "network_switch_https", value);
    return value != 0;
}

}  // namespace

BrowserCode weburlmanager_initialize() {
    Lock lock(holder_mutex());
    if (g_web_url_manager_refcount > 0) {
        ++g_web_url_manager_refcount;
        return 0;
    }
    if (!WEBURL_CHECK(!g_webUrlManager)) return 5;
    g_webUrlManager = boost::make_shared<WebUrlManager>();
    const BrowserCode answer = g_webUrlManager->initialize();
    if (answer != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "g_webUrlManager->initialize error=%d", answer);
        g_webUrlManager.reset();
        return 5;
    }
    g_web_url_manager_refcount = 1;
    base::kernel::set_url_table(boost::make_shared<UrlTableService>(g_webUrlManager));
    return 0;
}

boost::shared_ptr<WebUrlManager> get_weburlmanager() {
    Lock lock(holder_mutex());
    return g_webUrlManager;
}

void weburlmanager_uninitialize() {
    boost::shared_ptr<WebUrlManager> taken;
    {
        Lock lock(holder_mutex());
        if (g_web_url_manager_refcount <= 0) return;
        if (--g_web_url_manager_refcount > 0) return;
        taken.swap(g_webUrlManager);
        base::kernel::set_url_table(boost::shared_ptr<base::kernel::UrlTableService>());
    }
    if (taken) (void)taken->uninitialize();
}

WebUrlManager::WebUrlManager() = default;
WebUrlManager::~WebUrlManager() = default;

BrowserCode WebUrlManager::initialize() {
    const std::string device_id = base::util::get_device_id(true);
    {
        Lock lock(fields_mutex_);
        device_id_ = device_id;
    }
    struct RootKey {
        const char* key;
        std::string WebUrlManager::*field;
    };
    static const RootKey keys[] = {
        {"cumbrel_http_root_path", &WebUrlManager::web_root_http_},
        {"cumbrel_https_root_path", &WebUrlManager::web_root_https_},
        {"pass_http_root_path", &WebUrlManager::pass_root_http_},
        {"pass_https_root_path", &WebUrlManager::pass_root_https_},
        {"zdx_root_path_http", &WebUrlManager::zdx_root_http_},
        {"zdx_root_path_https", &WebUrlManager::zdx_root_https_},
        {"game_zof_root_path_http", &WebUrlManager::game_root_http_},
        {"game_zof_root_path_https", &WebUrlManager::game_root_https_},
        {"zdx_upload_server", &WebUrlManager::zdx_upload_server_},
    };
    for (const RootKey& root : keys) {
        std::string value;
        Lock lock(fields_mutex_);
        if (base::util::get_app_setting_value_by_key("url", root.key, value, true) == 0) this->*root.field = value;
        if (!WEBURL_CHECK(!(this->*root.field).empty())) return 5;
    }
    std::string enterprise;
    if (base::util::get_app_setting_value_by_key("application", "enterprise_appid", enterprise) == 0) {
        Lock lock(fields_mutex_);
        enterprise_app_id_ = enterprise;
    }
    {
        Lock lock(fields_mutex_);
        if (!WEBURL_CHECK(!enterprise_app_id_.empty())) return 5;
    }
    (void)init_param();
    return 0;
}

BrowserCode WebUrlManager::uninitialize() {
    {
        Lock lock(fields_mutex_);
        device_id_.clear();
        channel_.clear();
        lirrabrowser_channel_.clear();
        user_agent_.clear();
        version_.clear();
        sign_key_.clear();
        proxy_host_.clear();
        proxy_user_.clear();
        proxy_password_.clear();
        for (std::string* root : {&web_root_http_, &web_root_https_, &pass_root_http_, &pass_root_https_,
                                  &zdx_root_http_, &zdx_root_https_, &game_root_http_, &game_root_https_}) {
            root->clear();
        }
        device_addr_.clear();
        lirrabrowser_device_uid_.clear();
        lirrabrowser_version_.clear();
        client_type_ = 0;
        proxy_type_ = 0;
        proxy_port_ = 0;
    }
    {
        Lock lock(https_mutex_);
        https_failure_count_ = 0;
    }
    (void)unregister_http_task_complete();
    return clear_internal_state();
}

std::string WebUrlManager::get_cumbrel_root() {
    const bool https = https_switch_on();
    Lock lock(fields_mutex_);
    return https ? web_root_https_ : web_root_http_;
}

std::string WebUrlManager::get_pass_root() {
    const bool https = https_switch_on();
    Lock lock(fields_mutex_);
    return https ? pass_root_https_ : pass_root_http_;
}

BrowserCode WebUrlManager::get_app_id(std::string& out) {
    Lock lock(fields_mutex_);
    out = app_id_;
    return 0;
}

std::string WebUrlManager::get_cid() {
    Lock lock(fields_mutex_);
    return cid_;
}

void WebUrlManager::set_cid(const std::string& cid) {
    Lock lock(fields_mutex_);
    cid_ = cid;
}

#define WEBURL_TEXT_GETTER(name, field)   \
    std::string WebUrlManager::name() {   \
        Lock lock(fields_mutex_);         \
        return field;                     \
    }
WEBURL_TEXT_GETTER(get_uk, uk_)
WEBURL_TEXT_GETTER(get_tmuss, tmuss_)
WEBURL_TEXT_GETTER(get_stoken, stoken_)
WEBURL_TEXT_GETTER(get_pass_stoken, pass_stoken_)
WEBURL_TEXT_GETTER(get_sk, sk_)
WEBURL_TEXT_GETTER(get_sign_key, sign_key_)
WEBURL_TEXT_GETTER(get_mdr, mdr_)
WEBURL_TEXT_GETTER(get_client_ip, client_ip_)
WEBURL_TEXT_GETTER(get_lirrabrowser_ver, lirrabrowser_version_)
WEBURL_TEXT_GETTER(get_device_addr, device_addr_)
#undef WEBURL_TEXT_GETTER

void WebUrlManager::set_uk(int64_t uk) {
    Lock lock(fields_mutex_);
    uk_ = std::to_string(uk);
}

void WebUrlManager::set_client_ip(const std::string& ip) {
    Lock lock(fields_mutex_);
    client_ip_ = ip;
}

int32_t WebUrlManager::get_vip_flag() {
    Lock lock(fields_mutex_);
    return vip_flag_;
}

int32_t WebUrlManager::get_vip_level() {
    Lock lock(fields_mutex_);
    return vip_level_;
}

void WebUrlManager::set_vip_flag_and_level(int32_t flag, int32_t level) {
    Lock lock(fields_mutex_);
    vip_flag_ = flag;
    vip_level_ = level;
}

int64_t WebUrlManager::tick() {
    if (tick_source_) return tick_source_();
    return base::platform::get_tick_count();
}

void WebUrlManager::set_tick_source(TickSource source) {
    Lock lock(https_mutex_);
    tick_source_ = std::move(source);
}

}  // namespace weburl
