// Push notices, raised events and transfer command errors as the user centre takes them.
#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/timer/async_timer.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr int kAccountNoticeEvent = 18;
constexpr int kAiCollectEvent = 39;
constexpr int kSaveTicketEvent = 72;
constexpr int kUnzipTicketEvent = 73;
constexpr int kTransferStatusEvent = 63;
constexpr int kQuotaChangeError = 1000100;

// The common head: "action" and "flag" present and not empty. Throws for a text that is not
// JSON (each parser catches its own).
bool read_head(const std::string& text, boost::property_tree::ptree& tree, std::string& action, std::string& flag) {
    std::string why;
    if (!read_json(text, tree, why)) throw std::runtime_error(why);
    action = tree.get<std::string>("action", "");
    flag = tree.get<std::string>("flag", "");
    return !action.empty() && !flag.empty();
}

// The push text itself may carry account data: only its action and flag are logged.
std::string head_of(const std::string& text) {
    boost::property_tree::ptree tree;
    std::string why;
    if (!read_json(text, tree, why)) return "[" + std::to_string(text.size()) + " bytes, not JSON]";
    return "action[" + tree.get<std::string>("action", "") + "] flag[" + tree.get<std::string>("flag", "") + "]";
}

}  // namespace

BrowserCode UserCenter::action_arrived(const std::string& text) {
    try_parse_member_message(text);
    try_parse_login_message(text);
    try_parse_ai_collect_message(text);
    try_parse_file_diff_message(text);
    return 0;
}

void UserCenter::try_parse_login_message(const std::string& text) {
    try {
        boost::property_tree::ptree tree;
        std::string action, flag;
        if (!read_head(text, tree, action, flag)) return;
        action = base::util::to_lower_utf8(action);
        flag = base::util::to_lower_utf8(flag);
        if (flag != "notice") return;
        for (const char* type : {"sliencelogout", "clientquit", "clientupdate"}) {
            if (action != type) continue;
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "receive %s Msg", type);
            boost::property_tree::ptree event;
            event.put("type", type);
            (void)base::raise_common_event(kAccountNoticeEvent, json_text(event));
            return;
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter parse_message failed: %s", e.what());
    }
}

void UserCenter::try_parse_member_message(const std::string& text) {
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::try_parse_member_message: %s", head_of(text).c_str());
    try {
        boost::property_tree::ptree tree;
        std::string action, flag;
        if (!read_head(text, tree, action, flag)) return;
        const auto custom = tree.get_child_optional("custom_content");
        if (!custom || custom->empty()) return;
        const std::string product = custom->get<std::string>("prod_type", "");
        if (product.empty()) return;
        if (!tree.get_child_optional("uk")) return;
        const std::int64_t uk = need_int64(tree, "uk");
        if (uk == 0) return;
        auto table = weburl::get_weburlmanager();
        if (!table) return;
        boost::property_tree::ptree own;
        own.put("uk", table->get_uk());
        if (need_int64(own, "uk") != uk) return;
        if (base::util::to_lower_utf8(action) != "buymemberpri" || base::util::to_lower_utf8(flag) != "notice") {
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "UserCenter parse_message, action is not buymemberpri");
            return;
        }
        if (product.find("vip") != std::string::npos || product.find("privilegecard") != std::string::npos) {
            (void)query_membership();
        } else if (product.find("unzip") != std::string::npos) {
            (void)refresh_unzip_ticket_status();
        } else if (product.find("file_transtorage") != std::string::npos) {
            (void)refresh_save_ticket_status();
        }
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "Receive Privilege Msg");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter parse_message failed: %s", e.what());
    }
}

void UserCenter::try_parse_file_diff_message(const std::string& text) {
    try {
        boost::property_tree::ptree tree;
        std::string action, flag;
        if (!read_head(text, tree, action, flag)) return;
        if (base::util::to_lower_utf8(action) != "filediff" || base::util::to_lower_utf8(flag) != "notice") return;
        bool enabled = false;
        (void)base::util::get_app_setting_value_by_key("application", "enable_diff_refresh_quota", enabled);
        if (enabled) (void)start_diff_refresh_quota_timer();
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter try_parse_file_diff_message failed: %s", e.what());
    }
}

void UserCenter::try_parse_ai_collect_message(const std::string& text) {
    try {
        boost::property_tree::ptree tree;
        std::string action, flag;
        if (!read_head(text, tree, action, flag)) return;
        auto ids = tree.get_child_optional("aiback");
        if (!ids) ids = tree.get_child_optional("corvellanumis");
        if (!ids || ids->empty()) return;
        if (action != "corvellanumis" || flag != "notice") return;
        boost::property_tree::ptree event;
        event.add_child("task_ids", *ids);
        (void)base::raise_common_event(kAiCollectEvent, json_text(event));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter try_parse_ai_collect_message failed: %s", e.what());
    }
}

BrowserCode UserCenter::refresh_unzip_ticket_status() {
    (void)base::raise_common_event(kUnzipTicketEvent, "{}");
    return 0;
}

BrowserCode UserCenter::refresh_save_ticket_status() {
    (void)base::raise_common_event(kSaveTicketEvent, "{}");
    return 0;
}

BrowserCode UserCenter::event_raise(int type, const boost::property_tree::ptree& content) {
    if (type != kTransferStatusEvent) return 0;
    std::int32_t status = 0, download = 0, all_stop = 0;
    try {
        status = need_int32(content, "status");
        download = need_int32(content, "is_download");
        all_stop = need_int32(content, "is_all_stop");
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::event_raise exception[%s]", e.what());
        return 1;
    }
    if (status == 1) {
        (void)change_query();
        auto armed = timer(change_query_timer);
        if (armed && !armed->is_running()) {
            {
                boost::mutex::scoped_lock lock(_fields);
                change_query_reasons_ |= 2u;
            }
            (void)start_change_query_timer();
        }
    } else if (status == 2 && all_stop != 0) {
        if (download == 0) (void)change_query();
        bool none_left = false;
        {
            boost::mutex::scoped_lock lock(_fields);
            change_query_reasons_ &= ~2u;
            none_left = change_query_reasons_ == 0;
        }
        auto armed = timer(change_query_timer);
        if (none_left && armed) (void)armed->cancel();
    }
    return 0;
}

BrowserCode UserCenter::register_cmd_error_callback() {
    auto transfers = utility::peers::get_transfer_manager();
    if (!BASE_CHECK(transfers)) return 5;
    {
        boost::mutex::scoped_lock lock(_fields);
        if (cmd_error_callback_id != -1) return 0;
    }
    using boost::placeholders::_1;
    using boost::placeholders::_2;
    const std::int64_t id = transfers->register_cmd_error_callback(
        boost::bind(&UserCenter::up_down_cmd_error_msg_arrived, shared_from_this(), _1, _2));
    boost::mutex::scoped_lock lock(_fields);
    cmd_error_callback_id = id;
    return 0;
}

BrowserCode UserCenter::unregister_cmd_error_callback() {
    std::int64_t id = -1;
    auto transfers = utility::peers::get_transfer_manager();
    if (!transfers) return 0;
    {
        boost::mutex::scoped_lock lock(_fields);
        std::swap(id, cmd_error_callback_id);
    }
    if (id != -1) (void)transfers->unregister_cmd_error_callback(id);
    return 0;
}

BrowserCode UserCenter::up_down_cmd_error_msg_arrived(bool is_download, const boost::property_tree::ptree& error) {
    if (is_download) return 0;
    std::int64_t code = 0;
    (void)read_int64(error, "error_code", code);
    if (code == kQuotaChangeError) (void)change_query();
    return 0;
}

void UserCenter::set_app_locked(bool locked) {
    boost::mutex::scoped_lock lock(_fields);
    app_locked = locked;
    // The device status would be published again here; no device manager runs in this build.
}

BrowserCode UserCenter::refresh_lock_setting() { return 0; }

BrowserCode UserCenter::report_login_info_to_imgviewer() { return 0; }

}  // namespace user
