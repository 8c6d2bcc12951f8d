#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskmanager/task_manager.h"

namespace filetransfer {

using ListLock = boost::lock_guard<boost::recursive_mutex>;

BrowserCode TaskManager::get_task_cmd_count(int mask, int* running, int* waiting, int* paused, int* failed) {
    if (!BASE_CHECK(running && waiting && paused && failed)) return 7;
    ListLock lock(_list_mutex);
    *running = _cmd_queue_running.count(mask);
    *waiting = _cmd_queue_waiting.count(mask);
    *paused = _cmd_queue_paused.count(mask);
    *failed = _cmd_queue_failed.count(mask);
    return 0;
}

BrowserCode TaskManager::get_task_cmd_count(int mask, unsigned int parent_id, int* running, int* waiting,
                                            int* paused, int* failed) {
    if (!BASE_CHECK(running && waiting && paused && failed)) return 7;
    TaskList tasks;
    {
        ListLock lock(_list_mutex);
        if (parent_id == 0) {
            _all_cmd_queue.get_item_vector(mask, tasks);
        } else {
            TaskCmdPtr parent;
            _all_cmd_queue.find_by_id(parent_id, parent);
            auto dir = boost::dynamic_pointer_cast<CompositeCmd>(parent);
            if (!BASE_CHECK(dir)) return 1;
            dir->get_child_cmd(mask, tasks);
        }
        return get_task_items_count(tasks, running, waiting, paused, failed);
    }
}

BrowserCode TaskManager::get_task_items_count(const TaskList& tasks, int* running, int* waiting, int* paused,
                                              int* failed) {
    if (!BASE_CHECK(running && waiting && paused && failed)) return 7;
    *running = *waiting = *paused = *failed = 0;
    for (const TaskCmdPtr& task : tasks) {
        switch (task->get_status()) {
            case FILE_TRANS_TASK_RUNNING: ++*running; break;
            case FILE_TRANS_TASK_WAITING: ++*waiting; break;
            case FILE_TRANS_TASK_PAUSED: ++*paused; break;
            case FILE_TRANS_TASK_FAILED: ++*failed; break;
            default: break;
        }
    }
    return 0;
}

BrowserCode TaskManager::get_task_cmd_size(int mask, unsigned int parent_id, long long* running, long long* waiting,
                                           long long* paused, long long* failed) {
    if (!BASE_CHECK(running && waiting && paused && failed)) return 7;
    ListLock lock(_list_mutex);
    if (parent_id == 0) {
        *running = _cmd_queue_running.total_size(mask);
        *waiting = _cmd_queue_waiting.total_size(mask);
        *paused = _cmd_queue_paused.total_size(mask);
        *failed = _cmd_queue_failed.total_size(mask);
        return 0;
    }
    *running = *waiting = *paused = *failed = 0;
    TaskCmdPtr parent;
    _all_cmd_queue.find_by_id(parent_id, parent);
    auto dir = boost::dynamic_pointer_cast<CompositeCmd>(parent);
    if (!BASE_CHECK(dir)) return 1;
    TaskList children;
    dir->get_child_cmd(mask, children);
    for (const TaskCmdPtr& child : children) {
        switch (child->get_status()) {
            case FILE_TRANS_TASK_RUNNING: *running += child->get_size(); break;
            case FILE_TRANS_TASK_WAITING: *waiting += child->get_size(); break;
            case FILE_TRANS_TASK_PAUSED: *paused += child->get_size(); break;
            case FILE_TRANS_TASK_FAILED: *failed += child->get_size(); break;
            default: break;
        }
    }
    return 0;
}

BrowserCode TaskManager::get_all_tasks(int mask, unsigned int parent_id, int start, int count,
                                       boost::property_tree::ptree& out, int* total) {
    TaskList tasks;
    ListLock lock(_list_mutex);
    if (parent_id == 0) {
        _all_cmd_queue.get_item_vector(mask, tasks);
    } else {
        TaskCmdPtr parent;
        if (!BASE_CHECK(_all_cmd_queue.find_by_id(parent_id, parent) && parent)) return 7;
        auto dir = boost::dynamic_pointer_cast<CompositeCmd>(parent);
        if (!BASE_CHECK(dir)) return 1;
        dir->get_child_cmd(mask, tasks);
    }
    unsigned int returned = 0;
    return get_task_items(tasks, start, count, out, total, returned);
}

namespace {

template <typename Queue>
BrowserCode page_of(TaskManager& manager, const Queue& queue, int mask, int start, int count,
                    boost::property_tree::ptree& out, int* total, unsigned int& returned) {
    TaskManager::TaskList tasks;
    queue.get_item_vector(mask, tasks);
    return manager.get_task_items(tasks, start, count, out, total, returned);
}

}  // namespace

BrowserCode TaskManager::get_waiting_tasks(int mask, int start, int count, boost::property_tree::ptree& out,
                                           int* total, unsigned int& returned) {
    ListLock lock(_list_mutex);
    return page_of(*this, _cmd_queue_waiting, mask, start, count, out, total, returned);
}

BrowserCode TaskManager::get_running_tasks(int mask, int start, int count, boost::property_tree::ptree& out,
                                           int* total, unsigned int& returned) {
    ListLock lock(_list_mutex);
    return page_of(*this, _cmd_queue_running, mask, start, count, out, total, returned);
}

BrowserCode TaskManager::get_paused_tasks(int mask, int start, int count, boost::property_tree::ptree& out,
                                          int* total, unsigned int& returned) {
    ListLock lock(_list_mutex);
    return page_of(*this, _cmd_queue_paused, mask, start, count, out, total, returned);
}

BrowserCode TaskManager::get_fail_tasks(int mask, int start, int count, boost::property_tree::ptree& out, int* total,
                                        unsigned int& returned) {
    ListLock lock(_list_mutex);
    return page_of(*this, _cmd_queue_failed, mask, start, count, out, total, returned);
}

BrowserCode TaskManager::get_task_items(const TaskList& tasks, int start, int count,
                                        boost::property_tree::ptree& out, int* total, unsigned int& returned) {
    if (!BASE_CHECK(total)) return 7;
    returned = 0;
    *total = static_cast<int>(tasks.size());
    const int size = static_cast<int>(tasks.size());
    // A negative start reads from the first task.
    const int first = start < 0 ? 0 : start;
    const int end = (count < 1 || first + count > size) ? size : first + count;
    std::map<int32_t, std::vector<boost::property_tree::ptree>> by_state;
    for (int i = first; i < end; ++i) {
        boost::property_tree::ptree object;
        const int32_t code = tasks[i]->convert_to_json(object);
        if (!BASE_CHECK(code == 0)) return code;
        by_state[tasks[i]->get_status()].push_back(std::move(object));
    }
    for (int32_t state :
         {FILE_TRANS_TASK_FAILED, FILE_TRANS_TASK_RUNNING, FILE_TRANS_TASK_PAUSED, FILE_TRANS_TASK_WAITING}) {
        auto group = by_state.find(state);
        if (group == by_state.end() || group->second.empty()) continue;
        for (auto& object : group->second) out.push_back(std::make_pair(std::string(), std::move(object)));
        returned = static_cast<unsigned int>(group->second.size());
    }
    return 0;
}

BrowserCode TaskManager::get_task_cmd(unsigned int id, TaskCmdPtr& out) {
    ListLock lock(_list_mutex);
    _all_cmd_queue.find_by_id(id, out);
    return 0;
}

BrowserCode TaskManager::is_task_queue_full(bool* full) {
    if (!BASE_CHECK(full)) return 7;
    int running = 0, waiting = 0, paused = 0, failed = 0;
    get_task_count(&running, &waiting, &paused, &failed);
    *full = get_max_task_cmd_count() < running + waiting;
    return 0;
}

}  // namespace filetransfer
