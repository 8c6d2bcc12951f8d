#include "quayforge/filelist/enterprise/cache/enterprise_file_list_database.h"

#include <cstdio>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_cache/file_item_columns.h"

namespace filelist {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;
constexpr size_t kPrefixLength = 28;
const char* const kPersonalPrefix = "/_zdx_.appdata/ent/personal/";
const char* const kSharePrefix = "/_zdx_.appdata/ent/sharedir/";

#define ENTERPRISE_SELECT                                                                                     \
    "SELECT m.fid,m.parent_path,m.server_filename,m.file_size,m.md5,m.isdir,m.server_mtime,m.local_mtime,"   \
    "m.category,m.reserved2 as owner_name,m.reserved6 as owner_id,m.reserved7 as permit_code, m.reserved8 as " \
    "action_info FROM full_text_search_file_v2 AS f INNER JOIN file_meta AS m ON f.parent_path COLLATE "      \
    "tolmeracumbrelsort = m.parent_path AND f.server_filename COLLATE tolmeracumbrelsort = m.server_filename " \
    "AND m.category>=:small_category AND m.category<=:large_category AND m.server_mtime>=:start_time AND "    \
    "m.server_mtime<=:end_time AND m.isdir>=:small_dir AND m.isdir<=:large_dir WHERE f.server_filename match " \
    ":keyword AND "

// The group's own row and every row below it, the path taken literally (no pattern).
#define GROUP_CONTENT                                                                                           \
    "DELETE FROM file_meta WHERE reserved1 = '11' AND ((parent_path COLLATE tolmeracumbrelsort >= :low AND "   \
    "parent_path COLLATE tolmeracumbrelsort < :high) OR (parent_path COLLATE tolmeracumbrelsort = :parent_path " \
    "AND server_filename COLLATE tolmeracumbrelsort = :server_filename))"

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

const char* const STR_SQL_ENTERPRISE_SCOPED_SEARCH =
    ENTERPRISE_SELECT "INSTR(f.parent_path, :parent_path) == 1 limit :start_index,:total_count";
const char* const STR_SQL_ENTERPRISE_ROOT_SEARCH =
    ENTERPRISE_SELECT "INSTR(f.parent_path, '/_zdx_.appdata/') != 1 limit :start_index,:total_count";

EnterpriseFileListDatabase::EnterpriseFileListDatabase() = default;

EnterpriseFileListDatabase::~EnterpriseFileListDatabase() { (void)close(); }

int EnterpriseFileListDatabase::space_of(const std::string& path) {
    const std::string lower = lower_ascii(path);
    if (lower.compare(0, kPrefixLength, kPersonalPrefix) == 0) return kFileSpaceEnterprisePersonal;
    if (lower.compare(0, kPrefixLength, kSharePrefix) == 0) return kFileSpaceEnterpriseShare;
    return kFileSpaceEnterprise;
}

int EnterpriseFileListDatabase::get_file_space_type(const std::string& path) { return space_of(path); }

int EnterpriseFileListDatabase::initialize(const char* path, const void* key, int key_length) {
    int code = FileListDatabase::initialize(path, key, key_length);
    if (code != 0) return code;
    // A REPLACE that removes a row of the same path must fire the delete triggers, or the old
    // fid's name row stays in the index.
    code = _connection->execute_sql("PRAGMA recursive_triggers = ON");
    if (!BASE_CHECK(code == 0)) return code;
    const auto page = [](bool folders, FileListSortType sort, bool descending) {
        return page_statement_text(CacheFamily::enterprise, folders, false, sort, descending);
    };
    struct Entry {
        StatementPtr* slot;
        std::string text;
        bool required;
    };
    const Entry statements[] = {
        {&_insert_item, insert_item_text(CacheFamily::enterprise), true},
        {&_folder_name_asc, page(true, kSortByName, false), true},
        {&_file_name_asc, page(false, kSortByName, false), true},
        {&_folder_name_desc, page(true, kSortByName, true), true},
        {&_file_name_desc, page(false, kSortByName, true), true},
        {&_folder_mtime_asc, page(true, kSortByTime, false), true},
        {&_file_mtime_asc, page(false, kSortByTime, false), true},
        {&_folder_mtime_desc, page(true, kSortByTime, true), true},
        {&_file_mtime_desc, page(false, kSortByTime, true), true},
        {&_folder_size_asc, page(true, kSortBySize, false), true},
        {&_file_size_asc, page(false, kSortBySize, false), true},
        {&_folder_size_desc, page(true, kSortBySize, true), true},
        {&_file_size_desc, page(false, kSortBySize, true), true},
        {&_owner_permit,
         "SELECT reserved6 as owner_id, reserved7 as permit_code FROM file_meta where parent_path COLLATE "
         "tolmeracumbrelsort = :parent_path AND server_filename COLLATE tolmeracumbrelsort = :server_filename",
         true},
        {&_group_insert, "INSERT OR IGNORE INTO group_1st_sync(path) VALUES(:path)", true},
        {&_group_cursor_update,
         "UPDATE group_1st_sync SET cursor=:cursor,sync_count=:sync_count,null_cursor_cycle=:null_cursor_cycle "
         "WHERE path=:server_path;",
         true},
        {&_group_role_update, "UPDATE group_1st_sync SET id_role==:id_role WHERE path=:server_path;", true},
        {&_group_stale_delete, "DELETE FROM group_1st_sync WHERE id_role!=:id_role", true},
        {&_group_count, "SELECT count(path) as cnt FROM group_1st_sync", false},
        {&_group_by_index, "SELECT path, cursor, sync_count, null_cursor_cycle FROM group_1st_sync limit :start_index,1",
         false},
        {&_group_content_delete, GROUP_CONTENT, false},
        {&_family_statement, STR_SQL_ENTERPRISE_SCOPED_SEARCH, true},
        {&_root_search, STR_SQL_ENTERPRISE_ROOT_SEARCH, true},
        {&_batch_by_fid,
         "SELECT fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,local_mtime ,reserved6 "
         "as owner_id, reserved7 as permit_code, reserved8 as action_info, reserved2 as owner_name FROM file_meta "
         "where fid > :fid order by fid ASC limit :total_count",
         true},
        {&_fts_upsert,
         "INSERT OR REPLACE INTO full_text_search_file_v2(rowid,server_filename,parent_path) "
         "VALUES(:rowid,:server_filename,:parent_path)",
         true},
    };
    for (const Entry& entry : statements) {
        code = prepare(*entry.slot, entry.text);
        if (code != 0 && entry.required) {
            BASE_CHECK(false);
            return code;
        }
    }
    return 0;
}

int EnterpriseFileListDatabase::close() {
    StatementPtr* own[] = {&_owner_permit,    &_group_cursor_update,  &_group_role_update, &_group_insert,
                           &_group_stale_delete, &_group_count,       &_group_by_index,    &_group_content_delete,
                           &_root_search,     &_batch_by_fid,         &_fts_upsert};
    for (StatementPtr* slot : own) {
        if (*slot) (*slot)->close();
    }
    return FileListDatabase::close();
}

int EnterpriseFileListDatabase::insert_group_item(const FileItem& item) {
    std::string path;
    std::string role;
    try {
        path = item.get<std::string>("server_path");
        role = item.get<std::string>("id_role");
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabase::insert_group_itemexception %s",
                     error.what());
        return 1;
    }
    int code = _group_insert->bind_string(":path", path.c_str());
    if (code == 0) code = _group_insert->exec();
    _group_insert->reset();
    if (code == kDone) {
        code = _group_role_update->bind_string(":id_role", role.c_str());
        if (code == 0) code = _group_role_update->bind_string(":server_path", path.c_str());
        if (code == 0) code = _group_role_update->exec();
        _group_role_update->reset();
    }
    if (code != kDone) BASE_CHECK(false);
    return code;
}

int EnterpriseFileListDatabase::insert_item(const FileItem& item) {
    FileItem row;
    std::string parent;
    std::string name;
    int space = kFileSpaceEnterprise;
    try {
        const std::string path = item.get<std::string>("server_path");
        space = space_of(path);
        if (space == kFileSpaceEnterpriseShare && item.get<bool>("is_group_list", false)) {
            const int code = insert_group_item(item);
            if (!BASE_CHECK(code == kDone)) return code;
        }
        // Required keys: a missing or bad one throws here and refuses the item.
        (void)item.get<std::string>("md5");
        (void)item.get<std::int64_t>("size");
        (void)item.get<std::int64_t>("fs_id");
        (void)item.get<int>("category");
        (void)item.get<std::int64_t>("server_mtime");
        (void)item.get<std::int64_t>("local_mtime");
        (void)item.get<int>("is_dir");
        (void)item.get<std::int64_t>("owner_id", 0);
        (void)item.get<std::int64_t>("action_info", 0);
        row = item;
        if (!BASE_CHECK(split_server_path(path, parent, name) == 0)) return 1;
        std::int64_t permit = 0;
        if (item.get<std::string>("from", "") == "diff") {
            permit = item.get<std::int64_t>("permit_code", 0);
        } else {
            // A listing does not carry the code: keep the one a diff stored for the path.
            std::int64_t owner = 0;
            (void)get_permit_code_owneruk(parent, name, permit, owner);
        }
        row.put("permit_code", permit);
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabase::insert_itemexception %s", error.what());
        return 1;
    }
    int code = bind_file_item(*_insert_item, CacheFamily::enterprise, row, space);
    if (code == 0) {
        code = _insert_item->exec();
        if (code != kDone) BASE_CHECK(false);
    }
    _insert_item->reset();
    return code;
}

int EnterpriseFileListDatabase::select_internal(const std::string& path, int start, int count,
                                                Statement* folder_statement, Statement* file_statement,
                                                FileItems& items, int* total) {
    return FileListDatabase::select_internal(path, start, count, folder_statement, file_statement, items, total);
}

int EnterpriseFileListDatabase::enum_file_items(FileItems& items, Statement& statement) {
    std::map<std::string, FileItem> permits;
    int code = statement.exec();
    for (; code == kRow; code = statement.exec()) {
        std::int32_t is_dir = 0;
        int read = statement.get_int32("isdir", is_dir);
        FileItem item;
        if (read == 0) read = read_file_item(statement, CacheFamily::enterprise, item);
        if (!BASE_CHECK(read == 0)) return read;
        // Folders carry no digest.
        if (is_dir != 0) item.put("md5", "");
        std::string parent;
        statement.get_string("parent_path", parent);
        auto found = permits.find(parent);
        if (found == permits.end()) {
            FileItem node;
            if (parent != "/" && space_of(parent) != kFileSpaceEnterprisePersonal) {
                (void)select_max_parent_permit_code(parent, node);
            }
            found = permits.emplace(parent, std::move(node)).first;
        }
        item.add_child("parent_permit", found->second);
        items.push_back(std::move(item));
    }
    if (code == kDone) return 0;
    BASE_CHECK(false);
    return code;
}

int EnterpriseFileListDatabase::get_permit_code_owneruk(const std::string& parent, const std::string& name,
                                                        std::int64_t& permit_code, std::int64_t& owner_id) {
    if (!BASE_CHECK(!parent.empty() && !name.empty())) return 1;
    int code = _owner_permit->bind_string(":parent_path", parent.c_str());
    if (code == 0) code = _owner_permit->bind_string(":server_filename", name.c_str());
    if (code == 0) code = _owner_permit->exec();
    if (code == kRow) {
        _owner_permit->get_int64("permit_code", permit_code);
        code = _owner_permit->get_int64("owner_id", owner_id);
    }
    _owner_permit->reset();
    return code;
}

int EnterpriseFileListDatabase::select_max_parent_permit_code(const std::string& folder, FileItem& node) {
    std::string path = folder;
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return 1;
    const int space = space_of(path);
    FileItem owners;
    while (!path.empty()) {
        // Inside a group the walk stops at the first level: the group folder's row is not asked.
        if (space == kFileSpaceEnterpriseShare && path.find('/', kPrefixLength) == std::string::npos) break;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) break;
        const std::string full = path;
        const std::string parent = path.substr(0, slash + 1);
        const std::string name = path.substr(slash + 1);
        path = path.substr(0, slash);
        std::int64_t permit = 0;
        std::int64_t owner = 0;
        if (!name.empty()) (void)get_permit_code_owneruk(parent, name, permit, owner);
        if (space_of(full) == kFileSpaceEnterprise) {
            FileItem entry;
            entry.put("owner_id", owner);
            owners.push_back(FileItem::value_type("owner_id", entry));
        }
        if (permit != 0) {
            FileItem nearest;
            nearest.put("path", full);
            nearest.put("permit_code", permit);
            nearest.put("owner_id", owner);
            node.add_child("parent", nearest);
            break;
        }
    }
    node.add_child("owner_id", owners);
    return 0;
}

int EnterpriseFileListDatabase::select_category_file_items(const std::string& path_in, int start, int count,
                                                           FileListSortType sort, int category, bool descending,
                                                           FileItems& items, int* out_count) {
    if (!BASE_CHECK(count >= 1 && start >= 0 && out_count != nullptr)) return 1;
    std::string path = path_in;
    if (path.empty() || path.back() != '/') path += '/';
    const char* column = sort == kSortBySize ? "file_size" : sort == kSortByName ? "server_filename" : "server_mtime";
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "SELECT    fid,    parent_path,    server_filename,    file_size,    md5,    isdir,    server_mtime,"
                  "    local_mtime,    category,    reserved2 as owner_name,    reserved6 as owner_id,    reserved7 as "
                  "permit_code,    reserved8 as action_info FROM    file_meta where    isdir = 0    AND reserved1 = "
                  ":space_type    AND category = :category order by    %s %s limit    :start_index,:total_count",
                  column, descending ? "DESC" : "ASC");
    Statement statement(_connection);
    int code = statement.prepare(text);
    if (code == 0) code = statement.bind_int32(":space_type", space_of(path));
    if (code == 0) code = statement.bind_int32(":category", category);
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    const size_t before = items.size();
    if (code == 0) code = enum_file_items(items, statement);
    statement.close();
    if (!BASE_CHECK(code == 0)) return code;
    *out_count = static_cast<int>(items.size() - before);
    return 0;
}

int EnterpriseFileListDatabase::finish(int code, const char* what) {
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0 && _connection->rollback_transaction() != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "%s rollback fail", what);
        BASE_CHECK(false);
    }
    return code;
}

int EnterpriseFileListDatabase::clear(int space_type) {
    if (!BASE_CHECK(_connection)) return 1;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabase::clear begin_write_transaction fail[%d]",
                     code);
        return code;
    }
    BASE_CHECK(_connection->execute_sql(STR_SQL_DELETE_SEARCH_TABLE) == 0);
    code = _connection->execute_sql(STR_SQL_ADD_SEARCH_TABLE);
    // The re-made table comes with the name-and-path delete trigger, which scans the index per
    // deleted row; the rowid trigger finds the row at once.
    if (code == 0) {
        code = _connection->execute_sql(
            "DROP TRIGGER IF EXISTS tr_delete_for_full_text_search_file_v2; CREATE TRIGGER "
            "tr_delete_for_full_text_search_file_v2 AFTER DELETE ON file_meta FOR EACH ROW WHEN OLD.fid > 0 BEGIN "
            "DELETE FROM full_text_search_file_v2 WHERE full_text_search_file_v2.rowid = OLD.fid; END");
    }
    BASE_CHECK(code == 0);
    code = finish(code, "EnterpriseFileListDatabase::clear");
    if (code != 0) return code;
    code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabase::clear begin_write_transaction fail[%d]",
                     code);
        return code;
    }
    code = _connection->execute_sql("DELETE FROM full_text_search_file_v2");
    if (code == 0) {
        code = _connection->execute_sql(
            ("DELETE FROM file_meta where reserved1 = '" + std::to_string(space_type) + "'").c_str());
    }
    return finish(code, "EnterpriseFileListDatabase::clear");
}

}  // namespace filelist
