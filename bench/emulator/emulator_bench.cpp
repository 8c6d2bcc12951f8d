// Throughput of the service emulator against nginx on the same machine, same TLS certificate,
// rounds alternated through the shared helper: an upload in blocks (256 MiB by default; the
// emulator hashes and stores each block and commits, nginx stores each block as a file), a
// download of the uploaded file, and small list requests (nginx serves a prepared listing).
//   emulator_bench [--size-mib N] [--seconds S] [--threads T] [--only upload|download|list]
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pair.h"
#include "tools/emulator/digest.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string encode(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string block_bytes(std::size_t index, std::size_t size) {
    std::string out(size, '\0');
    std::mt19937_64 rng(index * 7919 + 1);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&out[i], &v, 8);
    }
    return out;
}

size_t discard(char*, size_t size, size_t count, void* user) {
    *static_cast<std::uint64_t*>(user) += size * count;
    return size * count;
}

size_t keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One keep-alive client connection.
class Client {
public:
    explicit Client(const std::string& ca) : _curl(curl_easy_init()) {
        curl_easy_setopt(_curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(_curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(_curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    }
    ~Client() { curl_easy_cleanup(_curl); }
    std::string cookie;

    long get(const std::string& url, std::uint64_t* bytes, std::string* body = nullptr) {
        curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_curl, CURLOPT_HTTPGET, 1L);
        return perform(bytes, body);
    }
    long post(const std::string& url, const std::string& data, std::string* body = nullptr) {
        curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, data.data());
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        std::uint64_t n = 0;
        return perform(&n, body);
    }

    // A PUT of the body (the peer stores it as a file).
    long put(const std::string& url, const std::string& data) {
        curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, data.data());
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        std::uint64_t n = 0;
        const long status = perform(&n, nullptr);
        curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, nullptr);
        return status;
    }

private:
    long perform(std::uint64_t* bytes, std::string* body) {
        curl_easy_setopt(_curl, CURLOPT_COOKIE, cookie.empty() ? nullptr : cookie.c_str());
        if (body) {
            body->clear();
            curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, keep);
            curl_easy_setopt(_curl, CURLOPT_WRITEDATA, body);
        } else {
            curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(_curl, CURLOPT_WRITEDATA, bytes);
        }
        if (curl_easy_perform(_curl) != CURLE_OK) return -1;
        long status = 0;
        curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    CURL* _curl;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t size = 256LL << 20;
    double run_seconds = 1;
    int threads = 8;
    std::string only;  // one part alone, for a profiler
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size-mib")) size = std::atoll(argv[i + 1]) << 20;
        else if (!std::strcmp(argv[i], "--seconds")) run_seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    }
    curl_global_init(CURL_GLOBAL_ALL);
    testkit::Sandbox box("emulator-bench");
    emulator::EmulatorOptions options;
    options.data_folder = box.file("emulator");
    emulator::ServiceEmulator service(options);
    service.start();
    const std::string ca = service.certificates().ca_cert;
    const auto user = *service.users().by_uk("1001");
    const std::string cookie = "TMUSS=" + user.tmuss;
    const std::string query = "clienttype=21&version=4.38.0&devuid=bench";

    // nginx with the same certificate: serves the emulator's content folder, swallows upload
    // bodies, and answers a static copy of a list reply.
    std::string nginx = testkit::find_program("nginx");
    if (nginx.empty()) {
        std::fprintf(stderr, "nginx is not installed\n");
        return 1;
    }
    int nginx_port = testkit::free_loopback_port();
    std::string prefix = box.file("nginx");
    std::string content_root = service.store().folder() + "/content";
    std::filesystem::create_directories(prefix + "/logs");
    std::ofstream(prefix + "/nginx.conf")
        << "worker_processes auto;\nuser root root;\nerror_log " << prefix << "/logs/error.log;\npid " << prefix
        << "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n"
        << " client_body_temp_path " << prefix << "/body;\n proxy_temp_path " << prefix << "/proxy;\n"
        << " fastcgi_temp_path " << prefix << "/fcgi;\n uwsgi_temp_path " << prefix << "/uwsgi;\n"
        << " scgi_temp_path " << prefix << "/scgi;\n keepalive_requests 1000000;\n"
        << " server {\n  listen 127.0.0.1:" << nginx_port << " ssl;\n  ssl_certificate "
        << service.certificates().server_cert << ";\n  ssl_certificate_key " << service.certificates().server_key
        << ";\n  location /content/ { alias " << content_root << "/; }\n"
        << "  location /small/ { alias " << prefix << "/small/; }\n"
        << "  location /store/ { alias " << prefix << "/store/; client_max_body_size 0; client_body_buffer_size 8m;"
        << " dav_methods PUT; create_full_put_path on; }\n"
        << " }\n}\n";
    testkit::ChildProcess nginx_process({nginx, "-p", prefix, "-c", prefix + "/nginx.conf", "-g", "daemon off;"},
                                        prefix + "/stdout.log");
    if (!testkit::wait_for_port(nginx_port)) {
        std::fprintf(stderr, "nginx did not start: %s\n", testkit::read_file(prefix + "/logs/error.log").c_str());
        return 1;
    }
    const std::string nginx_root = "https://127.0.0.1:" + std::to_string(nginx_port) + "/";
    std::printf("%lld MiB transfers, %d list clients for %.0f s; emulator %s, nginx %s\n",
                static_cast<long long>(size >> 20), threads, run_seconds, service.root().c_str(), nginx_root.c_str());

    // --- upload ------------------------------------------------------------------------------
    // Both sides get the same blocks, made before any timing. The emulator hashes and stores
    // each block and then joins them on the commit; nginx stores each block as a file (PUT).
    const std::int64_t block = emulator::block_size_for(size);
    const std::size_t blocks = static_cast<std::size_t>((size + block - 1) / block);
    std::vector<std::string> data;
    std::vector<std::string> md5s;
    emulator::Md5Stream whole;
    for (std::size_t i = 0; i < blocks; ++i) {
        data.push_back(block_bytes(i, static_cast<std::size_t>(std::min<std::int64_t>(block, size - block * static_cast<std::int64_t>(i)))));
        md5s.push_back(emulator::md5_hex(data.back()));
        whole.update(data.back().data(), data.back().size());
    }
    const std::string content_md5 = whole.finish();
    std::string block_list = "[";
    for (std::size_t i = 0; i < blocks; ++i) block_list += (i ? ",\"" : "\"") + md5s[i] + "\"";
    block_list += "]";
    std::filesystem::create_directories(prefix + "/store");
    std::string path = "/bench/big.bin";
    const double mib = static_cast<double>(size >> 20);
    int upload_round = 0;
    bool failed = false;
    auto emulator_upload = [&] {
        Client c(ca);
        c.cookie = cookie;
        const std::string name = "/bench/run" + std::to_string(upload_round++) + ".bin";
        std::string reply;
        c.post(service.root() + "api/precreate?" + query,
               "path=" + encode(name) + "&size=" + std::to_string(size) + "&isdir=0&block_list=" + block_list +
                   "&autoinit=1&method=post&content-md5=" + content_md5,
               &reply);
        const std::string id = nlohmann::json::parse(reply)["uploadid"];
        for (std::size_t i = 0; i < blocks; ++i) {
            const long st = c.post(service.root() + "rest/2.0/zdx/superfile2?method=upload&path=" + encode(name) +
                                       "&uploadid=" + encode(id) + "&partseq=" + std::to_string(i) +
                                       "&partoffset=" + std::to_string(block * static_cast<std::int64_t>(i)) + "&" + query,
                                   data[i]);
            if (st != 200) {
                std::fprintf(stderr, "block %zu failed with %ld\n", i, st);
                failed = true;
                return;
            }
        }
        c.post(service.root() + "api/create?a=commit&" + query,
               "path=" + encode(name) + "&size=" + std::to_string(size) + "&isdir=0&uploadid=" + encode(id) +
                   "&block_list=" + block_list + "&method=post&rtype=3",
               &reply);
        if (nlohmann::json::parse(reply)["errno"] != 0) {
            std::fprintf(stderr, "commit failed: %s\n", reply.c_str());
            failed = true;
        }
        if (upload_round == 1) path = name;
    };
    auto nginx_upload = [&] {
        Client n(ca);
        for (std::size_t i = 0; i < blocks; ++i) {
            const long st = n.put(nginx_root + "store/block" + std::to_string(i), data[i]);
            if (st != 201 && st != 204) {
                std::fprintf(stderr, "nginx store failed with %ld\n", st);
                failed = true;
                return;
            }
        }
    };
    // The download reads the first uploaded file, so only the list part goes without uploads.
    const bool uploads = only != "list", downloads = only.empty() || only == "download",
               lists = only.empty() || only == "list";
    if (uploads) {
        bench::Pair("upload of " + std::to_string(size >> 20) + " MiB in blocks (stored, then the commit)", "emulator",
                    "nginx PUT")
            .work(mib, "MiB")
            .run(emulator_upload, nginx_upload);
        if (failed) return 1;
    }
    data.clear();

    // --- download ----------------------------------------------------------------------------
    if (downloads) {
        auto fetch = [&](const std::string& url, bool with_cookie) {
            Client c(ca);
            if (with_cookie) c.cookie = cookie;
            std::uint64_t got = 0;
            c.get(url, &got);
            if (static_cast<std::int64_t>(got) != size) std::fprintf(stderr, "%llu bytes of %s\n", (unsigned long long)got, url.c_str());
        };
        bench::Pair("download of " + std::to_string(size >> 20) + " MiB", "emulator", "nginx")
            .work(mib, "MiB")
            .run([&] { fetch(service.root() + "rest/2.0/zdx/file?method=download&path=" + encode(path), true); },
                 [&] { fetch(nginx_root + "content/" + content_md5, false); });
    }
    if (!lists) {
        service.stop();
        curl_global_cleanup();
        return 0;
    }

    // --- small list requests -----------------------------------------------------------------
    for (int i = 0; i < 20; ++i) service.put_file("1001", "0", "/list/f" + std::to_string(i) + ".txt", "x");
    std::string list_url = service.root() + "api/list?dir=" + encode("/list") + "&page=1&num=100&" + query;
    std::string sample;
    {
        Client c(ca);
        c.cookie = cookie;
        c.post(list_url, " ", &sample);
    }
    std::filesystem::create_directories(prefix + "/small");
    std::ofstream(prefix + "/small/list.json") << sample;
    auto rate = [&](const std::string& url, bool post) {
        std::atomic<std::uint64_t> done{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                Client c(ca);
                c.cookie = cookie;
                std::uint64_t bytes = 0;
                while (!stop.load()) {
                    long st = post ? c.post(url, " ") : c.get(url, &bytes);
                    if (st == 200) ++done;
                }
            });
        }
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(run_seconds));
        stop = true;
        for (auto& t : pool) t.join();
        return done.load() / seconds_since(start);
    };
    // Each round runs the clients for the given seconds; its cost is the time per request.
    std::printf("(list reply of %zu bytes; nginx serves the same bytes as a prepared file)\n", sample.size());
    bench::Pair("small list requests, " + std::to_string(threads) + " clients", "emulator", "nginx")
        .unit("us/req")
        .run_costs([&] { return 1e6 / rate(list_url, true); },
                   [&] { return 1e6 / rate(nginx_root + "small/list.json", false); });
    service.stop();
    curl_global_cleanup();
    return 0;
}
