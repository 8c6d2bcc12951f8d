// The user centre's membership and quota state and the upload limits built on them.
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/kallun_config_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr std::int64_t kGiB = 1073741824LL;
constexpr std::int32_t kMembershipP2pParam = 20;

bool flag_of(const boost::property_tree::ptree& tree, const char* key) {
    bool value = false;
    (void)read_bool(tree, key, value);
    return value;
}

std::int64_t end_of(const boost::property_tree::ptree& tree, const char* key) {
    std::int64_t value = -1;
    if (tree.get_child_optional(key)) value = need_int64(tree, key);
    return value;
}

std::int64_t svip_level_bonus(std::int32_t level) {
    switch (level) {
        case 3: case 4: return 200;
        case 5: case 6: return 500;
        case 7: return 724;
        case 8: return 900;
        case 9: return 1200;
        case 10: return 1748;
        default: return 0;
    }
}

std::int64_t setting_or(const char* key, std::int64_t fallback) {
    std::int64_t value = fallback;
    (void)base::util::get_app_setting_value_by_key("system_limit", key, value);
    return value;
}

}  // namespace

void UserCenter::apply_membership_levels(const boost::property_tree::ptree& result) {
    const std::int32_t type = need_int32(result, "membership_type");
    const std::int32_t level = need_int32(result, "membership_level");
    bool changed = false;
    bool notify = false;
    {
        boost::mutex::scoped_lock lock(_fields);
        changed = type != membership_type || level != membership_level;
        notify = changed || force_membership_notify;
        if (changed) {
            membership_type = type;
            membership_level = level;
        }
        if (notify) force_membership_notify = false;
    }
    if (changed) {
        if (auto engine = g_object_lirra_p2p_manager.get()) {
            engine->lirrap2p_set_param(kMembershipP2pParam, std::to_string(type + 1).c_str());
        }
        if (auto table = weburl::get_weburlmanager()) table->set_vip_flag_and_level(type, level);
        (void)sdk::KallunConfigManager().set_vip_flag();
    }
    if (notify) base::NotifyCenter::notify_member_ship_change(type);
}

void UserCenter::apply_privilege_cards(const boost::property_tree::ptree& result) {
    const bool paid[5] = {flag_of(result, "privilegecard_work_paid"), flag_of(result, "privilegecard_life_paid"),
                          flag_of(result, "privilegecard_entertainment_paid"),
                          flag_of(result, "privilegecard_new_vip"),
                          flag_of(result, "privilegecard_listening_notes_vip")};
    const std::int64_t ends[5] = {end_of(result, "privilegecard_work_end_time"),
                                  end_of(result, "privilegecard_life_end_time"),
                                  end_of(result, "privilegecard_entertainment_end_time"),
                                  end_of(result, "privilegecard_new_vip_end_time"),
                                  end_of(result, "privilegecard_listening_notes_vip_end_time")};
    base::PRIVILEGE_INFO info;
    {
        boost::mutex::scoped_lock lock(_fields);
        bool* flags[5] = {&work_card_paid, &life_card_paid, &entertainment_card_paid, &new_vip,
                          &listening_notes_vip};
        std::int64_t* times[5] = {&work_card_end_time, &life_card_end_time, &entertainment_card_end_time,
                                  &new_vip_end_time, &listening_notes_vip_end_time};
        bool same = true;
        for (int i = 0; i < 5; ++i) same = same && *flags[i] == paid[i] && *times[i] == ends[i];
        if (same) return;
        for (int i = 0; i < 5; ++i) {
            *flags[i] = paid[i];
            *times[i] = ends[i];
        }
        info.work_paid = work_card_paid;
        info.life_paid = life_card_paid;
        info.entertainment_paid = entertainment_card_paid;
        info.new_vip = new_vip;
        info.work_end_time = work_card_end_time;
        info.life_end_time = life_card_end_time;
        info.entertainment_end_time = entertainment_card_end_time;
        info.new_vip_end_time = new_vip_end_time;
    }
    base::NotifyCenter::notify_privilege_card_changed(info);
}

BrowserCode UserCenter::on_query_membership_return(long long cookie, int error,
                                                   const boost::property_tree::ptree& result) {
    if (error == 0) {
        try {
            apply_membership_levels(result);
            apply_privilege_cards(result);
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_query_membership_return exception[%s]", e.what());
        }
    }
    finish_query(&UserCenter::membership_query_cookie, cookie);
    return 0;
}

BrowserCode UserCenter::on_query_quota_return(long long cookie, int error, const boost::property_tree::ptree& result) {
    if (error == 0) {
        try {
            const std::int64_t used = need_int64(result, "used_space");
            const std::int64_t total = need_int64(result, "total_space");
            const std::int64_t sbox_used = need_int64(result, "sbox_used_space");
            const std::int64_t sbox_total = need_int64(result, "sbox_total_space");
            bool changed = false;
            {
                boost::mutex::scoped_lock lock(_fields);
                changed = used != used_space || total != total_space || sbox_used != sbox_used_space ||
                          sbox_total != sbox_total_space;
                if (changed) {
                    used_space = used;
                    total_space = total;
                    sbox_used_space = sbox_used;
                    sbox_total_space = sbox_total;
                }
            }
            if (changed) {
                (void)base::raise_common_event(84, json_text(result));
                // A new account uses nothing yet: its quota is still handed over.
                auto transfers = utility::peers::get_transfer_manager();
                if (transfers && total > 0 && used >= 0) {
                    std::int32_t counts[4] = {0, 0, 0, 0};
                    if (transfers->get_task_count(false, 0, &counts[0], &counts[1], &counts[2], &counts[3], "0") ==
                            0 &&
                        (counts[0] > 0 || counts[1] > 0 || counts[2] > 0 || counts[3] > 0)) {
                        (void)transfers->set_upload_quota(total, used);
                    }
                }
            }
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_query_quota_return exception[%s]", e.what());
        }
    }
    finish_query(&UserCenter::quota_query_cookie, cookie);
    return 0;
}

#define USER_GETTER(type, name, field) \
    type UserCenter::name() {          \
        boost::mutex::scoped_lock lock(_fields); \
        return field;                  \
    }

USER_GETTER(std::int32_t, get_membership_type, membership_type)
USER_GETTER(std::int32_t, get_membership_level, membership_level)
USER_GETTER(bool, get_work_card_paid, work_card_paid)
USER_GETTER(bool, get_life_card_paid, life_card_paid)
USER_GETTER(bool, get_entertainment_card_paid, entertainment_card_paid)
USER_GETTER(bool, get_new_vip, new_vip)
USER_GETTER(bool, get_listening_notes_vip, listening_notes_vip)
USER_GETTER(bool, is_video_resolusion_limited, video_resolusion_limited)
USER_GETTER(std::int32_t, get_video_buy_type, video_buy_type)
USER_GETTER(std::int32_t, get_entertprise_type, enterprise_type)
USER_GETTER(std::int32_t, get_user_role, user_role)
USER_GETTER(std::int32_t, get_enterprise_backup_privilege, enterprise_backup_privilege)
USER_GETTER(std::int32_t, get_ocr_status, ocr_status)
USER_GETTER(bool, is_app_locked, app_locked)
USER_GETTER(bool, is_should_query, should_query)

#undef USER_GETTER

BrowserCode UserCenter::get_space_info(std::int64_t* total, std::int64_t* used, std::int64_t* sbox_total,
                                       std::int64_t* sbox_used) {
    boost::mutex::scoped_lock lock(_fields);
    if (!BASE_CHECK(total_space > 0 && used_space >= 0)) return 1;
    if (total != nullptr) *total = total_space;
    if (used != nullptr) *used = used_space;
    if (sbox_total != nullptr) *sbox_total = sbox_total_space;
    if (sbox_used != nullptr) *sbox_used = sbox_used_space;
    return 0;
}

BrowserCode UserCenter::get_upload_file_max_size(std::int64_t* size) {
    if (!BASE_CHECK(size != nullptr)) return 7;
    std::string space;
    std::int32_t type = 0, level = 0;
    bool work = false, newvip = false;
    std::int64_t enterprise = 0;
    {
        boost::mutex::scoped_lock lock(_fields);
        space = cid;
        type = membership_type;
        level = membership_level;
        work = work_card_paid;
        newvip = new_vip;
        enterprise = enterprise_upload_file_default_size;
    }
    if (space != "0") {
        *size = enterprise;
        return 0;
    }
    std::int64_t answer = 4 * kGiB;
    if (type == kMemberSvip) {
        answer = setting_or("upload_file_svip_size", 4 * kGiB) + svip_level_bonus(level) * kGiB;
    } else if (type == kMemberVip) {
        answer = setting_or("upload_file_vip_size", 4 * kGiB);
        if (level == 5 || level == 6) answer += 5 * kGiB;
        else if (level >= 7) answer += 10 * kGiB;
    } else if (type == kMemberNone) {
        if (work) answer = setting_or("upload_file_workspace_card_size", 10 * kGiB);
        else if (newvip) answer = setting_or("upload_file_new_vip_size", 10 * kGiB);
        else answer = setting_or("upload_file_nonmember_size", 4 * kGiB);
    } else {
        BASE_CHECK(false);
    }
    *size = answer;
    return 0;
}

std::int32_t UserCenter::get_upload_file_max_count() {
    boost::mutex::scoped_lock lock(_fields);
    if (cid != "0" || membership_type == kMemberSvip || work_card_paid || new_vip) return 0;
    return batch_upload_switch ? 0 : 500;
}

namespace {

std::int32_t channel_count(bool member_keys, const char* plain, const char* member, std::int32_t start) {
    std::int32_t value = start;
    (void)base::util::get_app_setting_value_by_key("system_limit", member_keys ? member : plain, value);
    return value;
}

}  // namespace

std::int32_t UserCenter::get_upload_max_channel_count() {
    bool member_keys = false;
    {
        boost::mutex::scoped_lock lock(_fields);
        member_keys = membership_type != 0 && !work_card_paid && !new_vip;
    }
    return channel_count(member_keys, "upload_datablock_channel_count_max",
                         "upload_datablock_member_channel_count_max", 20);
}

std::int32_t UserCenter::get_upload_min_channel_count() {
    bool member_keys = false;
    {
        boost::mutex::scoped_lock lock(_fields);
        member_keys = membership_type != 0 && !work_card_paid && !new_vip;
    }
    return channel_count(member_keys, "upload_datablock_channel_count_min",
                         "upload_datablock_member_channel_count_min", 1);
}

}  // namespace user
