#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filetransfer/taskcmd/task_cmd.h"

namespace filetransfer {

// One file (or folder) to upload.
class FileUploadCmd : public TaskCmd {
public:
    FileUploadCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path,
                  std::string target_path, int64_t size, uint32_t commit_type, int32_t cmd_type, uint32_t sequence,
                  std::string root_path, std::string online_edit_cache_path, std::string batch_id,
                  const std::string& cid, std::string trans_id = std::string());

    int32_t convert_to_json(boost::property_tree::ptree& tree) override;
    bool is_child_cmd() override;

    // Drops one trailing "/" unless the folder is "/" itself.
    void set_target_path(const std::string& path);
    const std::string& get_target_path() const { return target_path_; }
    uint32_t get_commit_type() const { return commit_type_; }
    uint32_t get_sequence() const { return sequence_; }
    const std::string& get_online_edit_cache_path() const { return online_edit_cache_path_; }
    bool is_workspace_upload() const;

private:
    uint32_t commit_type_;
    uint32_t sequence_;
    std::string target_path_;
    std::string online_edit_cache_path_;
};

}  // namespace filetransfer
