// Peer-assisted download checks: the file id ("fgid") of a cloud file, and the cloud-download
// detection whether a torrent's picked files may come through it.
#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;
constexpr int kNoSuchFile = 31066;

// Carries no common query: the login cookie alone identifies the caller.
testkit::HttpResponse file_id(EndpointContext& ctx) {
    if (ctx.param("method") != "query" || ctx.param("path").empty()) {
        return ctx.rest_error(400, kBadParameter, "method=query and path are needed");
    }
    auto e = ctx.store().find(ctx.space, ctx.param("path"));
    if (!e || e->isdir) return ctx.rest_error(404, kNoSuchFile, "file does not exist");
    ctx.emulator.fixtures().record("fgid_queries", {{"uk", ctx.user->uk},
                                                    {"path", e->path},
                                                    {"version", ctx.param("version")},
                                                    {"cr_cnt", ctx.int_param("cr_cnt", -1)},
                                                    {"wp_retry_num", ctx.int_param("wp_retry_num", 0)},
                                                    {"cid", ctx.cid}});
    // Stable for one content: peers holding the same bytes share the id.
    return ctx.rest_reply({{"error_code", 0}, {"fgid", md5_hex("fgid:" + e->md5)}});
}

// Status from the fixture "torrent/<btih>" ({"status": 1 passed, 2 refused, other: still checking}).
testkit::HttpResponse torrent_detect(EndpointContext& ctx) {
    std::string btih = ctx.request.query_value("btih");
    if (ctx.param("method") != "gprogress" || btih.empty()) {
        return ctx.reply(kBadParameter, {{"errmsg", "method=gprogress and btih are needed"}});
    }
    auto picked = nlohmann::json::parse(ctx.param("select_idx").empty() ? "[]" : ctx.param("select_idx"), nullptr, false);
    if (!picked.is_array()) return ctx.reply(kBadParameter, {{"errmsg", "select_idx must be a list"}});
    for (const auto& i : picked) {
        if (!i.is_number_integer()) return ctx.reply(kBadParameter, {{"errmsg", "select_idx must hold numbers"}});
    }
    nlohmann::json state = ctx.emulator.fixtures().value_or("torrent/" + btih, {{"status", 1}});
    ctx.emulator.fixtures().record("torrent_detect", {{"uk", ctx.user->uk}, {"btih", btih}, {"select_idx", picked}});
    return ctx.reply(0, {{"data", {{"status", state.value("status", 1)}, {"select_idx", picked}}}});
}

}  // namespace

void register_p2p_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"cms/fgid", {"/cms/fgid"}, "*", Access::login, true, file_id});
    emulator.add_endpoint({"rest/2.0/services/cloud_dl", {"/rest/2.0/services/cloud_dl"}, "*", Access::common_query,
                           false, torrent_detect});
}

}  // namespace emulator
