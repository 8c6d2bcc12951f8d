// Account-side requests and reports: support tickets, the legal-account check before a
// download, the periodic user report, OCR search state, the experiment and game-centre
// configurations and ad-conversion click reports.
#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;
constexpr int kTicketSignMismatch = 31601;

// sign = sha1hex(secret + timestamp + access key), keys from the fixture "ticket_keys".
testkit::HttpResponse ticket_create(EndpointContext& ctx) {
    std::string ts = ctx.request.query_value("timestamp"), sign = ctx.request.query_value("sign");
    if (ctx.request.query_value("scene") != "pcvideo" || ts.empty() || sign.empty()) {
        return ctx.reply(kBadParameter, {{"errmsg", "scene, timestamp and sign are needed"}});
    }
    nlohmann::json keys = ctx.emulator.fixtures().value_or("ticket_keys", {{"secret", ""}, {"ak", ""}});
    if (sign != sha1_hex(keys.value("secret", std::string()) + ts + keys.value("ak", std::string()))) {
        return ctx.reply(kTicketSignMismatch, {{"errmsg", "ticket sign mismatch"}});
    }
    auto body = nlohmann::json::parse(ctx.request.body, nullptr, false);
    if (!body.is_object()) return ctx.reply(kBadParameter, {{"errmsg", "the ticket must be a JSON object"}});
    std::size_t n = ctx.emulator.fixtures().record("tickets", {{"uk", ctx.user->uk}, {"timestamp", ts}, {"ticket", body}});
    return ctx.reply(0, {{"data", {{"ticket_id", "T" + std::to_string(100000 + n)}}}});
}

// Fixture "legal/<uk>": {"errno": 8102, "freezetime": ...} for a frozen account; else allowed.
testkit::HttpResponse legal_account(EndpointContext& ctx) {
    nlohmann::json state = ctx.emulator.fixtures().value_or("legal/" + ctx.user->uk, nlohmann::json::object());
    int error = state.value("errno", 0);
    nlohmann::json fields = state;
    fields.erase("errno");
    ctx.emulator.fixtures().record("legal_checks", {{"uk", ctx.user->uk}, {"path", ctx.request.query_value("path")}});
    return ctx.reply(error, fields);
}

testkit::HttpResponse report_user(EndpointContext& ctx) {
    if (ctx.param("action").empty() || ctx.int_param("timestamp", 0) <= 0) {
        return ctx.reply(kBadParameter, {{"errmsg", "timestamp and action are needed"}});
    }
    ctx.emulator.fixtures().record("user_reports",
                                   {{"uk", ctx.user->uk}, {"action", ctx.param("action")}, {"timestamp", ctx.int_param("timestamp", 0)}});
    return ctx.reply(0);
}

// OCR search state per account: 0 off until the account applies, then 1.
testkit::HttpResponse ocr_status(EndpointContext& ctx) {
    int status = ctx.emulator.fixtures().value_or("ocr/" + ctx.user->uk, 0);
    return ctx.reply(0, {{"data", {{"ocr_image_card", {{"status", status}}}}}});
}

testkit::HttpResponse ocr_apply(EndpointContext& ctx) {
    ctx.emulator.fixtures().set("ocr/" + ctx.user->uk, 1);
    return ocr_status(ctx);
}

testkit::HttpResponse plessan_config(EndpointContext& ctx) {
    if (ctx.param("app").empty() || ctx.param("os").empty()) return ctx.reply(kBadParameter, {{"errmsg", "app and os are needed"}});
    nlohmann::json data = ctx.emulator.fixtures().value_or("plessan", nlohmann::json::object());
    return ctx.reply(0, {{"data", data}});
}

// The game centre's settings: each member of the fixture "game_config" at the top level.
testkit::HttpResponse game_config(EndpointContext& ctx) {
    if (ctx.param("action") != "drev_micro_game_config") return ctx.reply(kBadParameter, {{"errmsg", "unknown action"}});
    nlohmann::json config = ctx.emulator.fixtures().value_or("game_config", nlohmann::json::object());
    return ctx.reply(0, config.is_object() ? config : nlohmann::json::object());
}

testkit::HttpResponse click_report(EndpointContext& ctx) {
    ctx.emulator.fixtures().record("click_reports", {{"uk", ctx.user->uk}, {"target", ctx.request.target}, {"body", ctx.request.body}});
    return ctx.reply(0);
}

}  // namespace

void register_report_endpoints(ServiceEmulator& emulator) {
    auto add = [&](const char* name, std::vector<std::string> paths, EndpointHandler handler, bool form = true) {
        EndpointSpec spec{name, std::move(paths), "*", Access::common_query, false, std::move(handler)};
        spec.form_body = form;
        emulator.add_endpoint(spec);
    };
    add("rest/2.0/mirror/ticket/thirdcreate", {"/rest/2.0/mirror/ticket/thirdcreate"}, ticket_create, false);
    add("api/checkapl/download", {"/api/checkapl/download"}, legal_account);
    add("api/report/user", {"/api/report/user"}, report_user);
    add("api/statusocr", {"/api/statusocr"}, ocr_status);
    add("api/addocr", {"/api/addocr"}, ocr_apply);
    add("plessan/getcfg", {"/plessan/getcfg"}, plessan_config);
    add("gameapi", {"/gameapi"}, game_config);
    // Both spellings of the click-report path occur among the client's callers.
    add("api/rudivu/clickreport", {"/api/rudivu/clickreport", "/api/tovocpc/clickreport"}, click_report);
}

}  // namespace emulator
