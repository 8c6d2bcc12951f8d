#include "quayforge/filelist/filelist_processor/file_task_query_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "base/util/url_encoding.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;

FileTaskQueryProcessor::FileTaskQueryProcessor(long long cookie, Callback callback)
    : FileControlProcessor(cookie, std::move(callback)) {}

FileTaskQueryProcessor::~FileTaskQueryProcessor() = default;

BrowserCode FileTaskQueryProcessor::initialize(const std::string& enterprise_id, const std::string& task_id) {
    _enterprise_id = enterprise_id;
    _task_id = task_id;
    return 0;
}

BrowserCode FileTaskQueryProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    std::string answer;
    (void)table->get_task_query_url(_retry_count, _http_code, _network_code, _enterprise_id,
                                    base::util::url_encode(_task_id), answer);
    url = answer;
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "FileTaskQueryProcessor::get_url %s",
                 url.substr(0, url.find('?')).c_str());
    return 0;
}

BrowserCode FileTaskQueryProcessor::get_param(std::string&) {
    return 0;
}

std::int32_t FileTaskQueryProcessor::get_file_control_process_type() {
    return 4;
}

BrowserCode FileTaskQueryProcessor::file_control_server_response(const ptree& reply, bool& failed) {
    std::int32_t code = -1;
    auto it = reply.find("errno");
    if (it != reply.not_found() && meta::to_int32(it->second.data(), code) && (code == 0 || code == 12)) {
        _result = reply;
        failed = false;
        return 0;
    }
    failed = true;
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileCopyProcessor::file_control_server_response failed error = %d", code);
    return 0;
}

BrowserCode FileTaskQueryProcessor::get_result(ptree& result) {
    result = _result;
    return 0;
}

}  // namespace filelist
