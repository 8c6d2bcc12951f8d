#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"

#include "base/util/string_helpers.h"
#include "quayforge/filetransfer/taskcmd/task_json.h"

namespace filetransfer {

BtFileDownloadCmd::BtFileDownloadCmd(uint32_t cmd_id, int32_t torrent_index, std::string torrent_hash,
                                     std::string local_path, std::string url, int64_t size, int32_t cmd_type,
                                     std::string batch_id)
    : FileDownloadCmd(cmd_id, false, std::string(), std::move(local_path), std::move(url), size, cmd_type,
                      std::string(), std::string(), std::move(batch_id), "0", -1),
      bt_key_(base::util::to_lower_utf8(torrent_hash + "|" + std::to_string(torrent_index))),
      torrent_hash_(std::move(torrent_hash)),
      torrent_index_(torrent_index) {}

const std::string& BtFileDownloadCmd::get_cmd_key() const { return bt_key_; }

int32_t BtFileDownloadCmd::convert_to_json(boost::property_tree::ptree& tree) {
    FileDownloadCmd::convert_to_json(tree);
    task_json::put(tree, "risk_level", risk_level_);
    tree.put("torrent_hash", torrent_hash_);
    task_json::put(tree, "torrent_index", torrent_index_);
    return 0;
}

}  // namespace filetransfer
