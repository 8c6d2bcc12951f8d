// Exports of the personal edition only, or in its own form.
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/sync_sdk_export.h"
#include "merrowsdk/utility/utility.h"

using merrow::exports::manager;

extern "C" {

MERROW_EXPORT int merrow_set_sync_callback(sync_state_change_callback state, flow_info_changed_callback flow,
                                           sync_space_used_changed_callback space_used,
                                           personal_sync_count_change_callback count, sync_task_callback task_start,
                                           sync_task_callback task_progress, sync_task_callback task_end,
                                           sync_dir_disappear_callback dir_disappear) {
    if (!MERROW_CHECK(state && flow && space_used && count && task_start && task_progress && task_end &&
                      dir_disappear)) {
        return 7;
    }
    const auto found = manager();
    return found ? found->set_callback(state, flow, space_used, count, task_start, task_progress, task_end,
                                       dir_disappear)
                 : 5;
}

MERROW_EXPORT int merrow_start_sync() {
    const auto found = manager();
    return found ? found->instant_sync() : 5;
}

// The one sync folder is set with merrow_set_new_sync_dir and merrow_change_sync_dir.
MERROW_EXPORT int merrow_set_sync_dir(const char*, const char*, merrow_set_dir_callback) { return 8; }

MERROW_EXPORT int merrow_get_sync_dir(char** buffer, int* length) {
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::string info;
    found->get_sync_dir_info("", info);
    if (info.empty()) {
        return 2;
    }
    return merrow::exports::hand_out_text(info, buffer, length);
}

MERROW_EXPORT int merrow_refresh_flow() {
    const auto found = manager();
    return found ? found->refresh_flowinfo() : 5;
}

MERROW_EXPORT int merrow_set_new_sync_dir(const char* path, merrow_new_dir_callback callback) {
    const auto found = manager();
    return found ? found->set_new_sync_dir_info(path ? path : "", callback) : 5;
}

MERROW_EXPORT int merrow_change_sync_dir(const char* current, const char* path, merrow_new_dir_callback callback) {
    const auto found = manager();
    return found ? found->change_sync_dir_info(current ? current : "", path ? path : "", callback) : 5;
}

}  // extern "C"
