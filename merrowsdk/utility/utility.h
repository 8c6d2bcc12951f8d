#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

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
class IPCOverlayIcon;
}  // namespace merrow

// The engine's service accessors, account readers and path helpers. No state; any thread.
namespace utility {
inline namespace engine {

// Empty before the engine's first start and after its last teardown.
boost::shared_ptr<merrow::WebUrlManager> get_web_url_manager();
boost::shared_ptr<base::http::HttpEngine> get_http_engine();
boost::shared_ptr<merrow::FileListManager> get_file_list_manager();
boost::shared_ptr<merrow::FileTransManager> get_file_trans_manager();
boost::shared_ptr<merrow::MerrowManager> get_merrow_manager();
boost::shared_ptr<setting::PersonalSettingManager> get_personal_setting_manager();
boost::shared_ptr<setting::AppSettingManager> get_app_setting_manager();
boost::shared_ptr<cloudbridge::CloudBridgeMgr> get_cloud_manager();
boost::shared_ptr<base::qlm::LibraryManager> get_library_manager();
boost::shared_ptr<merrow::SyncFileReportManager> get_file_report_manager();
boost::shared_ptr<merrow::IPCOverlayIcon> get_ipc_overlay_icon();

// Account readers, through the URL table.
int get_uk(std::int64_t& uk);
int get_cid(std::string& cid);
int get_membership_type();
bool get_work_card_paid();
bool get_appstore_flag();
int get_upload_file_max_size(std::int64_t* size);
void get_useragent_and_cookie(std::string& header, std::string& cookies);

// Path helpers.
int create_dir(const std::string& path);
int get_file_info(const std::string& path, std::int64_t& mtime, std::int64_t& size);
int get_file_type(const std::string& path, std::string& extension);
int get_non_collision_path(const std::string& path, int& counter, std::string& free_path);
bool is_workspace_file(const std::string& server_path);
bool is_workspace_root_dir(const std::string& server_path);
int is_workspace_used(bool& used);
int is_workspace_used_all_thread(bool& used);

}  // namespace engine
}  // namespace utility
