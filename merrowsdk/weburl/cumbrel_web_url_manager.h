#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>

#include "merrowsdk/weburl/web_url_manager.h"

namespace merrow {

// The engine's service table: roots, common query, HTTPS fall-back and the signed-in
// account. One lock guards every field: the host writes configuration and login on its
// thread while request processors read URLs on the network loop.
class CumbrelWebUrlManager : public WebUrlManager, public boost::enable_shared_from_this<CumbrelWebUrlManager> {
public:
    CumbrelWebUrlManager();

    int initialize() override;
    void uninitialize() override;
    int init_internal_state(const std::string& login_json) override;
    int clear_internal_state() override;
    int get_common_param(std::string& out) override;
    int set_common_param(const std::string& json) override;
    std::string get_uk() override;
    void set_uk(std::int64_t uk) override;
    int get_user_agent(std::string& out) override;
    int get_cookies(std::vector<std::string>& out) override;
    int get_personal_cache_dir(std::string& out) override;
    int get_mas_sync_overlay_icon_path(std::string& out) override;
    int get_app_cfg_url(std::string& out) override;
    int get_sync_head_revision_url(int retry, int status, int code, std::string& out) override;
    int get_sync_diff_revision_url(int retry, int status, int code, std::string& out) override;
    int get_sync_operate_record_url(int retry, int status, int code, std::string& out, int page, int num) override;
    int get_sync_query_flow_url(int retry, int status, int code, std::string& out) override;
    int get_sync_query_use_url(int retry, int status, int code, std::string& out) override;
    int get_sync_file_version_url(int retry, int status, int code, std::string& out) override;
    int get_sync_fingerprint_check_url(int retry, int status, int code, std::string& out) override;
    int get_sync_full_check_url(int retry, int status, int code, std::string& out) override;
    int get_sync_batch_download_url(int retry, int status, int code, std::string& out) override;
    int set_vip_flag(int flag) override;
    int get_vip_flag() override;
    int set_work_paid_flag(bool paid) override;
    bool get_work_paid_flag() override;
    bool get_appstore_flag() override;
    int set_max_upload_file_size(std::int64_t bytes) override;
    std::int64_t get_max_upload_file_size() override;
    int get_sync_incre_download_url(int retry, int status, int code, std::string& out) override;
    std::int64_t get_uid() override;
#if defined(MERROW_EDITION_ENTERPRISE)
    int get_ent_sync_list_url(int retry, int status, int code, std::string& out) override;
    int set_cid(const std::string& cid) override;
    int get_set_sync_dirs_url(int retry, int status, int code, std::string& out) override;
    int get_add_already_log(int retry, int status, int code, std::string& out) override;
    std::string get_cid() override;
    int get_client_type() override;
    std::string get_deviceid() override;
    std::string get_device_addr() override;
#endif

    int init_param();
    int decrypt_sign_key(const std::string& enciphered, std::string& out);
    int register_http_task_complete();
    int unregister_http_task_complete();
    int weburlmanager_network_task_complete(int status, int code, const std::string& url);
    bool is_using_https(int retry, int status, int code);
    bool is_need_rollback_https(int retry, int status, int code);
    int get_random_id(std::string& out);
    int get_tmstoken(std::string& out);
    std::int64_t get_current_sys_time();

    // The login token, for the cookie protection of plain-http requests.
    std::string get_login_token();
    int get_rollback_count();
    bool is_rollback_active();

private:
    // Which root a getter takes: the secure one, or the plain one by switch or fall-back.
    enum class Root { secure, plain_by_switch, plain_by_fallback };
    Root choose_root(int retry, int status, int code);
    // Steps common to every getter: the common query, the root, the path, "&" and the query.
    int build_url(int retry, int status, int code, const char* format, std::string& out);
    int build_url(int retry, int status, int code, const std::string& path, std::string& out);
    bool holds_credentials_locked() const;

    mutable std::recursive_mutex _lock;
    std::string _uk;
    std::string _personal_cache_dir;
    std::string _overlay_icon_path;
    std::vector<std::string> _cookies;
    std::string _channel;
    std::string _user_agent;
    std::string _device_id;
    std::string _client_unique_id;
    std::string _client_version;
    std::uint32_t _client_type = 0;
    std::string _sign_key;
    std::string _login_token;
    std::string _common_query;
    std::int32_t _proxy_type = 0;
    std::int32_t _proxy_port = 0;
    std::int32_t _vip_flag = 0;
    std::int32_t _vip_level = 0;
    bool _work_paid = false;
    std::int64_t _max_upload_size = 0;
    std::string _proxy_host;
    std::string _proxy_user;
    std::string _proxy_password;
    std::string _plain_root;
    std::string _secure_root;
    const std::string _app_id;
    bool _rollback_active = false;
    std::int64_t _rollback_start = 0;
    std::int32_t _rollback_count = 0;
    std::int64_t _uid = 0;
    std::string _cid;
    std::string _device_addr;
    bool _appstore = false;
};

}  // namespace merrow
