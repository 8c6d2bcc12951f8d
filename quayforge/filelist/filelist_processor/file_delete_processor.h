#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/base_processor.h"

namespace filelist {

// Deletes a list of cloud paths in one "api/filemanager?opera=delete" request and hands back
// the service's verdict per path. Built and filled on the worker loop, then driven by the
// base on the network loop.
class FileDeleteProcessor : public base::BaseProcessor {
public:
    struct delete_file_item {
        std::string server_path;
        bool is_dir = false;
        std::int64_t revision = 0;
    };

    FileDeleteProcessor(long long cookie, Callback callback, bool is_base_revision);
    ~FileDeleteProcessor() override;

    // Reads {"files":[{"server_path","is_dir","revision"?}…]}; 0 (also without "files"), or 2
    // when the text or an entry cannot be read (the entries before it stay).
    BrowserCode init_delete_files(const std::string& json);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;

protected:
    std::vector<delete_file_item> delete_files;
    bool is_base_revision = false;
};

}  // namespace filelist
