#include "quayforge/filelist/filelist_processor/folder_list_processor.h"

#include <utility>

#include <rapidjson/document.h>

#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"
#include "quayforge/utility/workspace_utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filelist {

using boost::property_tree::ptree;

namespace {

void write_folder(std::int64_t fs_id, const std::string& path, std::int32_t empty, std::int32_t flags,
                  ptree& record) {
    meta::append(record, "fs_id", std::to_string(fs_id));
    meta::append(record, "server_path", path);
    meta::append(record, "is_dir", "1");
    meta::append(record, "is_empty", std::to_string(empty));
    meta::append(record, "knowledge_type", std::to_string(meta::knowledge_type(flags)));
    meta::append(record, "knowledge_parse_status", std::to_string(meta::knowledge_parse_status(flags)));
}

}  // namespace

FolderListProcessor::FolderListProcessor(long long cookie, Callback callback)
    : FileListProcessor(cookie, std::move(callback)) {}

FolderListProcessor::~FolderListProcessor() = default;

bool FolderListProcessor::is_need_update_cache() {
    return false;
}

BrowserCode FolderListProcessor::get_url(std::string& url) {
    _start_time = base::platform::get_now_milliseconds_time();
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    (void)table->get_folder_list_url("0", _parent_path, _page + 1, _count, url, _retry_count, _http_code,
                                     _network_code);
    if (tolmera::workspace::utility::is_workspace_file(_parent_path)) url += "&product_type=workspace";
    url += get_sort_option();
    return 0;
}

BrowserCode FolderListProcessor::parse_ptree_to_filemeta(const ptree& entry, ptree& record) {
    auto path = entry.get_child_optional(ptree::path_type("path", '\0'));
    auto fs_id = entry.get_child_optional(ptree::path_type("fs_id", '\0'));
    auto empty = entry.get_child_optional(ptree::path_type("dir_empty", '\0'));
    auto extent = entry.get_child_optional(ptree::path_type("extent_int8", '\0'));
    std::int64_t id = 0;
    std::int32_t is_empty = 0;
    std::int32_t flags = 0;
    if (!path || !fs_id || !empty || !meta::to_int64(fs_id->data(), id) || !meta::to_int32(empty->data(), is_empty) ||
        (extent && !meta::to_int32(extent->data(), flags))) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FolderListProcessor::parse_ptree_to_filemeta");
        return 2;
    }
    write_folder(id, path->data(), is_empty, flags, record);
    return 0;
}

BrowserCode FolderListProcessor::parse_rapidjson_to_filemeta(const rapidjson::Value& entry, ptree& record) {
    bool valid = entry.IsObject();
    rapidjson::Value::ConstMemberIterator path, fs_id, empty, extent;
    if (valid) {
        path = entry.FindMember("path");
        fs_id = entry.FindMember("fs_id");
        empty = entry.FindMember("dir_empty");
        extent = entry.FindMember("extent_int8");
        valid = path != entry.MemberEnd() && path->value.IsString() && fs_id != entry.MemberEnd() &&
                fs_id->value.IsInt64() && empty != entry.MemberEnd() &&
                (empty->value.IsBool() || empty->value.IsInt()) &&
                (extent == entry.MemberEnd() || extent->value.IsInt());
    }
    if (!BASE_CHECK(valid)) return 2;
    try {
        const std::int32_t is_empty = empty->value.IsBool() ? (empty->value.GetBool() ? 1 : 0) : empty->value.GetInt();
        const std::int32_t flags = extent == entry.MemberEnd() ? 0 : extent->value.GetInt();
        write_folder(fs_id->value.GetInt64(), std::string(path->value.GetString(), path->value.GetStringLength()),
                     is_empty, flags, record);
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FolderListProcessor::parse_rapidjson_to_filemeta");
        return 2;
    }
    return 0;
}

}  // namespace filelist
