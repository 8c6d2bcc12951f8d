// The request files the local HTTPS service leaves for the kernel (upload, download and web
// upload lists), read by the kernel from the service's folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/transfer_file_storage.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/cumbrel_fuzz_request_XXXXXX";
    if (::mkdtemp(folder) == nullptr) abort();
    base::TransferFileStorage::set_service_temp_folder(folder);
    g_file = std::string(folder) + "/request.data";
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Each read takes its request file away.
    const auto request = [&bytes] {
        std::ofstream(g_file, std::ios::binary | std::ios::trunc) << bytes;
        return g_file;
    };
    base::TransferFileStorage storage;
    std::vector<std::string> files;
    std::string target, key, share, list;
    base::EAppUploadType type{};
    (void)storage.load_upload_file_list(request(), files, target, key, type);
    std::vector<boost::property_tree::ptree> items;
    (void)storage.load_download_file_list(request(), items, share);
    (void)storage.load_web_upload_file_list(request(), list);
    return 0;
}
