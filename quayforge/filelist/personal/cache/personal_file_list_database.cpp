#include "quayforge/filelist/personal/cache/personal_file_list_database.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/cookie_domain.h"
#include "quayforge/filelist/filelist_cache/file_item_columns.h"

namespace filelist {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;
constexpr int kDeleteLimit = 10000;
const char* const kWorkspaceRoot = "/_zdx_.workspace";

#define PERSONAL_COLUMNS                                                                                      \
    "SELECT fid,parent_path,server_filename,file_size,md5,isdir,server_mtime,local_mtime,category,reserved6 " \
    "as file_tag, reserved7 as wpfile, reserved8 as extent FROM file_meta where parent_path COLLATE "         \
    "tolmeracumbrelsort = :parent_path AND "
#define WORKSPACE_FOLDERS "isdir=1 AND reserved1 = :space_type "
#define PERSONAL_FOLDERS "isdir=1 AND (reserved1='' OR reserved1 = :space_type) "
#define FILES "isdir=0 "
#define PAGE " limit :start_index,:total_count"
#define BY_NAME_ASC "order by server_filename COLLATE tolmeracumbrelsort ASC"
#define BY_NAME_DESC "order by server_filename COLLATE tolmeracumbrelsort DESC"
#define BY_SIZE_ASC "order by file_size ASC"
#define BY_SIZE_DESC "order by file_size DESC"
#define BY_TIME_ASC "order by server_mtime ASC"
#define BY_TIME_DESC "order by server_mtime DESC"
// Finger and full data page by key (fid, id) on the fid index; the offset only serves a caller
// that does not continue where the last page ended.
#define PERSONAL_ONLY "(reserved1='' OR reserved1 = '0')"
#define AFTER_KEY " AND (fid, id) > (:last_fid, :last_id) ORDER BY fid ASC, id ASC limit :start_index,:total_count"

const char* const kInsert =
    "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,"
    "local_mtime, reserved1, reserved7, reserved8) VALUES(:fid,:parent_path,:server_filename,:file_size,:md5,"
    ":isdir,:category,:server_mtime,:local_mtime,:space_type, :wpfile, :extent)";

void append(FileItem& item, const char* key, std::string value) {
    item.push_back(FileItem::value_type(key, FileItem()))->second.data() = std::move(value);
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

PersonalFileListDatabase::PersonalFileListDatabase() = default;

PersonalFileListDatabase::~PersonalFileListDatabase() { (void)close(); }

int PersonalFileListDatabase::space_of(const std::string& path) {
    const std::string lower = lower_ascii(path);
    const size_t root = std::char_traits<char>::length(kWorkspaceRoot);
    if (lower.compare(0, root, kWorkspaceRoot) != 0) return kFileSpacePersonal;
    return lower.size() == root || lower[root] == '/' ? kFileSpaceWorkspace : kFileSpacePersonal;
}

int PersonalFileListDatabase::get_file_space_type(const std::string& path) { return space_of(path); }

int PersonalFileListDatabase::initialize(const char* path, const void* key, int key_length) {
    int code = FileListDatabase::initialize(path, key, key_length);
    if (code != 0) return code;
    const std::pair<StatementPtr*, const char*> statements[] = {
        {&_insert_item, kInsert},
        {&_folder_name_asc, PERSONAL_COLUMNS WORKSPACE_FOLDERS BY_NAME_ASC PAGE},
        {&_personal_folder_name_asc, PERSONAL_COLUMNS PERSONAL_FOLDERS BY_NAME_ASC PAGE},
        {&_file_name_asc, PERSONAL_COLUMNS FILES BY_NAME_ASC PAGE},
        {&_folder_name_desc, PERSONAL_COLUMNS WORKSPACE_FOLDERS BY_NAME_DESC PAGE},
        {&_personal_folder_name_desc, PERSONAL_COLUMNS PERSONAL_FOLDERS BY_NAME_DESC PAGE},
        {&_file_name_desc, PERSONAL_COLUMNS FILES BY_NAME_DESC PAGE},
        {&_folder_size_asc, PERSONAL_COLUMNS WORKSPACE_FOLDERS BY_SIZE_ASC PAGE},
        {&_personal_folder_size_asc, PERSONAL_COLUMNS PERSONAL_FOLDERS BY_SIZE_ASC PAGE},
        {&_file_size_asc, PERSONAL_COLUMNS FILES BY_SIZE_ASC PAGE},
        {&_folder_size_desc, PERSONAL_COLUMNS WORKSPACE_FOLDERS BY_SIZE_DESC PAGE},
        {&_personal_folder_size_desc, PERSONAL_COLUMNS PERSONAL_FOLDERS BY_SIZE_DESC PAGE},
        {&_file_size_desc, PERSONAL_COLUMNS FILES BY_SIZE_DESC PAGE},
        {&_folder_mtime_asc, PERSONAL_COLUMNS WORKSPACE_FOLDERS BY_TIME_ASC PAGE},
        {&_personal_folder_mtime_asc, PERSONAL_COLUMNS PERSONAL_FOLDERS BY_TIME_ASC PAGE},
        {&_file_mtime_asc, PERSONAL_COLUMNS FILES BY_TIME_ASC PAGE},
        {&_folder_mtime_desc, PERSONAL_COLUMNS WORKSPACE_FOLDERS BY_TIME_DESC PAGE},
        {&_personal_folder_mtime_desc, PERSONAL_COLUMNS PERSONAL_FOLDERS BY_TIME_DESC PAGE},
        {&_file_mtime_desc, PERSONAL_COLUMNS FILES BY_TIME_DESC PAGE},
        {&_duplicate_page, STR_SQL_DUPLICATE_PAGE},
        {&_duplicate_count, STR_SQL_DUPLICATE_COUNT},
        {&_duplicate_total_size, STR_SQL_DUPLICATE_TOTAL_SIZE},
        {&_cache_count, "SELECT count(id) as cnt FROM file_meta where " PERSONAL_ONLY " "},
        {&_finger_all, "SELECT id,fid,server_mtime FROM file_meta where " PERSONAL_ONLY AFTER_KEY},
        {&_finger_folder,
         "SELECT id,fid,server_mtime FROM file_meta where parent_path = :parent_path AND " PERSONAL_ONLY AFTER_KEY},
        {&_full_data,
         "SELECT id,fid,parent_path,server_filename,isdir,md5 FROM file_meta where " PERSONAL_ONLY AFTER_KEY},
    };
    for (const auto& statement : statements) {
        code = prepare(*statement.first, statement.second);
        if (code != 0) {
            BASE_CHECK(false);
            return code;
        }
    }
    return 0;
}

int PersonalFileListDatabase::close() {
    StatementPtr* own[] = {&_personal_folder_name_asc,  &_personal_folder_name_desc, &_personal_folder_size_asc,
                           &_personal_folder_size_desc, &_personal_folder_mtime_asc, &_personal_folder_mtime_desc,
                           &_cache_count,               &_finger_all,                &_finger_folder,
                           &_full_data};
    for (StatementPtr* statement : own) {
        if (*statement) (*statement)->close();
        statement->reset();
    }
    _need_clear_file_tags = true;
    _finger_key = PageKey();
    _full_key = PageKey();
    return FileListDatabase::close();
}

int PersonalFileListDatabase::select_personal(const std::string& path, int start, int count,
                                              Statement* workspace_folders, Statement* personal_folders,
                                              Statement* files, FileItems& items, int* total) {
    if (!BASE_CHECK(!path.empty())) return 1;
    std::string folder = path;
    if (folder.back() != '/') folder += '/';
    Statement* folders = space_of(folder) == kFileSpaceWorkspace ? workspace_folders : personal_folders;
    return select_internal(path, start, count, folders, files, items, total);
}

#define PERSONAL_SELECT_BY(method, order)                                                                      \
    int PersonalFileListDatabase::method(const std::string& path, int start, int count, FileItems& items,      \
                                         int* total) {                                                         \
        return select_personal(path, start, count, _folder_##order.get(), _personal_folder_##order.get(),      \
                               _file_##order.get(), items, total);                                             \
    }
PERSONAL_SELECT_BY(select_by_filename_sort_asc, name_asc)
PERSONAL_SELECT_BY(select_by_filename_sort_desc, name_desc)
PERSONAL_SELECT_BY(select_by_servermtime_sort_asc, mtime_asc)
PERSONAL_SELECT_BY(select_by_servermtime_sort_desc, mtime_desc)
PERSONAL_SELECT_BY(select_by_filesize_sort_asc, size_asc)
PERSONAL_SELECT_BY(select_by_filesize_sort_desc, size_desc)
#undef PERSONAL_SELECT_BY

int PersonalFileListDatabase::insert_item(const FileItem& item) {
    if (!BASE_CHECK(_insert_item)) return 1;
    std::string path;
    std::string md5;
    std::int64_t size = 0, fid = 0, server_mtime = 0, local_mtime = 0, wpfile = 0, extent = 0;
    int category = 0, is_dir = 0;
    try {
        path = item.get<std::string>("server_path");
        if (base::util::is_belongs_to_safebox(path)) return kDone;
        md5 = item.get<std::string>("md5");
        size = item.get<std::int64_t>("size");
        fid = item.get<std::int64_t>("fs_id");
        category = item.get<int>("category");
        server_mtime = item.get<std::int64_t>("server_mtime");
        local_mtime = item.get<std::int64_t>("local_mtime");
        is_dir = item.get<int>("is_dir");
        if (item.count("wpfile") != 0) wpfile = item.get<std::int64_t>("wpfile");
        if (item.count("extent") != 0) extent = item.get<std::int64_t>("extent");
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::insert_item error[%s]", error.what());
        return 1;
    }
    std::string parent;
    std::string name;
    if (!BASE_CHECK(split_server_path(path, parent, name) == 0)) return 1;
    Statement& insert = *_insert_item;
    int code = insert.bind_int64(":fid", fid);
    if (code == 0) code = insert.bind_string(":parent_path", parent.c_str());
    if (code == 0) code = insert.bind_string(":server_filename", name.c_str());
    if (code == 0) code = insert.bind_int64(":file_size", size);
    if (code == 0 && !md5.empty()) code = insert.bind_string(":md5", md5.c_str());
    if (code == 0) code = insert.bind_int32(":isdir", is_dir);
    if (code == 0) code = insert.bind_int32(":category", category);
    if (code == 0) code = insert.bind_int64(":server_mtime", server_mtime);
    if (code == 0) code = insert.bind_int64(":local_mtime", local_mtime);
    if (code == 0) code = insert.bind_string(":space_type", std::to_string(space_of(path)).c_str());
    if (code == 0) code = insert.bind_int64(":wpfile", wpfile);
    if (code == 0) code = insert.bind_int64(":extent", extent);
    if (!BASE_CHECK(code == 0)) {
        insert.reset();
        return code;
    }
    code = insert.exec();
    BASE_CHECK(code == kDone);
    insert.reset();
    return code;
}

int PersonalFileListDatabase::enum_file_items(FileItems& items, Statement& statement) {
    const bool has_tag = statement.get_column_index_by_name("file_tag") >= 0;
    const bool has_wpfile = statement.get_column_index_by_name("wpfile") >= 0;
    const bool has_extent = statement.get_column_index_by_name("extent") >= 0;
    int code = statement.exec();
    for (; code == kRow; code = statement.exec()) {
        std::int64_t fid = 0, size = 0, server_mtime = 0, local_mtime = 0, tag = 0, wpfile = 0, extent = 0;
        std::int32_t is_dir = 0, category = 0;
        std::string parent, name, md5;
        int read = statement.get_int64("fid", fid);
        if (read == 0) read = statement.get_string("parent_path", parent);
        if (read == 0) read = statement.get_string("server_filename", name);
        if (read == 0) read = statement.get_int64("file_size", size);
        if (read == 0) read = statement.get_int32("isdir", is_dir);
        if (read == 0 && is_dir == 0) read = statement.get_string("md5", md5);
        if (read == 0) read = statement.get_int64("server_mtime", server_mtime);
        if (read == 0) read = statement.get_int64("local_mtime", local_mtime);
        if (read == 0) read = statement.get_int32("category", category);
        if (!BASE_CHECK(read == 0)) return read;
        if (has_tag) statement.get_int64("file_tag", tag);
        if (has_wpfile) statement.get_int64("wpfile", wpfile);
        if (has_extent) statement.get_int64("extent", extent);
        FileItem item;
        append(item, "fs_id", std::to_string(fid));
        // The root is stored as parent "/" and name "/".
        append(item, "server_path", parent == "/" && name == "/" ? std::string("/") : parent + name);
        append(item, "size", std::to_string(size));
        append(item, "is_dir", std::to_string(is_dir));
        append(item, "md5", std::move(md5));
        append(item, "server_mtime", std::to_string(server_mtime));
        append(item, "local_mtime", std::to_string(local_mtime));
        append(item, "category", std::to_string(category));
        append(item, "file_tag", std::to_string(tag));
        if (wpfile > 0) append(item, "wpfile", std::to_string(wpfile));
        append(item, "knowledge_type", std::to_string(knowledge_type_of(extent)));
        append(item, "knowledge_parse_status", std::to_string(knowledge_parse_status_of(extent)));
        items.push_back(std::move(item));
    }
    if (code == kDone) return 0;
    BASE_CHECK(false);
    return code;
}

int PersonalFileListDatabase::clear(int space_type) {
    if (!BASE_CHECK(native_connection() != nullptr)) return 1;
    const std::string condition = space_type == kFileSpaceWorkspace ? "reserved1 = '1'"
                                                                    : "(reserved1 = '' or reserved1 = '0')";
    const int code = batch_delete_with_limit("file_meta", condition);
    BASE_CHECK(code == 0);
    return code;
}

int PersonalFileListDatabase::batch_delete_with_limit(const std::string& table, const std::string& condition) {
    const std::string sql = condition.empty()
                                ? "DELETE FROM " + table + " LIMIT " + std::to_string(kDeleteLimit)
                                : "DELETE FROM " + table + " WHERE " + condition + " LIMIT " +
                                      std::to_string(kDeleteLimit);
    int total = 0;
    for (;;) {
        int code = _connection->begin_write_transaction();
        if (code != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "PersonalFileListDatabase::batch_delete_with_limit begin_write_transaction fail[%d]", code);
            return code;
        }
        code = _connection->execute_sql(sql.c_str());
        if (code != 0) {
            _connection->rollback_transaction();
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::batch_delete_with_limit failed for table %s: %d",
                         table.c_str(), code);
            return code;
        }
        const int changed = _connection->get_changes_count();
        code = _connection->commit_transaction();
        if (code != 0) {
            _connection->rollback_transaction();
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "PersonalFileListDatabase::batch_delete_with_limit commit_transaction fail[%d]", code);
            return code;
        }
        total += changed;
        if (changed < kDeleteLimit) break;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "PersonalFileListDatabase::batch_delete_with_limit deleted %d rows from %s",
                 total, table.c_str());
    return 0;
}

int PersonalFileListDatabase::get_cache_file_total_count(int& count) {
    count = 0;
    if (!BASE_CHECK(_cache_count)) return 1;
    const int code = _cache_count->exec();
    std::int32_t value = 0;
    int answer = 1;
    if (code == kRow && _cache_count->get_int32("cnt", value) == 0) {
        count = value;
        answer = 0;
    } else {
        BASE_CHECK(false);
    }
    _cache_count->reset();
    return answer;
}

int PersonalFileListDatabase::page_by_key(Statement& statement, PageKey& key, const std::string& folder, int start,
                                          int count, FileItems& items, bool full) {
    const bool resume = key.valid && key.folder == folder && key.next_start == start && start > 0;
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    int code = 0;
    if (!folder.empty()) code = statement.bind_string(":parent_path", folder.c_str());
    if (code == 0) code = statement.bind_int64(":last_fid", resume ? key.fid : lowest);
    if (code == 0) code = statement.bind_int64(":last_id", resume ? key.id : lowest);
    if (code == 0) code = statement.bind_int32(":start_index", resume ? 0 : start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) {
        statement.reset();
        return code;
    }
    key.valid = false;
    int rows = 0;
    std::int64_t last_fid = 0, last_id = 0;
    for (code = statement.exec(); code == kRow; code = statement.exec()) {
        std::int64_t fid = 0, mtime = 0;
        std::int32_t is_dir = 0;
        std::string parent, name, md5;
        int read = statement.get_int64("id", last_id);
        if (read == 0) read = statement.get_int64("fid", fid);
        if (full) {
            if (read == 0) read = statement.get_string("parent_path", parent);
            if (read == 0) read = statement.get_string("server_filename", name);
            if (read == 0) read = statement.get_int32("isdir", is_dir);
            if (read == 0) read = statement.get_string("md5", md5);
        } else if (read == 0) {
            read = statement.get_int64("server_mtime", mtime);
        }
        if (!BASE_CHECK(read == 0)) {
            statement.reset();
            return read;
        }
        last_fid = fid;
        FileItem item;
        append(item, "fs_id", std::to_string(fid));
        if (full) {
            append(item, "md5", std::move(md5));
            append(item, "is_dir", std::to_string(is_dir));
            append(item, "server_path", parent + name);
        } else {
            append(item, "server_mtime", std::to_string(mtime));
        }
        items.push_back(std::move(item));
        ++rows;
    }
    statement.reset();
    if (code == kDone && rows > 0) key = PageKey{true, folder, start + rows, last_fid, last_id};
    return code;
}

int PersonalFileListDatabase::get_file_diff_check_finger_data_items(const std::string& path, int start, int count,
                                                                    FileItems& items) {
    if (!BASE_CHECK(_finger_all && _finger_folder)) return 1;
    std::string folder = path;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    try {
        return page_by_key(folder.empty() ? *_finger_all : *_finger_folder, _finger_key, folder, start, count, items,
                           false);
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::get_file_diff_check_finger_data_items error[%s]",
                     error.what());
        return 1;
    }
}

int PersonalFileListDatabase::get_file_diff_full_data_items(int start, int count, FileItems& items) {
    if (!BASE_CHECK(_full_data)) return 1;
    try {
        return page_by_key(*_full_data, _full_key, "", start, count, items, true);
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::get_file_diff_full_data_items error[%s]",
                     error.what());
        return 1;
    }
}

int PersonalFileListDatabase::clear_file_tags() {
    int code = _connection->begin_write_transaction();
    if (code != 0) return code;
    Statement statement(_connection);
    code = statement.prepare("UPDATE file_meta SET reserved6 = 0 WHERE reserved6 <> 0");
    if (BASE_CHECK(code == 0)) code = statement.exec();
    statement.close();
    if (code != kDone) {
        BASE_CHECK(false);
        _connection->rollback_transaction();
        return code;
    }
    _need_clear_file_tags = false;
    if (_connection->commit_transaction() != 0) _connection->rollback_transaction();
    return kDone;
}

int PersonalFileListDatabase::update_file_tags(const FileItems& items) {
    if (_need_clear_file_tags) (void)clear_file_tags();
    if (!BASE_CHECK(!items.empty()) || !BASE_CHECK(native_connection() != nullptr)) return 1;
    int result = _connection->begin_write_transaction();
    if (result != 0) return result;
    std::string text = "UPDATE file_meta SET reserved6 = CASE ";
    try {
        for (const FileItem& item : items) {
            char term[80];
            std::snprintf(term, sizeof(term), "WHEN fid = %" PRId64 " THEN %d ", item.get<std::int64_t>("fs_id"),
                          item.get<int>("tag"));
            text += term;
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::update_file_tags error[%s]", error.what());
        _connection->rollback_transaction();
        return 1;
    }
    text += "END";
    Statement statement(_connection);
    result = statement.prepare(text.c_str());
    if (BASE_CHECK(result == 0)) result = statement.exec();
    statement.close();
    if (result == kDone) {
        if (_connection->commit_transaction() != 0) _connection->rollback_transaction();
    } else if (_connection->rollback_transaction() != 0) {
        BASE_CHECK(false);
    }
    return result;
}

int PersonalFileListDatabase::finish_read(int code) {
    if (code == kRow || code == kDone) {
        if (_connection->commit_transaction() == 0) return code;
    }
    _connection->rollback_transaction();
    return code;
}

}  // namespace filelist
