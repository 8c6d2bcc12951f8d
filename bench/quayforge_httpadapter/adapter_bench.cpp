// Small requests through the host HTTP adapter against the HTTP engine used directly and
// libcurl's multi interface, same nginx, same run: argv[1] requests (5000) per round, argv[2]
// rounds (7), 100 in flight.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/setting_store.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/base_http/http_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One multi handle and its easy handles for every round: like the engine's channels, curl
// keeps its connections (and TLS sessions) warm from one round to the next.
struct CurlMulti {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    ~CurlMulti() {
        for (CURL* curl : handles) curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
    }
};

double curl_small_requests(CurlMulti& state, const std::string& url, const std::string& ca, int total, int window) {
    CURLM* multi = state.multi;
    while (static_cast<int>(state.handles.size()) < window) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "cumbrel-bench/1.0");
        state.handles.push_back(curl);
    }
    int started = 0;
    int finished = 0;
    const auto start = Clock::now();
    for (int i = 0; i < window && started < total; ++i) {
        curl_multi_add_handle(multi, state.handles[static_cast<std::size_t>(i)]);
        ++started;
    }
    int running = 0;
    while (finished < total) {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* curl = message->easy_handle;
            curl_multi_remove_handle(multi, curl);
            ++finished;
            if (started < total) {
                curl_multi_add_handle(multi, curl);
                ++started;
            }
        }
        if (finished < total) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The service roots the URL table needs, from memory.
class RootsStore : public base::util::AppSettingStore {
public:
    int get_string(const std::string& section, const std::string& key, std::string& value) override {
        if (section != "url") return 1;
        value = key == "zdx_upload_server" ? "https://127.0.0.1:1" : "https://127.0.0.1:1/";
        return 0;
    }
    int set_string(const std::string&, const std::string&, const std::string&) override { return 7; }
    int commit_to_file() override { return 2; }
};

base::util::SettingStores roots_only() {
    static auto store = std::make_shared<RootsStore>();
    base::util::SettingStores stores;
    stores.app = store;
    return stores;
}

// A window of requests kept full: each completion starts the next one.
struct Window {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    int failed = 0;
    int total = 0;
};

Window* g_window = nullptr;
std::function<void()> g_next;

void on_adapter_reply(int, int result, int, const char*, const char*) {
    {
        std::lock_guard<std::mutex> lock(g_window->mutex);
        ++g_window->finished;
        g_window->failed += result != 0;
        if (g_window->finished == g_window->total) g_window->done.notify_all();
    }
    g_next();
}

double window_run(int total, int window, const std::function<void()>& start_one) {
    Window state;
    state.total = total;
    g_window = &state;
    std::atomic<int> started{0};
    g_next = [&] {
        if (started.fetch_add(1) < total) start_one();
    };
    const auto start = Clock::now();
    for (int i = 0; i < window; ++i) g_next();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.done.wait(lock, [&] { return state.finished == total; });
    const double s = seconds_since(start);
    if (state.failed) std::printf("  %d requests failed\n", state.failed);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const int window = 100;
    const auto& certs = http_test::shared_certificates();
    http_test::NginxServer nginx;
    nginx.put("small.txt", "small reply");
    const std::string url = nginx.url("/small.txt");
    http_test::EngineFixtureBase fixture;
    base::util::set_setting_store_source(&roots_only);
    if (weburl::weburlmanager_initialize() != 0 ||
        weburl::get_weburlmanager()->set_common_param(R"({"ua":"cumbrel-bench/1.0","channel":"bench"})") != 0 ||
        g_object_http_engine_adapter.initialize() != 0) {
        std::printf("the adapter did not start\n");
        return 1;
    }
    auto adapter = g_object_http_engine_adapter.get();

    base::http::HttpTaskCallback bundle;
    bundle.complete_with_text = [](std::int32_t, HttpTaskResult result, std::int32_t, std::int32_t, std::int32_t,
                                   const std::string&) {
        on_adapter_reply(0, result, 0, "", "");
        return 0;
    };
    auto engine_one = [&] {
        std::int32_t id = 0;
        (void)fixture.engine->download_to_memory(url, "", {"User-Agent: cumbrel-bench/1.0"}, bundle, &id);
    };
    auto adapter_one = [&] {
        std::int32_t id = 0;
        (void)adapter->download_memory(url, "", &id, &on_adapter_reply);
    };
    // One unmeasured round each first, so that all three find their connections open.
    CurlMulti curl_state;
    (void)curl_small_requests(curl_state, url, certs.ca_cert, total / 5 + window, window);
    (void)window_run(total / 5 + window, window, engine_one);
    (void)window_run(total / 5 + window, window, adapter_one);
    // Rounds alternate the three, and the order turns each round, so that a busy machine
    // weighs on all alike; the median of each is quoted.
    std::vector<double> curl_rates, engine_rates, adapter_rates, vs_engine, vs_curl;
    for (int round = 0; round < rounds; ++round) {
        double curl_s = 0, engine_s = 0, adapter_s = 0;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
                case 0: curl_s = curl_small_requests(curl_state, url, certs.ca_cert, total, window); break;
                case 1: engine_s = window_run(total, window, engine_one); break;
                default: adapter_s = window_run(total, window, adapter_one); break;
            }
        }
        curl_rates.push_back(total / curl_s);
        engine_rates.push_back(total / engine_s);
        adapter_rates.push_back(total / adapter_s);
        vs_engine.push_back(engine_s / adapter_s);
        vs_curl.push_back(curl_s / adapter_s);
        std::printf("  round %d: curl multi %.0f req/s, engine %.0f req/s, adapter %.0f req/s\n", round,
                    total / curl_s, total / engine_s, total / adapter_s);
    }
    std::printf("small requests %d x%d, %d in flight: median curl multi %.0f req/s, engine %.0f req/s, "
                "adapter %.0f req/s\n",
                total, rounds, window, median(curl_rates), median(engine_rates), median(adapter_rates));
    std::printf("median ratio adapter/engine %.2f (%.2f..%.2f), adapter/curl %.2f (%.2f..%.2f) (rates)\n",
                median(vs_engine), *std::min_element(vs_engine.begin(), vs_engine.end()),
                *std::max_element(vs_engine.begin(), vs_engine.end()), median(vs_curl),
                *std::min_element(vs_curl.begin(), vs_curl.end()), *std::max_element(vs_curl.begin(), vs_curl.end()));
    g_object_http_engine_adapter.uninitialize();
    weburl::weburlmanager_uninitialize();
    return 0;
}
