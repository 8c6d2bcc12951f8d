#include "base/local_file_monitor/fsevent_flag_type.h"

#include "base/internal_log.h"
#include "platform/fsevents/event_stream.h"

namespace base {

const FSEventFlagType g_event_flags[4] = {
    {platform::fsevents::kItemRenamed, FSEVENTS_ACTION_RENAME},
    {platform::fsevents::kItemCreated, FSEVENTS_ACTION_ADD},
    {platform::fsevents::kItemRemoved, FSEVENTS_ACTION_REMOVE},
    {platform::fsevents::kItemModified, FSEVENTS_ACTION_MODIFY},
};

int dump_sync_file_item(int kind, const std::string& path, const std::string& new_path, bool is_dir) {
    const char* what = is_dir ? "dir" : "file";
    switch (kind) {
    case FSEVENTS_ACTION_ADD:
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "add %s: %s", what, path.c_str());
        return 0;
    case FSEVENTS_ACTION_REMOVE:
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "remove %s: %s", what, path.c_str());
        return 0;
    case FSEVENTS_ACTION_MODIFY:
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "modify %s: %s", what, path.c_str());
        return 0;
    case FSEVENTS_ACTION_RENAME:
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "rename %s from %s to %s", what, path.c_str(), new_path.c_str());
        return 0;
    default:
        BASE_CHECK(false);
        return 1;
    }
}

}  // namespace base
