// Listing of a share for download ("api/sharedownload"): the body is the share's context text,
// the query carries a timestamp and a signature over context, device id and timestamp.
#include <algorithm>
#include <cstdlib>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {

namespace {

constexpr int kBadParameter = 2;
constexpr int kStaleTime = 112;  // the service's "time rejected"; the reply carries its time

std::string share_key(const ServiceEmulator& emulator) {
    return const_cast<ServiceEmulator&>(emulator).fixtures().value_or("share_download_key", kDefaultShareDownloadKey);
}

// A subfolder's context names its share and its folder below the share's root.
std::string sub_context(const std::string& share, const std::string& dir) {
    return nlohmann::json{{"share", share}, {"dir", dir}}.dump();
}

testkit::HttpResponse share_download(EndpointContext& ctx) {
    const std::string context = ctx.request.body;
    std::string ts = ctx.request.query_value("timestamp");
    std::string sign = ctx.request.query_value("sign");
    if (context.empty() || ts.empty() || sign.empty()) {
        return ctx.reply(kBadParameter, {{"errmsg", "context, timestamp and sign are needed"}});
    }
    std::int64_t t = std::atoll(ts.c_str());
    if (std::llabs(t - now_seconds()) > ctx.emulator.settings().time_tolerance()) {
        return ctx.reply(kStaleTime, {{"errmsg", "timestamp rejected"}, {"server_time", now_seconds()}});
    }
    std::string expected = hmac_sha1_hex(share_key(ctx.emulator), context + "_" + ctx.request.query_value("devuid") + "_" + ts);
    if (sign != expected) return ctx.reply(kBadParameter, {{"errmsg", "sign mismatch"}});

    std::string share = context, dir;
    auto parsed = nlohmann::json::parse(context, nullptr, false);
    if (parsed.is_object() && parsed.contains("share") && parsed.contains("dir") && parsed["share"].is_string() &&
        parsed["dir"].is_string()) {
        share = parsed["share"].get<std::string>();
        dir = parsed["dir"].get<std::string>();
    }
    auto where = resolve_share(ctx.emulator, share, dir);
    if (!where) return ctx.reply(-9, {{"errmsg", "no such share or folder"}});
    std::vector<FileEntry> children;
    if (ctx.store().list(where->first, where->second, children) != 0) return ctx.reply(-9, {{"errmsg", "no such folder"}});
    std::sort(children.begin(), children.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });

    std::int64_t start = ctx.int_param("start", 0), limit = ctx.int_param("limit", 0);
    if (start < 0 || limit < 0) return ctx.reply(kBadParameter, {{"errmsg", "bad start or limit"}});
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = static_cast<std::size_t>(limit ? start : 0); i < children.size(); ++i) {
        if (limit && i >= static_cast<std::size_t>(start + limit)) break;
        const FileEntry& e = children[i];
        std::string rel = dir + "/" + e.name();
        nlohmann::json item = {{"path", rel}, {"size", e.size}, {"md5", e.md5}, {"resource_type", 0}};
        if (e.isdir) {
            item["isenum"] = 1;
            item["context"] = sub_context(share, rel);
        } else {
            item["isenum"] = 0;
            item["context"] = "";
            item["dlink"] = ctx.emulator.root() + "rest/2.0/zdx/file?method=download&path=" + testkit::url_encode(rel) +
                            "&shareid=" + testkit::url_encode(share);
        }
        list.push_back(item);
    }
    return ctx.reply(0, {{"list", list}, {"server_time", now_seconds()}});
}

}  // namespace

// The key the client ships as its "share_download_sign_key" setting, taken from its defaults.
const char* const kDefaultShareDownloadKey = EMULATOR_SHARE_DOWNLOAD_KEY;

std::optional<std::pair<std::string, std::string>> resolve_share(ServiceEmulator& emulator, const std::string& share,
                                                                 const std::string& relative) {
    auto fixture = emulator.fixtures().get("share/" + share);
    if (!fixture || !fixture->is_object()) return std::nullopt;
    std::string uk = fixture->value("uk", std::string());
    std::string cid = fixture->value("cid", std::string("0"));
    std::string root = fixture->value("path", std::string("/"));
    if (relative.find("/../") != std::string::npos || relative.find("/./") != std::string::npos ||
        (relative.size() >= 3 && relative.compare(relative.size() - 3, 3, "/..") == 0)) {
        return std::nullopt;  // never leave the shared folder
    }
    std::string path = root == "/" ? (relative.empty() ? "/" : relative) : root + relative;
    return std::make_pair(ServiceEmulator::space_key(uk, cid), path);
}

void register_share_download_endpoints(ServiceEmulator& emulator) {
    EndpointSpec spec{"api/sharedownload", {"/api/sharedownload"}, "*", Access::common_query, false, share_download};
    spec.form_body = false;  // the body is the context text itself
    emulator.add_endpoint(spec);
}

}  // namespace emulator
