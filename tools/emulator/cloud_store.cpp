#include "tools/emulator/cloud_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tools/emulator/digest.h"
#include "tools/emulator/sqlite_statement.h"

namespace emulator {

namespace fs = std::filesystem;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

const char* kSelect =
    "SELECT fs_id, path, isdir, size, md5, block_list, category, server_ctime, server_mtime, local_ctime, "
    "local_mtime, revision, extras FROM files ";

const char* kSelectLight =
    "SELECT fs_id, path, isdir, size, md5, '', category, server_ctime, server_mtime, local_ctime, "
    "local_mtime, revision, extras FROM files ";

FileEntry row_to_entry(const SqliteStatement& s) {
    FileEntry e;
    e.fs_id = s.integer(0);
    e.path = s.text(1);
    e.isdir = s.integer(2) != 0;
    e.size = s.integer(3);
    e.md5 = s.text(4);
    std::string blocks = s.text(5);
    if (!blocks.empty()) {
        auto j = nlohmann::json::parse(blocks, nullptr, false);
        if (j.is_array()) e.block_list = j.get<std::vector<std::string>>();
    }
    e.category = static_cast<int>(s.integer(6));
    e.server_ctime = s.integer(7);
    e.server_mtime = s.integer(8);
    e.local_ctime = s.integer(9);
    e.local_mtime = s.integer(10);
    e.revision = s.integer(11);
    e.set_extras(s.text(12));
    return e;
}

sqlite3_stmt* prepare_cached(sqlite3* db, std::map<std::string, sqlite3_stmt*>& cache, const std::string& sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    cache[sql] = stmt;
    return stmt;
}

}  // namespace

struct CloudStore::Reader {
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
    sqlite3_stmt* cached(const std::string& sql) { return prepare_cached(db, statements, sql); }
    ~Reader() {
        for (auto& kv : statements) sqlite3_finalize(kv.second);
        sqlite3_close(db);
    }
};

// Borrows a reader for one call and returns it to the pool.
class CloudStore::ReaderLease {
public:
    explicit ReaderLease(CloudStore& store) : _store(store), _reader(store.take_reader()) {}
    ~ReaderLease() { _store.give_back(std::move(_reader)); }
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;
    Reader* operator->() { return _reader.get(); }

private:
    CloudStore& _store;
    std::unique_ptr<Reader> _reader;
};

std::unique_ptr<CloudStore::Reader> CloudStore::take_reader() {
    {
        std::lock_guard<std::mutex> lock(_pool_mutex);
        if (!_readers.empty()) {
            auto reader = std::move(_readers.back());
            _readers.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    if (sqlite3_open_v2((_folder + "/cloud.db").c_str(), &reader->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the cloud store for reading in " + _folder);
    }
    sqlite3_busy_timeout(reader->db, 5000);
    return reader;
}

void CloudStore::give_back(std::unique_ptr<Reader> reader) {
    if (!reader) return;
    std::lock_guard<std::mutex> lock(_pool_mutex);
    _readers.push_back(std::move(reader));
}

CloudStore::CloudStore(const std::string& folder) : _folder(folder) {
    fs::create_directories(folder + "/content");
    fs::create_directories(folder + "/parts");
    fs::create_directories(folder + "/tmp");
    if (sqlite3_open((folder + "/cloud.db").c_str(), &_db) != SQLITE_OK) {
        throw std::runtime_error("cannot open the cloud store in " + folder);
    }
    sqlite3_busy_timeout(_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE IF NOT EXISTS files(fs_id INTEGER PRIMARY KEY AUTOINCREMENT, space TEXT NOT NULL, "
         "path TEXT NOT NULL, parent TEXT NOT NULL, isdir INTEGER NOT NULL, size INTEGER NOT NULL, md5 TEXT, "
         "block_list TEXT, category INTEGER, server_ctime INTEGER, server_mtime INTEGER, local_ctime INTEGER, "
         "local_mtime INTEGER, revision INTEGER, extras TEXT, UNIQUE(space, path))");
    // A store made before the marks existed gains their column; an error means it has it.
    sqlite3_exec(_db, "ALTER TABLE files ADD COLUMN extras TEXT", nullptr, nullptr, nullptr);
    exec("CREATE INDEX IF NOT EXISTS files_parent ON files(space, parent)");
    exec("CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, space TEXT NOT NULL, "
         "entry TEXT NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS changes_space ON changes(space, seq)");
    exec("CREATE TABLE IF NOT EXISTS floors(space TEXT PRIMARY KEY, seq INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS uploads(id TEXT PRIMARY KEY, space TEXT, path TEXT, size INTEGER, "
         "block_list TEXT, content_md5 TEXT)");
    // Ids that look like the service's: large and never reused.
    exec("INSERT INTO sqlite_sequence(name, seq) SELECT 'files', 300000000000000 "
         "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'files')");
}

CloudStore::~CloudStore() {
    {
        std::lock_guard<std::mutex> lock(_sweep_mutex);
        if (_sweeper.joinable()) _sweeper.join();
    }
    _readers.clear();
    for (auto& kv : _statements) sqlite3_finalize(kv.second);
    sqlite3_close(_db);
}

sqlite3_stmt* CloudStore::cached(const std::string& sql) { return prepare_cached(_db, _statements, sql); }

void CloudStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message + " in " + sql);
    }
}

std::optional<FileEntry> CloudStore::find(const std::string& space, const std::string& path) {
    ReaderLease r(*this);
    SqliteStatement s(r->db, r->cached(std::string(kSelect) + "WHERE space = ? AND path = ?"));
    s.bind(1, space).bind(2, path);
    if (!s.step()) return std::nullopt;
    return row_to_entry(s);
}

std::optional<FileEntry> CloudStore::find_locked(const std::string& space, const std::string& path) {
    SqliteStatement s(_db, cached(std::string(kSelect) + "WHERE space = ? AND path = ?"));
    s.bind(1, space).bind(2, path);
    if (!s.step()) return std::nullopt;
    return row_to_entry(s);
}

// Listings carry no block lists: reading them would parse a JSON text per entry for nothing.
int CloudStore::list(const std::string& space, const std::string& dir, std::vector<FileEntry>& out) {
    ReaderLease r(*this);
    out.clear();
    // One snapshot for the folder test and its children.
    sqlite3_exec(r->db, "BEGIN", nullptr, nullptr, nullptr);
    struct End {
        sqlite3* db;
        ~End() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } end{r->db};
    if (dir != "/") {
        SqliteStatement f(r->db, r->cached("SELECT isdir FROM files WHERE space = ? AND path = ?"));
        f.bind(1, space).bind(2, dir);
        if (!f.step() || f.integer(0) == 0) return -9;
    }
    SqliteStatement s(r->db, r->cached(std::string(kSelectLight) + "WHERE space = ? AND parent = ?"));
    s.bind(1, space).bind(2, dir);
    while (s.step()) out.push_back(row_to_entry(s));
    return 0;
}

bool CloudStore::has_children(const std::string& space, const std::string& dir) {
    ReaderLease r(*this);
    SqliteStatement s(r->db, r->cached("SELECT 1 FROM files WHERE space = ? AND parent = ? LIMIT 1"));
    s.bind(1, space).bind(2, dir);
    return s.step();
}

std::vector<FileEntry> CloudStore::all(const std::string& space) {
    ReaderLease r(*this);
    SqliteStatement s(r->db, r->cached(std::string(kSelect) + "WHERE space = ? ORDER BY path"));
    s.bind(1, space);
    std::vector<FileEntry> out;
    while (s.step()) out.push_back(row_to_entry(s));
    return out;
}

std::int64_t CloudStore::used_bytes(const std::string& space) {
    ReaderLease r(*this);
    SqliteStatement s(r->db, r->cached("SELECT COALESCE(SUM(size), 0) FROM files WHERE space = ? AND isdir = 0"));
    s.bind(1, space);
    s.step();
    return s.integer(0);
}

// --- content ------------------------------------------------------------------------------

std::string CloudStore::content_path(const std::string& md5) const { return _folder + "/content/" + md5; }

bool CloudStore::has_content(const std::string& md5) const {
    return !md5.empty() && md5.find('/') == std::string::npos && fs::exists(content_path(md5));
}

std::string CloudStore::temp_path() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _folder + "/tmp/" + std::to_string(getpid()) + "-" + std::to_string(++_temp_counter);
}

std::string CloudStore::put_content(const std::string& data) {
    std::string md5 = md5_hex(data);
    if (has_content(md5)) return md5;
    std::string temp = temp_path();
    {
        std::ofstream out(temp, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    return adopt_content_file(temp, md5);
}

std::string CloudStore::adopt_content_file(const std::string& temp, const std::string& md5) {
    std::error_code ec;
    fs::rename(temp, content_path(md5), ec);
    if (ec) fs::remove(temp, ec);
    return md5;
}

// --- uploads ------------------------------------------------------------------------------

std::string CloudStore::begin_upload(const UploadRecord& record) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    std::string id = record.id;
    if (id.empty()) {
        std::string seed = record.space + record.path + std::to_string(now_seconds()) + std::to_string(++_temp_counter);
        id = "N1-" + md5_hex(seed).substr(0, 24);
    }
    SqliteStatement s(_db, cached("INSERT OR REPLACE INTO uploads(id, space, path, size, block_list, content_md5) "
                           "VALUES(?, ?, ?, ?, ?, ?)"));
    s.bind(1, id).bind(2, record.space).bind(3, record.path).bind(4, record.size);
    s.bind(5, nlohmann::json(record.block_list).dump()).bind(6, record.content_md5);
    s.step();
    fs::create_directories(_folder + "/parts/" + id);
    return id;
}

std::optional<UploadRecord> CloudStore::upload(const std::string& id) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqliteStatement s(_db, cached("SELECT id, space, path, size, block_list, content_md5 FROM uploads WHERE id = ?"));
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    UploadRecord r;
    r.id = s.text(0);
    r.space = s.text(1);
    r.path = s.text(2);
    r.size = s.integer(3);
    auto blocks = nlohmann::json::parse(s.text(4), nullptr, false);
    if (blocks.is_array()) r.block_list = blocks.get<std::vector<std::string>>();
    r.content_md5 = s.text(5);
    return r;
}

void CloudStore::end_upload(const std::string& id) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SqliteStatement s(_db, cached("DELETE FROM uploads WHERE id = ?"));
    s.bind(1, id);
    s.step();
    if (id.empty() || id.find('/') != std::string::npos) return;
    // Out of the way at once under a name no upload id has, removed behind the answer.
    std::error_code ec;
    std::string gone = _folder + "/parts/.gone-" + id;
    fs::rename(_folder + "/parts/" + id, gone, ec);
    if (ec) {
        fs::remove_all(_folder + "/parts/" + id, ec);
        return;
    }
    std::lock_guard<std::mutex> sweep(_sweep_mutex);
    if (_sweeper.joinable()) _sweeper.join();
    _sweeper = std::thread([gone] {
        std::error_code error;
        fs::remove_all(gone, error);
    });
}

std::string CloudStore::upload_data_path(const std::string& upload_id) const {
    return _folder + "/parts/" + upload_id + "/data";
}

std::string CloudStore::part_path(const std::string& upload_id, int partseq) const {
    return _folder + "/parts/" + upload_id + "/" + std::to_string(partseq);
}

}  // namespace emulator
