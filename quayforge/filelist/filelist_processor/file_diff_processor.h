#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <rapidjson/fwd.h>

#include "base/base_processor.h"

namespace filelist {

// One page of the personal space's changes since a cursor ("api/filediff"), as records with
// delete flags, the next cursor, "has_more" and "reset". Built on the manager's loop, then
// started and completed on the network loop; takes no lock.
class FileDiffProcessor : public base::BaseProcessor {
public:
    FileDiffProcessor(long long cookie, Callback callback);
    ~FileDiffProcessor() override;

    BrowserCode set_cursor(const std::string& cursor);
    // 1 manual, 2 push, 3 polling.
    BrowserCode set_diff_type(std::int32_t type);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    // One diff entry given as a tree of texts: 0, or 2 when it has no usable path or a value
    // that does not convert.
    virtual BrowserCode parse_ptree_to_filemeta(const boost::property_tree::ptree& entry,
                                                boost::property_tree::ptree& record);

protected:
    std::string _cursor;
    std::int32_t _diff_type = 0;
    boost::property_tree::ptree _items;

private:
    // Reads a whole reply page into the result tree; the error for the base.
    int read_page(const rapidjson::Value& reply, int http_task_id, boost::property_tree::ptree& result);
};

}  // namespace filelist
