#include "quayforge/user/membership_query_processor.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "MembershipQueryProcessor";

struct Card {
    const char* cluster;
    const char* paid_key;
    const char* end_key;
};

const Card kCards[] = {
    {"privilegecard_work", "privilegecard_work_paid", "privilegecard_work_end_time"},
    {"privilegecard_life", "privilegecard_life_paid", "privilegecard_life_end_time"},
    {"privilegecard_audio_visual", "privilegecard_entertainment_paid", "privilegecard_entertainment_end_time"},
    {"vipv2", "privilegecard_new_vip", "privilegecard_new_vip_end_time"},
    {"cumbrel_common_listening_notes_vip", "privilegecard_listening_notes_vip",
     "privilegecard_listening_notes_vip_end_time"},
};

std::string need_text(const boost::property_tree::ptree& item, const char* key) {
    const auto child = item.get_child_optional(key);
    if (!child || !child->empty()) throw std::runtime_error(std::string("no text ") + key);
    return child->data();
}

}  // namespace

MembershipQueryProcessor::MembershipQueryProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode MembershipQueryProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_membership_query_url(url);
}

bool MembershipQueryProcessor::is_need_retry(int error, int http_status) {
    return default_need_retry(error, http_status);
}

int MembershipQueryProcessor::get_ok_error() { return 0; }

int MembershipQueryProcessor::get_invalid_response_error() { return 99998; }

BrowserCode MembershipQueryProcessor::get_member_info(std::int64_t now, VipPeriods& vip, const SvipPeriods& svip,
                                                      std::int32_t* type) {
    if (!BASE_CHECK(type != nullptr)) return 7;
    *type = 0;
    // Overlapping periods merge into one that ends at the later end: a purchase nested in a
    // longer one must not cut the longer one short.
    for (auto current = vip.begin(); current != vip.end(); ++current) {
        auto next = std::next(current);
        while (next != vip.end() && next->first <= current->second) {
            current->second = std::max(current->second, next->second);
            next = vip.erase(next);
        }
    }
    for (const auto& period : vip) {
        if ((period.first <= now && now <= period.second) || (!svip.empty() && period.first > now)) {
            *type = 1;
            break;
        }
    }
    for (const auto& period : svip) {
        if (period.first <= now && now <= period.second.end_time) {
            *type = 2;
            break;
        }
    }
    return 0;
}

boost::property_tree::ptree MembershipQueryProcessor::parse_reply(const std::string& body) {
    boost::property_tree::ptree reply;
    std::string why;
    if (!read_json(body, reply, why)) throw std::runtime_error(why);
    const std::int64_t now = need_int64(reply, "currenttime");
    const auto products = reply.get_child_optional("product_infos");
    if (!products) throw std::runtime_error("no product_infos");
    VipPeriods vip;
    SvipPeriods svip;
    bool paid[5] = {false, false, false, false, false};
    std::int64_t ends[5] = {-1, -1, -1, -1, -1};
    for (const auto& entry : *products) {
        const auto& item = entry.second;
        if (!item.get_child_optional("cluster") || !item.get_child_optional("product_name") ||
            !item.get_child_optional("start_time") || !item.get_child_optional("end_time")) {
            BASE_CHECK(false);
            continue;
        }
        const std::string cluster = need_text(item, "cluster");
        const std::string name = need_text(item, "product_name");
        const std::int64_t start = need_int64(item, "start_time");
        const std::int64_t end = need_int64(item, "end_time");
        const std::string detail = need_text(item, "detail_cluster");
        if (cluster == "vip" && name != "vip0" && end >= now) {
            if (detail == "svip") {
                const bool upgrade = need_int64(item, "auto_upgrade_to_svip") != 0;
                auto found = svip.find(start);
                if (found == svip.end()) svip[start] = {end, upgrade};
                else if (end > found->second.end_time) found->second = {end, upgrade};
            } else {
                auto found = vip.find(start);
                if (found == vip.end()) vip[start] = end;
                else found->second = std::max(found->second, end);
            }
        }
        if (start <= now && now <= end) {
            for (int i = 0; i < 5; ++i) {
                if (cluster == kCards[i].cluster) {
                    paid[i] = true;
                    ends[i] = end;
                }
            }
        }
    }
    const auto level_info = reply.get_child_optional("level_info");
    if (!level_info) throw std::runtime_error("no level_info");
    std::int32_t level = 0;
    if (level_info->get_child_optional("current_level")) level = need_int32(*level_info, "current_level");
    std::int32_t type = 0;
    (void)get_member_info(now, vip, svip, &type);
    boost::property_tree::ptree result;
    result.put("membership_type", type);
    result.put("membership_level", level);
    for (int i = 0; i < 5; ++i) result.put(kCards[i].paid_key, paid[i] ? "true" : "false");
    for (int i = 0; i < 5; ++i) result.put(kCards[i].end_key, ends[i]);
    return result;
}

BrowserCode MembershipQueryProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                               int network_code, int local_code, std::string body,
                                                               int* error) {
    const auto on_success = [&]() -> bool {
        return deliver_parsed(kName, body, 99998, error, [&] { return parse_reply(body); },
                              [&](boost::property_tree::ptree& tree) { on_processor_complete(0, tree); });
    };
    return complete_reply({kName, "error_code", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
