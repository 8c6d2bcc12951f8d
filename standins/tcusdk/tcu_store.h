#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "quayforge/sdk/upload/tcu_sdk_def.h"

struct sqlite3;

namespace tcusdk {

// One task row: the item the kernel sees plus what the upload needs to resume.
struct TaskRow {
    TCUSDKTaskItem item;
    std::uint32_t parent = 0;
    std::string upload_id;   // the service's upload id, kept so a restart resumes
    std::string folder;      // cloud folder the file or folder goes into (ends with "/")
    std::int32_t rtype = 1;  // conflict policy: 1 rename, 3 overwrite
    std::int64_t base_revision = 0;
};

// Tasks and history of one user and space in SQLite. All calls under the store's mutex.
class TaskStore {
public:
    explicit TaskStore(const std::string& path);
    ~TaskStore();
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;
    bool ok() const { return _db != nullptr; }

    std::uint32_t insert(TaskRow row);
    bool update(const TaskRow& row);
    bool find(std::uint32_t id, TaskRow& row);
    std::vector<TaskRow> children(std::uint32_t parent, std::int32_t kind = 0);  // kind: a mask, 0 every kind
    std::vector<TaskRow> all();
    void remove(std::uint32_t id);  // with its children
    // The next waiting file task (highest priority, then oldest), or false.
    bool next_waiting(const std::vector<std::uint32_t>& busy, TaskRow& row);
    std::int32_t max_priority();
    std::int32_t count_kind(std::int32_t kind);

    void add_history(const TCUSDKHistoryItem& item);
    std::vector<TCUSDKHistoryItem> history(const std::string& root, std::int32_t kind, std::int64_t end_time,
                                           std::int32_t count, int& total);
    std::vector<TCUSDKHistoryItem> search(const std::string& key, std::int32_t start, std::int32_t count, int& total);
    void delete_history(const std::vector<std::string>& trans_ids);
    void delete_history_kind(std::int32_t kind);

private:
    std::recursive_mutex _mutex;
    sqlite3* _db = nullptr;
};

}  // namespace tcusdk
