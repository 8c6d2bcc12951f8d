// The refresh of server-tunable settings: a version check, then one data request per type.
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

// "cfg={...}" as sent (raw), or percent-encoded by a client that encodes form values.
bool read_cfg(const EndpointContext& ctx, nlohmann::json& out) {
    std::string raw = ctx.raw_param("cfg");
    out = nlohmann::json::parse(raw, nullptr, false);
    if (!out.is_object()) out = nlohmann::json::parse(testkit::url_decode(raw, false), nullptr, false);
    return out.is_object();
}

int version_of(const nlohmann::json& v) {
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_string()) return std::atoi(v.get<std::string>().c_str());
    return 0;
}

testkit::HttpResponse cfg_invoke(EndpointContext& ctx) {
    nlohmann::json asked;
    if (!read_cfg(ctx, asked)) return ctx.reply(2, {{"errmsg", "cfg must be a JSON object"}});
    auto types = ctx.emulator.settings().config_types();
    nlohmann::json cfg = nlohmann::json::object();
    std::string kind = ctx.param("type");
    if (kind == "cfgcheck") {
        for (const auto& [name, type] : types) {
            int held = asked.contains(name) ? version_of(asked[name]) : 0;
            if (type.version > held) cfg[name] = type.version;
        }
    } else if (kind == "cfgtext") {
        for (auto it = asked.begin(); it != asked.end(); ++it) {
            auto found = types.find(it.key());
            if (found == types.end()) continue;
            nlohmann::json values = nlohmann::json::object();
            for (const auto& kv : found->second.values) values[kv.first] = kv.second;
            cfg[it.key()] = values;
        }
    } else {
        return ctx.reply(2, {{"errmsg", "unknown type"}});
    }
    return ctx.reply(0, {{"cfg", cfg}});
}

}  // namespace

void register_config_endpoints(ServiceEmulator& emulator) {
    // Sent before and after login alike, so no login cookie is required.
    emulator.add_endpoint({"api/cfginvoke", {"/api/cfginvoke"}, "*", Access::open, false, cfg_invoke});
}

}  // namespace emulator
