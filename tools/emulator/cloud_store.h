#pragma once

// The cloud file trees of every space, kept in one SQLite file, with the file contents in a
// content folder (one file per content MD5) and uploads in progress (one file per block).
// Every method locks the store's mutex, so handlers on many connection threads can share it.
// A space is a text key: "u<uk>" for a personal space, "e<cid>" for an enterprise space.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/emulator/file_entry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace emulator {

enum class Conflict { fail, rename, rename_if_different, overwrite, skip };

struct NewFile {
    std::string path;
    std::int64_t size = 0;
    std::string md5;  // content MD5; its content must already be in the content folder
    std::vector<std::string> block_list;
    std::int64_t local_ctime = 0;
    std::int64_t local_mtime = 0;
};

struct DiffPage {
    std::vector<nlohmann::json> entries;  // entry JSON with "isdelete"
    bool has_more = false;
    bool reset = false;
    std::string cursor;
};

// A seeded tree to add to a space: folders at most `depth` levels deep, files spread over
// them and the root.
struct GenerateSpec {
    int folders = 0;
    int files = 0;
    int depth = 1;
    std::uint32_t seed = 1;
};

struct UploadRecord {
    std::string id;
    std::string space;
    std::string path;
    std::int64_t size = 0;
    std::vector<std::string> block_list;
    std::string content_md5;
};

class CloudStore {
public:
    // Opens (or creates) "<folder>/cloud.db" and "<folder>/content".
    explicit CloudStore(const std::string& folder);
    ~CloudStore();
    CloudStore(const CloudStore&) = delete;
    CloudStore& operator=(const CloudStore&) = delete;

    // --- reading
    std::optional<FileEntry> find(const std::string& space, const std::string& path);
    // Direct children; -9 when the folder does not exist or is a file.
    int list(const std::string& space, const std::string& dir, std::vector<FileEntry>& out);
    bool has_children(const std::string& space, const std::string& dir);
    // Every entry of a space, in path order.
    std::vector<FileEntry> all(const std::string& space);
    std::int64_t used_bytes(const std::string& space);

    // --- changing; each answers 0 or the service's error number and records diff entries.
    int create_dir(const std::string& space, const std::string& path, Conflict conflict, FileEntry& out);
    int create_file(const std::string& space, const NewFile& file, Conflict conflict, FileEntry& out);
    // base_revision > 0 must match the entry's revision.
    int remove(const std::string& space, const std::string& path, std::int64_t base_revision = 0);
    // Copies or moves an entry (with its subtree) to the full destination path.
    int transfer(const std::string& space, const std::string& from, const std::string& to, Conflict conflict,
                 bool move, std::int64_t base_revision, FileEntry& out);

    // Sets an entry's marks ("extent_int8", "wpfile", "duration" of a JSON object text); the
    // change shows in the diff like any other.
    int set_marks(const std::string& space, const std::string& path, const std::string& marks);

    // Adds a seeded random tree in one transaction, every entry recorded as a change. Names
    // of 10-40 characters (mixed case, CJK), never a case twin of a sibling; files carry
    // stored content and its MD5. Answers 0 or the service's error number.
    int generate(const std::string& space, const GenerateSpec& spec);

    // --- diff
    // "null" (or an unreadable or forgotten cursor) lists the whole tree with reset set.
    DiffPage diff(const std::string& space, const std::string& cursor, int page_size);
    // Forgets the change history: older cursors get a reset.
    void forget_history(const std::string& space);

    // --- content
    std::string content_path(const std::string& md5) const;
    bool has_content(const std::string& md5) const;
    // Stores bytes as content; answers their MD5.
    std::string put_content(const std::string& data);
    // Moves a finished file into the content folder under its MD5.
    std::string adopt_content_file(const std::string& temp_path, const std::string& md5);
    std::string temp_path() ;

    // --- uploads in progress
    std::string begin_upload(const UploadRecord& record);
    std::optional<UploadRecord> upload(const std::string& id);
    void end_upload(const std::string& id);
    std::string part_path(const std::string& upload_id, int partseq) const;
    // The bytes of every block of an upload, each at its offset in the file.
    std::string upload_data_path(const std::string& upload_id) const;

    const std::string& folder() const { return _folder; }

private:
    friend class StoreTransaction;
    std::optional<FileEntry> find_locked(const std::string& space, const std::string& path);
    std::int64_t record_change(const std::string& space, const FileEntry& entry, bool deleted);
    void write_entry(const std::string& space, FileEntry& entry, bool is_new);
    int ensure_parents(const std::string& space, const std::string& path, std::int64_t now);
    std::string free_name(const std::string& space, const std::string& path);
    void exec(const char* sql);
    // A prepared statement kept for the store's life; callers hold the mutex.
    sqlite3_stmt* cached(const std::string& sql);

    // Read-only connections: reads run beside each other and beside the writer (WAL), so
    // listings do not queue behind the store's mutex.
    struct Reader;
    class ReaderLease;
    std::unique_ptr<Reader> take_reader();
    void give_back(std::unique_ptr<Reader> reader);

    std::string _folder;
    std::mutex _pool_mutex;
    std::vector<std::unique_ptr<Reader>> _readers;
    std::recursive_mutex _mutex;
    sqlite3* _db = nullptr;
    std::map<std::string, sqlite3_stmt*> _statements;
    std::uint64_t _temp_counter = 0;
    // Removes finished uploads' folders: dropping a large file's cached pages takes long
    // enough to show in the commit's answer time.
    std::mutex _sweep_mutex;
    std::thread _sweeper;
};

std::int64_t now_seconds();

}  // namespace emulator
