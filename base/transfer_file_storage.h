#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/browser_code.h"

namespace base {

// Kind of an upload request, taken from the request file unchanged.
enum EAppUploadType : int {};

// Reads the request files the local HTTPS service writes for a web page's download or upload
// request. A file is read only when it lies inside the service's temporary folder: the path
// arrives in a message, and any other file must not be taken for a request.
class TransferFileStorage {
public:
    virtual ~TransferFileStorage() = default;

    // 0 read; 1 cannot be opened, outside the service's folder or malformed; 7 empty path.
    BrowserCode load_upload_file_list(const std::string& path, std::vector<std::string>& files, std::string& target,
                                      std::string& access_key, EAppUploadType& upload_type);
    BrowserCode load_download_file_list(const std::string& path, std::vector<boost::property_tree::ptree>& items,
                                        std::string& share_url);
    // 0 read; 1 otherwise (also for an empty path).
    BrowserCode load_web_upload_file_list(const std::string& path, std::string& file_list);

    // The folder request files must lie in; the application's temporary folder unless set.
    static void set_service_temp_folder(const std::string& folder);
    static std::string service_temp_folder();
};

}  // namespace base
