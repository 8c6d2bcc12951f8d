#include "base/local_file_monitor/local_file_monitor.h"

#include <chrono>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/local_file_monitor/read_local_changes.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"

namespace base {

using boost::property_tree::ptree;

LocalFileMonitor::LocalFileMonitor() : _reader(boost::make_shared<ReadLocalChanges>()) {}

LocalFileMonitor::~LocalFileMonitor() = default;

BrowserCode LocalFileMonitor::start(const std::string& folder_path, const LocalChangesCallback& callback) {
    if (!BASE_CHECK(!folder_path.empty() && !callback.empty())) {
        return 7;
    }
    _folder_path = folder_path;
    _callback = callback;
    boost::shared_ptr<messageloop::MessageLoopManager> loops = messageloop::message_loop_manager();
    boost::shared_ptr<boost::asio::io_context> ios = loops ? loops->get_worker_ios() : nullptr;
    {
        boost::mutex::scoped_lock lock(_dispatch_mutex);
        _dispatch_timer = ios ? boost::make_shared<timer::AsyncTimer>(*ios) : nullptr;
        if (!BASE_CHECK(_dispatch_timer != nullptr)) {
            return 6;
        }
    }
    if (_reader) {
        _reader->stop();
    }
    _reader = boost::make_shared<ReadLocalChanges>(_stream_factory);
    if (!BASE_CHECK(_reader != nullptr)) {
        return 1;
    }
    // Cleared before the reader runs, so its first delivery is not taken for a late one.
    _stopped = false;
    boost::shared_ptr<LocalFileMonitor> self = shared_from_this();
    return _reader->start(folder_path, [self](boost::shared_ptr<ptree> batch) {
        return self->on_read_changes_complete(batch);
    });
}

BrowserCode LocalFileMonitor::stop() {
    _stopped = true;
    _parse_posted = false;
    boost::shared_ptr<timer::AsyncTimer> timer;
    {
        boost::mutex::scoped_lock lock(_dispatch_mutex);
        timer.swap(_dispatch_timer);
    }
    if (timer) {
        timer->cancel();
    }
    if (_reader) {
        _reader->stop();
        _reader.reset();
    }
    {
        boost::mutex::scoped_lock lock(_batch_mutex);
        _batches.clear();
    }
    {
        boost::mutex::scoped_lock lock(_entry_mutex);
        _entries.clear();
    }
    boost::mutex::scoped_lock lock(_dispatch_mutex);
    // A dispatch that is delivering right now is waited for (at most 2 seconds); one that
    // was armed but cancelled never runs, and one that starts from now on sees the stop.
    // From inside the owner's callback there is nothing to wait for.
    if (_dispatch_armed && _dispatching && _dispatch_thread != std::this_thread::get_id()) {
        _dispatch_done.wait_for(lock, boost::chrono::seconds(2), [this] { return !_dispatching; });
    }
    _dispatch_armed = false;
    return 0;
}

BrowserCode LocalFileMonitor::on_read_changes_complete(boost::shared_ptr<ptree> batch) {
    if (_stopped.load() || !batch) {
        return 0;
    }
    {
        boost::mutex::scoped_lock lock(_batch_mutex);
        _batches.push_back(batch);
    }
    return start_parse_directory_changes();
}

BrowserCode LocalFileMonitor::start_parse_directory_changes() {
    bool expected = false;
    if (!_parse_posted.compare_exchange_strong(expected, true)) {
        return 0;
    }
    messageloop::post_worker_task(boost::bind(&LocalFileMonitor::parse_dir, shared_from_this()));
    return 0;
}

void LocalFileMonitor::parse_dir() {
    if (_stopped.load()) {
        return;
    }
    std::deque<boost::shared_ptr<ptree>> taken;
    {
        boost::mutex::scoped_lock lock(_batch_mutex);
        taken.swap(_batches);
    }
    for (const auto& batch : taken) {
        parse_file_change_items(*batch);
    }
    _parse_posted = false;
    bool more = false;
    {
        boost::mutex::scoped_lock lock(_batch_mutex);
        more = !_batches.empty();
    }
    if (more) {
        start_parse_directory_changes();
        return;
    }
    bool pending = false;
    {
        boost::mutex::scoped_lock lock(_entry_mutex);
        pending = !_entries.empty();
    }
    if (!pending || _stopped.load()) {
        return;
    }
    boost::mutex::scoped_lock lock(_dispatch_mutex);
    if (_dispatch_armed || !_dispatch_timer) {
        return;  // the armed dispatch collects these entries too
    }
    _dispatch_armed = true;
    _dispatch_timer->cancel();  // a fired one-shot stays armed until cancelled
    _dispatch_timer->start(kDispatchDelayMs, false, boost::bind(&LocalFileMonitor::on_dispatch_timer, shared_from_this()));
}

void LocalFileMonitor::on_dispatch_timer() {
    {
        boost::mutex::scoped_lock lock(_dispatch_mutex);
        if (_stopped.load()) {
            _dispatch_armed = false;
            _dispatch_done.notify_all();
            return;
        }
        _dispatching = true;
        _dispatch_thread = std::this_thread::get_id();
    }
    auto root = boost::make_shared<ptree>();
    ptree list;
    {
        boost::mutex::scoped_lock lock(_entry_mutex);
        for (const auto& entry : _entries) {
            list.push_back(std::make_pair(std::string(), *entry.second));
        }
        _entries.clear();
    }
    root->add_child("file_items", list);
    if (!_callback.empty()) {
        _callback(root);
    }
    boost::mutex::scoped_lock lock(_dispatch_mutex);
    _dispatch_armed = false;
    _dispatching = false;
    _dispatch_thread = std::thread::id();
    _dispatch_done.notify_all();
}

}  // namespace base
