#include "quayforge/filelist/filelist_processor/file_metas_processor.h"

#include <utility>

#include "base/internal_log.h"
#include "base/util/url_encoding.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;

FileMetasProcessor::FileMetasProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

FileMetasProcessor::~FileMetasProcessor() = default;

BrowserCode FileMetasProcessor::set_arr_server_path(std::vector<std::string> paths) {
    if (!BASE_CHECK(!paths.empty())) return 7;
    _paths = std::move(paths);
    return 0;
}

BrowserCode FileMetasProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    (void)table->get_file_metas_url(url, _retry_count, _http_code, _network_code);
    return 0;
}

BrowserCode FileMetasProcessor::get_param(std::string& body) {
    if (!BASE_CHECK(!_paths.empty())) return 7;
    std::string list;
    for (const std::string& path : _paths) {
        if (!list.empty()) list += ',';
        list += '"' + base::util::url_encode(path) + '"';
    }
    body = "target=[" + list + "]";
    return 0;
}

bool FileMetasProcessor::is_need_retry(int error, int http_status) {
    return error != 12 && BaseProcessor::is_need_retry(error, http_status);
}

BrowserCode FileMetasProcessor::parse_ptree_to_filemeta(const ptree& entry, ptree& record) {
    std::int64_t server_mtime = 0, server_ctime = 0, fs_id = 0, size = 0;
    bool is_dir = false;
    std::string path, md5;
    auto text = [&](const char* key) { return meta::text_of(entry, key); };
    const std::string* t = nullptr;
    const bool converted = (!(t = text("server_mtime")) || meta::to_int64(*t, server_mtime)) &&
                           (!(t = text("server_ctime")) || meta::to_int64(*t, server_ctime)) &&
                           (!(t = text("fs_id")) || meta::to_int64(*t, fs_id)) &&
                           (!(t = text("isdir")) || meta::to_bool(*t, is_dir)) &&
                           (!(t = text("size")) || meta::to_int64(*t, size));
    if (!converted) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileMetasProcessor::parse_ptree_to_filemeta");
        return 2;
    }
    if ((t = text("path"))) path = *t;
    if ((t = text("md5"))) md5 = *t;
    meta::append(record, "server_mtime", std::to_string(server_mtime));
    meta::append(record, "server_ctime", std::to_string(server_ctime));
    meta::append(record, "fid", std::to_string(fs_id));
    meta::append(record, "server_path", path);
    meta::append(record, "md5", md5);
    meta::append(record, "is_dir", is_dir ? "true" : "false");
    meta::append(record, "size", std::to_string(size));
    return 0;
}

BrowserCode FileMetasProcessor::process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                         int network_code, int local_code, std::string body,
                                                         int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_FAILED || result == HTTP_TASK_RESULT_SUCCESS) {
        ptree reply;
        std::string why;
        bool found = false;
        std::int32_t code = 0;
        const bool failed = result == HTTP_TASK_RESULT_FAILED;
        const bool readable =
            reply::read_numbered_reply(body, failed ? "error_code" : "errno", failed, reply, found, code, why);
        if (!readable) {
            *error = 99998;
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileMetasProcessor::process_request_completeparse response exception[%zu bytes][%s]",
                         body.size(), why.c_str());
        } else if (found) {
            *error = code;
        }
        // Complete once: 0 or 12 with the found records (none without "info"), any other
        // number through the base's rule with an empty tree.
        if (readable && found && !failed && (code == 0 || code == 12)) {
            *error = 0;
            ptree records;
            if (auto info = reply.get_child_optional(ptree::path_type("info", '\0'))) {
                for (const auto& child : *info) {
                    auto entry_error = child.second.get_optional<std::string>(ptree::path_type("errno", '\0'));
                    if (!entry_error || *entry_error != "0") continue;
                    auto it = records.push_back(ptree::value_type("", ptree()));
                    (void)parse_ptree_to_filemeta(child.second, it->second);
                }
            }
            on_processor_complete(0, records);
            return 0;
        }
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "FileMetasProcessor::process_request_complete failerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%d",
                 *error, static_cast<int>(result), http_status, network_code, local_code, http_task_id);
    return 0;
}

}  // namespace filelist
