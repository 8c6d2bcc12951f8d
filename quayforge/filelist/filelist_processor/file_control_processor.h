#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "base/base_processor.h"

namespace filelist {

// Base of the file-manager operations (copy, move, rename) and the service task query: reads
// the reply and lets the concrete class judge it. An accepted reply completes the request
// here, once; anything else goes to the base's retry rule. Network loop only.
class FileControlProcessor : public base::BaseProcessor {
public:
    FileControlProcessor(long long cookie, Callback callback);
    ~FileControlProcessor() override;

    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;

    // 1 copy, 2 move, 3 rename, 4 service task query.
    virtual std::int32_t get_file_control_process_type() = 0;
    // Reads an accepted transfer's reply; sets `failed` when the reply is a refusal.
    virtual BrowserCode file_control_server_response(const boost::property_tree::ptree& reply, bool& failed) = 0;
    virtual BrowserCode get_result(boost::property_tree::ptree& result) = 0;

protected:
    bool is_base_revision = false;
};

}  // namespace filelist
