#include "bench/merrowsdk_http/engine_download.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "base/http/http_engine.h"
#include "tests/base_http/http_fixture.h"
#include "tools/testkit/wait_until.h"

double engine_download(const boost::shared_ptr<base::http::HttpEngine>& engine, const std::string& url,
                       const std::string& path) {
    std::atomic<bool> done{false};
    base::http::HttpTaskCallback callback;
    callback.complete_with_block = [&](std::int32_t, HttpTaskResult result, std::int32_t, std::int32_t, std::int32_t,
                                       boost::shared_ptr<base::http::HttpMemoryBlock>) {
        if (result != HTTP_TASK_RESULT_SUCCESS) std::fprintf(stderr, "engine download failed\n");
        done = true;
        return 0;
    };
    std::int32_t id = 0;
    const auto start = std::chrono::steady_clock::now();
    engine->download_to_file(url, 0, "", {}, path, false, callback, &id);
    testkit::wait_until([&] { return done.load(); }, std::chrono::minutes(10), std::chrono::milliseconds(1));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct BenchNginx::Impl {
    http_test::NginxServer nginx{"    location = /post { return 200 '{\"errno\":0}'; }\n"};
};

BenchNginx::BenchNginx(long big_mib) : _impl(std::make_unique<Impl>()) {
    // A sparse file: nginx reads zeros without touching the disk.
    std::ofstream big(_impl->nginx.root() + "/big.bin", std::ios::binary);
    big.seekp(big_mib * 1024 * 1024 - 1);
    big.put('\0');
}

BenchNginx::~BenchNginx() = default;

std::string BenchNginx::url(const std::string& path) const { return _impl->nginx.url(path); }

std::string BenchNginx::ca() const { return http_test::shared_certificates().ca_cert; }
