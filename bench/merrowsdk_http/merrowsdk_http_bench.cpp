// The engine's request processors and HTTP engine against libcurl used directly, same nginx,
// same run, rounds alternated, medians quoted:
//   1. 10000 small HTTPS POSTs, 100 in flight: processors vs one curl multi handle;
//   2. a large HTTPS download to a file (1 GiB by default, argv[1] in MiB).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "bench/merrowsdk_http/engine_download.h"
#include "merrowsdk/base/base_processor.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/web_url_manager.h"
#include "tests/merrowsdk_http/engine_host.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class PostProcessor : public base::BaseProcessor {
public:
    PostProcessor(std::int64_t cookie, Callback callback, const std::string& url)
        : BaseProcessor(cookie, std::move(callback)), _url(url) {}
    int get_url(std::string& url) override {
        url = _url;
        return 0;
    }
    int process_request_complete(int, HttpTaskResult result, int status, int, int, std::string, int& error) override {
        if (result == HTTP_TASK_RESULT_SUCCESS && status == 200) {
            error = 0;
            boost::property_tree::ptree data;
            on_processor_complete(0, data);
        }
        return 0;
    }

private:
    const std::string& _url;
};

double processor_posts(const std::string& url, int total, int window) {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    std::function<void()> issue;
    auto callback = [&](std::int64_t, int error, const boost::property_tree::ptree&) {
        if (error != 0) failed.fetch_add(1);
        finished.fetch_add(1);
        if (started.load() < total) issue();
        return 0;
    };
    issue = [&] {
        const int n = started.fetch_add(1);
        auto processor = boost::make_shared<PostProcessor>(n, callback, url);
        if (processor->start() != 0) failed.fetch_add(1);
    };
    const auto start = Clock::now();
    for (int i = 0; i < window; ++i) issue();
    testkit::wait_until([&] { return finished.load() >= total; }, std::chrono::minutes(5), std::chrono::milliseconds(1));
    if (failed.load() != 0) std::fprintf(stderr, "%d processor requests failed\n", failed.load());
    return seconds_since(start);
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
size_t write_file(char* data, size_t size, size_t count, void* user) {
    static_cast<std::ofstream*>(user)->write(data, static_cast<std::streamsize>(size * count));
    return size * count;
}

void curl_common(CURL* curl, const std::string& ca) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

struct CurlMulti {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    ~CurlMulti() {
        for (CURL* curl : handles) curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
    }
};

double curl_posts(CurlMulti& state, const std::string& url, const std::string& ca, int total, int window) {
    int started = 0;
    int finished = 0;
    auto add = [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, " ");
        curl_multi_add_handle(state.multi, curl);
        ++started;
    };
    const auto start = Clock::now();
    while (static_cast<int>(state.handles.size()) < window) {
        CURL* curl = curl_easy_init();
        curl_common(curl, ca);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        state.handles.push_back(curl);
    }
    for (int i = 0; i < window && started < total; ++i) add(state.handles[static_cast<std::size_t>(i)]);
    int running = 0;
    while (finished < total) {
        curl_multi_perform(state.multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(state.multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* curl = message->easy_handle;
            curl_multi_remove_handle(state.multi, curl);
            ++finished;
            if (started < total) add(curl);
        }
        if (finished < total) curl_multi_poll(state.multi, nullptr, 0, 100, nullptr);
    }
    return seconds_since(start);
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The machine's one-minute load, printed with every round: the ratios mean little on a
// machine that other work keeps busy.
std::string load_text() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::stol(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
    const int download_rounds = argc > 3 ? std::stoi(argv[3]) : 5;
    BenchNginx nginx(mib);
    const std::string ca = nginx.ca();
    merrow_test::RecordingHost host;
    if (host.start(false, false) != 0) return 1;
    auto engine = utility::get_http_engine();
    utility::get_web_url_manager()->set_common_param(R"({"ua":"bench/1"})");
    testkit::Sandbox sandbox("merrowsdk_http_bench");

    const int total = 10000;
    const std::string post_url = nginx.url("/post");
    CurlMulti curl_state;
    // One unmeasured round each: connections, sessions and pools warm.
    curl_posts(curl_state, post_url, ca, 1000, 100);
    processor_posts(post_url, 1000, 100);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // Who goes first alternates, so neither always meets the other's leftovers.
        double curl_s = 0;
        double engine_s = 0;
        if (round % 2 == 0) {
            curl_s = curl_posts(curl_state, post_url, ca, total, 100);
            engine_s = processor_posts(post_url, total, 100);
        } else {
            engine_s = processor_posts(post_url, total, 100);
            curl_s = curl_posts(curl_state, post_url, ca, total, 100);
        }
        ratios.push_back(curl_s / engine_s);
        std::printf("  round %d (load %s): curl multi %.0f POST/s, processors %.0f POST/s, ratio %.2f\n", round,
                    load_text().c_str(), total / curl_s, total / engine_s, curl_s / engine_s);
        std::fflush(stdout);
    }
    std::printf("small POSTs %d x%d, 100 in flight: median ratio processors/curl multi %.2f\n", total, rounds,
                median(ratios));

    std::vector<double> dl_ratios;
    const std::string curl_file = sandbox.file("curl.bin");
    const std::string engine_file = sandbox.file("engine.bin");
    for (int round = 0; round < download_rounds; ++round) {
        double curl_s = 0;
        double engine_s = 0;
        if (round % 2 == 0) {
            curl_s = curl_download(nginx.url("/big.bin"), ca, curl_file);
            engine_s = engine_download(engine, nginx.url("/big.bin"), engine_file);
        } else {
            engine_s = engine_download(engine, nginx.url("/big.bin"), engine_file);
            curl_s = curl_download(nginx.url("/big.bin"), ca, curl_file);
        }
        boost::filesystem::remove(curl_file);
        boost::filesystem::remove(engine_file);
        dl_ratios.push_back(curl_s / engine_s);
        std::printf("  download %ld MiB (load %s): curl %.1f MiB/s, engine %.1f MiB/s, ratio %.2f\n", mib,
                    load_text().c_str(), mib / curl_s, mib / engine_s, curl_s / engine_s);
        std::fflush(stdout);
    }
    std::printf("download %ld MiB to a file x%d: median ratio engine/curl %.2f\n", mib, download_rounds,
                median(dl_ratios));
    engine.reset();
    host.stop();
    return 0;
}
