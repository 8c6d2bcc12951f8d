// Searches of the personal cache: name search, combined search, full-text lookup. Every text
// the host gives is bound as a parameter; LIKE patterns escape "%", "_" and "/" with "/".
#include "quayforge/filelist/personal/cache/personal_file_list_database.h"

#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/cookie_domain.h"
#include "base/util/json_bounds.h"
#include "base/util/ptree_json.h"
#include "base/util/strict_decimal.h"
#include "quayforge/filelist/filelist_cache/file_item_columns.h"

namespace filelist {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;
// Host texts of a search are small; the lists in them are bounded.
constexpr size_t kMaxSearchText = 64 * 1024;
constexpr size_t kMaxTerms = 100;

const char* const kSearchColumns =
    "SELECT fid,parent_path,server_filename,file_size,md5,isdir,server_mtime,local_mtime,category,reserved6 as "
    "file_tag,reserved8 as extent FROM file_meta where ";

using Bindings = PersonalFileListDatabase::Bindings;

void read_condition(const std::string& text, boost::property_tree::ptree& tree) {
    base::util::JsonBounds bounds;
    bounds.max_bytes = kMaxSearchText;
    bounds.max_depth = 8;
    std::string error;
    if (!base::util::read_json_bounded(text, tree, &error, bounds)) throw std::runtime_error("json " + error);
}

// The elements of an array key; a list that is too long is refused.
const boost::property_tree::ptree* array_of(const boost::property_tree::ptree& tree, const char* key) {
    const auto child = tree.get_child_optional(key);
    if (!child) return nullptr;
    if (child->size() > kMaxTerms) throw std::runtime_error(std::string("too many ") + key);
    return &*child;
}

std::int64_t integer_of(const std::string& text) {
    std::int64_t value = 0;
    std::string error;
    if (!base::util::parse_strict_decimal(text, value, error)) throw std::runtime_error("not an integer: " + error);
    return value;
}

void add_number(Bindings& binds, const std::string& name, std::int64_t value) {
    PersonalFileListDatabase::Binding bind;
    bind.name = name;
    bind.number = value;
    binds.push_back(bind);
}

void add_text(Bindings& binds, const std::string& name, const std::string& value) {
    PersonalFileListDatabase::Binding bind;
    bind.name = name;
    bind.is_text = true;
    bind.text = value;
    binds.push_back(bind);
}

int bind_all(base::database::SqliteStatement& statement, const Bindings& binds) {
    for (const auto& bind : binds) {
        const int code = bind.is_text ? statement.bind_string(bind.name.c_str(), bind.text.c_str())
                                      : statement.bind_int64(bind.name.c_str(), bind.number);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace

int PersonalFileListDatabase::search_file_items(const std::string& search_extra, const std::string& key_word,
                                                int start, int count, FileItems& items, bool& has_more) {
    if (!BASE_CHECK(native_connection() != nullptr) || !BASE_CHECK(!search_extra.empty()) ||
        !BASE_CHECK(!key_word.empty()) || !BASE_CHECK(count > 0)) {
        return 1;
    }
    return search_in_maintable_internal(search_extra, key_word, start, count, items, has_more);
}

int PersonalFileListDatabase::search_in_maintable_internal(const std::string& search_extra,
                                                           const std::string& key_word, int start, int count,
                                                           FileItems& items, bool& has_more) {
    if (!BASE_CHECK(native_connection() != nullptr && !search_extra.empty() && !key_word.empty() && count > 0)) {
        return 1;
    }
    std::string categories;
    try {
        boost::property_tree::ptree extra;
        read_condition(search_extra, extra);
        if (const auto* list = array_of(extra, "category")) {
            for (const auto& element : *list) {
                if (!categories.empty()) categories += ',';
                categories += std::to_string(integer_of(element.second.data()));
            }
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::search_in_maintable_internal error[%s]",
                     error.what());
        return 1;
    }
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::search_in_maintable_internal begin_read_transaction fail[%d]",
                     code);
        return code;
    }
    std::string text = std::string(kSearchColumns) +
                       "server_filename like :keyword ESCAPE '/' AND INSTR(parent_path, '/_zdx_.workspace/') != 1 "
                       "AND isdir = 0 AND (reserved1 = '' or reserved1 = '0')";
    if (!categories.empty()) text += " AND category in (" + categories + ")";
    text += " limit :start_index,:total_count";
    Statement statement(_connection);
    code = statement.prepare(text.c_str());
    has_more = false;
    if (code == 0) code = statement.bind_string(":keyword", base::util::sqlite_like_contains(key_word).c_str());
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) {
        statement.close();
        return finish_read(code);
    }
    const size_t before = items.size();
    code = enum_file_items(items, statement);
    if (code == 0) code = kDone;
    has_more = static_cast<int>(items.size() - before) == count;
    statement.close();
    return finish_read(code);
}

bool PersonalFileListDatabase::get_combind_search_sub_sql(const std::string& condition, std::string& clause,
                                                          Bindings& binds) {
    clause.clear();
    const size_t kept = binds.size();
    try {
        boost::property_tree::ptree tree;
        read_condition(condition, tree);
        std::string categories;
        if (const auto* list = array_of(tree, "category")) {
            for (const auto& element : *list) {
                if (element.second.data().empty()) continue;
                const std::string name = ":category" + std::to_string(binds.size());
                add_number(binds, name, integer_of(element.second.data()));
                if (!categories.empty()) categories += " OR ";
                categories += "category = " + name;
            }
        }
        // The category terms are one group: an OR must not reach past them.
        if (!categories.empty()) clause = "(" + categories + ")";
        if (!tree.get<bool>("include_dir", false)) {
            if (!clause.empty()) clause += " AND ";
            clause += "isdir=0";
        }
        if (const auto* list = array_of(tree, "time")) {
            for (const auto& element : *list) {
                const auto from = element.second.get<std::int64_t>("from");
                const auto to = element.second.get<std::int64_t>("to");
                if (from >= to) continue;
                const std::string index = std::to_string(binds.size());
                add_number(binds, ":from" + index, from);
                add_number(binds, ":to" + index, to);
                if (!clause.empty()) clause += " AND ";
                clause += "server_mtime > :from" + index + " AND server_mtime < :to" + index;
            }
        }
    } catch (const std::exception& error) {
        clause.clear();
        binds.resize(kept);
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::get_combind_search_sub_sqlerror[%s]",
                     error.what());
        return false;
    }
    return true;
}

bool PersonalFileListDatabase::get_combind_search_ext_sql(const std::string& condition, std::string& clause,
                                                          Bindings& binds) {
    clause.clear();
    const size_t kept = binds.size();
    try {
        boost::property_tree::ptree tree;
        read_condition(condition, tree);
        if (const auto* list = array_of(tree, "file_ext")) {
            for (const auto& element : *list) {
                const std::string& extension = element.second.data();
                if (extension.empty()) continue;
                const std::string name = ":ext" + std::to_string(binds.size());
                add_text(binds, name, "%." + base::util::sqlite_like_escape(extension));
                if (!clause.empty()) clause += " OR ";
                clause += "server_filename like " + name + " ESCAPE '/'";
            }
        }
    } catch (const std::exception& error) {
        clause.clear();
        binds.resize(kept);
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::get_combind_search_ext_sqlerror[%s]",
                     error.what());
        return false;
    }
    if (!clause.empty()) clause = "(" + clause + ")";
    return true;
}

bool PersonalFileListDatabase::get_combind_search_keyword_sql(const std::string& condition, bool second,
                                                              std::string& clause, Bindings& binds) {
    clause.clear();
    const size_t kept = binds.size();
    const char* key = second ? "keyword1" : "keyword";
    try {
        boost::property_tree::ptree tree;
        read_condition(condition, tree);
        const auto* list = array_of(tree, key);
        if (list == nullptr) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "PersonalFileListDatabase::get_combind_search_keyword_sql key[%s] not found",
                         key);
            return false;
        }
        for (const auto& element : *list) {
            const std::string& word = element.second.data();
            if (word.empty()) continue;
            const std::string name = ":word" + std::to_string(binds.size());
            add_text(binds, name, base::util::sqlite_like_contains(word));
            if (!clause.empty()) clause += " OR ";
            clause += "server_filename like " + name + " ESCAPE '/'";
        }
    } catch (const std::exception& error) {
        clause.clear();
        binds.resize(kept);
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::get_combind_search_keyword_sql error[%s]",
                     error.what());
        return false;
    }
    if (!clause.empty()) clause = "(" + clause + ")";
    return true;
}

int PersonalFileListDatabase::combind_search_file_items(const std::string& condition, const std::string&, int start,
                                                        int count, FileItems& items, int& total) {
    if (!BASE_CHECK(native_connection() != nullptr) || !BASE_CHECK(!condition.empty()) || !BASE_CHECK(count > 0)) {
        return 1;
    }
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "PersonalFileListDatabase::combind_search_file_items begin_read_transaction fail[%d]", code);
        return code;
    }
    Bindings binds;
    std::string sub;
    if (!BASE_CHECK(get_combind_search_sub_sql(condition, sub, binds))) return finish_read(1);
    std::string ext;
    std::string keyword;
    (void)get_combind_search_ext_sql(condition, ext, binds);
    Bindings first = binds;
    (void)get_combind_search_keyword_sql(condition, false, keyword, first);
    code = do_combind_search(condition, start, count, sub, keyword, ext, first, items);
    Bindings again = binds;
    if (items.empty() && get_combind_search_keyword_sql(condition, true, keyword, again)) {
        code = do_combind_search(condition, start, count, sub, keyword, ext, again, items);
    }
    total = static_cast<int>(items.size());
    return finish_read(code);
}

int PersonalFileListDatabase::do_combind_search(const std::string& condition, int start, int count,
                                                const std::string& sub_in, const std::string& keyword,
                                                const std::string& ext, const Bindings& binds, FileItems& items) {
    std::string joined = !ext.empty() && !keyword.empty() ? ext + " AND " + keyword : ext + keyword;
    if (sub_in.empty() && joined.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::do_combind_search error sql[%s]",
                     condition.c_str());
        return 1;
    }
    std::string sub = sub_in;
    if (!sub.empty()) sub += " AND ";
    sub += "(reserved1 = '' OR reserved1 = '0')";
    std::string text = kSearchColumns;
    if (!joined.empty()) {
        text += "(" + sub + ") AND  " + joined;
    } else {
        text += sub;
    }
    text += " order by server_mtime DESC limit :start_index,:total_count";
    Statement statement(_connection);
    int code = statement.prepare(text.c_str());
    if (code == 0) code = bind_all(statement, binds);
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) {
        statement.close();
        return code;
    }
    code = enum_file_items(items, statement);
    statement.close();
    return code == 0 ? kDone : code;
}

int PersonalFileListDatabase::search_in_fulltexttable_internal(const std::string& filter, const std::string& key_word,
                                                               int start, int count, FileItems& items,
                                                               bool& has_more) {
    if (!BASE_CHECK(native_connection() != nullptr && !filter.empty() && !key_word.empty() && count > 0)) return 1;
    std::string folder;
    try {
        boost::property_tree::ptree tree;
        read_condition(filter, tree);
        if (const auto parent = tree.get_optional<std::string>("parent_path")) {
            folder = *parent;
            if (folder.empty() || folder.back() != '/') folder += '/';
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabase::search_in_fulltexttable_internal error[%s]",
                     error.what());
        return 1;
    }
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileListDatabase::search_in_fulltexttable_internal begin_read_transaction fail[%d]", code);
        return code;
    }
    std::string text =
        "SELECT server_filename, parent_path FROM full_text_search_file_v2 WHERE server_filename MATCH :keyword AND "
        "INSTR(parent_path, '/_zdx_.workspace/') != 1";
    if (!folder.empty()) text += " AND parent_path LIKE :parent_path ESCAPE '/'";
    text += " order by rank limit :start_index,:total_count";
    Statement matches(_connection);
    code = matches.prepare(text.c_str());
    has_more = false;
    // The word is one quoted phrase used as a prefix: no text of the user is query syntax.
    if (code == 0) code = matches.bind_string(":keyword", (fulltext_phrase(key_word) + "*").c_str());
    if (code == 0) code = matches.bind_int32(":start_index", start);
    if (code == 0) code = matches.bind_int32(":total_count", count);
    if (code == 0 && !folder.empty()) {
        code = matches.bind_string(":parent_path", (base::util::sqlite_like_escape(folder) + "%").c_str());
    }
    Statement lookup(_connection);
    if (code == 0) {
        code = lookup.prepare(
            "SELECT fid,parent_path,server_filename,file_size, md5,isdir,server_mtime,local_mtime,category,reserved8 "
            "as extent FROM file_meta WHERE parent_path COLLATE tolmeracumbrelsort = :parent_path AND "
            "server_filename COLLATE tolmeracumbrelsort = :server_filename AND (reserved1='' OR reserved1 = 0)");
    }
    if (!BASE_CHECK(code == 0)) return finish_read(code);
    const size_t before = items.size();
    for (code = matches.exec(); code == kRow; code = matches.exec()) {
        std::string name, parent;
        int read = matches.get_string("server_filename", name);
        if (read == 0) read = matches.get_string("parent_path", parent);
        if (read == 0 && (parent.empty() || parent.back() != '/')) parent += '/';
        if (read == 0) read = lookup.bind_string(":parent_path", parent.c_str());
        if (read == 0) read = lookup.bind_string(":server_filename", name.c_str());
        if (!BASE_CHECK(read == 0)) return finish_read(read);
        FileItems found;
        read = enum_file_items(found, lookup);
        lookup.reset();
        if (read != 0) return finish_read(read);
        for (auto& item : found) {
            item.erase("file_tag");
            items.push_back(std::move(item));
        }
    }
    if (code == kDone) has_more = static_cast<int>(items.size() - before) == count;
    return finish_read(code);
}

}  // namespace filelist
