#include "quayforge/filetransfer/taskcache/file_task_cache.h"

#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "quayforge/filetransfer/taskmanager/worker_timer.h"

namespace filetransfer {

namespace {
constexpr int kTrimIntervalMs = 600000;
}  // namespace

FileTaskCache::~FileTaskCache() = default;

BrowserCode FileTaskCache::initialize() {
    _clear_history_timer = make_worker_timer();
    return BASE_CHECK(_clear_history_timer) ? 0 : 6;
}

BrowserCode FileTaskCache::init_internal_state(const std::string&) {
    if (!BASE_CHECK(_clear_history_timer)) return 5;
    _clear_history_timer->start(kTrimIntervalMs, true,
                                boost::bind(&FileTaskCache::on_clear_history_items_timer, shared_from_this()));
    return 0;
}

void FileTaskCache::on_clear_history_items_timer() {
    base::messageloop::post_database_task(boost::bind(&FileTaskCache::check_clear_history_items, shared_from_this()));
}

BrowserCode FileTaskCache::clear_internal_state() {
    if (_clear_history_timer) _clear_history_timer->cancel();
    return 0;
}

void FileTaskCache::uninitialize() { _clear_history_timer.reset(); }

}  // namespace filetransfer
