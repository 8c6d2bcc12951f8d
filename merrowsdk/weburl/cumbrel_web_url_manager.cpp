#include "merrowsdk/weburl/cumbrel_web_url_manager.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <openssl/evp.h>

#include "base/http/http_engine.h"
#include "base/timer/clock.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/random_values.h"
#include "base/util/rc4_cipher.h"
#include "base/util/role_hosts.h"
#include "base/util/url_encoding.h"
#include "base/util/url_parser.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

#if defined(MERROW_EDITION_ENTERPRISE)
constexpr const char kAppId[] = "47120896";
#else
constexpr const char kAppId[] = "318604";
#endif

std::string sha1_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) return std::string();
    return base::util::bin_to_str(digest, static_cast<int>(length));
}

std::int32_t read_limit(const char* key, std::int32_t fallback) {
    std::int32_t value = fallback;
    base::util::get_app_setting_value_by_key("system_limit", key, value);
    return value;
}

std::string format_url(const char* format, const std::string& root) {
    const int size = std::snprintf(nullptr, 0, format, root.c_str());
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(&out[0], out.size() + 1, format, root.c_str());
    return out;
}

}  // namespace

CumbrelWebUrlManager::CumbrelWebUrlManager()
    : _plain_root(std::string("http://") + base::util::role_hosts::kWeb + "/"),
      _secure_root(std::string("https://") + base::util::role_hosts::kWeb + "/"),
      _app_id(kAppId) {}

int CumbrelWebUrlManager::initialize() {
    return init_param();
}

void CumbrelWebUrlManager::uninitialize() {
    {
        Lock lock(_lock);
        _device_id.clear();
        _client_unique_id.clear();
        _channel.clear();
        _user_agent.clear();
        _client_version.clear();
        _proxy_host.clear();
        _proxy_user.clear();
        _proxy_password.clear();
        _plain_root.clear();
        _secure_root.clear();
        _client_type = 0;
        _proxy_type = 0;
        _proxy_port = 0;
        _rollback_count = 0;
    }
    unregister_http_task_complete();
    clear_internal_state();
}

int CumbrelWebUrlManager::init_param() {
    Lock lock(_lock);
    std::string query = "clienttype=" + std::to_string(_client_type) + "&channel=" +
                        base::util::url_encode(_channel) + "&version=" + _client_version +
                        "&devuid=" + base::util::url_encode(_device_id);
    if (!_client_unique_id.empty()) query += "&cuid=" + _client_unique_id;
    query += "&devarch=arm64";
    _common_query = std::move(query);
    return 0;
}

int CumbrelWebUrlManager::set_common_param(const std::string& json) {
    if (!MERROW_CHECK(!json.empty())) return 7;
    Lock lock(_lock);
    try {
        boost::property_tree::ptree tree;
        std::istringstream stream(json);
        boost::property_tree::read_json(stream, tree);
        const std::pair<const char*, std::string*> texts[] = {{"channel", &_channel},
                                                              {"ua", &_user_agent},
                                                              {"app_version", &_client_version},
                                                              {"devuid", &_device_id},
                                                              {"cuid", &_client_unique_id}};
        for (const auto& t : texts) {
            if (auto v = tree.get_child_optional(t.first)) *t.second = v->get_value<std::string>();
        }
        if (auto v = tree.get_child_optional("client_type")) {
            _client_type = static_cast<std::uint32_t>(v->get_value<std::int32_t>());
        }
        if (auto v = tree.get_child_optional("proxy_type")) _proxy_type = v->get_value<std::int32_t>();
        if (auto v = tree.get_child_optional("proxy_port")) _proxy_port = v->get_value<std::int32_t>();
        const std::pair<const char*, std::string*> proxy[] = {
            {"proxy_user", &_proxy_user}, {"proxy_password", &_proxy_password}, {"proxy_host", &_proxy_host}};
        for (const auto& t : proxy) {
            if (auto v = tree.get_child_optional(t.first)) *t.second = v->get_value<std::string>();
        }
        if (auto v = tree.get_child_optional("vip_flag")) _vip_flag = v->get_value<std::int32_t>();
        if (auto v = tree.get_child_optional("vip_level")) _vip_level = v->get_value<std::int32_t>();
        if (edition::kEnterprise) _device_addr = base::util::md5(_device_id);
        if (auto v = tree.get_child_optional("is_appstore")) {
            const std::string text = v->get_value<std::string>();
            if (text == "true" || text == "1") {
                _appstore = true;
            } else if (text == "false" || text == "0") {
                _appstore = false;
            } else {
                throw boost::property_tree::ptree_bad_data("conversion of data to type \"b\" failed", text);
            }
        }
    } catch (const std::exception& e) {
        // The text holds the proxy password: the reason is logged, never the text.
        internal_log(SDK_LOG_ERROR, "WebUrlManager::set_common_param param invalid (%s)", e.what());
        return 8;
    }
    return init_param();
}

int CumbrelWebUrlManager::init_internal_state(const std::string& login_json) {
    std::string plain;
    std::string secure;
    {
        Lock lock(_lock);
        plain = _plain_root;
        secure = _secure_root;
    }
    base::util::get_app_setting_value_by_key("url", "cumbrel_http_root_path", plain, true);
    if (!MERROW_CHECK(!plain.empty())) return 5;
    base::util::get_app_setting_value_by_key("url", "cumbrel_https_root_path", secure, true);
    if (!MERROW_CHECK(!secure.empty())) return 5;
    // The lock is let go before the HTTP engine is asked for: its holder is locked while the
    // logic centre starts, which itself takes this lock.
    {
        Lock lock(_lock);
        _plain_root = plain;
        _secure_root = secure;
        try {
            boost::property_tree::ptree tree;
            std::istringstream stream(login_json);
            boost::property_tree::read_json(stream, tree);
            auto uk = tree.get_child_optional("uk");
            if (!MERROW_CHECK(uk)) return 7;
            _uk = uk->get_value<std::string>();
            if (_uk.empty()) _uk = std::to_string(uk->get_value<std::int64_t>());
            auto cookies = tree.get_child_optional("cookies");
            if (!MERROW_CHECK(cookies)) return 7;
            // A second login replaces the cookies: appending sent every cookie twice.
            _cookies.clear();
            for (const auto& child : *cookies) _cookies.push_back(child.second.get_value<std::string>());
            auto sign_key = tree.get_child_optional("sign_key");
            if (!MERROW_CHECK(sign_key)) return 7;
            std::string key;
            if (decrypt_sign_key(sign_key->get_value<std::string>(), key) == 0) _sign_key = key;
            auto tmuss = tree.get_child_optional("tmuss");
            if (!MERROW_CHECK(tmuss)) return 7;
            _login_token = tmuss->get_value<std::string>();
            if (auto v = tree.get_child_optional("vip_flag")) _vip_flag = v->get_value<std::int32_t>();
            if (auto v = tree.get_child_optional("max_upload_file_size")) {
                _max_upload_size = v->get_value<std::int64_t>();
            }
            if (edition::kEnterprise) {
                if (auto v = tree.get_child_optional("cid")) _cid = v->get_value<std::string>();
            }
            _personal_cache_dir = tree.get<std::string>("user_cache_dir", std::string());
            if (auto v = tree.get_child_optional("user_id")) _uid = v->get_value<std::int64_t>();
            _overlay_icon_path = tree.get<std::string>("mas_sync_overlay_icon_path", std::string());
        } catch (const std::exception& e) {
            // The login text holds cookies, the token and the sign key: only the reason is logged.
            internal_log(SDK_LOG_ERROR, "WebUrlManager::init_internal_state param invalid (%s)", e.what());
            return 8;
        }
    }
    register_http_task_complete();
    return 0;
}

int CumbrelWebUrlManager::decrypt_sign_key(const std::string& enciphered, std::string& out) {
    if (!MERROW_CHECK(!enciphered.empty())) return 7;
    std::string key;
    {
        Lock lock(_lock);
        key = _uk;
    }
    if (!MERROW_CHECK(!key.empty())) return 5;
    int length = 0;
    unsigned char* bytes = base::util::base64_decode(enciphered.data(), static_cast<int>(enciphered.size()), &length);
    if (!MERROW_CHECK(bytes != nullptr && length > 0)) {
        delete[] bytes;
        return 1;
    }
    const std::string data(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    delete[] bytes;
    const std::string plain = base::util::rc4_crypt(data, key);
    if (!MERROW_CHECK(plain.size() == data.size())) return 1;
    out = plain;
    return 0;
}

int CumbrelWebUrlManager::clear_internal_state() {
    Lock lock(_lock);
    _uk.clear();
    _personal_cache_dir.clear();
    _cookies.clear();
    _login_token.clear();
    _sign_key.clear();
    _max_upload_size = 0;
    _uid = 0;
    _vip_flag = 0;
    _vip_level = 0;
    _work_paid = false;
    _cid.clear();
    _appstore = false;
    return 0;
}

int CumbrelWebUrlManager::get_random_id(std::string& out) {
    const std::string text =
        std::to_string(get_current_sys_time()) + "," + std::to_string(base::util::get_range_rand(-1, 2147483646));
    char* encoded = base::util::base64_encode_no_cr(reinterpret_cast<const unsigned char*>(text.data()),
                                                    static_cast<int>(text.size()));
    const std::string base64 = encoded ? encoded : "";
    delete[] encoded;
    if (!MERROW_CHECK(!base64.empty())) return 1;
    out = base::util::url_encode(base64);
    return 0;
}

int CumbrelWebUrlManager::get_common_param(std::string& out) {
    Lock lock(_lock);
    out = _common_query;
    if (!_sign_key.empty()) {
        const std::int64_t now = get_current_sys_time();
        const std::string s = sha1_hex(_login_token) + _uk + _sign_key + std::to_string(now) + _device_id;
        out += "&rand=" + sha1_hex(s) + "&time=" + std::to_string(now);
    }
    out += "&vip=" + std::to_string(_vip_flag);
    if (edition::kEnterprise) out += "&cid=" + _cid;
    std::string id;
    if (get_random_id(id) != 0 || id.empty()) {
        MERROW_ASSERT_FAIL();
        return 1;
    }
    out += "&logid=" + id;
    if (edition::kEnterprise) out += "&app_id=" + _app_id;
    return 0;
}

bool CumbrelWebUrlManager::holds_credentials_locked() const {
    return !_cookies.empty() || !_sign_key.empty() || !_login_token.empty();
}

CumbrelWebUrlManager::Root CumbrelWebUrlManager::choose_root(int retry, int status, int code) {
    Lock lock(_lock);
    if (read_limit("network_switch_https", 1) == 0) return Root::plain_by_switch;
    std::int32_t window = read_limit("network_rollback_https_time", 43200);
    if (window <= 1199) window = 1200;
    if (_rollback_active) {
        const std::int64_t elapsed = (base::timer::steady_ms() - _rollback_start) / 1000;
        if (elapsed < window) return Root::plain_by_fallback;
        _rollback_active = false;
        internal_log(SDK_LOG_ERROR, "HTTPS全局回退时间[%ds]耗尽，退出全局回退", static_cast<int>(elapsed));
    }
    if (!is_need_rollback_https(retry, status, code)) return Root::secure;
    const std::int32_t limit = read_limit("network_rollback_https_count", 30);
    if (++_rollback_count >= limit) {
        _rollback_start = base::timer::steady_ms();
        _rollback_active = true;
        _rollback_count = 0;
        internal_log(SDK_LOG_ERROR, "回退HTTPS次数达到最大[%d],开始全局回退", limit);
    }
    return Root::plain_by_fallback;
}

bool CumbrelWebUrlManager::is_using_https(int retry, int status, int code) {
    return choose_root(retry, status, code) == Root::secure;
}

bool CumbrelWebUrlManager::is_need_rollback_https(int retry, int status, int code) {
    if (read_limit("network_rollback_https", 1) != 1) return false;
    std::string list;
    base::util::get_app_setting_value_by_key("system_limit", "network_rollback_https_error", list, false);
    std::vector<std::string> pieces;
    boost::split(pieces, list, boost::is_any_of("|"));
    const std::set<std::string> codes(pieces.begin(), pieces.end());
    return status == 0 && codes.count(std::to_string(code)) != 0 && retry >= 2;
}

int CumbrelWebUrlManager::build_url(int retry, int status, int code, const char* format, std::string& out) {
    return build_url(retry, status, code, std::string(format), out);
}

int CumbrelWebUrlManager::build_url(int retry, int status, int code, const std::string& path, std::string& out) {
    std::string query;
    if (get_common_param(query) != 0) {
        MERROW_ASSERT_FAIL();
        return 5;
    }
    const Root root = choose_root(retry, status, code);
    Lock lock(_lock);
    std::string base = _secure_root;
    if (root == Root::plain_by_switch) {
        base = _plain_root;
    } else if (root == Root::plain_by_fallback) {
        // The fall-back never carries login cookies or a signature over plain http: such a
        // request stays on HTTPS and fails with its own code.
        if (holds_credentials_locked()) {
            internal_log(SDK_LOG_ERROR, "CumbrelWebUrlManager https fall-back refused: the request carries a login");
        } else {
            base = _plain_root;
        }
    }
    std::string url = format_url(path.c_str(), base);
    if (!query.empty()) url += "&" + query;
    out = std::move(url);
    return 0;
}

int CumbrelWebUrlManager::get_app_cfg_url(std::string& out) {
    std::string root;
    {
        Lock lock(_lock);
        root = _secure_root;
    }
    if (!MERROW_CHECK(!root.empty())) return 5;
    std::string query;
    if (get_common_param(query) != 0) {
        MERROW_ASSERT_FAIL();
        return 5;
    }
    out = root + "api/cfginvoke?" + query;
    return 0;
}

#if defined(MERROW_EDITION_ENTERPRISE)
int CumbrelWebUrlManager::get_sync_head_revision_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/revision/headrevision?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_diff_revision_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/revision/diffrevision?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_query_use_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/sync/userquery?", out);
}
int CumbrelWebUrlManager::get_sync_fingerprint_check_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/check/fingerprintcheck?", out);
}
int CumbrelWebUrlManager::get_sync_full_check_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/check/fullcheck?", out);
}
int CumbrelWebUrlManager::get_sync_batch_download_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%smid_enterprise_v2/api/download?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_operate_record_url(int r, int s, int c, std::string& out, int page, int num) {
    std::string token;
    std::string addr;
    {
        Lock lock(_lock);
        token = _login_token;
        addr = _device_addr;
    }
    if (token.empty()) {
        MERROW_ASSERT_FAIL();
        MERROW_ASSERT_FAIL();
        return 5;
    }
    const std::string path = "%sent/workspace/sync/alreadylog?page=" + std::to_string(page) +
                             "&num=" + std::to_string(num) + "&device_addr=" + addr;
    return build_url(r, s, c, path, out);
}
int CumbrelWebUrlManager::get_ent_sync_list_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/sync/list?sync_status=1&device_addr=" + get_device_addr(), out);
}
int CumbrelWebUrlManager::get_set_sync_dirs_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c,
                     "%sent/workspace/sync/set?device_name=" + base::platform::get_computer_name() +
                         "&device_addr=" + get_device_addr(),
                     out);
}
int CumbrelWebUrlManager::get_add_already_log(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sent/workspace/sync/addalreadylogs?&cid=" + get_cid() + "&uk=" + get_uk(), out);
}
int CumbrelWebUrlManager::set_cid(const std::string& cid) {
    Lock lock(_lock);
    _cid = cid;
    return 0;
}
std::string CumbrelWebUrlManager::get_cid() {
    Lock lock(_lock);
    return _cid;
}
int CumbrelWebUrlManager::get_client_type() {
    Lock lock(_lock);
    return static_cast<int>(_client_type);
}
std::string CumbrelWebUrlManager::get_deviceid() {
    Lock lock(_lock);
    return base::util::url_encode(_device_id);
}
std::string CumbrelWebUrlManager::get_device_addr() {
    Lock lock(_lock);
    return _device_addr;
}
#else
int CumbrelWebUrlManager::get_sync_head_revision_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/headrevision?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_diff_revision_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/diffrevision?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_query_use_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/userquery?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_fingerprint_check_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/fingerprintcheck?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_full_check_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/fullcheck?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_batch_download_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sapi/download?product_type=workspace", out);
}
int CumbrelWebUrlManager::get_sync_operate_record_url(int r, int s, int c, std::string& out, int, int) {
    std::string token;
    if (get_tmstoken(token) != 0) {
        MERROW_ASSERT_FAIL();
        return 5;
    }
    return build_url(r, s, c, "%sworkspace/behaviorlist?product=workspace&tmstoken=" + token, out);
}
#endif

int CumbrelWebUrlManager::get_sync_query_flow_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/flowinfoquery?product_type=workspace", out);
}

int CumbrelWebUrlManager::get_sync_file_version_url(int r, int s, int c, std::string& out) {
    return build_url(r, s, c, "%sworkspace/fileversion?product_type=workspace", out);
}

int CumbrelWebUrlManager::get_sync_incre_download_url(int r, int s, int c, std::string& out) {
    std::string url;
    const int result = build_url(r, s, c, "%sworkspace/getmetainfo?app_id=" + _app_id, url);
    if (result != 0) return result;
    std::string id;
    if (get_random_id(id) != 0 || id.empty()) {
        MERROW_ASSERT_FAIL();
        out = url;
        return 1;
    }
    url += "&logid=" + id;
    out = std::move(url);
    return 0;
}

int CumbrelWebUrlManager::get_tmstoken(std::string& out) {
    Lock lock(_lock);
    if (!MERROW_CHECK(!_login_token.empty())) return 5;
    out = base::util::md5(_login_token);
    return 0;
}

std::int64_t CumbrelWebUrlManager::get_current_sys_time() {
    return base::timer::wall_ms() / 1000;
}

int CumbrelWebUrlManager::register_http_task_complete() {
    const boost::shared_ptr<CumbrelWebUrlManager> self = shared_from_this();
    const boost::shared_ptr<base::http::HttpEngine> engine = utility::engine::get_http_engine();
    if (!MERROW_CHECK(engine)) return 1;
    engine->http_complete_register("web_url_manager", [self](int status, int code, const std::string& url) {
        return self->weburlmanager_network_task_complete(status, code, url);
    });
    return 0;
}

int CumbrelWebUrlManager::unregister_http_task_complete() {
    const boost::shared_ptr<base::http::HttpEngine> engine = utility::engine::get_http_engine();
    if (!MERROW_CHECK(engine)) return 1;
    engine->http_complete_unregister("web_url_manager");
    return 0;
}

int CumbrelWebUrlManager::weburlmanager_network_task_complete(int status, int code, const std::string& url) {
    if (url.empty()) return 1;
    base::UrlParser parser;
    parser.parse(url);
    if (parser.protocol != "https") return 0;
    Lock lock(_lock);
    if (status != 200 || code != 0 || _rollback_count == 0) return 0;
    _rollback_count = _rollback_count > 1 ? 1 : 0;
    return 0;
}

std::string CumbrelWebUrlManager::get_uk() {
    Lock lock(_lock);
    return _uk;
}
void CumbrelWebUrlManager::set_uk(std::int64_t uk) {
    Lock lock(_lock);
    _uk = std::to_string(uk);
}
int CumbrelWebUrlManager::get_user_agent(std::string& out) {
    Lock lock(_lock);
    out = _user_agent;
    return 0;
}
int CumbrelWebUrlManager::get_cookies(std::vector<std::string>& out) {
    Lock lock(_lock);
    out = _cookies;
    return 0;
}
int CumbrelWebUrlManager::get_personal_cache_dir(std::string& out) {
    Lock lock(_lock);
    out = _personal_cache_dir;
    return 0;
}
int CumbrelWebUrlManager::get_mas_sync_overlay_icon_path(std::string& out) {
    Lock lock(_lock);
    out = _overlay_icon_path;
    return 0;
}
int CumbrelWebUrlManager::set_vip_flag(int flag) {
    Lock lock(_lock);
    _vip_flag = flag;
    return 0;
}
int CumbrelWebUrlManager::get_vip_flag() {
    Lock lock(_lock);
    return _vip_flag;
}
int CumbrelWebUrlManager::set_work_paid_flag(bool paid) {
    Lock lock(_lock);
    _work_paid = paid;
    return 0;
}
bool CumbrelWebUrlManager::get_work_paid_flag() {
    Lock lock(_lock);
    return _work_paid;
}
bool CumbrelWebUrlManager::get_appstore_flag() {
    Lock lock(_lock);
    return _appstore;
}
int CumbrelWebUrlManager::set_max_upload_file_size(std::int64_t bytes) {
    Lock lock(_lock);
    _max_upload_size = bytes;
    return 0;
}
std::int64_t CumbrelWebUrlManager::get_max_upload_file_size() {
    Lock lock(_lock);
    return _max_upload_size;
}
std::int64_t CumbrelWebUrlManager::get_uid() {
    Lock lock(_lock);
    return _uid;
}
std::string CumbrelWebUrlManager::get_login_token() {
    Lock lock(_lock);
    return _login_token;
}
int CumbrelWebUrlManager::get_rollback_count() {
    Lock lock(_lock);
    return _rollback_count;
}
bool CumbrelWebUrlManager::is_rollback_active() {
    Lock lock(_lock);
    return _rollback_active;
}

}  // namespace merrow
