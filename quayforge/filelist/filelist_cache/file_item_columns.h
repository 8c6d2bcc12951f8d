#pragma once

#include <string>

#include "quayforge/filelist/file_list_types.h"

namespace base {
namespace database {
class SqliteStatement;
}  // namespace database
}  // namespace base

namespace filelist {

// The map between a cached file item and the file_meta columns, in its personal and
// enterprise forms, with the statement texts built on it. The personal and enterprise
// databases and the tests share these so every statement reads the query indexes.
enum class CacheFamily { personal, enterprise };

// Columns a listing reads, with the family's aliases.
const char* item_columns(CacheFamily family);
// INSERT OR REPLACE of one row from :fid ... :space_type and the family's reserved columns.
const char* insert_item_text(CacheFamily family);

// Binds the item's keys to the insert statement; the path is split at its last "/".
// 0, 7 for a path without "/", else the wrapper's code.
int bind_file_item(base::database::SqliteStatement& statement, CacheFamily family, const FileItem& item,
                   int space_type);
// The current row appended to an empty item; columns the statement lacks are left out. 0 or the
// wrapper's code.
int read_file_item(base::database::SqliteStatement& statement, CacheFamily family, FileItem& item);

// The "knowledge" keys a personal read derives from the extent bits.
int knowledge_type_of(std::int64_t extent);
int knowledge_parse_status_of(std::int64_t extent);

// Folder or file page of one folder in one order: rows of :parent_path, folders of
// :space_type (space 0 also takes rows without one), "limit :start_index,:total_count".
std::string page_statement_text(CacheFamily family, bool folders, bool space_zero, FileListSortType sort,
                                bool descending);

// Names containing :key_word, ASCII letters without regard to case; the text only ever bound.
std::string keyword_search_text(CacheFamily family);
// Rows whose full-text entry matches :match (a phrase from fulltext_phrase), enterprise file.
std::string fulltext_search_text(CacheFamily family);
// The key word as one quoted full-text phrase, so no text of the user is read as query syntax.
std::string fulltext_phrase(const std::string& key_word);

}  // namespace filelist
