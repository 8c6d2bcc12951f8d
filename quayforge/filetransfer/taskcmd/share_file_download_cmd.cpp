#include "quayforge/filetransfer/taskcmd/share_file_download_cmd.h"

namespace filetransfer {

ShareFileDownloadCmd::ShareFileDownloadCmd(uint32_t cmd_id, bool is_dir, std::string server_path,
                                           std::string local_path, std::string url, int64_t size, int32_t cmd_type,
                                           std::string md5, std::string root_path, std::string batch_id,
                                           std::string context, std::string share_url)
    : FileDownloadCmd(cmd_id, is_dir, std::move(server_path), std::move(local_path), std::move(url), size, cmd_type,
                      std::move(md5), std::move(root_path), std::move(batch_id), "0", -1),
      share_key_(TaskCmd::get_cmd_key() + "|" + context),
      context_(std::move(context)),
      share_url_(std::move(share_url)) {
    process_download_playing();
}

const std::string& ShareFileDownloadCmd::get_cmd_key() const { return share_key_; }

void ShareFileDownloadCmd::process_download_playing() {
    const size_t mark = share_url_.find('?');
    can_download_playing_ = mark != std::string::npos && mark + 1 < share_url_.size();
}

}  // namespace filetransfer
