// Exports of the enterprise edition only, or in its own form.
#include "base/http/http_engine.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/sync_sdk_export.h"
#include "merrowsdk/utility/utility.h"

using merrow::exports::manager;

extern "C" {

MERROW_EXPORT int merrow_set_sync_callback(sync_state_change_callback state, sync_space_used_changed_callback space_used,
                                           sync_count_change_callback count, sync_task_callback task_start,
                                           sync_task_callback task_progress, sync_task_callback task_end,
                                           sync_dir_disappear_callback dir_disappear,
                                           sync_dir_status_callback dir_status) {
    if (!MERROW_CHECK(state && space_used && count && task_start && task_progress && task_end && dir_disappear &&
                      dir_status)) {
        return 7;
    }
    const auto found = manager();
    return found ? found->set_callback(state, space_used, count, task_start, task_progress, task_end, dir_disappear,
                                       dir_status)
                 : 5;
}

MERROW_EXPORT int merrow_start_sync() {
    const auto found = manager();
    if (!found) {
        return 5;
    }
    found->pre_instant_sync();
    return found->instant_sync();
}

MERROW_EXPORT int merrow_set_sync_dir(const char* path, const char* /*unused*/, merrow_set_dir_callback callback) {
    const auto found = manager();
    return found ? found->set_sync_dir_info(path ? path : "", callback) : 5;
}

MERROW_EXPORT int merrow_get_sync_dir(const char* cid, char** buffer, int* length) {
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::string info;
    found->get_sync_dir_info(cid ? cid : "", info);
    internal_log(SDK_LOG_ERROR, "MerrowManager::merrow_get_sync_dir [tmp_dir_info=%s]", info.c_str());
    if (info.empty()) {
        return 2;
    }
    return merrow::exports::hand_out_text(info, buffer, length);
}

}  // extern "C"

namespace {

// Add and remove alike: a callback is required, the cookie is written on success.
template <typename Call>
int custom_folder_request(merrow_query_callback callback, long long* cookie, Call call) {
    if (!callback) {
        return 7;
    }
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::int64_t taken = -1;
    const int result = call(*found, taken);
    if (result == 0 && cookie) {
        *cookie = taken;
    }
    return result;
}

}  // namespace

extern "C" {

MERROW_EXPORT int merrow_add_sync_custom_files(const char* text, merrow_query_callback callback, long long* cookie) {
    return custom_folder_request(callback, cookie, [&](merrow::MerrowManager& m, std::int64_t& taken) {
        return m.add_sync_custom_files(text ? text : "", callback, taken);
    });
}

MERROW_EXPORT int merrow_delete_sync_custom_files(const char* text, merrow_query_callback callback, long long* cookie) {
    return custom_folder_request(callback, cookie, [&](merrow::MerrowManager& m, std::int64_t& taken) {
        return m.delete_sync_custom_files(text ? text : "", callback, taken);
    });
}

// Never fails for a missing manager: no manager means no custom folders.
MERROW_EXPORT int merrow_get_sync_custom_files(char** buffer, int* length) {
    boost::property_tree::ptree list;
    if (const auto found = utility::get_merrow_manager()) {
        found->get_current_customs_dirs(list);
    }
    std::string text = "[";
    bool first = true;
    for (const auto& entry : list) {
        text += first ? "" : ",";
        text += base::util::convert_ptree_to_string(entry.second);
        first = false;
    }
    text += "]";
    return merrow::exports::hand_out_text(text, buffer, length);
}

MERROW_EXPORT int merrow_refresh_custom_sync_dir() {
    const auto found = manager();
    return found ? found->merrow_refresh_custom_sync_dir() : 5;
}

MERROW_EXPORT int merrow_refresh_flow() { return 0; }

MERROW_EXPORT int merrow_set_net_proxy(int type, const std::string& host, int port, const std::string& user,
                                       const std::string& password) {
    const auto engine = utility::engine::get_http_engine();
    if (!MERROW_CHECK(engine)) {
        return 5;
    }
    return engine->set_proxy(type, host, port, user, password);
}

}  // extern "C"
