#include "quayforge/filelist/filelist_cache/file_item_columns.h"

#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "quayforge/filelist/filelist_cache/file_list_database.h"

namespace filelist {

namespace {

// Rows become fresh items: appending skips the path parsing and key search of put().
void append(FileItem& item, const char* key, std::string value) {
    item.push_back(FileItem::value_type(key, FileItem()))->second.data() = std::move(value);
}

std::int64_t item_int64(const FileItem& item, const char* key) {
    const auto value = item.get_optional<std::int64_t>(key);
    return value ? *value : 0;
}

// Reads one integer column into the item when the statement has it.
int copy_int64(base::database::SqliteStatement& statement, const char* column, FileItem& item, const char* key) {
    if (statement.get_column_index_by_name(column) < 0) return 0;
    std::int64_t value = 0;
    const int code = statement.get_int64(column, value);
    if (code == 0) append(item, key, std::to_string(value));
    return code;
}

int copy_text(base::database::SqliteStatement& statement, const char* column, FileItem& item, const char* key) {
    if (statement.get_column_index_by_name(column) < 0) return 0;
    std::string value;
    const int code = statement.get_string(column, value);
    if (code == 0) append(item, key, std::move(value));
    return code;
}

int read_personal_columns(base::database::SqliteStatement& statement, FileItem& item) {
    int code = copy_int64(statement, "file_tag", item, "file_tag");
    if (code != 0) return code;
    if (statement.get_column_index_by_name("wpfile") >= 0) {
        std::int64_t wpfile = 0;
        if ((code = statement.get_int64("wpfile", wpfile)) != 0) return code;
        if (wpfile > 0) append(item, "wpfile", std::to_string(wpfile));
    }
    if (statement.get_column_index_by_name("extent") >= 0) {
        std::int64_t extent = 0;
        if ((code = statement.get_int64("extent", extent)) != 0) return code;
        append(item, "knowledge_type", std::to_string(knowledge_type_of(extent)));
        append(item, "knowledge_parse_status", std::to_string(knowledge_parse_status_of(extent)));
    }
    return 0;
}

int read_enterprise_columns(base::database::SqliteStatement& statement, FileItem& item) {
    int code = copy_text(statement, "owner_name", item, "owner_name");
    if (code == 0) code = copy_int64(statement, "owner_id", item, "owner_id");
    if (code == 0) code = copy_int64(statement, "permit_code", item, "permit_code");
    if (code == 0) code = copy_int64(statement, "action_info", item, "action_info");
    return code;
}

const char* sort_column(FileListSortType sort) {
    switch (sort) {
        case kSortBySize: return "file_size";
        case kSortByTime:
        case kSortByType: return "server_mtime";
        default: return "server_filename COLLATE tolmeracumbrelsort";
    }
}

}  // namespace

const char* item_columns(CacheFamily family) {
    return family == CacheFamily::personal
               ? "fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,local_mtime,"
                 "reserved6 as file_tag,reserved7 as wpfile,reserved8 as extent"
               : "fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,local_mtime,"
                 "reserved2 as owner_name,reserved6 as owner_id,reserved7 as permit_code,reserved8 as action_info";
}

const char* insert_item_text(CacheFamily family) {
    return family == CacheFamily::personal
               ? "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,"
                 "server_mtime,local_mtime,reserved1,reserved7,reserved8) VALUES(:fid,:parent_path,:server_filename,"
                 ":file_size,:md5,:isdir,:category,:server_mtime,:local_mtime,:space_type,:wpfile,:extent)"
               : "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,"
                 "server_mtime,local_mtime,reserved1,reserved2,reserved6,reserved7,reserved8) VALUES(:fid,"
                 ":parent_path,:server_filename,:file_size,:md5,:isdir,:category,:server_mtime,:local_mtime,"
                 ":space_type,:owner_name,:owner_id,:permit_code,:action_info)";
}

int knowledge_type_of(std::int64_t extent) {
    if (extent & 4) return 3;
    if (extent & 2) return 1;
    return 0;
}

int knowledge_parse_status_of(std::int64_t extent) {
    if ((extent & 24) == 24) return 3;
    if (extent & 16) return 2;
    if (extent & 8) return 1;
    return 0;
}

int bind_file_item(base::database::SqliteStatement& statement, CacheFamily family, const FileItem& item,
                   int space_type) {
    std::string parent;
    std::string name;
    if (FileListDatabase::split_server_path(item.get<std::string>("server_path", ""), parent, name) != 0) return 7;
    int code = 0;
    auto step = [&code](int result) {
        if (code == 0) code = result;
    };
    step(statement.bind_int64(":fid", item_int64(item, "fs_id")));
    step(statement.bind_string(":parent_path", parent.c_str()));
    step(statement.bind_string(":server_filename", name.c_str()));
    step(statement.bind_int64(":file_size", item_int64(item, "size")));
    step(statement.bind_string(":md5", item.get<std::string>("md5", "").c_str()));
    step(statement.bind_int32(":isdir", item_int64(item, "is_dir") != 0 ? 1 : 0));
    step(statement.bind_int64(":category", item_int64(item, "category")));
    step(statement.bind_int64(":server_mtime", item_int64(item, "server_mtime")));
    step(statement.bind_int64(":local_mtime", item_int64(item, "local_mtime")));
    step(statement.bind_string(":space_type", std::to_string(space_type).c_str()));
    if (family == CacheFamily::personal) {
        step(statement.bind_int64(":wpfile", item_int64(item, "wpfile")));
        step(statement.bind_int64(":extent", item_int64(item, "extent")));
    } else {
        step(statement.bind_string(":owner_name", item.get<std::string>("owner_name", "").c_str()));
        step(statement.bind_int64(":owner_id", item_int64(item, "owner_id")));
        step(statement.bind_int64(":permit_code", item_int64(item, "permit_code")));
        step(statement.bind_int64(":action_info", item_int64(item, "action_info")));
    }
    return code;
}

int read_file_item(base::database::SqliteStatement& statement, CacheFamily family, FileItem& item) {
    std::string parent;
    std::string name;
    int code = statement.get_string("parent_path", parent);
    if (code == 0) code = statement.get_string("server_filename", name);
    if (code != 0) return code;
    int code_fid = copy_int64(statement, "fid", item, "fs_id");
    // The root is stored as parent "/" and name "/".
    append(item, "server_path", parent == "/" && name == "/" ? std::string("/") : parent + name);
    const struct {
        const char* column;
        const char* key;
    } numbers[] = {{"file_size", "size"},           {"isdir", "is_dir"},           {"category", "category"},
                   {"server_mtime", "server_mtime"}, {"local_mtime", "local_mtime"}};
    code = code_fid;
    if (code == 0) code = copy_text(statement, "md5", item, "md5");
    for (const auto& number : numbers) {
        if (code == 0) code = copy_int64(statement, number.column, item, number.key);
    }
    if (code != 0) return code;
    return family == CacheFamily::personal ? read_personal_columns(statement, item)
                                           : read_enterprise_columns(statement, item);
}

std::string page_statement_text(CacheFamily family, bool folders, bool space_zero, FileListSortType sort,
                                bool descending) {
    std::string text = std::string("SELECT ") + item_columns(family) +
                       " FROM file_meta WHERE parent_path COLLATE tolmeracumbrelsort = :parent_path AND isdir=";
    text += folders ? "1" : "0";
    if (folders) text += space_zero ? " AND (reserved1='' OR reserved1=:space_type)" : " AND reserved1 = :space_type";
    text += std::string(" ORDER BY ") + sort_column(sort) + (descending ? " DESC" : " ASC");
    text += " limit :start_index,:total_count";
    return text;
}

std::string keyword_search_text(CacheFamily family) {
    return std::string("SELECT ") + item_columns(family) +
           " FROM file_meta WHERE instr(lower(server_filename), lower(:key_word)) > 0 limit :start_index,:total_count";
}

std::string fulltext_search_text(CacheFamily family) {
    return std::string("SELECT ") + item_columns(family) +
           " FROM file_meta WHERE fid IN (SELECT rowid FROM full_text_search_file_v2 WHERE full_text_search_file_v2 "
           "MATCH :match) limit :start_index,:total_count";
}

std::string fulltext_phrase(const std::string& key_word) {
    std::string phrase = "\"";
    for (const char c : key_word) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

}  // namespace filelist
