// Torrent and file operations behind the exports.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "tessik/src/core/library.h"
#include "tessik/src/core/log.h"

namespace tessik {
namespace {

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// libtorrent wants the scheme in lowercase; the rest of the link stays as given.
std::string normalize_magnet(const std::string& link) { return "magnet:?" + link.substr(8); }

bool read_text_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool valid_priority(int32_t p) { return p >= BT_PRI_LOW && p <= BT_PRI_HIGH; }

bool local_no_resource(const std::pair<int, std::string>& error) {
    return error.first == 3 && strcasecmp(error.second.c_str(), "no resource") == 0;
}

}  // namespace

int32_t find_torrent_by_hash(const char* hash, EntryPtr& entry) {
    if (!check_running()) return 8107;
    if (!hash) {
        TLOG("invalid input argument: hash_str == NULL");
        return 8110;
    }
    const std::string key = normalize_hash(hash);
    if (key.empty()) {
        TLOG("convert from hash string to digest failed, hash: %s", hash);
        return 8110;
    }
    entry = library().engine->find(key);
    if (!entry) {
        TLOG("no torrent find for %s", hash);
        return 8111;
    }
    return 0;
}

void set_torrent_file_property(const EntryPtr& entry, int32_t count, const bool* wanted, const int32_t* priorities) {
    Engine& engine = *library().engine;
    const int files = engine.file_count(entry);
    if (count > files) {
        TLOG("given property count %d > file count %d, truncate", count, files);
        count = files;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (wanted) engine.set_file_wanted(entry, i, wanted[i]);
        if (priorities && valid_priority(priorities[i])) engine.set_file_priority(entry, i, priorities[i]);
        TLOG("file property (%d): want %d, priority %d", i, wanted ? wanted[i] : -1, priorities ? priorities[i] : -1);
    }
    TLOG("set %d property for %d files", count, files);
}

int32_t add_torrent(const char* link, int32_t count, const bool* wanted, const int32_t* priorities, char* hash) {
    if (!check_running()) return 8107;
    if (!link || !hash) {
        TLOG("invalid input argument: magnet == NULL or hash_str == NULL");
        return 8110;
    }
    Library& lib = library();
    const std::string text = link;
    const std::string lower = lowercase(text);
    std::string error;
    Engine::AddResult added;
    if (lower.rfind("magnet:?", 0) == 0) {
        added = lib.engine->add_magnet(normalize_magnet(text), error);
        if (added.code == 8114) {
            TLOG("load magnet failed, error %d:%s, %s", 8114, error.c_str(), text.c_str());
            return 8114;
        }
    } else if (lower.size() < 7 || !(ends_with(lower, ".magnet") || ends_with(lower, ".torrent"))) {
        TLOG("magnet or torrent file not ends with .magnet or .torrent, %s", text.c_str());
        return 8113;
    } else if (ends_with(lower, ".torrent")) {
        added = lib.engine->add_torrent_file(text, error);
        if (added.code == 8113) {
            TLOG("load torrent file failed, error %d:%s, %s", 8113, error.c_str(), text.c_str());
            return 8113;
        }
    } else {
        std::string magnet;
        if (!read_text_file(text, magnet)) {
            TLOG("load torrent file failed, error %d:%s, %s", errno, strerror(errno), text.c_str());
            return 8113;
        }
        while (!magnet.empty() && isspace(static_cast<unsigned char>(magnet.back()))) magnet.pop_back();
        if (lowercase(magnet.substr(0, 8)) == "magnet:?") magnet = normalize_magnet(magnet);
        added = lib.engine->add_magnet(magnet, error);
        if (added.code == 8114) {
            TLOG("load magnet failed, error %d:%s, file: %s, magnet: %s", 8114, error.c_str(), text.c_str(),
                 magnet.c_str());
            return 8114;
        }
    }
    if (added.code == 8115) {
        TLOG("new torrent ok but torrent exist");
    } else if (added.code != 0 || !added.entry) {
        TLOG("new torrent failed: %s", error.c_str());
        return 8100;
    }
    const EntryPtr& entry = added.entry;
    const size_t n = std::min<size_t>(entry->hash.size(), 64);
    memcpy(hash, entry->hash.data(), n);
    hash[n] = '\0';
    if (added.code == 0) {
        tessik_torrent_info empty {};
        lib.watchdog.begin(entry, entry->hash, empty);
        lib.stats->create(entry, entry->hash, true);
    }
    TLOG("add torrent %s", entry->hash.c_str());
    if (count > 0) {
        if (lib.engine->has_metadata(entry)) {
            set_torrent_file_property(entry, count, wanted, priorities);
        } else {
            lib.properties.insert(entry->hash, FileProperty::from_choices(count, wanted, priorities));
            TLOG("meta not ready, set %d property later", count);
        }
    }
    return added.code;
}

int32_t get_torrents(tessik_torrent_info* infos, int32_t* count) {
    if (!check_running()) return 8107;
    if (!count) {
        TLOG("invalid input argument: count == NULL");
        return 8110;
    }
    const auto all = library().engine->entries();
    if (!infos || *count <= 0) {
        *count = static_cast<int32_t>(all.size());
        return 0;
    }
    const auto n = std::min<size_t>(all.size(), static_cast<size_t>(*count));
    for (size_t i = 0; i < n; ++i) library().engine->fill_info(all[i], infos[i], false);
    *count = static_cast<int32_t>(n);
    return all.size() > n ? 8109 : 0;
}

int32_t get_torrent(const char* hash, tessik_torrent_info* info) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    if (!info) return 8110;
    library().engine->fill_info(entry, *info, false);
    return 0;
}

int32_t start_torrent(const char* hash) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    Library& lib = library();
    const int32_t before = lib.engine->status(entry);
    lib.engine->start_torrent(entry);
    TLOG("start torrent %s, previous stat %d", entry->hash.c_str(), before);
    tessik_torrent_info info {};
    lib.engine->fill_info(entry, info, false);
    if (Watchdog::no_progress(info)) lib.watchdog.begin(entry, entry->hash, info);
    lib.stats->start(entry, before);
    return 0;
}

namespace {

void cancel_watch(const EntryPtr& entry) {
    Watchdog::Record ended;
    if (!library().watchdog.cancel(entry, ended)) return;
    TLOG("cancel overtime detect");
    TLOG("no data detect over, hash %s, countdown %d, time limit %d; status %d, has_meta %d, download size %llu, "
         "result: %s",
         ended.hash.c_str(), ended.countdown, ended.time_limit, ended.snapshot.status, ended.snapshot.got_meta,
         (unsigned long long)ended.snapshot.download_size, "no data");
}

}  // namespace

int32_t stop_torrent(const char* hash) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    Library& lib = library();
    const int32_t before = lib.engine->status(entry);
    TLOG("stop torrent %s", entry->hash.c_str());
    cancel_watch(entry);
    lib.engine->stop_torrent(entry);
    if (before != BT_STATUS_STOPPED) lib.stats->stop(entry);
    return 0;
}

int32_t remove_torrent(const char* hash, int32_t with_files) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    Library& lib = library();
    const int32_t before = lib.engine->status(entry);
    TLOG("remove torrent %s, with_file %d", entry->hash.c_str(), with_files);
    cancel_watch(entry);
    if (before != BT_STATUS_STOPPED) lib.stats->remove(entry);
    // the torrent is gone: its statistics entry and pending choices go with it
    lib.stats->drop(entry);
    lib.properties.erase(entry->hash);
    lib.engine->remove_torrent(entry, with_files != 0);
    return 0;
}

int32_t get_torrent_files(const char* hash, tessik_file_info* files, int32_t* count) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    if (!count) return 8110;
    Engine& engine = *library().engine;
    if (local_no_resource(engine.error_of(entry))) return 8124;
    if (!engine.has_metadata(entry)) return 8122;
    const auto all = engine.files(entry);
    const auto total = static_cast<int32_t>(all.size());
    if (!files || *count <= 0) {
        *count = total;
        return 0;
    }
    if (*count >= total) {
        std::copy(all.begin(), all.end(), files);
        *count = total;
        return 0;
    }
    std::copy(all.begin(), all.begin() + *count, files);
    return 8109;
}

int32_t get_torrent_file(const char* hash, int32_t index, tessik_file_info* file) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    if (!file) return 8110;
    Engine& engine = *library().engine;
    const auto error = engine.error_of(entry);
    if (error.first == 3) {
        TLOG("get torrent file for %s but torrent local error: %s", entry->hash.c_str(), error.second.c_str());
        if (local_no_resource(error)) return 8124;
    }
    if (!engine.has_metadata(entry)) return 8122;
    const int files = engine.file_count(entry);
    if (index < 0 || index >= files) {
        TLOG("get torrent file for %s but index %d out of range [0, %d)", entry->hash.c_str(), index, files);
        return 8112;
    }
    engine.file_info(entry, index, *file);
    return 0;
}

int32_t want_torrent_file(const char* hash, int32_t index, int32_t wanted) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    Library& lib = library();
    Engine& engine = *lib.engine;
    if (engine.has_metadata(entry)) {
        const int files = engine.file_count(entry);
        if (index < 0 || index >= files) {
            TLOG("want torrent file for %s but index %d out of range [0, %d)", entry->hash.c_str(), index, files);
            return 8112;
        }
        const int32_t before = engine.status(entry);
        engine.set_file_wanted(entry, index, wanted != 0);
        TLOG("want torrent file for %s, index %d, want %d, old status %d", entry->hash.c_str(), index, wanted != 0,
             before);
        lib.stats->file_want(entry, index, wanted != 0, false, before);
        return 0;
    }
    if (index < 0) return 8112;
    const int32_t rc = lib.properties.want(entry->hash, index, wanted != 0);
    TLOG("want torrent file for %s but meta not ready, register set file %d want %d return %d", entry->hash.c_str(),
         index, wanted != 0, rc);
    return rc;
}

int32_t priority_torrent_file(const char* hash, int32_t index, int32_t priority) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    if (!valid_priority(priority)) {
        TLOG("priority torrent file for %s but priority %d invalid", entry->hash.c_str(), priority);
        return 8110;
    }
    Engine& engine = *library().engine;
    if (!engine.has_metadata(entry)) {
        TLOG("priority torrent file for %s but no meta", entry->hash.c_str());
        return 8122;
    }
    const int files = engine.file_count(entry);
    if (index < 0 || index >= files) {
        TLOG("priority torrent file for %s but index %d out of range [0, %d)", entry->hash.c_str(), index, files);
        return 8112;
    }
    engine.set_file_priority(entry, index, priority);
    TLOG("priority torrent file for %s, index %d, priority %d", entry->hash.c_str(), index, priority);
    return 0;
}

int32_t remove_torrent_file(const char* hash, int32_t index) {
    EntryPtr entry;
    if (int32_t rc = find_torrent_by_hash(hash, entry)) return rc;
    Library& lib = library();
    Engine& engine = *lib.engine;
    if (!engine.has_metadata(entry)) {
        TLOG("remove torrent file for %s but no meta", entry->hash.c_str());
        return 8122;
    }
    const int files = engine.file_count(entry);
    if (index < 0 || index >= files) {
        TLOG("remove torrent file for %s but index %d out of range [0, %d)", entry->hash.c_str(), index, files);
        return 8112;
    }
    const int32_t before = engine.status(entry);
    engine.set_file_wanted(entry, index, false);
    lib.stats->file_want(entry, index, false, true, before);
    // the torrent's own folder: the session's current one may belong to another download
    const std::string path = engine.file_path(entry, index);
    const int rc = ::unlink(path.c_str());
    const int error = rc == 0 ? 0 : errno;
    TLOG("remove torrent file for %s, index %d, old status %d, ret %d, file %s", entry->hash.c_str(), index, before,
         rc == 0, path.c_str());
    if (rc != 0) {
        TLOG("remove failed, error %d, msg %s", error, strerror(error));
        return 8116;
    }
    return 0;
}

}  // namespace tessik
