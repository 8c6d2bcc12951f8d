#include "quayforge/filetransfer/taskcmd/task_cmd.h"

#include <exception>
#include <string>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/internal_log.h"
#include "base/util/digest.h"
#include "base/util/random_values.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"

namespace filetransfer {

namespace {

// ASCII letters only; other bytes (UTF-8 included) stay as they are.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

TaskCmd::TaskCmd(uint32_t cmd_id, int64_t size, bool is_dir, std::string server_path, std::string local_path,
                 int32_t cmd_type, std::string root_path, std::string batch_id, const std::string& cid,
                 std::string trans_id)
    : cmd_id_(cmd_id),
      cmd_key_(make_path_key(server_path, local_path, cid)),
      trans_id_(trans_id.empty() ? generate_trans_id() : std::move(trans_id)),
      size_(size),
      is_dir_(is_dir),
      cmd_type_(cmd_type),
      server_path_(std::move(server_path)),
      local_path_(std::move(local_path)),
      root_path_(std::move(root_path)),
      batch_id_(std::move(batch_id)),
      cid_(cid) {}

TaskCmd::~TaskCmd() = default;

std::string TaskCmd::make_path_key(const std::string& server_path, const std::string& local_path,
                                   const std::string& cid) {
    return ascii_lower(server_path + "|" + local_path + "|" + cid);
}

int64_t TaskCmd::get_size() { return size_; }
int32_t TaskCmd::get_last_error() const { return last_error_; }
const std::string& TaskCmd::get_cmd_key() const { return cmd_key_; }
bool TaskCmd::is_child_cmd() { return true; }
int64_t TaskCmd::get_finish_size() { return finish_size_; }
int32_t TaskCmd::get_rate() { return rate_; }
bool TaskCmd::get_is_calc() { return is_calc_; }

bool TaskCmd::operator<(const TaskCmd& other) const {
    if (priority_ != other.priority_) return priority_ > other.priority_;
    return cmd_id_ < other.cmd_id_;
}

bool TaskCmd::is_complete() const {
    return status_ == FILE_TRANS_TASK_DELETED || status_ == FILE_TRANS_TASK_PAUSED ||
           status_ == FILE_TRANS_TASK_FINISHED || status_ == FILE_TRANS_TASK_FAILED;
}

void TaskCmd::set_status(int32_t status) {
    status_ = status;
    update_root_status();
}

void TaskCmd::update_root_status() {
    boost::shared_ptr<CompositeCmd> root = boost::dynamic_pointer_cast<CompositeCmd>(root_cmd_);
    if (!root || !root->get_need_update_status()) return;
    root->update_status();
    const int32_t mine = get_last_error();
    root->set_last_error(mine != 0 ? mine : root->get_last_error());
}

std::string TaskCmd::generate_trans_id() {
    try {
        // Seeded once per thread from the system's random source; asking the system for every
        // id made restoring a large queue spend most of its time in the kernel.
        thread_local boost::uuids::random_generator_mt19937 generate;
        return boost::uuids::to_string(generate());
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TaskCmd::generate_trans_id error[%s]", e.what());
    }
    std::string digest = base::util::md5(std::to_string(base::util::generate_random_id()));
    for (size_t at : {20u, 16u, 12u, 8u}) digest.insert(at, "-");
    return digest;
}

}  // namespace filetransfer
