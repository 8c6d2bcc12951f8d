// Diffs applied to the file cache, from the request's start to the stored cursor row, against
// the sqlite3 program importing the same rows (CSV .import into a temporary table, then one
// INSERT OR REPLACE ... SELECT into file_meta with the same indexes, collation and triggers,
// or one DELETE for deletes) plus a RapidJSON parse of the same reply. The service is the
// emulator program over HTTPS on loopback, so its work and memory are not counted as ours.
// Rounds alternate between the two sides; medians and our peak resident memory growth are
// printed.
//
//   quayforge_diff_apply_bench [work folder] [case]
//   cases: page100k pages1k adds1m deletes100k folders1m enterprise relist1m (default: all)
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "base/database/sqlite_connection.h"
#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "base/util/setting_store.h"
#include "bench/quayforge_filelist/sqlite3_peer.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_filelist/test_cache_stores.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/test_ca.h"

namespace {

using filelist::CacheFamily;
using filelist::FileItems;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
std::string g_extension;

// ---- settings in memory ----
class Store : public base::util::AppSettingStore, public base::util::PersonalSettingStore {
public:
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _values.find({s, k});
        if (it == _values.end()) return 1;
        v = it->second;
        return 0;
    }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _values[{s, k}] = v;
        return 0;
    }
    int get_lirrabrowser_string(const std::string&, const std::string&, std::string&) override { return 1; }
    int commit_to_file() override { return 0; }

private:
    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, std::string> _values;
};
std::shared_ptr<Store> g_store = std::make_shared<Store>();
base::util::SettingStores stores() {
    base::util::SettingStores s;
    s.app = g_store;
    s.personal = g_store;
    return s;
}

// ---- the file list as far as diffs need it ----
class DiffBenchManager : public filelist::FileListManager {
public:
    explicit DiffBenchManager(CacheFamily family) : _family(family) {}
    BrowserCode init_internal_state(const std::string& path) override {
        auto cache = boost::make_shared<filelist_test::TestCache>(_family);
        const BrowserCode code = cache->initialize(path.c_str());
        set_file_list_cache(cache);
        return code;
    }
    bool is_workspace_file(const std::string&) override { return false; }
    int get_file_space_type(const std::string&) override { return space(); }
    int space() const { return _family == CacheFamily::personal ? kFileSpacePersonal : kFileSpaceEnterprise; }
    BrowserCode fetch_file_list_from_cache(const std::string&, int, int, int, bool, long long) override { return 1; }
    BrowserCode fetch_file_list_from_server(const std::string&, int, int, int, bool, long long,
                                            boost::shared_ptr<base::BaseProcessor>&) override {
        return 1;
    }
    BrowserCode fetch_file_list_by_category_from_cache(const std::string&, const std::string&, int, int, int, bool,
                                                       long long) override {
        return 1;
    }
    BrowserCode fetch_file_list_by_category_from_server(const std::string&, const std::string&, int, int, int, bool,
                                                        long long, boost::shared_ptr<base::BaseProcessor>&) override {
        return 1;
    }
    BrowserCode append_sync_info(const std::string&, FileItems&) override { return 0; }
    BrowserCode fetch_category_list_logic_thread(std::string, int, int, int, Category, bool, long long,
                                                 FileListCallback) override {
        return 8;
    }
    BrowserCode ent_tag_list_logic_thread(int, int, std::int64_t, int, bool, long long, FileListCallback) override {
        return 8;
    }
    BrowserCode get_files_sync_status_disk_thread(std::string, FileItems, bool) override { return 0; }
    BrowserCode file_create_logic_thread(std::string, std::int64_t, bool, int, long long,
                                         filelist::FileCreateCallback) override {
        return 8;
    }
    BrowserCode file_delete_logic_thread(std::string, long long, bool, filelist::FileDeleteCallback) override {
        return 8;
    }
    BrowserCode file_move_logic_thread(std::string, long long, bool, filelist::FileControlCallback) override {
        return 8;
    }
    BrowserCode file_rename_logic_thread(std::string, long long, bool, filelist::FileControlCallback) override {
        return 8;
    }
    BrowserCode process_files_sync_status_return_logic_thread(
        long long, int, std::vector<boost::shared_ptr<boost::property_tree::ptree>>) override {
        return 0;
    }
    BrowserCode start_file_diff(int space) override {
        return start_file_diff_request(space, [](long long cookie, const base::BaseProcessor::Callback& done,
                                                 filelist::FileDiffSourceType source, const std::string& cursor) {
            auto request = boost::make_shared<filelist::FileDiffProcessor>(cookie, done);
            request->set_diff_type(source);
            request->set_cursor(cursor);
            return boost::shared_ptr<base::BaseProcessor>(request);
        });
    }
    void begin(const std::string& cursor) {
        _is_cursor_loaded.store(true);
        set_list_sync_info(space(), cursor, 0, 1000000);
    }
    bool idle() {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        const auto status = _diff_status_map.find(space());
        return _cursor_records.empty() && (status == _diff_status_map.end() || !status->second.processor) &&
               !file_list_cache()->need_pre_refresh(space());
    }
    std::string cursor() {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        return _diff_status_map[space()].cursor;
    }

private:
    CacheFamily _family;
};

void wait_loop(base::messageloop::LoopKind loop) {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    base::messageloop::post_task(loop, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ran = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return ran; });
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long rss_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
    }
    return 0;
}

void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// ---- the emulator program and a signed-in URL table ----
class Service {
public:
    explicit Service(const std::string& folder) {
        const std::string info_path = folder + "/emulator.json";
        std::remove(info_path.c_str());
        const char* build = std::getenv("CUMBREL_BUILD_DIR");
        const std::string program = std::string(build != nullptr ? build : ".") + "/bin/service_emulator";
        _child.reset(new testkit::ChildProcess({program, "--data", folder + "/emulator", "--info", info_path},
                                               folder + "/emulator.log"));
        for (int i = 0; i < 3000; ++i) {
            std::ifstream in(info_path);
            if (in) {
                const nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
                if (!info.is_discarded()) {
                    root = info["root"].get<std::string>();
                    ca_cert = info["ca_cert"].get<std::string>();
                    for (const auto& user : info["users"]) {
                        if (user["uk"] == "1001") login = user["login"];
                    }
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (root.empty()) {
            std::fprintf(stderr, "the emulator program did not start (%s)\n", program.c_str());
            std::exit(1);
        }
        _client.ca_file = ca_cert;
        _client.timeout_ms = 600000;
        _client.cookie = "TMUSS=" + login["tmuss"].get<std::string>();
    }
    nlohmann::json admin(const std::string& what, const nlohmann::json& body) {
        const auto answer = _client.post(root + "__admin/" + what, body.dump(), "application/json");
        if (answer.status != 200) {
            std::fprintf(stderr, "admin %s: %ld %s %s\n", what.c_str(), answer.status, answer.body.c_str(), answer.error.c_str());
        }
        return nlohmann::json::parse(answer.body, nullptr, false);
    }
    nlohmann::json tree() {
        return nlohmann::json::parse(_client.get(root + "__admin/tree?uk=1001").body, nullptr, false);
    }
    // One diff page as the service sends it.
    std::string diff(const std::string& cursor) {
        std::string encoded;
        for (char c : cursor) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                encoded += c;
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                encoded += hex;
            }
        }
        return _client.post(root + "api/filediff", "cursor=" + encoded).body;
    }

    std::string root;
    std::string ca_cert;
    nlohmann::json login;

private:
    std::unique_ptr<testkit::ChildProcess> _child;
    testkit::HttpFetch _client;
};

void sign_in(Service& service) {
    for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path", "pass_http_root_path",
                            "pass_https_root_path", "zdx_root_path_http", "zdx_root_path_https",
                            "game_zof_root_path_http", "game_zof_root_path_https", "zdx_upload_server"}) {
        g_store->set_string("url", key, service.root);
    }
    g_store->set_string("local_info", "cuid", "TMMV-BENCH");
    testkit::trust_ca(base::platform::get_res_file_path(), service.ca_cert);
    if (g_object_http_engine.initialize() != 0) std::fprintf(stderr, "no HTTP engine\n");
    weburl::weburlmanager_initialize();
    auto table = weburl::get_weburlmanager();
    table->set_common_param(R"({"channel":"bench","devuid":"dev-bench","vip_flag":1})");
    nlohmann::json login = service.login;
    for (auto& cookie : login["cookies"]) cookie = cookie.get<std::string>() + ";domain=127.0.0.1";
    table->init_internal_state(login.dump());
}

std::string csv_field(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void write_csv(const nlohmann::json& entries, std::ofstream& out, const std::string& space) {
    for (const auto& e : entries) {
        const std::string full = e["path"].get<std::string>();
        const size_t slash = full.rfind('/');
        out << e["fs_id"].get<std::int64_t>() << "," << csv_field(full.substr(0, slash + 1)) << ","
            << csv_field(full.substr(slash + 1)) << "," << e["size"].get<std::int64_t>() << ","
            << csv_field(e.value("md5", std::string())) << "," << e["isdir"].get<int>() << ","
            << e["category"].get<int>() << "," << e["server_mtime"].get<std::int64_t>() << ","
            << e["local_mtime"].get<std::int64_t>() << "," << space << "\n";
    }
}

const char* kImportAdds =
    "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,"
    "local_mtime,reserved1) SELECT fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,"
    "local_mtime,reserved1 FROM import_rows;";
const char* kImportDeletes =
    "DELETE FROM file_meta WHERE rowid IN (SELECT f.rowid FROM file_meta f JOIN import_rows r ON f.parent_path = "
    "r.parent_path COLLATE tolmeracumbrelsort AND f.server_filename = r.server_filename COLLATE "
    "tolmeracumbrelsort);";

void create_cache(const std::string& path, CacheFamily family, int filler_rows) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    auto connection = boost::make_shared<base::database::SqliteConnection>();
    filelist::prepare_file_cache(connection, path, filelist_test::schema_of(family), filelist_test::version_of(family));
    connection->close();
    if (filler_rows > 0) {
        Sqlite3Peer peer(path, g_extension);
        const std::string space = family == CacheFamily::personal ? "0" : "10";
        peer.run("BEGIN;INSERT INTO file_meta(fid,parent_path,server_filename,file_size,md5,isdir,category,"
                 "server_mtime,local_mtime,reserved1) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c "
                 "WHERE i < " +
                 std::to_string(filler_rows) +
                 ") SELECT i, '/filler/' || (i / 1000) || '/', 'Filler' || i || '.dat', i, printf('%032x', i), 0, 6, "
                 "1600000000 + i, 1600000000, '" +
                 space + "' FROM c;COMMIT;");
    }
}

struct Case {
    const char* name;
    const char* what;
    CacheFamily family;
    int filler_rows;      // rows the cache holds before the diff
    int page_size;        // the service's page size
    // Brings the service to the state before the measured diff; answers its cursor.
    std::function<std::string(Service&)> prepare;
    bool deletes;         // the peer deletes instead of importing
};

// The cursor past every change so far.
std::string synced_cursor(Service& service) {
    std::string cursor = "null";
    for (;;) {
        const nlohmann::json page = nlohmann::json::parse(service.diff(cursor), nullptr, false);
        cursor = page["cursor"].get<std::string>();
        if (!page.value("has_more", false)) return cursor;
    }
}

void run_case(const Case& c, const std::string& folder) {
    const std::string service_folder = folder + "/" + c.name;
    std::string remove = "rm -rf '" + service_folder + "'";
    if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "cannot clear %s\n", service_folder.c_str());
    mkdir(service_folder.c_str(), 0700);
    Service service(service_folder);
    sign_in(service);
    service.admin("settings", {{"diff_page_size", 200000}});
    const std::string start_cursor = c.prepare(service);
    service.admin("settings", {{"diff_page_size", c.page_size}});
    // The pages the measured diff reads, as text and as rows for the peer.
    const std::string space = c.family == CacheFamily::personal ? "0" : "10";
    const std::string csv = folder + "/rows.csv";
    std::vector<std::string> replies;
    {
        std::ofstream out(csv);
        out << "fid,parent_path,server_filename,file_size,md5,isdir,category,server_mtime,local_mtime,reserved1\n";
        const auto served = Clock::now();
        for (std::string cursor = start_cursor;;) {
            replies.push_back(service.diff(cursor));
            const nlohmann::json page = nlohmann::json::parse(replies.back(), nullptr, false);
            write_csv(page["entries"], out, space);
            cursor = page["cursor"].get<std::string>();
            if (!page.value("has_more", false)) break;
        }
        std::printf("%-11s the service answers the pages in %.1f ms (parsing included)\n", c.name, ms_since(served));
    }
    std::vector<double> ours, peers;
    long peak_growth = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool our_turn = (side == 0) == (round % 2 == 0);
            const std::string db = folder + (our_turn ? "/ours.db" : "/peer.db");
            create_cache(db, c.family, c.filler_rows);
            if (c.deletes) {
                // The rows to delete are in the cache first.
                Sqlite3Peer fill(db, g_extension);
                fill.run(".import --csv " + csv + " import_rows\n" + std::string(kImportAdds) + "DROP TABLE import_rows;");
            }
            if (our_turn) {
                auto manager = boost::make_shared<DiffBenchManager>(c.family);
                manager->initialize();
                manager->init_internal_state(db);
                wait_loop(base::messageloop::LoopKind::list_database);
                manager->begin(start_cursor);
                const long before = rss_kib("VmRSS:");
                reset_peak();
                const auto start = Clock::now();
                manager->refresh_cache_now(manager->space(), filelist::kDiffManual);
                while (!manager->idle()) std::this_thread::sleep_for(std::chrono::microseconds(200));
                wait_loop(base::messageloop::LoopKind::list_database);  // the cursor row
                ours.push_back(ms_since(start));
                peak_growth = std::max(peak_growth, rss_kib("VmHWM:") - before);
                manager->clear_internal_state();
                manager->uninitialize();
            } else {
                Sqlite3Peer peer(db, g_extension);
                const auto start = Clock::now();
                for (const auto& reply : replies) {
                    rapidjson::Document document;
                    document.Parse(reply.data(), reply.size());
                    if (document.HasParseError()) std::fprintf(stderr, "peer parse failed\n");
                }
                peer.run(".import --csv " + csv + " import_rows\nBEGIN;" +
                         (c.deletes ? kImportDeletes : kImportAdds) + "COMMIT;DROP TABLE import_rows;");
                peers.push_back(ms_since(start));
            }
        }
    }
    std::printf("%-11s %-62s ours %8.1f ms  peer %8.1f ms  ratio %5.2f  peak RSS growth %ld MiB\n", c.name, c.what,
                median(ours), median(peers), median(ours) / median(peers), peak_growth / 1024);
    std::fflush(stdout);
    weburl::weburlmanager_uninitialize();
    g_object_http_engine.uninitialize();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp/quayforge_diff_apply_bench";
    const std::string only = argc > 2 ? argv[2] : "";
    mkdir(folder.c_str(), 0700);
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    g_extension = std::string(build != nullptr ? build : ".") + "/lib/tolmeracumbrel_sqlite_ext";
    struct stat info;
    if (stat((g_extension + ".so").c_str(), &info) != 0) {
        std::fprintf(stderr, "extension %s.so missing (set CUMBREL_BUILD_DIR)\n", g_extension.c_str());
        return 1;
    }
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    base::util::set_setting_store_source(&stores);
    if (g_object_library_manager.initialize() != 0) std::fprintf(stderr, "no library manager\n");
    if (!base::messageloop::initialize()) return 1;

    auto generate = [](int folders, int files, int depth) {
        return [=](Service& service) {
            service.admin("generate", {{"uk", "1001"}, {"folders", folders}, {"files", files}, {"depth", depth},
                                       {"seed", 11}});
            return std::string("null");
        };
    };
    // A tree synced first, then every top folder deleted: one delete per entry below.
    auto delete_all = [](int folders, int files, int depth) {
        return [=](Service& service) {
            service.admin("generate", {{"uk", "1001"}, {"folders", folders}, {"files", files}, {"depth", depth},
                                       {"seed", 11}});
            const std::string cursor = synced_cursor(service);
            const nlohmann::json tree = service.tree();
            for (const auto& entry : tree["entries"]) {
                const std::string path = entry["path"].get<std::string>();
                if (path.find('/', 1) == std::string::npos) service.admin("remove", {{"uk", "1001"}, {"path", path}});
            }
            return cursor;
        };
    };
    const std::vector<Case> cases = {
        {"page100k", "100k entries (5,000 folders, depth 4) in one page, personal", CacheFamily::personal, 0, 100000,
         generate(5000, 95000, 4), false},
        {"pages1k", "the same 100k entries in 100 pages of 1,000", CacheFamily::personal, 0, 1000,
         generate(5000, 95000, 4), false},
        {"adds1m", "100k adds (one page) into a cache of 1M rows", CacheFamily::personal, 1000000, 100000,
         generate(5000, 95000, 4), false},
        {"deletes100k", "100k deletes (one page): 5,000 folders deleted with their files", CacheFamily::personal, 0, 200000,
         delete_all(5000, 95000, 1), true},
        {"folders1m", "1,000 folder deletes of ~100 children each in 1M rows", CacheFamily::personal, 900000, 200000,
         delete_all(1000, 100000, 1), true},
        {"enterprise", "100k entries in one page, enterprise cache (FTS triggers)", CacheFamily::enterprise, 0,
         100000, generate(5000, 95000, 4), false},
        {"relist1m", "null-cursor re-list of 1M entries in pages of 10,000", CacheFamily::personal, 0, 10000,
         generate(50000, 950000, 4), false},
    };
    for (const auto& c : cases) {
        if (!only.empty() && only != c.name) continue;
        run_case(c, folder);
    }
    base::messageloop::uninitialize();
    return 0;
}
