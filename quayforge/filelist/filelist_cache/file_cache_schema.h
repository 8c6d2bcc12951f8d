#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace base {
namespace database {
class SqliteConnection;
}  // namespace database
}  // namespace base

namespace filelist {

// Schema versions of the two cache files.
constexpr int kPersonalFileCacheVersion = 2;
constexpr int kEnterpriseFileCacheVersion = 8;

// Cursor names of sync_cursor.
extern const char* const PERSONAL_CUMBREL_TABLENAME;
extern const char* const ENTERPRISE_ALL_FILE_TABLENAME;
extern const char* const PERSONAL_WORKSPACE_TABLENAME;
extern const char* const ENTERPRISE_PERSONAL_TABLENAME;

// Schema texts, format strings taking the version ("%d").
extern const char* const STR_SQL_CREATE_PERSONAL_FILE_CACHE;
extern const char* const STR_SQL_CREATE_ENTERPRISE_FILE_CACHE;
// Drop and re-create of the enterprise full-text table and its triggers.
extern const char* const STR_SQL_DELETE_SEARCH_TABLE;
extern const char* const STR_SQL_ADD_SEARCH_TABLE;
// The query indexes every statement over file_meta reads, made at each open.
extern const char* const STR_SQL_CREATE_QUERY_INDEXES;

// The schema text with the version put in.
std::string format_schema(const char* schema, int version);

// The bounds of a folder's subtree for "parent_path COLLATE tolmeracumbrelsort >= low AND
// < high": low is the folder with its trailing "/", high the same with that "/" made "0".
// The collation folds only A-Z and sorts a proper prefix first, so the range holds exactly the
// parent paths that begin with low, letters without regard to case, "_" and "%" literal.
struct SubtreeRange {
    std::string low;
    std::string high;
};
SubtreeRange subtree_range(const std::string& folder);

// Opens (creating when missing) a cache file on the connection: runs the schema text on a
// file without a version row, checks the version, switches to WAL and makes the query
// indexes. 0, the SQLite code of the failing step, or 11 for a file of another version.
int prepare_file_cache(const boost::shared_ptr<base::database::SqliteConnection>& connection,
                       const std::string& path, const char* schema, int version);

// The file_meta version row of an open file; -1 when absent.
int read_file_meta_version(const boost::shared_ptr<base::database::SqliteConnection>& connection);

}  // namespace filelist
