// Life cycle and login state of the upload adapter.
#include "quayforge/sdk/upload/upload_sdk_adapter.h"

#include <dlfcn.h>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/platform/app_folders.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"
#include "base/util/device_id.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "quayforge/sdk/upload/tcu_sdk_wrapper.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"

base::SafeRefcountObject<sdk::UploadSdkAdapter> g_object_upload_sdk_adapter;

namespace sdk {
namespace {

using boost::property_tree::ptree;

// The application ids are shipped settings, read once when the adapter is made.
std::string app_id_setting(const char* key) {
    std::string value;
    (void)base::util::get_app_setting_value_by_key("application", key, value, false);
    return value;
}

// Which upload path this kernel runs: the upload library beside it, or, without one, the
// kernel's block upload engine.
void log_upload_path() {
    const base::qlm::LibraryFunction init =
        base::qlm::find_library_function(base::platform::kLibraryUpload, "tcu_sdk_init");
    Dl_info info{};
    if (init && dladdr(init.address, &info) != 0 && info.dli_fname != nullptr) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "UploadSdkAdapter uploads through the upload library %s",
                     info.dli_fname);
    } else {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                     "UploadSdkAdapter finds no upload library beside the kernel: uploads go through the block "
                     "upload engine");
    }
}

void fill_callbacks(TCUSDKInitParam& param) {
    param.need_server_auth_fn = &static_need_server_auth_callback;
    param.get_app_setting_fn = &static_get_app_setting_value_by_key_callback;
    param.set_app_setting_fn = &static_set_app_setting_value_by_key_callback;
    param.log_fn = &static_log_callback;
    param.statistic_fn = &static_statistic_callback;
    param.task_cmd_change_fn = &static_task_cmd_change_callback;
    param.task_cmd_error_fn = &static_task_cmd_error_callback;
    param.task_start_fn = &static_task_start_callback;
    param.task_progress_fn = &static_task_progress_callback;
    param.task_end_fn = &static_task_end_callback;
    param.task_cmd_generated_fn = &static_task_cmd_generated_callback;
    param.sec_encrypt_uri_fn = &static_upload_sec_encrypt_uri;
    param.enable_remove_plain_cookie_fn = &static_upload_enable_remove_plain_cookie_data;
    param.free_encrypt_cookie_fn = &static_upload_free_encrypt_cookie_data;
}

// The login members the library needs; false for a missing required member.
struct LoginText {
    std::string uk;
    std::vector<std::string> cookies;
    std::string sign_key;
    std::string tmuss;
    std::int32_t vip_flag = 0;
    std::string mdr;
};

const ptree* child(const ptree& root, const char* key) {
    auto found = root.find(key);
    return found == root.not_found() ? nullptr : &found->second;
}

// Throws for a value of the wrong form; false (assertion line) for a missing member.
bool read_login(const ptree& root, LoginText& out) {
    const ptree* uk = child(root, "uk");
    if (!BASE_CHECK(uk != nullptr)) return false;
    out.uk = uk->data();
    if (out.uk.empty()) out.uk = std::to_string(uk->get_value<std::int64_t>());
    const ptree* cookies = child(root, "cookies");
    if (!BASE_CHECK(cookies != nullptr)) return false;
    for (const auto& item : *cookies) out.cookies.push_back(item.second.data());
    const ptree* sign_key = child(root, "sign_key");
    if (!BASE_CHECK(sign_key != nullptr)) return false;
    out.sign_key = sign_key->data();
    const ptree* tmuss = child(root, "tmuss");
    if (!BASE_CHECK(tmuss != nullptr)) return false;
    out.tmuss = tmuss->data();
    const ptree* vip = child(root, "vip_flag");
    if (!BASE_CHECK(vip != nullptr)) return false;
    out.vip_flag = vip->get_value<std::int32_t>();
    if (const ptree* mdr = child(root, "mdr")) out.mdr = mdr->data();
    return true;
}

}  // namespace

UploadSdkAdapter::UploadSdkAdapter()
    : personal_app_id(app_id_setting("upload_personal_app_id")),
      enterprise_app_id(app_id_setting("upload_enterprise_app_id")) {}

UploadSdkAdapter::~UploadSdkAdapter() = default;

BrowserCode UploadSdkAdapter::initialize() {
    auto self = shared_from_this();
    base::NotifyCenter::register_event(base::NOTIFY_MEMBER_SHIP_CHANGE, self);
    base::NotifyCenter::register_event(base::NOTIFY_ENTERPRISE_TYPE_CHANGE, self);
    base::NotifyCenter::register_event(base::NOTIFY_PRIVILEGE_CARD_CHANGED, self);
    utility::peers::set_upload_limit(self);
    utility::peers::set_upload_adapter(self);
    log_upload_path();
    return 0;
}

BrowserCode UploadSdkAdapter::uninitialize() {
    auto self = shared_from_this();
    if (utility::peers::get_upload_limit().get() == static_cast<utility::peers::UploadLimitPeer*>(this)) {
        utility::peers::set_upload_limit(nullptr);
    }
    if (utility::peers::get_upload_adapter().get() == static_cast<utility::peers::UploadAdapterPeer*>(this)) {
        utility::peers::set_upload_adapter(nullptr);
    }
    // A kernel started again in this process makes a new adapter: this one hears no more.
    base::NotifyCenter::unregister(base::NOTIFY_MEMBER_SHIP_CHANGE, self);
    base::NotifyCenter::unregister(base::NOTIFY_ENTERPRISE_TYPE_CHANGE, self);
    base::NotifyCenter::unregister(base::NOTIFY_PRIVILEGE_CARD_CHANGED, self);
    return clear_login_state();
}

TCUSDKInitParam UploadSdkAdapter::init_param() const {
    std::lock_guard<std::mutex> lock(_state_mutex);
    return _param;
}

bool UploadSdkAdapter::logged_in() const {
    std::lock_guard<std::mutex> lock(_state_mutex);
    return !_param.app_id.empty();
}

std::string UploadSdkAdapter::open_space() const {
    std::lock_guard<std::mutex> lock(_state_mutex);
    return _param.cid;
}

BrowserCode UploadSdkAdapter::init_library() { return dl_tcu_sdk_init(init_param()); }

bool UploadSdkAdapter::take_user_limits() {
    auto center = g_object_user_center.get();
    if (!BASE_CHECK(center)) return false;
    std::int64_t max_size = 0;
    (void)center->get_upload_file_max_size(&max_size);
    const std::int32_t max_count = center->get_upload_file_max_count();
    const std::int32_t max_channels = center->get_upload_max_channel_count();
    const std::int32_t min_channels = center->get_upload_min_channel_count();
    std::lock_guard<std::mutex> lock(_state_mutex);
    _param.max_file_size = max_size;
    _param.max_file_count = max_count;
    _param.max_channel_count = max_channels;
    _param.min_channel_count = min_channels;
    return true;
}

BrowserCode UploadSdkAdapter::set_login_state(const char* json) {
    std::lock_guard<std::mutex> login(_login_mutex);
    (void)clear_login_locked();
    if (!BASE_CHECK(json != nullptr)) return 7;
    LoginText text;
    try {
        ptree root;
        if (!base::util::read_json_bounded(json, root)) throw std::invalid_argument("login json");
        if (!read_login(root, text)) return 7;
    } catch (const std::exception& e) {
        // The login text carries the user's credentials: never logged.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UploadSdkAdapter::set_login_state param invalid");
        return 7;
    }
    if (!BASE_CHECK(!personal_app_id.empty())) return 5;
    std::string version, device_id, cuid;
    if (auto table = weburl::get_weburlmanager()) {
        (void)table->get_version(version);
        (void)table->get_device_id(device_id, true);
        (void)table->get_cuid(cuid);
    }
    if (device_id.empty()) device_id = base::util::get_device_id(true);
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        _param.app_id = personal_app_id;
        _param.cache_dir = base::platform::get_app_cache_data_dir();
        // No key is made up from the user key when the login gives none: such a key would be
        // anyone's to compute.
        _param.mdr = text.mdr;
        _param.cid = "0";
        _param.cookies = text.cookies;
        _param.uk = text.uk;
        _param.sign_key = text.sign_key;
        _param.tmuss = text.tmuss;
        _param.vip_flag = text.vip_flag;
        _param.client_version = version;
        _param.device_id = device_id;
        _param.cuid = cuid;
        fill_callbacks(_param);
    }
    if (!take_user_limits()) return 5;
    return init_library();
}

BrowserCode UploadSdkAdapter::clear_login_state() {
    std::lock_guard<std::mutex> login(_login_mutex);
    return clear_login_locked();
}

BrowserCode UploadSdkAdapter::clear_login_locked() {
    if (!logged_in()) return 0;
    const BrowserCode code = dl_tcu_sdk_uninit();
    if (code != 0) return code;
    std::lock_guard<std::mutex> lock(_state_mutex);
    const std::string user_agent = _param.user_agent;
    const std::string cuid = _param.cuid;
    _param = TCUSDKInitParam();
    _param.user_agent = user_agent;
    _param.cuid = cuid;
    _param.cid = "0";
    return 0;
}

BrowserCode UploadSdkAdapter::switch_enterprise_space(const char* cid) {
    if (!BASE_CHECK(cid != nullptr && *cid != '\0')) return 7;
    std::lock_guard<std::mutex> login(_login_mutex);
    if (open_space() == cid) return 0;
    (void)dl_tcu_sdk_uninit();
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        if (!BASE_CHECK(!_param.app_id.empty())) return 5;
        _param.app_id = std::string(cid) == "0" ? personal_app_id : enterprise_app_id;
        _param.cid = cid;
    }
    if (!take_user_limits()) return 5;
    const BrowserCode code = init_library();
    std::int32_t expected = 10;
    (void)base::util::get_app_setting_value_by_key("system_limit", "ent_expect_upload_task_count", expected);
    (void)dl_tcu_sdk_set_expect_task_count(expected);
    return code;
}

BrowserCode UploadSdkAdapter::set_ua(const std::string& user_agent) {
    std::lock_guard<std::mutex> lock(_state_mutex);
    _param.user_agent = user_agent;
    return 0;
}

BrowserCode UploadSdkAdapter::set_expect_task_count(int count) { return dl_tcu_sdk_set_expect_task_count(count); }

BrowserCode UploadSdkAdapter::set_cowork_upload_config(const char* json) {
    if (!BASE_CHECK(json != nullptr)) return 7;
    // The configuration names local folders: its text stays out of the log.
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "UploadSdkAdapter::set_cowork_upload_config config=<%zu bytes>",
                 std::string(json).size());
    return dl_tcu_sdk_set_cowork_upload_config(json);
}

BrowserCode UploadSdkAdapter::member_ship_change(int membership) {
    auto center = g_object_user_center.get();
    if (!BASE_CHECK(center)) return 5;
    TCUSDKTokenInfo token;
    (void)center->get_upload_file_max_size(&token.max_file_size);
    token.max_file_count = center->get_upload_file_max_count();
    token.max_channel_count = center->get_upload_max_channel_count();
    token.min_channel_count = center->get_upload_min_channel_count();
    token.membership_type = membership;
    return dl_tcu_sdk_set_new_token(token);
}

BrowserCode UploadSdkAdapter::refresh_upload_limit() {
    auto center = g_object_user_center.get();
    if (!BASE_CHECK(center)) return 5;
    return member_ship_change(center->get_membership_type());
}

BrowserCode UploadSdkAdapter::privilege_card_changed(base::PRIVILEGE_INFO) { return refresh_upload_limit(); }

BrowserCode UploadSdkAdapter::enterprise_type_change(int) { return refresh_upload_limit(); }

}  // namespace sdk
