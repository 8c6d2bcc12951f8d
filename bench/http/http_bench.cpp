// The HTTP engine against libcurl used directly, same nginx, same run:
//   1. a large HTTPS download to a file (1 GiB by default, argv[1] in MiB),
//   2. 10000 small HTTPS requests with 100 in flight,
//   3. peak memory of one 64 MiB reply held in memory.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <boost/filesystem.hpp>

#include "base/http/http_engine.h"
#include "base/http/http_memory_block.h"
#include "tests/base_http/http_fixture.h"
#include "tools/testkit/wait_until.h"

using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

long current_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void curl_common(CURL* curl, const std::string& ca) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
}

size_t write_file(char* data, size_t size, size_t count, void* user) {
    static_cast<std::ofstream*>(user)->write(data, static_cast<std::streamsize>(size * count));
    return size * count;
}

size_t write_string(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

double curl_download(const std::string& url, const std::string& ca, const std::string& path) {
    CURL* curl = curl_easy_init();
    curl_common(curl, ca);
    std::ofstream out(path, std::ios::binary);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    const auto start = Clock::now();
    curl_easy_perform(curl);
    out.close();
    const double s = seconds_since(start);
    curl_easy_cleanup(curl);
    return s;
}

double engine_download(base::http::HttpEngine& engine, const std::string& url, const std::string& path) {
    std::atomic<bool> done{false};
    base::http::HttpTaskCallback callback;
    callback.complete_with_block = [&](std::int32_t, HttpTaskResult result, std::int32_t, std::int32_t, std::int32_t,
                                       boost::shared_ptr<base::http::HttpMemoryBlock>) {
        if (result != HTTP_TASK_RESULT_SUCCESS) {
            std::fprintf(stderr, "engine download failed\n");
        }
        done = true;
        return 0;
    };
    std::int32_t id = 0;
    const auto start = Clock::now();
    engine.download_to_file(url, 0, "", {}, path, false, callback, &id);
    testkit::wait_until([&] { return done.load(); }, std::chrono::minutes(10), std::chrono::milliseconds(1));
    return seconds_since(start);
}

// One multi handle and its easy handles for every round: like the engine's channel, curl
// keeps its connections warm from one round to the next.
struct CurlMulti {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    ~CurlMulti() {
        for (CURL* curl : handles) {
            curl_easy_cleanup(curl);
        }
        curl_multi_cleanup(multi);
    }
};

double curl_small_requests(CurlMulti& state, const std::string& url, const std::string& ca, int total, int window) {
    CURLM* multi = state.multi;
    int started = 0;
    int finished = 0;
    auto add = [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_multi_add_handle(multi, curl);
        ++started;
    };
    const auto start = Clock::now();
    while (static_cast<int>(state.handles.size()) < window) {
        CURL* curl = curl_easy_init();
        curl_common(curl, ca);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        state.handles.push_back(curl);
    }
    for (int i = 0; i < window && started < total; ++i) {
        add(state.handles[static_cast<std::size_t>(i)]);
    }
    int running = 0;
    while (finished < total) {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* curl = message->easy_handle;
            curl_multi_remove_handle(multi, curl);
            ++finished;
            if (started < total) {
                add(curl);
            }
        }
        if (finished < total) {
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    return seconds_since(start);
}

double engine_small_requests(base::http::HttpEngine& engine, const std::string& url, int total, int window) {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    base::http::HttpTaskCallback callback;
    std::function<void()> issue;
    callback.complete_with_block = [&](std::int32_t, HttpTaskResult, std::int32_t, std::int32_t, std::int32_t,
                                       boost::shared_ptr<base::http::HttpMemoryBlock>) {
        finished.fetch_add(1);
        if (started.load() < total) {
            issue();
        }
        return 0;
    };
    issue = [&] {
        started.fetch_add(1);
        std::int32_t id = 0;
        engine.download_to_memory(url, "", {}, callback, &id);
    };
    const auto start = Clock::now();
    for (int i = 0; i < window; ++i) {
        issue();
    }
    testkit::wait_until([&] { return finished.load() >= total; }, std::chrono::minutes(5), std::chrono::milliseconds(1));
    return seconds_since(start);
}

long curl_memory_reply(const std::string& url, const std::string& ca) {
    reset_peak();
    const long before = current_rss_kib();
    CURL* curl = curl_easy_init();
    curl_common(curl, ca);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return peak_rss_kib() - before;
}

long engine_memory_reply(base::http::HttpEngine& engine, const std::string& url) {
    reset_peak();
    const long before = current_rss_kib();
    std::atomic<bool> done{false};
    base::http::HttpTaskCallback callback;
    callback.complete_with_block = [&](std::int32_t, HttpTaskResult, std::int32_t, std::int32_t, std::int32_t,
                                       boost::shared_ptr<base::http::HttpMemoryBlock>) {
        done = true;
        return 0;
    };
    std::int32_t id = 0;
    engine.download_to_memory(url, "", {}, callback, &id);
    testkit::wait_until([&] { return done.load(); }, std::chrono::minutes(2), std::chrono::milliseconds(1));
    return peak_rss_kib() - before;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::stol(argv[1]) : 1024;
    // "engine-small" or "curl-small" runs only that side's small requests (for a profiler).
    const std::string only = argc > 2 ? argv[2] : "";
    http_test::EngineFixtureBase fixture;
    http_test::NginxServer nginx;
    const std::string ca = http_test::shared_certificates().ca_cert;
    {
        // A sparse file: nginx reads zeros without touching the disk.
        std::ofstream big(nginx.root() + "/big.bin", std::ios::binary);
        big.seekp(mib * 1024 * 1024 - 1);
        big.put('\0');
    }
    nginx.put("small.txt", "small reply");
    nginx.put("reply64.bin", std::string(64u << 20, 'r'));
    testkit::Sandbox sandbox("http_bench");
    if (only == "curl-small") {
        const int total = 50000;
        CurlMulti state;
        const double curl_small = curl_small_requests(state, nginx.url("/small.txt"), ca, total, 100);
        std::printf("small requests %d: curl multi %.0f req/s\n", total, total / curl_small);
        return 0;
    }
    if (only == "engine-small") {
        const int total = 50000;
        const double engine_small = engine_small_requests(*fixture.engine, nginx.url("/small.txt"), total, 100);
        std::printf("small requests %d: engine %.0f req/s\n", total, total / engine_small);
        return 0;
    }
    const std::string big_url = nginx.url("/big.bin");

    const double curl_dl = curl_download(big_url, ca, sandbox.file("curl.bin"));
    boost::filesystem::remove(sandbox.file("curl.bin"));
    const double engine_dl = engine_download(*fixture.engine, big_url, sandbox.file("engine.bin"));
    boost::filesystem::remove(sandbox.file("engine.bin"));
    std::printf("download %ld MiB: curl %.1f MiB/s, engine %.1f MiB/s, ratio engine/curl %.2f\n", mib, mib / curl_dl,
                mib / engine_dl, curl_dl / engine_dl);

    // Rounds alternate between the two so that a busy machine weighs on both alike; the
    // first round opens the connections, later ones find them warm on both sides. The
    // median round is quoted.
    const int total = 10000;
    std::vector<double> ratios;
    double curl_best = 0;
    double engine_best = 0;
    CurlMulti curl_state;
    for (int round = 0; round < 5; ++round) {
        const double curl_small = curl_small_requests(curl_state, nginx.url("/small.txt"), ca, total, 100);
        const double engine_small = engine_small_requests(*fixture.engine, nginx.url("/small.txt"), total, 100);
        ratios.push_back(curl_small / engine_small);
        curl_best = std::max(curl_best, total / curl_small);
        engine_best = std::max(engine_best, total / engine_small);
        std::printf("  round %d: curl multi %.0f req/s, engine %.0f req/s, ratio %.2f\n", round, total / curl_small,
                    total / engine_small, curl_small / engine_small);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("small requests %d x5: best curl multi %.0f req/s, best engine %.0f req/s, median ratio engine/curl %.2f\n",
                total, curl_best, engine_best, ratios[ratios.size() / 2]);

    const long engine_peak = engine_memory_reply(*fixture.engine, nginx.url("/reply64.bin"));
    const long curl_peak = curl_memory_reply(nginx.url("/reply64.bin"), ca);
    std::printf("64 MiB reply in memory: peak growth engine %.2fx body, curl into a string %.2fx body\n",
                engine_peak / 65536.0, curl_peak / 65536.0);
    return 0;
}
