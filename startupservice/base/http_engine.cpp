#include "startupservice/base/http_engine.h"

#include <mutex>

namespace base {
namespace http {
inline namespace service_build {  // names of its own: both builds can share a program

void HttpEngine::http_complete_register(const std::string& key, Completion completion) {
    _completions.emplace(key, std::move(completion));  // an existing hook stays
}

void HttpEngine::set_useragent_and_cookie(const std::string& user_agent, const std::string& cookie) {
    _user_agent = user_agent;
    _cookie = cookie;
}

void HttpEngine::get_useragent_and_cookie(std::string& user_agent, std::string& cookie) const {
    user_agent = _user_agent;
    cookie = _cookie;
}

}  // namespace service_build
}  // namespace http

namespace util {
inline namespace service_build {  // names of its own: both builds can share a program

namespace {
std::mutex g_engine_mutex;
std::shared_ptr<http::HttpEngine> g_engine;  // never set in the bridge
}  // namespace

std::shared_ptr<http::HttpEngine> get_http_engine() {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    return g_engine;
}

}  // namespace service_build
}  // namespace util
}  // namespace base
