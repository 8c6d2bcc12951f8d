#include "quayforge/filelist/filelist_processor/file_control_processor.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"

namespace filelist {

using boost::property_tree::ptree;

FileControlProcessor::FileControlProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

FileControlProcessor::~FileControlProcessor() = default;

BrowserCode FileControlProcessor::process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                           int network_code, int local_code, std::string body,
                                                           int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    const std::int32_t type = get_file_control_process_type();
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = 1000000;
    } else if (result == HTTP_TASK_RESULT_FAILED || result == HTTP_TASK_RESULT_SUCCESS) {
        if (result == HTTP_TASK_RESULT_SUCCESS) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "FileControlProcessor::process_request_complete cookie = %d, control_type = %d, "
                         "ret = [%zu bytes] ",
                         http_task_id, type, body.size());
        }
        ptree reply;
        std::string why;
        bool found = false;
        std::int32_t code = 0;
        if (!reply::read_numbered_reply(body, "errno", true, reply, found, code, why)) {
            *error = 99998;
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileControlProcessor::process_request_completeparse response exception[%zu bytes][%s][%d]",
                         body.size(), why.c_str(), type);
        } else {
            *error = code;
            bool failed = false;
            if (result == HTTP_TASK_RESULT_SUCCESS && file_control_server_response(reply, failed) == 0 && !failed) {
                ptree tree;
                (void)get_result(tree);
                *error = 0;
                on_processor_complete(code, tree);
                return 0;
            }
        }
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "FileControlProcessor::process_request_complete failerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d,cookie=%d, file_control_process_type=%d",
                 *error, static_cast<int>(result), http_status, network_code, local_code, http_task_id, type);
    return 0;
}

}  // namespace filelist
