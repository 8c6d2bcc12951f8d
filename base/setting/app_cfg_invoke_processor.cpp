#include "base/setting/app_cfg_invoke_processor.h"

#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/util/ptree_json.h"

namespace base {
namespace setting {

AppCfgInvokeProcessor::AppCfgInvokeProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

AppCfgInvokeProcessor::~AppCfgInvokeProcessor() = default;

void AppCfgInvokeProcessor::init(bool check, const std::string& body) {
    _check = check;
    _body = body;
}

BrowserCode AppCfgInvokeProcessor::get_url(std::string& url) {
    auto table = kernel::get_url_table();
    if (!BASE_CHECK(table)) return 5;
    const BrowserCode rc = table->get_app_cfg_url(url);
    if (rc != 0) return rc;
    if (!url.empty()) url += _check ? "&type=cfgcheck" : "&type=cfgtext";
    return 0;
}

BrowserCode AppCfgInvokeProcessor::get_param(std::string& body) {
    body = _body;
    return 0;
}

BrowserCode AppCfgInvokeProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                            int network_code, int local_code, std::string body,
                                                            int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = kNoResponse;
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = kTransferCancelled;
    } else if (result == HTTP_TASK_RESULT_FAILED) {
        try {
            boost::property_tree::ptree reply;
            std::string reason;
            if (!util::read_json_bounded(body, reply, &reason)) throw std::invalid_argument(reason);
            *error = reply.get<int>("error_code");
        } catch (const std::exception& e) {
            *error = kInvalidResponse;
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppCfgInvokeProcessor::process_request_complete exception[%s]",
                         e.what());
        }
    } else if (result == HTTP_TASK_RESULT_SUCCESS) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "AppCfgInvokeProcessor::process_request_complete http_code=%d",
                     http_status);
        try {
            boost::property_tree::ptree reply;
            std::string reason;
            if (!util::read_json_bounded(body, reply, &reason)) throw std::invalid_argument(reason);
            const int service_error = reply.get<int>("errno");
            if (service_error == 0) {
                boost::property_tree::ptree tree;
                tree.put_child("ret_data", reply.get_child("cfg"));
                tree.put("cfg_check", _check ? 1 : 0);
                *error = 0;
                on_processor_complete(0, tree);
                return 0;
            }
            *error = service_error;
            return 0;
        } catch (const std::exception& e) {
            *error = kInvalidResponse;
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppCfgInvokeProcessor::process_request_complete exception[%s]",
                         e.what());
        }
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "AppCfgInvokeProcessor::process_request_complete fail error=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%d",
                 *error, static_cast<int>(result), http_status, network_code, local_code, static_cast<int>(_cookie));
    return 0;
}

bool AppCfgInvokeProcessor::is_need_retry(int error, int http_status) {
    if (error >= 100000) return false;
    static const int kFinal[] = {-1,    -2,    -3,    -4,    -5,    -6,    -9,    20,    27,    100,   104,
                                 110,   121,   412,   31034, 31041, 31042, 31044, 31045, 31047, 31066, 31244,
                                 31373, 31390, 31426, 31844, 39508, 90003};
    for (int code : kFinal) {
        if (error == code) return false;
    }
    return http_status < 500;
}

}  // namespace setting
}  // namespace base
