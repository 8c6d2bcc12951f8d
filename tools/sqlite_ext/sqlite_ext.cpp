// Entry point of the loadable extension: the collation and tokenizers every kernel connection
// has. The sqlite3 program links the system's libsqlite3 dynamically, as this module does, so
// both reach the one library in the process.
#include <sqlite3.h>

#include "base/database/cache_file_cmp.h"
#include "base/database/fts5_extensions.h"

namespace {

int register_rules(sqlite3* db, char** error) {
    int rc = sqlite3_create_collation(db, base::database::kFileNameCollation, SQLITE_UTF8, nullptr,
                                      base::database::cache_file_cmp);
    if (rc == SQLITE_OK) rc = base::database::register_fts5_extensions(db);
    if (rc != SQLITE_OK && error != nullptr) *error = sqlite3_mprintf("tolmeracumbrel extension: error %d", rc);
    return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_tolmeracumbrelsqliteext_init(
    sqlite3* db, char** error, const void* /*api*/) {
    return register_rules(db, error);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** error,
                                                                             const void* /*api*/) {
    return register_rules(db, error);
}
