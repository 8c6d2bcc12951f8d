#include "base/database/sqlite_statement.h"

#include <cstring>

#include <sqlite3.h>

#include "base/database/sqlite_connection.h"
#include "base/internal_log.h"

namespace base {
namespace database {

SqliteStatement::SqliteStatement(boost::shared_ptr<SqliteConnection> connection)
    : _connection(std::move(connection)) {}

SqliteStatement::~SqliteStatement() {
    if (_connection) (void)close();
}

const char* SqliteStatement::error_text() const {
    sqlite3* db = _connection ? _connection->native_connection() : nullptr;
    return db != nullptr ? sqlite3_errmsg(db) : "";
}

int SqliteStatement::prepare(const char* sql) {
    if (!BASE_CHECK(sql != nullptr) || !BASE_CHECK(_connection) || !BASE_CHECK(_stmt == nullptr) ||
        !BASE_CHECK(_connection->native_connection() != nullptr)) {
        return 1;
    }
    sqlite3* db = _connection->native_connection();
    const int rc = sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteStatement::prepare sqlite3_prepare_v2[%s] error[%d] errmsg[%s]", sql,
                     rc, sqlite3_errmsg(db));
        _stmt = nullptr;
        return rc;
    }
    _column_names.clear();
    const int count = _stmt != nullptr ? sqlite3_column_count(_stmt) : 0;
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(_stmt, i);
        _column_names.emplace_back(name != nullptr ? name : "");
    }
    _parameter_names.clear();
    _next_parameter = 0;
    const int parameters = _stmt != nullptr ? sqlite3_bind_parameter_count(_stmt) : 0;
    for (int i = 1; i <= parameters; ++i) {
        const char* name = sqlite3_bind_parameter_name(_stmt, i);
        _parameter_names.emplace_back(name != nullptr ? name : "");
    }
    return SQLITE_OK;
}

int SqliteStatement::parameter_index(const char* name) {
    if (!BASE_CHECK(name != nullptr) || !BASE_CHECK(_stmt != nullptr) || !BASE_CHECK(_connection)) return 0;
    const size_t count = _parameter_names.size();
    for (size_t step = 0; step < count; ++step) {
        const size_t i = (_next_parameter + step) % count;
        if (!_parameter_names[i].empty() && std::strcmp(_parameter_names[i].c_str(), name) == 0) {
            _next_parameter = i + 1;
            return static_cast<int>(i + 1);
        }
    }
    const bool known = false;
    (void)BASE_CHECK(known);
    return 0;
}

int SqliteStatement::bind_int32(const char* name, int32_t value) {
    const int index = parameter_index(name);
    if (index == 0) return 1;
    const int rc = sqlite3_bind_int(_stmt, index, value);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteStatement::bind_int32 sqlite3_bind_int error[%d] sqlite3_errmsg[%s]",
                     rc, error_text());
    }
    return rc;
}

int SqliteStatement::bind_int64(const char* name, int64_t value) {
    const int index = parameter_index(name);
    if (index == 0) return 1;
    const int rc = sqlite3_bind_int64(_stmt, index, value);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "SqliteStatement::bind_int64 sqlite3_bind_int64 error[%d] sqlite3_errmsg[%s]", rc, error_text());
    }
    return rc;
}

int SqliteStatement::bind_double(const char* name, double value) {
    const int index = parameter_index(name);
    if (index == 0) return 1;
    const int rc = sqlite3_bind_double(_stmt, index, value);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "SqliteStatement::bind_double sqlite3_bind_double error[%d] sqlite3_errmsg[%s]", rc, error_text());
    }
    return rc;
}

int SqliteStatement::bind_string(const char* name, const char* value) {
    if (!BASE_CHECK(value != nullptr)) return 1;
    const int index = parameter_index(name);
    if (index == 0) return 1;
    const int rc = sqlite3_bind_text(_stmt, index, value, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "SqliteStatement::bind_string sqlite3_bind_text error[%d] sqlite3_errmsg[%s]", rc, error_text());
    }
    return rc;
}

int SqliteStatement::bind_null(const char* name) {
    const int index = parameter_index(name);
    if (index == 0) return 1;
    const int rc = sqlite3_bind_null(_stmt, index);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteStatement::bind_null sqlite3_bind_null error[%d] sqlite3_errmsg[%s]",
                     rc, error_text());
    }
    return rc;
}

int SqliteStatement::exec() {
    if (!BASE_CHECK(_stmt != nullptr) || !BASE_CHECK(_connection)) return 1;
    const int rc = sqlite3_step(_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteStatement::exec sqlite3_step error[%d] sqlite3_errmsg[%s]", rc,
                     error_text());
    }
    return rc;
}

int SqliteStatement::reset() {
    if (!BASE_CHECK(_stmt != nullptr) || !BASE_CHECK(_connection)) return 1;
    _next_parameter = 0;
    int rc = sqlite3_reset(_stmt);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteStatement::reset sqlite3_reset error[%d], sqlite3_errmsg[%s]", rc,
                     error_text());
        return rc;
    }
    rc = sqlite3_clear_bindings(_stmt);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "SqliteStatement::reset sqlite3_clear_bindings error[%d] sqlite3_errmsg[%s]", rc, error_text());
        return rc;
    }
    return SQLITE_OK;
}

int SqliteStatement::column_index(const char* name) {
    if (!BASE_CHECK(name != nullptr)) return -1;
    const int index = get_column_index_by_name(name);
    if (!BASE_CHECK(index >= 0) || !BASE_CHECK(_stmt != nullptr)) return -1;
    return index;
}

int SqliteStatement::get_int32(const char* name, int32_t& value) {
    const int index = column_index(name);
    if (index < 0) return 1;
    value = sqlite3_column_int(_stmt, index);
    return SQLITE_OK;
}

int SqliteStatement::get_int64(const char* name, int64_t& value) {
    const int index = column_index(name);
    if (index < 0) return 1;
    value = sqlite3_column_int64(_stmt, index);
    return SQLITE_OK;
}

int SqliteStatement::get_double(const char* name, double& value) {
    const int index = column_index(name);
    if (index < 0) return 1;
    value = sqlite3_column_double(_stmt, index);
    return SQLITE_OK;
}

int SqliteStatement::get_string(const char* name, std::string& value) {
    const int index = column_index(name);
    if (index < 0) return 1;
    const auto* text = sqlite3_column_text(_stmt, index);
    if (text != nullptr) {
        value.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(_stmt, index)));
    }
    return SQLITE_OK;
}

int SqliteStatement::get_int32_at(int index, int32_t& value) {
    if (index < 0 || static_cast<size_t>(index) >= _column_names.size()) return 1;
    value = sqlite3_column_int(_stmt, index);
    return SQLITE_OK;
}

int SqliteStatement::get_int64_at(int index, int64_t& value) {
    if (index < 0 || static_cast<size_t>(index) >= _column_names.size()) return 1;
    value = sqlite3_column_int64(_stmt, index);
    return SQLITE_OK;
}

int SqliteStatement::get_string_at(int index, std::string& value) {
    if (index < 0 || static_cast<size_t>(index) >= _column_names.size()) return 1;
    const auto* text = sqlite3_column_text(_stmt, index);
    if (text != nullptr) {
        value.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(_stmt, index)));
    }
    return SQLITE_OK;
}

int SqliteStatement::get_column_index_by_name(const char* name) const {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < _column_names.size(); ++i) {
        if (_column_names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

int SqliteStatement::close() {
    if (!BASE_CHECK(_connection)) return 1;
    if (_stmt == nullptr) return SQLITE_OK;
    const int rc = sqlite3_finalize(_stmt);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteStatement::close sqlite3_finalize error[%d] sqlite3_errmsg[%s]", rc,
                     error_text());
    }
    _stmt = nullptr;
    return rc;
}

}  // namespace database
}  // namespace base
