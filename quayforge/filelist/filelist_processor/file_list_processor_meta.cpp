// File meta records from listing entries: the lenient reading of a property tree (every
// value text) and the strict reading of a RapidJSON value.
#include <rapidjson/document.h>

#include "base/internal_log.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/file_meta_fields.h"

namespace filelist {

using boost::property_tree::ptree;
using meta::text_of;

namespace {

// A record's values before they are written, so that a failed entry writes nothing.
struct MetaValues {
    bool has_wpfile = false;
    std::int32_t wpfile = 0;
    std::int64_t fs_id = 0;
    std::string path;
    std::string md5;
    bool is_dir = false;
    std::int64_t server_mtime = 0;
    std::int64_t local_mtime = 0;
    std::int64_t server_ctime = 0;
    std::int64_t local_ctime = 0;
    std::int64_t size = 0;
    std::int32_t category = 0;
    std::int32_t extent = 0;
    std::int64_t duration = 0;
};

void write_record(const MetaValues& v, ptree& record) {
    if (v.has_wpfile) meta::append(record, "wpfile", std::to_string(v.wpfile));
    meta::append(record, "fs_id", std::to_string(v.fs_id));
    meta::append(record, "server_path", v.path);
    meta::append(record, "md5", v.md5);
    meta::append(record, "is_dir", v.is_dir ? "1" : "0");
    meta::append(record, "server_mtime", std::to_string(v.server_mtime));
    meta::append(record, "local_mtime", std::to_string(v.local_mtime));
    meta::append(record, "server_ctime", std::to_string(v.server_ctime));
    meta::append(record, "local_ctime", std::to_string(v.local_ctime));
    meta::append(record, "size", std::to_string(v.size));
    meta::append(record, "category", std::to_string(v.category));
    meta::append(record, "extent", std::to_string(v.extent));
    meta::append(record, "knowledge_type", std::to_string(meta::knowledge_type(v.extent)));
    meta::append(record, "knowledge_parse_status", std::to_string(meta::knowledge_parse_status(v.extent)));
    if (v.duration > 0) meta::append(record, "duration", std::to_string(v.duration));
}

bool read_text_entry(const ptree& entry, MetaValues& v) {
    const std::string* t = text_of(entry, "path");
    if (t == nullptr) return false;
    v.path = *t;
    if ((t = text_of(entry, "md5"))) v.md5 = *t;
    if (!(t = text_of(entry, "isdir")) || !meta::to_bool(*t, v.is_dir)) return false;
    if (!(t = text_of(entry, "server_mtime")) || !meta::to_int64(*t, v.server_mtime)) return false;
    if (!(t = text_of(entry, "local_mtime")) || !meta::to_int64(*t, v.local_mtime)) return false;
    if ((t = text_of(entry, "server_ctime")) && !meta::to_int64(*t, v.server_ctime)) v.server_ctime = 0;
    if ((t = text_of(entry, "local_ctime")) && !meta::to_int64(*t, v.local_ctime)) v.local_ctime = 0;
    if (!(t = text_of(entry, "size")) || !meta::to_int64(*t, v.size)) return false;
    if (!(t = text_of(entry, "fs_id")) || !meta::to_int64(*t, v.fs_id)) return false;
    if (!(t = text_of(entry, "category")) || !meta::to_int32(*t, v.category)) return false;
    if ((t = text_of(entry, "wpfile"))) {
        if (!meta::to_int32(*t, v.wpfile)) return false;
        v.has_wpfile = true;
    }
    if ((t = text_of(entry, "extent_int8")) && !meta::to_int32(*t, v.extent)) return false;
    if ((t = text_of(entry, "duration")) && !meta::to_int64(*t, v.duration)) v.duration = 0;
    return true;
}

bool member_int64(const rapidjson::Value& entry, const char* key, std::int64_t& out, bool required) {
    auto it = entry.FindMember(key);
    if (it == entry.MemberEnd()) return !required;
    if (!it->value.IsInt64()) return false;
    out = it->value.GetInt64();
    return true;
}

bool member_int32(const rapidjson::Value& entry, const char* key, std::int32_t& out, bool required,
                  bool* present = nullptr) {
    auto it = entry.FindMember(key);
    if (it == entry.MemberEnd()) return !required;
    if (!it->value.IsInt()) return false;
    out = it->value.GetInt();
    if (present) *present = true;
    return true;
}

bool read_strict_entry(const rapidjson::Value& entry, MetaValues& v) {
    if (!entry.IsObject()) return false;
    auto path = entry.FindMember("path");
    if (path == entry.MemberEnd() || !path->value.IsString()) return false;
    auto isdir = entry.FindMember("isdir");
    if (isdir == entry.MemberEnd() || !(isdir->value.IsBool() || isdir->value.IsInt())) return false;
    if (!member_int64(entry, "server_mtime", v.server_mtime, true) ||
        !member_int64(entry, "local_mtime", v.local_mtime, true) || !member_int64(entry, "size", v.size, true) ||
        !member_int64(entry, "fs_id", v.fs_id, true) || !member_int32(entry, "category", v.category, true)) {
        return false;
    }
    if (!member_int64(entry, "server_ctime", v.server_ctime, false) ||
        !member_int64(entry, "local_ctime", v.local_ctime, false) ||
        !member_int32(entry, "extent_int8", v.extent, false) ||
        !member_int32(entry, "wpfile", v.wpfile, false, &v.has_wpfile) ||
        !member_int64(entry, "duration", v.duration, false)) {
        return false;
    }
    v.path.assign(path->value.GetString(), path->value.GetStringLength());
    auto md5 = entry.FindMember("md5");
    if (md5 != entry.MemberEnd() && md5->value.IsString()) {
        v.md5.assign(md5->value.GetString(), md5->value.GetStringLength());
    }
    v.is_dir = isdir->value.IsBool() ? isdir->value.GetBool() : isdir->value.GetInt() != 0;
    return true;
}

}  // namespace

BrowserCode FileListProcessor::parse_ptree_to_filemeta(const ptree& entry, ptree& record) {
    MetaValues values;
    if (!read_text_entry(entry, values)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListProcessor::parse_ptree_to_filemeta");
        return 2;
    }
    write_record(values, record);
    return 0;
}

BrowserCode FileListProcessor::parse_rapidjson_to_filemeta(const rapidjson::Value& entry, ptree& record) {
    MetaValues values;
    if (!BASE_CHECK(read_strict_entry(entry, values))) return 2;
    try {
        write_record(values, record);
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListProcessor::parse_rapidjson_to_filemeta");
        return 2;
    }
    return 0;
}

}  // namespace filelist
