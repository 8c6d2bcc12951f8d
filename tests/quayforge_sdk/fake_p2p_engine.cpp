// An engine with the task functions the P2P host forwards, answering on threads of its own:
// creation answers task 4242 and then sends that task's information unasked, control echoes
// the operation as its engine code, task information reports ten bytes per task number.
#include <mutex>
#include <thread>
#include <vector>

#include "standins/kernel/kernel_records.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::vector<std::thread> g_threads;

template <typename F>
void answer_later(F work) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_threads.emplace_back(work);
}

__attribute__((destructor)) void join_all() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        threads.swap(g_threads);
    }
    for (auto& thread : threads) thread.join();
}

_st_TaskInfo info_of(std::uint64_t task) {
    _st_TaskInfo info{};
    info.task_code = 3;
    info.finished_size = static_cast<std::int64_t>(task) * 10;
    info.name = "fake";
    return info;
}

}  // namespace

FAKE_EXPORT void create_p2sp_task(const _st_P2P_Create* record, P2pCreatedCallback created,
                                  P2pTaskInfoCallback task_info, std::int64_t user_data) {
    const bool ok = record != nullptr && record->local_path != nullptr && record->local_path[0] == '/';
    answer_later([=] {
        _AsyncResult result{user_data, ok ? 0 : -2, 0, false, "", ""};
        created(&result, ok ? 4242 : 0);
        if (!ok) return;
        _st_TaskInfo info = info_of(4242);
        task_info(&result, &info);
    });
}

FAKE_EXPORT void control_task(std::uint64_t, eTaskOperation operation, P2pResultCallback done, std::int64_t user_data) {
    answer_later([=] {
        _AsyncResult result{user_data, 0, static_cast<std::int32_t>(operation), false, "", ""};
        done(&result);
    });
}

FAKE_EXPORT void get_task_info(std::uint64_t task, P2pTaskInfoCallback task_info, std::int64_t user_data) {
    answer_later([=] {
        _AsyncResult result{user_data, 0, 0, false, "map", "extra"};
        _st_TaskInfo info = info_of(task);
        task_info(&result, &info);
    });
}
