#pragma once

#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"

namespace filetransfer_test {

using filetransfer::TaskCmdPtr;

// A top-level download (root path equals server path) unless a root is given.
inline boost::shared_ptr<filetransfer::FileDownloadCmd> download(uint32_t id, const std::string& name,
                                                                 int32_t kind = 1, int64_t size = 100,
                                                                 const std::string& root = "",
                                                                 const std::string& batch = "") {
    const std::string server = (root.empty() ? std::string("/d") : root) + "/" + name;
    return boost::make_shared<filetransfer::FileDownloadCmd>(id, false, server, "/home/u/Downloads" + server, "u",
                                                             size, kind, "m", root.empty() ? server : root, batch,
                                                             "0", -1);
}

inline boost::shared_ptr<filetransfer::FileUploadCmd> upload(uint32_t id, const std::string& local,
                                                             const std::string& root, const std::string& target,
                                                             const std::string& batch = "b") {
    return boost::make_shared<filetransfer::FileUploadCmd>(id, false, target + "/x", local, target, 10, 0, 1, 1,
                                                           root, "", batch, "0");
}

inline boost::shared_ptr<filetransfer::CompositeCmd> directory(uint32_t id, const std::string& batch,
                                                               int32_t kind = 1, const std::string& root = "/a") {
    return boost::make_shared<filetransfer::CompositeCmd>(id, true, "", "", 0, kind, root, batch, "", "0");
}

}  // namespace filetransfer_test
