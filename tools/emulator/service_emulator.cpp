#include "tools/emulator/service_emulator.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"

namespace emulator {

namespace {

void register_all_endpoints(ServiceEmulator& emulator) {
    register_file_list_endpoints(emulator);
    register_file_manager_endpoints(emulator);
    register_upload_endpoints(emulator);
    register_download_endpoints(emulator);
    register_account_endpoints(emulator);
    register_config_endpoints(emulator);
    register_http_dns_endpoints(emulator);
    register_switch_endpoints(emulator);
    register_enterprise_endpoints(emulator);
    register_consistency_endpoints(emulator);
    register_workspace_endpoints(emulator);
    register_share_download_endpoints(emulator);
    register_p2p_endpoints(emulator);
    register_thumbnail_endpoints(emulator);
    register_media_endpoints(emulator);
    register_report_endpoints(emulator);
    register_admin_endpoints(emulator);
}

// The answer's "errno" (or "error_code"), read without parsing the whole body.
int answer_error(const testkit::HttpResponse& response) {
    if (!response.file_path.empty() || response.body.empty() || response.body[0] != '{') return 0;
    for (const char* key : {"\"errno\":", "\"error_code\":"}) {
        auto pos = response.body.find(key);
        if (pos != std::string::npos) return std::atoi(response.body.c_str() + pos + std::strlen(key));
    }
    return 0;
}

testkit::HttpResponse injected(const FaultRule& rule, const EndpointContext& ctx) {
    if (rule.body) return testkit::HttpResponse::text(rule.status ? rule.status : 200, *rule.body, "application/json");
    nlohmann::json body = {{"errmsg", "injected fault"}, {"error_msg", "injected fault"},
                           {"request_id", std::stoll(ctx.request_id)}};
    if (rule.error) {
        body["errno"] = *rule.error;
        body["error_code"] = *rule.error;
    }
    return testkit::HttpResponse::json(rule.status ? rule.status : 200, body.dump());
}

void spoil(const FaultRule& rule, testkit::HttpResponse& response) {
    if (rule.action == "reset") {
        response.fault = testkit::HttpResponse::Fault::reset_connection;
    } else if (rule.action == "truncate") {
        std::int64_t full = response.file_path.empty()
                                ? static_cast<std::int64_t>(response.body.size())
                                : (response.file_length >= 0 ? response.file_length
                                                             : static_cast<std::int64_t>(std::filesystem::file_size(
                                                                   response.file_path)) -
                                                                   static_cast<std::int64_t>(response.file_offset));
        response.fault = testkit::HttpResponse::Fault::truncate_body;
        response.truncate_at = static_cast<std::uint64_t>(rule.truncate_at >= 0 ? rule.truncate_at : full / 2);
    } else if (rule.action == "malformed") {
        std::string body = response.file_path.empty() ? response.body : std::string("{\"errno\":0,\"list\":[");
        response.file_path.clear();
        response.body = body.substr(0, body.size() / 2) + "\x01<not json";
    }
}

}  // namespace

std::string http_date(std::time_t when) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    gmtime_r(&when, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                  months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::int64_t block_size_for(std::int64_t file_size) {
    std::int64_t block = 4LL << 20;
    while (file_size > block * 1024) block *= 2;
    return block;
}

std::vector<std::string> block_md5s(const std::string& content) {
    std::vector<std::string> out;
    std::int64_t block = block_size_for(static_cast<std::int64_t>(content.size()));
    for (std::size_t pos = 0; pos < content.size(); pos += static_cast<std::size_t>(block)) {
        out.push_back(md5_hex(content.substr(pos, static_cast<std::size_t>(block))));
    }
    return out;
}

ServiceEmulator::ServiceEmulator(EmulatorOptions options) : _options(std::move(options)) {
    _data_folder = _options.data_folder;
    if (_data_folder.empty()) {
        char tmpl[] = "/tmp/cumbrel-emulator-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create the emulator's data folder");
        _private_folder = _data_folder = tmpl;
    }
    std::filesystem::create_directories(_data_folder);
    _store = std::make_unique<CloudStore>(_data_folder + "/store");
    testkit::HttpsServer::Options server_options;
    server_options.tls = _options.tls;
    server_options.port = _options.port;
    server_options.cert_folder = _options.cert_folder.empty() ? _data_folder + "/certs" : _options.cert_folder;
    server_options.body_limit = 256ull << 20;
    _server = std::make_unique<testkit::HttpsServer>(server_options);
    if (_options.default_users) _users.add_defaults();
    register_all_endpoints(*this);
    add_endpoint({"cumbrel/exkey", {KeyExchangeService::kPath}, "POST", Access::open, false,
                  [this](EndpointContext& ctx) { return _key_exchange.handle(ctx.request); }});
    // Both statistics services post to "/statistics"; only the BitTorrent library's query has "ver".
    _server->route("POST", "/statistics", [this](const testkit::HttpRequest& r) {
        testkit::HttpResponse response = r.query.count("ver") ? _bt_statistics.handle(r) : _statistics.handle(r);
        response.set_header("Date", http_date(std::time(nullptr)));
        return response;
    });
}

ServiceEmulator::~ServiceEmulator() {
    stop();
    _server.reset();
    _store.reset();
    if (!_private_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_private_folder, ec);
    }
}

void ServiceEmulator::start() { _server->start(); }
void ServiceEmulator::stop() {
    _statistics.release();
    _key_exchange.release_delayed();
    if (_server) _server->stop();
}

std::string ServiceEmulator::space_key(const std::string& uk, const std::string& cid) {
    return cid.empty() || cid == "0" ? "u" + uk : "e" + cid;
}

void ServiceEmulator::add_endpoint(const EndpointSpec& spec) {
    auto shared = std::make_shared<EndpointSpec>(spec);
    for (const auto& path : spec.paths) {
        _server->route(spec.method, path, [this, shared](const testkit::HttpRequest& r) { return handle(*shared, r); });
    }
}

int ServiceEmulator::put_file(const std::string& uk, const std::string& cid, const std::string& path,
                              const std::string& content, FileEntry* out) {
    NewFile file;
    file.path = path;
    file.size = static_cast<std::int64_t>(content.size());
    file.md5 = _store->put_content(content);
    file.block_list = block_md5s(content);
    FileEntry entry;
    int rc = _store->create_file(space_key(uk, cid), file, Conflict::overwrite, entry);
    if (rc == 0 && out) *out = entry;
    if (rc == 0) _users.add_change(uk, "user_volume");
    return rc;
}

// A client of the key exchange may send its login cookies only enciphered, bound to the
// request target: "URI_SHA1=<sha1 of the target>; TMUSS=...; STOKEN=...".
std::optional<UserAccount> ServiceEmulator::user_from_sdata(const testkit::HttpRequest& request) const {
    std::string plain;
    try {
        plain = _key_exchange.decrypt(request.header("sdata"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string prefix = "URI_SHA1=" + sha1_hex(request.target) + "; ";
    if (plain.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return _users.by_cookie_header(plain.substr(prefix.size()));
}

bool ServiceEmulator::authorise(const EndpointSpec& spec, EndpointContext& ctx, testkit::HttpResponse& refusal) {
    auto refuse = [&](int status, const std::string& message) {
        nlohmann::json body = {{"errno", -6},      {"error_code", -6},
                               {"errmsg", message}, {"error_msg", message},
                               {"request_id", std::stoll(ctx.request_id)}};
        refusal = testkit::HttpResponse::json(status, body.dump());
        return false;
    };
    if (spec.access == Access::open) return true;
    ctx.user = _users.by_cookie_header(ctx.request.header("cookie"));
    if (!ctx.user && !ctx.request.header("sdata").empty()) ctx.user = user_from_sdata(ctx.request);
    if (!ctx.user) return refuse(403, "login cookie missing or unknown");
    if (spec.access == Access::common_query) {
        const auto& q = ctx.request;
        std::string rand = q.query_value("rand");
        std::string time = q.query_value("time");
        if (rand.empty()) {
            if (_settings.require_signature()) return refuse(403, "request signature missing");
        } else {
            const UserAccount& u = *ctx.user;
            std::string expected =
                sha1_hex(sha1_hex(u.tmuss) + u.uk + u.sign_key + time + q.query_value("devuid"));
            if (time.empty() || rand != expected) return refuse(403, "request signature check failed");
            long long t = std::atoll(time.c_str());
            if (std::llabs(t - now_seconds()) > _settings.time_tolerance()) {
                return refuse(403, "request signature expired");
            }
        }
    }
    if (spec.spaces) {
        std::string cid = ctx.param("cid");
        if (!cid.empty() && cid != "0") {
            if (!_users.member_of(ctx.user->uk, cid)) {
                refusal = ctx.reply(31045, {{"errmsg", "not a member of space " + cid}});
                return false;
            }
            ctx.cid = cid;
        }
    }
    ctx.space = space_key(ctx.user->uk, ctx.cid);
    return true;
}

testkit::HttpResponse ServiceEmulator::handle(const EndpointSpec& spec, const testkit::HttpRequest& request) {
    EndpointContext ctx(request, *this, spec.form_body);
    CallRecord record;
    record.endpoint = spec.name;
    record.method = request.method;
    record.target = request.target;
    if (request.body.size() <= 65536) record.body = request.body;
    record.sdata = !request.header("sdata").empty();
    const std::string cookie_header = request.header("cookie");
    for (std::size_t at = 0; at < cookie_header.size() && record.cookies.size() < 64;) {
        std::size_t end = cookie_header.find(';', at);
        if (end == std::string::npos) end = cookie_header.size();
        std::string pair = cookie_header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        if (!pair.empty()) record.cookies.push_back(pair.substr(0, pair.find('=')));
        at = end + 1;
    }

    std::optional<FaultRule> rule;
    if (_faults.any() && spec.name.rfind("__admin", 0) != 0) {
        rule = _faults.take(spec.name, testkit::url_decode(request.target, false) + "\n" +
                                           testkit::url_decode(request.body.substr(0, 65536), false));
    }
    testkit::HttpResponse response;
    bool answered = false;
    if (rule) {
        record.fault = rule->id;
        if (rule->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->delay_ms));
        if (!rule->after_handler && (rule->error || rule->status || rule->body || rule->action == "reset")) {
            response = injected(*rule, ctx);
            answered = true;
        }
    }
    if (!answered) {
        testkit::HttpResponse refusal;
        if (!authorise(spec, ctx, refusal)) {
            response = refusal;
        } else {
            try {
                response = spec.handler(ctx);
            } catch (const std::exception& e) {
                response = testkit::HttpResponse::json(
                    500, nlohmann::json{{"errno", 99999}, {"error_code", 99999}, {"errmsg", e.what()}}.dump());
            }
        }
        if (rule && rule->after_handler && (rule->error || rule->status || rule->body)) {
            response = injected(*rule, ctx);
        }
    }
    if (ctx.user) record.uk = ctx.user->uk;
    record.status = response.status;
    record.error = answer_error(response);
    if (rule) spoil(*rule, response);
    _calls.add(std::move(record));
    response.set_header("Date", http_date(std::time(nullptr)));
    return response;
}

}  // namespace emulator
