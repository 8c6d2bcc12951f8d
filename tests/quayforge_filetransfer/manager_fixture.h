#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include "base/timer/manual_clock.h"
#include "base/util/setting_store.h"
#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"
#include "quayforge/filetransfer/taskmanager/file_download_task_manager.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"
#include "tests/base_runtime/runtime_fixture.h"

namespace filetransfer_test {

// Application settings held in memory for the manager's "system_limit" reads.
class MemorySettings : public base::util::AppSettingStore {
public:
    int get_string(const std::string& section, const std::string& key, std::string& value) override;
    int set_string(const std::string& section, const std::string& key, const std::string& value) override;
    int commit_to_file() override { return 0; }

private:
    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, std::string> _values;
};

// A processor that does what the script says: it records each command and, as the real
// ones do, answers pause, stop and sleep later on the worker loop with their codes.
class ScriptedProcessor : public filetransfer::TaskProcessor {
public:
    ScriptedProcessor(const filetransfer::TaskProcessorCallback& callback,
                      boost::shared_ptr<filetransfer::FileDownloadCmd> task, std::vector<std::string>* journal,
                      std::mutex* journal_mutex);

    BrowserCode start() override;
    BrowserCode pause() override { return end_later("pause", filetransfer::kCodePaused); }
    BrowserCode sleep() override { return end_later("sleep", sleep_code); }
    BrowserCode stop() override { return end_later("stop", filetransfer::kCodeStopped); }
    BrowserCode refresh_url() override;
    BrowserCode assign_one_trans_channel(int*) override { return 8; }
    BrowserCode get_task_data(boost::property_tree::ptree& tree) override;
    uint32_t get_cmd_id() override { return _task->get_cmd_id(); }
    int64_t get_transmitted_size() override { return _task->get_finish_size(); }
    void set_transmitted_size(int64_t size) override { _task->set_finish_size(size); }
    int64_t get_total_size() override { return _task->get_size(); }
    int get_processor_type() override { return 0; }
    BrowserCode on_apply_channel() override { return 0; }
    BrowserCode on_again_arrived(int, std::string&) override { return 0; }
    BrowserCode on_rate_changed(bool is_calc, int rate) override;

    // Posts a completion with this code to the worker loop.
    void finish(int code);
    void report_start();
    void report_progress(int64_t finished);

    int sleep_code = filetransfer::kCodeSlept;

private:
    BrowserCode end_later(const char* what, int code);
    void note(const std::string& line);

    boost::shared_ptr<filetransfer::FileDownloadCmd> _task;
    std::vector<std::string>* _journal;
    std::mutex* _journal_mutex;
};

// The download task manager with the account facts set by the test.
class TestDownloadManager : public filetransfer::FileDownloadTaskManager {
public:
    int membership = 0;
    bool parallel_privilege = false;

protected:
    int account_membership_type() override { return membership; }
    bool account_parallel_download_privilege() override { return parallel_privilege; }
};

// Loops, a manual clock, settings in memory and a download task manager whose processors
// are scripted. Commands run on the worker loop as the owner posts them.
class ManagerFixture : public runtime_test::LoopFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the job on the worker loop and waits until it and the jobs it posted have run.
    void on_worker(const std::function<void()>& job);
    // Waits for every job posted to the worker loop so far (and the dispatches they post).
    void settle();
    void set(const std::string& key, const std::string& value);
    void set_in(const std::string& section, const std::string& key, const std::string& value);
    // Opens the manager's per-user state with listeners that record into the fixture.
    void open_state();
    void add(const std::vector<filetransfer::TaskCmdPtr>& tasks);
    boost::shared_ptr<ScriptedProcessor> processor(uint32_t id);
    std::vector<uint32_t> ids_in(int state);
    std::vector<std::string> journal();
    size_t asserts() const { return records_with("ASSERT FAIL").size(); }

    struct Report {
        std::vector<uint32_t> ids;
        int state;
    };

    std::shared_ptr<base::timer::ManualClock> _clock;
    boost::shared_ptr<TestDownloadManager> _manager;
    std::mutex _mutex;  // guards everything below: listeners run on the worker loop
    std::vector<Report> _reports;
    std::vector<int> _changed_kinds;
    std::vector<boost::property_tree::ptree> _batches;
    std::map<uint32_t, boost::shared_ptr<ScriptedProcessor>> _processors;
    std::vector<std::string> _journal;
    std::mutex _journal_mutex;
    uint32_t _next_dir_id = 9000;
    bool _make_processors = true;
};

}  // namespace filetransfer_test
