#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"

namespace filetransfer {

// A download pushed from another device.
class RemoteSelfFileDownloadCmd : public FileDownloadCmd {
public:
    RemoteSelfFileDownloadCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path,
                              std::string url, int64_t size, int32_t cmd_type, std::string md5,
                              std::string root_path, std::string batch_id, int64_t server_id)
        : FileDownloadCmd(cmd_id, is_dir, std::move(server_path), std::move(local_path), std::move(url), size,
                          cmd_type, std::move(md5), std::move(root_path), std::move(batch_id), "0", server_id) {}
};

}  // namespace filetransfer
