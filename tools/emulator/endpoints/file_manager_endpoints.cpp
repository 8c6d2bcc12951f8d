// File operations: creating folders, deleting, copying, moving, renaming and the task query.
#include <map>
#include <memory>
#include <mutex>

#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

// Server tasks of asynchronous operations; they finish at once and keep their result.
struct TaskTable {
    std::mutex mutex;
    std::int64_t next = 500000001;
    std::map<std::string, nlohmann::json> results;
};

Conflict conflict_of_ondup(const std::string& ondup) {
    if (ondup == "overwrite") return Conflict::overwrite;
    if (ondup == "newcopy") return Conflict::rename;
    if (ondup == "skip") return Conflict::skip;
    return Conflict::fail;
}

testkit::HttpResponse create(EndpointContext& ctx) {
    if (ctx.param("isdir") != "1") return commit_file(ctx);
    std::string path = ctx.param("path");
    FileEntry dir;
    int rc = ctx.store().create_dir(ctx.space, path, conflict_of_rtype(ctx.param("rtype"), Conflict::skip), dir);
    if (rc) return ctx.reply(rc, {{"errmsg", rc == -8 ? "file already exists" : "invalid path"}, {"path", path}});
    return ctx.reply(0, {{"fs_id", dir.fs_id},
                         {"ctime", dir.server_ctime},
                         {"mtime", dir.server_mtime},
                         {"cur_revision", dir.revision},
                         {"category", dir.category},
                         {"status", 0},
                         {"isdir", 1},
                         {"path", dir.path},
                         {"name", dir.name()}});
}

struct Operation {
    std::string from;
    std::string to;
    std::string ondup;
    std::int64_t base_revision = 0;
};

// Reads "filelist" for an operation; false when it is not a list of what the operation needs.
bool read_operations(EndpointContext& ctx, const std::string& opera, std::vector<Operation>& out) {
    auto list = nlohmann::json::parse(ctx.raw_param("filelist"), nullptr, false);
    if (!list.is_array() || list.empty()) return false;
    auto decode = [](const nlohmann::json& j, const char* key) {
        return j.contains(key) && j[key].is_string() ? testkit::url_decode(j[key].get<std::string>(), false)
                                                     : std::string();
    };
    for (const auto& item : list) {
        Operation op;
        if (item.is_string()) {
            if (opera != "delete") return false;
            op.from = testkit::url_decode(item.get<std::string>(), false);
        } else if (item.is_object()) {
            op.from = decode(item, "path");
            op.ondup = decode(item, "ondup");
            if (item.contains("base_revision") && item["base_revision"].is_number_integer()) {
                op.base_revision = item["base_revision"].get<std::int64_t>();
            }
            if (opera != "delete") {
                std::string newname = decode(item, "newname");
                std::string dest = opera == "rename" ? parent_of(op.from) : decode(item, "dest");
                if (newname.empty() || newname.find('/') != std::string::npos || dest.empty()) return false;
                op.to = (dest == "/" ? "" : dest) + "/" + newname;
            }
        } else {
            return false;
        }
        if (op.from.empty()) return false;
        out.push_back(op);
    }
    return true;
}

nlohmann::json run_operations(EndpointContext& ctx, const std::string& opera, const std::vector<Operation>& ops,
                              int& top) {
    nlohmann::json info = nlohmann::json::array();
    top = 0;
    for (const auto& op : ops) {
        nlohmann::json item = {{"path", op.from}};
        int rc;
        if (opera == "delete") {
            rc = ctx.store().remove(ctx.space, op.from, op.base_revision);
        } else {
            FileEntry out;
            rc = ctx.store().transfer(ctx.space, op.from, op.to, conflict_of_ondup(op.ondup), opera != "copy",
                                      op.base_revision, out);
            if (rc == 0) {
                item["to"] = out.path;
                item["fs_id"] = out.fs_id;
                item["cur_revision"] = std::to_string(out.revision);
            }
        }
        item["errno"] = rc;
        if (rc) top = 12;
        info.push_back(std::move(item));
    }
    if (ctx.user) ctx.emulator.users().add_change(ctx.user->uk, "user_volume");
    return info;
}

testkit::HttpResponse file_manager(EndpointContext& ctx, const std::shared_ptr<TaskTable>& tasks) {
    std::string opera = ctx.param("opera");
    if (opera != "delete" && opera != "copy" && opera != "move" && opera != "rename") {
        return ctx.reply(2, {{"errmsg", "unknown operation"}});
    }
    std::vector<Operation> ops;
    if (!read_operations(ctx, opera, ops)) return ctx.reply(2, {{"errmsg", "bad filelist"}});
    int top = 0;
    nlohmann::json info = run_operations(ctx, opera, ops, top);
    if (ctx.param("async") == "2") {
        std::lock_guard<std::mutex> lock(tasks->mutex);
        std::int64_t id = tasks->next++;
        tasks->results[std::to_string(id)] = {{"status", "success"}, {"task_errno", top}, {"list", info}};
        return ctx.reply(0, {{"taskid", id}, {"info", nlohmann::json::array()}});
    }
    return ctx.reply(top, {{"info", info}, {"taskid", 0}});
}

testkit::HttpResponse task_query(EndpointContext& ctx, const std::shared_ptr<TaskTable>& tasks) {
    std::lock_guard<std::mutex> lock(tasks->mutex);
    auto it = tasks->results.find(ctx.param("taskid"));
    if (it == tasks->results.end()) return ctx.reply(2, {{"errmsg", "unknown task"}});
    return ctx.reply(0, it->second);
}

}  // namespace

Conflict conflict_of_rtype(const std::string& rtype, Conflict fallback) {
    if (rtype == "0") return Conflict::fail;
    if (rtype == "1") return Conflict::rename;
    if (rtype == "2") return Conflict::rename_if_different;
    if (rtype == "3") return Conflict::overwrite;
    return fallback;
}

void register_file_manager_endpoints(ServiceEmulator& emulator) {
    auto tasks = std::make_shared<TaskTable>();
    emulator.add_endpoint({"api/create", {"/api/create", "/mid_enterprise_v2/api/create"}, "*", Access::common_query,
                           true, create});
    emulator.add_endpoint({"api/filemanager", {"/api/filemanager", "/mid_enterprise_v2/api/filemanager"}, "*",
                           Access::common_query, true,
                           [tasks](EndpointContext& c) { return file_manager(c, tasks); }});
    emulator.add_endpoint({"api/taskquery", {"/api/taskquery", "/mid_enterprise_v2/api/taskquery"}, "*",
                           Access::common_query, true, [tasks](EndpointContext& c) { return task_query(c, tasks); }});
}

}  // namespace emulator
