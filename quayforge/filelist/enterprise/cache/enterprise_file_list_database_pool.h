#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/filelist_cache/file_list_database_pool.h"

namespace base {
namespace database {
class SqliteConnection;
}  // namespace database
}  // namespace base

namespace filelist {

class EnterpriseFileListDatabase;

// The pool of one enterprise cache file: creates or migrates its schema to the wanted version
// (a file that cannot be migrated is made anew, empty), switches it to WAL and lends enterprise
// database objects. Runs on the list-database loop.
class EnterpriseFileListDatabasePool : public FileListDatabasePool {
public:
    EnterpriseFileListDatabasePool();
    ~EnterpriseFileListDatabasePool() override;

    int initialize(const std::string& path, int schema_version) override;
    virtual int move_cache_items_to_fts_cache(std::int64_t fid, int count, bool& has_more, std::int64_t& last_fid);
    virtual int update_fts_cache_to_v2();

    // Brings the file to the version; may replace the connection with one on a new file.
    // 0, 7 without connection or path, 3 on failure.
    int update_file_meta(int version, boost::shared_ptr<base::database::SqliteConnection>& connection,
                         const std::string& path);
    int add_full_text_search_db(const boost::shared_ptr<base::database::SqliteConnection>& connection);

    int update_group_1st_sync(const std::string& id_role);
    int group_sync_cursor_count(int& count);
    int select_group_sync_cursor(int index, std::string& cursor, int& sync_count, int& null_cursor_cycle,
                                 std::string& path);
    int add_group_sync_cursor(const std::string& path, const std::string& cursor, int sync_count,
                              int null_cursor_cycle);
    int clear_group(const std::string& path);
    int select_category_file_items(const std::string& path, int start, int count, FileListSortType sort,
                                   int category, bool descending, FileItems& items, int& out_count);

protected:
    DatabasePtr create_db_ptr() override;

private:
    int recreate(int version, boost::shared_ptr<base::database::SqliteConnection>& connection,
                 const std::string& path);
    template <typename Operation>
    int enterprise_operation(Operation operation);
};

}  // namespace filelist
