#include "merrowsdk/base/database_statement.h"

#include <sqlite3.h>

#include <cstring>

#include "merrowsdk/base/internal_log.h"

namespace base {
namespace database {
inline namespace engine {

SqliteStatement::SqliteStatement(boost::shared_ptr<SqliteConnection> connection)
    : _connection(std::move(connection)) {}

SqliteStatement::~SqliteStatement() {
    if (_statement != nullptr) {
        const int code = sqlite3_finalize(_statement);
        if (code != SQLITE_OK) {
            internal_log(SDK_LOG_ERROR, "SqliteStatement::close sqlite3_finalize error[%d]", code);
        }
        _statement = nullptr;
    }
}

int SqliteStatement::prepare(const char* sql) {
    if (!MERROW_CHECK(sql != nullptr) || !MERROW_CHECK(_connection) || !MERROW_CHECK(_statement == nullptr) ||
        !MERROW_CHECK(_connection->native_connection() != nullptr)) {
        return 1;
    }
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(_connection->native_connection(), sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::prepare sqlite3_prepare_v2[%s] error[%d]", sql, code);
        if (statement != nullptr) {
            sqlite3_finalize(statement);
        }
        return code;
    }
    _statement = statement;
    _columns.clear();
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        _columns.emplace_back(name == nullptr ? "" : name);
    }
    return 0;
}

int SqliteStatement::exec() {
    if (!MERROW_CHECK(_statement != nullptr)) {
        return 1;
    }
    const int code = sqlite3_step(_statement);
    if (code != SQLITE_CORRUPT) {
        return code;
    }
    sqlite3* db = _connection ? _connection->native_connection() : nullptr;
    if (!MERROW_CHECK(db != nullptr)) {
        return SQLITE_CORRUPT;
    }
    sqlite3_stmt* check = nullptr;
    int result = SQLITE_CORRUPT;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &check, nullptr) == SQLITE_OK && check != nullptr &&
        sqlite3_step(check) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(check, 0);
        if (!MERROW_CHECK(text != nullptr)) {
            result = SQLITE_CORRUPT;
        } else if (std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0) {
            result = 1;
        }
    }
    if (check != nullptr) {
        sqlite3_finalize(check);
    }
    return result;
}

int SqliteStatement::reset() {
    if (!MERROW_CHECK(_statement != nullptr)) {
        return 1;
    }
    int code = sqlite3_reset(_statement);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::reset sqlite3_reset error[%d]", code);
        return code;
    }
    code = sqlite3_clear_bindings(_statement);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::reset sqlite3_clear_bindings error[%d]", code);
    }
    return code;
}

int SqliteStatement::bindable(const char* name) {
    if (!MERROW_CHECK(name != nullptr) || !MERROW_CHECK(_statement != nullptr)) {
        return 0;
    }
    const int index = sqlite3_bind_parameter_index(_statement, name);
    MERROW_CHECK(index != 0);
    return index;
}

int SqliteStatement::bind_int32(const char* name, std::int32_t value) {
    const int index = bindable(name);
    if (index == 0) {
        return 1;
    }
    const int code = sqlite3_bind_int(_statement, index, value);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::bind_int32 sqlite3_bind_int error[%d]", code);
    }
    return code;
}

int SqliteStatement::bind_int64(const char* name, std::int64_t value) {
    const int index = bindable(name);
    if (index == 0) {
        return 1;
    }
    const int code = sqlite3_bind_int64(_statement, index, value);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::bind_int64 sqlite3_bind_int64 error[%d]", code);
    }
    return code;
}

int SqliteStatement::bind_string(const char* name, const char* value) {
    if (!MERROW_CHECK(value != nullptr)) {
        return 1;
    }
    const int index = bindable(name);
    if (index == 0) {
        return 1;
    }
    const int code = sqlite3_bind_text(_statement, index, value, -1, SQLITE_TRANSIENT);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::bind_string sqlite3_bind_text error[%d]", code);
    }
    return code;
}

int SqliteStatement::bind_null(const char* name) {
    const int index = bindable(name);
    if (index == 0) {
        return 1;
    }
    const int code = sqlite3_bind_null(_statement, index);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::bind_null sqlite3_bind_null error[%d]", code);
    }
    return code;
}

int SqliteStatement::close() {
    if (_statement == nullptr) {
        return 0;
    }
    const int code = sqlite3_finalize(_statement);
    if (code != SQLITE_OK) {
        internal_log(SDK_LOG_ERROR, "SqliteStatement::close sqlite3_finalize error[%d]", code);
    }
    _statement = nullptr;
    return code;
}

int SqliteStatement::get_column_index_by_name(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int SqliteStatement::get_int32(const char* name, std::int32_t& value) {
    const int index = get_column_index_by_name(name);
    if (!MERROW_CHECK(index >= 0 && _statement != nullptr)) {
        return 1;
    }
    value = sqlite3_column_int(_statement, index);
    return 0;
}

int SqliteStatement::get_int64(const char* name, std::int64_t& value) {
    const int index = get_column_index_by_name(name);
    if (!MERROW_CHECK(index >= 0 && _statement != nullptr)) {
        return 1;
    }
    value = sqlite3_column_int64(_statement, index);
    return 0;
}

int SqliteStatement::get_string(const char* name, std::string& value) {
    const int index = get_column_index_by_name(name);
    if (!MERROW_CHECK(index >= 0 && _statement != nullptr)) {
        return 1;
    }
    const unsigned char* text = sqlite3_column_text(_statement, index);
    if (text != nullptr) {
        value.assign(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(_statement, index)));
    }
    return 0;
}

}  // namespace engine
}  // namespace database
}  // namespace base
