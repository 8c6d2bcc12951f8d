#pragma once

#include <cstdint>
#include <string>

namespace base {

// Kind of one change record. The reader resolves renames, so its records carry 1, 2 or 3;
// the monitor also takes 4 and 5 (the two halves of a rename) from other sources.
enum FSEVENTS_ACTION_TYPE : int {
    FSEVENTS_ACTION_ADD = 1,
    FSEVENTS_ACTION_REMOVE = 2,
    FSEVENTS_ACTION_MODIFY = 3,
    FSEVENTS_ACTION_RENAME = 4,
    FSEVENTS_ACTION_RENAMED_NEW = 5,
};

// One row of the flag table: an item flag and the action it stands for.
struct FSEventFlagType {
    std::uint32_t mask;
    int action;
};

// Renamed, created, removed, modified: the order decides what combined flags yield.
extern const FSEventFlagType g_event_flags[4];

// Writes one trace line for a change: 0, or 1 (with an assertion line) for an unknown kind.
int dump_sync_file_item(int kind, const std::string& path, const std::string& new_path, bool is_dir);

}  // namespace base
