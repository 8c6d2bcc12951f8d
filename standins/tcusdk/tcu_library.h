#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/tcusdk/tcu_store.h"
#include "standins/tcusdk/tcu_upload.h"

namespace tcusdk {

// Kinds of the tasks the library makes for the callers that give none.
constexpr std::int32_t kSyncKind = 16;
constexpr std::int32_t kCheckKind = 2;
constexpr std::int32_t kOnlineEditKind = 1024;
constexpr std::int32_t kChatAiKind = 32768;
constexpr std::int32_t kKnowledgeKind = 65536;

// Runs the kernel's callbacks, in order, on a thread of the library's own.
class CallbackThread {
public:
    void start();
    void post(std::function<void()> job);
    void stop();  // runs what is queued, then joins

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
    std::thread _thread;
};

// The upload library for one signed-in user and space at a time.
class Library {
public:
    static Library& instance();

    TCUErrno init(const TCUSDKInitParam& param);
    TCUErrno uninit();
    TCUErrno set_cowork_upload_config(const std::string& config);

    // Creation: files and folders below the cloud folder, each top-level path one task.
    struct NewItem {
        std::string local_path;
        std::string folder;  // cloud folder
        std::string server_path;  // whole cloud path of a file, when the caller gives it
        std::string online_cache_path;
        std::int32_t rtype = 1;
        std::int64_t base_revision = 0;
        std::int64_t owner_uk = 0;
        bool ignore_empty = false;
        bool copy_first = false;
    };
    TCUErrno create(const std::vector<NewItem>& items, std::int32_t kind, bool priority,
                    std::vector<std::uint32_t>& ids);

    TCUErrno query(std::uint32_t parent, std::int32_t kind, std::vector<TCUSDKTaskItem>& items);
    TCUErrno count(std::uint32_t parent, std::int32_t& waiting, std::int32_t& running, std::int32_t& paused,
                   std::int32_t& failed);
    TCUErrno start_tasks(const std::vector<std::uint32_t>& ids, std::int32_t kind);
    TCUErrno pause_tasks(const std::vector<std::uint32_t>& ids);
    TCUErrno delete_tasks(const std::vector<std::uint32_t>& ids);
    TCUErrno top(std::uint32_t id);
    TCUErrno history(const std::string& root, std::int32_t kind, std::int64_t end_time, std::int32_t count,
                     std::int64_t& request_id, TCUHistoryFn callback);
    TCUErrno search(const std::string& key, std::int32_t start, std::int32_t count, TCUHistoryFn callback,
                    std::int64_t& request_id);
    TCUErrno delete_history(const std::vector<std::string>& ids);
    TCUErrno delete_history_kind(std::int32_t kind);
    TCUErrno add_old(const std::vector<TCUSDKTaskItem>& items);

    TCUErrno set_quota(std::int64_t total, std::int64_t used);
    TCUErrno set_max_task_count(std::int32_t count);
    TCUErrno set_expect_task_count(std::int32_t count);
    TCUErrno set_speed_limit(std::int64_t limit);
    TCUErrno set_proxy(const Proxy& proxy);
    TCUErrno is_sync_full(bool& full);
    TCUErrno set_token(const TCUSDKTokenInfo& token);

private:
    struct Running {
        std::atomic<bool> cancelled{false};
    };

    void worker();
    void run_one(TaskRow row, const std::shared_ptr<Running>& running);
    void finish_success(TaskRow row, const std::string& meta);
    void finish_parent(std::uint32_t parent);
    void report(TCUTaskBatchFn TCUSDKInitParam::*field, std::vector<TCUSDKTaskItem> items);
    void report_change(int bits);
    void report_error(const std::string& local_path, bool is_dir, TCUErrno error);
    void log(TCUSDKLogClass level, const std::string& text);
    bool add_folder(const NewItem& item, std::int32_t kind, std::int32_t priority, TaskRow& folder);
    void cancel(std::uint32_t id);
    Session session_copy();
    std::string next_trans_id();

    std::mutex _mutex;  // everything below
    std::condition_variable _wake;
    bool _initialized = false;
    bool _stopping = false;
    TCUSDKInitParam _param;
    Session _session;
    std::unique_ptr<TaskStore> _store;
    CallbackThread _callbacks;
    std::vector<std::thread> _workers;
    std::map<std::uint32_t, std::shared_ptr<Running>> _running;
    std::int32_t _max_tasks = 3;
    std::int32_t _expect_tasks = 10;
    std::int64_t _quota_total = 0;
    std::int64_t _quota_used = 0;
    std::int32_t _sequence = 0;
    Proxy _proxy;
    SpeedLimiter _limiter;
    std::atomic<std::int64_t> _request_ids{0};
    std::atomic<std::uint64_t> _trans_ids{0};
};

// "root" and "ca_file" of the JSON file "tcusdk.json" in the library's own folder.
bool read_service_config(std::string& root, std::string& ca_file);

}  // namespace tcusdk
