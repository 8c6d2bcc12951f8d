#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filetransfer/file_trans_task_type.h"

namespace filetransfer {

// One upload or download. No lock: the task managers and processors use it on the worker
// loop. The state changes only through set_status, which rolls up into the directory task.
class TaskCmd : private boost::noncopyable, public boost::enable_shared_from_this<TaskCmd> {
public:
    virtual ~TaskCmd();

    virtual int64_t get_size();
    virtual int32_t get_last_error() const;
    // Stored once at construction, so a reference stays valid as long as the task.
    virtual const std::string& get_cmd_key() const;
    virtual bool operator<(const TaskCmd& other) const;
    virtual int32_t convert_to_json(boost::property_tree::ptree& tree) = 0;
    virtual bool is_child_cmd();
    virtual int64_t get_finish_size();
    virtual int32_t get_rate();
    virtual bool get_is_calc();

    void set_status(int32_t status);
    int32_t get_status() const { return status_; }
    bool is_complete() const;
    static std::string generate_trans_id();

    void set_cmd_id(uint32_t id) { cmd_id_ = id; }
    uint32_t get_cmd_id() const { return cmd_id_; }
    void set_trans_id(const std::string& id) { trans_id_ = id; }
    const std::string& get_trans_id() const { return trans_id_; }
    void set_root_trans_id(const std::string& id) { root_trans_id_ = id; }
    const std::string& get_root_trans_id() const { return root_trans_id_; }
    void set_size(int64_t size) { size_ = size; }
    void set_priority(uint32_t priority) { priority_ = static_cast<int32_t>(priority); }
    uint32_t get_priority() const { return static_cast<uint32_t>(priority_); }
    void set_last_error(int32_t error) { last_error_ = error; }
    void set_is_dir(bool is_dir) { is_dir_ = is_dir; }
    bool get_is_dir() const { return is_dir_; }
    int32_t get_cmd_type() const { return cmd_type_; }
    void set_rate(int32_t rate) { rate_ = rate; }
    void set_is_calc(bool is_calc) { is_calc_ = is_calc; }
    void set_server_path(const std::string& path) { server_path_ = path; }
    const std::string& get_server_path() const { return server_path_; }
    void set_local_path(const std::string& path) { local_path_ = path; }
    const std::string& get_local_path() const { return local_path_; }
    void set_trans_size(int64_t size) { trans_size_ = size; }
    int64_t get_trans_size() const { return trans_size_; }
    void set_finish_size(int64_t size) { finish_size_ = size; }
    void set_root_path(const std::string& path) { root_path_ = path; }
    const std::string& get_root_path() const { return root_path_; }
    void set_batch_id(const std::string& id) { batch_id_ = id; }
    const std::string& get_batch_id() const { return batch_id_; }
    void set_root_cmd(const boost::shared_ptr<TaskCmd>& root) { root_cmd_ = root; }
    boost::shared_ptr<TaskCmd> get_root_cmd() const { return root_cmd_; }
    void set_revision(int64_t revision) { revision_ = revision; }
    int64_t get_revision() const { return revision_; }
    void set_owner_uk(int64_t uk) { owner_uk_ = uk; }
    int64_t get_owner_uk() const { return owner_uk_; }
    const std::string& get_cid() const { return cid_; }
    void set_inc_dst_size(int64_t size) { inc_dst_size_ = size; }
    int64_t get_inc_dst_size() const { return inc_dst_size_; }
    void set_inc_dst_md5(const std::string& md5) { inc_dst_md5_ = md5; }
    const std::string& get_inc_dst_md5() const { return inc_dst_md5_; }
    void set_inc_flag(bool flag) { inc_flag_ = flag; }
    bool get_inc_flag() const { return inc_flag_; }
    void set_dst_block_list(const boost::property_tree::ptree& list) {
        dst_block_list_.reset(new boost::property_tree::ptree(list));
    }
    void get_dst_block_list(boost::property_tree::ptree& out) const {
        out = dst_block_list_ ? *dst_block_list_ : boost::property_tree::ptree();
    }

    // The raw stored fields, for aggregating subclasses and the stores.
    int64_t stored_size() const { return size_; }
    int64_t stored_finish_size() const { return finish_size_; }
    int32_t stored_last_error() const { return last_error_; }
    int32_t stored_rate() const { return rate_; }
    bool stored_is_calc() const { return is_calc_; }

protected:
    TaskCmd(uint32_t cmd_id, int64_t size, bool is_dir, std::string server_path, std::string local_path,
            int32_t cmd_type, std::string root_path, std::string batch_id, const std::string& cid,
            std::string trans_id);
    // server_path|local_path|cid lower-cased (ASCII only).
    static std::string make_path_key(const std::string& server_path, const std::string& local_path,
                                     const std::string& cid);
    void set_cmd_key(const std::string& key) { cmd_key_ = key; }

private:
    void update_root_status();

    uint32_t cmd_id_;
    std::string cmd_key_;
    std::string trans_id_;
    std::string root_trans_id_;
    int64_t size_;
    int32_t priority_ = 0;
    int32_t last_error_ = 0;
    int32_t status_ = FILE_TRANS_TASK_WAITING;
    bool is_dir_;
    int32_t cmd_type_;
    int32_t rate_ = 0;
    bool is_calc_ = false;
    std::string server_path_;
    std::string local_path_;
    int64_t trans_size_ = 0;
    int64_t finish_size_ = 0;
    std::string root_path_;
    std::string batch_id_;
    boost::shared_ptr<TaskCmd> root_cmd_;
    int64_t revision_ = 0;
    int64_t owner_uk_ = 0;
    std::string cid_;
    int64_t inc_dst_size_ = 0;
    std::string inc_dst_md5_;
    bool inc_flag_ = false;
    // Only incremental sync uploads have one; most tasks never allocate it.
    std::unique_ptr<boost::property_tree::ptree> dst_block_list_;
};

using TaskCmdPtr = boost::shared_ptr<TaskCmd>;

}  // namespace filetransfer
