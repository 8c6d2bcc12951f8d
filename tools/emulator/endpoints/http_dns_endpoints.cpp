// The HTTP-DNS resolver: a signed GET answered with the addresses of the service hosts.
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

}  // namespace

void register_http_dns_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"v4/resolve", {"/v4/resolve"}, "GET", Access::open, false, resolve});
}

}  // namespace emulator
