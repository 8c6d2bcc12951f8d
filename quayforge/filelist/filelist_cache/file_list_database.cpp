#include "quayforge/filelist/filelist_cache/file_list_database.h"


#include <algorithm>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sqlite3.h>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "base/util/strict_decimal.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"

namespace filelist {

namespace {

constexpr int kRow = SQLITE_ROW;
constexpr int kDone = SQLITE_DONE;
// Host texts read here are small; larger ones are refused before parsing.
constexpr size_t kMaxQueryText = 64 * 1024;
constexpr size_t kMaxCategories = 64;

const char* const kSubtreeWhere =
    "parent_path COLLATE tolmeracumbrelsort >= :parent_path AND parent_path COLLATE tolmeracumbrelsort < "
    ":parent_path_end";

std::string with_slash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool read_host_json(const std::string& text, boost::property_tree::ptree& tree) {
    base::util::JsonBounds bounds;
    bounds.max_bytes = kMaxQueryText;
    bounds.max_depth = 8;
    return base::util::read_json_bounded(text, tree, nullptr, bounds);
}

// The category numbers of a JSON array as a comma-joined list of parsed integers; false
// when the text is not such an array. An empty array stands for 1 to 7.
bool category_list(const std::string& text, std::string& list) {
    boost::property_tree::ptree tree;
    if (!read_host_json(text, tree)) return false;
    if (!tree.data().empty() || tree.size() > kMaxCategories) return false;
    list.clear();
    for (const auto& child : tree) {
        std::int64_t number = 0;
        std::string error;
        if (!child.first.empty() || !child.second.empty() ||
            !base::util::parse_strict_decimal(child.second.data(), number, error)) {
            return false;
        }
        if (!list.empty()) list += ',';
        list += std::to_string(number);
    }
    if (list.empty()) list = "1,2,3,4,5,6,7";
    return true;
}

const char* category_order(FileListSortType sort, bool descending) {
    switch (sort) {
        case kSortByName:
            return descending ? "server_filename COLLATE tolmeracumbrelsort DESC"
                              : "server_filename COLLATE tolmeracumbrelsort ASC";
        case kSortBySize: return descending ? "file_size DESC" : "file_size ASC";
        case kSortByTime: return descending ? "server_mtime DESC " : "server_mtime ASC";
        case kSortByType: return "server_mtime DESC ";
        default: return nullptr;
    }
}

}  // namespace

const char* const STR_SQL_DUPLICATE_PAGE =
    "SELECT fid,parent_path,server_filename,file_size,md5,isdir,server_mtime,category,local_mtime,reserved6 as "
    "file_tag,reserved8 as extent FROM file_meta WHERE isdir=0 AND (reserved1='' OR reserved1='0') AND "
    "parent_path COLLATE tolmeracumbrelsort >= :parent_path1 AND parent_path COLLATE tolmeracumbrelsort < "
    ":parent_path1_end AND md5 IN (SELECT md5 FROM file_meta WHERE isdir=0 AND (reserved1='' OR reserved1='0') "
    "AND parent_path COLLATE tolmeracumbrelsort >= :parent_path2 AND parent_path COLLATE tolmeracumbrelsort < "
    ":parent_path2_end GROUP BY md5 HAVING count(md5) > 1) ORDER BY md5 DESC limit :start_index,:total_count";
const char* const STR_SQL_DUPLICATE_COUNT =
    "SELECT count(id) as cnt FROM file_meta WHERE isdir=0 AND (reserved1='' OR reserved1='0') AND parent_path "
    "COLLATE tolmeracumbrelsort >= :parent_path1 AND parent_path COLLATE tolmeracumbrelsort < :parent_path1_end "
    "AND md5 IN (SELECT md5 FROM file_meta WHERE isdir=0 AND (reserved1='' OR reserved1='0') AND parent_path "
    "COLLATE tolmeracumbrelsort >= :parent_path2 AND parent_path COLLATE tolmeracumbrelsort < :parent_path2_end "
    "GROUP BY md5 HAVING count(md5) > 1)";
const char* const STR_SQL_DUPLICATE_TOTAL_SIZE =
    "SELECT sum(file_size) as total_size FROM file_meta where isdir=0 AND md5 in (select md5 from file_meta where "
    "isdir=0 group by md5 having count(md5) > 1)";

FileListDatabase::FileListDatabase() : _connection(boost::make_shared<base::database::SqliteConnection>()) {}

FileListDatabase::~FileListDatabase() { (void)close(); }

int FileListDatabase::prepare(StatementPtr& slot, const std::string& text) {
    slot.reset(new Statement(_connection));
    return slot->prepare(text.c_str());
}

int FileListDatabase::initialize(const char* path, const void*, int) {
    if (!BASE_CHECK(path != nullptr) || !BASE_CHECK(_connection)) return 1;
    int code = _connection->initialize(true, path, nullptr, 0);
    if (code != 0) return code;
    const std::pair<StatementPtr*, std::string> base_statements[] = {
        {&_count_all, "SELECT count(id) as cnt FROM file_meta"},
        {&_delete_subtree_batch,
         std::string("DELETE FROM file_meta WHERE id IN (SELECT id FROM file_meta WHERE ") + kSubtreeWhere +
             " LIMIT :limit)"},
        {&_delete_one,
         "DELETE FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :parent_path AND server_filename "
         "COLLATE tolmeracumbrelsort = :server_filename"},
        {&_count_folders,
         "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :parent_path AND "
         "isdir=1 AND reserved1 = :space_type"},
        {&_count_folders_space0,
         "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :parent_path AND "
         "isdir=1 AND (reserved1='' OR reserved1=:space_type)"},
        {&_count_files,
         "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :parent_path AND "
         "isdir=0"},
        {&_add_cursor,
         "INSERT OR REPLACE INTO sync_cursor(name,cursor,sync_count,null_cursor_cycle) "
         "VALUES(:name,:cursor,:sync_count,:null_cursor_cycle)"},
        {&_select_cursor,
         "SELECT name,cursor,sync_count,null_cursor_cycle FROM sync_cursor where name COLLATE tolmeracumbrelsort = "
         ":name"},
        {&_select_id_by_path,
         "SELECT id,fid FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :parent_path AND "
         "server_filename COLLATE tolmeracumbrelsort = :server_filename"},
    };
    for (const auto& statement : base_statements) {
        code = prepare(*statement.first, statement.second);
        if (code != 0) {
            BASE_CHECK(false);
            return code;
        }
    }
    return 0;
}

sqlite3* FileListDatabase::native_connection() const {
    if (!BASE_CHECK(_connection)) return nullptr;
    return _connection->native_connection();
}

int FileListDatabase::close() {
    StatementPtr* all[] = {&_count_all,        &_insert_item,       &_delete_subtree_batch, &_delete_one,
                           &_count_folders,    &_count_folders_space0, &_count_files,       &_folder_name_asc,
                           &_file_name_asc,    &_folder_name_desc,  &_file_name_desc,       &_folder_size_asc,
                           &_file_size_asc,    &_folder_size_desc,  &_file_size_desc,       &_folder_mtime_asc,
                           &_file_mtime_asc,   &_folder_mtime_desc, &_file_mtime_desc,      &_select_cursor,
                           &_add_cursor,       &_select_id_by_path, &_family_statement,     &_duplicate_page,
                           &_duplicate_count,  &_duplicate_total_size};
    for (StatementPtr* statement : all) {
        if (*statement) (*statement)->close();
        statement->reset();
    }
    return _connection ? _connection->close() : 0;
}

int FileListDatabase::clear(int space_type) {
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::clear begin_write_transaction fail[%d]", code);
        return code;
    }
    const std::string sql = "DELETE FROM file_meta where reserved1 = '" + std::to_string(space_type) + "'";
    code = _connection->execute_sql(sql.c_str());
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileListDatabase::split_server_path(const std::string& path, std::string& parent, std::string& name) {
    const size_t slash = path.rfind('/');
    if (!BASE_CHECK(slash != std::string::npos)) return 7;
    parent = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
    if (parent == "/" && name.empty()) name = "/";
    return 0;
}

int FileListDatabase::bind_subtree(Statement& statement, const char* low_name, const char* high_name,
                                   const std::string& folder) {
    const SubtreeRange range = subtree_range(folder);
    int code = statement.bind_string(low_name, range.low.c_str());
    if (code == 0) code = statement.bind_string(high_name, range.high.c_str());
    return code;
}

int FileListDatabase::run_count(Statement& statement, int& count) {
    count = 0;
    const int code = statement.exec();
    int32_t value = 0;
    if (code == kRow && statement.get_int32("cnt", value) == 0) count = value;
    statement.reset();
    if (code == kDone) internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase count returned no row");
    return code == kRow || code == kDone ? 0 : code;
}

int FileListDatabase::count(int& count) {
    if (!BASE_CHECK(_count_all)) return 1;
    return run_count(*_count_all, count);
}

int FileListDatabase::add_file_items(const FileItems& items) {
    if (items.empty()) return 0;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::add_file_items begin_write_transaction fail[%d]",
                     code);
        return code;
    }
    for (const FileItem& item : items) {
        code = insert_item(item);
        if (code != kDone) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::add_file_items insert_item fail[%d]", code);
            _connection->rollback_transaction();
            return code;
        }
    }
    code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileListDatabase::delete_one(const std::string& parent, const std::string& name) {
    if (!BASE_CHECK(_delete_one)) return 1;
    int code = _delete_one->bind_string(":parent_path", with_slash(parent).c_str());
    if (code == 0) code = _delete_one->bind_string(":server_filename", name.c_str());
    if (code == 0) code = _delete_one->exec();
    _delete_one->reset();
    return code;
}

int FileListDatabase::delete_sub_items(const std::string& folder) {
    if (!BASE_CHECK(_delete_subtree_batch)) return 1;
    int changed = 0;
    do {
        int code = bind_subtree(*_delete_subtree_batch, ":parent_path", ":parent_path_end", folder);
        if (code == 0) code = _delete_subtree_batch->bind_int32(":limit", kDeleteBatch);
        if (code == 0) code = _delete_subtree_batch->exec();
        _delete_subtree_batch->reset();
        if (code != kDone) return code;
        changed = _connection->get_changes_count();
    } while (changed >= kDeleteBatch);
    return kDone;
}

int FileListDatabase::remove_file_items(const FileItems& items) {
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileListDatabase::remove_file_items begin_write_transaction fail[%d]", code);
        return code;
    }
    int last = kDone;
    for (const FileItem& item : items) {
        const std::string path = item.get<std::string>("server_path", "");
        std::string parent;
        std::string name;
        if (split_server_path(path, parent, name) != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::remove_file_items bad path[%s]", path.c_str());
            continue;
        }
        if (item.get<int>("is_dir", 0) != 0) {
            last = delete_sub_items(path);
            if (last != kDone) break;
        }
        last = delete_one(parent, name);
        if (last != kDone) break;
    }
    if (last == kDone) {
        code = _connection->commit_transaction();
        if (code != 0) _connection->rollback_transaction();
        return code;
    }
    _connection->rollback_transaction();
    return last;
}

#define FILELIST_SELECT_BY(method, folder, file)                                                          \
    int FileListDatabase::method(const std::string& path, int start, int count, FileItems& items, int* total) { \
        return select_internal(path, start, count, folder.get(), file.get(), items, total);                  \
    }
FILELIST_SELECT_BY(select_by_filename_sort_asc, _folder_name_asc, _file_name_asc)
FILELIST_SELECT_BY(select_by_filename_sort_desc, _folder_name_desc, _file_name_desc)
FILELIST_SELECT_BY(select_by_servermtime_sort_asc, _folder_mtime_asc, _file_mtime_asc)
FILELIST_SELECT_BY(select_by_servermtime_sort_desc, _folder_mtime_desc, _file_mtime_desc)
FILELIST_SELECT_BY(select_by_filesize_sort_asc, _folder_size_asc, _file_size_asc)
FILELIST_SELECT_BY(select_by_filesize_sort_desc, _folder_size_desc, _file_size_desc)
#undef FILELIST_SELECT_BY

int FileListDatabase::select_internal(const std::string& path_in, int start, int count, Statement* folder_statement,
                                      Statement* file_statement, FileItems& items, int* total) {
    if (!BASE_CHECK(!path_in.empty() && count >= 1 && start >= 0 && total != nullptr)) return 1;
    if (!BASE_CHECK(folder_statement != nullptr && file_statement != nullptr)) return 1;
    const std::string path = with_slash(path_in);
    const std::string space = std::to_string(get_file_space_type(path));
    Statement& folder_count = space != "0" ? *_count_folders : *_count_folders_space0;
    int code = folder_count.bind_string(":parent_path", path.c_str());
    if (code == 0) code = folder_count.bind_string(":space_type", space.c_str());
    int folders = 0;
    if (code != 0 || (code = run_count(folder_count, folders)) != 0) {
        folder_count.reset();
        return code;
    }
    int files = 0;
    code = _count_files->bind_string(":parent_path", path.c_str());
    if (code != 0 || (code = run_count(*_count_files, files)) != 0) {
        _count_files->reset();
        return code;
    }
    *total = folders + files;
    auto read_page = [&](Statement& statement, bool with_space, int from, int rows) {
        int result = statement.bind_string(":parent_path", path.c_str());
        if (result == 0 && with_space) result = statement.bind_string(":space_type", space.c_str());
        if (result == 0) result = statement.bind_int32(":start_index", from);
        if (result == 0) result = statement.bind_int32(":total_count", rows);
        // Items have no cheap move: room made first spares copies as the page grows.
        items.reserve(items.size() + static_cast<size_t>(rows));
        if (result == 0) result = enum_file_items(items, statement);
        statement.reset();
        return result;
    };
    if (start >= folders) return read_page(*file_statement, false, start - folders, count);
    const int folder_rows = std::min(count, folders - start);
    code = read_page(*folder_statement, true, start, folder_rows);
    if (code != 0 || count - folder_rows <= 0) return code;
    return read_page(*file_statement, false, 0, count - folder_rows);
}

int FileListDatabase::select_by_category(const std::string& categories, const std::string& filter, int start,
                                         int count, FileListSortType sort, bool descending, FileItems& items,
                                         int* total) {
    if (!BASE_CHECK(count >= 1 && total != nullptr)) return 1;
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::select_by_category begin_read_transaction fail[%d]",
                     code);
        return code;
    }
    int found = 0;
    code = select_by_category_internal(categories, filter, start, count, sort, descending, items, found);
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0) {
        _connection->rollback_transaction();
        return code;
    }
    *total = found;
    return 0;
}

int FileListDatabase::select_by_category_internal(const std::string& categories, const std::string& filter,
                                                  int start, int count, FileListSortType sort, bool descending,
                                                  FileItems& items, int& total) {
    if (!BASE_CHECK(start >= 0 && count >= 1)) return 1;
    items.clear();
    std::string list;
    std::string folder;
    const char* order = category_order(sort, descending);
    if (!BASE_CHECK(order != nullptr)) return 1;
    try {
        if (!category_list(categories, list)) return 1;
        if (!filter.empty()) {
            boost::property_tree::ptree tree;
            if (!read_host_json(filter, tree)) return 1;
            const auto parent = tree.get_optional<std::string>("parent_path");
            if (parent) folder = with_slash(*parent);
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::select_by_category_internal error[%s]", error.what());
        return 1;
    }
    std::string where = " FROM file_meta WHERE isdir=0 AND (reserved1='' OR reserved1='0') AND category IN (" +
                        list + ")";
    if (!folder.empty()) where += " AND parent_path COLLATE tolmeracumbrelsort = :parent_path";
    Statement counter(_connection);
    int code = counter.prepare(("SELECT count(id) as cnt" + where).c_str());
    if (code == 0 && !folder.empty()) code = counter.bind_string(":parent_path", folder.c_str());
    if (code == 0) code = run_count(counter, total);
    counter.close();
    if (code != 0) return code;
    Statement page(_connection);
    code = page.prepare(("SELECT fid,parent_path,server_filename,file_size,md5,isdir,local_mtime,server_mtime,"
                         "category,reserved6 as file_tag,reserved8 as extent" +
                         where + " ORDER BY " + order + " limit :start_index,:total_count")
                            .c_str());
    if (code == 0 && !folder.empty()) code = page.bind_string(":parent_path", folder.c_str());
    if (code == 0) code = page.bind_int32(":start_index", start);
    if (code == 0) code = page.bind_int32(":total_count", count);
    items.reserve(static_cast<size_t>(count));
    if (code == 0) code = enum_file_items(items, page);
    page.close();
    return code;
}

int FileListDatabase::select_by_fids(const std::vector<std::int64_t>& fids, FileItems& items) {
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::select_by_fids begin_read_transaction fail[%d]",
                     code);
        return code;
    }
    std::string list;
    for (const std::int64_t fid : fids) {
        if (!list.empty()) list += ',';
        list += std::to_string(fid);
    }
    Statement statement(_connection);
    code = statement.prepare(("SELECT fid,parent_path,server_filename,file_size,md5,isdir,local_mtime,server_mtime,"
                              "category,reserved6 as file_tag FROM file_meta where fid in (" +
                              list + ")")
                                 .c_str());
    if (code == 0) code = enum_file_items(items, statement);
    statement.close();
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileListDatabase::query_file_exist(const boost::property_tree::ptree& paths, boost::property_tree::ptree& result) {
    if (paths.empty()) return 0;
    if (!BASE_CHECK(_select_id_by_path)) return 1;
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::query_file_exist begin_read_transaction fail[%d]",
                     code);
        return code;
    }
    boost::property_tree::ptree list;
    try {
        for (const auto& child : paths) {
            const std::string path = child.second.data();
            std::string parent;
            std::string name;
            if (split_server_path(path, parent, name) != 0) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::query_file_exist bad path[%s]", path.c_str());
                continue;
            }
            code = _select_id_by_path->bind_string(":parent_path", with_slash(parent).c_str());
            if (code == 0) code = _select_id_by_path->bind_string(":server_filename", name.c_str());
            if (code != 0) break;
            code = _select_id_by_path->exec();
            std::int64_t fid = 0;
            if (code == kRow) _select_id_by_path->get_int64("fid", fid);
            _select_id_by_path->reset();
            boost::property_tree::ptree element;
            element.put("exist", code == kRow);
            element.put("fid", fid);
            element.put("server_path", path);
            list.push_back(std::make_pair("", element));
            if (code != kRow && code != kDone) break;
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::query_file_exist exception[%s]", error.what());
        _connection->rollback_transaction();
        return 1;
    }
    if (code != 0 && code != kRow && code != kDone) {
        _connection->rollback_transaction();
        return code;
    }
    code = _connection->commit_transaction();
    if (code != 0) {
        _connection->rollback_transaction();
        return code;
    }
    result = list;
    return 0;
}

int FileListDatabase::select_sync_cursor(std::string& cursor, int& sync_count, int& null_cursor_cycle,
                                         const std::string& name) {
    if (!BASE_CHECK(!name.empty()) || !BASE_CHECK(_select_cursor)) return 1;
    int code = _select_cursor->bind_string(":name", name.c_str());
    if (code == 0) code = _select_cursor->exec();
    if (code == kRow) {
        int32_t count = 0;
        int32_t cycle = 0;
        std::string text;
        code = _select_cursor->get_string("cursor", text);
        if (code == 0) code = _select_cursor->get_int32("sync_count", count);
        if (code == 0) code = _select_cursor->get_int32("null_cursor_cycle", cycle);
        if (code == 0) {
            cursor = text;
            sync_count = count;
            null_cursor_cycle = cycle;
        }
    } else if (code == kDone) {
        cursor.clear();
        sync_count = 0;
        null_cursor_cycle = 50;
        code = 0;
    }
    _select_cursor->reset();
    return code;
}

int FileListDatabase::add_sync_cursor(const std::string& cursor, int sync_count, int null_cursor_cycle,
                                      const std::string& name) {
    if (!BASE_CHECK(!name.empty()) || !BASE_CHECK(_add_cursor)) return 1;
    int code = _add_cursor->bind_string(":name", name.c_str());
    if (code == 0) code = _add_cursor->bind_string(":cursor", cursor.c_str());
    if (code == 0) code = _add_cursor->bind_int32(":sync_count", sync_count);
    if (code == 0) code = _add_cursor->bind_int32(":null_cursor_cycle", null_cursor_cycle);
    if (code == 0) code = _add_cursor->exec();
    _add_cursor->reset();
    return code == kDone ? 0 : code;
}

int FileListDatabase::dir_by_file_md5_duplicate(const std::string& folder, std::uint32_t start, std::uint32_t count,
                                                FileItems& items) {
    if (!BASE_CHECK(!folder.empty() && count != 0) || !BASE_CHECK(_duplicate_page)) return 1;
    items.clear();
    int code = bind_subtree(*_duplicate_page, ":parent_path1", ":parent_path1_end", folder);
    if (code == 0) code = bind_subtree(*_duplicate_page, ":parent_path2", ":parent_path2_end", folder);
    if (code == 0) code = _duplicate_page->bind_int64(":start_index", start);
    if (code == 0) code = _duplicate_page->bind_int64(":total_count", count);
    if (code == 0) code = enum_file_items(items, *_duplicate_page);
    _duplicate_page->reset();
    return code;
}

int FileListDatabase::duplicate_file_total_count(const std::string& folder, int& count) {
    count = 0;
    if (!BASE_CHECK(_duplicate_count)) return 1;
    int code = bind_subtree(*_duplicate_count, ":parent_path1", ":parent_path1_end", folder);
    if (code == 0) code = bind_subtree(*_duplicate_count, ":parent_path2", ":parent_path2_end", folder);
    if (code != 0) {
        _duplicate_count->reset();
        return code;
    }
    code = _duplicate_count->exec();
    int32_t value = 0;
    if (code == kRow && _duplicate_count->get_int32("cnt", value) == 0) count = value;
    _duplicate_count->reset();
    if (code == kDone) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::duplicate_file_total_count no row");
        return 1;
    }
    return code == kRow ? 0 : code;
}

int FileListDatabase::duplicate_file_total_size(std::int64_t& size) {
    size = 0;
    if (!BASE_CHECK(_duplicate_total_size)) return 1;
    const int code = _duplicate_total_size->exec();
    if (code == kRow) _duplicate_total_size->get_int64("total_size", size);
    _duplicate_total_size->reset();
    if (code == kDone) internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::duplicate_file_total_size no row");
    return code == kRow || code == kDone ? 0 : code;
}

int FileListDatabase::search_file_items(const std::string&, const std::string&, int, int, FileItems&, bool&) {
    return 0;
}
int FileListDatabase::combind_search_file_items(const std::string&, const std::string&, int, int, FileItems&, int&) {
    return 0;
}
int FileListDatabase::get_cache_file_total_count(int&) { return 1; }
int FileListDatabase::get_file_diff_check_finger_data_items(const std::string&, int, int, FileItems&) { return 1; }
int FileListDatabase::get_file_diff_full_data_items(int, int, FileItems&) { return 1; }
int FileListDatabase::update_file_tags(const FileItems&) { return 1; }
int FileListDatabase::insert_item(const FileItem&) { return 0; }
int FileListDatabase::enum_file_items(FileItems&, Statement&) { return 0; }
int FileListDatabase::get_file_space_type(const std::string&) { return 0; }

}  // namespace filelist
