// Login state: the account values of the signed-in user and their clearing at logout.
#include <exception>
#include <memory>
#include <sstream>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/platform/client_identity.h"
#include "base/platform/text_conversion.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"
#include "base/util/setting_accessors.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/weburl/weburl_log.h"
#include "base/util/ptree_json.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

void make_folder(const std::string& path) {
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error) || error) boost::filesystem::create_directories(path, error);
}

}  // namespace

BrowserCode WebUrlManager::init_internal_state(const std::string& json) {
    boost::property_tree::ptree tree;
    if (!base::util::read_json_bounded(json, tree)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager::init_internal_state invalid login (%zu bytes)",
                     json.size());
        return 7;
    }
    std::string uk;
    std::string mdr;
    try {
        Lock lock(fields_mutex_);
        auto value = tree.get_child_optional("uk");
        if (!WEBURL_CHECK(value)) return 7;
        if (value->data().empty()) throw std::invalid_argument("empty uk");
        uk_ = value->data();

        auto cookies = tree.get_child_optional("cookies");
        if (!WEBURL_CHECK(cookies)) return 7;
        cookies_.clear();
        for (const auto& item : *cookies) cookies_.push_back(item.second.data());

        auto sign_key = tree.get_optional<std::string>("sign_key");
        if (!WEBURL_CHECK(sign_key)) return 7;
        sk_ = *sign_key;
        (void)decrypt_sign_key(sk_, sign_key_);

        auto tmuss = tree.get_optional<std::string>("tmuss");
        if (!WEBURL_CHECK(tmuss)) return 7;
        tmuss_ = *tmuss;

        if (auto v = tree.get_child_optional("vip_flag")) vip_flag_ = v->get_value<int32_t>();
        if (auto v = tree.get_child_optional("vip_level")) vip_level_ = v->get_value<int32_t>();

        auto stoken = tree.get_optional<std::string>("stoken");
        if (!WEBURL_CHECK(stoken)) return 7;
        stoken_ = *stoken;
        if (auto v = tree.get_optional<std::string>("pass_stoken")) pass_stoken_ = *v;
        if (auto v = tree.get_optional<std::string>("mdr")) {
            // The per-user cache folder is named after it: one plain name, never a path.
            if (!v->empty() && !base::platform::is_plain_folder_name(*v)) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager::init_internal_state unusable mdr");
                return 7;
            }
            mdr_ = *v;
        }
        uk = uk_;
        mdr = mdr_;
    } catch (const std::exception&) {
        // The text carries tokens: say where it failed, not what it held.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "WebUrlManager::init_internal_state invalid value (%zu bytes)",
                     json.size());
        return 7;
    }
    const std::string folder = base::platform::get_personal_cache_data_dir(uk, mdr);
    if (!folder.empty()) make_folder(folder);
    {
        Lock lock(fields_mutex_);
        personal_cache_dir_ = folder + base::platform::get_local_path_seperator();
    }
    (void)register_http_task_complete();
    return 0;
}

BrowserCode WebUrlManager::decrypt_sign_key(const std::string& sk, std::string& out) {
    if (!WEBURL_CHECK(!sk.empty())) return 7;
    std::string uk;
    {
        Lock lock(fields_mutex_);
        uk = uk_;
    }
    if (!WEBURL_CHECK(!uk.empty())) return 5;
    int length = 0;
    std::unique_ptr<unsigned char[]> decoded(
        base::util::base64_decode(sk.c_str(), static_cast<int>(sk.size()), &length));
    if (!WEBURL_CHECK(decoded && length > 0)) return 1;
    const std::string bytes(reinterpret_cast<const char*>(decoded.get()), static_cast<std::size_t>(length));
    const std::string plain = base::util::rc4_crypt(bytes, uk);
    Lock lock(fields_mutex_);
    out = plain;
    return 0;
}

BrowserCode WebUrlManager::set_sk(const std::string& sk) {
    Lock lock(fields_mutex_);
    sk_ = sk;
    return decrypt_sign_key(sk, sign_key_);
}

BrowserCode WebUrlManager::clear_internal_state() {
    boost::shared_ptr<WebUrlManager> self = shared_from_this();
    base::messageloop::post_network_task([self] { (void)self->clear_internal_state_task(); });
    return 0;
}

BrowserCode WebUrlManager::clear_internal_state_task() {
    Lock lock(fields_mutex_);
    (void)clear_init_param();
    uid_ = 0;
    return 0;
}

BrowserCode WebUrlManager::clear_init_param() {
    Lock lock(fields_mutex_);
    uk_.clear();
    personal_cache_dir_.clear();
    cookies_.clear();
    tmuss_.clear();
    sign_key_.clear();
    sk_.clear();
    client_ip_.clear();
    pass_stoken_.clear();
    // Every credential goes at logout, the session token and the folder name included.
    stoken_.clear();
    mdr_.clear();
    vip_flag_ = 0;
    vip_level_ = 0;
    cid_ = "0";
    return 0;
}

BrowserCode WebUrlManager::get_tmstoken(std::string& out) {
    Lock lock(fields_mutex_);
    if (!WEBURL_CHECK(!tmuss_.empty())) return 5;
    out = base::util::md5(tmuss_);
    return 0;
}

BrowserCode WebUrlManager::get_cookies(std::vector<std::string>& out) {
    {
        Lock lock(fields_mutex_);
        out = cookies_;
    }
    bool sandbox = false;
    base::util::get_app_setting_value_by_key("application", "is_open_sandbox", sandbox);
    if (sandbox) {
        std::string scene;
        base::util::get_app_setting_value_by_key("application", "sandbox_scene_uid", scene);
        if (!scene.empty()) out.push_back("sandbox_scene_uid=" + scene);
    }
    return 0;
}

bool WebUrlManager::holds_credentials() {
    Lock lock(fields_mutex_);
    return !cookies_.empty() || !sign_key_.empty() || !tmuss_.empty() || !stoken_.empty();
}

}  // namespace weburl
