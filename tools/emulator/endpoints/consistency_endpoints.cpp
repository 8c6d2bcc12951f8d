// Checks of a client's cached personal tree against the service (item count and fingerprint,
// full-data report key) and the knowledge folders.
#include <algorithm>

#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;

// The entries a fingerprint covers: the whole space, or what lies below a folder.
std::vector<FileEntry> covered(EndpointContext& ctx, const std::string& folder) {
    std::vector<FileEntry> all = ctx.store().all(ctx.space);
    if (!folder.empty() && folder != "/") {
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const FileEntry& e) { return e.path.rfind(folder + "/", 0) != 0; }),
                  all.end());
    }
    std::sort(all.begin(), all.end(), [](const FileEntry& a, const FileEntry& b) { return a.fs_id < b.fs_id; });
    return all;
}

testkit::HttpResponse diff_check(EndpointContext& ctx) {
    if (!ctx.has_param("cursor") || ctx.int_param("count", -1) < 0) {
        return ctx.reply(kBadParameter, {{"errmsg", "cursor and count are needed"}});
    }
    std::vector<FileEntry> entries = covered(ctx, ctx.param("path"));
    std::string text;
    for (const auto& e : entries) text += std::to_string(e.fs_id) + std::to_string(e.server_mtime);
    std::string fingerprint = md5_hex(text);
    nlohmann::json fields = {{"count", entries.size()}, {"md5", fingerprint}};
    bool consistent = ctx.int_param("count", -1) == static_cast<std::int64_t>(entries.size());
    if (ctx.has_param("md5")) consistent = consistent && ctx.param("md5") == fingerprint;
    fields["consistent"] = consistent ? 1 : 0;
    ctx.emulator.fixtures().record("diff_checks", {{"uk", ctx.user->uk},
                                                   {"cursor", ctx.param("cursor")},
                                                   {"count", ctx.int_param("count", -1)},
                                                   {"md5", ctx.param("md5")},
                                                   {"path", ctx.param("path")},
                                                   {"consistent", consistent}});
    return ctx.reply(0, fields);
}

// The full-data report names the file the client uploaded by its key ("fk-<fs_id>").
testkit::HttpResponse full_check(EndpointContext& ctx) {
    std::string key = ctx.param("filekey");
    if (!ctx.has_param("cursor") || key.rfind("fk-", 0) != 0) {
        return ctx.reply(kBadParameter, {{"errmsg", "cursor and filekey are needed"}});
    }
    std::int64_t id = std::atoll(key.c_str() + 3);
    std::vector<FileEntry> all = ctx.store().all(ctx.space);
    auto found = std::find_if(all.begin(), all.end(), [&](const FileEntry& e) { return e.fs_id == id && !e.isdir; });
    if (found == all.end()) return ctx.reply(-9, {{"errmsg", "no file with that key"}});
    ctx.emulator.fixtures().record("full_checks", {{"uk", ctx.user->uk},
                                                   {"cursor", ctx.param("cursor")},
                                                   {"count", ctx.int_param("count", -1)},
                                                   {"filekey", key},
                                                   {"path", found->path}});
    return ctx.reply(0);
}

testkit::HttpResponse knowledge_checkdir(EndpointContext& ctx) {
    ctx.emulator.fixtures().record("knowledge_checkdir", {{"uk", ctx.user->uk}});
    return ctx.reply(0);
}

// The records come from the fixture "knowledge/<uk>"; the cursor is the offset of the next page.
testkit::HttpResponse knowledge_sublist(EndpointContext& ctx) {
    std::int64_t size = ctx.int_param("size", -1);
    std::string cursor = ctx.param("cursor");
    std::int64_t offset = cursor.empty() ? 0 : ctx.int_param("cursor", -1);
    if (size < 1 || size > 1000 || offset < 0) return ctx.reply(kBadParameter, {{"errmsg", "bad size or cursor"}});
    nlohmann::json all = ctx.emulator.fixtures().value_or("knowledge/" + ctx.user->uk, nlohmann::json::array());
    nlohmann::json page = nlohmann::json::array();
    for (std::size_t i = static_cast<std::size_t>(offset); i < all.size() && i < static_cast<std::size_t>(offset + size); ++i) {
        page.push_back(all[i]);
    }
    bool more = static_cast<std::size_t>(offset + size) < all.size();
    return ctx.reply(0, {{"data", {{"records", page}, {"has_more", more}, {"cursor", more ? std::to_string(offset + size) : ""}}}});
}

}  // namespace

void register_consistency_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"api/filediffcheck", {"/api/filediffcheck"}, "*", Access::common_query, false, diff_check});
    emulator.add_endpoint({"api/filefullcheck", {"/api/filefullcheck"}, "*", Access::common_query, false, full_check});
    emulator.add_endpoint({"knowledge/checkdir", {"/knowledge/checkdir"}, "*", Access::common_query, false, knowledge_checkdir});
    emulator.add_endpoint({"knowledge/sublist", {"/knowledge/sublist"}, "*", Access::common_query, false, knowledge_sublist});
}

}  // namespace emulator
