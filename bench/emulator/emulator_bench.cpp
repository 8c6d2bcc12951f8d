// Throughput of the service emulator against nginx on the same machine, same TLS certificate:
// a 1 GiB upload (4 MiB blocks, then the commit), a 1 GiB download, and small list requests
// per second. Prints each figure and its ratio to nginx.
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, double emulator, double nginx, const char* unit) {
    std::printf("%-34s emulator %10.1f %s   nginx %10.1f %s   ratio %.2f\n", what, emulator, unit, nginx, unit,
                emulator / nginx);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t size = 1024LL << 20;
    double run_seconds = 3;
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
        << "  location /upload { client_max_body_size 0; client_body_buffer_size 8m; return 200 '{\"errno\":0}'; }\n"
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
    const std::int64_t block = emulator::block_size_for(size);
    const std::size_t blocks = static_cast<std::size_t>((size + block - 1) / block);
    std::vector<std::string> md5s;
    emulator::Md5Stream whole;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::string data = block_bytes(i, static_cast<std::size_t>(std::min<std::int64_t>(block, size - block * static_cast<std::int64_t>(i))));
        md5s.push_back(emulator::md5_hex(data));
        whole.update(data.data(), data.size());
    }
    const std::string content_md5 = whole.finish();
    std::string block_list = "[";
    for (std::size_t i = 0; i < blocks; ++i) block_list += (i ? ",\"" : "\"") + md5s[i] + "\"";
    block_list += "]";
    std::vector<double> up_emulator, up_nginx, down_emulator, down_nginx;
    std::string path = "/bench/big.bin";
    // The download reads the first uploaded file, so only the list part goes without uploads.
    const bool uploads = only != "list", downloads = only.empty() || only == "download",
               lists = only.empty() || only == "list";
    for (int round = 0; round < (uploads ? 3 : 0); ++round) {
        Client c(ca);
        c.cookie = cookie;
        std::string name = "/bench/run" + std::to_string(round) + ".bin";
        std::string reply;
        auto start = Clock::now();
        c.post(service.root() + "api/precreate?" + query,
               "path=" + encode(name) + "&size=" + std::to_string(size) + "&isdir=0&block_list=" + block_list +
                   "&autoinit=1&method=post&content-md5=" + content_md5,
               &reply);
        std::string id = nlohmann::json::parse(reply)["uploadid"];
        double generating = 0;
        for (std::size_t i = 0; i < blocks; ++i) {
            auto g = Clock::now();
            std::string data = block_bytes(i, static_cast<std::size_t>(std::min<std::int64_t>(block, size - block * static_cast<std::int64_t>(i))));
            generating += seconds_since(g);
            long st = c.post(service.root() + "rest/2.0/zdx/superfile2?method=upload&path=" + encode(name) +
                                 "&uploadid=" + encode(id) + "&partseq=" + std::to_string(i) +
                                 "&partoffset=" + std::to_string(block * static_cast<std::int64_t>(i)) + "&" + query,
                             data);
            if (st != 200) {
                std::fprintf(stderr, "block %zu failed with %ld\n", i, st);
                return 1;
            }
        }
        auto commit_start = Clock::now();
        double blocks_seconds = seconds_since(start) - generating;
        c.post(service.root() + "api/create?a=commit&" + query,
               "path=" + encode(name) + "&size=" + std::to_string(size) + "&isdir=0&uploadid=" + encode(id) +
                   "&block_list=" + block_list + "&method=post&rtype=3",
               &reply);
        if (nlohmann::json::parse(reply)["errno"] != 0) {
            std::fprintf(stderr, "commit failed: %s\n", reply.c_str());
            return 1;
        }
        up_emulator.push_back(size / (seconds_since(start) - generating) / 1e6);
        std::printf("  upload round %d: blocks %.2f s, commit %.2f s\n", round, blocks_seconds, seconds_since(commit_start));
        if (round == 0) path = name;

        Client n(ca);
        start = Clock::now();
        generating = 0;
        for (std::size_t i = 0; i < blocks; ++i) {
            auto g = Clock::now();
            std::string data = block_bytes(i, static_cast<std::size_t>(std::min<std::int64_t>(block, size - block * static_cast<std::int64_t>(i))));
            generating += seconds_since(g);
            if (n.post(nginx_root + "upload", data) != 200) {
                std::fprintf(stderr, "nginx upload failed\n");
                return 1;
            }
        }
        up_nginx.push_back(size / (seconds_since(start) - generating) / 1e6);
    }
    if (uploads) report("upload (blocks + commit)", median(up_emulator), median(up_nginx), "MB/s");

    // --- download ----------------------------------------------------------------------------
    for (int round = 0; round < (downloads ? 3 : 0); ++round) {
        Client c(ca);
        c.cookie = cookie;
        std::uint64_t got = 0;
        auto start = Clock::now();
        c.get(service.root() + "rest/2.0/zdx/file?method=download&path=" + encode(path), &got);
        down_emulator.push_back(got / seconds_since(start) / 1e6);
        if (static_cast<std::int64_t>(got) != size) std::fprintf(stderr, "emulator sent %llu bytes\n", (unsigned long long)got);
        Client n(ca);
        got = 0;
        start = Clock::now();
        n.get(nginx_root + "content/" + content_md5, &got);
        down_nginx.push_back(got / seconds_since(start) / 1e6);
        if (static_cast<std::int64_t>(got) != size) std::fprintf(stderr, "nginx sent %llu bytes\n", (unsigned long long)got);
    }
    if (downloads) report("download", median(down_emulator), median(down_nginx), "MB/s");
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
    double emulator_rate = rate(list_url, true);
    double nginx_rate = rate(nginx_root + "small/list.json", false);
    std::printf("(list reply of %zu bytes; nginx serves the same bytes as a static file)\n", sample.size());
    report("small list requests", emulator_rate, nginx_rate, "req/s");
    service.stop();
    curl_global_cleanup();
    return 0;
}
