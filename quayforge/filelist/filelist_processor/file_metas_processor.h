#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"

namespace filelist {

// The metadata of a list of server paths in one request ("api/filemetas"): one record per
// path the service found. Started and completed on the network loop; takes no lock.
class FileMetasProcessor : public base::BaseProcessor {
public:
    FileMetasProcessor(long long cookie, Callback callback);
    ~FileMetasProcessor() override;

    BrowserCode set_arr_server_path(std::vector<std::string> paths);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;
    // 0, or 2 (nothing written) when a value does not convert.
    virtual BrowserCode parse_ptree_to_filemeta(const boost::property_tree::ptree& entry,
                                                boost::property_tree::ptree& record);

private:
    std::vector<std::string> _paths;
};

}  // namespace filelist
