// 100k inserts through the wrapper's prepared statement against the same inserts through the
// SQLite C API, rounds alternated through the shared helper.
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>

#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "bench/bench_pair.h"

using base::database::SqliteConnection;
using base::database::SqliteStatement;

namespace {

constexpr int kRows = 100000;
const char* kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, size INTEGER, ratio REAL)";

void remove_database(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// CPU time of this thread: other work on a shared machine does not count against either side.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double elapsed(double start) { return thread_seconds() - start; }

std::string name_of(int i) { return "folder/sub/file_" + std::to_string(i) + ".dat"; }

// Each run starts from a fresh file; only the inserts and the commit are timed.
double through_wrapper(const std::string& path) {
    remove_database(path);
    auto db = boost::make_shared<SqliteConnection>();
    if (db->initialize(true, path.c_str(), nullptr, 0) != 0) std::abort();
    db->execute_sql(kSchema);
    const double start = thread_seconds();
    db->begin_write_transaction();
    SqliteStatement insert(db);
    insert.prepare("INSERT INTO t(id, name, size, ratio) VALUES(:id, :name, :size, :ratio)");
    for (int i = 0; i < kRows; ++i) {
        const std::string name = name_of(i);
        insert.bind_int64(":id", i);
        insert.bind_string(":name", name.c_str());
        insert.bind_int64(":size", static_cast<int64_t>(i) * 4096);
        insert.bind_double(":ratio", i * 0.5);
        if (insert.exec() != SQLITE_DONE) std::abort();
        insert.reset();
    }
    insert.close();
    db->commit_transaction();
    return elapsed(start);
}

double through_c_api(const std::string& path) {
    remove_database(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        std::abort();
    }
    sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    const double start = thread_seconds();
    sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(id, name, size, ratio) VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
        const std::string name = name_of(i);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, static_cast<int64_t>(i) * 4096);
        sqlite3_bind_double(insert, 4, i * 0.5);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    const double seconds = elapsed(start);
    sqlite3_close(db);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string wrapper_path = folder + "/bench_wrapper.db";
    const std::string raw_path = folder + "/bench_raw.db";
    // Thread CPU time: other work on the shared machine does not count against either side.
    bench::Pair("insert " + std::to_string(kRows) + " rows, thread CPU time", "wrapper", "C API")
        .work(kRows / 1000.0, "k rows")
        .run_costs([&] { return through_wrapper(wrapper_path); }, [&] { return through_c_api(raw_path); });
    remove_database(wrapper_path);
    remove_database(raw_path);
    return 0;
}
