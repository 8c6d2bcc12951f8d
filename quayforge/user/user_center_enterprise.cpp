// The open enterprise space's type, the account's privileges there and the host's role.
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"
#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/timer/async_timer.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/enterprise_privlige_query_processor.h"
#include "quayforge/user/enterprise_query_processor.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"

namespace user {
namespace {

constexpr int kPrivilegeEvent = 74;
constexpr std::int64_t kGiB = 1073741824LL;

}  // namespace

BrowserCode UserCenter::query_enterprise_type(const std::string& space) {
    if (space.empty()) return 5;
    if (space == "0") return 0;
    auto completion = bind(&UserCenter::on_query_enterprise_type_return);
    return run_query(&UserCenter::enterprise_type_query_cookie, [completion, space](long long cookie) {
        auto processor = boost::make_shared<EnterpriseQueryProcessor>(cookie, completion);
        (void)processor->set_cid(space);
        return boost::static_pointer_cast<base::BaseProcessor>(processor);
    });
}

// Registered and started on the calling thread like every other query, so a start that fails
// frees the kind at once instead of leaving it pending until logout.
BrowserCode UserCenter::query_enterprise_privilege() {
    std::vector<std::int32_t> types;
    {
        boost::mutex::scoped_lock lock(_fields);
        if (cid.empty()) return 5;
        if (cid == "0" || enterprise_privilege_query_cookie != -1) return 0;
        enterprise_backup_privilege = 0;
        enterprise_parallel_download_privilege = false;
        types.assign(std::begin(enterprise_package_types), std::end(enterprise_package_types));
    }
    auto completion = bind(&UserCenter::on_query_enterprise_privilege_return);
    return run_query(&UserCenter::enterprise_privilege_query_cookie, [completion, types](long long cookie) {
        auto processor = boost::make_shared<EnterprisePrivligeQueryProcessor>(cookie, completion);
        (void)processor->set_package_type_list(types);
        return boost::static_pointer_cast<base::BaseProcessor>(processor);
    });
}

BrowserCode UserCenter::start_enterprise_query_timer() {
    const std::string space = cid_copy();
    if (space.empty()) return 5;
    if (space == "0") return 0;
    auto armed = timer(enterprise_query_timer);
    if (!BASE_CHECK(armed)) return 5;
    (void)armed->cancel();
    return start_repeating(armed, "enterprise_query_interval", 10800,
                           &UserCenter::on_enterprise_query_tick);
}

void UserCenter::on_enterprise_query_tick() { (void)on_query_enterprice_timer(); }

BrowserCode UserCenter::stop_enterprise_query_timer() { return cancel(timer(enterprise_query_timer)); }

BrowserCode UserCenter::on_query_enterprice_timer() {
    (void)query_enterprise_privilege();
    (void)query_enterprise_type(cid_copy());
    (void)start_enterprise_query_timer();
    return 0;
}

BrowserCode UserCenter::set_enterprise_info(const char* json) {
    if (!BASE_CHECK(json != nullptr && *json != '\0')) return 7;
    boost::property_tree::ptree tree;
    std::string why;
    std::int32_t role = 0;
    if (!read_json(json, tree, why) || (tree.get_child_optional("role") && !read_int32(tree, "role", role))) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_enterprise_info faild");
        return 0;
    }
    if (tree.get_child_optional("role")) {
        boost::mutex::scoped_lock lock(_fields);
        user_role = (role >= 0 && role <= 2) ? role : 3;
    }
    return 0;
}

bool UserCenter::is_user_space() { return cid_copy() == "0"; }

bool UserCenter::get_enterprise_parallel_download_privilege() {
    boost::mutex::scoped_lock lock(_fields);
    if (cid.empty() || cid == "0") return false;
    return enterprise_parallel_download_privilege;
}

BrowserCode UserCenter::on_query_enterprise_type_return(long long cookie, int error,
                                                        const boost::property_tree::ptree& result) {
    if (error == 0) {
        std::int32_t type = 0;
        if (read_int32(result, "combo_type", type)) {
            {
                boost::mutex::scoped_lock lock(_fields);
                enterprise_type = type;
            }
            base::NotifyCenter::notify_enterprise_type_change(type);
        } else {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_query_enterprise_level_return exception[%s]",
                         "no integer combo_type");
        }
    }
    finish_query(&UserCenter::enterprise_type_query_cookie, cookie);
    return 0;
}

BrowserCode UserCenter::on_query_enterprise_privilege_return(long long cookie, int error,
                                                             const boost::property_tree::ptree& result) {
    {
        boost::mutex::scoped_lock lock(_fields);
        enterprise_backup_privilege = -1;
    }
    bool size_changed = false;
    if (error == 0) {
        for (const auto& entry : result) {
            const auto& package = entry.second;
            std::int32_t type = 0;
            if (!read_int32(package, "package_type", type)) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "on_query_enterprise_privilege_return: server \xE4\xB8\x8B\xE5\x8F\x91\xE7\x9A\x84"
                             "\xE6\x9D\x83\xE7\x9B\x8A\xE8\xBF\x94\xE5\x9B\x9E\xE5\x80\xBC\xE4\xB8\x8D\xE5\x90\xAB"
                             " package_type!");
                BASE_CHECK(false);
                if (size_changed) (void)utility::refresh_upload_size_limit();
                finish_query(&UserCenter::enterprise_privilege_query_cookie, cookie);
                return 1;
            }
            std::int32_t value = 0, status = 0;
            boost::mutex::scoped_lock lock(_fields);
            if (type == 14) {
                if (read_int32(package, "value", value)) {
                    enterprise_upload_file_default_size = static_cast<std::int64_t>(value) * kGiB;
                    size_changed = true;
                } else {
                    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                                 "on_query_enterprise_privilege_return: server \xE4\xB8\x8B\xE5\x8F\x91\xE7\x9A\x84"
                                 " package 14 \xE4\xB8\xAD\xE4\xB8\x8D\xE5\x90\xAB value!");
                    BASE_CHECK(false);
                }
            } else if (type == 18) {
                if (read_int32(package, "value", value) && read_int32(package, "status", status)) {
                    video_resolusion_limited = value == 0 || status == 3000;
                } else {
                    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                                 "on_query_enterprise_privilege_return: server \xE4\xB8\x8B\xE5\x8F\x91\xE7\x9A\x84"
                                 " package 18 \xE4\xB8\xAD\xE4\xB8\x8D\xE5\x90\xAB value \xE6\x88\x96 status!");
                    BASE_CHECK(false);
                }
            } else if (type == 47) {
                enterprise_backup_privilege = 1;
            } else if (type == 56) {
                enterprise_parallel_download_privilege = true;
            }
        }
        if (size_changed) (void)utility::refresh_upload_size_limit();
        if (get_enterprise_backup_privilege() == -1) {
            if (auto backup = utility::peers::get_ent_backup_manager()) (void)backup->stop();
        }
    }
    boost::property_tree::ptree event;
    event.put("error", error);
    event.add_child("data", result);
    (void)base::raise_common_event(kPrivilegeEvent, json_text(event));
    finish_query(&UserCenter::enterprise_privilege_query_cookie, cookie);
    return 0;
}

}  // namespace user
