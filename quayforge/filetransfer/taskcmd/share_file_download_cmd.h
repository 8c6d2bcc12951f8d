#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"

namespace filetransfer {

// A file of a share link; its key ends with the share's context.
class ShareFileDownloadCmd : public FileDownloadCmd {
public:
    ShareFileDownloadCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path,
                         std::string url, int64_t size, int32_t cmd_type, std::string md5, std::string root_path,
                         std::string batch_id, std::string context, std::string share_url);

    const std::string& get_cmd_key() const override;
    bool get_can_download_playing() override { return can_download_playing_; }
    void process_download_playing();

    const std::string& get_context() const { return context_; }
    const std::string& get_share_url() const { return share_url_; }

private:
    std::string share_key_;
    std::string context_;
    std::string share_url_;
    bool can_download_playing_ = false;
};

}  // namespace filetransfer
