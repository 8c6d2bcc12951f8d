#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"
#include "base/retry_base.h"
#include "quayforge/filetransfer/taskmanager/task_processor_callback.h"
#include "quayforge/filetransfer/taskprocessor/rate_measure.h"

namespace base {
namespace timer {
class AsyncTimer;
}
}  // namespace base

namespace filetransfer {

class TaskCmd;

// Base of every processor that carries one running task. Lives on the worker loop; owned by
// shared pointers (the manager's table, timer handlers, posted jobs).
class TaskProcessor : public base::RetryBase {
public:
    explicit TaskProcessor(const TaskProcessorCallback& callback);
    ~TaskProcessor() override;

    virtual BrowserCode initialize() { return 8; }
    virtual BrowserCode start() = 0;
    virtual BrowserCode pause() = 0;
    virtual BrowserCode sleep() = 0;
    virtual BrowserCode stop() = 0;
    virtual BrowserCode refresh_url() = 0;
    virtual BrowserCode assign_one_trans_channel(int* channel) = 0;
    virtual BrowserCode resume_torrent_task(const boost::property_tree::ptree& tree);
    virtual BrowserCode get_task_data(boost::property_tree::ptree& tree) = 0;
    virtual uint32_t get_cmd_id() = 0;
    virtual int64_t get_transmitted_size() = 0;
    virtual void set_transmitted_size(int64_t size) = 0;
    virtual int64_t get_total_size() = 0;
    virtual int get_processor_type() = 0;
    virtual BrowserCode on_apply_channel() = 0;
    virtual int32_t get_task_rate();
    virtual BrowserCode on_rate_changed(bool is_calc, int rate) = 0;

    BrowserCode on_processor_start(uint32_t id, boost::property_tree::ptree& tree);
    BrowserCode on_processor_progress(uint32_t id, bool is_calc, int64_t transmitted, int64_t total, uint32_t rate);
    BrowserCode on_processor_complete(uint32_t id, int code, boost::property_tree::ptree& tree);
    BrowserCode on_processor_cmd_status_changed(const boost::shared_ptr<TaskCmd>& cmd);
    BrowserCode start_trans_progress_timer();
    BrowserCode on_trans_progress_timer();
    BrowserCode stop_trans_progress_timer();
    BrowserCode start_apply_channel_timer();
    BrowserCode on_apply_channel_timer();
    BrowserCode kill_apply_channel_timer();

protected:
    RateMeasure _rate_measure{60};
    int64_t _max_reported_size = 0;
    int64_t _last_progress_tick = 0;
    bool _error_reported = false;
    int32_t _stop_reason = 0;
    boost::shared_ptr<base::timer::AsyncTimer> _progress_timer;
    boost::shared_ptr<base::timer::AsyncTimer> _apply_channel_timer;
    TaskProcessorCallback _callback;

private:
    boost::shared_ptr<TaskProcessor> self();
};

}  // namespace filetransfer
