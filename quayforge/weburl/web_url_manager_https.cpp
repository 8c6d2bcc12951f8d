// HTTPS fallback: per-request downgrade after counted failures and the global window.
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/http/http_engine.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_parser.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/weburl/weburl_log.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

int32_t read_int(const char* key, int32_t fallback) {
    int32_t value = fallback;
    base::util::get_app_setting_value_by_key("system_limit", key, value);
    return value;
}

}  // namespace

bool WebUrlManager::is_need_rollback_https(int32_t retries, int32_t status, int32_t code) {
    if (retries < 2) return false;
    if (read_int("network_rollback_https", 1) != 1) return false;
    if (status != 0) return false;
    std::string list;
    base::util::get_app_setting_value_by_key("system_limit", "network_rollback_https_error", list);
    std::vector<std::string> pieces;
    boost::split(pieces, list, boost::is_any_of("|"));
    const std::string text = std::to_string(code);
    for (const std::string& piece : pieces) {
        if (!piece.empty() && piece == text) return true;
    }
    return false;
}

WebUrlManager::HttpsChoice WebUrlManager::choose_https(int32_t retries, int32_t status, int32_t code) {
    Lock lock(https_mutex_);
    if (read_int("network_switch_https", 1) == 0) return HttpsChoice::http_by_switch;
    int32_t window = read_int("network_rollback_https_time", 43200);
    if (window <= 1199) window = 1200;
    const int64_t now = tick();
    if (https_fallback_active_) {
        const int64_t elapsed = (now - https_fallback_start_) / 1000;
        if (elapsed < window) return HttpsChoice::http_by_fallback;
        https_fallback_active_ = false;
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HTTPS全局回退时间[%ds]耗尽，退出全局回退", static_cast<int>(elapsed));
    }
    if (!is_need_rollback_https(retries, status, code)) return HttpsChoice::https;
    const int32_t limit = read_int("network_rollback_https_count", 30);
    if (++https_failure_count_ >= limit) {
        https_fallback_start_ = tick();
        https_fallback_active_ = true;
        https_failure_count_ = 0;
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "回退HTTPS次数达到最大[%d],开始全局回退", limit);
    }
    return HttpsChoice::http_by_fallback;
}

bool WebUrlManager::is_using_https(int32_t retries, int32_t status, int32_t code) {
    return choose_https(retries, status, code) == HttpsChoice::https;
}

BrowserCode WebUrlManager::get_https_rollback_url(int32_t retries, int32_t status, int32_t code,
                                                  const std::string& url, std::string& out) {
    if (url.size() < 6) return 7;
    const HttpsChoice choice = choose_https(retries, status, code);
    if (choice == HttpsChoice::http_by_fallback && url.compare(0, 6, "https:") == 0) {
        // A fallback never moves a signed or logged-in request onto plain http.
        if (holds_credentials() || url.find("&rand=") != std::string::npos) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "https fallback refused: request carries credentials");
            return 5;
        }
        out = "http:" + url.substr(6);
        return 0;
    }
    out = url;
    return 0;
}

BrowserCode WebUrlManager::pick_root(RootKind kind, int32_t retries, int32_t status, int32_t code,
                                     std::string& root) {
    const HttpsChoice choice = choose_https(retries, status, code);
    if (choice == HttpsChoice::http_by_fallback && holds_credentials()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "https fallback refused: request carries credentials");
        return 5;
    }
    const bool https = choice == HttpsChoice::https;
    Lock lock(fields_mutex_);
    switch (kind) {
        case RootKind::web: root = https ? web_root_https_ : web_root_http_; break;
        case RootKind::pass: root = https ? pass_root_https_ : pass_root_http_; break;
        case RootKind::zdx: root = https ? zdx_root_https_ : zdx_root_http_; break;
        case RootKind::game: root = https ? game_root_https_ : game_root_http_; break;
        case RootKind::upload_server: root = zdx_upload_server_; break;
    }
    return 0;
}

BrowserCode WebUrlManager::register_http_task_complete() {
    const boost::shared_ptr<WebUrlManager> self = shared_from_this();
    const boost::shared_ptr<base::http::HttpEngine> engine = utility::get_http_engine();
    if (!WEBURL_CHECK(engine)) return 1;
    engine->http_complete_register(
        "web_url_manager", [self](int32_t status, int32_t code, const std::string& url) {
            return self->weburlmanager_network_task_complete(status, code, url);
        });
    return 0;
}

BrowserCode WebUrlManager::unregister_http_task_complete() {
    const boost::shared_ptr<base::http::HttpEngine> engine = utility::get_http_engine();
    if (!WEBURL_CHECK(engine)) return 1;
    engine->http_complete_unregister("web_url_manager");
    return 0;
}

BrowserCode WebUrlManager::weburlmanager_network_task_complete(int32_t status, int32_t code,
                                                               const std::string& url) {
    if (url.empty()) return 1;
    base::UrlParser parser;
    parser.parse(url);
    if (parser.protocol == "https" && status == 200 && code == 0 && https_failure_count_ != 0) {
        Lock lock(https_mutex_);
        https_failure_count_ = https_failure_count_ > 1 ? 1 : 0;
    }
    return 0;
}

int32_t WebUrlManager::get_https_failure_count() {
    Lock lock(https_mutex_);
    return https_failure_count_;
}

}  // namespace weburl
