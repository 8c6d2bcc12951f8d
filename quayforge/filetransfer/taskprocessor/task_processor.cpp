#include "quayforge/filetransfer/taskprocessor/task_processor.h"

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/timer/clock.h"
#include "quayforge/filetransfer/taskmanager/worker_timer.h"

namespace filetransfer {


TaskProcessor::TaskProcessor(const TaskProcessorCallback& callback) : _callback(callback) {}

TaskProcessor::~TaskProcessor() = default;

boost::shared_ptr<TaskProcessor> TaskProcessor::self() {
    return boost::static_pointer_cast<TaskProcessor>(shared_from_this());
}

BrowserCode TaskProcessor::resume_torrent_task(const boost::property_tree::ptree&) { return 8; }

int32_t TaskProcessor::get_task_rate() { return _rate_measure.get_rate(); }

BrowserCode TaskProcessor::on_processor_start(uint32_t id, boost::property_tree::ptree& tree) {
    if (_callback.start) _callback.start(id, tree);
    return 0;
}

BrowserCode TaskProcessor::on_processor_progress(uint32_t id, bool is_calc, int64_t transmitted, int64_t,
                                                 uint32_t rate) {
    set_transmitted_size(transmitted);
    on_rate_changed(is_calc, static_cast<int>(rate));
    if (_callback.progress) {
        boost::property_tree::ptree tree;
        get_task_data(tree);
        _callback.progress(id, tree);
    }
    return 0;
}

BrowserCode TaskProcessor::on_processor_complete(uint32_t id, int code, boost::property_tree::ptree& tree) {
    lazy_release();
    if (_callback.complete) _callback.complete(id, code, tree);
    return 0;
}

BrowserCode TaskProcessor::on_processor_cmd_status_changed(const boost::shared_ptr<TaskCmd>& cmd) {
    if (_callback.cmd_changed) _callback.cmd_changed(cmd);
    return 0;
}

BrowserCode TaskProcessor::start_trans_progress_timer() {
    if (!_progress_timer) {
        if (!base::messageloop::message_loop_manager()) return 0;
        _progress_timer = make_worker_timer();
        if (!BASE_CHECK(_progress_timer)) {
            _rate_measure.reset();
            return 0;
        }
    }
    _progress_timer->start(550, true, boost::bind(&TaskProcessor::on_trans_progress_timer, self()));
    _rate_measure.reset();
    return 0;
}

BrowserCode TaskProcessor::on_trans_progress_timer() {
    const int64_t now = base::timer::steady_ms();
    if (now - _last_progress_tick > 500) {
        const int32_t rate = get_task_rate();
        const int64_t transmitted = get_transmitted_size();
        if (transmitted > _max_reported_size) _max_reported_size = transmitted;
        const uint32_t id = get_cmd_id();
        const int64_t total = get_total_size();
        on_processor_progress(id, false, _max_reported_size, total, static_cast<uint32_t>(rate));
    }
    _last_progress_tick = now;
    return 0;
}

BrowserCode TaskProcessor::stop_trans_progress_timer() {
    return _progress_timer ? _progress_timer->cancel() : 0;
}

BrowserCode TaskProcessor::start_apply_channel_timer() {
    if (!_apply_channel_timer) {
        _apply_channel_timer = make_worker_timer();
        if (!_apply_channel_timer) return 0;
    }
    _apply_channel_timer->start(3000, false, boost::bind(&TaskProcessor::on_apply_channel_timer, self()));
    return 0;
}

BrowserCode TaskProcessor::on_apply_channel_timer() { return on_apply_channel(); }

BrowserCode TaskProcessor::kill_apply_channel_timer() {
    if (_apply_channel_timer) _apply_channel_timer->cancel();
    return 0;
}

}  // namespace filetransfer
