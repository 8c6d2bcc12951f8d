#include "quayforge/filelist/filelist_cache/file_list_database_pool.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"

namespace filelist {

namespace {

constexpr int kDone = 101;

int zero_or_three(int code) {
    if (code == 0) return 0;
    BASE_CHECK(false);
    return 3;
}

// Searches and duplicates count a query that ran to its end as success.
int zero_done_or_three(int code) { return zero_or_three(code == kDone ? 0 : code); }

void failure_statistics(int code) {
    char line[96];
    std::snprintf(line, sizeof(line), "op=db_operate@#type=fail@#count=1@#error=%d", code);
    sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line, nullptr);
}

}  // namespace

FileListDatabasePool::FileListDatabasePool() : DatabaseContainer(KeyProvider()) {}

FileListDatabasePool::~FileListDatabasePool() = default;

template <typename Operation>
int FileListDatabasePool::with_database(Operation operation, int& result) {
    DatabasePtr database = fetch_databaseptr();
    if (!BASE_CHECK(database)) return 3;
    result = operation(*database);
    putback_databaseptr(database);
    return 0;
}

void FileListDatabasePool::open_pool(const std::string& path) {
    set_open(true);
    set_database_path(path.c_str());
}

int FileListDatabasePool::initialize(const std::string&, int) { return 8; }

int FileListDatabasePool::add_file_items(const FileItems& items) {
    if (!BASE_CHECK(!items.empty())) return 7;
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.add_file_items(items); }, code) != 0) return 3;
    return zero_or_three(code);
}

int FileListDatabasePool::select_file_items(const std::string& path, int start, int count, FileListSortType sort,
                                            bool descending, FileItems& items, int& total) {
    int code = 0;
    const auto run = [&](FileListDatabase& db) {
        switch (sort) {
            case kSortByName:
                return descending ? db.select_by_filename_sort_desc(path, start, count, items, &total)
                                  : db.select_by_filename_sort_asc(path, start, count, items, &total);
            case kSortBySize:
                return descending ? db.select_by_filesize_sort_desc(path, start, count, items, &total)
                                  : db.select_by_filesize_sort_asc(path, start, count, items, &total);
            case kSortByTime:
                return descending ? db.select_by_servermtime_sort_desc(path, start, count, items, &total)
                                  : db.select_by_servermtime_sort_asc(path, start, count, items, &total);
            case kSortByType: return db.select_by_servermtime_sort_desc(path, start, count, items, &total);
            default: return 0;
        }
    };
    if (with_database(run, code) != 0) return 3;
    // A failed folder query is a failure, not an empty folder: the listing then asks the server.
    return zero_or_three(code);
}

int FileListDatabasePool::select_file_items_by_category(const std::string& categories, const std::string& filter,
                                                        int start, int count, FileListSortType sort, bool descending,
                                                        FileItems& items, int& total) {
    int code = 0;
    if (with_database(
            [&](FileListDatabase& db) {
                return db.select_by_category(categories, filter, start, count, sort, descending, items, &total);
            },
            code) != 0) {
        return 3;
    }
    return zero_or_three(code);
}

int FileListDatabasePool::search_file_items(const std::string& filter, const std::string& key_word, int start,
                                            int count, FileItems& items, bool& has_more) {
    int code = 0;
    if (with_database(
            [&](FileListDatabase& db) {
                return db.search_file_items(filter, key_word, start, count, items, has_more);
            },
            code) != 0) {
        return 3;
    }
    return zero_done_or_three(code);
}

int FileListDatabasePool::combind_search_file_items(const std::string& condition, const std::string& query,
                                                    int start, int count, FileItems& items, int& total) {
    int code = 0;
    if (with_database(
            [&](FileListDatabase& db) {
                return db.combind_search_file_items(condition, query, start, count, items, total);
            },
            code) != 0) {
        return 3;
    }
    return zero_done_or_three(code);
}

int FileListDatabasePool::select_file_items_by_fids(const std::vector<std::int64_t>& fids, FileItems& items) {
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.select_by_fids(fids, items); }, code) != 0) return 3;
    return zero_or_three(code);
}

int FileListDatabasePool::query_file_exist(const boost::property_tree::ptree& query,
                                           boost::property_tree::ptree& result) {
    if (!BASE_CHECK(!query.empty())) return 7;
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.query_file_exist(query, result); }, code) != 0) return 3;
    return zero_or_three(code);
}

int FileListDatabasePool::remove_file_items(const FileItems& items) {
    if (!BASE_CHECK(!items.empty())) return 7;
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.remove_file_items(items); }, code) != 0) return 3;
    if (code != 0) failure_statistics(code);
    return zero_or_three(code);
}

int FileListDatabasePool::select_sync_cursor(std::string& cursor, int& sync_count, int& null_cursor_cycle,
                                             const std::string& name) {
    int code = 0;
    if (with_database(
            [&](FileListDatabase& db) { return db.select_sync_cursor(cursor, sync_count, null_cursor_cycle, name); },
            code) != 0) {
        return 3;
    }
    return zero_or_three(code);
}

int FileListDatabasePool::add_sync_cursor(const std::string& cursor, int sync_count, int null_cursor_cycle,
                                          const std::string& name) {
    int code = 0;
    if (with_database(
            [&](FileListDatabase& db) { return db.add_sync_cursor(cursor, sync_count, null_cursor_cycle, name); },
            code) != 0) {
        return 3;
    }
    return zero_or_three(code);
}

int FileListDatabasePool::clear(int space_type) {
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.clear(space_type); }, code) != 0) return 3;
    if (code != 0) failure_statistics(code);
    return zero_or_three(code);
}

int FileListDatabasePool::dir_by_file_md5_duplicate(const std::string& folder, std::uint32_t start,
                                                    std::uint32_t count, FileItems& items) {
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.dir_by_file_md5_duplicate(folder, start, count, items); },
                      code) != 0) {
        return 3;
    }
    return zero_done_or_three(code);
}

int FileListDatabasePool::duplicate_file_total_size(std::int64_t& size) {
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.duplicate_file_total_size(size); }, code) != 0) return 3;
    return zero_done_or_three(code);
}

int FileListDatabasePool::duplicate_file_total_count(const std::string& folder, int& count) {
    int code = 0;
    if (with_database([&](FileListDatabase& db) { return db.duplicate_file_total_count(folder, count); }, code) !=
        0) {
        return 3;
    }
    return zero_done_or_three(code);
}

int FileListDatabasePool::close() {
    close_all_databases();
    return 0;
}

int FileListDatabasePool::get_cache_file_total_count(int&) { return 0; }
int FileListDatabasePool::get_file_diff_check_finger_data_items(const std::string&, int, int, FileItems&) {
    return 0;
}
int FileListDatabasePool::get_file_diff_full_data_items(int, int, FileItems&) { return 0; }
int FileListDatabasePool::update_file_usage_tag(const FileItems&) { return 1; }

}  // namespace filelist
