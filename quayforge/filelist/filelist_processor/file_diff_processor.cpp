#include "quayforge/filelist/filelist_processor/file_diff_processor.h"

#include <functional>
#include <utility>

#include <rapidjson/document.h>

#include "base/internal_log.h"
#include "base/util/rollout_helpers.h"
#include "base/util/url_encoding.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/filelist/filelist_processor/reply_reader.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;

namespace {

// A reply value read the way the text reader sees it: every scalar as its text.
bool scalar_text(const rapidjson::Value& value, std::string& out) {
    if (value.IsString()) {
        out.assign(value.GetString(), value.GetStringLength());
    } else if (value.IsInt64()) {
        out = std::to_string(value.GetInt64());
    } else if (value.IsUint64()) {
        out = std::to_string(value.GetUint64());
    } else if (value.IsBool()) {
        out = value.GetBool() ? "true" : "false";
    } else {
        return false;
    }
    return true;
}

using Lookup = std::function<bool(const char* key, std::string& text)>;

// The record of one diff entry; false (nothing written) when the path is missing, empty or
// not absolute, or a present value does not convert.
bool build_record(const Lookup& lookup, ptree& record) {
    std::string text;
    std::int64_t fs_id = 0, server_mtime = 0, local_mtime = 0, size = 0;
    std::int32_t is_dir = 0, category = 0, extent = 0;
    std::string path, md5;
    auto int64_of = [&](const char* key, std::int64_t& out) { return !lookup(key, text) || meta::to_int64(text, out); };
    auto int32_of = [&](const char* key, std::int32_t& out) { return !lookup(key, text) || meta::to_int32(text, out); };
    if (!lookup("path", path) || path.empty() || path[0] != '/') return false;
    if (lookup("md5", text)) md5 = text;
    if (!int64_of("fs_id", fs_id) || !int32_of("isdir", is_dir) || !int64_of("server_mtime", server_mtime) ||
        !int64_of("local_mtime", local_mtime) || !int64_of("size", size) || !int32_of("category", category) ||
        !int32_of("extent_int8", extent)) {
        return false;
    }
    meta::append(record, "fs_id", std::to_string(fs_id));
    meta::append(record, "server_path", std::move(path));
    meta::append(record, "md5", std::move(md5));
    meta::append(record, "is_dir", std::to_string(is_dir));
    meta::append(record, "server_mtime", std::to_string(server_mtime));
    meta::append(record, "local_mtime", std::to_string(local_mtime));
    meta::append(record, "size", std::to_string(size));
    meta::append(record, "category", std::to_string(category));
    meta::append(record, "extent", std::to_string(extent));
    return true;
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

bool member_bool(const rapidjson::Value& object, const char* key, bool& out) {
    const rapidjson::Value* value = member(object, key);
    std::string text;
    return value == nullptr || (scalar_text(*value, text) && meta::to_bool(text, out));
}

}  // namespace

FileDiffProcessor::FileDiffProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

FileDiffProcessor::~FileDiffProcessor() = default;

BrowserCode FileDiffProcessor::set_cursor(const std::string& cursor) {
    _cursor = cursor;
    return 0;
}

BrowserCode FileDiffProcessor::set_diff_type(std::int32_t type) {
    _diff_type = type;
    return 0;
}

BrowserCode FileDiffProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    (void)table->get_file_diff_url("0", url, _retry_count, _http_code, _network_code);
    return 0;
}

BrowserCode FileDiffProcessor::get_param(std::string& body) {
    // The cursor is the service's text: encoded, so an "&", "=" or "+" in it stays its own.
    body = "cursor=" + base::util::url_encode(_cursor);
    if (_cursor == "null") body += "&c=full";
    switch (_diff_type) {
        case 3:
            body += "&action=polling";
            break;
        case 2:
            body += "&action=push";
            break;
        case 1:
            body += "&action=manual";
            break;
        default:
            BASE_CHECK(false);
            break;
    }
    base::util::append_device_name_param(body);
    return 0;
}

BrowserCode FileDiffProcessor::parse_ptree_to_filemeta(const ptree& entry, ptree& record) {
    const Lookup lookup = [&](const char* key, std::string& text) {
        auto it = entry.find(key);
        if (it == entry.not_found()) return false;
        text = it->second.data();
        return true;
    };
    if (!build_record(lookup, record)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDiffProcessor::parse_ptree_to_filemeta");
        return 2;
    }
    return 0;
}

int FileDiffProcessor::read_page(const rapidjson::Value& reply, int http_task_id, ptree& result) {
    const rapidjson::Value* root = &reply;
    if (const rapidjson::Value* data = member(reply, "data")) {
        if (!data->IsObject()) return 99998;
        root = data;
    }
    bool has_more = false;
    bool reset = false;
    if (!member_bool(*root, "has_more", has_more) || !member_bool(*root, "reset", reset)) return 99998;
    // Taken over only with the whole page: a retry after a bad page sends the old cursor.
    std::string cursor = _cursor;
    if (const rapidjson::Value* value = member(*root, "cursor")) {
        if (!scalar_text(*value, cursor)) return 99998;
    }
    const rapidjson::Value* entries = member(*root, "entries");
    if (entries == nullptr || !entries->IsArray()) return 99998;
    ptree items;
    std::string text;
    for (const auto& entry : entries->GetArray()) {
        const rapidjson::Value* deleted = entry.IsObject() ? member(entry, "isdelete") : nullptr;
        std::int32_t flag = 0;
        if (deleted == nullptr || !scalar_text(*deleted, text) || !meta::to_int32(text, flag)) return 99998;
        ptree record;
        const Lookup lookup = [&](const char* key, std::string& out) {
            const rapidjson::Value* value = member(entry, key);
            return value != nullptr && scalar_text(*value, out);
        };
        if (!build_record(lookup, record)) {
            // One unusable entry must not hold back the page: the rest is applied.
            std::string path;
            lookup("path", path);
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDiffProcessor entry skipped, server_path = %s",
                         reply::path_for_log(path).c_str());
            continue;
        }
        if (record.front().second.data() == "0") {
            internal_log(LOG_NOTICE, BASE_LOG_TAGS, "FileDiffProcessor diff fs_id = 0, server_path = %s",
                         reply::path_for_log(record.get<std::string>("server_path")).c_str());
        }
        auto detail = items.push_back(ptree::value_type("filediffdetail", ptree()));
        meta::append(detail->second, "delete", flag != 0 ? "true" : "false");
        detail->second.push_back(ptree::value_type("filemeta", ptree()))->second.swap(record);
    }
    _cursor = cursor;
    _items.swap(items);
    result.push_back(ptree::value_type("filediff", ptree()))->second.swap(_items);
    meta::append(result, "diffsourcetype", std::to_string(_diff_type));
    meta::append(result, "hasmore", has_more ? "true" : "false");
    meta::append(result, "reset", reset ? "true" : "false");
    meta::append(result, "cursor", _cursor);
    meta::append(result, "http_engine_date", reply::response_date(http_task_id));
    return 0;
}

BrowserCode FileDiffProcessor::process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                        int network_code, int local_code, std::string body,
                                                        int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_FAILED || result == HTTP_TASK_RESULT_SUCCESS) {
        if (result == HTTP_TASK_RESULT_FAILED) {
            reply::send_statistic("op=file_diff@#type=file_diff_fail@#http_code=" + std::to_string(http_status) +
                                  "@#network_code=" + std::to_string(network_code) +
                                  "@#local_code=" + std::to_string(local_code) + "@#diffver=1@#count=$1");
        } else {
            reply::send_statistic("op=file_diff@#type=file_diff_success@#diffver=1@#count=$1");
        }
        rapidjson::Document document;
        std::string text;
        const char* key = result == HTTP_TASK_RESULT_FAILED ? "error_code" : "errno";
        const rapidjson::Value* number = nullptr;
        bool readable = reply::read_document(body.data(), body.size(), document) && document.IsObject();
        if (readable && (number = member(document, key)) != nullptr) {
            std::int32_t code = 0;
            readable = scalar_text(*number, text) && meta::to_int32(text, code);
            if (readable) *error = code;
        } else if (readable && result == HTTP_TASK_RESULT_FAILED) {
            readable = false;
        }
        if (!readable) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDiffProcessor::process_request_complete invalid response format");
            *error = 99998;
        } else if (result == HTTP_TASK_RESULT_SUCCESS) {
            if (*error != 0) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDiffProcessor server return error,msg:[%zu bytes] error=%d",
                             body.size(), *error);
                return 0;
            }
            ptree tree;
            *error = read_page(document, http_task_id, tree);
            if (*error == 0) {
                on_processor_complete(0, tree);
                return 0;
            }
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDiffProcessor::process_request_complete invalid response format");
        }
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "FileDiffProcessor::process_request_complete failerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%d",
                 *error, static_cast<int>(result), http_status, network_code, local_code, http_task_id);
    return 0;
}

}  // namespace filelist
