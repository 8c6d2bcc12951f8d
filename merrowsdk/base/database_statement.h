#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "base/database/sqlite_connection.h"

struct sqlite3_stmt;

namespace base {
namespace database {
inline namespace engine {

// One prepared statement of the engine's stores. A step that reports corruption is checked
// with "PRAGMA integrity_check;", so 11 always means a database SQLite does not call sound.
class SqliteStatement : private boost::noncopyable {
public:
    explicit SqliteStatement(boost::shared_ptr<SqliteConnection> connection);
    virtual ~SqliteStatement();

    int prepare(const char* sql);
    int exec();
    int reset();
    int bind_int32(const char* name, std::int32_t value);
    int bind_int64(const char* name, std::int64_t value);
    int bind_string(const char* name, const char* value);
    int bind_null(const char* name);
    int close();
    int get_int32(const char* name, std::int32_t& value);
    int get_int64(const char* name, std::int64_t& value);
    int get_string(const char* name, std::string& value);
    int get_column_index_by_name(const char* name) const;

private:
    // The parameter's index, or 0 after an assertion line for a refused bind.
    int bindable(const char* name);

    boost::shared_ptr<SqliteConnection> _connection;
    sqlite3_stmt* _statement = nullptr;
    std::vector<std::string> _columns;
};

}  // namespace engine
}  // namespace database
}  // namespace base
