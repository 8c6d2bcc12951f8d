#include "base/database/fts5_extensions.h"

#include <sqlite3.h>

#include "base/database/fts5_lsh_functions.h"
#include "base/database/fts5_mars_tokenizer.h"

namespace base {
namespace database {

namespace {

int fetch_fts5_api(sqlite3* db, fts5_api** api) {
    *api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(api), "fts5_api_ptr", nullptr);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    return *api != nullptr ? SQLITE_OK : SQLITE_ERROR;
}

}  // namespace

int register_fts5_extensions(sqlite3* db) {
    fts5_api* api = nullptr;
    int rc = fetch_fts5_api(db, &api);
    if (rc != SQLITE_OK) return rc;
    fts5_tokenizer mars = {fts5MarsCreate, fts5MarsDelete, fts5MarsTokenize};
    rc = api->xCreateTokenizer(api, "mars", nullptr, &mars, nullptr);
    if (rc != SQLITE_OK) return rc;
    fts5_tokenizer lshcode = {fts5LshcodeCreate, fts5LshcodeDelete, fts5LshcodeTokenize};
    rc = api->xCreateTokenizer(api, "lshcode", nullptr, &lshcode, nullptr);
    if (rc != SQLITE_OK) return rc;
    return api->xCreateFunction(api, "lshsearch", nullptr, sqlite3Fts5LSHSearchFunction, nullptr);
}

}  // namespace database
}  // namespace base
