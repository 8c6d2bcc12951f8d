// Enterprise space answers beyond the tree itself: tag and shared-folder listings, basic metas
// by fs_id, the file-operation log, permissions and the space's product and privileges.
#include <algorithm>

#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;

// Endpoints that exist only for enterprise spaces refuse the personal space.
bool enterprise_space(const EndpointContext& ctx) { return ctx.cid != "0"; }

testkit::HttpResponse not_enterprise(const EndpointContext& ctx) {
    return ctx.reply(kBadParameter, {{"errmsg", "an enterprise space id (cid) is needed"}});
}

nlohmann::json group_entry(const EndpointContext& ctx, const FileEntry& e) {
    nlohmann::json j = e.to_json();
    j["owner_uk"] = std::stoll(ctx.user->uk);
    j["permit_code"] = ctx.emulator.fixtures().value_or("group_permit/" + ctx.cid + e.path, 0);
    j["action_info"] = 0;
    return j;
}

testkit::HttpResponse tag_list(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    std::int64_t tag = ctx.int_param("tag_id", -1);
    std::int64_t page = ctx.int_param("page", 1), num = ctx.int_param("num", 100);
    if (tag < 0 || page < 1 || num < 1 || num > 1000) return ctx.reply(kBadParameter, {{"errmsg", "bad tag_id, page or num"}});
    // {"<path>": [tag ids]} per space.
    nlohmann::json tags = ctx.emulator.fixtures().value_or("tags/" + ctx.cid, nlohmann::json::object());
    std::vector<FileEntry> hits;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (!it.value().is_array() || std::find(it.value().begin(), it.value().end(), tag) == it.value().end()) continue;
        if (auto e = ctx.store().find(ctx.space, it.key())) hits.push_back(*e);
    }
    std::sort(hits.begin(), hits.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    nlohmann::json list = nlohmann::json::array();
    std::size_t first = static_cast<std::size_t>((page - 1) * num);
    for (std::size_t i = first; i < hits.size() && i < first + static_cast<std::size_t>(num); ++i) {
        nlohmann::json j = hits[i].to_json();
        j["tag_id"] = tag;
        list.push_back(j);
    }
    return ctx.reply(0, {{"list", list}, {"has_more", first + static_cast<std::size_t>(num) < hits.size()}});
}

// The shared folders of a space are its top-level folders.
testkit::HttpResponse group_list(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    std::int64_t start = ctx.int_param("start", 0), limit = ctx.int_param("limit", 200);
    if (start < 0 || limit < 1 || limit > 1000) return ctx.reply(kBadParameter, {{"errmsg", "bad start or limit"}});
    std::vector<FileEntry> top;
    ctx.store().list(ctx.space, "/", top);
    top.erase(std::remove_if(top.begin(), top.end(), [](const FileEntry& e) { return !e.isdir; }), top.end());
    std::string order = ctx.param("order");
    bool desc = ctx.param("desc") == "1";
    std::sort(top.begin(), top.end(), [&](const FileEntry& a, const FileEntry& b) {
        if (order == "ctime" && a.server_ctime != b.server_ctime) return desc ? a.server_ctime > b.server_ctime : a.server_ctime < b.server_ctime;
        return desc ? a.path > b.path : a.path < b.path;
    });
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = static_cast<std::size_t>(start); i < top.size() && i < static_cast<std::size_t>(start + limit); ++i) {
        list.push_back(group_entry(ctx, top[i]));
    }
    return ctx.reply(0, {{"list", list}, {"has_more", static_cast<std::size_t>(start + limit) < top.size()}});
}

// Body "fsids=[1,2,3]"; ids the space does not hold are left out of "info".
testkit::HttpResponse basic_file_metas(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    auto ids = nlohmann::json::parse(ctx.param("fsids"), nullptr, false);
    if (!ids.is_array() || ids.empty() || ids.size() > 400) {
        return ctx.reply(kBadParameter, {{"errmsg", "fsids must be a list of 1 to 400 ids"}});
    }
    std::vector<std::int64_t> wanted;
    for (const auto& id : ids) {
        if (!id.is_number_integer()) return ctx.reply(kBadParameter, {{"errmsg", "fsids must be numbers"}});
        wanted.push_back(id.get<std::int64_t>());
    }
    nlohmann::json info = nlohmann::json::array();
    std::vector<FileEntry> all = ctx.store().all(ctx.space);
    for (std::int64_t id : wanted) {
        for (const auto& e : all) {
            if (e.fs_id != id) continue;
            info.push_back({{"fs_id", e.fs_id}, {"path", e.path}, {"server_filename", e.name()}, {"isdir", e.isdir ? 1 : 0},
                            {"size", e.size}, {"category", e.category}, {"server_mtime", e.server_mtime}});
        }
    }
    return ctx.reply(0, {{"info", info}});
}

testkit::HttpResponse add_file_record(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    if (ctx.param("path").empty() || !ctx.has_param("op_type")) {
        return ctx.reply(kBadParameter, {{"errmsg", "path and op_type are needed"}});
    }
    ctx.emulator.fixtures().record("file_records", {{"uk", ctx.user->uk},
                                                    {"cid", ctx.cid},
                                                    {"path", ctx.param("path")},
                                                    {"op_type", ctx.int_param("op_type", 0)},
                                                    {"op_time", ctx.int_param("op_time", 0)}});
    return ctx.reply(0);
}

nlohmann::json default_permits() {
    return {{"code_op_mapinfo",
             {{"100", {"view", "download"}},
              {"200", {"view", "download", "upload", "rename", "move", "copy"}},
              {"300", {"view", "download", "upload", "rename", "move", "copy", "delete", "share"}}}},
            {"list",
             {{{"permit_code", 100}, {"permit_name", "viewer"}},
              {{"permit_code", 200}, {"permit_name", "editor"}},
              {{"permit_code", 300}, {"permit_name", "manager"}}}}};
}

testkit::HttpResponse customized_permits(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    if (ctx.param("product_id") != "10000") return ctx.reply(kBadParameter, {{"errmsg", "unknown product_id"}});
    return ctx.reply(0, {{"data", ctx.emulator.fixtures().value_or("permits/" + ctx.cid, default_permits())}});
}

testkit::HttpResponse system_dir_permits(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    return ctx.reply(0, {{"list", ctx.emulator.fixtures().value_or("system_dirs/" + ctx.cid, nlohmann::json::array())}});
}

testkit::HttpResponse permit_conflicts(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    return ctx.reply(0, {{"data", {{"conflictnum", ctx.emulator.fixtures().value_or("permit_conflicts/" + ctx.cid, 0)}}}});
}

testkit::HttpResponse combo_info(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    if (ctx.param("tkappid") != "10000") return ctx.reply(kBadParameter, {{"errmsg", "unknown tkappid"}});
    return ctx.reply(0, {{"data", {{"combo_type", ctx.emulator.fixtures().value_or("combo_type/" + ctx.cid, 1)}}}});
}

testkit::HttpResponse privileges(EndpointContext& ctx) {
    if (!enterprise_space(ctx)) return not_enterprise(ctx);
    nlohmann::json packages = ctx.emulator.fixtures().value_or("packages/" + ctx.cid, nlohmann::json::array());
    return ctx.reply(0, {{"data", {{"package_list", packages}}}});
}

}  // namespace

void register_enterprise_endpoints(ServiceEmulator& emulator) {
    auto add = [&](const char* path, EndpointHandler handler) {
        emulator.add_endpoint({path, {std::string("/") + path}, "*", Access::common_query, true, std::move(handler)});
    };
    add("mid_enterprise_v2/api/filesgetbytag", tag_list);
    add("mid_enterprise_v2/api/enterprise/sharedir/getlist", group_list);
    add("mid_enterprise_v2/api/basicfilemetas", basic_file_metas);
    add("mid_enterprise_v2/api/enterprise/log/file/addrecord", add_file_record);
    add("enterprise/acp/entfilepermit/queryCustomizedPermit", customized_permits);
    add("mid_enterprise_v2/api/enterprise/permit/systemdirlist", system_dir_permits);
    add("enterprise/acp/filepermit/conflictinfo", permit_conflicts);
    add("mid_enterprise_v2/ticket/api/getcomboinfo", combo_info);
    add("mid_enterprise_v2/ticket/api/list", privileges);
}

}  // namespace emulator
