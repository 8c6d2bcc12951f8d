// Full-text search over 1M generated file names: the "mars" tokenizer against FTS5's own
// "unicode61", same names, same queries, one run. Prints build and query times and ratios.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "bench/database/bench_clock.h"

using base::database::SqliteConnection;
using base::database::SqliteStatement;

namespace {

constexpr int kNames = 1000000;
const char* kWords[] = {"photo", "report", "Invoice", "holiday", "draft", "final", "IMG", "scan", "budget",
                        "meeting", "notes", "backup", "video", "music", "project", "design", "contract", "Resume"};
const char* kCjk[] = {"\xE6\x96\x87\xE4\xBB\xB6", "\xE7\x85\xA7\xE7\x89\x87", "\xE6\x8A\xA5\xE5\x91\x8A",
                      "\xE5\x90\x88\xE5\x90\x8C", "\xE8\xA7\x86\xE9\xA2\x91"};
const char* kExt[] = {".jpg", ".docx", ".pdf", ".mp4", ".txt", ".xlsx"};

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ULL;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s);
    }
};

std::vector<std::string> make_names() {
    Rng rng;
    std::vector<std::string> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
        std::string n = kWords[rng.next() % 18];
        n += rng.next() % 2 ? "_" : " ";
        if (rng.next() % 3 == 0) n += kCjk[rng.next() % 5];
        n += std::to_string(rng.next() % 100000);
        n += kWords[rng.next() % 18];
        n += kExt[rng.next() % 6];
        names.push_back(std::move(n));
    }
    return names;
}

double build(const boost::shared_ptr<SqliteConnection>& db, const char* tokenizer, const std::vector<std::string>& names) {
    const std::string create = std::string("DROP TABLE IF EXISTS f; CREATE VIRTUAL TABLE f USING fts5("
                                           "server_filename, parent_path UNINDEXED, tokenize = '") + tokenizer + "')";
    db->execute_sql(create.c_str());
    return median_seconds(1, [&] {
        db->begin_write_transaction();
        SqliteStatement insert(db);
        insert.prepare("INSERT INTO f(server_filename, parent_path) VALUES(:n, '/')");
        for (const auto& n : names) {
            insert.bind_string(":n", n.c_str());
            insert.exec();
            insert.reset();
        }
        insert.close();
        db->commit_transaction();
    });
}

double query(const boost::shared_ptr<SqliteConnection>& db, int64_t& hits) {
    const char* queries[] = {"photo", "invoice AND final", "holiday*", "resume OR contract", "img", "budget notes",
                             "\"draft final\"", "\xE6\x96\x87\xE4\xBB\xB6", "meeting", "video AND mp4"};
    return median_seconds(5, [&] {
        hits = 0;
        SqliteStatement s(db);
        s.prepare("SELECT rowid AS id FROM f WHERE f MATCH :q LIMIT 200");
        for (int round = 0; round < 20; ++round) {
            for (const char* q : queries) {
                s.bind_string(":q", q);
                while (s.exec() == 100) ++hits;
                s.reset();
            }
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const auto names = make_names();
    struct Result {
        double build, query;
        int64_t hits;
    } results[2];
    const char* tokenizers[] = {"mars", "unicode61"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = folder + "/bench_fts_" + tokenizers[i] + ".db";
        std::filesystem::remove(path);
        {
            auto db = boost::make_shared<SqliteConnection>();
            if (db->initialize(true, path.c_str(), nullptr, 0) != 0) return 1;
            db->execute_sql("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
            results[i].build = build(db, tokenizers[i], names);
            results[i].query = query(db, results[i].hits);
        }
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
        std::printf("%-9s: index %d names %.2f s, 200 queries (LIMIT 200) %.4f s, %lld rows\n", tokenizers[i], kNames,
                    results[i].build, results[i].query, static_cast<long long>(results[i].hits));
    }
    // "mars" splits CJK names into single characters, so its queries return more rows; the
    // rate per returned row compares the work fairly.
    std::printf("mars / unicode61 time: indexing %.3f, querying %.3f, per returned row %.3f\n",
                results[0].build / results[1].build, results[0].query / results[1].query,
                (results[0].query / static_cast<double>(results[0].hits)) /
                    (results[1].query / static_cast<double>(results[1].hits)));
    return 0;
}
