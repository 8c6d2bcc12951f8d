#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/file_list_types.h"

struct sqlite3;

namespace base {
namespace database {
class SqliteConnection;
class SqliteStatement;
}  // namespace database
}  // namespace base

namespace filelist {

// The SQL layer of one file cache file: one connection and its prepared statements. Used by
// one thread at a time: the pool hands it to one job and takes it back afterwards.
class FileListDatabase : private boost::noncopyable {
public:
    using Statement = base::database::SqliteStatement;
    static constexpr int kDeleteBatch = 5000;

    FileListDatabase();
    virtual ~FileListDatabase();

    virtual int initialize(const char* path, const void* key, int key_length);
    virtual int clear(int space_type);
    virtual int close();
    virtual int select_by_filename_sort_asc(const std::string& path, int start, int count, FileItems& items,
                                            int* total);
    virtual int select_by_filename_sort_desc(const std::string& path, int start, int count, FileItems& items,
                                             int* total);
    virtual int select_by_servermtime_sort_asc(const std::string& path, int start, int count, FileItems& items,
                                               int* total);
    virtual int select_by_servermtime_sort_desc(const std::string& path, int start, int count, FileItems& items,
                                                int* total);
    virtual int select_by_filesize_sort_asc(const std::string& path, int start, int count, FileItems& items,
                                            int* total);
    virtual int select_by_filesize_sort_desc(const std::string& path, int start, int count, FileItems& items,
                                             int* total);
    virtual int select_sync_cursor(std::string& cursor, int& sync_count, int& null_cursor_cycle,
                                   const std::string& name);
    virtual int add_sync_cursor(const std::string& cursor, int sync_count, int null_cursor_cycle,
                                const std::string& name);
    virtual int search_file_items(const std::string& search_extra, const std::string& key_word, int start, int count,
                                  FileItems& items, bool& has_more);
    virtual int combind_search_file_items(const std::string& condition, const std::string& query, int start,
                                          int count, FileItems& items, int& total);
    virtual int dir_by_file_md5_duplicate(const std::string& folder, std::uint32_t start, std::uint32_t count,
                                          FileItems& items);
    virtual int duplicate_file_total_size(std::int64_t& size);
    virtual int duplicate_file_total_count(const std::string& folder, int& count);
    virtual int get_cache_file_total_count(int& count);
    virtual int get_file_diff_check_finger_data_items(const std::string& path, int start, int count,
                                                      FileItems& items);
    virtual int get_file_diff_full_data_items(int start, int count, FileItems& items);
    virtual int update_file_tags(const FileItems& items);
    virtual int insert_item(const FileItem& item);
    virtual int select_internal(const std::string& path, int start, int count, Statement* folder_statement,
                                Statement* file_statement, FileItems& items, int* total);
    virtual int select_by_category_internal(const std::string& categories, const std::string& filter, int start,
                                            int count, FileListSortType sort, bool descending, FileItems& items,
                                            int& total);
    virtual int enum_file_items(FileItems& items, Statement& statement);
    virtual int get_file_space_type(const std::string& path);

    sqlite3* native_connection() const;
    int add_file_items(const FileItems& items);
    int remove_file_items(const FileItems& items);
    int delete_sub_items(const std::string& folder);
    static int split_server_path(const std::string& path, std::string& parent, std::string& name);
    int count(int& count);
    int select_by_category(const std::string& categories, const std::string& filter, int start, int count,
                           FileListSortType sort, bool descending, FileItems& items, int* total);
    int select_by_fids(const std::vector<std::int64_t>& fids, FileItems& items);
    int query_file_exist(const boost::property_tree::ptree& paths, boost::property_tree::ptree& result);

protected:
    using StatementPtr = std::unique_ptr<Statement>;
    // Prepares one statement into the slot; the wrapper's code.
    int prepare(StatementPtr& slot, const std::string& text);
    // Binds the folder (with "/") as :parent_path, its subtree end as :parent_path_end.
    static int bind_subtree(Statement& statement, const char* low_name, const char* high_name,
                            const std::string& folder);
    // Runs a per-call page statement: prepared, bound by the caller, rows appended.
    int run_count(Statement& statement, int& count);

    boost::shared_ptr<base::database::SqliteConnection> _connection;
    StatementPtr _count_all;             // 1
    StatementPtr _insert_item;           // 2 (subclass)
    StatementPtr _delete_subtree_batch;  // 3
    StatementPtr _delete_one;            // 4
    StatementPtr _count_folders;         // 5
    StatementPtr _count_folders_space0;  // 6
    StatementPtr _count_files;           // 7
    // 8 to 19: folder and file pages by name, size and time, ascending and descending.
    StatementPtr _folder_name_asc, _file_name_asc, _folder_name_desc, _file_name_desc;
    StatementPtr _folder_size_asc, _file_size_asc, _folder_size_desc, _file_size_desc;
    StatementPtr _folder_mtime_asc, _file_mtime_asc, _folder_mtime_desc, _file_mtime_desc;
    StatementPtr _select_cursor;          // 20
    StatementPtr _add_cursor;             // 21
    StatementPtr _select_id_by_path;      // 22
    StatementPtr _family_statement;       // 23 (subclass)
    StatementPtr _duplicate_page;         // 24 (personal)
    StatementPtr _duplicate_count;        // 25 (personal)
    StatementPtr _duplicate_total_size;   // 26 (personal)

private:
    int delete_one(const std::string& parent, const std::string& name);
};

// Statement texts the personal database prepares for its duplicate queries (24 to 26).
extern const char* const STR_SQL_DUPLICATE_PAGE;
extern const char* const STR_SQL_DUPLICATE_COUNT;
extern const char* const STR_SQL_DUPLICATE_TOTAL_SIZE;

}  // namespace filelist
