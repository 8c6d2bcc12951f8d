// Full-text search over generated file names: the "mars" tokenizer against FTS5's own
// "unicode61", same names. Each index is built alternately; query speed is compared on ASCII
// words both answer alike, and recall of CJK words is reported apart.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "bench/bench_pair.h"

using base::database::SqliteConnection;
using base::database::SqliteStatement;

namespace {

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

std::vector<std::string> make_names(int count) {
    Rng rng;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string n = kWords[rng.next() % 18];
        n += rng.next() % 2 ? "_" : " ";
        if (rng.next() % 3 == 0) n += kCjk[rng.next() % 5];
        n += std::to_string(rng.next() % 100000);
        n += rng.next() % 2 ? "_" : " ";
        n += kWords[rng.next() % 18];
        n += kExt[rng.next() % 6];
        names.push_back(std::move(n));
    }
    return names;
}

struct Index {
    std::string path;
    boost::shared_ptr<SqliteConnection> db;
};

void close_and_remove(Index& index) {
    index.db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(index.path + suffix);
}

// A fresh database holding every name, indexed by the tokenizer.
void build(Index& index, const char* tokenizer, const std::vector<std::string>& names) {
    close_and_remove(index);
    index.db = boost::make_shared<SqliteConnection>();
    if (index.db->initialize(true, index.path.c_str(), nullptr, 0) != 0) std::abort();
    index.db->execute_sql("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    const std::string create = std::string("CREATE VIRTUAL TABLE f USING fts5("
                                           "server_filename, parent_path UNINDEXED, tokenize = '") + tokenizer + "')";
    index.db->execute_sql(create.c_str());
    index.db->begin_write_transaction();
    SqliteStatement insert(index.db);
    insert.prepare("INSERT INTO f(server_filename, parent_path) VALUES(:n, '/')");
    for (const auto& n : names) {
        insert.bind_string(":n", n.c_str());
        insert.exec();
        insert.reset();
    }
    insert.close();
    index.db->commit_transaction();
}

// Queries on ASCII words, which both tokenizers answer alike.
const char* const kAsciiQueries[] = {"photo",  "invoice AND final", "holiday*",  "resume OR contract", "img",
                                     "budget notes", "\"draft final\"", "meeting", "video AND mp4"};

int64_t query(const boost::shared_ptr<SqliteConnection>& db, const std::vector<const char*>& queries) {
    int64_t hits = 0;
    SqliteStatement s(db);
    s.prepare("SELECT rowid AS id FROM f WHERE f MATCH :q LIMIT 200");
    for (int round = 0; round < 20; ++round) {
        for (const char* q : queries) {
            s.bind_string(":q", q);
            while (s.exec() == 100) ++hits;
            s.reset();
        }
    }
    return hits;
}

int64_t count_matches(const boost::shared_ptr<SqliteConnection>& db, const char* q) {
    SqliteStatement s(db);
    s.prepare("SELECT rowid AS id FROM f WHERE f MATCH :q");
    s.bind_string(":q", q);
    int64_t rows = 0;
    while (s.exec() == 100) ++rows;
    return rows;
}

}  // namespace

// argv[1]: folder of the databases; argv[2]: number of names (default 200000).
int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const int count = argc > 2 ? std::atoi(argv[2]) : 200000;
    const auto names = make_names(count);
    Index mars{folder + "/bench_fts_mars.db", nullptr};
    Index unicode{folder + "/bench_fts_unicode61.db", nullptr};
    bench::Pair("index " + std::to_string(count) + " names", "mars", "unicode61")
        .work(count / 1000.0, "k names")
        .run([&] { build(mars, "mars", names); }, [&] { build(unicode, "unicode61", names); });
    // Only the queries both answer with the same rows are timed.
    std::vector<const char*> alike;
    for (const char* q : kAsciiQueries) {
        const int64_t m = count_matches(mars.db, q);
        const int64_t u = count_matches(unicode.db, q);
        if (m == u) {
            alike.push_back(q);
        } else {
            std::printf("  query %s answered apart: mars %lld rows, unicode61 %lld rows (not timed)\n", q,
                        static_cast<long long>(m), static_cast<long long>(u));
        }
    }
    int64_t mars_hits = 0, unicode_hits = 0;
    bench::Pair(std::to_string(alike.size() * 20) + " ASCII queries both answer alike, LIMIT 200", "mars", "unicode61")
        .unit("ms")
        .run_costs([&] { return bench::seconds_of([&] { mars_hits = query(mars.db, alike); }) * 1000; },
                   [&] { return bench::seconds_of([&] { unicode_hits = query(unicode.db, alike); }) * 1000; });
    std::printf("  rows returned: mars %lld, unicode61 %lld\n", static_cast<long long>(mars_hits),
                static_cast<long long>(unicode_hits));
    // CJK words sit inside longer runs ("\xE6\x96\x87\xE4\xBB\xB6" then digits): recall against the
    // names that contain each word.
    for (const char* word : kCjk) {
        int64_t truth = 0;
        for (const auto& n : names) truth += n.find(word) != std::string::npos ? 1 : 0;
        const std::string q = std::string("\"") + word + "\"";
        const int64_t m = count_matches(mars.db, q.c_str());
        const int64_t u = count_matches(unicode.db, q.c_str());
        std::printf("CJK recall for %s: mars %.2f (%lld rows), unicode61 %.2f (%lld rows) of %lld names\n", word,
                    truth ? static_cast<double>(m) / static_cast<double>(truth) : 0, static_cast<long long>(m),
                    truth ? static_cast<double>(u) / static_cast<double>(truth) : 0, static_cast<long long>(u),
                    static_cast<long long>(truth));
    }
    close_and_remove(mars);
    close_and_remove(unicode);
    return 0;
}
