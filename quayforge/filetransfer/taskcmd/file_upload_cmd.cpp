#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"

#include <exception>

#include "base/internal_log.h"
#include "base/util/path_names.h"
#include "quayforge/filetransfer/taskcmd/task_json.h"

namespace filetransfer {

namespace {

// Workspace root or anything below its folder prefix, compared in lower case.
bool is_workspace_path(std::string path) {
    if (path.empty()) return false;
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static const std::string kPrefix = "/_zdx_.workspace/";
    return path == "/_zdx_.workspace" || path.compare(0, kPrefix.size(), kPrefix) == 0;
}

}  // namespace

FileUploadCmd::FileUploadCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path,
                             std::string target_path, int64_t size, uint32_t commit_type, int32_t cmd_type,
                             uint32_t sequence, std::string root_path, std::string online_edit_cache_path,
                             std::string batch_id, const std::string& cid, std::string trans_id)
    : TaskCmd(cmd_id, size, is_dir, std::move(server_path), std::move(local_path), cmd_type, std::move(root_path),
              std::move(batch_id), cid, std::move(trans_id)),
      commit_type_(commit_type),
      sequence_(sequence),
      online_edit_cache_path_(std::move(online_edit_cache_path)) {
    set_target_path(target_path);
}

void FileUploadCmd::set_target_path(const std::string& path) {
    target_path_ = path;
    if (!target_path_.empty() && target_path_ != "/" && target_path_.back() == '/') target_path_.pop_back();
}

bool FileUploadCmd::is_child_cmd() { return get_root_path() != get_local_path(); }

bool FileUploadCmd::is_workspace_upload() const { return is_workspace_path(get_server_path()); }

int32_t FileUploadCmd::convert_to_json(boost::property_tree::ptree& tree) {
    try {
        task_json::put(tree, "id", get_cmd_id());
        task_json::put(tree, "is_dir", get_is_dir() ? 1 : 0);
        task_json::put(tree, "size", get_size());
        task_json::put(tree, "finish_size", get_finish_size());
        tree.put("local_path", get_local_path());
        tree.put("server_path", get_server_path());
        task_json::put(tree, "error", get_last_error());
        task_json::put(tree, "cmd_type", get_cmd_type());
        task_json::put(tree, "sequence", sequence_);
        tree.put("batch_id", get_batch_id());
        tree.put("root_path", get_root_path());
        tree.put("name", base::util::get_server_file_name(get_server_path()));
        task_json::put(tree, "status", get_status());
        task_json::add(tree, "is_calc_progress", get_is_calc() ? 1 : 0);
        task_json::add(tree, "rate", get_rate());
        task_json::add(tree, "owner_uk", get_owner_uk());
        task_json::add(tree, "revision", get_revision());
        tree.add("cid", get_cid());
        tree.add("online_cache_path", online_edit_cache_path_);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadCmd::convert_to_json exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace filetransfer
