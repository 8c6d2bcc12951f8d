#include "quayforge/filetransfer/taskcmd/composite_cmd.h"

#include <exception>

#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "base/timer/clock.h"
#include "base/util/path_names.h"
#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"
#include "quayforge/filetransfer/taskcmd/task_json.h"

namespace filetransfer {

using Lock = boost::lock_guard<boost::recursive_mutex>;

CompositeCmd::CompositeCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path,
                           int64_t size, int32_t cmd_type, std::string root_path, std::string batch_id,
                           std::string trans_id, const std::string& cid)
    : TaskCmd(cmd_id, size, is_dir, std::move(server_path), std::move(local_path), cmd_type, std::move(root_path),
              std::move(batch_id), cid, std::move(trans_id)),
      children_(make_task_cmd_queue()) {
    children_.register_cmd_type(cmd_type);
}

std::vector<TaskCmdPtr> CompositeCmd::children_copy() {
    Lock lock(mutex_);
    std::vector<TaskCmdPtr> out;
    children_.get_item_vector(out);
    return out;
}

int32_t CompositeCmd::add_cmd(const TaskCmdPtr& child) {
    Lock lock(mutex_);
    if (!BASE_CHECK(child)) return 7;
    if (!BASE_CHECK(!children_.has_id(child->get_cmd_id()))) return 1;
    BASE_CHECK(children_.push(child));
    init_path();
    child->set_root_trans_id(get_trans_id());
    child->set_root_cmd(shared_from_this());
    return 0;
}

int32_t CompositeCmd::remove_cmd(const TaskCmdPtr& child) {
    Lock lock(mutex_);
    if (!BASE_CHECK(child)) return 7;
    if (!BASE_CHECK(children_.has_id(child->get_cmd_id()))) return 0;
    TaskCmdPtr removed;
    BASE_CHECK(children_.key1_pop(child->get_cmd_id(), removed));
    if (child->get_status() == FILE_TRANS_TASK_FINISHED) set_trans_size(get_trans_size() + child->get_size());
    return 0;
}

int32_t CompositeCmd::init_path() {
    if (!get_server_path().empty() && !get_local_path().empty()) return 0;
    std::string server_path;
    std::string local_path;
    {
        Lock lock(mutex_);
        if (!children_.empty()) {
            const TaskCmdPtr& first = *children_.items().begin();
            if (auto upload = boost::dynamic_pointer_cast<FileUploadCmd>(first)) {
                local_path = get_root_path();
                server_path = upload->get_target_path();
                // An empty target folder gets the separator like any other folder.
                if (server_path.empty() || server_path.back() != '/') server_path += "/";
                server_path += base::util::get_file_name(get_root_path());
            } else if (auto download = boost::dynamic_pointer_cast<FileDownloadCmd>(first)) {
                server_path = get_root_path();
                local_path = download->get_target_path();
            }
        }
    }
    set_server_path(server_path);
    set_local_path(local_path);
    return 0;
}

void CompositeCmd::get_child_cmd(std::vector<TaskCmdPtr>& out) {
    Lock lock(mutex_);
    children_.get_item_vector(out);
}

void CompositeCmd::get_child_cmd(int32_t mask, std::vector<TaskCmdPtr>& out) {
    Lock lock(mutex_);
    children_.get_item_vector(mask, out);
}

size_t CompositeCmd::get_child_count() {
    Lock lock(mutex_);
    return children_.size();
}

bool CompositeCmd::is_empty() {
    Lock lock(mutex_);
    return children_.index_empty();
}

int64_t CompositeCmd::get_size() {
    int64_t sum = get_trans_size();
    for (const TaskCmdPtr& child : children_copy()) sum += child->get_size();
    return sum;
}

int64_t CompositeCmd::get_finish_size() {
    int64_t sum = get_trans_size();
    for (const TaskCmdPtr& child : children_copy()) sum += child->get_finish_size();
    return sum;
}

int32_t CompositeCmd::get_last_error() const {
    return get_status() == FILE_TRANS_TASK_PAUSED ? kCodePaused : stored_last_error();
}

bool CompositeCmd::get_is_calc() {
    if (get_status() != FILE_TRANS_TASK_RUNNING) return false;
    bool any_running = false;
    for (const TaskCmdPtr& child : children_copy()) {
        if (child->get_status() != FILE_TRANS_TASK_RUNNING) continue;
        any_running = true;
        if (!child->get_is_calc()) return false;
    }
    return any_running;
}

int32_t CompositeCmd::get_rate() {
    const bool calc = get_is_calc();
    int32_t sum = 0;
    for (const TaskCmdPtr& child : children_copy()) {
        if (child->get_status() == FILE_TRANS_TASK_RUNNING && child->get_is_calc() == calc) sum += child->get_rate();
    }
    return sum;
}

int32_t CompositeCmd::update_status() {
    if (!need_update_status_) return 0;
    try {
        bool seen[6] = {false, false, false, false, false, false};
        const std::vector<TaskCmdPtr> children = children_copy();
        for (const TaskCmdPtr& child : children) {
            const int32_t state = child->get_status();
            if (BASE_CHECK(state >= 0 && state <= 5)) seen[state] = true;
        }
        int32_t next = FILE_TRANS_TASK_DELETED;
        for (int32_t state : {FILE_TRANS_TASK_RUNNING, FILE_TRANS_TASK_WAITING, FILE_TRANS_TASK_PAUSED,
                              FILE_TRANS_TASK_FAILED, FILE_TRANS_TASK_FINISHED}) {
            if (seen[state]) {
                next = state;
                break;
            }
        }
        set_status(next);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "CompositeCmd::update_status exception: %s", e.what());
    }
    return 0;
}

int64_t CompositeCmd::get_dir_rate() {
    calculate_dir_rate();
    Lock lock(mutex_);
    return dir_rate_;
}

void CompositeCmd::calculate_dir_rate() {
    Lock lock(mutex_);
    const int64_t finished = get_finish_size();
    const int64_t delta = finished - last_finish_size_;
    if (delta < 0) return;
    last_finish_size_ = finished;
    const int64_t now = base::timer::wall_ms() / 1000;
    if (rate_total_bytes_ == 0) rate_sample_time_ = now;
    const int64_t elapsed = now - rate_sample_time_;
    const int64_t total_before = rate_total_bytes_;
    const int64_t window_before = rate_window_bytes_;
    rate_total_bytes_ = total_before + delta;
    rate_window_bytes_ = window_before + delta;
    if (total_before == window_before && elapsed >= 1) dir_rate_ = (total_before + delta) / elapsed;
    if (elapsed >= 1) {
        dir_rate_ = (dir_rate_ * 4) / 5 + ((window_before + delta) / elapsed) / 5;
        rate_window_bytes_ = 0;
        rate_sample_time_ = now;
    }
}

void CompositeCmd::refresh_last_finish_size() {
    Lock lock(mutex_);
    last_finish_size_ = get_finish_size();
}

int32_t CompositeCmd::convert_to_json(boost::property_tree::ptree& tree) {
    try {
        task_json::put(tree, "id", get_cmd_id());
        task_json::put(tree, "is_dir", get_is_dir() ? 1 : 0);
        task_json::put(tree, "size", get_size());
        task_json::put(tree, "finish_size", get_finish_size());
        tree.put("local_path", get_local_path());
        tree.put("server_path", get_server_path());
        task_json::put(tree, "error", get_last_error());
        task_json::put(tree, "cmd_type", get_cmd_type());
        tree.put("batch_id", get_batch_id());
        tree.put("root_path", get_root_path());
        task_json::put(tree, "status", get_status());
        task_json::add(tree, "is_calc_progress", get_is_calc() ? 1 : 0);
        task_json::add(tree, "rate", get_rate());
        tree.put("name", base::util::get_server_file_name(get_server_path()));
        tree.put("cid", get_cid());
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "CompositeCmd::convert_to_json exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace filetransfer
