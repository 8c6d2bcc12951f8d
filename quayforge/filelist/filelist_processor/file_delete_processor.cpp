#include "quayforge/filelist/filelist_processor/file_delete_processor.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/url_encoding.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"
#include "quayforge/utility/workspace_utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;
using meta::text_of;

namespace {

// The "files" array of per-path results; false when an "info" element cannot be read.
bool per_path_results(const ptree& info, const std::string& message, ptree& files) {
    for (const auto& element : info) {
        const std::string* number = text_of(element.second, "errno");
        const std::string* path = text_of(element.second, "path");
        std::int32_t code = 0;
        if (number == nullptr || path == nullptr || !meta::to_int32(*number, code)) return false;
        auto it = files.push_back(ptree::value_type("", ptree()));
        meta::append(it->second, "error", std::to_string(code));
        meta::append(it->second, "server_path", *path);
        meta::append(it->second, "msg", message);
    }
    return true;
}

}  // namespace

FileDeleteProcessor::FileDeleteProcessor(long long cookie, Callback callback, bool is_base_revision)
    : BaseProcessor(cookie, std::move(callback)), is_base_revision(is_base_revision) {}

FileDeleteProcessor::~FileDeleteProcessor() = default;

BrowserCode FileDeleteProcessor::init_delete_files(const std::string& json) {
    ptree input;
    std::string why;
    if (!reply::read_tree(json, input, why)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDeleteProcessor::init_delete_filesexception %s", why.c_str());
        return 2;
    }
    auto files = input.get_child_optional(ptree::path_type("files", '\0'));
    if (!files) return 0;
    for (const auto& element : *files) {
        delete_file_item item;
        const std::string* path = text_of(element.second, "server_path");
        const std::string* dir = text_of(element.second, "is_dir");
        const std::string* revision = text_of(element.second, "revision");
        if (path == nullptr || dir == nullptr || !meta::to_bool(*dir, item.is_dir) ||
            (revision && !meta::to_int64(*revision, item.revision))) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDeleteProcessor::init_delete_filesexception %s",
                         "an entry lacks a value or holds one of the wrong kind");
            return 2;
        }
        item.server_path = *path;
        if (revision) is_base_revision = true;
        delete_files.push_back(std::move(item));
    }
    return 0;
}

BrowserCode FileDeleteProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    (void)table->get_file_delete_url(_retry_count, _http_code, _network_code, "0", url);
    if (!delete_files.empty() && tolmera::workspace::utility::is_workspace_file(delete_files.front().server_path)) {
        url += "&product_type=workspace";
    }
    return 0;
}

BrowserCode FileDeleteProcessor::get_param(std::string& body) {
    std::string list;
    for (const delete_file_item& item : delete_files) {
        if (!list.empty()) list += ',';
        const std::string path = '"' + base::util::url_encode(item.server_path) + '"';
        list += is_base_revision ? "{\"path\":" + path + ",\"base_revision\":" + std::to_string(item.revision) + "}"
                                 : path;
    }
    body = "filelist=[" + list + "]";
    return 0;
}

BrowserCode FileDeleteProcessor::process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                          int network_code, int local_code, std::string body,
                                                          int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = 1000000;
    } else if (result == HTTP_TASK_RESULT_FAILED || result == HTTP_TASK_RESULT_SUCCESS) {
        if (result == HTTP_TASK_RESULT_SUCCESS) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileDeleteProcessor::process_request_complete ret = [%zu bytes] ",
                         body.size());
        }
        ptree reply;
        std::string why;
        bool found = false;
        std::int32_t code = 0;
        bool readable =
            reply::read_numbered_reply(body, "errno", result == HTTP_TASK_RESULT_FAILED, reply, found, code, why);
        if (readable && found) *error = code;
        if (readable && result == HTTP_TASK_RESULT_SUCCESS) {
            auto info = reply.get_child_optional(ptree::path_type("info", '\0'));
            const std::string* message = text_of(reply, "errmsg");
            ptree files;
            if (info && per_path_results(*info, message ? *message : std::string(), files)) {
                reply.push_back(ptree::value_type("files", ptree()))->second.swap(files);
                const int service_error = *error;
                *error = 0;
                on_processor_complete(service_error, reply);
                return 0;
            }
            readable = false;
            why = info ? "an info element cannot be read" : "no info";
        }
        if (!readable) {
            *error = 99998;
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileDeleteProcessor::process_request_completeparse response exception[%zu bytes][%s]",
                         body.size(), why.c_str());
        }
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "FileDeleteProcessor::process_request_complete failerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%d",
                 *error, static_cast<int>(result), http_status, network_code, local_code, http_task_id);
    return 0;
}

}  // namespace filelist
