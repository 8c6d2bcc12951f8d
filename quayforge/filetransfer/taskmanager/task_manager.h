#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "quayforge/filetransfer/file_trans_task_type.h"
#include "quayforge/filetransfer/taskcmd/task_cmd_queue.h"

namespace base {
namespace timer {
class AsyncTimer;
}
}  // namespace base

namespace filetransfer {

class CompositeCmd;
class TaskProcessor;

struct TransChannelInfo {
    int32_t speed = 0;
    int64_t last_progress_time = 0;
};

struct TransSnapshot {
    int32_t total_speed = 0;
    int32_t channel_count = 0;
    int32_t slow_channel_count = 0;
    int64_t time = 0;
};

// Keeps every task of one direction in the waiting, running, paused, failed and all-tasks
// lists, dispatches waiting tasks to processors, moves tasks on the user's commands and
// reports processor events in one-second batches. Lives on the worker loop: every list
// change, dispatch, processor event and timer runs there, and the lists carry no lock.
// The counting and page queries may be called from other threads; they read under
// _list_mutex, which every list change on the worker loop holds too.
class TaskManager : private boost::noncopyable, public boost::enable_shared_from_this<TaskManager> {
public:
    using TaskList = std::vector<TaskCmdPtr>;
    using CmdChangedCallback = boost::function<void(int)>;
    using CmdStatusChangedCallback = boost::function<void(const TaskList&, FileTransTaskType)>;
    using ProcessorEventCallback = boost::function<void(const boost::property_tree::ptree&)>;
    using GenerateCmdIdCallback = boost::function<uint32_t()>;

    virtual ~TaskManager();

    // Slots asked of or offered to the subclass.
    virtual BrowserCode get_total_task_speed(int mask, int& rate, unsigned long& count);
    virtual BrowserCode get_server_download_speed_limit(long long& limit);
    virtual BrowserCode on_processor_start(int id, boost::property_tree::ptree& tree);
    virtual BrowserCode on_processor_progress(int id, boost::property_tree::ptree& tree);
    virtual BrowserCode on_processor_complete(int id, int code, boost::property_tree::ptree& tree);
    virtual BrowserCode on_processor_cmd_status_changed(TaskCmdPtr cmd);
    virtual BrowserCode on_total_speed_limit_set(long long limit) = 0;
    virtual boost::shared_ptr<TaskProcessor> create_task_processor(TaskCmdPtr cmd) = 0;
    virtual long long get_low_per_speed_threshold() = 0;
    virtual BrowserCode add_instant_speed_log() = 0;
    virtual int get_dispath_task_interval() = 0;
    virtual int get_min_channel_count() = 0;
    virtual int get_max_channel_count() = 0;
    virtual int get_non_sync_cmd_task_type() = 0;
    virtual int get_sync_cmd_task_type() = 0;
    virtual int get_sync_task_max_count() = 0;
    virtual BrowserCode get_task_count(int* running, int* waiting, int* paused, int* failed) = 0;
    virtual int get_max_task_cmd_count() = 0;
    virtual BrowserCode get_waiting_task_cmd(TaskCmdPtr& out);
    virtual int calculate_smart_max_task_count();
    virtual BrowserCode check_need_parent_task(boost::shared_ptr<CompositeCmd> dir, const std::string& root_path,
                                               bool is_share, bool& need);

    // Lifecycle.
    BrowserCode initialize();
    void uninitialize() {}
    void register_cmd_type(int kind);
    BrowserCode init_internal_state(CmdChangedCallback on_cmd_changed, CmdStatusChangedCallback on_status_changed,
                                    ProcessorEventCallback on_start, ProcessorEventCallback on_progress,
                                    ProcessorEventCallback on_end, GenerateCmdIdCallback generate_cmd_id);
    BrowserCode init_internal_worker_thread(CmdChangedCallback on_cmd_changed,
                                            CmdStatusChangedCallback on_status_changed, ProcessorEventCallback on_start,
                                            ProcessorEventCallback on_progress, ProcessorEventCallback on_end,
                                            GenerateCmdIdCallback generate_cmd_id);
    BrowserCode clear_internal_state();
    BrowserCode clear_internal_worker_thread();
    BrowserCode set_max_task_count(int n);
    BrowserCode set_expect_task_count(int n);

    // State reports, new and restored tasks.
    BrowserCode on_task_cmd_status_changed(const TaskList& tasks, FileTransTaskType state);
    BrowserCode merge_task_cmd(boost::shared_ptr<TaskCmdQueue> incoming);
    BrowserCode add_history_task_cmd(TaskCmdQueue waiting, TaskCmdQueue paused, TaskCmdQueue failed,
                                     TaskCmdQueue all);
    BrowserCode add_task_cmd_to_all_cmd_queue(const TaskList& tasks);
    BrowserCode add_cmd_to_all_cmd_queue(const TaskCmdPtr& cmd);
    bool refresh_composite_task_last_finish_size();

    // Queries; safe from any thread.
    BrowserCode get_task_cmd_count(int mask, int* running, int* waiting, int* paused, int* failed);
    BrowserCode get_task_cmd_count(int mask, unsigned int parent_id, int* running, int* waiting, int* paused,
                                   int* failed);
    BrowserCode get_task_items_count(const TaskList& tasks, int* running, int* waiting, int* paused, int* failed);
    BrowserCode get_task_cmd_size(int mask, unsigned int parent_id, long long* running, long long* waiting,
                                  long long* paused, long long* failed);
    BrowserCode get_all_tasks(int mask, unsigned int parent_id, int start, int count, boost::property_tree::ptree& out,
                              int* total);
    BrowserCode get_waiting_tasks(int mask, int start, int count, boost::property_tree::ptree& out, int* total,
                                  unsigned int& returned);
    BrowserCode get_running_tasks(int mask, int start, int count, boost::property_tree::ptree& out, int* total,
                                  unsigned int& returned);
    BrowserCode get_paused_tasks(int mask, int start, int count, boost::property_tree::ptree& out, int* total,
                                 unsigned int& returned);
    BrowserCode get_fail_tasks(int mask, int start, int count, boost::property_tree::ptree& out, int* total,
                               unsigned int& returned);
    BrowserCode get_task_items(const TaskList& tasks, int start, int count, boost::property_tree::ptree& out,
                               int* total, unsigned int& returned);
    BrowserCode get_task_cmd(unsigned int id, TaskCmdPtr& out);
    BrowserCode is_task_queue_full(bool* full);
    bool is_sync_task_full() const { return _sync_task_full; }
    BrowserCode clear_task_cmd_queue(TaskCmdQueue& queue);

    // Dispatch.
    BrowserCode dispatch_task();
    BrowserCode dispatch_task_internal();
    BrowserCode enable_dispatch_task(bool on);
    bool check_lazy_dispatch();
    void on_lazy_dispatch_timer();
    BrowserCode start_task(const TaskCmdPtr& cmd);
    bool is_non_sync_task_full();
    bool is_sync_task_full_internal();
    bool has_sync_task_running();
    bool has_non_sync_task_running();
    BrowserCode get_sync_waiting_task_cmd(TaskCmdPtr& out);
    BrowserCode get_non_sync_waiting_task_cmd(TaskCmdPtr& out);
    BrowserCode set_concurrent_channel_count(int n);
    BrowserCode set_total_speed(long long limit);
    long long get_total_speed_threadhold();
    BrowserCode rectify_concurrent_channel_count();
    int get_min_concurrent_channel_count() { return get_min_channel_count(); }
    int get_max_concurrent_channel_count();
    int available_trans_channel_count();
    BrowserCode has_big_file_task_running(int mask, long long size, bool started_only, bool& found);
    int get_concurrent_channel_count() const { return _concurrent_channel_count; }

    // Operations.
    BrowserCode top_task(unsigned int id);
    BrowserCode top_single_task(unsigned int id);
    BrowserCode top_tasks(const std::vector<unsigned int>& ids);
    int get_biggest_cmd_priority();
    int get_bigger_cmd_priority();
    BrowserCode enqueue_task(unsigned int id);
    BrowserCode enqueue_single_task(unsigned int id);
    BrowserCode enqueue_all_task(int mask);
    BrowserCode resume_torrent_task(const boost::property_tree::ptree& tree);
    BrowserCode resume_single_task(const boost::property_tree::ptree& tree);
    BrowserCode pause_task(unsigned int id);
    BrowserCode pause_single_task(unsigned int id);
    BrowserCode pause_all_task(int mask);
    BrowserCode delete_task(unsigned int id);
    BrowserCode delete_single_task(unsigned int id, bool notify);
    BrowserCode check_delete_parent_task(const TaskCmdPtr& cmd, FileTransTaskType state, bool remove_empty);
    BrowserCode delete_all_task(int mask);
    BrowserCode refresh_url();
    static bool is_recoverable_error(int code);
    static bool is_process_crash_error(int code);
    BrowserCode enqueue_recoverable_task();
    BrowserCode enqueue_recoverable_process_crash_fail_task();

    // Events and batches.
    void insert_task_data(uint32_t id, const boost::property_tree::ptree& tree, int target);
    void start_batch_notify_timer();
    void stop_batch_notify_timer();
    BrowserCode on_batch_notify_timer();

    // Channels.
    BrowserCode get_channel_infomation(int& free, int& concurrent, int& used);
    BrowserCode apply_one_channel(int id, int count);
    BrowserCode insert_channel_applicant(int id, int count);
    BrowserCode check_channel_applicant();
    BrowserCode assign_one_trans_channel(int id);
    BrowserCode give_back_one_channel(int id, int channel, int reason);
    static bool should_shrink_concurrent_channel_count(int reason);
    BrowserCode on_channel_progress(int id, int channel, long long size, int speed);
    BrowserCode on_channel_progress_internal(int id, int channel, long long size, int speed);
    BrowserCode check_trans_snapshot_save();
    BrowserCode adjust_concurrent_channel_count();
    BrowserCode try_dispatch_channels();

protected:
    TaskManager();

    boost::shared_ptr<TaskManager> self() { return shared_from_this(); }
    // A raised priority: one above the highest in use, saturating.
    void raise_priority(const TaskCmdPtr& cmd);
    int used_channel_count();
    bool find_directory_of(const TaskCmdPtr& child, boost::shared_ptr<CompositeCmd>& dir);
    void file_directory_progress(const boost::shared_ptr<CompositeCmd>& dir);
    void batch_task_notify(std::map<uint32_t, boost::property_tree::ptree>& data, boost::recursive_mutex& mutex,
                           const char* name, const ProcessorEventCallback& listener);
    void call_cmd_changed(int kinds);
    boost::shared_ptr<TaskProcessor> processor_of(uint32_t id);
    void move_out_of_state_lists(const std::vector<unsigned int>& ids, TaskList& running, TaskList& waiting,
                                 TaskList& report_running, bool& unknown);

    TaskCmdQueue _cmd_queue_waiting;
    TaskCmdQueue _cmd_queue_running;
    TaskCmdQueue _cmd_queue_paused;
    TaskCmdQueue _cmd_queue_failed;
    TaskCmdQueue _all_cmd_queue;
    // Held by every list change on the worker loop and by the queries from other threads.
    mutable boost::recursive_mutex _list_mutex;
    long long _server_download_speed_limit = 0;
    long long _total_speed_limit = 0;
    long long _last_instant_speed_log_time = 0;
    CmdStatusChangedCallback _cmd_status_changed_callback;
    int _max_task_count = 10;
    int _expect_task_count = -1;
    bool _enable_dispatch = true;
    std::map<int, boost::shared_ptr<TaskProcessor>> _cmd_id_to_processor_map;
    std::list<int> _channel_applicants;
    std::map<int, std::map<int, TransChannelInfo>> _cmd_id_to_trans_channel_map;
    boost::recursive_mutex _channel_mutex;
    std::array<TransSnapshot, 12> _trans_snapshots{};
    int _trans_snapshot_index = 0;
    long long _last_snapshot_time = 0;
    int _concurrent_channel_count = 30;
    long long _last_dispatch_time = 0;
    boost::shared_ptr<base::timer::AsyncTimer> _lazy_dispatch_timer;
    CmdChangedCallback _cmd_changed_callback;
    ProcessorEventCallback _processor_start_callback;
    ProcessorEventCallback _processor_progress_callback;
    ProcessorEventCallback _processor_end_callback;
    GenerateCmdIdCallback _generate_cmd_id_callback;
    boost::shared_ptr<base::timer::AsyncTimer> _batch_notify_timer;
    boost::recursive_mutex _start_task_data_mutex;
    std::map<uint32_t, boost::property_tree::ptree> _start_task_data;
    boost::recursive_mutex _progress_task_data_mutex;
    std::map<uint32_t, boost::property_tree::ptree> _progress_task_data;
    boost::recursive_mutex _end_task_data_mutex;
    std::map<uint32_t, boost::property_tree::ptree> _end_task_data;
    bool _sync_task_full = false;
    // Tasks put to sleep by a move to the top: their stop answer means waiting, not removed.
    std::set<uint32_t> _slept_cmd_ids;
};

}  // namespace filetransfer
