// A page of 100 from a 100,000-file folder, entry to callback through the file-list manager,
// and the first 100 search hits among 1,000,000 names through the cache front, each against
// the same statements in one running sqlite3 program with the kernel's extension loaded.
// The duplicate page, count and total size over 200,000 files, half of them sharing a digest
// with another, through the file-list manager against the same statements in sqlite3.
// Rounds alternate between the two; medians are printed with their ratio.
//
//   quayforge_filelist_bench [data folder] [pages|search|progress|duplicates]
//   (default folder /tmp/quayforge_filelist_bench; all parts)
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/messageloop/message_loop_manager.h"
#include "bench/quayforge_filelist/sqlite3_peer.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_cache/file_item_columns.h"
#include "quayforge/filelist/filelist_cache/file_list_database.h"
#include "tests/quayforge_filelist/test_cache_stores.h"

namespace {

using filelist::CacheFamily;
using filelist::FileItems;
using Clock = std::chrono::steady_clock;

constexpr int kFolderFiles = 100000;
constexpr int kSearchNames = 1000000;
constexpr int kRounds = 9;
constexpr int kPagesPerRound = 20;
constexpr int kDuplicateFiles = 200000;

std::string g_extension;

// ---- one answer at a time from the host callback ----
std::mutex g_mutex;
std::condition_variable g_arrived;
int g_answers = 0;
int g_last_count = 0;

void host_callback(const char*, int, int count, const char*, int, int, int, bool) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_answers;
    g_last_count = count;
    g_arrived.notify_all();
}

void wait_answers(int expected) {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_arrived.wait(lock, [&] { return g_answers >= expected; });
}

// The personal list as far as a cached folder page needs it.
class BenchManager : public filelist::FileListManager {
public:
    BrowserCode init_internal_state(const std::string& path) override {
        auto cache = boost::make_shared<filelist_test::TestCache>(CacheFamily::personal);
        cache->initialize(path.c_str());
        set_file_list_cache(cache);
        return 0;
    }
    bool is_workspace_file(const std::string&) override { return false; }
    int get_file_space_type(const std::string&) override { return 0; }
    BrowserCode fetch_file_list_from_cache(const std::string& path, int start, int count, int sort, bool descending,
                                           long long cookie) override {
        using namespace boost::placeholders;
        return file_list_cache()->select_file_items(
            cookie, path, start, count, static_cast<FileListSortType>(sort), descending,
            boost::bind(&FileListManager::on_file_cache_dir_query_return, shared_from_this(), _1, _2, _3, _4, _5, _6,
                        _7, _8));
    }
    BrowserCode fetch_file_list_from_server(const std::string&, int, int, int, bool, long long,
                                            boost::shared_ptr<base::BaseProcessor>&) override {
        return 1;
    }
    BrowserCode fetch_file_list_by_category_from_cache(const std::string&, const std::string&, int, int, int, bool,
                                                       long long) override {
        return 1;
    }
    BrowserCode fetch_file_list_by_category_from_server(const std::string&, const std::string&, int, int, int, bool,
                                                        long long, boost::shared_ptr<base::BaseProcessor>&) override {
        return 1;
    }
    BrowserCode append_sync_info(const std::string&, FileItems&) override { return 0; }
    BrowserCode start_file_diff(int) override { return 8; }
    BrowserCode fetch_category_list_logic_thread(std::string, int, int, int, Category, bool, long long,
                                                 FileListCallback) override {
        return 8;
    }
    BrowserCode ent_tag_list_logic_thread(int, int, std::int64_t, int, bool, long long, FileListCallback) override {
        return 8;
    }
    BrowserCode get_files_sync_status_disk_thread(std::string, FileItems, bool) override { return 0; }
    BrowserCode file_create_logic_thread(std::string, std::int64_t, bool, int, long long,
                                         filelist::FileCreateCallback) override {
        return 8;
    }
    BrowserCode file_delete_logic_thread(std::string, long long, bool, filelist::FileDeleteCallback) override {
        return 8;
    }
    BrowserCode file_move_logic_thread(std::string, long long, bool, filelist::FileControlCallback) override {
        return 8;
    }
    BrowserCode file_rename_logic_thread(std::string, long long, bool, filelist::FileControlCallback) override {
        return 8;
    }
    BrowserCode process_files_sync_status_return_logic_thread(
        long long, int, std::vector<boost::shared_ptr<boost::property_tree::ptree>>) override {
        return 0;
    }
    void synchronized() { file_list_cache()->cache_synchronized(0); }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void create_file(const std::string& path, CacheFamily family, const std::string& fill_sql) {
    if (exists(path)) return;
    std::printf("creating %s ...\n", path.c_str());
    std::fflush(stdout);
    auto connection = boost::make_shared<base::database::SqliteConnection>();
    if (filelist::prepare_file_cache(connection, path, filelist_test::schema_of(family),
                                     filelist_test::version_of(family)) != 0) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    connection->close();
    Sqlite3Peer peer(path, g_extension);
    peer.run("BEGIN;" + fill_sql + ";COMMIT;ANALYZE;");
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The statements one cached page runs, with the values the wrapper binds written in.
std::string page_script(int start, FileListSortType sort, bool descending) {
    std::string script =
        "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = '/big/' AND isdir=1 "
        "AND (reserved1='' OR reserved1='0');\n"
        "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = '/big/' AND isdir=0;\n";
    std::string page = filelist::page_statement_text(CacheFamily::personal, false, true, sort, descending);
    page = replace_all(page, ":parent_path", "'/big/'");
    page = replace_all(page, ":start_index", std::to_string(start));
    page = replace_all(page, ":total_count", "100");
    return script + page + ";\n";
}

void bench_pages(BenchManager& manager, Sqlite3Peer& peer) {
    const struct {
        const char* name;
        FileListSortType sort;
        bool descending;
    } orders[] = {{"name asc", kSortByName, false}, {"name desc", kSortByName, true},
                  {"size asc", kSortBySize, false}, {"size desc", kSortBySize, true},
                  {"time asc", kSortByTime, false}, {"time desc", kSortByTime, true}};
    std::printf("\npage of 100 from a %d-file folder, entry to callback (ms per page, median of %d rounds of %d)\n",
                kFolderFiles, kRounds, kPagesPerRound);
    std::printf("%-10s %6s %10s %10s %7s\n", "order", "start", "kernel", "sqlite3", "ratio");
    for (const int start : {0, 50000}) {
        for (const auto& order : orders) {
            std::string script;
            for (int i = 0; i < kPagesPerRound; ++i) script += page_script(start, order.sort, order.descending);
            std::vector<double> ours;
            std::vector<double> theirs;
            for (int round = -1; round < kRounds; ++round) {
                const auto begin = Clock::now();
                for (int i = 0; i < kPagesPerRound; ++i) {
                    int expected = 0;
                    {
                        std::lock_guard<std::mutex> lock(g_mutex);
                        expected = g_answers + 1;
                    }
                    long long cookie = 0;
                    manager.fetch_file_list("/big", start, 100, order.sort, order.descending, &cookie,
                                            &host_callback);
                    wait_answers(expected);
                }
                const double mine = ms_since(begin) / kPagesPerRound;
                const auto peer_begin = Clock::now();
                peer.run(script);
                const double peer_ms = ms_since(peer_begin) / kPagesPerRound;
                if (round >= 0) {  // the first round warms both
                    ours.push_back(mine);
                    theirs.push_back(peer_ms);
                }
            }
            const double a = median(ours);
            const double b = median(theirs);
            std::printf("%-10s %6d %10.3f %10.3f %7.2f\n", order.name, start, a, b, a / b);
        }
    }
}

void bench_search(const char* name, filelist_test::TestCache& cache, Sqlite3Peer& peer, const std::string& peer_sql) {
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = -1; round < kRounds; ++round) {
        const auto begin = Clock::now();
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        size_t hits = 0;
        cache.search_file_items(1, "", "report", 0, 100,
                                [&](long long, BrowserCode, int, int, FileItems items, bool) {
                                    std::lock_guard<std::mutex> lock(mutex);
                                    hits = items.size();
                                    answered = true;
                                    done.notify_all();
                                    return 0;
                                });
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return answered; });
        }
        const double mine = ms_since(begin);
        const auto peer_begin = Clock::now();
        peer.run(peer_sql);
        const double peer_ms = ms_since(peer_begin);
        if (round >= 0) {
            ours.push_back(mine);
            theirs.push_back(peer_ms);
        }
        if (hits != 100) std::printf("  (%zu hits)\n", hits);
    }
    const double a = median(ours);
    const double b = median(theirs);
    // The same search on a pooled connection in this thread: the SQL alone, without the loops.
    std::vector<double> direct;
    for (int round = 0; round < kRounds; ++round) {
        FileItems items;
        bool has_more = false;
        const auto begin = Clock::now();
        cache.test_pool()->search_file_items("", "report", 0, 100, items, has_more);
        direct.push_back(ms_since(begin));
    }
    // And the bare statement on that connection, rows stepped but not read into items.
    std::vector<double> bare;
    auto database = cache.test_pool()->fetch_databaseptr();
    for (int round = 0; round < kRounds; ++round) {
        const auto begin = Clock::now();
        sqlite3_exec(database->native_connection(), peer_sql.c_str(), nullptr, nullptr, nullptr);
        bare.push_back(ms_since(begin));
    }
    cache.test_pool()->putback_databaseptr(database);
    std::printf("%-28s %10.3f %10.3f %7.2f   (pool in this thread %.3f, bare statement %.3f)\n", name, a, b, a / b,
                median(direct), median(bare));
}

void bench_progress_step(filelist_test::TestPool& pool) {
    std::printf("\nfolder page at start 50000 on one pooled connection: progress callback every step vs none\n");
    std::vector<double> with_step;
    std::vector<double> without;
    for (int round = -1; round < kRounds; ++round) {
        for (const int step : {1, 0}) {
            pool.set_progress_step(step);
            // A fresh fetch installs the handler with this step.
            auto database = pool.fetch_databaseptr();
            pool.putback_databaseptr(database);
            const auto begin = Clock::now();
            for (int i = 0; i < kPagesPerRound; ++i) {
                FileItems items;
                int total = 0;
                pool.select_file_items("/big", 50000, 100, kSortByTime, true, items, total);
            }
            const double ms = ms_since(begin) / kPagesPerRound;
            if (round >= 0) (step == 1 ? with_step : without).push_back(ms);
        }
    }
    const double a = median(with_step);
    const double b = median(without);
    std::printf("step 1 %.3f ms, none %.3f ms: +%.1f %%\n", a, b, (a / b - 1) * 100);
}

// Waits for one answer of the manager's cache job that the call starts.
template <typename Start>
double timed_answer(Start start) {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    const auto begin = Clock::now();
    start([&] {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return answered; });
    return ms_since(begin);
}

std::string with_subtree(std::string sql, const std::string& folder) {
    const filelist::SubtreeRange range = filelist::subtree_range(folder);
    for (const char* name : {":parent_path1_end", ":parent_path2_end"}) sql = replace_all(sql, name, "'" + range.high + "'");
    for (const char* name : {":parent_path1", ":parent_path2"}) sql = replace_all(sql, name, "'" + range.low + "'");
    return sql;
}

void bench_duplicates(BenchManager& manager, Sqlite3Peer& peer) {
    std::printf("\nduplicates among %d files under /d (ms per query, median of %d)\n", kDuplicateFiles, kRounds);
    std::printf("%-28s %10s %10s %7s\n", "query", "kernel", "sqlite3", "ratio");
    const std::string page_sql = replace_all(replace_all(with_subtree(filelist::STR_SQL_DUPLICATE_PAGE, "/d"),
                                                         ":start_index", "0"),
                                             ":total_count", "100") +
                                 ";";
    const std::string count_sql = with_subtree(filelist::STR_SQL_DUPLICATE_COUNT, "/d") + ";";
    const std::string size_sql = std::string(filelist::STR_SQL_DUPLICATE_TOTAL_SIZE) + ";";
    const struct {
        const char* name;
        std::function<void(std::function<void()>)> start;
        const std::string& sql;
    } queries[] = {
        {"page of 100",
         [&](std::function<void()> done) {
             long long cookie = 0;
             manager.select_file_duplicate(&cookie, "/d", 0, 100, false, [done](long long, BrowserCode, FileItems items) {
                 if (items.size() != 100) std::printf("  (%zu items)\n", items.size());
                 done();
                 return 0;
             });
         },
         page_sql},
        {"count",
         [&](std::function<void()> done) {
             long long cookie = 0;
             manager.select_file_duplicate_count(&cookie, "/d", false, [done](long long, BrowserCode, int) {
                 done();
                 return 0;
             });
         },
         count_sql},
        {"total size",
         [&](std::function<void()> done) {
             long long cookie = 0;
             manager.select_file_duplicate_size(&cookie, true, [done](long long, BrowserCode, std::int64_t) {
                 done();
                 return 0;
             });
         },
         size_sql},
    };
    for (const auto& query : queries) {
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int round = -1; round < kRounds; ++round) {
            const double mine = timed_answer(query.start);
            const auto peer_begin = Clock::now();
            peer.run(query.sql);
            const double peer_ms = ms_since(peer_begin);
            if (round >= 0) {
                ours.push_back(mine);
                theirs.push_back(peer_ms);
            }
        }
        const double a = median(ours);
        const double b = median(theirs);
        std::printf("%-28s %10.3f %10.3f %7.2f\n", query.name, a, b, a / b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp/quayforge_filelist_bench";
    const std::string only = argc > 2 ? argv[2] : "";
    const auto wanted = [&only](const char* part) { return only.empty() || only == part; };
    mkdir(folder.c_str(), 0700);
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    g_extension = std::string(build != nullptr ? build : ".") + "/lib/tolmeracumbrel_sqlite_ext";
    if (!exists(g_extension + ".so")) {
        std::fprintf(stderr, "extension %s.so missing (set CUMBREL_BUILD_DIR)\n", g_extension.c_str());
        return 1;
    }
    const std::string pages = folder + "/filecache.db";
    const std::string personal_names = folder + "/names.db";
    const std::string enterprise_names = folder + "/ec_names.db";
    create_file(pages, CacheFamily::personal,
                "INSERT INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,"
                "local_mtime,reserved1) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < " +
                    std::to_string(kFolderFiles) +
                    ") SELECT i, '/big/', 'File' || i || '.dat', (i * 7919) % 1000003, printf('%032x', i), 0, 6, "
                    "1600000000 + (i * 104729) % 100000000, 1600000000, '0' FROM c");
    const std::string names_fill =
        "INSERT INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,local_mtime,"
        "reserved1) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < " +
        std::to_string(kSearchNames) +
        ") SELECT i, '/s/' || (i / 1000) || '/', 'doc' || i || CASE WHEN i % 1000 = 0 THEN ' report' ELSE ' plain' "
        "END || '.txt', i, '', 0, 4, 1600000000 + i, 1600000000, '0' FROM c";
    create_file(personal_names, CacheFamily::personal, names_fill);
    create_file(enterprise_names, CacheFamily::enterprise, replace_all(names_fill, "'0' FROM c", "'10' FROM c"));

    if (!base::messageloop::initialize()) return 1;
    auto manager = boost::make_shared<BenchManager>();
    manager->initialize();
    manager->init_internal_state(pages);
    {
        // The open job runs first on the list-database loop; one page proves it done.
        int expected = 1;
        long long cookie = 0;
        manager->synchronized();
        manager->fetch_file_list("/big", 0, 100, 0, false, &cookie, &host_callback);
        wait_answers(expected);
        if (g_last_count != 100) std::fprintf(stderr, "unexpected first page of %d items\n", g_last_count);
    }
    if (wanted("pages")) {
        Sqlite3Peer peer(pages, g_extension);
        bench_pages(*manager, peer);
    }

    if (wanted("search")) {
    std::printf("\nfirst 100 hits among %d names (ms per search, median of %d)\n", kSearchNames, kRounds);
    std::printf("%-28s %10s %10s %7s\n", "search", "kernel", "sqlite3", "ratio");
    auto substring_cache = boost::make_shared<filelist_test::TestCache>(CacheFamily::personal);
    substring_cache->initialize(personal_names.c_str());
    auto fulltext_cache = boost::make_shared<filelist_test::TestCache>(CacheFamily::enterprise);
    fulltext_cache->initialize(enterprise_names.c_str());
    {
        Sqlite3Peer peer(personal_names, g_extension);
        const std::string sql =
            replace_all(replace_all(replace_all(filelist::keyword_search_text(CacheFamily::personal), ":key_word",
                                                "'report'"),
                                    ":start_index", "0"),
                        ":total_count", "101") +
            ";";
        bench_search("substring, personal file", *substring_cache, peer, sql);
    }
    {
        Sqlite3Peer peer(enterprise_names, g_extension);
        const std::string sql =
            replace_all(replace_all(replace_all(filelist::fulltext_search_text(CacheFamily::enterprise), ":match",
                                                "'\"report\"'"),
                                    ":start_index", "0"),
                        ":total_count", "101") +
            ";";
        bench_search("full-text, enterprise file", *fulltext_cache, peer, sql);
    }
    substring_cache->close();
    fulltext_cache->close();
    }

    if (wanted("duplicates")) {
        const std::string duplicates = folder + "/duplicates.db";
        create_file(duplicates, CacheFamily::personal,
                    "INSERT INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,"
                    "local_mtime,reserved1) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < " +
                        std::to_string(kDuplicateFiles) +
                        ") SELECT i, '/d/' || (i / 1000) || '/', 'f' || i || '.bin', i % 4096, printf('%032x', i % " +
                        std::to_string(kDuplicateFiles * 3 / 4) + "), 0, 6, 1600000000, 1600000000, '0' FROM c");
        auto owner = boost::make_shared<BenchManager>();
        owner->initialize();
        owner->init_internal_state(duplicates);
        owner->synchronized();
        Sqlite3Peer peer(duplicates, g_extension);
        bench_duplicates(*owner, peer);
        owner->clear_internal_state();
        owner->uninitialize();
    }

    if (wanted("progress")) {
        filelist_test::TestPool pool(CacheFamily::personal);
        pool.initialize(pages, 2);
        bench_progress_step(pool);
    }
    manager->clear_internal_state();
    manager->uninitialize();
    manager.reset();
    base::messageloop::uninitialize();
    return 0;
}
