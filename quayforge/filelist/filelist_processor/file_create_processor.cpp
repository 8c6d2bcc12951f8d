#include "quayforge/filelist/filelist_processor/file_create_processor.h"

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

// The created folder's tree; false when a required value is missing or does not convert.
bool read_folder(const ptree& reply, ptree& out) {
    std::int64_t fs_id = 0, ctime = 0, mtime = 0, revision = 0;
    std::int32_t category = 0;
    bool status = false, isdir = false;
    const std::string* t = nullptr;
    if (!(t = text_of(reply, "fs_id")) || !meta::to_int64(*t, fs_id)) return false;
    if (!(t = text_of(reply, "ctime")) || !meta::to_int64(*t, ctime)) return false;
    if (!(t = text_of(reply, "mtime")) || !meta::to_int64(*t, mtime)) return false;
    if (!(t = text_of(reply, "status")) || !meta::to_bool(*t, status)) return false;
    if (!(t = text_of(reply, "isdir")) || !meta::to_bool(*t, isdir)) return false;
    const std::string* path = text_of(reply, "path");
    if (path == nullptr) return false;
    if ((t = text_of(reply, "cur_revision")) && !meta::to_int64(*t, revision)) return false;
    if ((t = text_of(reply, "category")) && !meta::to_int32(*t, category)) return false;
    std::string name;
    if ((t = text_of(reply, "name"))) {
        name = *t;
    } else {
        const auto slash = path->rfind('/');
        name = slash == std::string::npos ? *path : path->substr(slash + 1);
    }
    const std::string* message = text_of(reply, "errmsg");
    meta::append(out, "fs_id", std::to_string(fs_id));
    meta::append(out, "ctime", std::to_string(ctime));
    meta::append(out, "mtime", std::to_string(mtime));
    meta::append(out, "revision", std::to_string(revision));
    meta::append(out, "category", std::to_string(category));
    meta::append(out, "status", status ? "true" : "false");
    meta::append(out, "isdir", isdir ? "true" : "false");
    meta::append(out, "path", *path);
    meta::append(out, "name", name);
    meta::append(out, "errmsg", message ? *message : std::string());
    return true;
}

}  // namespace

FileCreateProcessor::FileCreateProcessor(const std::string& server_path, std::int64_t uk, bool is_base_revision_zero,
                                         std::int32_t create_type, long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)),
      server_path(server_path),
      uk(uk),
      is_base_revision_zero(is_base_revision_zero),
      create_type(create_type) {}

FileCreateProcessor::~FileCreateProcessor() = default;

BrowserCode FileCreateProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    (void)table->get_file_create_url(_retry_count, _http_code, _network_code, "0", url);
    if (is_base_revision_zero) url += "&base_revision=0";
    if (tolmera::workspace::utility::is_workspace_file(server_path)) url += "&product_type=workspace";
    return 0;
}

BrowserCode FileCreateProcessor::get_param(std::string& body) {
    body = "path=" + base::util::url_encode(server_path) + "&size=0&isdir=1&block_list=[]&method=post";
    if (create_type == 32) body += "&rtype=0";
    return 0;
}

BrowserCode FileCreateProcessor::process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                          int network_code, int local_code, std::string body,
                                                          int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = 1000000;
    } else if (result == HTTP_TASK_RESULT_FAILED || result == HTTP_TASK_RESULT_SUCCESS) {
        if (result == HTTP_TASK_RESULT_SUCCESS) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileCreateProcessor::process_request_complete ret = [%zu bytes] ",
                         body.size());
        }
        ptree reply;
        std::string why;
        bool found = false;
        std::int32_t code = 0;
        if (!reply::read_numbered_reply(body, "errno", result == HTTP_TASK_RESULT_FAILED, reply, found, code, why)) {
            *error = 99998;
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileCreateProcessor::process_request_completeparse response exception[%zu bytes][%s]",
                         body.size(), why.c_str());
        } else {
            if (found) *error = code;
            if (result == HTTP_TASK_RESULT_SUCCESS) {
                if (*error != 0) {
                    BASE_CHECK(false);
                    return 0;
                }
                ptree folder;
                if (read_folder(reply, folder)) {
                    on_processor_complete(0, folder);
                    return 0;
                }
                *error = 99998;
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "FileCreateProcessor::process_request_completeparse response exception[%zu bytes][%s]",
                             body.size(), "a field is missing or of the wrong kind");
            }
        }
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "FileCreateProcessor::process_request_complete failerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%d",
                 *error, static_cast<int>(result), http_status, network_code, local_code, http_task_id);
    return 0;
}

}  // namespace filelist
