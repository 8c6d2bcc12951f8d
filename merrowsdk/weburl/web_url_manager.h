#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

namespace merrow {

// The engine's URL table as its users see it. Every operation has a default that does
// nothing, so the class works as an empty table; the service's table overrides them.
class WebUrlManager : private boost::noncopyable {
public:
    virtual ~WebUrlManager() = default;
    virtual int initialize() { return 0; }
    virtual void uninitialize() {}
    virtual int init_internal_state(const std::string& /*login_json*/) { return 0; }
    virtual int clear_internal_state() { return 0; }
    virtual int get_common_param(std::string& /*out*/) { return 0; }
    virtual int set_common_param(const std::string& /*json*/) { return 0; }
    virtual std::string get_uk() { return std::string(); }
    virtual void set_uk(std::int64_t /*uk*/) {}
    virtual int get_user_agent(std::string& /*out*/) { return 0; }
    virtual int get_cookies(std::vector<std::string>& /*out*/) { return 0; }
    virtual int get_personal_cache_dir(std::string& /*out*/) { return 0; }
    virtual int get_mas_sync_overlay_icon_path(std::string& /*out*/) { return 0; }
    virtual int get_app_cfg_url(std::string& /*out*/) { return 0; }
    virtual int get_sync_head_revision_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_diff_revision_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_operate_record_url(int, int, int, std::string& /*out*/, int /*page*/, int /*num*/) {
        return 0;
    }
    virtual int get_sync_query_flow_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_query_use_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_file_version_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_fingerprint_check_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_full_check_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_sync_batch_download_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_ent_sync_list_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int set_vip_flag(int /*flag*/) { return 0; }
    virtual int get_vip_flag() { return 0; }
    virtual int set_work_paid_flag(bool /*paid*/) { return 0; }
    virtual bool get_work_paid_flag() { return false; }
    virtual bool get_appstore_flag() { return false; }
    virtual int set_max_upload_file_size(std::int64_t /*bytes*/) { return 0; }
    virtual std::int64_t get_max_upload_file_size() { return 0; }
    virtual int get_sync_incre_download_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int set_cid(const std::string& /*cid*/) { return 0; }
    virtual int get_set_sync_dirs_url(int, int, int, std::string& /*out*/) { return 0; }
    virtual int get_add_already_log(int, int, int, std::string& /*out*/) { return 0; }
    virtual std::string get_cid() { return std::string(); }
    virtual int get_client_type() { return 0; }
    virtual std::string get_deviceid() { return std::string(); }
    virtual std::string get_device_addr() { return std::string(); }
    virtual std::int64_t get_uid() { return 0; }
};

}  // namespace merrow
