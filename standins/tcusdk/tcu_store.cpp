#include "standins/tcusdk/tcu_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace tcusdk {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return Statement();
    return Statement(s);
}

void bind(sqlite3_stmt* s, int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
void bind(sqlite3_stmt* s, int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
std::string text(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}
std::int64_t number(sqlite3_stmt* s, int i) { return sqlite3_column_int64(s, i); }

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tasks(id INTEGER PRIMARY KEY, parent INTEGER, is_dir INTEGER, status INTEGER,"
    " error INTEGER, size INTEGER, finish_size INTEGER, local_path TEXT, server_path TEXT, name TEXT,"
    " cmd_type INTEGER, add_time INTEGER, sequence INTEGER, priority INTEGER, batch_id TEXT, root_path TEXT,"
    " trans_id TEXT, root_trans_id TEXT, upload_id TEXT, folder TEXT, rtype INTEGER, base_revision INTEGER,"
    " meta TEXT, extra_info TEXT, online_cache_path TEXT, cowork_id TEXT, owner_uk INTEGER, revision INTEGER,"
    " child_count INTEGER, commit_type INTEGER, target_path TEXT);"
    "CREATE TABLE IF NOT EXISTS history(trans_id TEXT PRIMARY KEY, root_trans_id TEXT, is_dir INTEGER,"
    " file_size INTEGER, local_path TEXT, server_path TEXT, op_endtime INTEGER, name TEXT, cmd_type INTEGER,"
    " op_starttime INTEGER, cowork_id TEXT, pending_child_count INTEGER, trans_size INTEGER, trans_status INTEGER,"
    " error_code INTEGER, batch_id TEXT, local_root_path TEXT, online_cache_path TEXT);"
    "CREATE INDEX IF NOT EXISTS history_end ON history(root_trans_id, op_endtime);";

constexpr const char* kTaskColumns =
    "id, parent, is_dir, status, error, size, finish_size, local_path, server_path, name, cmd_type, add_time,"
    " sequence, priority, batch_id, root_path, trans_id, root_trans_id, upload_id, folder, rtype, base_revision,"
    " meta, extra_info, online_cache_path, cowork_id, owner_uk, revision, child_count, commit_type, target_path";

void bind_task(sqlite3_stmt* s, const TaskRow& r) {
    const TCUSDKTaskItem& t = r.item;
    bind(s, 1, static_cast<std::int64_t>(t.id));
    bind(s, 2, static_cast<std::int64_t>(r.parent));
    bind(s, 3, std::int64_t{t.is_dir});
    bind(s, 4, std::int64_t{t.status});
    bind(s, 5, std::int64_t{t.error});
    bind(s, 6, t.size);
    bind(s, 7, t.finish_size);
    bind(s, 8, t.local_path);
    bind(s, 9, t.server_path);
    bind(s, 10, t.name);
    bind(s, 11, std::int64_t{t.cmd_type});
    bind(s, 12, t.add_time);
    bind(s, 13, std::int64_t{t.sequence});
    bind(s, 14, std::int64_t{t.priority});
    bind(s, 15, t.batch_id);
    bind(s, 16, t.root_path);
    bind(s, 17, t.trans_id);
    bind(s, 18, t.root_trans_id);
    bind(s, 19, r.upload_id);
    bind(s, 20, r.folder);
    bind(s, 21, std::int64_t{r.rtype});
    bind(s, 22, r.base_revision);
    bind(s, 23, t.meta);
    bind(s, 24, t.extra_info);
    bind(s, 25, t.online_cache_path);
    bind(s, 26, t.cowork_id);
    bind(s, 27, t.owner_uk);
    bind(s, 28, t.revision);
    bind(s, 29, std::int64_t{t.child_count});
    bind(s, 30, std::int64_t{t.commit_type});
    bind(s, 31, t.target_path);
}

TaskRow read_task(sqlite3_stmt* s) {
    TaskRow r;
    TCUSDKTaskItem& t = r.item;
    t.id = static_cast<std::uint32_t>(number(s, 0));
    r.parent = static_cast<std::uint32_t>(number(s, 1));
    t.is_dir = number(s, 2) != 0;
    t.status = static_cast<TCUSDKTaskStatus>(number(s, 3));
    t.error = static_cast<std::int32_t>(number(s, 4));
    t.size = number(s, 5);
    t.finish_size = number(s, 6);
    t.local_path = text(s, 7);
    t.server_path = text(s, 8);
    t.name = text(s, 9);
    t.cmd_type = static_cast<std::int32_t>(number(s, 10));
    t.add_time = number(s, 11);
    t.sequence = static_cast<std::int32_t>(number(s, 12));
    t.priority = static_cast<std::int32_t>(number(s, 13));
    t.batch_id = text(s, 14);
    t.root_path = text(s, 15);
    t.trans_id = text(s, 16);
    t.root_trans_id = text(s, 17);
    r.upload_id = text(s, 18);
    r.folder = text(s, 19);
    r.rtype = static_cast<std::int32_t>(number(s, 20));
    r.base_revision = number(s, 21);
    t.meta = text(s, 22);
    t.extra_info = text(s, 23);
    t.online_cache_path = text(s, 24);
    t.cowork_id = text(s, 25);
    t.owner_uk = number(s, 26);
    t.revision = number(s, 27);
    t.child_count = static_cast<std::int32_t>(number(s, 28));
    t.commit_type = static_cast<std::int32_t>(number(s, 29));
    t.target_path = text(s, 30);
    return r;
}

std::vector<TaskRow> read_tasks(sqlite3_stmt* s) {
    std::vector<TaskRow> out;
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(read_task(s));
    return out;
}

constexpr const char* kHistoryColumns =
    "trans_id, root_trans_id, is_dir, file_size, local_path, server_path, op_endtime, name, cmd_type, op_starttime,"
    " cowork_id, pending_child_count, trans_size, trans_status, error_code, batch_id, local_root_path,"
    " online_cache_path";

TCUSDKHistoryItem read_history(sqlite3_stmt* s) {
    TCUSDKHistoryItem h;
    h.trans_id = text(s, 0);
    h.root_trans_id = text(s, 1);
    h.is_dir = number(s, 2) != 0;
    h.file_size = number(s, 3);
    h.local_path = text(s, 4);
    h.server_path = text(s, 5);
    h.op_endtime = number(s, 6);
    h.name = text(s, 7);
    h.cmd_type = static_cast<std::int32_t>(number(s, 8));
    h.op_starttime = number(s, 9);
    h.cowork_id = text(s, 10);
    h.pending_child_count = static_cast<std::int32_t>(number(s, 11));
    h.trans_size = number(s, 12);
    h.trans_status = static_cast<TCUSDKTaskStatus>(number(s, 13));
    h.error_code = static_cast<std::int32_t>(number(s, 14));
    h.batch_id = text(s, 15);
    h.local_root_path = text(s, 16);
    h.online_cache_path = text(s, 17);
    return h;
}

// Wildcards of the user's search word match themselves.
std::string like_pattern(const std::string& key) {
    std::string out = "%";
    for (char c : key) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

}  // namespace

TaskStore::TaskStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(_db);
        _db = nullptr;
        return;
    }
    sqlite3_busy_timeout(_db, 5000);
}

TaskStore::~TaskStore() {
    if (_db) sqlite3_close(_db);
}

std::uint32_t TaskStore::insert(TaskRow row) {
    Lock lock(_mutex);
    std::string sql = std::string("INSERT INTO tasks(") + kTaskColumns +
                      ") VALUES(NULL,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,?31)";
    Statement s = prepare(_db, sql.c_str());
    if (!s) return 0;
    bind_task(s.get(), row);
    sqlite3_bind_null(s.get(), 1);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return 0;
    return static_cast<std::uint32_t>(sqlite3_last_insert_rowid(_db));
}

bool TaskStore::update(const TaskRow& row) {
    Lock lock(_mutex);
    std::string sql = std::string("REPLACE INTO tasks(") + kTaskColumns +
                      ") VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,?31)";
    Statement s = prepare(_db, sql.c_str());
    if (!s) return false;
    bind_task(s.get(), row);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool TaskStore::find(std::uint32_t id, TaskRow& row) {
    Lock lock(_mutex);
    Statement s = prepare(_db, (std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE id=?1").c_str());
    if (!s) return false;
    bind(s.get(), 1, static_cast<std::int64_t>(id));
    if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
    row = read_task(s.get());
    return true;
}

std::vector<TaskRow> TaskStore::children(std::uint32_t parent, std::int32_t kind) {
    Lock lock(_mutex);
    Statement s = prepare(_db, (std::string("SELECT ") + kTaskColumns +
                                " FROM tasks WHERE parent=?1 AND (?2<=0 OR (cmd_type & ?2)!=0) ORDER BY priority DESC, id")
                                   .c_str());
    if (!s) return {};
    bind(s.get(), 1, static_cast<std::int64_t>(parent));
    bind(s.get(), 2, std::int64_t{kind});
    return read_tasks(s.get());
}

std::vector<TaskRow> TaskStore::all() {
    Lock lock(_mutex);
    Statement s = prepare(_db, (std::string("SELECT ") + kTaskColumns + " FROM tasks ORDER BY id").c_str());
    return s ? read_tasks(s.get()) : std::vector<TaskRow>();
}

void TaskStore::remove(std::uint32_t id) {
    Lock lock(_mutex);
    for (const TaskRow& child : children(id)) remove(child.item.id);
    Statement s = prepare(_db, "DELETE FROM tasks WHERE id=?1");
    if (!s) return;
    bind(s.get(), 1, static_cast<std::int64_t>(id));
    sqlite3_step(s.get());
}

bool TaskStore::next_waiting(const std::vector<std::uint32_t>& busy, TaskRow& row) {
    Lock lock(_mutex);
    // Children of a folder wait under it; the folder row itself is never uploaded.
    Statement s = prepare(_db, (std::string("SELECT ") + kTaskColumns +
                                " FROM tasks t WHERE status=2 AND is_dir=0 AND (parent=0 OR (SELECT priority FROM tasks p"
                                " WHERE p.id=t.parent) IS NOT NULL) ORDER BY (CASE WHEN parent=0 THEN priority ELSE"
                                " (SELECT priority FROM tasks p WHERE p.id=t.parent) END) DESC, id")
                                   .c_str());
    if (!s) return false;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        TaskRow candidate = read_task(s.get());
        if (std::find(busy.begin(), busy.end(), candidate.item.id) != busy.end()) continue;
        row = candidate;
        return true;
    }
    return false;
}

std::int32_t TaskStore::max_priority() {
    Lock lock(_mutex);
    Statement s = prepare(_db, "SELECT COALESCE(MAX(priority),0) FROM tasks WHERE parent=0");
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return 0;
    return static_cast<std::int32_t>(number(s.get(), 0));
}

std::int32_t TaskStore::count_kind(std::int32_t kind) {
    Lock lock(_mutex);
    Statement s = prepare(_db, "SELECT COUNT(*) FROM tasks WHERE cmd_type=?1 AND parent=0");
    if (!s) return 0;
    bind(s.get(), 1, std::int64_t{kind});
    if (sqlite3_step(s.get()) != SQLITE_ROW) return 0;
    return static_cast<std::int32_t>(number(s.get(), 0));
}

void TaskStore::add_history(const TCUSDKHistoryItem& h) {
    Lock lock(_mutex);
    Statement s = prepare(_db, (std::string("REPLACE INTO history(") + kHistoryColumns +
                                ") VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)")
                                   .c_str());
    if (!s) return;
    bind(s.get(), 1, h.trans_id);
    bind(s.get(), 2, h.root_trans_id);
    bind(s.get(), 3, std::int64_t{h.is_dir});
    bind(s.get(), 4, h.file_size);
    bind(s.get(), 5, h.local_path);
    bind(s.get(), 6, h.server_path);
    bind(s.get(), 7, h.op_endtime);
    bind(s.get(), 8, h.name);
    bind(s.get(), 9, std::int64_t{h.cmd_type});
    bind(s.get(), 10, h.op_starttime);
    bind(s.get(), 11, h.cowork_id);
    bind(s.get(), 12, std::int64_t{h.pending_child_count});
    bind(s.get(), 13, h.trans_size);
    bind(s.get(), 14, std::int64_t{h.trans_status});
    bind(s.get(), 15, std::int64_t{h.error_code});
    bind(s.get(), 16, h.batch_id);
    bind(s.get(), 17, h.local_root_path);
    bind(s.get(), 18, h.online_cache_path);
    sqlite3_step(s.get());
}

std::vector<TCUSDKHistoryItem> TaskStore::history(const std::string& root, std::int32_t kind, std::int64_t end_time,
                                                  std::int32_t count, int& total) {
    Lock lock(_mutex);
    const char* where = " FROM history WHERE root_trans_id=?1 AND (?2<=0 OR (cmd_type & ?2)!=0)";
    Statement c = prepare(_db, (std::string("SELECT COUNT(*)") + where).c_str());
    Statement s = prepare(_db, (std::string("SELECT ") + kHistoryColumns + where +
                                " AND (?3<=0 OR op_endtime<?3) ORDER BY op_endtime DESC, rowid DESC LIMIT ?4")
                                   .c_str());
    if (!c || !s) return {};
    bind(c.get(), 1, root);
    bind(c.get(), 2, std::int64_t{kind});
    total = sqlite3_step(c.get()) == SQLITE_ROW ? static_cast<int>(number(c.get(), 0)) : 0;
    bind(s.get(), 1, root);
    bind(s.get(), 2, std::int64_t{kind});
    bind(s.get(), 3, end_time);
    bind(s.get(), 4, std::int64_t{count > 0 ? count : -1});
    std::vector<TCUSDKHistoryItem> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(read_history(s.get()));
    return out;
}

std::vector<TCUSDKHistoryItem> TaskStore::search(const std::string& key, std::int32_t start, std::int32_t count,
                                                 int& total) {
    Lock lock(_mutex);
    const char* where = " FROM history WHERE name LIKE ?1 ESCAPE '\\'";
    Statement c = prepare(_db, (std::string("SELECT COUNT(*)") + where).c_str());
    Statement s = prepare(_db, (std::string("SELECT ") + kHistoryColumns + where +
                                " ORDER BY op_endtime DESC, rowid DESC LIMIT ?2 OFFSET ?3")
                                   .c_str());
    if (!c || !s) return {};
    const std::string pattern = like_pattern(key);
    bind(c.get(), 1, pattern);
    total = sqlite3_step(c.get()) == SQLITE_ROW ? static_cast<int>(number(c.get(), 0)) : 0;
    bind(s.get(), 1, pattern);
    bind(s.get(), 2, std::int64_t{count > 0 ? count : -1});
    bind(s.get(), 3, std::int64_t{std::max(start, 0)});
    std::vector<TCUSDKHistoryItem> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(read_history(s.get()));
    return out;
}

void TaskStore::delete_history(const std::vector<std::string>& trans_ids) {
    Lock lock(_mutex);
    if (trans_ids.empty()) {
        sqlite3_exec(_db, "DELETE FROM history", nullptr, nullptr, nullptr);
        return;
    }
    Statement s = prepare(_db, "DELETE FROM history WHERE trans_id=?1 OR root_trans_id=?1");
    if (!s) return;
    for (const std::string& id : trans_ids) {
        sqlite3_reset(s.get());
        bind(s.get(), 1, id);
        sqlite3_step(s.get());
    }
}

void TaskStore::delete_history_kind(std::int32_t kind) {
    Lock lock(_mutex);
    Statement s = prepare(_db, "DELETE FROM history WHERE (cmd_type & ?1)!=0 OR ?1=0");
    if (!s) return;
    bind(s.get(), 1, std::int64_t{kind});
    sqlite3_step(s.get());
}

}  // namespace tcusdk
