#pragma once

#include <string>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>

struct sqlite3;

namespace base {
namespace database {

// One SQLite database. Always owned by a shared pointer: statements share ownership, so the
// connection outlives every statement made on it. Holds no lock of its own: a connection opened
// with the single-thread flag belongs to one database loop; others reach it by posting.
class SqliteConnection : private boost::noncopyable,
                         public boost::enable_shared_from_this<SqliteConnection> {
public:
    SqliteConnection();
    virtual ~SqliteConnection();

    // Opens or creates the database, registers the file-name collation and the full-text
    // tokenizers, installs the busy policy and refuses a read-only file with 8.
    // This build has no cipher: a non-empty key is refused before anything is opened.
    [[nodiscard]] int initialize(bool single_thread, const char* path, const void* key, int key_length);
    // The same, but only for a database that already exists.
    [[nodiscard]] int initialize_without_create(bool single_thread, const char* path, const void* key,
                                                int key_length);
    [[nodiscard]] int encrypt_rekey(const void* key, int key_length);

    bool table_existed(const char* table_name);
    int execute_sql(const char* sql);
    int begin_read_transaction();
    int begin_write_transaction();
    int commit_transaction();
    int rollback_transaction();
    int get_changes_count();
    sqlite3* native_connection() const { return _db; }
    int close();

private:
    int open(bool single_thread, const char* path, const void* key, int key_length, bool create);

    sqlite3* _db = nullptr;
};

}  // namespace database
}  // namespace base
