#include "quayforge/filelist/filelist_processor/file_list_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"
#include "quayforge/utility/workspace_utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;

FileListProcessor::FileListProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

FileListProcessor::~FileListProcessor() = default;

BrowserCode FileListProcessor::set_parent_path(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) return 7;
    _parent_path = path;
    return 0;
}

BrowserCode FileListProcessor::set_start(std::int32_t start) {
    if (!BASE_CHECK(start >= 0)) return 7;
    _start = start;
    _page = _count > 0 ? _start / _count : 0;
    return 0;
}

BrowserCode FileListProcessor::set_count(std::int32_t count) {
    if (!BASE_CHECK(count > 0)) return 7;
    _count = count;
    _page = _start / _count;
    return 0;
}

BrowserCode FileListProcessor::set_sort_option(std::int32_t sort_type, bool descending) {
    _sort_type = sort_type;
    _descending = descending;
    return 0;
}

BrowserCode FileListProcessor::set_init_work_space(bool init) {
    _init_workspace = init;
    return 0;
}

BrowserCode FileListProcessor::set_skip_default_order(bool skip) {
    _skip_default_order = skip;
    return 0;
}

std::int32_t FileListProcessor::get_page_num() const {
    return _count > 0 ? _start / _count : 0;
}

bool FileListProcessor::is_need_update_cache() {
    return true;
}

std::string FileListProcessor::get_key_filelist() {
    return "list";
}

std::string FileListProcessor::default_sort_option() const {
    std::string option = _descending ? "&desc=1" : "&desc=0";
    if (_skip_default_order) return option;
    switch (_sort_type) {
        case 0:
            return option + "&order=name";
        case 1:
            return option + "&order=size";
        case 2:
            return option + "&order=time";
        default:
            BASE_CHECK(false);
            return option + "&order=name";
    }
}

std::string FileListProcessor::get_sort_option() {
    return default_sort_option();
}

BrowserCode FileListProcessor::get_url(std::string& url) {
    _start_time = base::platform::get_now_milliseconds_time();
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    (void)table->get_file_list_url("0", _parent_path, _page + 1, _count, url, _retry_count, _http_code,
                                   _network_code);
    if (_init_workspace) url += "&workspace_init=1";
    if (tolmera::workspace::utility::is_workspace_file(_parent_path)) url += "&product_type=workspace";
    if (_retry_count >= 1) url += "&wp_retry_num=" + std::to_string(_retry_count);
    url += get_sort_option();
    return 0;
}

int FileListProcessor::take_window(int http_task_id, std::size_t total,
                                   const std::function<BrowserCode(std::size_t, ptree&)>& parse) {
    std::size_t from = 0;
    std::size_t to = 0;
    if (_first_request) {
        from = static_cast<std::size_t>(_start - _count * _page);
        to = from + static_cast<std::size_t>(_count);
    } else {
        const std::size_t have = _collected.size();
        to = have < static_cast<std::size_t>(_count) ? static_cast<std::size_t>(_count) - have : 0;
    }
    // Records go to the collection only once the whole reply was read, so a reply that fails
    // half way and is sent again holds each position once.
    ptree taken;
    for (std::size_t i = from; i < to && i < total; ++i) {
        auto it = taken.push_back(ptree::value_type("file", ptree()));
        if (parse(i, it->second) != 0) return 99998;
    }
    for (auto& child : taken) {
        auto it = _collected.push_back(ptree::value_type("file", ptree()));
        it->second.swap(child.second);
    }
    if (_first_request && _collected.size() < static_cast<std::size_t>(_count) &&
        total >= static_cast<std::size_t>(_count)) {
        ++_page;
        _first_request = false;
        if (start() != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListProcessor continuation not started cookie=%lld", _cookie);
            return kRestartFailed;
        }
        return 0;
    }
    ptree result;
    result.push_back(ptree::value_type("filelist", ptree()))->second.swap(_collected);
    result.push_back(ptree::value_type("update_cache", ptree(is_need_update_cache() ? "true" : "false")));
    result.push_back(ptree::value_type("errormsg", ptree(_errmsg)));
    result.push_back(ptree::value_type("http_engine_date", ptree(reply::response_date(http_task_id))));
    on_processor_complete(0, result);
    return 0;
}

void FileListProcessor::log_end(int error, HttpTaskResult result, int http_status, int network_code,
                                int local_code, int http_task_id) {
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "FileListProcessor::process_request_complete failerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%d",
                 error, static_cast<int>(result), http_status, network_code, local_code, http_task_id);
}

}  // namespace filelist
