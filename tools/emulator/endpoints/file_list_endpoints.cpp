// Listing endpoints: a folder page, the sub-folders, category lists, file metas and the diff.
#include <algorithm>
#include <set>

#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

const std::string kWorkspaceRoot = "/_zdx_.workspace";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Folders first, then by the asked order; ties by name.
void sort_entries(std::vector<FileEntry>& entries, const std::string& order, bool desc) {
    auto three_way = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    std::stable_sort(entries.begin(), entries.end(), [&](const FileEntry& a, const FileEntry& b) {
        if (a.isdir != b.isdir) return a.isdir;
        int c = 0;
        if (order == "size") c = three_way(a.size, b.size);
        else if (order == "time") c = three_way(a.server_mtime, b.server_mtime);
        if (c == 0) c = three_way(lower(a.name()), lower(b.name()));
        if (c == 0) c = three_way(a.name(), b.name());
        return desc ? c > 0 : c < 0;
    });
}

nlohmann::json page_of(EndpointContext& ctx, std::vector<FileEntry>& entries) {
    sort_entries(entries, ctx.param("order").empty() ? "name" : ctx.param("order"), ctx.param("desc") == "1");
    std::int64_t page = std::max<std::int64_t>(1, ctx.int_param("page", 1));
    std::int64_t num = std::clamp<std::int64_t>(ctx.int_param("num", 1000), 1, 10000);
    nlohmann::json list = nlohmann::json::array();
    for (std::int64_t i = (page - 1) * num; i < page * num && i < static_cast<std::int64_t>(entries.size()); ++i) {
        const FileEntry& e = entries[static_cast<std::size_t>(i)];
        nlohmann::json j = e.to_json();
        if (e.isdir) j["dir_empty"] = ctx.store().has_children(ctx.space, e.path) ? 0 : 1;
        list.push_back(std::move(j));
    }
    return list;
}

testkit::HttpResponse list_folder(EndpointContext& ctx) {
    std::string dir = ctx.param("dir").empty() ? "/" : ctx.param("dir");
    if (!valid_path(dir)) return ctx.reply(-7, {{"errmsg", "invalid path"}});
    std::vector<FileEntry> entries;
    if (int rc = ctx.store().list(ctx.space, dir, entries)) return ctx.reply(rc, {{"errmsg", "no such folder"}});
    if (ctx.param("folder") == "1") {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const FileEntry& e) { return !e.isdir; }),
                      entries.end());
    }
    return ctx.reply(0, {{"list", page_of(ctx, entries)}, {"guid_info", ""}, {"guid", 0}});
}

testkit::HttpResponse list_category(EndpointContext& ctx) {
    std::set<int> wanted;
    std::string category = ctx.param("category");
    auto parsed = nlohmann::json::parse(category, nullptr, false);
    if (parsed.is_array()) {
        for (const auto& c : parsed) {
            if (c.is_number_integer()) wanted.insert(c.get<int>());
            else if (c.is_string()) wanted.insert(std::atoi(c.get<std::string>().c_str()));
        }
    } else if (parsed.is_number_integer()) {
        wanted.insert(parsed.get<int>());
    }
    if (wanted.empty()) return ctx.reply(2, {{"errmsg", "bad category"}});
    std::string parent = ctx.param("parent_path").empty() ? "/" : ctx.param("parent_path");
    bool recursive = ctx.param("recursion") == "1";
    std::vector<FileEntry> entries;
    for (auto& e : ctx.store().all(ctx.space)) {
        if (e.isdir || !wanted.count(e.category)) continue;
        bool inside = recursive ? (parent == "/" || e.path.compare(0, parent.size() + 1, parent + "/") == 0)
                                : parent_of(e.path) == parent;
        if (inside) entries.push_back(e);
    }
    return ctx.reply(0, {{"info", page_of(ctx, entries)}});
}

testkit::HttpResponse file_metas(EndpointContext& ctx) {
    std::vector<std::string> paths;
    if (!decode_path_list(ctx.raw_param("target"), paths) || paths.empty()) {
        return ctx.reply(2, {{"errmsg", "target must be a list of paths"}});
    }
    nlohmann::json info = nlohmann::json::array();
    int top = 0;
    for (const auto& path : paths) {
        auto entry = ctx.store().find(ctx.space, path);
        if (!entry) {
            info.push_back({{"errno", -9}, {"path", path}});
            top = 12;
            continue;
        }
        nlohmann::json j = entry->to_json();
        j["errno"] = 0;
        j["block_list"] = entry->block_list;
        info.push_back(std::move(j));
    }
    return ctx.reply(top, {{"info", info}});
}

testkit::HttpResponse file_diff(EndpointContext& ctx, bool workspace) {
    std::string cursor = ctx.param("cursor");
    if (cursor.empty()) return ctx.reply(2, {{"errmsg", "cursor missing"}});
    DiffPage page = ctx.store().diff(ctx.space, cursor, ctx.emulator.settings().diff_page_size());
    nlohmann::json entries = nlohmann::json::array();
    for (auto& e : page.entries) {
        const std::string path = e.value("path", std::string());
        bool in_workspace = lower(path) == kWorkspaceRoot || lower(path).rfind(kWorkspaceRoot + "/", 0) == 0;
        if (workspace && !in_workspace) continue;
        entries.push_back(std::move(e));
    }
    return ctx.reply(0, {{"entries", entries}, {"has_more", page.has_more}, {"reset", page.reset},
                         {"cursor", page.cursor}});
}

}  // namespace

void register_file_list_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"api/list", {"/api/list", "/mid_enterprise_v2/api/list"}, "*", Access::common_query, true,
                           list_folder});
    emulator.add_endpoint({"api/categorylist",
                           {"/api/categorylist", "/api/v2/categorylist", "/mid_enterprise_v2/api/categorylist"},
                           "*", Access::common_query, true, list_category});
    emulator.add_endpoint({"api/filemetas", {"/api/filemetas"}, "*", Access::common_query, true, file_metas});
    emulator.add_endpoint({"api/filediff", {"/api/filediff", "/mid_enterprise_v2/api/filediff"}, "*",
                           Access::common_query, true, [](EndpointContext& c) { return file_diff(c, false); }});
    emulator.add_endpoint({"workspace/filediff", {"/workspace/filediff"}, "*", Access::common_query, false,
                           [](EndpointContext& c) { return file_diff(c, true); }});
}

}  // namespace emulator
