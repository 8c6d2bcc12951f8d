// Small requests through the host HTTP adapter against the HTTP engine used directly and
// libcurl's multi interface, same nginx, same run: argv[1] requests (5000), 100 in flight.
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

double curl_small_requests(const std::string& url, const std::string& ca, int total, int window) {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    int started = 0;
    int finished = 0;
    const auto start = Clock::now();
    for (int i = 0; i < window && started < total; ++i) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "cumbrel-bench/1.0");
        handles.push_back(curl);
        curl_multi_add_handle(multi, curl);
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
    const double s = seconds_since(start);
    for (CURL* curl : handles) curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    return s;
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

    const double curl_s = curl_small_requests(url, certs.ca_cert, total, window);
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
    // One unmeasured round each first, so both find the engine's channels warm.
    (void)window_run(total / 5 + window, window, engine_one);
    (void)window_run(total / 5 + window, window, adapter_one);
    const double engine_s = window_run(total, window, engine_one);
    const double adapter_s = window_run(total, window, adapter_one);
    std::printf("small requests %d, %d in flight: curl multi %.0f req/s, engine %.0f req/s, adapter %.0f req/s\n",
                total, window, total / curl_s, total / engine_s, total / adapter_s);
    std::printf("ratio adapter/engine %.2f, adapter/curl %.2f (rates)\n", engine_s / adapter_s, curl_s / adapter_s);
    g_object_http_engine_adapter.uninitialize();
    weburl::weburlmanager_uninitialize();
    return 0;
}
