#pragma once

#include "merrowsdk/merrow_sdk.h"

namespace merrow {

// The host's count and task callbacks, handed as one record to the per-folder engine. The
// enterprise table counts four numbers, the personal one two (and adds the flow callback).
struct SyncNotify {
    sync_count_change_callback count_change = nullptr;
    personal_sync_count_change_callback personal_count_change = nullptr;
    flow_info_changed_callback flow_info_changed = nullptr;
    sync_task_callback task_start = nullptr;
    sync_task_callback task_progress = nullptr;
    sync_task_callback task_end = nullptr;
};

}  // namespace merrow
