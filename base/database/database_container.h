#pragma once

#include <atomic>
#include <list>
#include <set>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/internal_log.h"

struct sqlite3;

namespace base {
namespace database {

// Installs or removes the container's progress callback and interrupts a statement in
// flight; kept out of the template so sqlite3.h stays out of this header.
void install_progress_handler(sqlite3* db, int step, int (*handler)(void*), void* argument);
void remove_progress_handler(sqlite3* db);
void interrupt_connection(sqlite3* db);

// Hands out connections of one database file: idle ones first in, first out, new ones on
// demand. Any thread may fetch; a fetched connection belongs to its thread until put back.
// A close refuses further fetches and stops statements running on connections that are out:
// the progress callback sees the cleared flag at its next step, and the statement is
// interrupted at once; those connections are closed when they come back.
template <typename Database>
class DatabaseContainer {
public:
    using DatabasePtr = boost::shared_ptr<Database>;
    using KeyProvider = boost::function<const void*(int&)>;
    static constexpr int kDefaultProgressStep = 1000;

    explicit DatabaseContainer(KeyProvider key_provider) : _key_provider(std::move(key_provider)) {}
    virtual ~DatabaseContainer() {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _idle.clear();
    }
    DatabaseContainer(const DatabaseContainer&) = delete;
    DatabaseContainer& operator=(const DatabaseContainer&) = delete;

    DatabasePtr fetch_databaseptr() {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (_path.empty()) return DatabasePtr();
        DatabasePtr database;
        if (!_idle.empty()) {
            database = _idle.front();
            _idle.pop_front();
        } else {
            int length = 0;
            const void* key = _key_provider ? _key_provider(length) : nullptr;
            database = create_db_ptr();
            const int code = database ? database->initialize(_path.c_str(), key, length) : 1;
            if (code != 0) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "fetch_databaseptr error[%d]", code);
                return DatabasePtr();
            }
        }
        if (sqlite3* db = database->native_connection()) {
            install_progress_handler(db, _progress_step, &DatabaseContainer::progress_monitor_handler, this);
        }
        _busy.insert(database.get());
        return database;
    }

    void putback_databaseptr(DatabasePtr database) {
        if (!database) return;
        if (sqlite3* db = database->native_connection()) {
            remove_progress_handler(db);
        } else {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "putback_databaseptr conn is null");
        }
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _busy.erase(database.get());
        if (!_path.empty()) {
            _idle.push_back(database);
            return;
        }
        BASE_CHECK(_idle.empty());
        database->close();
    }

    void close_all_databases() {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        for (const DatabasePtr& database : _idle) database->close();
        _idle.clear();
        _path.clear();
        _open.store(false);
        // A connection that is out is closed by its own thread when it comes back.
        for (Database* database : _busy) {
            if (sqlite3* db = database->native_connection()) interrupt_connection(db);
        }
    }

    void set_database_path(const char* path) {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _path = path != nullptr ? path : "";
    }

    static int progress_monitor_handler(void* argument) {
        if (argument == nullptr) return 0;
        return static_cast<DatabaseContainer*>(argument)->_open.load(std::memory_order_relaxed) ? 0 : 1;
    }

    void set_progress_step(int step) { _progress_step = step; }
    size_t idle_count() {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        return _idle.size();
    }

protected:
    virtual DatabasePtr create_db_ptr() { return DatabasePtr(new Database()); }
    void set_open(bool open) { _open.store(open); }

private:
    boost::recursive_mutex _mutex;
    std::list<DatabasePtr> _idle;
    std::set<Database*> _busy;
    std::string _path;
    std::atomic<bool> _open{false};
    KeyProvider _key_provider;
    // Checked every this many virtual-machine steps: one step cost a tenth of a folder page, so
    // a close interrupts running statements at once and the coarse check only stops a
    // statement that begins after the close.
    int _progress_step = kDefaultProgressStep;
};

}  // namespace database
}  // namespace base
