#include "quayforge/filelist/filelist_processor/file_copy_processor.h"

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

bool read_item(const ptree& element, FileCopyProcessor::copy_file_item& item, bool& has_revision) {
    const std::string* src = text_of(element, "srcpath");
    const std::string* dst = text_of(element, "dstpath");
    const std::string* dir = text_of(element, "isdir");
    if (src == nullptr || dst == nullptr || dir == nullptr || !meta::to_bool(*dir, item.isdir)) return false;
    item.srcpath = *src;
    item.dstpath = *dst;
    if (const std::string* ondup = text_of(element, "ondup")) item.ondup = *ondup;
    has_revision = false;
    if (const std::string* revision = text_of(element, "revision")) {
        const std::string* from = text_of(element, "srcowneruk");
        const std::string* to = text_of(element, "dstowneruk");
        if (!meta::to_int64(*revision, item.revision) || from == nullptr || to == nullptr ||
            !meta::to_int64(*from, item.srcowneruk) || !meta::to_int64(*to, item.dstowneruk)) {
            return false;
        }
        has_revision = true;
    }
    return true;
}

}  // namespace

FileCopyProcessor::FileCopyProcessor(long long cookie, Callback callback)
    : FileControlProcessor(cookie, std::move(callback)) {}

FileCopyProcessor::~FileCopyProcessor() = default;

BrowserCode FileCopyProcessor::init(const std::string& json, bool async) {
    is_async = async;
    ptree input;
    std::string why;
    if (!reply::read_tree(json, input, why)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileCopyProcessor::init exception[%zu bytes][%s]", json.size(),
                     why.c_str());
        return 0;
    }
    for (const auto& element : input) {
        copy_file_item item;
        bool has_revision = false;
        if (!read_item(element.second, item, has_revision)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileCopyProcessor::init exception[%zu bytes][%s]", json.size(),
                         "an entry lacks a value or holds one of the wrong kind");
            return 0;
        }
        if (has_revision) is_base_revision = true;
        file_items.push_back(std::move(item));
    }
    return 0;
}

bool FileCopyProcessor::is_workspace_task() const {
    if (file_items.empty()) return false;
    return tolmera::workspace::utility::is_workspace_file(file_items.front().srcpath) ||
           tolmera::workspace::utility::is_workspace_file(file_items.front().dstpath);
}

BrowserCode FileCopyProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    (void)table->get_file_copy_url(_retry_count, _http_code, _network_code, is_async, url);
    if (is_workspace_task()) url += "&product_type=workspace";
    return 0;
}

std::string FileCopyProcessor::file_list_body(bool with_dest) const {
    std::string list;
    for (const copy_file_item& item : file_items) {
        const auto slash = item.dstpath.rfind('/');
        if (!BASE_CHECK(slash != std::string::npos)) continue;
        const std::string dest = slash == 0 ? "/" : item.dstpath.substr(0, slash);
        std::string element = "{\"path\":\"" + base::util::url_encode(item.srcpath) + "\"";
        if (with_dest) element += ",\"dest\":\"" + base::util::url_encode(dest) + "\"";
        // The policy is the caller's text: encoded like the paths, so it cannot end the form value.
        if (!item.ondup.empty()) element += ",\"ondup\":\"" + base::util::url_encode(item.ondup) + "\"";
        if (is_base_revision) element += ",\"base_revision\":" + std::to_string(item.revision);
        element += ",\"newname\":\"" + base::util::url_encode(item.dstpath.substr(slash + 1)) + "\"}";
        if (!list.empty()) list += ',';
        list += element;
    }
    return list;
}

BrowserCode FileCopyProcessor::get_param(std::string& body) {
    const std::string list = file_list_body(true);
    if (!BASE_CHECK(!list.empty())) return 1;
    body = "filelist=[" + list + "]";
    return 0;
}

std::int32_t FileCopyProcessor::get_file_control_process_type() {
    return 1;
}

BrowserCode FileCopyProcessor::file_control_server_response(const ptree& reply, bool& failed) {
    std::int32_t code = -1;
    const std::string* number = text_of(reply, "errno");
    if (number == nullptr || !meta::to_int32(*number, code) || (code != 0 && code != 12)) {
        failed = true;
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileCopyProcessor::file_control_server_response 失败 error = %d", code);
        return 0;
    }
    if (const std::string* task = text_of(reply, "taskid")) {
        std::int64_t id = 0;
        if (meta::to_int64(*task, id)) task_id = id;
    }
    if (task_id == 0) (void)file_control_server_sync_response(reply);
    failed = false;
    return 0;
}

BrowserCode FileCopyProcessor::file_control_server_sync_response(const ptree& reply) {
    auto info = reply.get_child_optional(ptree::path_type("info", '\0'));
    if (!info) return 0;
    for (const auto& element : *info) {
        std::int32_t code = 0;
        const std::string* number = text_of(element.second, "errno");
        const std::string* path = text_of(element.second, "path");
        if (number == nullptr || path == nullptr || !meta::to_int32(*number, code)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileCopyProcessor::file_control_server_sync_response exception[%s]",
                         "an element lacks errno or path");
            return 0;
        }
        std::int64_t revision = 0;
        if (is_base_revision && code == 0) {
            if (const std::string* current = text_of(element.second, "cur_revision")) {
                if (!meta::to_int64(*current, revision)) {
                    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                                 "FileCopyProcessor::file_control_server_sync_response exception[%s]",
                                 "cur_revision is not a number");
                    return 0;
                }
            }
        }
        for (copy_file_item& item : file_items) {
            if (item.srcpath == *path) {
                item.error_no = code;
                item.revision = revision;
                break;
            }
        }
    }
    return 0;
}

BrowserCode FileCopyProcessor::get_result(ptree& result) {
    for (const copy_file_item& item : file_items) {
        auto it = result.push_back(ptree::value_type("", ptree()));
        meta::append(it->second, "server_path", item.srcpath);
        meta::append(it->second, "error_no", std::to_string(item.error_no));
        meta::append(it->second, "server_revision", std::to_string(item.revision));
        // A list the service runs as a task is answered later; its id lets the caller ask.
        if (task_id != 0) meta::append(it->second, "taskid", std::to_string(task_id));
    }
    return 0;
}

}  // namespace filelist
