#include "quayforge/filetransfer/taskcache/file_download_task_cache.h"

#include <ctime>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_time.h"
#include "base/util/ptree_json.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database_pool.h"

namespace filetransfer {

using Lock = boost::lock_guard<boost::recursive_mutex>;

namespace {
constexpr int kStoreFailed = 1005000;
constexpr size_t kHistoryKept = 1000;
}  // namespace

FileDownloadTaskCache::FileDownloadTaskCache() = default;
FileDownloadTaskCache::~FileDownloadTaskCache() = default;

boost::shared_ptr<FileDownloadTaskCache> FileDownloadTaskCache::self() {
    return boost::static_pointer_cast<FileDownloadTaskCache>(shared_from_this());
}

std::string FileDownloadTaskCache::enterprise_id() {
    Lock lock(_state_mutex);
    return _enterprise_id;
}

BrowserCode FileDownloadTaskCache::initialize() { return FileTaskCache::initialize(); }

void FileDownloadTaskCache::uninitialize() {
    clear_internal_state();
    FileTaskCache::uninitialize();
}

BrowserCode FileDownloadTaskCache::init_internal_state(const std::string& path, std::string enterprise_id) {
    if (!BASE_CHECK(!path.empty())) return 7;
    (void)FileTaskCache::init_internal_state(path);
    {
        // Set before the open job is posted, so no job of this sign-in reads the old space.
        Lock lock(_state_mutex);
        _enterprise_id = enterprise_id;
        _import_old_store = true;
        _import_previous_client = true;
    }
    base::messageloop::post_database_task(
        boost::bind(&FileDownloadTaskCache::initialize_db_thread, self(), path, _generation.load()));
    return 0;
}

BrowserCode FileDownloadTaskCache::clear_internal_state() {
    FileTaskCache::clear_internal_state();
    {
        Lock lock(_cookie_mutex);
        _cookie = 0;
    }
    {
        Lock lock(_state_mutex);
        _enterprise_id = "0";
    }
    {
        Lock lock(_id_mutex);
        _ids.clear();
    }
    // Writes that have not reached the store belong to this user: they must not reach the
    // next user's database.
    ++_generation;
    for (PendingRows* pending : {&_pending_add, &_pending_complete, &_pending_remove}) {
        Lock lock(pending->mutex);
        pending->rows.clear();
    }
    {
        Lock lock(_pending_history_mutex);
        _pending_history_ids.clear();
    }
    base::messageloop::post_database_task(boost::bind(&FileDownloadTaskCache::uninitialize_db_thread, self()));
    return 0;
}

uint32_t FileDownloadTaskCache::generate_file_download_cmd_id() {
    Lock lock(_id_mutex);
    uint32_t candidate = static_cast<uint32_t>(base::platform::get_current_time());
    while (_ids.count(candidate) != 0) ++candidate;
    _ids.insert(candidate);
    return candidate;
}

long long FileDownloadTaskCache::alloc_cookie() {
    Lock lock(_cookie_mutex);
    return ++_cookie;
}

BrowserCode FileDownloadTaskCache::select_download_items(long long* cookie, SelectItemsDone done) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_database_task(
        boost::bind(&FileDownloadTaskCache::select_download_items_db_thread, self(), *cookie, done));
    return 0;
}

BrowserCode FileDownloadTaskCache::queue_rows(long long* cookie, const TaskList& tasks, WriteDone done,
                                            PendingRows& pending,
                                            BrowserCode (FileDownloadTaskCache::*job)(long long, WriteDone, uint64_t)) {
    if (!BASE_CHECK(cookie != nullptr && !tasks.empty())) return 7;
    *cookie = alloc_cookie();
    // Rows are copied here, on the loop that owns the tasks.
    std::vector<DownloadTaskRow> rows = DownloadTaskRow::from_tasks(tasks);
    Lock lock(pending.mutex);
    pending.rows.insert(pending.rows.end(), rows.begin(), rows.end());
    base::messageloop::post_database_task(boost::bind(job, self(), *cookie, done, _generation.load()));
    return 0;
}

BrowserCode FileDownloadTaskCache::add_download_items(long long* cookie, TaskList tasks, WriteDone done) {
    return queue_rows(cookie, tasks, done, _pending_add, &FileDownloadTaskCache::add_download_items_db_thread);
}

BrowserCode FileDownloadTaskCache::remove_download_items(long long* cookie, TaskList tasks, WriteDone done) {
    return queue_rows(cookie, tasks, done, _pending_remove, &FileDownloadTaskCache::remove_download_items_db_thread);
}

BrowserCode FileDownloadTaskCache::complete_download_items(long long* cookie, TaskList tasks, WriteDone done) {
    return queue_rows(cookie, tasks, done, _pending_complete, &FileDownloadTaskCache::complete_download_items_db_thread);
}

BrowserCode FileDownloadTaskCache::select_download_history_items(std::string root_id, long long end_time, int count,
                                                             long long* cookie, HistoryPageDone done) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_database_task(boost::bind(&FileDownloadTaskCache::select_download_history_items_db_thread,
                                                      self(), *cookie, root_id, end_time, count, done));
    return 0;
}

BrowserCode FileDownloadTaskCache::search_download_history_items(std::string condition, std::string key_word, int start,
                                                             int count, long long* cookie, SearchDone done) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_database_task(boost::bind(&FileDownloadTaskCache::search_download_history_items_db_thread,
                                                      self(), condition, key_word, start, count, *cookie, done));
    return 0;
}

BrowserCode FileDownloadTaskCache::remove_download_history_items(long long* cookie, std::vector<std::string>& ids,
                                                             WriteDone done) {
    if (!BASE_CHECK(cookie != nullptr && !ids.empty())) return 7;
    *cookie = alloc_cookie();
    Lock lock(_pending_history_mutex);
    _pending_history_ids.insert(_pending_history_ids.end(), ids.begin(), ids.end());
    base::messageloop::post_database_task(boost::bind(&FileDownloadTaskCache::remove_download_history_items_db_thread,
                                                      self(), *cookie, done, _generation.load()));
    return 0;
}

BrowserCode FileDownloadTaskCache::clear_history_items(long long* cookie, WriteDone done) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_database_task(
        boost::bind(&FileDownloadTaskCache::clear_history_items_db_thread, self(), *cookie, done));
    return 0;
}

BrowserCode FileDownloadTaskCache::search_localpath_from_download_history_items(std::string server_path,
                                                                            LocalPathDone done) {
    if (!BASE_CHECK(!server_path.empty())) return 7;
    base::messageloop::post_database_task(boost::bind(
        &FileDownloadTaskCache::search_localpath_from_download_history_items_db_thread, self(), server_path, done));
    return 0;
}

BrowserCode FileDownloadTaskCache::add_download_play_item(long long* cookie, WriteDone done, const std::string& task_id,
                                                          const std::string& path) {
    if (!BASE_CHECK(cookie != nullptr && done && !task_id.empty() && !path.empty())) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_database_task(boost::bind(&FileDownloadTaskCache::add_download_play_item_db_thread, self(),
                                                      *cookie, done, task_id, path));
    return 0;
}

BrowserCode FileDownloadTaskCache::get_download_play_item(const std::string& task_id, long long* cookie,
                                                          PlayDone done) {
    if (!BASE_CHECK(cookie != nullptr && done)) return 7;
    *cookie = alloc_cookie();
    base::messageloop::post_database_task(
        boost::bind(&FileDownloadTaskCache::get_download_play_item_db_thread, self(), task_id, *cookie, done));
    return 0;
}

BrowserCode FileDownloadTaskCache::initialize_db_thread(std::string path, uint64_t generation) {
    if (generation != _generation.load()) return 1;
    _pool = boost::make_shared<FileDownloadTaskDatabasePool>(FileDownloadTaskDatabasePool::KeyProvider());
    if (!BASE_CHECK(_pool->initialize(path.c_str()) == 0)) return 7;
    Lock lock(_id_mutex);
    std::set<unsigned int> stored;
    _pool->select_ids(stored);
    _ids.insert(stored.begin(), stored.end());
    return 0;
}

BrowserCode FileDownloadTaskCache::uninitialize_db_thread() {
    if (_pool) {
        _pool->close();
        _pool.reset();
    }
    return 0;
}

BrowserCode FileDownloadTaskCache::select_download_items_db_thread(long long cookie, SelectItemsDone done) {
    std::string space = enterprise_id();
    if (!BASE_CHECK(_pool && !space.empty())) return 5;
    TaskList items;
    bool import_old = false;
    {
        Lock lock(_state_mutex);
        import_old = _import_old_store && space == "0";
    }
    if (import_old && _pool->select_download_items_from_old_client(items) == 0) {
        for (const TaskCmdPtr& task : items) task->set_cmd_id(generate_file_download_cmd_id());
        {
            Lock lock(_state_mutex);
            _import_old_store = false;
        }
        _pool->clear_download_items_from_old_client();
    }
    // The previous client's own database is served by its import manager, which is not part
    // of this build: nothing of it is read, and the flag stays for when it is.
    const int code = _pool->select_download_items(items, space);
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed, items);
    return 0;
}

BrowserCode FileDownloadTaskCache::write_pending(long long cookie, const WriteDone& done, PendingRows& pending,
                                               uint64_t generation,
                                               int (FileDownloadTaskDatabasePool::*write)(const std::vector<DownloadTaskRow>&),
                                               bool keep_without_pool) {
    if (generation != _generation.load()) return 1;  // a job of an earlier sign-in
    if (keep_without_pool && !BASE_CHECK(_pool)) return 5;
    std::vector<DownloadTaskRow> rows;
    {
        Lock lock(pending.mutex);
        rows.swap(pending.rows);
    }
    if (rows.empty()) {
        if (done) done(cookie, 0);
        return 0;
    }
    if (!BASE_CHECK(_pool)) return 5;
    ++_store_write_calls;
    const int code = ((*_pool).*write)(rows);
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed);
    return 0;
}

BrowserCode FileDownloadTaskCache::add_download_items_db_thread(long long cookie, WriteDone done, uint64_t generation) {
    return write_pending(cookie, done, _pending_add, generation, &FileDownloadTaskDatabasePool::add_download_rows, false);
}

BrowserCode FileDownloadTaskCache::remove_download_items_db_thread(long long cookie, WriteDone done, uint64_t generation) {
    return write_pending(cookie, done, _pending_remove, generation, &FileDownloadTaskDatabasePool::remove_download_rows,
                         true);
}

BrowserCode FileDownloadTaskCache::complete_download_items_db_thread(long long cookie, WriteDone done,
                                                                 uint64_t generation) {
    return write_pending(cookie, done, _pending_complete, generation,
                         &FileDownloadTaskDatabasePool::complete_download_rows, true);
}

BrowserCode FileDownloadTaskCache::select_download_history_items_db_thread(long long cookie, std::string root_id,
                                                                       long long end_time, int count,
                                                                       HistoryPageDone done) {
    if (!BASE_CHECK(_pool)) return 5;
    boost::property_tree::ptree rows;
    int total = 0;
    const int code = _pool->select_download_history_items(root_id, end_time, count, rows, total, enterprise_id());
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed, rows, total);
    return 0;
}

BrowserCode FileDownloadTaskCache::search_download_history_items_db_thread(std::string condition, std::string key_word,
                                                                       int start, int count, long long cookie,
                                                                       SearchDone done) {
    if (!BASE_CHECK(_pool)) return 5;
    std::vector<boost::property_tree::ptree> rows;
    int total = 0;
    const int code = _pool->search_download_history_items(condition, key_word, start, count, rows, &total);
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed, rows, total);
    return 0;
}

BrowserCode FileDownloadTaskCache::remove_download_history_items_db_thread(long long cookie, WriteDone done,
                                                                       uint64_t generation) {
    if (generation != _generation.load()) return 1;
    if (!BASE_CHECK(_pool)) return 5;
    std::vector<std::string> ids;
    {
        Lock lock(_pending_history_mutex);
        ids.swap(_pending_history_ids);
    }
    const int code = _pool->remove_download_history_items(ids, enterprise_id());
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed);
    return 0;
}

BrowserCode FileDownloadTaskCache::clear_history_items_db_thread(long long cookie, WriteDone done) {
    if (!BASE_CHECK(_pool)) return 5;
    const int code = _pool->clear_history_items();
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed);
    return 0;
}

BrowserCode FileDownloadTaskCache::search_localpath_from_download_history_items_db_thread(std::string server_path,
                                                                                      LocalPathDone done) {
    if (!BASE_CHECK(_pool)) return 5;
    std::string local_path;
    const int code = _pool->search_localpath_download_history_items(server_path, local_path);
    if (done) done(code == 0 ? 0 : kStoreFailed, code == 0 ? local_path : std::string());
    return 0;
}

BrowserCode FileDownloadTaskCache::add_download_play_item_db_thread(long long cookie, WriteDone done,
                                                                    std::string task_id, std::string path) {
    if (!BASE_CHECK(_pool)) return 5;
    const int code = _pool->add_download_play_item(task_id, path);
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed);
    return 0;
}

BrowserCode FileDownloadTaskCache::get_download_play_item_db_thread(std::string task_id, long long cookie,
                                                                    PlayDone done) {
    if (!BASE_CHECK(_pool)) return 5;
    boost::property_tree::ptree reply;
    const int code = _pool->get_download_play_item(task_id, reply);
    if (done) done(cookie, code == 0 ? 0 : kStoreFailed, reply);
    return 0;
}

BrowserCode FileDownloadTaskCache::check_clear_history_items() {
    if (!BASE_CHECK(_pool)) return 5;
    boost::property_tree::ptree rows;
    int total = 0;
    const std::string space = enterprise_id();
    int code = _pool->select_download_history_items("", base::platform::get_current_time(), 2147483647, rows, total,
                                                    space);
    if (!BASE_CHECK(code == 0)) return code;
    if (rows.size() <= kHistoryKept) return 0;
    std::vector<std::string> ids;
    size_t index = 0;
    for (const auto& row : rows) {
        if (index++ < kHistoryKept) continue;
        const std::string id = row.second.get<std::string>("trans_id", "");
        if (id.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskCache::check_clear_history_items empty trans_id [%s]",
                         base::util::convert_ptree_to_string(row.second).c_str());
            continue;
        }
        ids.push_back(id);
    }
    if (ids.empty()) return 0;
    code = _pool->remove_download_history_items(ids, space);
    BASE_CHECK(code == 0);
    return code;
}

}  // namespace filetransfer
