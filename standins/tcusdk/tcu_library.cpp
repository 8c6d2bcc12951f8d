#include "standins/tcusdk/tcu_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace tcusdk {
namespace {

namespace fs = std::filesystem;
using Lock = std::unique_lock<std::mutex>;

constexpr int kChangeAdded = 1;
constexpr int kChangeRemoved = 2;
constexpr int kChangeStatus = 4;
constexpr int kWorkers = 8;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool digits(const std::string& text) {
    return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string with_slash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

std::string base_name(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool valid_cloud_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (const auto& part : fs::path(path)) {
        if (part == "..") return false;
    }
    return true;
}

std::int64_t last_end_time = 0;

// History pages step by end time: no two entries end in the same millisecond.
std::int64_t unique_end_time() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    last_end_time = std::max(now_ms(), last_end_time + 1);
    return last_end_time;
}

}  // namespace

bool read_service_config(std::string& root, std::string& ca_file) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&read_service_config), &info) == 0 || info.dli_fname == nullptr) return false;
    std::ifstream in(fs::path(info.dli_fname).parent_path() / "tcusdk.json");
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 64 * 1024) return false;
    auto config = nlohmann::json::parse(text, nullptr, false);
    if (!config.is_object() || !config.contains("root") || !config["root"].is_string()) return false;
    root = with_slash(config["root"].get<std::string>());
    ca_file = config.value("ca_file", std::string());
    return true;
}

void CallbackThread::start() {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = false;
    _thread = std::thread([this] {
        for (;;) {
            std::function<void()> job;
            {
                Lock lock(_mutex);
                _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
                if (_jobs.empty()) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
    });
}

void CallbackThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_thread.joinable()) return;
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void CallbackThread::stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    if (_thread.joinable()) _thread.join();
}

Library& Library::instance() {
    static Library library;
    return library;
}

TCUErrno Library::init(const TCUSDKInitParam& param) {
    Lock lock(_mutex);
    if (_initialized) return TCU_BUSY;
    // The user key and space name the store's file: digits only.
    if (param.app_id.empty() || param.cache_dir.empty() || !digits(param.uk) || !digits(param.cid)) {
        return TCU_INVALID_PARAM;
    }
    Session session;
    if (!read_service_config(session.root, session.ca_file)) return TCU_NO_RESOURCE;
    std::error_code ec;
    const fs::path folder = fs::path(param.cache_dir) / "tcusdk";
    fs::create_directories(folder, ec);
    auto store = std::make_unique<TaskStore>((folder / (param.uk + "-" + param.cid + ".db")).string());
    if (!store->ok()) return TCU_NO_RESOURCE;
    session.app_id = param.app_id;
    session.cid = param.cid;
    session.uk = param.uk;
    for (const std::string& cookie : param.cookies) session.cookie += (session.cookie.empty() ? "" : "; ") + cookie;
    session.user_agent = param.user_agent;
    session.device_id = param.device_id;
    session.version = param.client_version;
    session.channels = std::clamp(param.max_channel_count, 1, 16);
    _param = param;
    _session = session;
    _store = std::move(store);
    // Uploads cut off by the end of the last session are waiting again.
    for (TaskRow row : _store->all()) {
        if (row.item.status == TCU_TASK_RUNNING) {
            row.item.status = TCU_TASK_WAITING;
            _store->update(row);
        }
    }
    _stopping = false;
    _initialized = true;
    _callbacks.start();
    for (int i = 0; i < kWorkers; ++i) _workers.emplace_back(&Library::worker, this);
    return TCU_OK;
}

TCUErrno Library::uninit() {
    std::vector<std::thread> workers;
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        _stopping = true;
        for (auto& running : _running) running.second->cancelled = true;
        workers.swap(_workers);
    }
    _wake.notify_all();
    for (auto& worker : workers) worker.join();
    _callbacks.stop();
    Lock lock(_mutex);
    for (TaskRow row : _store->all()) {
        if (row.item.status == TCU_TASK_RUNNING) {
            row.item.status = TCU_TASK_WAITING;
            _store->update(row);
        }
    }
    _store.reset();
    _running.clear();
    _initialized = false;
    _param = TCUSDKInitParam();
    return TCU_OK;
}

TCUErrno Library::set_cowork_upload_config(const std::string& config) {
    auto parsed = nlohmann::json::parse(config, nullptr, false);
    return parsed.is_object() ? TCU_OK : TCU_INVALID_PARAM;
}

Session Library::session_copy() {
    Session s = _session;
    s.proxy = _proxy;
    return s;
}

std::string Library::next_trans_id() {
    return std::to_string(now_ms()) + "-" + std::to_string(++_trans_ids);
}

bool Library::add_folder(const NewItem& item, std::int32_t kind, std::int32_t priority, TaskRow& folder) {
    std::error_code ec;
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (fs::recursive_directory_iterator it(item.local_path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) files.emplace_back(it->path().string(), static_cast<std::int64_t>(it->file_size(ec)));
    }
    if (ec) return false;
    std::sort(files.begin(), files.end());
    const std::string cloud = with_slash(item.folder) + base_name(item.local_path);
    folder.item.is_dir = true;
    folder.item.server_path = cloud;
    folder.folder = with_slash(item.folder);
    folder.item.child_count = static_cast<std::int32_t>(files.size());
    for (const auto& file : files) folder.item.size += file.second;
    folder.item.id = _store->insert(folder);
    if (folder.item.id == 0) return false;
    const std::string local_root = with_slash(item.local_path);
    for (const auto& file : files) {
        TaskRow child;
        child.parent = folder.item.id;
        child.item.status = TCU_TASK_WAITING;
        child.item.local_path = file.first;
        child.item.size = file.second;
        child.item.server_path = cloud + "/" + file.first.substr(local_root.size());
        child.item.name = base_name(file.first);
        child.item.cmd_type = kind;
        child.item.add_time = now_ms();
        child.item.sequence = ++_sequence;
        child.item.priority = priority;
        child.item.batch_id = folder.item.batch_id;
        child.item.root_path = item.local_path;
        child.item.trans_id = next_trans_id();
        child.item.root_trans_id = folder.item.trans_id;
        child.folder = parent_of(child.item.server_path);
        child.rtype = item.rtype;
        child.item.owner_uk = folder.item.owner_uk;
        if (_store->insert(child) == 0) return false;
    }
    return true;
}

TCUErrno Library::create(const std::vector<NewItem>& items, std::int32_t kind, bool priority,
                         std::vector<std::uint32_t>& ids) {
    std::vector<TCUSDKTaskItem> generated;
    std::vector<std::pair<std::string, TCUErrno>> refused;
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        if (_param.max_file_count > 0 && static_cast<std::int32_t>(items.size()) > _param.max_file_count) {
            return TCU_LIMIT;
        }
        const std::int32_t level = priority ? _store->max_priority() + 1 : 0;
        const std::string batch = next_trans_id();
        for (const NewItem& item : items) {
            std::error_code ec;
            const fs::file_status status = fs::status(item.local_path, ec);
            if (ec || !(fs::is_regular_file(status) || fs::is_directory(status))) {
                refused.emplace_back(item.local_path, TCU_GONE);
                continue;
            }
            TaskRow row;
            row.item.status = TCU_TASK_WAITING;
            row.item.local_path = item.local_path;
            row.item.name = base_name(item.local_path);
            row.item.cmd_type = kind;
            row.item.add_time = now_ms();
            row.item.sequence = ++_sequence;
            row.item.priority = level;
            row.item.batch_id = batch;
            row.item.trans_id = next_trans_id();
            row.item.online_cache_path = item.online_cache_path;
            row.item.owner_uk = item.owner_uk != 0 ? item.owner_uk : std::stoll(_param.uk);
            row.item.target_path = item.folder;
            row.rtype = item.rtype;
            row.base_revision = item.base_revision;
            if (fs::is_directory(status)) {
                if (!valid_cloud_path(item.folder) || !add_folder(item, kind, level, row)) {
                    refused.emplace_back(item.local_path, TCU_INVALID_PARAM);
                    continue;
                }
            } else {
                row.item.size = static_cast<std::int64_t>(fs::file_size(item.local_path, ec));
                if (item.ignore_empty && row.item.size == 0) continue;
                if (_param.max_file_size > 0 && row.item.size > _param.max_file_size) {
                    refused.emplace_back(item.local_path, TCU_LIMIT);
                    continue;
                }
                if (_quota_total > 0 && _quota_used + row.item.size > _quota_total) {
                    refused.emplace_back(item.local_path, TCU_QUOTA);
                    continue;
                }
                row.item.server_path = item.server_path.empty() ? with_slash(item.folder) + row.item.name : item.server_path;
                if (!valid_cloud_path(row.item.server_path)) {
                    refused.emplace_back(item.local_path, TCU_INVALID_PARAM);
                    continue;
                }
                row.item.name = base_name(row.item.server_path);
                row.folder = parent_of(row.item.server_path);
                if (item.copy_first) {
                    // Uploaded from a copy, so later changes to the file do not mix into it.
                    const fs::path copy = fs::path(_param.cache_dir) / "tcusdk" / "copies" / row.item.trans_id;
                    fs::create_directories(copy.parent_path(), ec);
                    if (!fs::copy_file(item.local_path, copy, ec)) {
                        refused.emplace_back(item.local_path, TCU_NO_RESOURCE);
                        continue;
                    }
                    row.item.extra_info = item.local_path;
                    row.item.local_path = copy.string();
                }
                row.item.id = _store->insert(row);
            }
            if (row.item.id == 0) {
                refused.emplace_back(item.local_path, TCU_NO_RESOURCE);
                continue;
            }
            ids.push_back(row.item.id);
            generated.push_back(row.item);
        }
    }
    _wake.notify_all();
    for (const auto& r : refused) report_error(r.first, false, r.second);
    if (!generated.empty()) {
        report(&TCUSDKInitParam::task_cmd_generated_fn, generated);
        report_change(kChangeAdded);
    }
    return refused.empty() || !generated.empty() ? TCU_OK : refused.front().second;
}

void Library::worker() {
    for (;;) {
        TaskRow row;
        auto running = std::make_shared<Running>();
        {
            Lock lock(_mutex);
            for (;;) {
                if (_stopping) return;
                if (static_cast<std::int32_t>(_running.size()) < _max_tasks) {
                    std::vector<std::uint32_t> busy;
                    for (const auto& r : _running) busy.push_back(r.first);
                    if (_store->next_waiting(busy, row)) break;
                }
                _wake.wait_for(lock, std::chrono::milliseconds(500));
            }
            _running[row.item.id] = running;
            row.item.status = TCU_TASK_RUNNING;
            row.item.error = 0;
            _store->update(row);
            if (row.parent != 0) {
                TaskRow folder;
                if (_store->find(row.parent, folder) && folder.item.status != TCU_TASK_RUNNING) {
                    folder.item.status = TCU_TASK_RUNNING;
                    _store->update(folder);
                }
            }
        }
        report(&TCUSDKInitParam::task_start_fn, {row.item});
        report_change(kChangeStatus);
        run_one(row, running);
        {
            Lock lock(_mutex);
            _running.erase(row.item.id);
        }
        _wake.notify_all();
    }
}

void Library::run_one(TaskRow row, const std::shared_ptr<Running>& running) {
    Session session;
    {
        Lock lock(_mutex);
        session = session_copy();
    }
    const std::uint32_t id = row.item.id;
    std::int64_t last_report = 0;
    auto keep_upload_id = [this, id](const std::string& upload_id) {
        Lock lock(_mutex);
        TaskRow current;
        if (_store && _store->find(id, current)) {
            current.upload_id = upload_id;
            _store->update(current);
        }
    };
    auto progress = [&](std::int64_t done) {
        row.item.finish_size = done;
        const std::int64_t now = now_ms();
        if (now - last_report < 200 && done != row.item.size) return;
        last_report = now;
        report(&TCUSDKInitParam::task_progress_fn, {row.item});
    };
    FileUpload upload(session, _limiter, running->cancelled);
    const UploadOutcome outcome = upload.run(row, keep_upload_id, progress);
    if (running->cancelled) return;  // paused, deleted or shutting down: the command set the row
    if (outcome.code == TCU_OK) {
        finish_success(row, outcome.meta);
        return;
    }
    log(48, "upload failed id=" + std::to_string(id) + " error=" + std::to_string(outcome.service_error) + " " +
                outcome.detail);
    {
        Lock lock(_mutex);
        TaskRow current;
        if (!_store->find(id, current)) return;
        current.item.status = TCU_TASK_FAILED;
        current.item.error = outcome.service_error != 0 ? outcome.service_error : outcome.code;
        current.upload_id = row.upload_id;
        _store->update(current);
        row = current;
    }
    report(&TCUSDKInitParam::task_end_fn, {row.item});
    report_change(kChangeStatus);
    if (row.parent != 0) finish_parent(row.parent);
}

void Library::finish_success(TaskRow row, const std::string& meta) {
    TCUSDKHistoryItem h;
    TCUStatisticFn statistic = nullptr;
    {
        Lock lock(_mutex);
        statistic = _param.statistic_fn;
        h.trans_id = row.item.trans_id;
        h.root_trans_id = row.item.root_trans_id;
        h.file_size = row.item.size;
        h.local_path = row.item.extra_info.empty() ? row.item.local_path : row.item.extra_info;
        h.server_path = row.folder;
        h.op_endtime = unique_end_time();
        h.op_starttime = row.item.add_time;
        h.name = row.item.name;
        h.cmd_type = row.item.cmd_type;
        h.trans_size = row.item.size;
        h.trans_status = TCU_TASK_FINISHED;
        h.batch_id = row.item.batch_id;
        h.local_root_path = row.item.root_path;
        h.online_cache_path = row.item.online_cache_path;
        h.cowork_id = row.item.cowork_id;
        _store->add_history(h);
        _store->remove(row.item.id);
        if (!row.item.extra_info.empty()) {
            std::error_code ec;
            fs::remove(row.item.local_path, ec);  // the copy taken at creation
        }
        _quota_used += row.item.size;
    }
    row.item.status = TCU_TASK_FINISHED;
    row.item.finish_size = row.item.size;
    row.item.meta = meta;
    report(&TCUSDKInitParam::task_end_fn, {row.item});
    report_change(kChangeRemoved);
    if (statistic) {
        statistic(32, "user_statistic::opstat", "op=tcusdk_upload@#size=" + std::to_string(row.item.size), "");
    }
    if (row.parent != 0) finish_parent(row.parent);
}

// A folder task follows its children; with none left it is finished.
void Library::finish_parent(std::uint32_t parent) {
    TaskRow folder;
    bool finished = false;
    {
        Lock lock(_mutex);
        if (!_store->find(parent, folder)) return;
        const std::vector<TaskRow> children = _store->children(parent);
        if (children.empty()) {
            TCUSDKHistoryItem h;
            h.trans_id = folder.item.trans_id;
            h.is_dir = true;
            h.file_size = folder.item.size;
            h.local_path = folder.item.local_path;
            h.server_path = folder.folder;
            h.op_endtime = unique_end_time();
            h.op_starttime = folder.item.add_time;
            h.name = folder.item.name;
            h.cmd_type = folder.item.cmd_type;
            h.trans_size = folder.item.size;
            h.trans_status = TCU_TASK_FINISHED;
            h.batch_id = folder.item.batch_id;
            h.local_root_path = folder.item.local_path;
            _store->add_history(h);
            _store->remove(parent);
            finished = true;
        } else {
            bool running = false, waiting = false, failed = false;
            std::int64_t left = 0;
            for (const TaskRow& child : children) {
                running |= child.item.status == TCU_TASK_RUNNING;
                waiting |= child.item.status == TCU_TASK_WAITING;
                failed |= child.item.status == TCU_TASK_FAILED;
                left += child.item.size;
            }
            folder.item.status = running ? TCU_TASK_RUNNING
                                 : waiting ? TCU_TASK_WAITING
                                 : failed  ? TCU_TASK_FAILED
                                           : TCU_TASK_PAUSED;
            folder.item.finish_size = folder.item.size - left;
            _store->update(folder);
        }
    }
    if (finished) {
        folder.item.status = TCU_TASK_FINISHED;
        folder.item.finish_size = folder.item.size;
        folder.item.meta = nlohmann::json{{"path", folder.item.server_path}, {"isdir", 1}}.dump();
        report(&TCUSDKInitParam::task_end_fn, {folder.item});
        report_change(kChangeRemoved);
    }
}

void Library::report(TCUTaskBatchFn TCUSDKInitParam::*field, std::vector<TCUSDKTaskItem> items) {
    TCUTaskBatchFn fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        fn = _param.*field;
    }
    if (fn) _callbacks.post([fn, items = std::move(items)] { fn(items); });
}

void Library::report_change(int bits) {
    TCUTaskCmdChangeFn fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        fn = _param.task_cmd_change_fn;
    }
    if (fn) _callbacks.post([fn, bits] { fn(bits); });
}

void Library::report_error(const std::string& local_path, bool is_dir, TCUErrno error) {
    TCUTaskCmdErrorFn fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        fn = _param.task_cmd_error_fn;
    }
    TCUSDKTaskItem item;
    item.local_path = local_path;
    item.is_dir = is_dir;
    item.error = error;
    if (fn) _callbacks.post([fn, item] { fn(item); });
}

void Library::log(TCUSDKLogClass level, const std::string& text) {
    TCULogFn fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        fn = _param.log_fn;
    }
    if (fn) fn(level, text);
}

}  // namespace tcusdk
