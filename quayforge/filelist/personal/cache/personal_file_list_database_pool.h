#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "quayforge/filelist/filelist_cache/file_list_database_pool.h"

namespace base {
namespace database {
class SqliteConnection;
}  // namespace database
namespace timer {
class AsyncTimer;
}  // namespace timer
}  // namespace base

namespace filelist {

// The pool of the personal cache file "filecache.db": opens it (an oversized WAL purges the
// files first), creates or upgrades the schema to the wanted version, switches it to WAL and
// lends personal database objects. Runs on the list-database loop; the WAL report fires once
// on the worker loop.
class PersonalFileListDatabasePool : public FileListDatabasePool {
public:
    static constexpr std::int64_t WAL_SIZE_THRESHOLD = 1073741824;

    // Opens its connections without a key (the base pool holds an empty key provider).
    PersonalFileListDatabasePool();
    ~PersonalFileListDatabasePool() override;

    int initialize(const std::string& path, int schema_version) override;
    int get_cache_file_total_count(int& count) override;
    int get_file_diff_check_finger_data_items(const std::string& parent_path, int start, int count,
                                              FileItems& items) override;
    int get_file_diff_full_data_items(int start, int count, FileItems& items) override;
    int update_file_usage_tag(const FileItems& items) override;

    // Makes the file's schema the wanted version; may replace the connection with one on a
    // new file. 0, 7 without connection or path, 3 on failure.
    int update_file_meta(int version, boost::shared_ptr<base::database::SqliteConnection>& connection,
                         const std::string& path);
    void on_delay_report_wal_timer();

protected:
    DatabasePtr create_db_ptr() override;

private:
    void check_wal(const std::string& path);
    int recreate(int version, boost::shared_ptr<base::database::SqliteConnection>& connection,
                 const std::string& path);
    template <typename Operation>
    int personal_operation(Operation operation);

    boost::shared_ptr<base::timer::AsyncTimer> _wal_report_timer;
    std::int64_t _wal_size = 0;
    std::int64_t _db_size = 0;
    std::string _wal_error;
};

}  // namespace filelist
