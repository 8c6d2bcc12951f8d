#include "merrowsdk/utility/utility.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "base/util/strict_decimal.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/weburl/web_url_manager.h"

namespace utility {
inline namespace engine {
namespace {

boost::shared_ptr<merrow::SyncLogicCenter> logic_center() {
    return merrow::SyncLogicCenter::holder().get();
}

template <typename Getter>
auto ask_center(Getter getter) -> decltype(getter(*logic_center())) {
    const auto center = logic_center();
    if (!center) {
        return decltype(getter(*center))();
    }
    return getter(*center);
}

}  // namespace

boost::shared_ptr<merrow::WebUrlManager> get_web_url_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_web_url_manager(); });
}
boost::shared_ptr<base::http::HttpEngine> get_http_engine() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_http_engine(); });
}
boost::shared_ptr<merrow::FileListManager> get_file_list_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_file_list_manager(); });
}
boost::shared_ptr<merrow::FileTransManager> get_file_trans_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_file_trans_manager(); });
}
boost::shared_ptr<merrow::MerrowManager> get_merrow_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_merrow_manager(); });
}
boost::shared_ptr<setting::PersonalSettingManager> get_personal_setting_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_personal_setting_manager(); });
}
boost::shared_ptr<setting::AppSettingManager> get_app_setting_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_app_setting_manager(); });
}
boost::shared_ptr<cloudbridge::CloudBridgeMgr> get_cloud_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_cloud_bridge_manager(); });
}
boost::shared_ptr<base::qlm::LibraryManager> get_library_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_library_manager(); });
}
boost::shared_ptr<merrow::SyncFileReportManager> get_file_report_manager() {
    return ask_center([](merrow::SyncLogicCenter& c) { return c.get_file_report_manager(); });
}

boost::shared_ptr<merrow::IPCOverlayIcon> get_ipc_overlay_icon() {
    const auto manager = get_merrow_manager();
    if (!manager) {
        return boost::shared_ptr<merrow::IPCOverlayIcon>();
    }
    return manager->get_ipc_overlay_icon();
}

int get_uk(std::int64_t& uk) {
    const auto table = get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return 5;
    }
    std::int64_t value = 0;
    std::string why;
    if (!base::util::parse_strict_decimal(table->get_uk(), value, why)) {
        return 1;
    }
    uk = value;
    return 0;
}

int get_cid(std::string& cid) {
    const auto table = get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return 5;
    }
    cid = table->get_cid();
    return 0;
}

int get_membership_type() {
    const auto table = get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return 0;
    }
    return table->get_vip_flag();
}

bool get_work_card_paid() {
    const auto table = get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return false;
    }
    return table->get_work_paid_flag();
}

bool get_appstore_flag() {
    const auto table = get_web_url_manager();
    return table ? table->get_appstore_flag() : false;
}

int get_upload_file_max_size(std::int64_t* size) {
    if (!MERROW_CHECK(size != nullptr)) {
        return 8;
    }
    const auto table = get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return 5;
    }
    *size = table->get_max_upload_file_size();
    return 0;
}

void get_useragent_and_cookie(std::string& header, std::string& cookies) {
    const auto table = get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return;
    }
    std::string agent;
    table->get_user_agent(agent);
    header = "User-Agent: " + agent;
    std::vector<std::string> list;
    table->get_cookies(list);
    base::util::cookie_add_domain(list, cookies);
}

int create_dir(const std::string& path) {
    if (path.empty()) {
        return 7;
    }
    try {
        if (base::platform::is_local_file_exists(path)) {
            return 0;
        }
        const auto slash = path.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        if (!parent.empty() && create_dir(parent) != 0) {
            return 1;
        }
        return base::platform::create_directories(path) ? 0 : 1;
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "utility::create_dir exception[%s]", error.what());
        return 1;
    }
}

int get_file_info(const std::string& path, std::int64_t& mtime, std::int64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        internal_log(SDK_LOG_ERROR, "get_file_info stat %s failed with errno %d", path.c_str(), errno);
        return 1;
    }
    mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
    return 0;
}

int get_file_type(const std::string& path, std::string& extension) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (!name.empty() && dot != std::string::npos) {
        extension = name.substr(dot + 1);
    }
    return 0;
}

int get_non_collision_path(const std::string& path, int& counter, std::string& free_path) {
    if (!MERROW_CHECK(!path.empty())) {
        return 7;
    }
    std::string ext;
    get_file_type(path, ext);
    if (!ext.empty()) {
        ext = "." + ext;
    }
    const std::string stem = path.substr(0, path.size() - ext.size());
    auto suffix_of = [](int n) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "(%d)", n);
        return std::string(buffer);
    };
    std::string suffix = counter > 0 ? suffix_of(counter) : std::string();
    std::string candidate;
    try {
        while (true) {
            candidate = stem + suffix + ext;
            if (counter == INT_MAX) {
                break;
            }
            ++counter;
            suffix = suffix_of(counter);
            if (!base::platform::is_local_file_exists(candidate)) {
                break;
            }
            if (counter == INT_MAX) {
                break;
            }
        }
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "get_non_collision_path exception[%s]", error.what());
    }
    if (counter == INT_MAX) {
        MERROW_ASSERT_FAIL();
        return 1;
    }
    free_path = candidate;
    return 0;
}

bool is_workspace_root_dir(const std::string& server_path) {
    return base::util::to_lower_utf8(server_path) == "/_zdx_.workspace";
}

bool is_workspace_file(const std::string& server_path) {
    if (server_path.empty()) {
        return false;
    }
    const std::string lower = base::util::to_lower_utf8(server_path);
    if (is_workspace_root_dir(lower)) {
        return true;
    }
    return lower.size() >= 17 && lower.compare(0, 17, "/_zdx_.workspace/") == 0;
}

int is_workspace_used(bool& used) {
    used = false;
    bool value = false;
    const int code = base::util::get_personal_setting_value_by_key("GeneralSetting", "workspace_used", value);
    if (code == 0) {
        used = value;
    }
    return code;
}

int is_workspace_used_all_thread(bool& used) {
    if (const auto manager = get_merrow_manager()) {
        manager->get_use_status(used);
    }
    return 0;
}

}  // namespace engine
}  // namespace utility
