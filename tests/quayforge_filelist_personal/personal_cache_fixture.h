#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/file_list_types.h"
#include "quayforge/filelist/personal/cache/personal_file_list_database.h"
#include "quayforge/filelist/personal/cache/personal_file_list_database_pool.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {

// Loops, manual clock, telemetry log and a personal pool on "<sandbox>/user/filecache.db".
class PersonalCacheFixture : public ProcessorFixture {
protected:
    void TearDown() override;
    std::string db_path() const { return box.file("user/filecache.db"); }
    // Opens the pool on the file (made by the test or not); the pool's answer.
    int open_pool();
    // A database object of the open pool, lent for the test's statements.
    boost::shared_ptr<filelist::PersonalFileListDatabase> lend();
    void give_back();
    // Rows through the pool's add.
    void add(const filelist::FileItems& items);
    std::string sql(const std::string& script) { return run_sqlite3(db_path(), script); }

    boost::shared_ptr<filelist::PersonalFileListDatabasePool> pool;
    filelist::FileListDatabasePool::DatabasePtr lent;
};

filelist::FileItem item_of(const std::string& path, bool is_dir, std::int64_t fid, std::int64_t size = 0,
                           std::int64_t mtime = 0, const std::string& md5 = "", int category = 1);
std::vector<std::string> paths_of(const filelist::FileItems& items);

}  // namespace filelist_test
