#pragma once

// The engine's HTTP engine for tests, kept apart from the engine's own headers: the base
// library's engine header and the engine's holder types must not meet in one file.

#include <string>

#include <boost/shared_ptr.hpp>

namespace base {
namespace http {
class HttpEngine;
}  // namespace http
}  // namespace base

namespace merrow_http_test {

// Started on the running message loops.
boost::shared_ptr<base::http::HttpEngine> start_http_engine();
void stop_http_engine(const boost::shared_ptr<base::http::HttpEngine>& engine);
// Adds a CA to the bundle the HTTP engine trusts. Tests of one program run in parallel, each
// with its own emulator CA: the bundle only grows, under a lock.
void trust_ca(const std::string& ca_file);

}  // namespace merrow_http_test
