#include "tessik/src/core/library.h"

#include <event2/event.h>
#include <event2/thread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>
#include <thread>

#include "tessik/src/core/library_config.h"
#include "tessik/src/core/log.h"
#include "tessik/src/core/session_settings.h"
#include "tessik/src/core/stat_uploader.h"

namespace tessik {

const char kVersion[] = "1.0.10.30";

namespace {

struct Timer {
    event_base* base = nullptr;
    event* tick = nullptr;
    std::thread thread;
};

Timer g_timer;
std::unique_ptr<StatUploader> g_uploader;
std::atomic<int64_t> g_ticks {0};

// Signed decimal: leading blanks and a sign, digits up to the first other character.
int64_t parse_decimal(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        if (value < (INT64_MAX - 9) / 10) value = value * 10 + (*text - '0');
        ++text;
    }
    return negative ? -value : value;
}

int clamp_int(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

void one_second_tick(evutil_socket_t fd, short what, void*) {
    before_log();
    flush_log();
    if (!(what & EV_TIMEOUT)) {
        TLOG("skip non timeout event, fd = %d, what = %d", static_cast<int>(fd), what);
        return;
    }
    const int64_t tick = ++g_ticks;
    Library& lib = library();
    if (!lib.engine) return;
    // A torrent removed by a caller while a pass walks its snapshot makes libtorrent throw for
    // its handle; nothing may leave this C callback, and the next tick walks a fresh snapshot.
    try {
        if (tick == 2 && lib.stats) lib.stats->startup_record();
        if (tick % 60 == 0) status_dump();
        if (tick % 11 == 0) statistics_scan();
        test_feed(tick);
        overtime_pass();
    } catch (const std::exception& e) {
        TLOG("one second tick %lld cut short: %s", static_cast<long long>(tick), e.what());
    }
}

int32_t setup_timer() {
    g_timer.tick = event_new(g_timer.base, -1, EV_PERSIST, one_second_tick, nullptr);
    if (!g_timer.tick) {
        TLOG("create one second timer failed");
        return -1;
    }
    timeval second {1, 0};
    if (event_add(g_timer.tick, &second) != 0) {
        TLOG("add one second timer failed");
        event_free(g_timer.tick);
        g_timer.tick = nullptr;
        return -1;
    }
    TLOG("add one second timer ok");
    return 0;
}

void free_timer() {
    if (g_timer.tick) {
        event_del(g_timer.tick);
        event_free(g_timer.tick);
        g_timer.tick = nullptr;
    }
    if (g_timer.base) {
        event_base_free(g_timer.base);
        g_timer.base = nullptr;
    }
}

std::string identity_tail() {
    Identity& id = identity();
    std::lock_guard<std::mutex> lock(id.mutex);
    return "@#uid=" + id.uid + "@#deviceid=" + id.devid + "@#app_version=" + id.appversion;
}

}  // namespace

Library& library() {
    static Library lib;
    return lib;
}

Identity& identity() {
    static Identity id;
    return id;
}

int64_t tick_count() { return g_ticks.load(); }

bool check_running() {
    before_log();
    if (!library().running) {
        TLOG("tessik not inited");
        return false;
    }
    return true;
}

int32_t init_library(const tessik_init_param& param) {
    Library& lib = library();
    if (lib.running) return 8106;
    if (!param.config_dir || !param.download_dir || !param.log_dir) {
        TLOG("invalid input argument: init param has an absent folder");
        return 8110;
    }
    const std::string config_dir = param.config_dir;
    const std::string download_dir = param.download_dir;
    const std::string log_folder = param.log_dir;
    const LibraryConfig config = load_library_config(config_dir);
    // The built-in key is a build setting; a configuration may name another.
    set_log_key(static_cast<unsigned char>(config.log_key != 0 ? config.log_key : TESSIK_LOG_KEY));
    (void)init_log(log_folder, "tessik.log");
    TLOG("========================================");
    SessionSettings settings = load_session_settings(config_dir, download_dir);
    TLOG("load settings done, version: %s, config: %s, down: %s, log: %s", kVersion, config_dir.c_str(),
         download_dir.c_str(), log_folder.c_str());

    evthread_use_pthreads();
    g_timer.base = event_base_new();
    if (!g_timer.base) {
        TLOG("init event base failed");
        return 8101;
    }
    TLOG("create event base done");
    if (setup_timer() != 0) {
        TLOG("setup timer failed");
        free_timer();
        return 8102;
    }
    settings.download_dir = download_dir;
    Engine::Events events;
    events.metadata = on_metadata_complete;
    events.complete = on_data_complete;
    auto engine = std::make_unique<Engine>(settings, config_dir, events);
    if (!engine->open()) {
        TLOG("init session failed");
        free_timer();
        return 8103;
    }
    const SessionSettings& s = engine->settings();
    TLOG("session init done, download dir %s, download queue [enable %d, size %d], upload queque [enable %d, "
         "size %d], upload ratio [enable %d, ratio %d], download speed [enable %d, limit %d KBps], upload speed "
         "[enable %d, limit %d KBps], peer limit %d, peer limit per task %d",
         engine->download_dir().c_str(), s.download_queue_enabled, s.download_queue_size, 1, 1, 1, 0,
         s.speed_limit_down_enabled, s.speed_limit_down, 1, 1, s.peer_limit_global, s.peer_limit_per_torrent);
    // minimal upload: the download queue is off, seeding stops at completion
    engine->set_queue_size(-1);
    TLOG("set global upload speed limit 1 KBps & upload ratio 0");

    lib.engine = std::move(engine);
    lib.config_dir = config_dir;
    Statistics::Source source;
    source.info = [](const EntryPtr& e, tessik_torrent_info& info) { library().engine->fill_info(e, info, true); };
    source.files = [](const EntryPtr& e) { return library().engine->files(e); };
    source.has_meta = [](const EntryPtr& e) { return library().engine->has_metadata(e); };
    source.status = [](const EntryPtr& e) { return library().engine->status(e); };
    source.now = [] { return static_cast<int64_t>(time(nullptr)); };
    source.tail = identity_tail;
    lib.stats = std::make_unique<Statistics>(std::move(source), stat_queue());
    TLOG("ctor new done");

    auto loaded = lib.engine->load_saved();
    for (const auto& entry : loaded) {
        tessik_torrent_info info {};
        lib.engine->fill_info(entry, info, false);
        if (info.status != BT_STATUS_STOPPED && Watchdog::no_progress(info)) lib.watchdog.begin(entry, entry->hash, info);
        lib.stats->create(entry, entry->hash, false);
    }
    TLOG("load torrent done, total %zu", loaded.size());

    std::promise<uint32_t> tag;
    auto tagged = tag.get_future();
    g_timer.thread = std::thread([&tag] {
        tag.set_value(thread_tag());
        if (event_base_loop(g_timer.base, EVLOOP_NO_EXIT_ON_EMPTY) < 0) TLOG("dispatch event failed");
        TLOG("dispatch end");
    });
    TLOG("setup thread ok, thread id %08x", tagged.get());
    lib.running = true;
    TLOG("init done");

    Identity& id = identity();
    StatUploader::Identity who;
    who.user_agent = [&id] {
        std::lock_guard<std::mutex> lock(id.mutex);
        return id.user_agent;
    };
    who.cookie = [&id] {
        std::lock_guard<std::mutex> lock(id.mutex);
        return id.cookie;
    };
    g_uploader = std::make_unique<StatUploader>(stat_queue(), config, who);
    if (!g_uploader->start()) TLOG("init statistic failed, failed error");
    return 0;
}

int32_t cleanup_library() {
    Library& lib = library();
    lib.running = false;
    if (lib.stats) lib.stats->cleanup();
    if (g_timer.tick) {
        event_del(g_timer.tick);
        event_free(g_timer.tick);
        g_timer.tick = nullptr;
        TLOG("destroy timer");
    }
    if (g_timer.base && g_timer.thread.joinable()) {
        event_base_loopexit(g_timer.base, nullptr);
        TLOG("notify worker exit");
        g_timer.thread.join();
        TLOG("wait timer thread");
        event_base_free(g_timer.base);
        g_timer.base = nullptr;
    } else if (g_timer.base) {
        event_base_loopexit(g_timer.base, nullptr);
        event_base_free(g_timer.base);
        g_timer.base = nullptr;
        TLOG("destroy event base");
    }
    if (lib.engine) {
        lib.engine->close();
        lib.engine.reset();
        TLOG("destroy session");
    }
    auto pending = lib.properties.clear();
    TLOG("clean property %zu", pending.size());
    for (const auto& p : pending) TLOG("cleanup torrent, %d property", p.want_count());
    TLOG("clean overtime task %zu", lib.watchdog.clear());
    if (g_uploader) {
        g_uploader->stop();
        g_uploader.reset();
    }
    lib.stats.reset();
    TLOG("cleanup done");
    close_log();
    return 0;
}

int32_t get_param(int32_t key, char* buffer, int32_t size) {
    before_log();
    Library& lib = library();
    if (key != BT_KEY_VERSION && !check_running()) return 8107;
    std::string value;
    Identity& id = identity();
    switch (key) {
    case BT_KEY_VERSION: value = kVersion; break;
    case BT_KEY_CONFIG_DIR: value = lib.config_dir; break;
    case BT_KEY_DATA_DIR: value = lib.engine->download_dir(); break;
    case BT_KEY_LOG_DIR: value = log_dir(); break;
    case BT_KEY_RESERVED: break;
    case BT_KEY_SPEED_LIMIT: value = std::to_string(lib.engine->speed_limit()); break;
    case BT_KEY_QUEUE_SIZE: value = std::to_string(lib.engine->queue_size()); break;
    case BT_KEY_PEER_LIMIT: value = std::to_string(lib.engine->peer_limit()); break;
    case BT_KEY_PEER_PER_TORRENT_LIMIT: value = std::to_string(lib.engine->peer_limit_per_torrent()); break;
    case BT_KEY_UID:
    case BT_KEY_APP_VERSION:
    case BT_KEY_DEVID:
    case BT_KEY_USER_AGENT:
    case BT_KEY_COOKIE: {
        std::lock_guard<std::mutex> lock(id.mutex);
        value = key == BT_KEY_UID ? id.uid
              : key == BT_KEY_APP_VERSION ? id.appversion
              : key == BT_KEY_DEVID ? id.devid
              : key == BT_KEY_USER_AGENT ? id.user_agent
                                         : id.cookie;
        break;
    }
    default: TLOG("invalid key %d", key); return 8108;
    }
    if (key == BT_KEY_COOKIE) TLOG("get param %d", key);
    else TLOG("get param %d: %s", key, value.c_str());
    const auto need = static_cast<int64_t>(value.size()) + 1;
    if (buffer && size != 0 && need <= size) {
        memcpy(buffer, value.c_str(), static_cast<size_t>(need));
        return 0;
    }
    TLOG("get param insufficient space %d, need %lld", size, (long long)need);
    return static_cast<int32_t>(-need);
}

int32_t set_param(int32_t key, const char* value) {
    before_log();
    if (!check_running()) return 8107;
    if (key < 0 || key > BT_KEY_COOKIE) {
        TLOG("invalid key %d to set", key);
        return 8108;
    }
    if (key == BT_KEY_VERSION || key == BT_KEY_CONFIG_DIR || key == BT_KEY_LOG_DIR || key == BT_KEY_RESERVED) {
        TLOG("can not set readonly key %d", key);
        return 8120;
    }
    const std::string text = value ? value : "";
    Library& lib = library();
    Identity& id = identity();
    switch (key) {
    case BT_KEY_DATA_DIR:
        lib.engine->set_download_dir(text);
        TLOG("set download dir: %s", text.c_str());
        break;
    case BT_KEY_SPEED_LIMIT: {
        const int v = clamp_int(parse_decimal(value));
        lib.engine->set_speed_limit(v < 0 ? -1 : v);
        TLOG("limit total speed to %d KBps", v);
        break;
    }
    case BT_KEY_QUEUE_SIZE: {
        const int v = clamp_int(parse_decimal(value));
        lib.engine->set_queue_size(v < 0 ? -1 : v);
        TLOG("limit queue size to %d", v);
        break;
    }
    case BT_KEY_PEER_LIMIT: {
        const int v = static_cast<uint16_t>(parse_decimal(value));
        lib.engine->set_peer_limit(v);
        TLOG("limit total peer count to %d", v);
        break;
    }
    case BT_KEY_PEER_PER_TORRENT_LIMIT: {
        const int v = static_cast<uint16_t>(parse_decimal(value));
        lib.engine->set_peer_limit_per_torrent(v);
        TLOG("limit per peer count to %d", v);
        break;
    }
    default: {
        std::lock_guard<std::mutex> lock(id.mutex);
        if (key == BT_KEY_UID) {
            id.uid = text;
            TLOG("set uid: %s", text.c_str());
        } else if (key == BT_KEY_APP_VERSION) {
            id.appversion = text;
            TLOG("set app version: %s", text.c_str());
        } else if (key == BT_KEY_DEVID) {
            id.devid = text;
            TLOG("set devid: %s", text.c_str());
        } else if (key == BT_KEY_USER_AGENT) {
            if (!id.user_agent.empty()) id.user_agent += ";";
            id.user_agent += text;
            TLOG("set user agent: %s", id.user_agent.c_str());
        } else {
            id.cookie = text;
            TLOG("set cookie");
        }
    }
    }
    return 0;
}

}  // namespace tessik
