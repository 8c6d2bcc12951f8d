// Keeps the cache equal to the cloud: cursor diffs applied page by page. A page becomes at
// most three cache jobs (clear, deletes, adds, run in that order on the list-database loop);
// its cursor is taken over and stored only once every job of the page committed, so a page
// whose jobs failed, or that a crash cut short, is asked for again from the previous cursor.
#include "quayforge/filelist/file_list_manager.h"

#include <algorithm>
#include <unordered_set>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/setting_accessors.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_clock.h"

namespace filelist {

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::property_tree::ptree;

namespace {

constexpr int kIdleRefreshSeconds = 600;

// Request errors that only invalidate the space; every other one also slows the timer down.
bool is_quiet_diff_error(int error) { return error == -1 || error == 20 || error == 121; }

std::string fold_ascii(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// True when the path or one of its folders is in the set.
bool self_or_ancestor_in(const std::string& folded, const std::unordered_set<std::string>& paths) {
    if (paths.count(folded) > 0) return true;
    for (size_t slash = folded.rfind('/'); slash != std::string::npos && slash > 0;
         slash = folded.rfind('/', slash - 1)) {
        if (paths.count(folded.substr(0, slash)) > 0) return true;
    }
    return false;
}

// One change of a page in reply order.
struct Change {
    bool is_delete = false;
    FileItem* item = nullptr;
};

// Deletes run before adds, so an add that a later delete of the same path, or of one of its
// folders, undoes within the page is dropped (names compared as the cache compares them);
// adds keep their order, so the last add of a path wins.
void split_page(const std::vector<Change>& changes, FileItems& deletes, FileItems& adds) {
    std::unordered_set<std::string> deleted_later;
    std::vector<bool> dropped(changes.size(), false);
    size_t add_count = 0;
    for (size_t index = changes.size(); index-- > 0;) {
        const Change& change = changes[index];
        if (change.is_delete) {
            deleted_later.insert(fold_ascii(change.item->get<std::string>("server_path", "")));
        } else if (!deleted_later.empty() &&
                   self_or_ancestor_in(fold_ascii(change.item->get<std::string>("server_path", "")),
                                       deleted_later)) {
            dropped[index] = true;
        } else {
            ++add_count;
        }
    }
    deletes.reserve(changes.size() - add_count);
    adds.reserve(add_count);
    // Property trees have no move: each item is swapped into its batch.
    for (size_t index = 0; index < changes.size(); ++index) {
        if (changes[index].is_delete) {
            deletes.emplace_back();
            deletes.back().swap(*changes[index].item);
        } else if (!dropped[index]) {
            adds.emplace_back();
            adds.back().swap(*changes[index].item);
        }
    }
}

}  // namespace

// ---- cursors, refresh and the timer ----

BrowserCode FileListManager::on_file_cache_cursor_query_return(long long cookie, BrowserCode error,
                                                               std::string& cursor, int& sync_count,
                                                               int& null_cursor_cycle, int space) {
    _is_cursor_loaded.store(true);
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_file_cache_cursor_query_return cookie = %lld error=%d", cookie,
                     error);
        return 0;
    }
    set_list_sync_info(space, cursor, sync_count, null_cursor_cycle);
    refresh_cache(space, kDiffPolling, 10);
    return 0;
}

BrowserCode FileListManager::set_list_sync_info(int space, const std::string& cursor, int sync_count,
                                                int null_cursor_cycle) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    if (!BASE_CHECK(_file_list_cache)) return 5;
    DiffStatus& status = _diff_status_map[space];
    status.cursor = cursor;
    status.sync_count = sync_count;
    status.null_cursor_cycle = null_cursor_cycle;
    return _file_list_cache->invalid_cache(space);
}

BrowserCode FileListManager::refresh_cache(int space, FileDiffSourceType source, int delay) {
    if (!_is_cursor_loaded.load()) return 9;
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    if (!BASE_CHECK(_file_list_cache)) return 5;
    const BrowserCode code = _file_list_cache->invalid_cache(space);
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::refresh_cache invalid_cache fail[%d]", code);
        return code;
    }
    _file_diff_source_type.store(source);
    if (delay > 0) {
        (void)stop_refresh_cache_file_timer();
        return start_refresh_cache_file_timer(delay);
    }
    return 0;
}

namespace {

BrowserCode start_timer(const boost::shared_ptr<base::timer::AsyncTimer>* member, int seconds, bool repeat,
                        boost::function<void()> job) {
    const boost::shared_ptr<base::timer::AsyncTimer> timer = boost::atomic_load(member);
    if (!BASE_CHECK(timer)) return 5;
    return timer->start(static_cast<int>(timer_ms(seconds)), repeat, std::move(job));
}

}  // namespace

BrowserCode FileListManager::start_refresh_cache_file_timer(int seconds) {
    return start_timer(&_refresh_cache_file_timer, seconds, true,
                       boost::bind(&FileListManager::on_refresh_file_cache_timer, shared_from_this()));
}

BrowserCode FileListManager::start_refresh_file_diff_one_shot_timer(int seconds) {
    return start_timer(&_refresh_file_diff_one_shot_timer, seconds, false,
                       boost::bind(&FileListManager::on_refresh_file_cache_timer, shared_from_this()));
}

BrowserCode FileListManager::on_refresh_file_cache_timer() {
    base::messageloop::post_database_task(
        boost::bind(&FileListManager::on_refresh_file_cache_database_thread, shared_from_this()));
    return 0;
}

BrowserCode FileListManager::on_refresh_file_cache_database_thread() {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    if (!_file_list_cache) return 0;
    if (has_diff_processor_running()) return 0;
    for (const auto& entry : _diff_status_map) {
        if (_file_list_cache->need_pre_refresh(entry.first) && !is_synchronizing(entry.first)) {
            return start_file_diff(entry.first);
        }
    }
    return 0;
}

BrowserCode FileListManager::refresh_cache_now(int space, FileDiffSourceType source) {
    if (!_is_cursor_loaded.load()) return 9;
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    if (!BASE_CHECK(_file_list_cache)) return 5;
    const BrowserCode code = _file_list_cache->invalid_cache(space);
    if (code != 0) return code;
    _file_diff_source_type.store(source);
    (void)on_refresh_file_cache_database_thread();
    return 0;
}

bool FileListManager::is_synchronizing(int space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    for (const CursorRecordItem& record : _cursor_records) {
        if (record.space_type == space) return true;
    }
    const auto status = _diff_status_map.find(space);
    return status != _diff_status_map.end() && status->second.processor;
}

bool FileListManager::has_diff_processor_running() {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    bool running = false;
    for (const auto& entry : _diff_status_map) {
        if (is_synchronizing(entry.first)) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "has_diff_processor_running is_synchronizing %d", entry.first);
            running = true;
        }
    }
    return running;
}

BrowserCode FileListManager::start_file_diff_request(int space, const DiffRequestFactory& factory) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    if (!_file_list_cache) return 5;
    if (!_file_list_cache->is_move_old_file_meta_complete() || is_stop_file_diff_uk()) return 0;
    if (is_synchronizing(space)) return 1;
    const auto status = _diff_status_map.find(space);
    if (!BASE_CHECK(status != _diff_status_map.end())) return 1;
    if (status->second.cursor.empty()) {
        BASE_CHECK(false);
        status->second.cursor = "null";
    }
    const long long cookie = alloc_cookie();
    auto done = [self = shared_from_this(), space](long long id, int error, const ptree& reply) {
        return self->on_file_diff_return(id, error, reply, space);
    };
    const auto source = static_cast<FileDiffSourceType>(_file_diff_source_type.load());
    boost::shared_ptr<base::BaseProcessor> request = factory(cookie, done, source, status->second.cursor);
    if (!BASE_CHECK(request)) return 6;
    status->second.processor = request;
    base::messageloop::post_network_task([request] { (void)request->start(); });
    return 0;
}

std::uint64_t FileListManager::diff_generation(int space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    const auto found = _diff_generations.find(space);
    return found == _diff_generations.end() ? 0 : found->second;
}

// ---- a returning page ----

BrowserCode FileListManager::on_file_diff_return(long long cookie, int error, const ptree& reply, int space) {
    auto self = shared_from_this();
    // The request hands over the result tree it built for this call and never reads it again:
    // a page of any size moves on instead of being copied.
    auto copy = boost::make_shared<ptree>();
    copy->swap(const_cast<ptree&>(reply));
    base::messageloop::post_logic_task([self, cookie, error, copy, space]() {
        self->process_file_diff_return_logic_thread(cookie, error, std::move(*copy), space);
    });
    return 0;
}

BrowserCode FileListManager::process_file_diff_return_logic_thread(long long cookie, int error, ptree reply,
                                                                   int space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    ++_diff_generations[space];
    std::string date;
    auto release = [&]() {
        update_timestamp(date);
        const auto status = _diff_status_map.find(space);
        if (status != _diff_status_map.end()) status->second.processor.reset();
        return 0;
    };
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::on_file_diff_return local error=%d, cookie=%lld",
                     error, cookie);
        if (!is_quiet_diff_error(error)) {
            (void)stop_refresh_cache_file_timer();
            (void)start_refresh_cache_file_timer(kIdleRefreshSeconds);
        }
        if (_file_list_cache) _file_list_cache->invalid_cache(space);
        return release();
    }
    ptree* changes = nullptr;
    FileDiffSourceType source = kDiffPolling;
    bool has_more = false;
    bool reset = false;
    std::string cursor;
    std::vector<Change> page;
    try {
        changes = &reply.get_child("filediff");
        const std::string reply_date = reply.get<std::string>("http_engine_date");
        source = static_cast<FileDiffSourceType>(reply.get<int>("diffsourcetype"));
        has_more = reply.get<bool>("hasmore");
        reset = reply.get<bool>("reset");
        cursor = reply.get<std::string>("cursor");
        page.reserve(changes->size());
        for (auto& change : *changes) {
            if (change.second.empty()) continue;
            page.push_back(Change{change.second.get<bool>("delete"), &change.second.get_child("filemeta")});
        }
        date = reply_date;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListManager::process_file_diff_return_logic_thread exception[%s]",
                     e.what());
        return release();
    }
    process_file_diff_full_data_report_flag(space, reset);
    for (const Change& change : page) add_client_diff_xlog_data(space, change.is_delete, *change.item);
    if (!BASE_CHECK(_file_list_cache)) return 5;
    FileItems deletes;
    FileItems adds;
    split_page(page, deletes, adds);
    const bool has_changes = !page.empty();
    std::set<long long> cookies;
    if (reset) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "FileListManager::process_file_diff_return_logic_thread reset");
        const long long clear_cookie = alloc_cookie();
        // The flag of the space cleared, before the last page can write it true.
        cache_file_list_full_sync_complete_persist(space, false);
        clear_cache(clear_cookie, space);
        cookies.insert(clear_cookie);
    }
    if (!deletes.empty()) {
        const long long delete_cookie = alloc_cookie();
        _file_list_cache->remove_file_items(
            delete_cookie, std::move(deletes),
            boost::bind(&FileListManager::on_file_cache_delete_by_diff_return, shared_from_this(), _1, _2));
        cookies.insert(delete_cookie);
    }
    if (!adds.empty()) {
        const long long add_cookie = alloc_cookie();
        _file_list_cache->add_file_items(
            add_cookie, std::move(adds),
            boost::bind(&FileListManager::on_file_cache_add_return, shared_from_this(), _1, _2));
        cookies.insert(add_cookie);
    }
    CursorRecordItem record;
    record.has_more = has_more;
    record.has_cache_operation = !cookies.empty();
    record.tick = std::max(tick_ms(), _last_record_tick + 1);
    _last_record_tick = record.tick;
    record.cursor = cursor;
    record.diff_source = source;
    record.cookies = std::move(cookies);
    record.space_type = space;
    _cursor_records.push_back(std::move(record));
    check_cursor_persist(source, space);
    process_file_diff_check(space, cursor, reset, has_more, has_changes);
    if (!has_more) {
        _is_diff_complete.store(true);
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileListManager::process_file_diff_return_logic_thread diff complete");
        bool any_due = false;
        for (const auto& entry : _diff_status_map) {
            if (_file_list_cache->need_pre_refresh(entry.first)) any_due = true;
        }
        if (!any_due) {
            (void)stop_refresh_cache_file_timer();
            (void)start_refresh_cache_file_timer(kIdleRefreshSeconds);
        }
        cache_file_list_full_sync_complete_persist(space, true);
    }
    if (_is_diff_complete.load() && has_changes) clear_universal_search_result();
    return release();
}

// ---- cache job completions ----

BrowserCode FileListManager::on_file_cache_delete_by_diff_return(long long cookie, BrowserCode error) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_file_cache_delete_by_diff_return cookie = %lld error=%d", cookie,
                     error);
    }
    return process_file_cache_operate_return(cookie, error);
}

BrowserCode FileListManager::on_file_cache_add_return(long long cookie, BrowserCode error) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_file_cache_add_return cookie = %lld error=%d", cookie, error);
    }
    return process_file_cache_operate_return(cookie, error);
}

BrowserCode FileListManager::on_file_cache_clear_return(long long cookie, BrowserCode error) {
    // The cleared space's flag was written false when the clear was posted.
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_file_cache_clear_return cookie = %lld error=%d", cookie, error);
    }
    return process_file_cache_operate_return(cookie, error);
}

BrowserCode FileListManager::process_file_cache_operate_return(long long cookie, BrowserCode error) {
    base::messageloop::post_logic_task(
        boost::bind(&FileListManager::process_file_cache_operate_logic_thread, shared_from_this(), cookie, error));
    return 0;
}

BrowserCode FileListManager::process_file_cache_operate_logic_thread(long long cookie, BrowserCode error) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    FileDiffSourceType source = kDiffPolling;
    int space = kFileSpacePersonal;
    remove_cursor_relate_cookie(cookie, error, source, space);
    if (error != 0) {
        _diff_retry_minutes = std::min<std::uint32_t>(_diff_retry_minutes, 9) + 1;
        return refresh_cache(space, source, static_cast<int>(_diff_retry_minutes) * 60);
    }
    return check_cursor_persist(source, space);
}

BrowserCode FileListManager::remove_cursor_relate_cookie(long long cookie, BrowserCode error,
                                                         FileDiffSourceType& source, int& space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    int matches = 0;
    for (auto record = _cursor_records.begin(); record != _cursor_records.end();) {
        if (record->cookies.count(cookie) == 0) {
            ++record;
            continue;
        }
        ++matches;
        source = record->diff_source;
        space = record->space_type;
        if (error != 0) {
            record = _cursor_records.erase(record);
        } else {
            record->cookies.erase(cookie);
            ++record;
        }
    }
    BASE_CHECK(matches <= 1);
    return 0;
}

BrowserCode FileListManager::check_cursor_persist(FileDiffSourceType, int space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    std::int64_t newest = 0;
    for (const CursorRecordItem& record : _cursor_records) {
        if (record.space_type == space && record.cookies.empty()) newest = std::max(newest, record.tick);
    }
    if (newest <= 0) return 0;
    CursorRecordItem page;
    for (auto record = _cursor_records.begin(); record != _cursor_records.end();) {
        if (record->space_type == space && record->tick <= newest) {
            if (record->tick == newest) page = *record;
            record = _cursor_records.erase(record);
        } else {
            ++record;
        }
    }
    const auto found = _diff_status_map.find(space);
    if (!BASE_CHECK(found != _diff_status_map.end())) return 1;
    DiffStatus& status = found->second;
    status.cursor = page.cursor;
    if (page.has_more) {
        refresh_cache_now(space, page.diff_source);
    } else {
        if (!BASE_CHECK(_file_list_cache)) return 5;
        _file_list_cache->cache_synchronized(space);
        if (page.has_cache_operation) {
            if (status.sync_count >= status.null_cursor_cycle) {
                status.cursor = "null";
                status.sync_count = 0;
            } else {
                ++status.sync_count;
            }
        }
    }
    const char* name = space == kFileSpacePersonal    ? PERSONAL_CUMBREL_TABLENAME
                       : space == kFileSpaceWorkspace ? PERSONAL_WORKSPACE_TABLENAME
                                                      : nullptr;
    if (name == nullptr || !_file_list_cache) return 0;
    _file_list_cache->add_sync_cursor(alloc_cookie(), status.cursor, status.sync_count, status.null_cursor_cycle,
                                      boost::bind(&FileListManager::on_file_cache_cursor_add_return,
                                                  shared_from_this(), _1, _2),
                                      name);
    return 0;
}

BrowserCode FileListManager::on_file_cache_cursor_add_return(long long cookie, BrowserCode error) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_file_cache_cursor_add_return cookie = %lld error=%d", cookie, error);
    }
    return 0;
}

BrowserCode FileListManager::clear_cache(long long cookie, int space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    if (!BASE_CHECK(_file_list_cache)) return 5;
    return _file_list_cache->clear(cookie, space,
                                   boost::bind(&FileListManager::on_file_cache_clear_return, shared_from_this(), _1, _2));
}

BrowserCode FileListManager::cache_file_list_full_sync_complete_persist(int space, bool complete) {
    const char* key = space == kFileSpacePersonal    ? "full_file_list_sync_complete"
                      : space == kFileSpaceWorkspace ? "full_worksapce_file_list_sync_complete"
                                                     : nullptr;
    if (key == nullptr) return 0;
    try {
        const int code = base::util::set_personal_setting_value_by_key("GeneralSetting", key, complete);
        if (!BASE_CHECK(code == 0)) return code;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileListManager::cache_file_list_full_sync_complete_persist exception[%s]", e.what());
        return 2;
    }
}

void FileListManager::clear_diff_state() {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    for (auto& entry : _diff_status_map) {
        if (entry.second.processor) entry.second.processor->stop();
        entry.second.processor.reset();
    }
    _cursor_records.clear();
    for (auto& entry : _diff_status_map) {
        entry.second.cursor = "null";
        entry.second.sync_count = 0;
    }
    _full_data_report_active.store(false);
    _full_data_report_wanted.store(false);
    _diff_retry_minutes = 0;
}

}  // namespace filelist
