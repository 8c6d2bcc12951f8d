#include "tests/quayforge_filelist/test_cache_stores.h"

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"

namespace filelist_test {

const char* schema_of(CacheFamily family) {
    return family == CacheFamily::personal ? filelist::STR_SQL_CREATE_PERSONAL_FILE_CACHE
                                           : filelist::STR_SQL_CREATE_ENTERPRISE_FILE_CACHE;
}

int version_of(CacheFamily family) {
    return family == CacheFamily::personal ? filelist::kPersonalFileCacheVersion
                                           : filelist::kEnterpriseFileCacheVersion;
}

int TestDatabase::initialize(const char* path, const void* key, int key_length) {
    int code = FileListDatabase::initialize(path, key, key_length);
    if (code != 0) return code;
    const bool personal = _family == CacheFamily::personal;
    const struct {
        StatementPtr* slot;
        bool folders;
        FileListSortType sort;
        bool descending;
    } pages[] = {
        {&_folder_name_asc, true, kSortByName, false},   {&_file_name_asc, false, kSortByName, false},
        {&_folder_name_desc, true, kSortByName, true},   {&_file_name_desc, false, kSortByName, true},
        {&_folder_size_asc, true, kSortBySize, false},   {&_file_size_asc, false, kSortBySize, false},
        {&_folder_size_desc, true, kSortBySize, true},   {&_file_size_desc, false, kSortBySize, true},
        {&_folder_mtime_asc, true, kSortByTime, false},  {&_file_mtime_asc, false, kSortByTime, false},
        {&_folder_mtime_desc, true, kSortByTime, true},  {&_file_mtime_desc, false, kSortByTime, true},
    };
    code = prepare(_insert_item, filelist::insert_item_text(_family));
    for (const auto& page : pages) {
        if (code == 0) {
            code = prepare(*page.slot,
                           filelist::page_statement_text(_family, page.folders, personal, page.sort, page.descending));
        }
    }
    if (code == 0 && personal) code = prepare(_duplicate_page, filelist::STR_SQL_DUPLICATE_PAGE);
    if (code == 0 && personal) code = prepare(_duplicate_count, filelist::STR_SQL_DUPLICATE_COUNT);
    if (code == 0 && personal) code = prepare(_duplicate_total_size, filelist::STR_SQL_DUPLICATE_TOTAL_SIZE);
    return code;
}

int TestDatabase::get_file_space_type(const std::string& path) {
    if (_family == CacheFamily::enterprise) return kFileSpaceEnterprise;
    return path.compare(0, 16, "/_zdx_.workspace") == 0 ? kFileSpaceWorkspace : kFileSpacePersonal;
}

int TestDatabase::insert_item(const filelist::FileItem& item) {
    const std::string path = item.get<std::string>("server_path", "");
    int code = filelist::bind_file_item(*_insert_item, _family, item, get_file_space_type(path));
    if (code == 0) code = _insert_item->exec();
    _insert_item->reset();
    return code;
}

int TestDatabase::enum_file_items(filelist::FileItems& items, Statement& statement) {
    for (;;) {
        const int code = statement.exec();
        if (code == 101) return 0;
        if (code != 100) return code;
        filelist::FileItem item;
        const int read = filelist::read_file_item(statement, _family, item);
        if (read != 0) return read;
        items.push_back(std::move(item));
    }
}

int TestDatabase::search_file_items(const std::string&, const std::string& key_word, int start, int count,
                                    filelist::FileItems& items, bool& has_more) {
    const bool fulltext = _family == CacheFamily::enterprise;
    Statement statement(_connection);
    int code = statement.prepare((fulltext ? filelist::fulltext_search_text(_family)
                                           : filelist::keyword_search_text(_family))
                                     .c_str());
    if (code == 0) {
        code = fulltext ? statement.bind_string(":match", filelist::fulltext_phrase(key_word).c_str())
                        : statement.bind_string(":key_word", key_word.c_str());
    }
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count + 1);
    items.reserve(static_cast<size_t>(count) + 1);
    if (code == 0) code = enum_file_items(items, statement);
    statement.close();
    has_more = static_cast<int>(items.size()) > count;
    if (has_more) items.pop_back();
    return code;
}

int TestDatabase::combind_search_file_items(const std::string&, const std::string& query, int start, int count,
                                            filelist::FileItems& items, int& total) {
    bool has_more = false;
    const int code = search_file_items("", query, start, count, items, has_more);
    total = static_cast<int>(items.size());
    return code;
}

int TestPool::initialize(const std::string& path, int schema_version) {
    auto connection = boost::make_shared<base::database::SqliteConnection>();
    const int code = filelist::prepare_file_cache(connection, path, schema_of(_family), schema_version);
    connection->close();
    if (code != 0) return code;
    open_pool(path);
    return 0;
}

BrowserCode TestCache::initialize_db_thread(std::string path) {
    auto created = boost::make_shared<TestPool>(_family);
    set_pool(created);
    return created->initialize(path, version_of(_family));
}

filelist::FileItem make_item(const std::string& path, bool is_dir, std::int64_t fid, std::int64_t size,
                             std::int64_t mtime, const std::string& md5, int category) {
    filelist::FileItem item;
    item.put("server_path", path);
    item.put("is_dir", is_dir ? 1 : 0);
    item.put("fs_id", fid);
    item.put("size", size);
    item.put("server_mtime", mtime);
    item.put("local_mtime", mtime);
    item.put("md5", md5);
    item.put("category", category);
    return item;
}

}  // namespace filelist_test
