#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

namespace base {
namespace http {
class HttpEngine;
}  // namespace http
}  // namespace base

// Seconds for one download to a file through the engine's HTTP engine.
double engine_download(const boost::shared_ptr<base::http::HttpEngine>& engine, const std::string& url,
                       const std::string& path);

// nginx over HTTPS with the test CA, serving "/post" (a small JSON answer) and "/big.bin".
class BenchNginx {
public:
    explicit BenchNginx(long big_mib);
    ~BenchNginx();
    std::string url(const std::string& path) const;
    std::string ca() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
