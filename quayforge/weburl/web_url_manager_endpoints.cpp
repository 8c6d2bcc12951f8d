// The frame shared by the URL getters, and the getters themselves.
#include <cstring>

#include <boost/thread/lock_guard.hpp>

#include "base/util/digest.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_encoding.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/weburl/weburl_log.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

// Fills "%s", "%d" and "%u" in order with already formatted values.
std::string fill(const char* format, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (std::strncmp(p, "%lld", 4) == 0) {
            if (next < values.size()) out += values[next];
            ++next;
            p += 3;
        } else if (std::strncmp(p, "%I64d", 5) == 0) {
            if (next < values.size()) out += values[next];
            ++next;
            p += 4;
        } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd' || p[1] == 'u')) {
            if (next < values.size()) out += values[next];
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string num(int32_t value) { return std::to_string(value); }
std::string unum(int32_t value) { return std::to_string(static_cast<uint32_t>(value)); }

}  // namespace

BrowserCode WebUrlManager::build_endpoint_url(const EndpointEntry& entry, const std::string& space_id,
                                              const std::vector<std::string>& args, std::string& out,
                                              int32_t retries, int32_t status, int32_t code,
                                              const std::string& extra) {
    const bool root_first = (entry.flags & kRootFirst) != 0;
    std::string query;
    bool query_ok = true;
    if (!root_first) {
        if (!WEBURL_CHECK(get_common_param(query) == 0)) return 5;
        if (entry.flags & kNeedsToken) {
            std::string token;
            if (!WEBURL_CHECK(get_tmstoken(token) == 0)) return 5;
        }
    }
    std::string root;
    if (entry.flags & kSettingRoot) {
        root = entry.root == RootKind::pass ? get_pass_root() : get_cumbrel_root();
    } else if (entry.flags & (kHttpsRoot | kHttpRoot)) {
        const bool https = (entry.flags & kHttpsRoot) != 0;
        boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
        root = https ? web_root_https_ : web_root_http_;
    } else {
        const BrowserCode picked = pick_root(entry.root, retries, status, code, root);
        if (picked != 0) return picked;
    }
    if ((entry.flags & kRootTested) && !WEBURL_CHECK(!root.empty())) return 5;
    bool enterprise = false;
    switch (entry.space) {
        case SpaceRule::personal_only: break;
        case SpaceRule::enterprise_when_not_zero: enterprise = space_id != "0"; break;
        case SpaceRule::unsupported_when_not_zero:
            if (space_id != "0") return 8;
            break;
        case SpaceRule::enterprise_always: enterprise = true; break;
    }
    std::vector<std::string> values{root};
    if (enterprise) {
        Lock lock(fields_mutex_);
        values.push_back(enterprise_app_id_);
        values.push_back(space_id);
    }
    values.insert(values.end(), args.begin(), args.end());
    const char* format = enterprise ? entry.enterprise_format : entry.personal_format;
    if (!WEBURL_CHECK(format != nullptr)) return 8;
    std::string url = fill(format, values) + extra;
    const SuffixRule suffix = enterprise ? entry.enterprise_suffix : entry.suffix;
    if (root_first && suffix != SuffixRule::no_query) {
        out = url;
        query_ok = get_common_param(query) == 0;
        if (!query_ok && !(entry.flags & kQueryIgnored)) {
            WEBURL_CHECK(false);
            return 5;
        }
    }
    if (!query.empty() && suffix != SuffixRule::no_query) {
        if (suffix == SuffixRule::amp_query) url += '&';
        if (suffix == SuffixRule::question_query) url += '?';
        url += query;
    }
    if (entry.flags & (kTrailingLogid | kTrailingLogidIfAny)) {
        std::string logid;
        (void)get_random_id(logid);
        if (!logid.empty() || (entry.flags & kTrailingLogid)) url += "&logid=" + logid;
    }
    if (entry.flags & kTrailingDeviceId) {
        std::string device;
        (void)get_device_id(device, true);
        if (!device.empty()) url += (url.back() == '?' ? "deviceid=" : "&deviceid=") + device;
    }
    out = url;
    return 0;
}

namespace {

const EndpointEntry& row(const char* getter) { return *find_endpoint(getter); }

}  // namespace

BrowserCode WebUrlManager::get_file_list_url(const std::string& cid, const std::string& dir, int32_t page,
                                             int32_t num_per_page, std::string& out, int32_t retries,
                                             int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    return build_endpoint_url(row("get_file_list_url"), cid,
                              {base::util::url_encode(dir), num(page), num(num_per_page)}, out, retries, status,
                              code);
}

BrowserCode WebUrlManager::get_folder_list_url(const std::string& cid, const std::string& dir, int32_t page,
                                               int32_t num_per_page, std::string& out, int32_t retries,
                                               int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    return build_endpoint_url(row("get_folder_list_url"), cid,
                              {base::util::url_encode(dir), num(page), num(num_per_page)}, out, retries, status,
                              code);
}

BrowserCode WebUrlManager::get_category_list_url(const std::string& cid, const std::string& parent_path,
                                                 int32_t page, int32_t num_per_page, std::string& out,
                                                 int32_t retries, int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    std::string url;
    const BrowserCode answer = build_endpoint_url(row("get_category_list_url"), cid, {num(page), num(num_per_page)},
                                                  url, retries, status, code);
    if (answer != 0) return answer;
    if (!parent_path.empty()) url += "&parent_path=" + base::util::url_encode(parent_path);
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_tag_list_url(const std::string& cid, int32_t page, int32_t num_per_page,
                                            int32_t tag_id, std::string& out, int32_t retries, int32_t status,
                                            int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    return build_endpoint_url(row("get_tag_list_url"), cid, {num(page), num(num_per_page), num(tag_id)}, out,
                              retries, status, code);
}

BrowserCode WebUrlManager::get_file_list_by_category_url(const std::string& cid, const std::string& category,
                                                         int32_t page, int32_t num_per_page, std::string& out,
                                                         int32_t retries, int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    if (category == "[1]") {
        std::string url;
        const BrowserCode answer = build_endpoint_url(row("get_file_list_by_category_v2_url"), cid,
                                                      {unum(page), unum(num_per_page)}, url, retries, status, code);
        if (answer != 0) return answer;
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "use v2 api to get category list");
        out = url;
        return 0;
    }
    return build_endpoint_url(row("get_file_list_by_category_url"), cid, {category, unum(page), unum(num_per_page)},
                              out, retries, status, code);
}

BrowserCode WebUrlManager::get_file_list_group_url(const std::string& cid, int32_t start, int32_t limit,
                                                   std::string& out, int32_t retries, int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    return build_endpoint_url(row("get_file_list_group_url"), cid, {num(start), num(limit)}, out, retries, status,
                              code);
}

BrowserCode WebUrlManager::get_file_metas_url(std::string& out, int32_t retries, int32_t status, int32_t code) {
    return build_endpoint_url(row("get_file_metas_url"), "0", {}, out, retries, status, code);
}

BrowserCode WebUrlManager::get_enterprise_batch_file_metas_url(std::string& out, int32_t retries, int32_t status,
                                                               int32_t code) {
    return build_endpoint_url(row("get_enterprise_batch_file_metas_url"), get_cid(), {}, out, retries, status, code);
}

BrowserCode WebUrlManager::get_persion_file_diff_full_data_key_url(std::string& out, int32_t retries,
                                                                   int32_t status, int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return build_endpoint_url(row("get_persion_file_diff_full_data_key_url"), "0", {app_id}, out, retries, status,
                              code);
}

namespace {

const char* async_flag(bool async) { return async ? "&async=2" : ""; }

}  // namespace

#define WEBURL_GETTER(name, space, ...) \
    build_endpoint_url(row(#name), space, {__VA_ARGS__}, out, retries, status, code)

BrowserCode WebUrlManager::get_file_create_url(int32_t retries, int32_t status, int32_t code, std::string cid,
                                               std::string& out) {
    return WEBURL_GETTER(get_file_create_url, cid);
}

BrowserCode WebUrlManager::get_file_delete_url(int32_t retries, int32_t status, int32_t code, std::string cid,
                                               std::string& out) {
    return WEBURL_GETTER(get_file_delete_url, cid);
}

BrowserCode WebUrlManager::get_file_rename_url(int32_t retries, int32_t status, int32_t code, bool async,
                                               std::string cid, std::string& out) {
    return build_endpoint_url(row("get_file_rename_url"), cid, {}, out, retries, status, code, async_flag(async));
}

BrowserCode WebUrlManager::get_file_move_url(int32_t retries, int32_t status, int32_t code, bool async,
                                             std::string cid, std::string& out) {
    return build_endpoint_url(row("get_file_move_url"), cid, {}, out, retries, status, code, async_flag(async));
}

BrowserCode WebUrlManager::get_file_copy_url(int32_t retries, int32_t status, int32_t code, bool async,
                                             std::string& out) {
    return build_endpoint_url(row("get_file_copy_url"), "0", {}, out, retries, status, code, async_flag(async));
}

BrowserCode WebUrlManager::get_task_query_url(int32_t retries, int32_t status, int32_t code, const std::string& cid,
                                              const std::string& task_id, std::string& out) {
    // The enterprise form takes the task id before its app id and space id.
    if (cid != "0") {
        std::string enterprise;
        {
            boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
            enterprise = enterprise_app_id_;
        }
        EndpointEntry entry = row("get_task_query_url");
        entry.space = SpaceRule::personal_only;
        entry.personal_format = entry.enterprise_format;
        return build_endpoint_url(entry, cid, {task_id, enterprise, cid}, out, retries, status, code);
    }
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_task_query_url, cid, task_id, app_id);
}

BrowserCode WebUrlManager::get_add_file_record_url(std::string& out, int32_t retries, int32_t status, int32_t code) {
    return WEBURL_GETTER(get_add_file_record_url, get_cid());
}

BrowserCode WebUrlManager::get_permit_list(int32_t retries, int32_t status, int32_t code, std::string cid,
                                           std::string& out) {
    return WEBURL_GETTER(get_permit_list, "0", cid);
}

BrowserCode WebUrlManager::get_system_dir_permit_list(int32_t retries, int32_t status, int32_t code, std::string cid,
                                                      std::string& out) {
    return WEBURL_GETTER(get_system_dir_permit_list, cid);
}

BrowserCode WebUrlManager::get_enterprise_file_permit_conflict_info_url(std::string& out) {
    return build_endpoint_url(row("get_enterprise_file_permit_conflict_info_url"), "0", {get_cid()}, out, 0, 200, 0);
}

#define WEBURL_WORKSPACE(name)                                                                        \
    BrowserCode WebUrlManager::name(int32_t retries, int32_t status, int32_t code, std::string& out) { \
        return WEBURL_GETTER(name, "0");                                                              \
    }
WEBURL_WORKSPACE(get_work_space_head_revision_url)
WEBURL_WORKSPACE(get_work_space_fingerprint_check_url)
WEBURL_WORKSPACE(get_work_space_batch_download_url)
WEBURL_WORKSPACE(get_work_space_full_check_url)
WEBURL_WORKSPACE(get_work_space_diff_revision_url)
WEBURL_WORKSPACE(get_work_space_query_flow_url)
WEBURL_WORKSPACE(get_work_space_query_use_url)
WEBURL_WORKSPACE(get_work_space_file_version_url)
WEBURL_WORKSPACE(get_work_space_file_diff_url)
#undef WEBURL_WORKSPACE

BrowserCode WebUrlManager::get_work_space_operate_record_url(int32_t retries, int32_t status, int32_t code,
                                                             std::string& out) {
    std::string token;
    if (get_tmstoken(token) != 0) {
        WEBURL_CHECK(false);
        return 5;
    }
    return WEBURL_GETTER(get_work_space_operate_record_url, "0", token);
}


BrowserCode WebUrlManager::get_locate_upload_url(std::string& out, int32_t retries, int32_t status, int32_t code) {
    const std::string cid = get_cid();
    std::string query;
    if (!WEBURL_CHECK(get_common_param(query) == 0)) return 5;
    if (!WEBURL_CHECK(!cid.empty())) return 5;
    if (cid != "0") {
        // The enterprise form names the space after the fixed values.
        EndpointEntry entry = row("get_locate_upload_url");
        entry.space = SpaceRule::personal_only;
        entry.personal_format = entry.enterprise_format;
        std::string enterprise;
        {
            boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
            enterprise = enterprise_app_id_;
        }
        return build_endpoint_url(entry, "0", {enterprise, "0", cid}, out, retries, status, code);
    }
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_locate_upload_url, cid, app_id, "0");
}

BrowserCode WebUrlManager::get_zdx_upload_server(std::string& out) {
    boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
    out = zdx_upload_server_;
    return 0;
}

BrowserCode WebUrlManager::get_precreate_url(std::string& out, int32_t retries, int32_t status, int32_t code,
                                             const std::string& cid) {
    return WEBURL_GETTER(get_precreate_url, cid);
}

BrowserCode WebUrlManager::get_partlist_url(std::string& out, int32_t retries, int32_t status, int32_t code,
                                            const std::string& cid) {
    return WEBURL_GETTER(get_partlist_url, cid);
}

BrowserCode WebUrlManager::get_commit_url(std::string& out, int32_t retries, int32_t status, int32_t code,
                                          const std::string& cid) {
    return WEBURL_GETTER(get_commit_url, cid);
}

BrowserCode WebUrlManager::get_commit_inc_url(std::string& out, int32_t retries, int32_t status, int32_t code) {
    return WEBURL_GETTER(get_commit_inc_url, "0");
}

BrowserCode WebUrlManager::get_superfile2_upload_address_url(const std::string& server, const std::string& path,
                                                             const std::string& upload_id, int32_t partseq,
                                                             int64_t partoffset, bool resume, std::string& out) {
    if (!WEBURL_CHECK(!server.empty())) return 7;
    if (!WEBURL_CHECK(!path.empty())) return 7;
    if (!WEBURL_CHECK(!upload_id.empty())) return 7;
    const std::string cid = get_cid();
    if (!WEBURL_CHECK(!cid.empty())) return 5;
    const EndpointEntry& entry = row("get_superfile2_upload_address_url");
    std::string app_id;
    if (cid == "0") {
        (void)get_app_id(app_id);
    } else {
        boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
        app_id = enterprise_app_id_;
    }
    std::vector<std::string> values{server, app_id, base::util::url_encode(path), base::util::url_encode(upload_id),
                                    num(partseq), std::to_string(partoffset)};
    if (cid != "0") values.push_back(cid);
    std::string url = fill(cid == "0" ? entry.personal_format : entry.enterprise_format, values);
    if (resume) url += "&x-enable-resume=1";
    std::string query;
    if (get_common_param(query) != 0) {
        WEBURL_CHECK(false);
        out = url;
        return 5;
    }
    if (!query.empty()) url += "&" + query;
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_file_download_address_url(const std::string& path, std::string& out) {
    if (!WEBURL_CHECK(!path.empty())) return 7;
    std::string root;
    const BrowserCode picked = pick_root(RootKind::zdx, 0, 200, 0, root);
    if (picked != 0) return picked;
    const std::string cid = get_cid();
    if (!WEBURL_CHECK(!cid.empty())) return 5;
    const EndpointEntry& entry = row("get_file_download_address_url");
    // The peer-assisted download mode comes from the kernel's engine settings, not present here.
    const std::string mode = num(0);
    if (cid == "0") {
        std::string app_id;
        (void)get_app_id(app_id);
        out = fill(entry.personal_format, {root, app_id, base::util::url_encode(path), mode});
    } else {
        std::string enterprise;
        {
            boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
            enterprise = enterprise_app_id_;
        }
        out = fill(entry.enterprise_format, {root, enterprise, base::util::url_encode(path), cid, mode});
    }
    return 0;
}

BrowserCode WebUrlManager::get_share_download_url(uint32_t start, uint32_t limit, std::string& out, int32_t retries,
                                                  int32_t status, int32_t code) {
    if (limit == 0) return WEBURL_GETTER(get_share_download_unpaged_url, "0");
    return WEBURL_GETTER(get_share_download_url, "0", std::to_string(start), std::to_string(limit));
}

BrowserCode WebUrlManager::get_torrent_detect_url(int32_t retries, int32_t status, int32_t code, std::string& out) {
    std::string app_id;
    (void)get_app_id(app_id);
    std::string url;
    const BrowserCode answer = build_endpoint_url(row("get_torrent_detect_url"), "0", {app_id}, url, retries, status,
                                                  code);
    if (answer != 0) return answer;
    std::string logid;
    (void)get_random_id(logid);
    out = url + "&logid=" + logid;
    return 0;
}

BrowserCode WebUrlManager::get_p2p_cms_check_url(int32_t retries, int32_t status, int32_t code,
                                                 const std::string& path, std::string& out) {
    std::string root;
    const BrowserCode picked = pick_root(RootKind::web, retries, status, code, root);
    if (picked != 0) return picked;
    if (!WEBURL_CHECK(!root.empty())) return 5;
    // The engine's version replaces the kept one; without the engine front it stays, crash count 0.
    std::uint32_t crashes = 0;
    if (auto engine = g_object_lirra_p2p_manager.get()) {
        const std::string reported = engine->lirrap2p_get_sdk_version();
        boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
        p2p_version_ = reported;
        crashes = engine->lirrap2p_get_p2p_crash_count();
    }
    std::string version;
    {
        boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
        version = p2p_version_;
    }
    std::string url = fill(row("get_p2p_cms_check_url").personal_format,
                           {root, base::util::url_encode(path), version, num(static_cast<int32_t>(crashes))});
    if (retries > 0) url += "&wp_retry_num=" + num(retries);
    const std::string cid = get_cid();
    if (cid != "0") url += "&cid=" + cid;
    out = url;
    return 0;
}

BrowserCode WebUrlManager::get_thumbnail_url(const std::string& path, uint32_t width, uint32_t height,
                                             uint32_t quality, std::string& out) {
    std::string query;
    if (!WEBURL_CHECK(get_common_param(query) == 0)) return 5;
    std::string root;
    base::util::get_app_setting_value_by_key("url", "zdx_thumbnail_root_path", root, true);
    if (!WEBURL_CHECK(!root.empty())) return 5;
    std::string app_id;
    (void)get_app_id(app_id);
    std::string url = fill(row("get_thumbnail_url").personal_format,
                           {root, app_id, base::util::url_encode(path), std::to_string(quality),
                            std::to_string(height), std::to_string(width)});
    if (!query.empty()) url += "&" + query;
    out = url;
    return 0;
}


// Device service: the client app id and the login token digest follow the path.
#define WEBURL_DEVICE(name)                                                                           \
    BrowserCode WebUrlManager::name(std::string& out, int32_t retries, int32_t status, int32_t code) { \
        std::string app_id, token;                                                                    \
        (void)get_app_id(app_id);                                                                     \
        get_tmstoken_quiet(token);                                                                    \
        return WEBURL_GETTER(name, "0", app_id, token);                                               \
    }
WEBURL_DEVICE(get_device_version_url)
WEBURL_DEVICE(get_device_list_url)
WEBURL_DEVICE(get_device_modify_url)
WEBURL_DEVICE(get_device_message_push_url)
WEBURL_DEVICE(get_device_online_report_url)
WEBURL_DEVICE(get_device_channel_report_url)
WEBURL_DEVICE(get_device_channel_set_switch_url)
WEBURL_DEVICE(get_device_cmd_delete_url)
WEBURL_DEVICE(get_device_cmd_fetch_url)
WEBURL_DEVICE(get_device_cmd_pause_url)
WEBURL_DEVICE(get_device_cmd_publish_url)
WEBURL_DEVICE(get_device_cmd_resume_url)
WEBURL_DEVICE(get_device_task_report_url)
WEBURL_DEVICE(get_device_task_list_url)
WEBURL_DEVICE(get_device_task_list_by_time_url)
#undef WEBURL_DEVICE

BrowserCode WebUrlManager::get_device_register_url(int32_t type, std::string& out, int32_t retries, int32_t status,
                                                   int32_t code) {
    return WEBURL_GETTER(get_device_register_url, "0", num(type));
}

BrowserCode WebUrlManager::get_device_bind_url(std::string& out, const std::string& method, int32_t retries,
                                               int32_t status, int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_device_bind_url, "0", method, app_id);
}

BrowserCode WebUrlManager::get_cumbrel_dcs_url(std::string& out, const std::string& resource,
                                               const std::string& method) {
    return build_endpoint_url(row("get_cumbrel_dcs_url"), "0", {resource, method}, out, 0, 200, 0);
}

BrowserCode WebUrlManager::get_device_collaborativepush_url(std::string& out, int32_t retries, int32_t status,
                                                            int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_device_collaborativepush_url, "0", app_id);
}

#define WEBURL_CODES_FIRST(name)                                                                      \
    BrowserCode WebUrlManager::name(int32_t retries, int32_t status, int32_t code, std::string& out) { \
        return WEBURL_GETTER(name, "0");                                                              \
    }
WEBURL_CODES_FIRST(get_check_device_status_url)
WEBURL_CODES_FIRST(get_check_device_scene_status_url)
WEBURL_CODES_FIRST(get_verify_usb_info_url)
WEBURL_CODES_FIRST(get_usb_check_info_url)
WEBURL_CODES_FIRST(upload_usb_info_url)
#undef WEBURL_CODES_FIRST

#define WEBURL_OUT_FIRST(name)                                                                        \
    BrowserCode WebUrlManager::name(std::string& out, int32_t retries, int32_t status, int32_t code) { \
        return WEBURL_GETTER(name, "0");                                                              \
    }
WEBURL_OUT_FIRST(get_browser_register_url)
WEBURL_OUT_FIRST(get_browser_download_url)
WEBURL_OUT_FIRST(get_browser_quick_login_url)
WEBURL_OUT_FIRST(get_browser_auth_url)
WEBURL_OUT_FIRST(get_browser_drev_token_url)
#undef WEBURL_OUT_FIRST

void WebUrlManager::get_tmstoken_quiet(std::string& out) {
    boost::lock_guard<boost::recursive_mutex> lock(fields_mutex_);
    if (!tmuss_.empty()) out = base::util::md5(tmuss_);
}

}  // namespace weburl
