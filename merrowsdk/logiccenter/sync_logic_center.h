#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "merrowsdk/base/notify_center.h"
#include "base/safe_refcount_object.h"
#include "merrowsdk/merrow_sdk.h"

namespace base {
namespace http {
class HttpEngine;
}  // namespace http
namespace qlm {
class LibraryManager;
}  // namespace qlm
}  // namespace base
namespace cloudbridge {
class CloudBridgeMgr;
}  // namespace cloudbridge
namespace ohclouddisk {
class OhCloudDiskMgr;
}  // namespace ohclouddisk
namespace setting {
class AppSettingManager;
class PersonalSettingManager;
}  // namespace setting

namespace merrow {

class WebUrlManager;
class FileListManager;
class FileTransManager;
class MerrowManager;
class SyncFileReportManager;

// The engine's logic centre: builds and owns the managers, hands out copies of them, passes
// login, logout and common parameters on and turns client events into notifications. No lock
// of its own: the holder guards the pointer, each manager its own state. Managers that parts
// of the engine build elsewhere are handed in (adopt_*).
class SyncLogicCenter : public base::NotifyCenter, public boost::enable_shared_from_this<SyncLogicCenter> {
public:
    // 0; 7 without "app_cache_dir" or with it empty; 6 when a manager cannot be made.
    int initialize(const std::string& text);
    void uninitialize();
    // 0; 7 without "cid" or "user_cache_dir" (or with it empty).
    int init_internal_state(const std::string& text);
    int clear_internal_state() override;
    int set_common_param(const std::string& text);
    int notify_event(ClientEvent event, const std::string& text);

    void adopt_web_url_manager(boost::shared_ptr<WebUrlManager> manager) { _web_url_manager = std::move(manager); }
    void adopt_http_engine(boost::shared_ptr<base::http::HttpEngine> engine) { _http_engine = std::move(engine); }
    // A manager it replaces is stopped first: its timers and subscriptions go with it.
    void adopt_merrow_manager(boost::shared_ptr<MerrowManager> manager);

    boost::shared_ptr<WebUrlManager> get_web_url_manager() { return _web_url_manager; }
    boost::shared_ptr<base::http::HttpEngine> get_http_engine() { return _http_engine; }
    boost::shared_ptr<FileListManager> get_file_list_manager() { return _file_list_manager; }
    boost::shared_ptr<FileTransManager> get_file_trans_manager() { return _file_trans_manager; }
    boost::shared_ptr<MerrowManager> get_merrow_manager() { return _merrow_manager; }
    boost::shared_ptr<setting::PersonalSettingManager> get_personal_setting_manager() {
        return _personal_setting_manager;
    }
    boost::shared_ptr<cloudbridge::CloudBridgeMgr> get_cloud_bridge_manager() { return _cloud_bridge_manager; }
    boost::shared_ptr<base::qlm::LibraryManager> get_library_manager() { return _library_manager; }
    boost::shared_ptr<setting::AppSettingManager> get_app_setting_manager() { return _app_setting_manager; }
    boost::shared_ptr<SyncFileReportManager> get_file_report_manager() { return _file_report_manager; }
    boost::shared_ptr<ohclouddisk::OhCloudDiskMgr> get_oh_cloud_disk_manager() { return _oh_cloud_disk_manager; }
    const std::string& app_cache_dir() const { return _app_cache_dir; }
    const std::string& user_cache_dir() const { return _user_cache_dir; }

    // The process's holder of the one logic centre.
    static base::SafeRefcountObject<SyncLogicCenter>& holder();

private:
    boost::shared_ptr<WebUrlManager> _web_url_manager;
    boost::shared_ptr<base::http::HttpEngine> _http_engine;
    boost::shared_ptr<base::qlm::LibraryManager> _library_manager;
    boost::shared_ptr<setting::AppSettingManager> _app_setting_manager;
    boost::shared_ptr<setting::PersonalSettingManager> _personal_setting_manager;
    boost::shared_ptr<FileListManager> _file_list_manager;
    boost::shared_ptr<FileTransManager> _file_trans_manager;
    boost::shared_ptr<MerrowManager> _merrow_manager;
    boost::shared_ptr<SyncFileReportManager> _file_report_manager;
    boost::shared_ptr<cloudbridge::CloudBridgeMgr> _cloud_bridge_manager;
    boost::shared_ptr<ohclouddisk::OhCloudDiskMgr> _oh_cloud_disk_manager;
    std::string _app_cache_dir;
    std::string _user_cache_dir;
};

}  // namespace merrow
