// The changing half of the cloud store: creating, removing, copying and moving entries,
// each recorded in the change history that diff cursors read.
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "tools/emulator/cloud_store.h"
#include "tools/emulator/sqlite_statement.h"

namespace emulator {
namespace {

// BEGIN … COMMIT around one mutation; rolls back when an exception leaves it.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : _db(db) { sqlite3_exec(_db, "BEGIN", nullptr, nullptr, nullptr); }
    ~Transaction() { sqlite3_exec(_db, _done ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr); }
    void commit() { _done = true; }

private:
    sqlite3* _db;
    bool _done = false;
};

std::string hex_encode(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool hex_decode(const std::string& s, std::string& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        auto v = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        int hi = v(s[i]), lo = v(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Entries strictly below a folder: paths in [dir + "/", dir + "0"), '0' following '/'.
std::pair<std::string, std::string> subtree_range(const std::string& dir) { return {dir + "/", dir + "0"}; }

const char* kSelect =
    "SELECT fs_id, path, isdir, size, md5, block_list, category, server_ctime, server_mtime, local_ctime, "
    "local_mtime, revision, extras FROM files ";

}  // namespace

std::int64_t CloudStore::record_change(const std::string& space, const FileEntry& entry, bool deleted) {
    nlohmann::json j = entry.to_json();
    j["isdelete"] = deleted ? 1 : 0;
    SqliteStatement s(_db, cached("INSERT INTO changes(space, entry) VALUES(?, ?)"));
    s.bind(1, space).bind(2, j.dump());
    s.step();
    return sqlite3_last_insert_rowid(_db);
}

void CloudStore::write_entry(const std::string& space, FileEntry& entry, bool is_new) {
    // The revision is the sequence number of the change that this write records.
    {
        SqliteStatement next(_db, cached("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'changes'), 0)"));
        next.step();
        entry.revision = next.integer(0) + 1;
    }
    entry.category = category_of(entry.name(), entry.isdir);
    std::string blocks = nlohmann::json(entry.block_list).dump();
    if (is_new) {
        SqliteStatement s(_db, cached("INSERT INTO files(space, path, parent, isdir, size, md5, block_list, category, "
                               "server_ctime, server_mtime, local_ctime, local_mtime, revision, extras) "
                               "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        s.bind(1, space).bind(2, entry.path).bind(3, parent_of(entry.path)).bind(4, std::int64_t(entry.isdir));
        s.bind(5, entry.size).bind(6, entry.md5).bind(7, blocks).bind(8, std::int64_t(entry.category));
        s.bind(9, entry.server_ctime).bind(10, entry.server_mtime).bind(11, entry.local_ctime);
        s.bind(12, entry.local_mtime).bind(13, entry.revision).bind(14, entry.extras_text());
        s.step();
        entry.fs_id = sqlite3_last_insert_rowid(_db);
    } else {
        SqliteStatement s(_db, cached("UPDATE files SET path = ?, parent = ?, isdir = ?, size = ?, md5 = ?, block_list = ?, "
                               "category = ?, server_ctime = ?, server_mtime = ?, local_ctime = ?, local_mtime = ?, "
                               "revision = ?, extras = ? WHERE fs_id = ?"));
        s.bind(1, entry.path).bind(2, parent_of(entry.path)).bind(3, std::int64_t(entry.isdir)).bind(4, entry.size);
        s.bind(5, entry.md5).bind(6, blocks).bind(7, std::int64_t(entry.category)).bind(8, entry.server_ctime);
        s.bind(9, entry.server_mtime).bind(10, entry.local_ctime).bind(11, entry.local_mtime);
        s.bind(12, entry.revision).bind(13, entry.extras_text()).bind(14, entry.fs_id);
        s.step();
    }
    record_change(space, entry, false);
}

int CloudStore::ensure_parents(const std::string& space, const std::string& path, std::int64_t now) {
    std::string parent = parent_of(path);
    if (parent == "/") return 0;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = parent.find('/', pos + 1);
        std::string prefix = parent.substr(0, pos);
        auto existing = find_locked(space, prefix);
        if (existing) {
            if (!existing->isdir) return -8;
            continue;
        }
        FileEntry dir;
        dir.path = prefix;
        dir.isdir = true;
        dir.server_ctime = dir.server_mtime = dir.local_ctime = dir.local_mtime = now;
        write_entry(space, dir, true);
    }
    return 0;
}

std::string CloudStore::free_name(const std::string& space, const std::string& path) {
    std::string parent = parent_of(path);
    std::string name = path.substr(path.rfind('/') + 1);
    std::string stem = name, ext;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    for (int i = 1;; ++i) {
        std::string candidate = (parent == "/" ? "" : parent) + "/" + stem + "(" + std::to_string(i) + ")" + ext;
        if (!find_locked(space, candidate)) return candidate;
    }
}

int CloudStore::create_dir(const std::string& space, const std::string& path_in, Conflict conflict, FileEntry& out) {
    if (!valid_path(path_in) || path_in == "/") return -7;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    Transaction tx(_db);
    std::string path = path_in;
    if (auto existing = find_locked(space, path)) {
        if (conflict == Conflict::rename) {
            path = free_name(space, path);
        } else if (existing->isdir && conflict != Conflict::fail) {
            out = *existing;
            tx.commit();
            return 0;
        } else {
            return -8;
        }
    }
    std::int64_t now = now_seconds();
    if (int rc = ensure_parents(space, path, now)) return rc;
    FileEntry dir;
    dir.path = path;
    dir.isdir = true;
    dir.server_ctime = dir.server_mtime = dir.local_ctime = dir.local_mtime = now;
    write_entry(space, dir, true);
    out = dir;
    tx.commit();
    return 0;
}

int CloudStore::create_file(const std::string& space, const NewFile& file, Conflict conflict, FileEntry& out) {
    if (!valid_path(file.path) || file.path == "/") return -7;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    Transaction tx(_db);
    std::string path = file.path;
    std::int64_t now = now_seconds();
    std::optional<FileEntry> replace;
    if (auto existing = find_locked(space, path)) {
        switch (conflict) {
            case Conflict::fail:
                return -8;
            case Conflict::skip:
                out = *existing;
                tx.commit();
                return 0;
            case Conflict::rename_if_different:
                if (!existing->isdir && existing->md5 == file.md5 && existing->size == file.size) {
                    out = *existing;
                    tx.commit();
                    return 0;
                }
                path = free_name(space, path);
                break;
            case Conflict::rename:
                path = free_name(space, path);
                break;
            case Conflict::overwrite:
                if (existing->isdir) return -8;
                replace = existing;
                break;
        }
    }
    if (int rc = ensure_parents(space, path, now)) return rc;
    FileEntry entry = replace ? *replace : FileEntry{};
    entry.path = path;
    entry.isdir = false;
    entry.size = file.size;
    entry.md5 = file.md5;
    entry.block_list = file.block_list;
    if (!replace) entry.server_ctime = now;
    entry.server_mtime = now;
    entry.local_ctime = file.local_ctime > 0 ? file.local_ctime : now;
    entry.local_mtime = file.local_mtime > 0 ? file.local_mtime : now;
    write_entry(space, entry, !replace);
    out = entry;
    tx.commit();
    return 0;
}

int CloudStore::remove(const std::string& space, const std::string& path, std::int64_t base_revision) {
    if (!valid_path(path) || path == "/") return -7;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto entry = find_locked(space, path);
    if (!entry) return -9;
    if (base_revision > 0 && base_revision != entry->revision) return -30;
    Transaction tx(_db);
    std::vector<FileEntry> doomed;
    if (entry->isdir) {
        auto range = subtree_range(path);
        SqliteStatement s(_db, cached(std::string(kSelect) + "WHERE space = ? AND path >= ? AND path < ? ORDER BY path DESC"));
        s.bind(1, space).bind(2, range.first).bind(3, range.second);
        while (s.step()) {
            FileEntry e;
            e.fs_id = s.integer(0);
            e.path = s.text(1);
            e.isdir = s.integer(2) != 0;
            e.size = s.integer(3);
            e.md5 = s.text(4);
            doomed.push_back(e);
        }
    }
    doomed.push_back(*entry);
    for (auto& e : doomed) {
        SqliteStatement del(_db, cached("DELETE FROM files WHERE fs_id = ?"));
        del.bind(1, e.fs_id);
        del.step();
        record_change(space, e, true);
    }
    tx.commit();
    return 0;
}

int CloudStore::transfer(const std::string& space, const std::string& from, const std::string& to_in, Conflict conflict,
                         bool move, std::int64_t base_revision, FileEntry& out) {
    if (!valid_path(from) || !valid_path(to_in) || from == "/" || to_in == "/") return -7;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto source = find_locked(space, from);
    if (!source) return -9;
    if (base_revision > 0 && base_revision != source->revision) return -30;
    std::string to = to_in;
    if (move && to == from) {
        out = *source;
        return 0;
    }
    if (to.compare(0, from.size() + 1, from + "/") == 0) return 2;  // into its own subtree
    std::string dest_parent = parent_of(to);
    if (dest_parent != "/") {
        auto parent = find_locked(space, dest_parent);
        if (!parent || !parent->isdir) return -9;
    }
    if (auto existing = find_locked(space, to)) {
        if (conflict == Conflict::fail) return -8;
        if (conflict == Conflict::skip) {
            out = *existing;
            return 0;
        }
        if (conflict == Conflict::overwrite && to != from) {
            if (int rc = remove(space, to, 0)) return rc;
        } else {
            to = free_name(space, to);
        }
    }
    Transaction tx(_db);
    std::vector<FileEntry> subtree{*source};
    if (source->isdir) {
        auto range = subtree_range(from);
        SqliteStatement s(_db, cached(std::string(kSelect) + "WHERE space = ? AND path >= ? AND path < ? ORDER BY path"));
        s.bind(1, space).bind(2, range.first).bind(3, range.second);
        while (s.step()) {
            FileEntry e;
            e.fs_id = s.integer(0);
            e.path = s.text(1);
            e.isdir = s.integer(2) != 0;
            e.size = s.integer(3);
            e.md5 = s.text(4);
            std::string blocks = s.text(5);
            auto j = nlohmann::json::parse(blocks, nullptr, false);
            if (j.is_array()) e.block_list = j.get<std::vector<std::string>>();
            e.server_ctime = s.integer(7);
            e.server_mtime = s.integer(8);
            e.local_ctime = s.integer(9);
            e.local_mtime = s.integer(10);
            e.revision = s.integer(11);
            e.set_extras(s.text(12));
            subtree.push_back(e);
        }
    }
    std::int64_t now = now_seconds();
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        FileEntry e = subtree[i];
        std::string new_path = to + e.path.substr(from.size());
        if (move) {
            record_change(space, e, true);
            e.path = new_path;
            write_entry(space, e, false);
        } else {
            e.path = new_path;
            e.server_ctime = e.server_mtime = now;
            write_entry(space, e, true);
        }
        if (i == 0) out = e;
    }
    tx.commit();
    return 0;
}

DiffPage CloudStore::diff(const std::string& space, const std::string& cursor, int page_size) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (page_size < 1) page_size = 1;
    std::int64_t floor = 0;
    {
        SqliteStatement f(_db, cached("SELECT seq FROM floors WHERE space = ?"));
        f.bind(1, space);
        if (f.step()) floor = f.integer(0);
    }
    DiffPage page;
    long long seq = -1;
    char tail[2] = {0};
    std::string full_after;
    long long full_max = -1;
    bool incremental = std::sscanf(cursor.c_str(), "c.%lld%1s", &seq, tail) == 1 && seq >= floor;
    if (!incremental && cursor.rfind("f.", 0) == 0) {
        auto dot = cursor.find('.', 2);
        if (dot != std::string::npos && hex_decode(cursor.substr(dot + 1), full_after)) {
            full_max = std::atoll(cursor.substr(2, dot - 2).c_str());
            if (full_max < floor) full_max = -1;
        }
    }
    if (incremental) {
        SqliteStatement s(_db, cached("SELECT seq, entry FROM changes WHERE space = ? AND seq > ? ORDER BY seq LIMIT ?"));
        s.bind(1, space).bind(2, std::int64_t(seq)).bind(3, std::int64_t(page_size) + 1);
        std::int64_t last = seq;
        while (s.step()) {
            if (static_cast<int>(page.entries.size()) == page_size) {
                page.has_more = true;
                break;
            }
            last = s.integer(0);
            page.entries.push_back(nlohmann::json::parse(s.text(1)));
        }
        page.cursor = "c." + std::to_string(last);
        return page;
    }
    // A full listing of the current tree, in path order so that folders precede their content.
    if (full_max < 0) {
        page.reset = true;
        full_after.clear();
        SqliteStatement m(_db, cached("SELECT COALESCE(MAX(seq), 0) FROM changes WHERE space = ?"));
        m.bind(1, space);
        m.step();
        full_max = std::max<std::int64_t>(m.integer(0), floor);
    }
    SqliteStatement s(_db, cached(std::string(kSelect) + "WHERE space = ? AND path > ? ORDER BY path LIMIT ?"));
    s.bind(1, space).bind(2, full_after).bind(3, std::int64_t(page_size) + 1);
    std::string last_path;
    while (s.step()) {
        if (static_cast<int>(page.entries.size()) == page_size) {
            page.has_more = true;
            break;
        }
        FileEntry e;
        e.fs_id = s.integer(0);
        e.path = s.text(1);
        e.isdir = s.integer(2) != 0;
        e.size = s.integer(3);
        e.md5 = s.text(4);
        e.category = static_cast<int>(s.integer(6));
        e.server_ctime = s.integer(7);
        e.server_mtime = s.integer(8);
        e.local_ctime = s.integer(9);
        e.local_mtime = s.integer(10);
        e.revision = s.integer(11);
        e.set_extras(s.text(12));
        nlohmann::json j = e.to_json();
        j["isdelete"] = 0;
        page.entries.push_back(j);
        last_path = e.path;
    }
    page.cursor = page.has_more ? "f." + std::to_string(full_max) + "." + hex_encode(last_path)
                                : "c." + std::to_string(full_max);
    return page;
}

int CloudStore::set_marks(const std::string& space, const std::string& path, const std::string& marks) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto entry = find_locked(space, path);
    if (!entry) return -9;
    Transaction tx(_db);
    entry->set_extras(marks);
    write_entry(space, *entry, false);
    tx.commit();
    return 0;
}

void CloudStore::forget_history(const std::string& space) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    Transaction tx(_db);
    SqliteStatement m(_db, cached("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'changes'), 0)"));
    m.step();
    std::int64_t top = m.integer(0);
    SqliteStatement f(_db, cached("INSERT OR REPLACE INTO floors(space, seq) VALUES(?, ?)"));
    f.bind(1, space).bind(2, top);
    f.step();
    SqliteStatement d(_db, cached("DELETE FROM changes WHERE space = ?"));
    d.bind(1, space);
    d.step();
    tx.commit();
}

}  // namespace emulator

namespace emulator {
namespace {

// One UTF-8 character of a generated name: letters of both cases, digits, a few marks, or a
// CJK ideograph.
void append_name_char(std::mt19937& rng, std::string& out) {
    static const char ascii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_- ";
    std::uint32_t pick = rng() % 8;
    if (pick == 0) {
        // U+4E00..U+62FF: three bytes each.
        std::uint32_t cp = 0x4E00 + rng() % 0x1500;
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        return;
    }
    out.push_back(ascii[rng() % (sizeof(ascii) - 1)]);
}

std::string generated_name(std::mt19937& rng, bool isdir) {
    static const char* extensions[] = {".txt", ".JPG", ".mp4", ".pdf", ".Mp3", ".docx", ".zip", ".png"};
    std::string ext = isdir ? "" : extensions[rng() % 8];
    int length = 10 + static_cast<int>(rng() % 31) - static_cast<int>(ext.size());
    std::string out;
    // Letters first and last: names never start or end with a blank.
    out.push_back(static_cast<char>('A' + rng() % 26));
    for (int i = 1; i < length - 1; ++i) append_name_char(rng, out);
    out.push_back(static_cast<char>('a' + rng() % 26));
    return out + ext;
}

std::string fold_case(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int CloudStore::generate(const std::string& space, const GenerateSpec& spec) {
    if (spec.folders < 0 || spec.files < 0 || spec.depth < 1) return -7;
    std::mt19937 rng(spec.seed);
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    Transaction tx(_db);
    const std::int64_t now = now_seconds();
    struct Folder {
        std::string path;
        int depth;
    };
    std::vector<Folder> folders{{"/", 0}};
    std::vector<std::size_t> open_folders{0};  // those a folder may still go into
    // Case-folded names per folder, the space's own entries included.
    std::map<std::string, std::set<std::string>> taken;
    auto sibling_names = [&](const std::string& parent) -> std::set<std::string>& {
        auto found = taken.find(parent);
        if (found != taken.end()) return found->second;
        auto& names = taken[parent];
        SqliteStatement s(_db, cached("SELECT path FROM files WHERE space = ? AND parent = ?"));
        s.bind(1, space).bind(2, parent);
        while (s.step()) {
            std::string path = s.text(0);
            names.insert(fold_case(path.substr(path.rfind('/') + 1)));
        }
        return names;
    };
    auto free_path = [&](const std::string& parent, bool isdir) {
        auto& names = sibling_names(parent);
        for (;;) {
            std::string name = generated_name(rng, isdir);
            if (names.insert(fold_case(name)).second) return (parent == "/" ? "" : parent) + "/" + name;
        }
    };
    for (int i = 0; i < spec.folders; ++i) {
        const Folder parent = folders[open_folders[rng() % open_folders.size()]];
        FileEntry dir;
        dir.path = free_path(parent.path, true);
        dir.isdir = true;
        dir.server_ctime = dir.server_mtime = dir.local_ctime = dir.local_mtime = now;
        write_entry(space, dir, true);
        folders.push_back({dir.path, parent.depth + 1});
        if (parent.depth + 1 < spec.depth) open_folders.push_back(folders.size() - 1);
    }
    for (int i = 0; i < spec.files; ++i) {
        const Folder& parent = folders[rng() % folders.size()];
        std::string content(rng() % 2048, '\0');
        for (auto& c : content) c = static_cast<char>(rng());
        FileEntry entry;
        entry.path = free_path(parent.path, false);
        entry.size = static_cast<std::int64_t>(content.size());
        entry.md5 = put_content(content);
        entry.block_list = {entry.md5};
        entry.server_ctime = entry.server_mtime = entry.local_ctime = entry.local_mtime = now;
        write_entry(space, entry, true);
    }
    tx.commit();
    return 0;
}

}  // namespace emulator
