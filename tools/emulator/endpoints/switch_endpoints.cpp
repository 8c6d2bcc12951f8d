// Product switches of a device, the experiment configuration of an account and the
// reachability probe.
#include <map>
#include <memory>
#include <mutex>

#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

// Switch bits per account and segment, and the experiment data served to every account.
struct SwitchState {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, std::int64_t> bits;
    nlohmann::json ab_data = {{"show_video_voucher", false},
                              {"commonabconfig_abtest", {{"commonabconfig_batchupload", {{"switch", 1}}}}}};
};

testkit::HttpResponse get_switch(EndpointContext& ctx, SwitchState& state) {
    std::int64_t seg = ctx.int_param("seg", -1);
    std::int64_t mask = ctx.int_param("switch", -1);
    if (seg < 0 || mask <= 0) return ctx.reply(2, {{"errmsg", "seg and switch needed"}});
    std::lock_guard<std::mutex> lock(state.mutex);
    std::int64_t held = state.bits[{ctx.user->uk, static_cast<int>(seg)}];
    nlohmann::json list = nlohmann::json::object();
    for (int bit = 0; bit < 62; ++bit) {
        std::int64_t value = std::int64_t(1) << bit;
        if (mask & value) list[std::to_string(value)] = (held & value) ? 1 : 0;
    }
    return ctx.reply(0, {{"list", list}});
}

testkit::HttpResponse set_switch(EndpointContext& ctx, SwitchState& state) {
    std::int64_t seg = ctx.int_param("seg", -1);
    std::int64_t on = ctx.int_param("switch_on", 0), off = ctx.int_param("switch_off", 0);
    if (seg < 0 || (on <= 0 && off <= 0)) return ctx.reply(2, {{"errmsg", "seg and switch_on or switch_off needed"}});
    std::lock_guard<std::mutex> lock(state.mutex);
    std::int64_t& held = state.bits[{ctx.user->uk, static_cast<int>(seg)}];
    held = (held | std::max<std::int64_t>(on, 0)) & ~std::max<std::int64_t>(off, 0);
    return ctx.reply(0);
}

testkit::HttpResponse ab_config(EndpointContext& ctx, SwitchState& state) {
    if (ctx.param("method") != "abconfig") return ctx.rest_error(400, 2, "unknown method");
    std::lock_guard<std::mutex> lock(state.mutex);
    return ctx.rest_reply({{"error_code", 0}, {"data", state.ab_data}});
}

// The smallest well-formed JPEG: the probe only needs a picture that arrives.
const unsigned char kPixel[] = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08, 0x07, 0x07, 0x07, 0x09,
    0x09, 0x08, 0x0A, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C, 0x19, 0x12, 0x13, 0x0F, 0x14, 0x1D, 0x1A, 0x1F,
    0x1E, 0x1D, 0x1A, 0x1C, 0x1C, 0x20, 0x24, 0x2E, 0x27, 0x20, 0x22, 0x2C, 0x23, 0x1C, 0x1C, 0x28, 0x37, 0x29,
    0x2C, 0x30, 0x31, 0x34, 0x34, 0x34, 0x1F, 0x27, 0x39, 0x3D, 0x38, 0x32, 0x3C, 0x2E, 0x33, 0x34, 0x32, 0xFF,
    0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
    0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x2A, 0x9F, 0xFF, 0xD9};

testkit::HttpResponse probe(EndpointContext&) {
    return testkit::HttpResponse::text(200, std::string(reinterpret_cast<const char*>(kPixel), sizeof kPixel),
                                       "image/jpeg");
}

}  // namespace

std::string small_jpeg() { return std::string(reinterpret_cast<const char*>(kPixel), sizeof kPixel); }

void register_switch_endpoints(ServiceEmulator& emulator) {
    auto state = std::make_shared<SwitchState>();
    emulator.add_endpoint({"api/account/getdeviceswitch", {"/api/account/getdeviceswitch"}, "*", Access::common_query,
                           false, [state](EndpointContext& c) { return get_switch(c, *state); }});
    emulator.add_endpoint({"api/account/setdeviceswitch", {"/api/account/setdeviceswitch"}, "*", Access::common_query,
                           false, [state](EndpointContext& c) { return set_switch(c, *state); }});
    emulator.add_endpoint({"rest/2.0/membership/product", {"/rest/2.0/membership/product"}, "*",
                           Access::common_query, false, [state](EndpointContext& c) { return ab_config(c, *state); }});
    emulator.add_endpoint({"res/static/thirdparty/connect.jpg", {"/res/static/thirdparty/connect.jpg"}, "GET",
                           Access::open, false, probe});
    emulator.add_endpoint({"__admin/abconfig", {"/__admin/abconfig"}, "POST", Access::open, false,
                           [state](EndpointContext& c) {
                               auto j = nlohmann::json::parse(c.request.body, nullptr, false);
                               if (!j.is_object()) return testkit::HttpResponse::json(400, R"({"ok":false})");
                               std::lock_guard<std::mutex> lock(state->mutex);
                               state->ab_data = j.value("data", nlohmann::json::object());
                               return testkit::HttpResponse::json(200, R"({"ok":true})");
                           }});
}

}  // namespace emulator
