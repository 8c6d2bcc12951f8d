#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "base/database/database_container.h"
#include "quayforge/filelist/file_list_types.h"
#include "quayforge/filelist/filelist_cache/file_list_database.h"

namespace filelist {

// Connections of one file cache file, and each database operation wrapped in fetch, run,
// put back with one result code: 0, 3 no connection or a failed operation, 7 a bad argument.
// Any thread; the list-database loop in practice.
class FileListDatabasePool : private boost::noncopyable,
                             public base::database::DatabaseContainer<FileListDatabase> {
public:
    FileListDatabasePool();
    ~FileListDatabasePool() override;

    // Creates or migrates the file's schema, then opens the pool. Base: 8.
    virtual int initialize(const std::string& path, int schema_version);
    virtual int dir_by_file_md5_duplicate(const std::string& folder, std::uint32_t start, std::uint32_t count,
                                          FileItems& items);
    virtual int duplicate_file_total_size(std::int64_t& size);
    virtual int duplicate_file_total_count(const std::string& folder, int& count);
    virtual int get_cache_file_total_count(int& count);
    virtual int get_file_diff_check_finger_data_items(const std::string& parent_path, int start, int count,
                                                      FileItems& items);
    virtual int get_file_diff_full_data_items(int start, int count, FileItems& items);
    virtual int update_file_usage_tag(const FileItems& items);

    int add_file_items(const FileItems& items);
    int select_file_items(const std::string& path, int start, int count, FileListSortType sort, bool descending,
                          FileItems& items, int& total);
    int select_file_items_by_category(const std::string& categories, const std::string& filter, int start, int count,
                                      FileListSortType sort, bool descending, FileItems& items, int& total);
    int search_file_items(const std::string& filter, const std::string& key_word, int start, int count,
                          FileItems& items, bool& has_more);
    int combind_search_file_items(const std::string& condition, const std::string& query, int start, int count,
                                  FileItems& items, int& total);
    int select_file_items_by_fids(const std::vector<std::int64_t>& fids, FileItems& items);
    int query_file_exist(const boost::property_tree::ptree& query, boost::property_tree::ptree& result);
    int remove_file_items(const FileItems& items);
    int select_sync_cursor(std::string& cursor, int& sync_count, int& null_cursor_cycle, const std::string& name);
    int add_sync_cursor(const std::string& cursor, int sync_count, int null_cursor_cycle, const std::string& name);
    int clear(int space_type);
    int close();

protected:
    // Runs one operation on a pooled connection; 3 when none can be had.
    template <typename Operation>
    int with_database(Operation operation, int& result);
    // What an opening subclass does once the file is ready: flag, then path.
    void open_pool(const std::string& path);
};

}  // namespace filelist
