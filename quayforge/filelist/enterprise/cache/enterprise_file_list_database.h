#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "quayforge/filelist/filelist_cache/file_list_database.h"

namespace filelist {

// The two search statements: scoped by :parent_path, and the root one outside the app tree.
extern const char* const STR_SQL_ENTERPRISE_SCOPED_SEARCH;
extern const char* const STR_SQL_ENTERPRISE_ROOT_SEARCH;

// One connection to an enterprise cache file "ec<md5(cid)>.db" with the enterprise statements:
// items with their owner and permission, shared-folder groups and their cursors, the name
// index. Lent by the pool to one job at a time on the list-database loop.
class EnterpriseFileListDatabase : public FileListDatabase {
public:
    EnterpriseFileListDatabase();
    ~EnterpriseFileListDatabase() override;

    int initialize(const char* path, const void* key, int key_length) override;
    int clear(int space_type) override;
    int close() override;
    int search_file_items(const std::string& search_extra, const std::string& key_word, int start, int count,
                          FileItems& items, bool& has_more) override;
    int insert_item(const FileItem& item) override;
    int select_internal(const std::string& path, int start, int count, Statement* folder_statement,
                        Statement* file_statement, FileItems& items, int* total) override;
    int enum_file_items(FileItems& items, Statement& statement) override;
    int get_file_space_type(const std::string& path) override;
    virtual int query_cache_items_by_fid(std::int64_t fid, int count, FileItems& items);
    virtual int update_fts_cache_to_v2();
    virtual int insert_or_replace_fts_item(const FileItem& item);

    int insert_group_item(const FileItem& item);
    int select_category_file_items(const std::string& path, int start, int count, FileListSortType sort,
                                   int category, bool descending, FileItems& items, int* out_count);
    int get_permit_code_owneruk(const std::string& parent, const std::string& name, std::int64_t& permit_code,
                                std::int64_t& owner_id);
    int select_max_parent_permit_code(const std::string& path, FileItem& node);
    int update_group_1st_sync(const std::string& id_role);
    int group_sync_cursor_count(int& count);
    int select_group_sync_cursor(int index, std::string& cursor, int& sync_count, int& null_cursor_cycle,
                                 std::string& path);
    int add_group_sync_cursor(const std::string& path, const std::string& cursor, int sync_count,
                              int null_cursor_cycle);
    int clear_group(const std::string& path);
    int add_full_text_search_cache_items(const FileItems& items);
    bool get_search_has_more(const std::string& keyword, int start, int count, const std::string& options);

    // The space of a server path, letters without regard to case: 12, 11 or 10.
    static int space_of(const std::string& path);

private:
    int finish(int code, const char* what);

    StatementPtr _owner_permit;
    StatementPtr _group_cursor_update;
    StatementPtr _group_role_update;
    StatementPtr _group_insert;
    StatementPtr _group_stale_delete;
    StatementPtr _group_count;
    StatementPtr _group_by_index;
    StatementPtr _group_content_delete;
    StatementPtr _root_search;
    StatementPtr _batch_by_fid;
    StatementPtr _fts_upsert;
};

}  // namespace filelist
