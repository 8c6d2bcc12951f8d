#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "quayforge/filelist/filelist_processor/file_control_processor.h"

namespace filelist {

// Asks once for the state of a service task ("api/taskquery") and hands back the whole reply.
class FileTaskQueryProcessor : public FileControlProcessor {
public:
    FileTaskQueryProcessor(long long cookie, Callback callback);
    ~FileTaskQueryProcessor() override;

    BrowserCode initialize(const std::string& enterprise_id, const std::string& task_id);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    std::int32_t get_file_control_process_type() override;
    BrowserCode file_control_server_response(const boost::property_tree::ptree& reply, bool& failed) override;
    BrowserCode get_result(boost::property_tree::ptree& result) override;

private:
    boost::property_tree::ptree _result;
    std::string _task_id;
    std::string _enterprise_id;
};

}  // namespace filelist
