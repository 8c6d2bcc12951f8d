// The self-test: a list of magnet links fed into the session one at a time.
#include <deque>
#include <mutex>
#include <string>

#include "tessik/src/core/library.h"
#include "tessik/src/core/log.h"

namespace tessik {
namespace {

std::mutex g_test_mutex;
std::deque<std::string> g_test_list;
int32_t g_test_counter = 0;

const char* const kBuiltInLinks[] = {
    "magnet:?xt=urn:btih:2b0c2d5e1a6f0e3b9c4d7a8e6f1b3c5d7e9f0a1b&dn=tessik-test-1",
    "magnet:?xt=urn:btih:3c1d3e6f2b7a1f4c0d5e8b9f7a2c4d6e8f0a1b2c&dn=tessik-test-2",
    "magnet:?xt=urn:btih:4d2e4f7a3c8b2a5d1e6f9c0a8b3d5e7f9a1b2c3d&dn=tessik-test-3",
    "magnet:?xt=urn:btih:5e3f5a8b4d9c3b6e2f7a0d1b9c4e6f8a0b2c3d4e&dn=tessik-test-4",
    "magnet:?xt=urn:btih:6f4a6b9c5e0d4c7f3a8b1e2c0d5f7a9b1c3d4e5f&dn=tessik-test-5",
};

void add_first_link() {
    std::string link;
    size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(g_test_mutex);
        if (g_test_list.empty()) return;
        link = g_test_list.front();
        left = g_test_list.size();
    }
    char hash[65] = {0};
    const int32_t rc = add_torrent(link.c_str(), 0, nullptr, nullptr, hash);
    TLOG("add test torrent return %d: %s, torrents %zu\n", rc, hash, left);
    if (rc == 8115) TLOG("start existing torrent return %d: %s\n", start_torrent(hash), hash);
    std::lock_guard<std::mutex> lock(g_test_mutex);
    if (!g_test_list.empty()) g_test_list.pop_front();
}

}  // namespace

bool test_list_empty() {
    std::lock_guard<std::mutex> lock(g_test_mutex);
    return g_test_list.empty();
}

void test_counter_add(int32_t n) {
    std::lock_guard<std::mutex> lock(g_test_mutex);
    g_test_counter += n;
}

void test_torrent(int32_t start, const char** links, int32_t link_count, int32_t repeat) {
    if (!check_running()) return;
    if (start) {
        {
            std::lock_guard<std::mutex> lock(g_test_mutex);
            if (links && link_count > 0) {
                for (int32_t i = 0; i < link_count; ++i) {
                    if (links[i]) g_test_list.emplace_back(links[i]);
                }
            } else {
                for (const char* link : kBuiltInLinks) g_test_list.emplace_back(link);
            }
        }
        add_first_link();
        if (repeat > 1) {
            std::lock_guard<std::mutex> lock(g_test_mutex);
            g_test_counter = repeat - 1;
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_test_mutex);
        g_test_list.clear();
    }
    const auto all = library().engine->entries();
    if (all.empty()) {
        TLOG("no torrents to display");
        return;
    }
    TLOG("fetch %zu torrents", all.size());
    for (const auto& entry : all) {
        if (library().engine->status(entry) == BT_STATUS_STOPPED) continue;
        TLOG("stop torrent return %d: %s\n", stop_torrent(entry->hash.c_str()), entry->hash.c_str());
    }
}

void test_feed(int64_t tick) {
    {
        std::lock_guard<std::mutex> lock(g_test_mutex);
        if (g_test_counter <= 0 || g_test_list.empty() || tick % 60 != 0) return;
    }
    add_first_link();
    test_counter_add(-1);
}

}  // namespace tessik
