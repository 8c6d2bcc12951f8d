// The two reply paths of the listing: the property tree of the text and, for byte delivery,
// a RapidJSON document of the bytes.
#include <cstring>
#include <vector>

#include <rapidjson/document.h>

#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"

namespace filelist {

using boost::property_tree::ptree;

namespace {

std::string cost_line(std::int64_t start_time) {
    return "op=file_list@#type=api_cost_time@#time=" +
           std::to_string(base::platform::get_now_milliseconds_time() - start_time) + "@#count=1";
}

std::string success_line(int error) {
    return "op=file_list@#type=file_list_success@#error=" + std::to_string(error) + "@#count=1";
}

}  // namespace

BrowserCode FileListProcessor::process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                        int network_code, int local_code, std::string body,
                                                        int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_FAILED) {
        reply::send_statistic("op=file_list@#type=file_list_fail@#http_code=" + std::to_string(http_status) +
                              "@#network_code=" + std::to_string(network_code) +
                              "@#local_code=" + std::to_string(local_code) + "@#count=$1");
        ptree reply;
        std::string why;
        bool found = false;
        std::int32_t code = 0;
        if (reply::read_numbered_reply(body, "error_code", true, reply, found, code, why)) {
            *error = code;
        } else {
            *error = 99998;
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileListProcessor::process_request_completeparse response exception[%zu bytes][%s]",
                         body.size(), why.c_str());
        }
    } else if (result == HTTP_TASK_RESULT_SUCCESS) {
        reply::send_statistic(cost_line(_start_time));
        ptree reply;
        std::string why;
        bool found = false;
        std::int32_t code = 0;
        if (!reply::read_numbered_reply(body, "errno", false, reply, found, code, why)) {
            *error = 99998;
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileListProcessor::process_request_completeparse response exception[%zu bytes][%s]",
                         body.size(), why.c_str());
        } else {
            if (found) *error = code;
            if (const std::string* text = meta::text_of(reply, "errmsg")) _errmsg = *text;
            reply::send_statistic(success_line(*error));
            if (*error != 0) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "FileListProcessor::process_request_complete fail error=%d, http_task_result=%d, "
                             "http_code=%d, network_code=%d, local_code=%d, cookie=%d, response=[%zu bytes]",
                             *error, static_cast<int>(result), http_status, network_code, local_code, http_task_id,
                             body.size());
                return 0;
            }
            *error = take_text_window(reply, http_task_id);
            if (*error == 0) return 0;
        }
    }
    log_end(*error, result, http_status, network_code, local_code, http_task_id);
    return 0;
}

int FileListProcessor::take_text_window(const ptree& reply, int http_task_id) {
    const std::string key = get_key_filelist();
    auto list = reply.get_child_optional(ptree::path_type(key, '\0'));
    if (!list) {
        auto data = reply.get_child_optional(ptree::path_type("data", '\0'));
        if (data) list = data->get_child_optional(ptree::path_type(key, '\0'));
    }
    if (!list) return 99998;
    std::vector<const ptree*> entries;
    entries.reserve(list->size());
    for (const auto& child : *list) entries.push_back(&child.second);
    return take_window(http_task_id, entries.size(),
                       [&](std::size_t i, ptree& record) { return parse_ptree_to_filemeta(*entries[i], record); });
}

BrowserCode FileListProcessor::process_request_complete_memory(int http_task_id, HttpTaskResult result,
                                                               int http_status, int network_code, int local_code,
                                                               const unsigned char* data, unsigned long size,
                                                               int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result != HTTP_TASK_RESULT_SUCCESS) {
        return BaseProcessor::process_request_complete_memory(http_task_id, result, http_status, network_code,
                                                              local_code, data, size, error);
    }
    if (data == nullptr || size == 0) {
        *error = 99998;
        return 0;
    }
    reply::send_statistic(cost_line(_start_time));
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t length = size;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    try {
        rapidjson::Document document;
        if (!reply::read_document(text, length, document) || !document.IsObject()) {
            *error = 99998;
            return 0;
        }
        auto member = document.FindMember("errmsg");
        if (member != document.MemberEnd() && member->value.IsString()) {
            _errmsg.assign(member->value.GetString(), member->value.GetStringLength());
        }
        member = document.FindMember("errno");
        if (member != document.MemberEnd() && member->value.IsInt()) *error = member->value.GetInt();
        reply::send_statistic(success_line(*error));
        if (*error != 0) return 0;
        const std::string key = get_key_filelist();
        const rapidjson::Value* list = nullptr;
        member = document.FindMember(key.c_str());
        if (member != document.MemberEnd() && member->value.IsArray()) {
            list = &member->value;
        } else {
            member = document.FindMember("data");
            if (member != document.MemberEnd() && member->value.IsObject()) {
                auto inner = member->value.FindMember(key.c_str());
                if (inner != member->value.MemberEnd() && inner->value.IsArray()) list = &inner->value;
            }
        }
        if (list == nullptr) {
            *error = 99998;
            return 0;
        }
        *error = take_window(http_task_id, list->Size(), [&](std::size_t i, ptree& record) {
            return parse_rapidjson_to_filemeta((*list)[static_cast<rapidjson::SizeType>(i)], record);
        });
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListProcessor::process_request_complete_memory parse response "
                     "exception[%s]", e.what());
        *error = 99998;
    }
    return 0;
}

}  // namespace filelist
