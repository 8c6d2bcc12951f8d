// Account answers: the storage quota of a space, the membership state and its change query.
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr std::int64_t kEnterpriseQuota = 100LL << 40;

testkit::HttpResponse quota(EndpointContext& ctx) {
    std::int64_t used = ctx.store().used_bytes(ctx.space);
    std::int64_t total = ctx.cid == "0" ? ctx.user->quota_total : kEnterpriseQuota;
    return ctx.reply(0, {{"total", total},
                         {"used", used},
                         {"free", std::max<std::int64_t>(0, total - used)},
                         {"sbox_total", ctx.user->sbox_total},
                         {"sbox_used", ctx.user->sbox_used},
                         {"expire", false}});
}

// Fixture "membership/<uk>": the whole reply as it stands, for products the account record
// cannot describe (several periods, privilege cards).
testkit::HttpResponse membership(EndpointContext& ctx) {
    nlohmann::json fixture = ctx.emulator.fixtures().value_or("membership/" + ctx.user->uk, nullptr);
    if (!fixture.is_null()) return ctx.rest_reply(fixture);
    std::int64_t now = now_seconds();
    nlohmann::json products = nlohmann::json::array();
    const UserAccount& u = *ctx.user;
    if (u.vip_type == 0) {
        products.push_back({{"cluster", "vip"}, {"product_name", "vip0"}, {"detail_cluster", "vip"},
                            {"start_time", now - 86400}, {"end_time", now + 86400 * 365}});
    } else {
        nlohmann::json p = {{"cluster", "vip"},
                            {"product_name", u.vip_type == 2 ? "svip2_nd" : "vip2_nd"},
                            {"detail_cluster", u.vip_type == 2 ? "svip" : "vip"},
                            {"start_time", now - 86400},
                            {"end_time", now + 86400 * 365}};
        if (u.vip_type == 2) p["auto_upgrade_to_svip"] = 0;
        products.push_back(p);
    }
    return ctx.rest_reply({{"currenttime", now},
                           {"product_infos", products},
                           {"level_info", {{"current_level", u.vip_level}}},
                           {"error_code", 0}});
}

testkit::HttpResponse change_query(EndpointContext& ctx) {
    return ctx.rest_reply({{"data", {{"change_list", ctx.emulator.users().take_changes(ctx.user->uk)}}}});
}

}  // namespace

void register_account_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"api/quota", {"/api/quota", "/mid_enterprise_v2/api/quota"}, "*", Access::common_query,
                           true, quota});
    emulator.add_endpoint({"rest/2.0/membership/user", {"/rest/2.0/membership/user"}, "*", Access::common_query,
                           false, membership});
    emulator.add_endpoint({"rest/2.0/membership/status", {"/rest/2.0/membership/status"}, "*", Access::common_query,
                           false, change_query});
}

}  // namespace emulator
