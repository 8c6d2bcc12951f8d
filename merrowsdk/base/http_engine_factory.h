#pragma once

#include <boost/shared_ptr.hpp>

namespace base {
namespace http {
class HttpEngine;

inline namespace engine {

// The engine's own instance of the base library's HTTP engine, not yet initialised: the
// engine's HTTP-DNS as its resolver, the edition's proxy rule and its cookie protection (the
// host's signing functions in the personal edition, none in the enterprise one).
boost::shared_ptr<HttpEngine> create_http_engine();

}  // namespace engine
}  // namespace http
}  // namespace base
