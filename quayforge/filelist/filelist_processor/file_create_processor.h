#pragma once

#include <cstdint>
#include <string>

#include "base/base_processor.h"

namespace filelist {

// Creates one cloud folder through the commit form of "api/create" and hands back its
// metadata. Built on the worker loop, then driven by the base on the network loop.
class FileCreateProcessor : public base::BaseProcessor {
public:
    FileCreateProcessor(const std::string& server_path, std::int64_t uk, bool is_base_revision_zero,
                        std::int32_t create_type, long long cookie, Callback callback);
    ~FileCreateProcessor() override;

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;

protected:
    std::string server_path;
    std::int64_t uk = 0;
    bool is_base_revision_zero = false;
    std::int32_t create_type = 0;
};

}  // namespace filelist
