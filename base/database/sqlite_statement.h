#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

struct sqlite3_stmt;

namespace base {
namespace database {

class SqliteConnection;

// One prepared statement. Parameters are bound by their ":name", columns read by the name the
// SELECT gives them. Used on the thread that owns its connection.
class SqliteStatement : private boost::noncopyable {
public:
    explicit SqliteStatement(boost::shared_ptr<SqliteConnection> connection);
    virtual ~SqliteStatement();

    int prepare(const char* sql);
    int bind_int32(const char* name, int32_t value);
    int bind_int64(const char* name, int64_t value);
    int bind_double(const char* name, double value);
    int bind_string(const char* name, const char* value);
    int bind_null(const char* name);
    // 100 while a row is ready, 101 at the end, else the error code.
    int exec();
    int reset();
    int get_int32(const char* name, int32_t& value);
    int get_int64(const char* name, int64_t& value);
    int get_double(const char* name, double& value);
    // A NULL column answers 0 and leaves the value as it was.
    int get_string(const char* name, std::string& value);
    int get_column_index_by_name(const char* name) const;
    // By column position, for readers that walk many rows of a known SELECT: 1 for a position
    // the result does not have.
    int get_int32_at(int index, int32_t& value);
    int get_int64_at(int index, int64_t& value);
    int get_string_at(int index, std::string& value);
    int close();

private:
    int parameter_index(const char* name);
    int column_index(const char* name);
    const char* error_text() const;

    boost::shared_ptr<SqliteConnection> _connection;
    sqlite3_stmt* _stmt = nullptr;
    std::vector<std::string> _column_names;
    // Parameter names by index - 1, and where the next bind most likely goes: callers bind in
    // SQL order, so one comparison usually finds the index.
    std::vector<std::string> _parameter_names;
    size_t _next_parameter = 0;
};

}  // namespace database
}  // namespace base
