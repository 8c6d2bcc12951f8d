#include "quayforge/user/ocr_search_user_info_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "OcrSearchUserInfoProcessor";

}  // namespace

OcrSearchUserInfoProcessor::OcrSearchUserInfoProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode OcrSearchUserInfoProcessor::init(std::int32_t type) {
    _type = type;
    return 0;
}

BrowserCode OcrSearchUserInfoProcessor::get_url(std::string& url) {
    if (!BASE_CHECK(_type != 0)) return 5;
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    if (_type == 1) return table->get_ocr_search_user_status(url);
    if (_type == 2) return table->get_ocr_search_apply(url);
    return 8;
}

int OcrSearchUserInfoProcessor::get_ok_error() { return 0; }

int OcrSearchUserInfoProcessor::get_invalid_response_error() { return 99998; }

BrowserCode OcrSearchUserInfoProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                                 int network_code, int local_code, std::string body,
                                                                 int* error) {
    const auto on_success = [&]() -> bool {
        boost::property_tree::ptree reply;
        std::string why;
        std::int32_t code = 0;
        std::int32_t status = 0;
        if (!read_json(body, reply, why) || !read_int32(reply, "errno", code)) {
            why = why.empty() ? "no integer errno" : why;
        } else if (code == 0 && _type == 1 && !read_int32(reply, "data.ocr_image_card.status", status)) {
            why = "no integer data.ocr_image_card.status";
        } else {
            boost::property_tree::ptree tree;
            if (code == 0 && _type == 1) tree.put("status", status);
            tree.add_child("response", reply);
            *error = 0;
            on_processor_complete(code, tree);
            return true;
        }
        *error = 99998;
        log_parse_exception(kName, body, why);
        return false;
    };
    return complete_reply({kName, "error_code", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
