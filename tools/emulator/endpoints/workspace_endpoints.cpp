// The workspace product's requests. Workspace files live below "/_zdx_.workspace" of the
// personal space; every request names the product ("product_type" or "product").
#include <algorithm>
#include <cctype>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;
const std::string kRoot = "/_zdx_.workspace";

bool in_workspace(const std::string& path) {
    std::string l = path;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    return l == kRoot || l.rfind(kRoot + "/", 0) == 0;
}

std::vector<FileEntry> workspace_entries(EndpointContext& ctx) {
    std::vector<FileEntry> all = ctx.store().all(ctx.space);
    all.erase(std::remove_if(all.begin(), all.end(), [](const FileEntry& e) { return !in_workspace(e.path) || e.path == kRoot; }),
              all.end());
    return all;
}

std::string fingerprint(std::vector<FileEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.fs_id < b.fs_id; });
    std::string text;
    for (const auto& e : entries) text += std::to_string(e.fs_id) + std::to_string(e.server_mtime);
    return md5_hex(text);
}

// Wraps a handler with the product check every workspace request carries.
EndpointHandler product(EndpointHandler inner, const char* key = "product_type") {
    return [inner, key](EndpointContext& ctx) {
        if (ctx.param(key) != "workspace") return ctx.reply(kBadParameter, {{"errmsg", "not a workspace request"}});
        return inner(ctx);
    };
}

std::int64_t head_revision(const std::vector<FileEntry>& entries) {
    std::int64_t head = 0;
    for (const auto& e : entries) head = std::max(head, e.revision);
    return head;
}

testkit::HttpResponse head(EndpointContext& ctx) {
    return ctx.reply(0, {{"head_revision", head_revision(workspace_entries(ctx))}});
}

testkit::HttpResponse fingerprint_check(EndpointContext& ctx) {
    if (!ctx.has_param("fingerprint")) return ctx.reply(kBadParameter, {{"errmsg", "fingerprint missing"}});
    std::string mine = fingerprint(workspace_entries(ctx));
    return ctx.reply(0, {{"fingerprint", mine}, {"match", ctx.param("fingerprint") == mine ? 1 : 0}});
}

testkit::HttpResponse full_check(EndpointContext& ctx) {
    auto entries = workspace_entries(ctx);
    return ctx.reply(0, {{"count", entries.size()}, {"fingerprint", fingerprint(entries)}, {"head_revision", head_revision(entries)}});
}

// Entries whose revision is above the client's.
testkit::HttpResponse diff_revision(EndpointContext& ctx) {
    std::int64_t since = ctx.int_param("revision", -1);
    if (since < 0) return ctx.reply(kBadParameter, {{"errmsg", "revision missing"}});
    auto entries = workspace_entries(ctx);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) {
        if (e.revision > since) list.push_back(e.to_json());
    }
    return ctx.reply(0, {{"entries", list}, {"head_revision", head_revision(entries)}});
}

// Body "fidlist=[fs_id,...]": a download link per workspace file.
testkit::HttpResponse batch_download(EndpointContext& ctx) {
    auto ids = nlohmann::json::parse(ctx.param("fidlist"), nullptr, false);
    if (!ids.is_array() || ids.empty()) return ctx.reply(kBadParameter, {{"errmsg", "fidlist must be a list of ids"}});
    auto entries = workspace_entries(ctx);
    nlohmann::json links = nlohmann::json::array();
    for (const auto& id : ids) {
        if (!id.is_number_integer()) return ctx.reply(kBadParameter, {{"errmsg", "fidlist must hold numbers"}});
        auto e = std::find_if(entries.begin(), entries.end(), [&](const FileEntry& f) { return f.fs_id == id.get<std::int64_t>(); });
        if (e == entries.end() || e->isdir) continue;
        links.push_back({{"fs_id", e->fs_id},
                         {"path", e->path},
                         {"dlink", ctx.emulator.root() + "rest/2.0/zdx/file?method=download&path=" + testkit::url_encode(e->path)}});
    }
    return ctx.reply(0, {{"dlink", links}});
}

testkit::HttpResponse behavior_list(EndpointContext& ctx) {
    if (ctx.param("tmstoken") != ctx.user->tmuss) return ctx.reply(-6, {{"errmsg", "tmstoken does not match the login"}});
    nlohmann::json list = ctx.emulator.fixtures().value_or("workspace_behaviors/" + ctx.user->uk, nlohmann::json::array());
    return ctx.reply(0, {{"list", list}});
}

testkit::HttpResponse flow_info(EndpointContext& ctx) {
    std::int64_t used = 0;
    for (const auto& e : workspace_entries(ctx)) used += e.isdir ? 0 : e.size;
    return ctx.reply(0, {{"flow", {{"total", ctx.user->quota_total}, {"used", used}}}});
}

testkit::HttpResponse user_query(EndpointContext& ctx) {
    return ctx.reply(0, {{"user", {{"uk", std::stoll(ctx.user->uk)}, {"name", ctx.user->name}, {"vip_type", ctx.user->vip_type}}}});
}

// The service keeps no older versions here: the current one is the only entry.
testkit::HttpResponse file_version(EndpointContext& ctx) {
    std::string path = ctx.param("path");
    if (path.empty()) return ctx.reply(kBadParameter, {{"errmsg", "path missing"}});
    auto e = ctx.store().find(ctx.space, path);
    if (!e || e->isdir || !in_workspace(path)) return ctx.reply(-9, {{"errmsg", "no such workspace file"}});
    nlohmann::json v = {{"revision", e->revision}, {"size", e->size}, {"md5", e->md5}, {"server_mtime", e->server_mtime}};
    return ctx.reply(0, {{"list", nlohmann::json::array({v})}});
}

}  // namespace

void register_workspace_endpoints(ServiceEmulator& emulator) {
    auto add = [&](const char* name, const char* path, EndpointHandler handler) {
        emulator.add_endpoint({name, {path}, "*", Access::common_query, false, std::move(handler)});
    };
    // The enterprise sync engine asks the same requests under its own paths.
    auto add_both = [&](const char* name, const char* path, const char* ent_path, EndpointHandler handler) {
        emulator.add_endpoint({name, {path, ent_path}, "*", Access::common_query, false, std::move(handler)});
    };
    add_both("workspace/headrevision", "/workspace/headrevision", "/ent/workspace/revision/headrevision", product(head));
    add_both("workspace/fingerprintcheck", "/workspace/fingerprintcheck", "/ent/workspace/check/fingerprintcheck", product(fingerprint_check));
    add_both("api/download", "/api/download", "/mid_enterprise_v2/api/download", product(batch_download));
    add_both("workspace/fullcheck", "/workspace/fullcheck", "/ent/workspace/check/fullcheck", product(full_check));
    add_both("workspace/diffrevision", "/workspace/diffrevision", "/ent/workspace/revision/diffrevision", product(diff_revision));
    add("workspace/behaviorlist", "/workspace/behaviorlist", product(behavior_list, "product"));
    add("workspace/flowinfoquery", "/workspace/flowinfoquery", product(flow_info));
    add_both("workspace/userquery", "/workspace/userquery", "/ent/workspace/sync/userquery", product(user_query));
    add("workspace/fileversion", "/workspace/fileversion", product(file_version));
    // The incremental commit finishes an upload like the plain commit.
    add("workspace/increasecommit", "/workspace/increasecommit", commit_file);
}

}  // namespace emulator
