#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <rapidjson/fwd.h>

#include "base/base_processor.h"

namespace filelist {

// One window (start, count) of a cloud folder's sorted listing from "api/list", as file meta
// records; continues into the following page once when the window spans two. Base of the
// folder-only and category lists. Lives on the network loop, where it starts, receives its
// replies and completes; takes no lock.
class FileListProcessor : public base::BaseProcessor {
public:
    FileListProcessor(long long cookie, Callback callback);
    ~FileListProcessor() override;

    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    BrowserCode process_request_complete_memory(int http_task_id, HttpTaskResult result, int http_status,
                                                int network_code, int local_code, const unsigned char* data,
                                                unsigned long size, int* error) override;

    virtual std::string get_sort_option();
    // One reply entry into a record: 0, or 2 when the entry lacks a required key or holds a
    // value of the wrong kind.
    virtual BrowserCode parse_ptree_to_filemeta(const boost::property_tree::ptree& entry,
                                                boost::property_tree::ptree& record);
    virtual BrowserCode parse_rapidjson_to_filemeta(const rapidjson::Value& entry, boost::property_tree::ptree& record);
    virtual bool is_need_update_cache();
    virtual std::string get_key_filelist();

    BrowserCode set_parent_path(const std::string& path);
    BrowserCode set_start(std::int32_t start);
    BrowserCode set_count(std::int32_t count);
    BrowserCode set_sort_option(std::int32_t sort_type, bool descending);
    BrowserCode set_init_work_space(bool init);
    BrowserCode set_skip_default_order(bool skip);
    std::int32_t get_page_num() const;
    std::int32_t get_count() const { return _count; }
    std::int32_t get_page_size() const { return _count; }

protected:
    // The file list's own sort part ("&desc=" and "&order="), shared with the variants.
    std::string default_sort_option() const;
    // Walks the window of a reply's `total` entries, then continues or completes. Answers the
    // error for the base: 0 when it completed or sent the continuation.
    int take_window(int http_task_id, std::size_t total,
                    const std::function<BrowserCode(std::size_t, boost::property_tree::ptree&)>& parse);

    std::string _parent_path;
    std::int32_t _start = 0;
    std::int32_t _count = 0;
    std::int32_t _page = 0;
    std::int32_t _sort_type = 0;
    bool _descending = true;
    bool _first_request = true;
    bool _skip_default_order = false;
    boost::property_tree::ptree _collected;
    bool _init_workspace = false;
    std::int64_t _start_time = 0;
    std::string _errmsg;

private:
    // The entry list of a text reply (under the key, or under "data") through the window.
    int take_text_window(const boost::property_tree::ptree& reply, int http_task_id);
    void log_end(int error, HttpTaskResult result, int http_status, int network_code, int local_code,
                 int http_task_id);
};

}  // namespace filelist
