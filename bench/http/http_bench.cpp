// The HTTP engine against libcurl used directly, same nginx, same run, rounds alternated:
//   1. a large HTTPS download to a file (1 GiB by default, argv[1] in MiB),
//   2. the same size uploaded from a file as a form POST,
//   3. 10000 small HTTPS GETs and 10000 small POSTs with 100 in flight,
//   4. peak memory of one 64 MiB reply held in memory.
// curl is used at its best: one easy handle kept with its connection, the largest buffers,
// plain write(2) into the file.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <boost/filesystem.hpp>

#include "base/http/http_engine.h"
#include "base/http/http_memory_block.h"
#include "bench/bench_pair.h"
#include "tests/base_http/http_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

constexpr long kCurlBuffer = 512 * 1024;         // CURL_MAX_READ_SIZE
constexpr long kCurlUploadBuffer = 2 * 1024 * 1024;  // the largest libcurl takes
constexpr std::uint32_t kUploadBlock = 1024 * 1024;

long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::string(key).size()));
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
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBuffer);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kCurlUploadBuffer);
}

size_t write_fd(char* data, size_t size, size_t count, void* user) {
    const int fd = *static_cast<int*>(user);
    size_t left = size * count;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            return 0;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return size * count;
}

size_t write_string(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t read_fd(char* buffer, size_t size, size_t count, void* user) {
    const ssize_t n = ::read(*static_cast<int*>(user), buffer, size * count);
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// One easy handle for every round, so its connection stays warm as the engine's does.
struct CurlEasy {
    explicit CurlEasy(const std::string& ca) { curl_common(curl, ca); }
    ~CurlEasy() { curl_easy_cleanup(curl); }
    CURL* curl = curl_easy_init();
};

void curl_download(CurlEasy& easy, const std::string& url, const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    curl_easy_setopt(easy.curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.curl, CURLOPT_WRITEFUNCTION, write_fd);
    curl_easy_setopt(easy.curl, CURLOPT_WRITEDATA, &fd);
    if (curl_easy_perform(easy.curl) != CURLE_OK) {
        std::fprintf(stderr, "curl download failed\n");
    }
    ::close(fd);
}

// The same form the engine sends: one part "filename" streamed from the file.
void curl_upload(CurlEasy& easy, const std::string& url, const std::string& path, long long size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    curl_mime* form = curl_mime_init(easy.curl);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "filename");
    curl_mime_filename(part, "name");
    curl_mime_type(part, "application/octet-stream");
    curl_mime_data_cb(part, static_cast<curl_off_t>(size), read_fd, nullptr, nullptr, &fd);
    curl_easy_setopt(easy.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(easy.curl, CURLOPT_WRITEFUNCTION, discard);
    long status = 0;
    if (curl_easy_perform(easy.curl) != CURLE_OK ||
        (curl_easy_getinfo(easy.curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
        std::fprintf(stderr, "curl upload failed (%ld)\n", status);
    }
    curl_easy_setopt(easy.curl, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(form);
    ::close(fd);
}

// Waits for one engine request started by `start` with the given callback.
void engine_wait(const std::function<void(const base::http::HttpTaskCallback&)>& start,
                 base::http::HttpTaskCallback callback, const char* what) {
    std::atomic<bool> done{false};
    callback.complete_with_block = [&](std::int32_t, HttpTaskResult result, std::int32_t status, std::int32_t,
                                       std::int32_t, boost::shared_ptr<base::http::HttpMemoryBlock>) {
        if (result != HTTP_TASK_RESULT_SUCCESS || status != 200) {
            std::fprintf(stderr, "engine %s failed (%d)\n", what, status);
        }
        done = true;
        return 0;
    };
    start(callback);
    testkit::wait_until([&] { return done.load(); }, std::chrono::minutes(10), std::chrono::milliseconds(1));
}

void engine_download(base::http::HttpEngine& engine, const std::string& url, const std::string& path) {
    engine_wait(
        [&](const base::http::HttpTaskCallback& callback) {
            std::int32_t id = 0;
            engine.download_to_file(url, 0, "", {}, path, false, callback, &id);
        },
        {}, "download");
}

// A form upload whose blocks the caller reads from the file, as a transfer would.
void engine_upload(base::http::HttpEngine& engine, const std::string& url, const std::string& path, long long size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    base::http::HttpTaskCallback callback;
    callback.read_block = [&](std::int32_t, boost::shared_ptr<base::http::HttpMemoryBlock>& block) -> BrowserCode {
        if (engine.alloc(kUploadBlock, block) != 0 || !block) {
            return 1;
        }
        unsigned char* begin = nullptr;
        block->get_begin(&begin);
        const ssize_t n = ::read(fd, begin, kUploadBlock);
        if (n <= 0) {
            return 1;
        }
        block->set_last(begin + n);
        return 0;
    };
    engine_wait(
        [&](const base::http::HttpTaskCallback& cb) {
            std::int32_t id = 0;
            engine.async_upload(url, size, "", {}, 10, 0, cb, &id);
        },
        callback, "upload");
    ::close(fd);
}

// One multi handle and its easy handles for every round: like the engine's channels, curl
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

void curl_small_requests(CurlMulti& state, const std::string& url, const std::string& ca, const std::string* body,
                         int total, int window) {
    CURLM* multi = state.multi;
    int started = 0;
    int finished = 0;
    auto add = [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        curl_multi_add_handle(multi, curl);
        ++started;
    };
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
}

void engine_small_requests(base::http::HttpEngine& engine, const std::string& url, const std::string* body, int total,
                           int window) {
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
        if (body) {
            engine.upload_memory(url, *body, "", {}, callback, &id);
        } else {
            engine.download_to_memory(url, "", {}, callback, &id);
        }
    };
    for (int i = 0; i < window; ++i) {
        issue();
    }
    testkit::wait_until([&] { return finished.load() >= total; }, std::chrono::minutes(5), std::chrono::milliseconds(1));
}

long curl_memory_reply(const std::string& url, const std::string& ca) {
    reset_peak();
    const long before = status_kib("VmRSS:");
    CURL* curl = curl_easy_init();
    curl_common(curl, ca);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return status_kib("VmHWM:") - before;
}

long engine_memory_reply(base::http::HttpEngine& engine, const std::string& url) {
    reset_peak();
    const long before = status_kib("VmRSS:");
    engine_wait(
        [&](const base::http::HttpTaskCallback& callback) {
            std::int32_t id = 0;
            engine.download_to_memory(url, "", {}, callback, &id);
        },
        {}, "memory reply");
    return status_kib("VmHWM:") - before;
}

}  // namespace

// argv[1]: MiB of the large transfers; argv[2]: only the parts whose names contain it
// (download, upload, small-get, small-post, memory).
int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::stol(argv[1]) : 1024;
    const std::string only = argc > 2 ? argv[2] : "";
    auto wanted = [&](const std::string& part) { return only.empty() || part.find(only) != std::string::npos; };
    http_test::EngineFixtureBase fixture;
    // The sink takes a body of any size and answers once it has read it.
    http_test::NginxServer nginx(
        "    location = /sink { client_max_body_size 0; if ($request_method = POST) { return 200 \"stored\"; } }\n");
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
    auto& engine = *fixture.engine;
    const std::string big_url = nginx.url("/big.bin");
    const std::string engine_file = sandbox.file("engine.bin");
    const std::string curl_file = sandbox.file("curl.bin");
    std::printf("HTTP engine vs libcurl, one nginx over loopback TLS\n");

    if (wanted("download")) {
        CurlEasy easy(ca);
        bench::Pair("download " + std::to_string(mib) + " MiB to a file", "engine", "curl")
            .work(static_cast<double>(mib), "MiB")
            .run([&] { engine_download(engine, big_url, engine_file); },
                 [&] { curl_download(easy, big_url, curl_file); });
        boost::filesystem::remove(engine_file);
        boost::filesystem::remove(curl_file);
    }
    if (wanted("upload")) {
        const std::string source = sandbox.file("source.bin");
        {
            // Real bytes in the page cache, read alike by both sides.
            std::ofstream out(source, std::ios::binary);
            const std::string chunk = http_test::make_bytes(1 << 20);
            for (long i = 0; i < mib; ++i) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            }
        }
        const long long size = static_cast<long long>(mib) << 20;
        CurlEasy easy(ca);
        bench::Pair("upload " + std::to_string(mib) + " MiB from a file as a form POST", "engine", "curl")
            .work(static_cast<double>(mib), "MiB")
            .run([&] { engine_upload(engine, nginx.url("/sink"), source, size); },
                 [&] { curl_upload(easy, nginx.url("/sink"), source, size); });
        boost::filesystem::remove(source);
    }
    const int total = 10000;
    if (wanted("small-get")) {
        CurlMulti state;
        bench::Pair("10000 small GETs, 100 in flight", "engine", "curl multi")
            .work(total, "req")
            .run([&] { engine_small_requests(engine, nginx.url("/small.txt"), nullptr, total, 100); },
                 [&] { curl_small_requests(state, nginx.url("/small.txt"), ca, nullptr, total, 100); });
    }
    if (wanted("small-post")) {
        const std::string body = http_test::make_bytes(1024);
        CurlMulti state;
        bench::Pair("10000 POSTs of 1 KiB, 100 in flight", "engine", "curl multi")
            .work(total, "req")
            .run([&] { engine_small_requests(engine, nginx.url("/sink"), &body, total, 100); },
                 [&] { curl_small_requests(state, nginx.url("/sink"), ca, &body, total, 100); });
    }
    if (wanted("memory")) {
        const long engine_peak = engine_memory_reply(engine, nginx.url("/reply64.bin"));
        const long curl_peak = curl_memory_reply(nginx.url("/reply64.bin"), ca);
        std::printf("64 MiB reply in memory: peak growth engine %.2fx body, curl into a string %.2fx body (load %s)\n",
                    engine_peak / 65536.0, curl_peak / 65536.0, bench::load_average().c_str());
    }
    return 0;
}
