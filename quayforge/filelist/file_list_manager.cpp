#include "quayforge/filelist/file_list_manager.h"

#include <boost/make_shared.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/timestamp.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

std::atomic<long long> FileListManager::_cookie{0};

FileListManager::FileListManager() = default;

FileListManager::~FileListManager() { FileListManager::clear_internal_state(); }

long long FileListManager::alloc_cookie() { return _cookie.fetch_add(1) + 1; }

BrowserCode FileListManager::initialize() {
    uninitialize();
    const auto loops = base::messageloop::message_loop_manager();
    const auto worker = loops ? loops->get_worker_ios() : boost::shared_ptr<boost::asio::io_context>();
    if (!BASE_CHECK(worker)) return 6;
    boost::shared_ptr<base::timer::AsyncTimer>* timers[] = {
        &_refresh_cache_file_timer, &_refresh_file_diff_one_shot_timer, &_refresh_diff_able_timer,
        &_check_search_file_list_timeout_timer, &_file_list_timeout_timer};
    // The pointers are read and swapped atomically: timers fire on the worker loop while
    // uninitialize may run on another thread.
    for (auto* timer : timers) {
        boost::atomic_store(timer, boost::make_shared<base::timer::AsyncTimer>(*worker));
        if (!BASE_CHECK(boost::atomic_load(timer))) return 6;
    }
    base::NotifyCenter::register_event(base::NOTIFY_ACTION_ARRIVED, shared_from_this());
    return 0;
}

BrowserCode FileListManager::uninitialize() {
    boost::shared_ptr<base::timer::AsyncTimer>* timers[] = {
        &_refresh_cache_file_timer, &_refresh_file_diff_one_shot_timer, &_refresh_diff_able_timer,
        &_check_search_file_list_timeout_timer, &_file_list_timeout_timer};
    for (auto* timer : timers) {
        const boost::shared_ptr<base::timer::AsyncTimer> old = boost::atomic_exchange(timer, boost::shared_ptr<base::timer::AsyncTimer>());
        if (old) old->cancel();
    }
    base::NotifyCenter::unregister(base::NOTIFY_ACTION_ARRIVED, shared_from_this());
    _is_diff_able.store(true);
    return 0;
}

BrowserCode FileListManager::clear_internal_state() {
    boost::recursive_mutex::scoped_lock cache_lock(_file_list_cache_mutex);
    if (_file_list_cache) {
        _file_list_cache->close();
        _file_list_cache.reset();
    }
    clear_diff_state();
    (void)stop_refresh_cache_file_timer();
    (void)stop_refresh_file_diff_one_shot_timer();
    {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        for (auto& entry : _fetch_file_list_items) {
            if (entry.second.processor) entry.second.processor->stop();
        }
        _fetch_file_list_items.clear();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_category_file_list_mutex);
        for (auto& entry : _category_file_list_items) {
            if (BASE_CHECK(entry.second.processor)) entry.second.processor->stop();
        }
        _category_file_list_items.clear();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_files_sync_status_mutex);
        _files_sync_status_items.clear();
    }
    _workspace_server_path.clear();
    {
        boost::recursive_mutex::scoped_lock lock(_ocr_search_mutex);
        for (auto& entry : _ocr_search_items) {
            if (BASE_CHECK(entry.second.processor)) entry.second.processor->stop();
        }
        _ocr_search_items.clear();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_combind_search_file_list_mutex);
        _combind_search_file_list_items.clear();
    }
    clear_query_tables();
    _is_diff_complete.store(false);
    (void)stop_check_search_file_list_timeout_timer();
    (void)stop_file_list_timeout_timer();
    return 0;
}

BrowserCode FileListManager::action_arrived(const std::string& text) {
    (void)process_file_diff_action(text);
    return 0;
}

namespace {

BrowserCode stop_timer(const boost::shared_ptr<base::timer::AsyncTimer>* member) {
    const boost::shared_ptr<base::timer::AsyncTimer> timer = boost::atomic_load(member);
    if (!timer) return 5;
    timer->cancel();
    return 0;
}

}  // namespace

BrowserCode FileListManager::stop_refresh_cache_file_timer() { return stop_timer(&_refresh_cache_file_timer); }
BrowserCode FileListManager::stop_refresh_file_diff_one_shot_timer() {
    return stop_timer(&_refresh_file_diff_one_shot_timer);
}
BrowserCode FileListManager::stop_check_search_file_list_timeout_timer() {
    return stop_timer(&_check_search_file_list_timeout_timer);
}
BrowserCode FileListManager::stop_file_list_timeout_timer() { return stop_timer(&_file_list_timeout_timer); }

boost::shared_ptr<FileListCache> FileListManager::file_list_cache() {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    return _file_list_cache;
}

void FileListManager::set_file_list_cache(boost::shared_ptr<FileListCache> cache) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    _file_list_cache = std::move(cache);
}

bool FileListManager::is_cache_valid(int space) {
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return false;
    return cache->is_cache_valid(space);
}

bool FileListManager::is_root_path(const std::string& path) { return path == "/"; }

BrowserCode FileListManager::check_knowledge_update_status_cache() { return 0; }

BrowserCode FileListManager::get_knowledge_update_status(bool& known, bool& updated) {
    known = false;
    updated = false;
    return 0;
}

BrowserCode FileListManager::fetch_folder_list_from_server(const std::string&, int, int, int, bool, long long,
                                                          boost::shared_ptr<base::BaseProcessor>&) {
    return 8;
}

void FileListManager::update_timestamp(const std::string& date) {
    if (date.empty()) return;
    const std::int64_t seconds = base::util::get_timestamp(date);
    if (seconds <= 0) return;
    if (const auto table = weburl::get_weburlmanager()) table->set_timestamp(seconds);
}

}  // namespace filelist
