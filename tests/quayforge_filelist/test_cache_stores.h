#pragma once

#include <string>

#include "quayforge/filelist/filelist_cache/file_item_columns.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_cache/file_list_database.h"
#include "quayforge/filelist/filelist_cache/file_list_database_pool.h"

namespace filelist_test {

using filelist::CacheFamily;

// A database of either family, as the personal and enterprise lists build theirs: paths under
// "/_zdx_.workspace" are the workspace (1) in the personal file; the enterprise file holds 10.
class TestDatabase : public filelist::FileListDatabase {
public:
    explicit TestDatabase(CacheFamily family) : _family(family) {}
    int initialize(const char* path, const void* key, int key_length) override;
    int insert_item(const filelist::FileItem& item) override;
    int enum_file_items(filelist::FileItems& items, Statement& statement) override;
    int get_file_space_type(const std::string& path) override;
    int search_file_items(const std::string& search_extra, const std::string& key_word, int start, int count,
                          filelist::FileItems& items, bool& has_more) override;
    int combind_search_file_items(const std::string& condition, const std::string& query, int start, int count,
                                  filelist::FileItems& items, int& total) override;

private:
    CacheFamily _family;
};

class TestPool : public filelist::FileListDatabasePool {
public:
    explicit TestPool(CacheFamily family) : _family(family) {}
    int initialize(const std::string& path, int schema_version) override;

protected:
    DatabasePtr create_db_ptr() override { return DatabasePtr(new TestDatabase(_family)); }

private:
    CacheFamily _family;
};

class TestCache : public filelist::FileListCache {
public:
    explicit TestCache(CacheFamily family) : _family(family) {}
    BrowserCode initialize_db_thread(std::string path) override;
    boost::shared_ptr<filelist::FileListDatabasePool> test_pool() const { return pool(); }

private:
    CacheFamily _family;
};

// Schema text and version of a family.
const char* schema_of(CacheFamily family);
int version_of(CacheFamily family);

// An item tree from its path and a few fields.
filelist::FileItem make_item(const std::string& path, bool is_dir, std::int64_t fid, std::int64_t size = 0,
                             std::int64_t mtime = 0, const std::string& md5 = "", int category = 0);

}  // namespace filelist_test
