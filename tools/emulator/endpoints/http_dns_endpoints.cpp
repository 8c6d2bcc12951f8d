// The HTTP-DNS resolver: a signed GET answered with the addresses of the service hosts.
#include <algorithm>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kUnknownAccount = 1001;
constexpr int kBadSign = 1002;
constexpr int kExpired = 1003;

testkit::HttpResponse resolve(EndpointContext& ctx) {
    auto& settings = ctx.emulator.settings();
    if (ctx.param("account_id") != settings.dns_account_id()) {
        return ctx.rest_error(403, kUnknownAccount, "unknown account");
    }
    std::string t = ctx.param("t");
    std::string expected = md5_hex(ctx.param("tag") + "-" + settings.dns_account_secret() + "-" + t);
    if (t.empty() || ctx.param("sign") != expected) return ctx.rest_error(403, kBadSign, "sign check failed");
    if (std::atoll(t.c_str()) < now_seconds()) return ctx.rest_error(403, kExpired, "request expired");
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [host, entry] : settings.dns_hosts()) {
        nlohmann::json h = nlohmann::json::object();
        if (!entry.ipv4.empty()) h["ipv4"] = {{"ip", entry.ipv4}, {"ttl", entry.ttl}, {"msg", "ok"}};
        if (!entry.ipv6.empty()) h["ipv6"] = {{"ip", entry.ipv6}, {"ttl", entry.ttl}, {"msg", "ok"}};
        data[host] = h;
    }
    return ctx.rest_reply({{"data", data}});
}

// The sync engines' resolver: every service host with its addresses and one ttl for the
// whole answer. It wants no login; the call log notes an account cookie that came anyway.
testkit::HttpResponse engine_resolve(EndpointContext& ctx) {
    ctx.user = ctx.emulator.users().by_cookie_header(ctx.request.header("cookie"));
    if (ctx.param("label") != "drev") {
        return testkit::HttpResponse::json(400, nlohmann::json{{"error_code", "unknown label"}}.dump());
    }
    nlohmann::json data = nlohmann::json::object();
    int ttl = 0;
    for (const auto& [host, entry] : ctx.emulator.settings().dns_hosts()) {
        nlohmann::json ips = nlohmann::json::array();
        for (const auto& ip : entry.ipv4) ips.push_back(ip);
        for (const auto& ip : entry.ipv6) ips.push_back(ip);
        data[host] = {{"ip", ips}};
        ttl = ttl == 0 ? entry.ttl : std::min(ttl, entry.ttl);
    }
    return testkit::HttpResponse::json(200, nlohmann::json{{"data", data}, {"ttl", ttl}}.dump());
}

}  // namespace

void register_http_dns_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"v4/resolve", {"/v4/resolve"}, "GET", Access::open, false, resolve});
    emulator.add_endpoint({"v2/23", {"/v2/23"}, "GET", Access::open, false, engine_resolve});
}

}  // namespace emulator
