#include "base/database/database_container.h"

#include <sqlite3.h>

namespace base {
namespace database {

void install_progress_handler(sqlite3* db, int step, int (*handler)(void*), void* argument) {
    if (step > 0) sqlite3_progress_handler(db, step, handler, argument);
}

void remove_progress_handler(sqlite3* db) { sqlite3_progress_handler(db, 0, nullptr, nullptr); }

void interrupt_connection(sqlite3* db) { sqlite3_interrupt(db); }

}  // namespace database
}  // namespace base
