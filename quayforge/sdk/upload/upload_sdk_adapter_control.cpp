// Upload task control and queries: pages, counts and sizes of the library's tasks, the
// commands on them, history pages and search, and the limits the library applies.
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/convert_ids.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"
#include "quayforge/filetransfer/taskcmd/task_cmd.h"
#include "quayforge/sdk/upload/tcu_sdk_wrapper.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"

namespace sdk {
namespace {

using boost::property_tree::ptree;

// Index of the status among (waiting, running, paused, failed), or -1.
int status_slot(TCUSDKTaskStatus status) {
    switch (status) {
        case TCU_TASK_WAITING: return 0;
        case TCU_TASK_RUNNING: return 1;
        case TCU_TASK_PAUSED: return 2;
        case TCU_TASK_FAILED: return 3;
        default: return -1;
    }
}

// The checks of the id commands, in order: space id text, ids text, then login and space.
template <typename Check>
BrowserCode check_command(const char* cid, const char* ids, Check check_space) {
    if (!BASE_CHECK(cid != nullptr && *cid != '\0')) return 7;
    if (!BASE_CHECK(ids != nullptr && *ids != '\0')) return 7;
    return check_space(cid);
}

TCUSDKTaskItem old_task_item(filetransfer::TaskCmd& command) {
    TCUSDKTaskItem item;
    item.error = command.get_last_error();
    item.status = static_cast<TCUSDKTaskStatus>(command.get_status());
    item.id = command.get_cmd_id();
    item.is_calc_progress = command.get_is_calc();
    item.is_dir = command.get_is_dir();
    item.size = command.get_size();
    item.finish_size = command.get_finish_size();
    item.local_path = command.get_local_path();
    item.server_path = command.get_server_path();
    item.cmd_type = command.get_cmd_type();
    item.batch_id = command.get_batch_id();
    item.root_path = command.get_root_path();
    item.priority = static_cast<std::int32_t>(command.get_priority());
    item.trans_id = command.get_trans_id();
    item.root_trans_id = command.get_root_trans_id();
    if (auto* upload = dynamic_cast<filetransfer::FileUploadCmd*>(&command)) {
        item.sequence = static_cast<std::int32_t>(upload->get_sequence());
        item.commit_type = static_cast<std::int32_t>(upload->get_commit_type());
        item.target_path = upload->get_target_path();
    }
    return item;
}

}  // namespace

BrowserCode UploadSdkAdapter::get_task_items(std::uint32_t parent, std::int32_t start, std::int32_t count,
                                             ptree& items, std::int32_t kind, std::int32_t* total) {
    if (!BASE_CHECK(total != nullptr)) return 7;
    // A page cannot begin before the first item.
    if (!BASE_CHECK(start >= 0)) return 7;
    if (const BrowserCode refused = check_login()) return refused;
    std::vector<TCUSDKTaskItem> found;
    const BrowserCode code = dl_tcu_sdk_query_task_items_type(parent, found, kind);
    if (!BASE_CHECK(code == 0)) return code;
    const std::int64_t size = static_cast<std::int64_t>(found.size());
    *total = static_cast<std::int32_t>(size);
    std::int64_t end = size;
    if (count > 0 && static_cast<std::int64_t>(start) + count <= size) end = static_cast<std::int64_t>(start) + count;
    for (std::int64_t index = start; index < end; ++index) {
        ptree tree;
        if (!BASE_CHECK(convert_item_to_ptree(found[static_cast<std::size_t>(index)], tree) == 0)) continue;
        items.push_back(ptree::value_type("", tree));
    }
    return 0;
}

BrowserCode UploadSdkAdapter::get_task_count(const char* cid, std::uint32_t parent, std::int32_t* waiting,
                                             std::int32_t* running, std::int32_t* paused, std::int32_t* failed) {
    if (const BrowserCode refused = check_space(cid)) return refused;
    if (!BASE_CHECK(waiting && running && paused && failed)) return 7;
    const BrowserCode code = dl_tcu_sdk_get_task_count(parent, *waiting, *running, *paused, *failed);
    BASE_CHECK(code == 0);
    return code;
}

BrowserCode UploadSdkAdapter::get_task_count_type(const char* cid, std::uint32_t parent, std::int32_t kind,
                                                  std::int32_t* waiting, std::int32_t* running, std::int32_t* paused,
                                                  std::int32_t* failed) {
    if (const BrowserCode refused = check_space(cid)) return refused;
    if (!BASE_CHECK(waiting && running && paused && failed)) return 7;
    std::vector<TCUSDKTaskItem> found;
    const BrowserCode code = dl_tcu_sdk_query_task_items_type(parent, found, kind);
    if (!BASE_CHECK(code == 0)) return code;
    std::int32_t counts[4] = {0, 0, 0, 0};
    for (const TCUSDKTaskItem& item : found) {
        const int slot = status_slot(item.status);
        if (slot >= 0) ++counts[slot];
    }
    *waiting = counts[0];
    *running = counts[1];
    *paused = counts[2];
    *failed = counts[3];
    return 0;
}

BrowserCode UploadSdkAdapter::get_task_size(const char* cid, std::uint32_t parent, std::int64_t* waiting,
                                            std::int64_t* running, std::int64_t* paused, std::int64_t* failed) {
    if (const BrowserCode refused = check_space(cid)) return refused;
    if (!BASE_CHECK(waiting && running && paused && failed)) return 7;
    std::vector<TCUSDKTaskItem> found;
    const BrowserCode code = dl_tcu_sdk_query_task_items(parent, found);
    if (!BASE_CHECK(code == 0)) return code;
    std::int64_t sizes[4] = {0, 0, 0, 0};
    for (const TCUSDKTaskItem& item : found) {
        const int slot = status_slot(item.status);
        if (slot >= 0) sizes[slot] += item.size;
    }
    *waiting = sizes[0];
    *running = sizes[1];
    *paused = sizes[2];
    *failed = sizes[3];
    return 0;
}

BrowserCode UploadSdkAdapter::get_history_items(const std::string& root, std::int64_t end_time, std::int32_t count,
                                                std::int64_t* request_id) {
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (const BrowserCode refused = check_login()) return refused;
    std::int64_t id = 0;
    const BrowserCode code =
        dl_tcu_sdk_query_history_task_items(root, end_time, count, id, &static_get_history_items_callback);
    if (!BASE_CHECK(code == 0)) return code;
    *request_id = id;
    return 0;
}

BrowserCode UploadSdkAdapter::get_history_type_items(const std::string& root, std::int32_t kind,
                                                     std::int64_t end_time, std::int32_t count,
                                                     std::int64_t* request_id) {
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (const BrowserCode refused = check_login()) return refused;
    std::int64_t id = 0;
    const BrowserCode code = dl_tcu_sdk_query_history_task_type_items(root, kind, end_time, count, id,
                                                                      &static_get_history_items_callback);
    if (!BASE_CHECK(code == 0)) return code;
    *request_id = id;
    return 0;
}

BrowserCode UploadSdkAdapter::search_history_items(const std::string& key, const std::string& extra,
                                                   std::int32_t start, std::int32_t count, std::int64_t* request_id) {
    if (!BASE_CHECK(request_id != nullptr)) return 7;
    if (const BrowserCode refused = check_login()) return refused;
    std::int64_t id = 0;
    const BrowserCode code =
        dl_tcu_sdk_search_history_items(key, extra, start, count, &static_search_history_items_callback, id);
    if (!BASE_CHECK(code == 0)) return code;
    *request_id = id;
    return 0;
}

bool UploadSdkAdapter::is_sync_task_full() {
    bool full = false;
    (void)dl_tcu_sdk_is_sync_task_full(full);
    return full;
}

BrowserCode UploadSdkAdapter::enqueue_task(const char* cid, const char* ids) {
    auto checks = [this](const char* space) { return check_space(space); };
    if (const BrowserCode refused = check_command(cid, ids, checks)) return refused;
    std::vector<std::uint32_t> list;
    if (!BASE_CHECK(base::util::convert_ids(ids, list) == 0)) return 7;
    return dl_tcu_sdk_start_task(list);
}

BrowserCode UploadSdkAdapter::enqueue_type_task(const char* cid, std::int32_t kind, const char* ids) {
    auto checks = [this](const char* space) { return check_space(space); };
    if (const BrowserCode refused = check_command(cid, ids, checks)) return refused;
    std::vector<std::string> list;
    if (!BASE_CHECK(base::util::convert_ids(ids, list) == 0)) return 7;
    return dl_tcu_sdk_start_type_task(kind, list);
}

BrowserCode UploadSdkAdapter::pause_task(const char* cid, const char* ids) {
    auto checks = [this](const char* space) { return check_space(space); };
    if (const BrowserCode refused = check_command(cid, ids, checks)) return refused;
    std::vector<std::uint32_t> list;
    if (!BASE_CHECK(base::util::convert_ids(ids, list) == 0)) return 7;
    return dl_tcu_sdk_pause_task(list);
}

BrowserCode UploadSdkAdapter::pause_task(std::uint32_t id) { return dl_tcu_sdk_pause_task({id}); }

// The library's answer is given back: a refused deletion is not reported as done.
BrowserCode UploadSdkAdapter::delete_task(const char* cid, const char* ids, bool history) {
    auto checks = [this](const char* space) { return check_space(space); };
    if (const BrowserCode refused = check_command(cid, ids, checks)) return refused;
    if (history) {
        std::vector<std::string> list;
        if (!BASE_CHECK(base::util::convert_ids(ids, list) == 0)) return 7;
        return dl_tcu_sdk_delete_history_task_items(list);
    }
    std::vector<std::uint32_t> list;
    if (!BASE_CHECK(base::util::convert_ids(ids, list) == 0)) return 7;
    return dl_tcu_sdk_delete_task(list);
}

BrowserCode UploadSdkAdapter::delete_task(std::uint32_t id) { return dl_tcu_sdk_delete_task({id}); }

BrowserCode UploadSdkAdapter::top_task(std::uint32_t id) { return dl_tcu_sdk_top_task(id); }

BrowserCode UploadSdkAdapter::enqueue_all_task(const char* cid) {
    if (const BrowserCode refused = check_space(cid)) return refused;
    return dl_tcu_sdk_start_task({});
}

BrowserCode UploadSdkAdapter::pause_all_task(const char* cid) {
    if (const BrowserCode refused = check_space(cid)) return refused;
    return dl_tcu_sdk_pause_task({});
}

BrowserCode UploadSdkAdapter::delete_all_task(const char* cid, bool history) {
    if (const BrowserCode refused = check_space(cid)) return refused;
    if (history) return dl_tcu_sdk_delete_history_task_items({});
    return dl_tcu_sdk_delete_task({});
}

BrowserCode UploadSdkAdapter::delete_history_task_by_type(std::int32_t kind) {
    if (!BASE_CHECK(kind >= 0)) return 7;
    const BrowserCode code = dl_tcu_sdk_delete_history_cmd_type_task_items(kind);
    BASE_CHECK(code == 0);
    return code;
}

BrowserCode UploadSdkAdapter::set_quota(std::int64_t total, std::int64_t used) { return dl_tcu_sdk_set_quota(total, used); }

BrowserCode UploadSdkAdapter::set_max_task_count(std::int32_t count) { return dl_tcu_sdk_set_max_task_count(count); }

BrowserCode UploadSdkAdapter::set_total_speed(std::int64_t limit) { return dl_tcu_sdk_set_speed_limit(limit); }

BrowserCode UploadSdkAdapter::set_proxy(std::int32_t type, const std::string& host, std::int32_t port,
                                        const std::string& user, const std::string& password) {
    return dl_tcu_sdk_set_net_proxy(type, host, port, user, password);
}

// The library's answer is given back, so a caller can keep the old tasks it failed to take.
BrowserCode UploadSdkAdapter::add_old_task(const std::vector<boost::shared_ptr<filetransfer::TaskCmd>>& commands) {
    if (!BASE_CHECK(!commands.empty())) return 7;
    if (const BrowserCode refused = check_login()) return refused;
    std::vector<TCUSDKTaskItem> items;
    for (const auto& command : commands) {
        if (command) items.push_back(old_task_item(*command));
    }
    const BrowserCode code = dl_tcu_sdk_add_old_client_task(items);
    if (code != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "UploadSdkAdapter::add_old_task error=%d", code);
    return code;
}

}  // namespace sdk
