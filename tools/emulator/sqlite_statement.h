#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace emulator {

// One prepared statement; throws on a preparation error.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql) : _db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
        }
    }
    // A statement kept prepared by its owner: reset, not finalised, at the end.
    SqliteStatement(sqlite3* db, sqlite3_stmt* borrowed) : _db(db), _stmt(borrowed), _owned(false) {}
    ~SqliteStatement() {
        if (_owned) {
            sqlite3_finalize(_stmt);
        } else {
            sqlite3_reset(_stmt);
            sqlite3_clear_bindings(_stmt);
        }
    }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int i, const std::string& v) {
        sqlite3_bind_text(_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(_stmt, i, v);
        return *this;
    }
    // True while a row is ready.
    bool step() {
        int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(_db));
        return false;
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(_stmt, col); }
    std::string text(int col) const {
        const unsigned char* t = sqlite3_column_text(_stmt, col);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(_stmt, col)) : std::string();
    }

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    bool _owned = true;
};

}  // namespace emulator
