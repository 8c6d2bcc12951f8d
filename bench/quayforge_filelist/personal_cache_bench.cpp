// The personal cache at a million rows against the sqlite3 program with the kernel's
// extension, same file, same statements, same run: a combined-search page (words, extension,
// time) through the cache front, and the opening of a version-1 cache (index rebuild).
// Rounds alternate which side runs first; medians and their ratio are printed.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "bench/quayforge_filelist/sqlite3_peer.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/personal/cache/personal_file_list_cache.h"
#include "quayforge/filelist/personal/cache/personal_file_list_database_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 1000000;
constexpr int kSearchRounds = 9;
constexpr int kOpenRounds = 5;

std::string g_extension;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A million rows in 1000 folders: every 1000th name holds "report", a third end in ".txt".
const char* const kFill =
    "INSERT INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,local_mtime,"
    "reserved1) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < 1000000) SELECT i, '/s/' || "
    "(i / 1000) || '/', 'doc' || i || CASE WHEN i % 1000 = 0 THEN ' report' ELSE ' plain' END || CASE i % 3 WHEN 0 "
    "THEN '.txt' WHEN 1 THEN '.pdf' ELSE '.jpg' END, i, printf('%032x', i), 0, 4, 1600000000 + (i * 7919) % 100000000,"
    " 1600000000, '0' FROM c";

void make_file(const std::string& path, int version) {
    if (boost::filesystem::exists(path)) return;
    std::printf("creating %s ...\n", path.c_str());
    std::fflush(stdout);
    Sqlite3Peer peer(path, g_extension);
    peer.run(filelist::format_schema(filelist::STR_SQL_CREATE_PERSONAL_FILE_CACHE, version) + "\nBEGIN;" + kFill +
             ";COMMIT;");
}

class Waiter {
public:
    void done() {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_count;
        _signal.notify_all();
    }
    void wait(int count) {
        std::unique_lock<std::mutex> lock(_mutex);
        _signal.wait(lock, [&] { return _count >= count; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _signal;
    int _count = 0;
};

void bench_combined_search(const std::string& path) {
    auto cache = boost::make_shared<filelist::PersonalFileListCache>();
    cache->initialize(path.c_str());
    const std::string condition =
        R"({"keyword":["report"],"file_ext":["txt"],"time":[{"from":1620000000,"to":1680000000}]})";
    // The statement the cache builds, with the bound values written in.
    const std::string sql =
        "SELECT fid,parent_path,server_filename,file_size,md5,isdir,server_mtime,local_mtime,category,reserved6 as "
        "file_tag,reserved8 as extent FROM file_meta where (isdir=0 AND server_mtime > 1620000000 AND server_mtime < "
        "1680000000 AND (reserved1 = '' OR reserved1 = '0')) AND  (server_filename like '%.txt' ESCAPE '/') AND "
        "(server_filename like '%report%' ESCAPE '/') order by server_mtime DESC limit 0,100;";
    Sqlite3Peer peer(path, g_extension);
    Waiter waiter;
    int answers = 0;
    int found = -1;
    const auto ours = [&] {
        const auto start = Clock::now();
        cache->combind_search_file_items(1, condition, "", 0, 100,
                                         [&](long long, BrowserCode code, int, int, filelist::FileItems items, int) {
                                             found = code == 0 ? static_cast<int>(items.size()) : -1;
                                             waiter.done();
                                             return 0;
                                         });
        waiter.wait(++answers);
        return ms_since(start);
    };
    const auto theirs = [&] {
        const auto start = Clock::now();
        peer.run(sql);
        return ms_since(start);
    };
    ours();
    theirs();
    std::vector<double> our_times, their_times;
    for (int round = 0; round < kSearchRounds; ++round) {
        if (round % 2 == 0) {
            our_times.push_back(ours());
            their_times.push_back(theirs());
        } else {
            their_times.push_back(theirs());
            our_times.push_back(ours());
        }
    }
    const double a = median(our_times);
    const double b = median(their_times);
    std::printf("combined search page (words, extension, time) over %d rows: kernel %.1f ms, sqlite3 %.1f ms, "
                "ratio %.2f (%d hits)\n",
                kRows, a, b, a / b, found);
    cache->close();
    Waiter closed;
    base::messageloop::post_list_database_task([&] { closed.done(); });
    closed.wait(1);
}

void bench_version_one_open(const std::string& folder, const std::string& original) {
    const std::string path = folder + "/open/filecache.db";
    boost::filesystem::create_directories(folder + "/open");
    const auto fresh_copy = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) boost::filesystem::remove(path + suffix);
        boost::filesystem::copy_file(original, path);
    };
    // What the opening runs on a version-1 file, as sqlite3 statements.
    const std::string script = std::string("REINDEX idxserverpath; INSERT OR REPLACE INTO version values( "
                                           "'file_meta',2 ); pragma journal_mode=wal;") +
                               filelist::STR_SQL_CREATE_QUERY_INDEXES + "SELECT count(id) as cnt FROM file_meta;";
    const auto ours = [&] {
        fresh_copy();
        filelist::PersonalFileListDatabasePool pool;
        const auto start = Clock::now();
        const int code = pool.initialize(path, 2);
        const double ms = ms_since(start);
        if (code != 0) std::fprintf(stderr, "open failed %d\n", code);
        pool.close();
        return ms;
    };
    const auto theirs = [&] {
        fresh_copy();
        Sqlite3Peer peer(path, g_extension);
        const auto start = Clock::now();
        peer.run(script);
        return ms_since(start);
    };
    std::vector<double> our_times, their_times;
    for (int round = 0; round < kOpenRounds; ++round) {
        if (round % 2 == 0) {
            our_times.push_back(ours());
            their_times.push_back(theirs());
        } else {
            their_times.push_back(theirs());
            our_times.push_back(ours());
        }
    }
    const double a = median(our_times);
    const double b = median(their_times);
    std::printf("opening a %d-row version-1 cache (index rebuild, query indexes, WAL): kernel %.0f ms, sqlite3 %.0f "
                "ms, ratio %.2f\n",
                kRows, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp/quayforge_personal_bench";
    const std::string only = argc > 2 ? argv[2] : "";
    boost::filesystem::create_directories(folder);
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    g_extension = std::string(build != nullptr ? build : ".") + "/lib/tolmeracumbrel_sqlite_ext";
    if (!boost::filesystem::exists(g_extension + ".so")) {
        std::fprintf(stderr, "extension %s.so missing (set CUMBREL_BUILD_DIR)\n", g_extension.c_str());
        return 1;
    }
    const std::string current = folder + "/v2/filecache.db";
    const std::string version_one = folder + "/v1/filecache.db";
    boost::filesystem::create_directories(folder + "/v2");
    boost::filesystem::create_directories(folder + "/v1");
    make_file(current, 2);
    make_file(version_one, 1);
    if (!base::messageloop::initialize()) return 1;
    if (only.empty() || only == "search") bench_combined_search(current);
    if (only.empty() || only == "open") bench_version_one_open(folder, version_one);
    base::messageloop::uninitialize();
    return 0;
}
