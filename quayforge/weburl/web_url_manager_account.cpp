// Getters of the account, configuration, search, share-link and co-work families.
#include <ctime>
#include <exception>
#include <memory>

#include <boost/thread/lock_guard.hpp>

#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_encoding.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/weburl/weburl_log.h"

namespace weburl {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

const EndpointEntry& row(const char* getter) { return *find_endpoint(getter); }
std::string num(int64_t value) { return std::to_string(value); }

// The personal space's getters test the current space id before anything else.
#define WEBURL_NEEDS_SPACE() \
    if (!WEBURL_CHECK(!get_cid().empty())) return 5

}  // namespace

#define WEBURL_GETTER(name, space, ...) \
    build_endpoint_url(row(#name), space, {__VA_ARGS__}, out, retries, status, code)

BrowserCode WebUrlManager::get_file_diff_url(const std::string& cid, std::string& out, int32_t retries,
                                             int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    std::string extra;
    if (cid == "0") {
        // The device name belongs to the device registry; only the device id is known here.
        std::string device;
        (void)get_device_id(device, true);
        if (!device.empty()) extra = "&deviceid=" + device;
    }
    return build_endpoint_url(row("get_file_diff_url"), cid, {}, out, retries, status, code, extra);
}

BrowserCode WebUrlManager::get_persion_file_diff_count_check_url(std::string& out, int32_t retries, int32_t status,
                                                                 int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_persion_file_diff_count_check_url, "0", app_id);
}

BrowserCode WebUrlManager::get_knowledge_checkdir_url(int32_t retries, int32_t status, int32_t code,
                                                      std::string& out) {
    try {
        return WEBURL_GETTER(get_knowledge_checkdir_url, "0");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_knowledge_checkdir_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_knowledge_sublist_url(int32_t retries, int32_t status, int32_t code, int32_t size,
                                                     const std::string& cursor, std::string& out) {
    try {
        return WEBURL_GETTER(get_knowledge_sublist_url, "0", num(size), cursor);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_knowledge_sublist_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_membership_query_url(std::string& out) {
    return build_endpoint_url(row("get_membership_query_url"), "0", {}, out, 0, 200, 0);
}

BrowserCode WebUrlManager::get_quota_query_url(std::string& out) {
    WEBURL_NEEDS_SPACE();
    return build_endpoint_url(row("get_quota_query_url"), get_cid(), {}, out, 0, 200, 0);
}

BrowserCode WebUrlManager::get_membership_change_query_url(int32_t retries, int32_t status, int32_t code,
                                                           std::string& out) {
    try {
        // The user centre hands every membership type it learns to the table's VIP flag.
        return WEBURL_GETTER(get_membership_change_query_url, "0", num(get_vip_flag()));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_membership_change_query_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_enterprise_type_url(const std::string& cid, std::string& out, int32_t retries,
                                                   int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty() && cid != "0")) return 7;
    return WEBURL_GETTER(get_enterprise_type_url, cid);
}

BrowserCode WebUrlManager::get_enterprise_privilege_list_url(std::string& out, int32_t retries, int32_t status,
                                                             int32_t code) {
    return WEBURL_GETTER(get_enterprise_privilege_list_url, get_cid());
}

BrowserCode WebUrlManager::get_third_ticket_create_url(std::string& out, const std::string& timestamp,
                                                       const std::string& sign, int32_t retries, int32_t status,
                                                       int32_t code) {
    const BrowserCode answer = WEBURL_GETTER(get_third_ticket_create_url, "0", timestamp, sign);
    // The finished URL carries the signed query: the trace names the endpoint only.
    if (answer == 0) internal_log(LOG_DETAIL, BASE_LOG_TAGS, "get_third_ticket_create_url: %s", "thirdcreate");
    return answer;
}

BrowserCode WebUrlManager::get_check_legal_account_url(int32_t retries, int32_t status, int32_t code,
                                                       std::string path, std::string& out) {
    std::string url;
    const BrowserCode answer = build_endpoint_url(row("get_check_legal_account_url"), "0", {}, url, retries, status,
                                                  code);
    if (answer != 0) return answer;
    if (!path.empty()) url += "&path=" + base::util::url_encode(path);
    out = url;
    return 0;
}

#define WEBURL_PERSONAL_SETTING_ROOT(name)                                          \
    BrowserCode WebUrlManager::name(std::string& out) {                             \
        WEBURL_NEEDS_SPACE();                                                       \
        return build_endpoint_url(row(#name), get_cid(), {}, out, 0, 200, 0);       \
    }
WEBURL_PERSONAL_SETTING_ROOT(get_report_user_url)
WEBURL_PERSONAL_SETTING_ROOT(get_ocr_search_user_status)
WEBURL_PERSONAL_SETTING_ROOT(get_ocr_search_apply)
#undef WEBURL_PERSONAL_SETTING_ROOT

BrowserCode WebUrlManager::get_app_cfg_url(std::string& out) {
    return build_endpoint_url(row("get_app_cfg_url"), "0", {}, out, 0, 200, 0);
}

BrowserCode WebUrlManager::get_product_common_set_switch_url(int32_t retries, int32_t status, int32_t code,
                                                             const std::string& switch_query, std::string& out) {
    return WEBURL_GETTER(get_product_common_set_switch_url, "0", switch_query);
}

BrowserCode WebUrlManager::get_product_common_get_switch_url(int32_t retries, int32_t status, int32_t code,
                                                             int32_t segment, int32_t switch_value, std::string& out) {
    return WEBURL_GETTER(get_product_common_get_switch_url, "0", num(segment), num(switch_value));
}

BrowserCode WebUrlManager::get_query_ab_config_url(int32_t kind, std::string& out, int32_t retries, int32_t status,
                                                   int32_t code) {
    static const char* const queries[] = {"&guide_mode=northstar_pc", "&sid=11&guide_mode=1", "&sid=1703041266",
                                          "&from=pc_experiments", "&sid=98787"};
    std::string extra;
    if (WEBURL_CHECK(kind >= 1 && kind <= 5)) extra = queries[kind - 1];
    return build_endpoint_url(row("get_query_ab_config_url"), "0", {}, out, retries, status, code, extra);
}

BrowserCode WebUrlManager::get_query_plessan_config_url(int32_t retries, int32_t status, int32_t code,
                                                        std::string& out) {
    return WEBURL_GETTER(get_query_plessan_config_url, "0", "MacOS");
}

BrowserCode WebUrlManager::get_query_client_game_config_processor_url(std::string& out, int32_t retries,
                                                                      int32_t status, int32_t code) {
    return WEBURL_GETTER(get_query_client_game_config_processor_url, "0");
}

BrowserCode WebUrlManager::get_ocpc_report_url(std::string& out, int32_t retries, int32_t status, int32_t code) {
    try {
        return WEBURL_GETTER(get_ocpc_report_url, "0");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_ocpc_report_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_check_online_url(std::string& out) {
    try {
        return build_endpoint_url(row("get_check_online_url"), "0", {num(std::time(nullptr))}, out, 0, 200, 0);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_check_online_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_file_search_url(const std::string& cid, std::string key, int32_t page, int32_t num_per_page,
                                               std::string& out, int32_t retries, int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    const std::string page_text = cid == "0" ? std::to_string(static_cast<uint32_t>(page)) : num(page);
    const std::string num_text = cid == "0" ? std::to_string(static_cast<uint32_t>(num_per_page)) : num(num_per_page);
    return WEBURL_GETTER(get_file_search_url, cid, base::util::url_encode(key), page_text, num_text);
}

BrowserCode WebUrlManager::get_file_universal_search_url(const std::string& cid, const std::string& query,
                                                         bool automatic, std::string& out, int32_t retries,
                                                         int32_t status, int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_file_universal_search_url, "0", base::util::url_encode(query), cid, num(automatic ? 1 : 0),
                         app_id);
}

BrowserCode WebUrlManager::get_fulltext_search_url(const std::string& cid, std::string query, std::string& out,
                                                   int32_t retries, int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    return WEBURL_GETTER(get_fulltext_search_url, cid, base::util::url_encode(query));
}

BrowserCode WebUrlManager::get_imchat_search_url(const std::string& cid, std::string key_word, std::string& out,
                                                 int32_t retries, int32_t status, int32_t code) {
    if (!WEBURL_CHECK(!cid.empty())) return 7;
    // The signing key ships in the default settings, not in the code.
    std::string sign_key;
    base::util::get_app_setting_value_by_key("application", "imchat_search_sign_key", sign_key);
    const std::string digest = base::util::md5(sign_key + "_" + get_uk() + key_word);
    std::unique_ptr<char[]> sign(base::util::base64_encode(reinterpret_cast<const unsigned char*>(digest.data()),
                                                           static_cast<int>(digest.size())));
    if (!WEBURL_CHECK(sign != nullptr)) return 1;
    return WEBURL_GETTER(get_imchat_search_url, cid, base::util::url_encode(key_word), std::string(sign.get()));
}

#define WEBURL_QUERY_GETTER(name)                                                                          \
    BrowserCode WebUrlManager::name(const std::string& query, std::string& out, int32_t retries,            \
                                    int32_t status, int32_t code) {                                        \
        return WEBURL_GETTER(name, "0", query);                                                            \
    }
WEBURL_QUERY_GETTER(get_combind_search_key_url)
WEBURL_QUERY_GETTER(get_content_search_key_url)
WEBURL_QUERY_GETTER(get_related_search_key_url)
#undef WEBURL_QUERY_GETTER

BrowserCode WebUrlManager::get_search_hot_list_url(std::string& out, int32_t retries, int32_t status, int32_t code) {
    return WEBURL_GETTER(get_search_hot_list_url, "0");
}

BrowserCode WebUrlManager::get_recent_url(int32_t retries, int32_t status, int32_t code, std::string command,
                                          std::string& out) {
    return WEBURL_GETTER(get_recent_url, "0", command);
}

#define WEBURL_PLAIN(name)                                                                            \
    BrowserCode WebUrlManager::name(std::string& out, int32_t retries, int32_t status, int32_t code) { \
        return WEBURL_GETTER(name, "0");                                                              \
    }
WEBURL_PLAIN(get_sharelink_query_info_url)
WEBURL_PLAIN(get_sharelink_batch_query_info_url)
WEBURL_PLAIN(get_sharelink_report_url)
WEBURL_PLAIN(get_sharelink_query_subscribe_knowledge_url)
WEBURL_PLAIN(get_sharelink_subscribe_knowledge_url)
#undef WEBURL_PLAIN

#define WEBURL_ONE_TEXT(name)                                                                             \
    BrowserCode WebUrlManager::name(const std::string& text, std::string& out, int32_t retries,            \
                                    int32_t status, int32_t code) {                                       \
        return WEBURL_GETTER(name, "0", text);                                                            \
    }
WEBURL_ONE_TEXT(get_sharelink_url)
WEBURL_ONE_TEXT(get_fetch_captcha_url)
WEBURL_ONE_TEXT(get_sharelink_subscribe_url)
WEBURL_ONE_TEXT(get_sharelink_check_user_url)
WEBURL_ONE_TEXT(get_sharelink_fenxiao_url)
#undef WEBURL_ONE_TEXT

BrowserCode WebUrlManager::get_knowledge_subnotice_url(std::string& out, int32_t retries, int32_t status,
                                                       int32_t code) {
    try {
        return WEBURL_GETTER(get_knowledge_subnotice_url, "0");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_knowledge_subnotice_url exception:%s", e.what());
        return 1;
    }
}

std::string WebUrlManager::shared_space_app_id() {
    Lock lock(fields_mutex_);
    return shared_space_app_id_;
}

BrowserCode WebUrlManager::get_collaboration_info_url(std::string& out, int32_t retries, int32_t status,
                                                      int32_t code) {
    try {
        return WEBURL_GETTER(get_collaboration_info_url, "0", shared_space_app_id());
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_collaboration_info_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_cowork_invite_info_url(std::string& out, int32_t retries, int32_t status,
                                                      int32_t code) {
    try {
        return WEBURL_GETTER(get_cowork_invite_info_url, "0", shared_space_app_id());
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_cowork_invite_info_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_cowork_file_list_url(const std::string& shared_space_id, const std::string& path,
                                                    int32_t page_index, int32_t page_size, std::string& out,
                                                    int32_t retries, int32_t status, int32_t code) {
    try {
        return WEBURL_GETTER(get_cowork_file_list_url, "0", shared_space_app_id(), shared_space_id,
                             base::util::url_encode(path), num(page_index), num(page_size));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_cowork_file_list_url exception:%s", e.what());
        return 1;
    }
}

BrowserCode WebUrlManager::get_safebox_url(const std::string& action, const std::string& extra_query, std::string& out,
                                           int32_t retries, int32_t status, int32_t code) {
    return build_endpoint_url(row("get_safebox_url"), "0", {action}, out, retries, status, code, extra_query);
}

BrowserCode WebUrlManager::get_cumbrel_file_trash_url(const std::string& kind, std::string& out, int32_t retries,
                                                      int32_t status, int32_t code) {
    return WEBURL_GETTER(get_cumbrel_file_trash_url, "0", kind);
}

BrowserCode WebUrlManager::get_cumbrel_file_appeal_url(const std::string& action, std::string& out, int32_t retries,
                                                       int32_t status, int32_t code) {
    return WEBURL_GETTER(get_cumbrel_file_appeal_url, "0", action);
}

#define WEBURL_PLAIN(name)                                                                            \
    BrowserCode WebUrlManager::name(std::string& out, int32_t retries, int32_t status, int32_t code) { \
        return WEBURL_GETTER(name, "0");                                                              \
    }
WEBURL_PLAIN(get_cumbrel_screenshot_pic_trash_scan_url)
WEBURL_PLAIN(get_cumbrel_screenshot_pic_trash_query_url)
WEBURL_PLAIN(get_cumbrel_screenshot_pic_trash_list_url)
WEBURL_PLAIN(get_cumbrel_screenshot_pic_trash_delete_url)
WEBURL_PLAIN(get_backup_flow_url)
#undef WEBURL_PLAIN

BrowserCode WebUrlManager::get_backup_center_report_url(std::string& out, int32_t retries, int32_t status,
                                                        int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_backup_center_report_url, "0", app_id);
}

BrowserCode WebUrlManager::get_backup_center_list_url(std::string& out, int32_t retries, int32_t status,
                                                      int32_t code) {
    std::string app_id;
    (void)get_app_id(app_id);
    return WEBURL_GETTER(get_backup_center_list_url, "0", app_id);
}

namespace {

// The trace names the endpoint: the query carries the request signature.
void trace_url(const char* getter, const std::string& url) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "%s: %s", getter, url.substr(0, url.find('?')).c_str());
}

}  // namespace

#define WEBURL_TRACED(name, ...)                                  \
    const BrowserCode answer = WEBURL_GETTER(name, "0", __VA_ARGS__); \
    if (answer == 0) trace_url(#name, out);                       \
    return answer

BrowserCode WebUrlManager::get_videowall_scrape_url(int32_t source_type, const std::string& timestamp,
                                                    const std::string& sign, std::string& out, int32_t retries,
                                                    int32_t status, int32_t code) {
    WEBURL_TRACED(get_videowall_scrape_url, num(source_type), timestamp, sign);
}

BrowserCode WebUrlManager::get_videowall_collect_add_url(int32_t source_type, std::string& out, int32_t retries,
                                                         int32_t status, int32_t code) {
    WEBURL_TRACED(get_videowall_collect_add_url, num(source_type));
}

BrowserCode WebUrlManager::get_videowall_collect_del_url(int32_t source_type, bool delete_all, std::string& out,
                                                         int32_t retries, int32_t status, int32_t code) {
    WEBURL_TRACED(get_videowall_collect_del_url, num(source_type), num(delete_all ? 1 : 0));
}

BrowserCode WebUrlManager::get_videowall_manage_edit_url(std::string& out, int32_t retries, int32_t status,
                                                         int32_t code) {
    const BrowserCode answer = WEBURL_GETTER(get_videowall_manage_edit_url, "0");
    if (answer == 0) trace_url("get_videowall_manage_edit_url", out);
    return answer;
}

BrowserCode WebUrlManager::get_videowall_collection_url(const std::string& page, int32_t limit, std::string& out,
                                                        int32_t retries, int32_t status, int32_t code) {
    WEBURL_TRACED(get_videowall_collection_url, page, num(limit));
}

}  // namespace weburl
