// Cloud media playback: media information and stream playlists of own, enterprise, shared-space,
// message-shared and share-link files, the over-speed check and report, and the ad settings.
#include <algorithm>
#include <cstdio>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;
constexpr int kNotMedia = 31304;  // the file is neither video nor audio
const char* const kMessageLinkKey = "A04C93E8B5D1F26E7C38A9B0E45D16C2";

struct MediaFile {
    std::string space;
    FileEntry entry;
};

// The file a playback request names, or the reply that refuses it.
std::optional<MediaFile> locate(EndpointContext& ctx, testkit::HttpResponse& refusal, bool need_path = true) {
    std::string space = ctx.space;
    std::string path = ctx.param("path");
    const std::string& route = ctx.request.path;
    if ((route.rfind("/share/", 0) == 0 && !ctx.has_param("shareid")) ||
        (route.find("/mbox/msg/") != std::string::npos && !ctx.has_param("msg_id"))) {
        refusal = ctx.reply(kBadParameter, {{"errmsg", "shareid or msg_id missing"}});
        return std::nullopt;
    }
    std::string shared = ctx.param("sharedSpaceId");
    if (!shared.empty()) {
        if (!ctx.emulator.users().member_of(ctx.user->uk, shared)) {
            refusal = ctx.reply(31045, {{"errmsg", "not a member of space " + shared}});
            return std::nullopt;
        }
        space = ServiceEmulator::space_key(ctx.user->uk, shared);
    }
    if (ctx.has_param("msg_id")) {
        auto msg = ctx.emulator.fixtures().get("message/" + ctx.param("msg_id"));
        if (!msg || !msg->is_object()) {
            refusal = ctx.reply(-9, {{"errmsg", "no such message"}});
            return std::nullopt;
        }
        space = ServiceEmulator::space_key(msg->value("uk", std::string()), msg->value("cid", std::string("0")));
        path = msg->value("path", std::string());
    } else if (ctx.has_param("shareid")) {
        auto where = resolve_share(ctx.emulator, ctx.param("shareid"), path);
        if (!where) {
            refusal = ctx.reply(-9, {{"errmsg", "no such share or file"}});
            return std::nullopt;
        }
        space = where->first;
        path = where->second;
    } else if (need_path && path.empty()) {
        refusal = ctx.reply(kBadParameter, {{"errmsg", "path missing"}});
        return std::nullopt;
    }
    auto e = ctx.store().find(space, path);
    if (!e || e->isdir) {
        refusal = ctx.reply(-9, {{"errmsg", "no such file"}});
        return std::nullopt;
    }
    if (e->category != 1 && e->category != 2) {
        refusal = ctx.reply(kNotMedia, {{"errmsg", "not a media file"}});
        return std::nullopt;
    }
    return MediaFile{space, *e};
}

nlohmann::json facts(EndpointContext& ctx, const FileEntry& e) {
    nlohmann::json f = ctx.emulator.fixtures().value_or("media/" + e.md5, nlohmann::json::object());
    if (!f.contains("duration")) f["duration"] = "60";
    if (!f.contains("resolution")) f["resolution"] = e.category == 1 ? "width:1280,height:720" : "";
    return f;
}

// A link the caller can fetch: files reached through a message or a share name it, so the
// download is read from the owner's tree.
std::string download_link(EndpointContext& ctx, const MediaFile& m) {
    std::string base = ctx.emulator.root() + "rest/2.0/zdx/file?method=download&path=";
    if (ctx.has_param("msg_id")) return base + "&msg_id=" + testkit::url_encode(ctx.param("msg_id"));
    if (ctx.has_param("shareid")) {
        return base + testkit::url_encode(ctx.param("path")) + "&shareid=" + testkit::url_encode(ctx.param("shareid"));
    }
    std::string link = base + testkit::url_encode(m.entry.path);
    if (m.space.rfind("e", 0) == 0) link += "&cid=" + m.space.substr(1);
    return link;
}

// The ad the account must see first (fixture "ad/<uk>"), unless the request shows its token.
nlohmann::json ad_state(EndpointContext& ctx) {
    nlohmann::json ad = ctx.emulator.fixtures().value_or("ad/" + ctx.user->uk, nlohmann::json::object());
    std::string token = ad.value("adToken", std::string());
    bool seen = !token.empty() && ctx.param("adToken") == token;
    int error = seen ? 0 : ad.value("errno", 0);
    return {{"errno", error},
            {"adTime", seen ? 0 : ad.value("adTime", 0)},
            {"adToken", token},
            {"ltime", seen ? 0 : ad.value("ltime", 0)}};
}

testkit::HttpResponse media_info(EndpointContext& ctx) {
    bool message = ctx.request.path.find("/mbox/msg/") != std::string::npos;
    bool share_link = ctx.request.path.rfind("/share/", 0) == 0;
    if (!message && !share_link && ctx.param("type").empty()) return ctx.reply(kBadParameter, {{"errmsg", "type missing"}});
    testkit::HttpResponse refusal;
    auto m = locate(ctx, refusal, !message);
    if (!m) return refusal;
    nlohmann::json f = facts(ctx, m->entry);
    nlohmann::json ad = ad_state(ctx);
    if (message) {
        std::string link = download_link(ctx, *m);
        std::string key = ctx.emulator.fixtures().value_or("message_dlink_key", kMessageLinkKey);
        nlohmann::json record = {{"dlink", base64_encode(rc4(key, link))},
                                 {"duration", f["duration"]},
                                 {"resolution", f["resolution"]},
                                 {"fs_id", m->entry.fs_id}};
        return ctx.reply(ad["errno"].get<int>(), {{"records", nlohmann::json::array({record})}});
    }
    nlohmann::json info = {{"resolution", f["resolution"]},
                           {"duration", f["duration"]},
                           {"size", std::to_string(m->entry.size)},
                           {"md5", m->entry.md5},
                           {"dlink", download_link(ctx, *m)},
                           {"server_ctime", m->entry.server_ctime},
                           {"play_source", 0}};
    nlohmann::json fields = {{"info", info}};
    // A share link's ad keys stand at the top level, an own file's inside "info".
    nlohmann::json& target = ctx.has_param("shareid") ? fields : fields["info"];
    target["adTime"] = ad["adTime"];
    target["adToken"] = ad["adToken"];
    target["ltime"] = ad["ltime"];
    return ctx.reply(ad["errno"].get<int>(), fields);
}

// An HLS playlist: the preview-thumbnail type lists pictures, every other type one segment
// carrying the whole file.
testkit::HttpResponse streaming(EndpointContext& ctx) {
    std::string type = ctx.param(ctx.request.path.find("/mbox/msg/") != std::string::npos ? "stream_type" : "type");
    if (type.empty()) return ctx.reply(kBadParameter, {{"errmsg", "type missing"}});
    testkit::HttpResponse refusal;
    auto m = locate(ctx, refusal);
    if (!m) return refusal;
    int seconds = std::max(1, std::atoi(facts(ctx, m->entry)["duration"].get<std::string>().c_str()));
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:0\n";
    if (type == "M3U8_THUMB_JPEG_160") {
        int count = std::min(10, std::max(1, seconds / 10));
        text += "#EXT-X-TARGETDURATION:" + std::to_string((seconds + count - 1) / count) + "\n";
        for (int i = 0; i < count; ++i) {
            char extinf[64];
            std::snprintf(extinf, sizeof extinf, "#EXTINF:%.3f,\n", static_cast<double>(seconds) / count);
            text += extinf;
            text += ctx.emulator.root() + "rest/2.0/zdx/thumbnail?method=generate&path=" + testkit::url_encode(m->entry.path) +
                    "&width=160&height=90&quality=80&index=" + std::to_string(i) + "\n";
        }
    } else {
        text += "#EXT-X-TARGETDURATION:" + std::to_string(seconds) + "\n#EXTINF:" + std::to_string(seconds) + ".000,\n" +
                download_link(ctx, *m) + "\n";
    }
    text += "#EXT-X-ENDLIST\n";
    auto out = testkit::HttpResponse::text(200, text, "application/vnd.apple.mpegurl");
    out.set_header("x-request-id", ctx.request_id);
    return out;
}

testkit::HttpResponse overspeed_info(EndpointContext& ctx) {
    std::string md5 = ctx.param("fmd5");
    if (md5.empty()) return ctx.reply(kBadParameter, {{"errmsg", "fmd5 missing"}});
    nlohmann::json data = ctx.emulator.fixtures().value_or("overspeed/" + md5, nlohmann::json::object());
    if (!data.contains("overcount")) data["overcount"] = 0;
    if (!data.contains("isplay")) data["isplay"] = 1;
    if (!data.contains("sign")) data["sign"] = "";
    return ctx.reply(0, {{"data", data}});
}

testkit::HttpResponse overspeed_report(EndpointContext& ctx) {
    std::string md5 = ctx.param("fmd5");
    if (md5.empty()) return ctx.reply(kBadParameter, {{"errmsg", "fmd5 missing"}});
    ctx.emulator.fixtures().record("overspeed_reports",
                                   {{"uk", ctx.user->uk}, {"fmd5", md5}, {"fsid", ctx.param("fsid")}, {"path", ctx.param("path")}});
    return ctx.reply(0);
}

testkit::HttpResponse ad_settings(EndpointContext& ctx) {
    std::string where = ctx.param("pathname");
    if (where.empty()) return ctx.reply(kBadParameter, {{"errmsg", "pathname missing"}});
    nlohmann::json data = ctx.emulator.fixtures().value_or("ad_config" + where, {{"pathname", where}, {"ads", nlohmann::json::array()}});
    return ctx.reply(0, {{"data", data}});
}

}  // namespace

void register_media_endpoints(ServiceEmulator& emulator) {
    auto add = [&](const char* name, std::vector<std::string> paths, EndpointHandler handler) {
        emulator.add_endpoint({name, std::move(paths), "*", Access::common_query, true, std::move(handler)});
    };
    add("api/mediainfo",
        {"/api/mediainfo", "/mid_enterprise_v2/api/mediainfo", "/api/ostp/file/mediainfo", "/mbox/msg/shareinfo",
         "/mid_enterprise_v2/mbox/msg/shareinfo", "/share/mediainfo"},
        media_info);
    add("api/streaming",
        {"/api/streaming", "/mid_enterprise_v2/api/streaming", "/mid_mucw/api/ostp/file/streaming", "/mbox/msg/streaming",
         "/mid_enterprise_v2/mbox/msg/streaming", "/share/streaming"},
        streaming);
    add("api/account/getvideooverspeed", {"/api/account/getvideooverspeed"}, overspeed_info);
    add("api/account/reportvideooverspeed", {"/api/account/reportvideooverspeed"}, overspeed_report);
    add("buy/ad/get", {"/buy/ad/get"}, ad_settings);
}

}  // namespace emulator
