#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quayforge/filelist/filelist_processor/file_control_processor.h"

namespace filelist {

// Copies cloud entries ("api/filemanager?opera=copy"); owns the entry list, the body and the
// reply reading that move and rename reuse. Filled on the worker loop, then network loop.
class FileCopyProcessor : public FileControlProcessor {
public:
    struct copy_file_item {
        std::string srcpath;
        std::string dstpath;
        std::string ondup;
        std::int32_t error_no = 1200000;
        bool isdir = false;
        std::int64_t revision = 0;
        std::int64_t srcowneruk = 0;
        std::int64_t dstowneruk = 0;
    };

    FileCopyProcessor(long long cookie, Callback callback);
    ~FileCopyProcessor() override;

    // Reads a JSON list of {"srcpath","dstpath","isdir","ondup"?,"revision"?,"srcowneruk","dstowneruk"};
    // reading stops at the first element that cannot be read. Always 0.
    BrowserCode init(const std::string& json, bool is_async);
    bool is_workspace_task() const;

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    std::int32_t get_file_control_process_type() override;
    BrowserCode file_control_server_response(const boost::property_tree::ptree& reply, bool& failed) override;
    BrowserCode get_result(boost::property_tree::ptree& result) override;
    BrowserCode file_control_server_sync_response(const boost::property_tree::ptree& reply);

protected:
    // The body's list with or without the destination folder; empty when no entry could be written.
    std::string file_list_body(bool with_dest) const;

    std::vector<copy_file_item> file_items;
    bool is_async = false;
    std::int64_t task_id = 0;
};

}  // namespace filelist
