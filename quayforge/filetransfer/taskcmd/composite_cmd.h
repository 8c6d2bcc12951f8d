#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>

#include "quayforge/filetransfer/taskcmd/task_cmd.h"
#include "quayforge/filetransfer/taskcmd/task_cmd_queue.h"

namespace filetransfer {

// The directory task of one batch: the file tasks of a folder selection as children. Its
// size, finished size, state, rate and calculation flag come from the children. The
// recursive mutex guards the children and the rate fields.
class CompositeCmd : public TaskCmd {
public:
    CompositeCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path, int64_t size,
                 int32_t cmd_type, std::string root_path, std::string batch_id, std::string trans_id,
                 const std::string& cid);

    int64_t get_size() override;
    int32_t get_last_error() const override;
    const std::string& get_cmd_key() const override { return get_batch_id(); }
    int32_t convert_to_json(boost::property_tree::ptree& tree) override;
    bool is_child_cmd() override { return false; }
    int64_t get_finish_size() override;
    int32_t get_rate() override;
    bool get_is_calc() override;

    // The directory must be held by a shared pointer (the child links back to it).
    int32_t add_cmd(const TaskCmdPtr& child);
    int32_t remove_cmd(const TaskCmdPtr& child);
    int32_t init_path();
    void get_child_cmd(std::vector<TaskCmdPtr>& out);
    void get_child_cmd(int32_t mask, std::vector<TaskCmdPtr>& out);
    size_t get_child_count();
    bool is_empty();
    void set_need_update_status(bool on) { need_update_status_ = on; }
    bool get_need_update_status() const { return need_update_status_; }
    int32_t update_status();
    int64_t get_dir_rate();
    void calculate_dir_rate();
    void refresh_last_finish_size();

private:
    std::vector<TaskCmdPtr> children_copy();

    boost::recursive_mutex mutex_;
    TaskCmdQueue children_;
    bool need_update_status_ = true;
    int64_t rate_sample_time_ = 0;
    int64_t dir_rate_ = 0;
    int64_t rate_total_bytes_ = 0;
    int64_t rate_window_bytes_ = 0;
    int64_t last_finish_size_ = 0;
};

}  // namespace filetransfer
