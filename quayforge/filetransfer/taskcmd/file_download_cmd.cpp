#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"

#include <exception>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/path_names.h"
#include "base/util/ptree_json.h"
#include "quayforge/filetransfer/taskcmd/task_json.h"

namespace filetransfer {

FileDownloadCmd::FileDownloadCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path,
                                 std::string url, int64_t size, int32_t cmd_type, std::string md5,
                                 std::string root_path, std::string batch_id, const std::string& cid,
                                 int64_t server_id)
    : TaskCmd(cmd_id, size, is_dir, std::move(server_path), std::move(local_path), cmd_type, std::move(root_path),
              std::move(batch_id), cid, std::string()),
      server_id_(server_id),
      url_(std::move(url)),
      md5_(std::move(md5)) {}

bool FileDownloadCmd::is_child_cmd() { return get_root_path() != get_server_path(); }

bool FileDownloadCmd::get_can_download_playing() { return get_cmd_type() == FILE_DOWNLOAD_CMD_SELF; }

std::string FileDownloadCmd::get_target_path() const {
    const std::string& root = get_root_path();
    const std::string& server = get_server_path();
    const std::string& local = get_local_path();
    const size_t tail = root.size() < server.size() ? server.size() - root.size() : 0;
    if (local.size() < tail) return local;
    return local.substr(0, local.size() - tail);
}

std::string FileDownloadCmd::get_cowork_id() const {
    if (extend_info_.empty()) return std::string();
    boost::property_tree::ptree tree;
    if (!base::util::read_json_bounded(extend_info_, tree)) return std::string();
    return tree.get<std::string>("cowork_id", std::string());
}

int32_t FileDownloadCmd::convert_to_json(boost::property_tree::ptree& tree) {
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
        task_json::put(tree, "basic_speed", basic_speed_);
        tree.put("name", base::util::get_file_name(get_local_path()));
        task_json::put(tree, "owner_uk", get_owner_uk());
        task_json::put(tree, "revision", get_revision());
        tree.put("cid", get_cid());
        tree.put("bit_maps", bit_maps_);
        tree.put("p2p_extend_info", p2p_extend_info_);
        task_json::put(tree, "server_id", server_id_);
        tree.put("show_download_playing", get_can_download_playing() ? "true" : "false");
        tree.put("cowork_id", get_cowork_id());
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadCmd::convert_to_json exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace filetransfer
