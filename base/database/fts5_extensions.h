#pragma once

struct sqlite3;

namespace base {
namespace database {

// Registers "mars", "lshcode" and "lshsearch" with the FTS5 module of one connection.
// Answers the SQLite code of the first failing step.
int register_fts5_extensions(sqlite3* db);

}  // namespace database
}  // namespace base
