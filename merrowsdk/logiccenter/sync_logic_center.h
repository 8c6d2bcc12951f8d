#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "base/safe_refcount_object.h"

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

// The engine's logic centre: owns the shared managers and hands out copies of them. This
// creates the URL table and the HTTP engine first; the sync managers are handed in by the
// parts of the engine that build them (adopt_*).
class SyncLogicCenter : public boost::enable_shared_from_this<SyncLogicCenter> {
public:
    int initialize(const char* text);
    void uninitialize();

    void adopt_web_url_manager(boost::shared_ptr<WebUrlManager> manager) { _web_url_manager = std::move(manager); }
    void adopt_merrow_manager(boost::shared_ptr<MerrowManager> manager) { _merrow_manager = std::move(manager); }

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

    // The process's holder of the one logic centre (initialize hands the start text on).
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
};

}  // namespace merrow
