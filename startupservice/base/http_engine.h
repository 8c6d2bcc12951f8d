#pragma once

// The HTTP engine as the bridge build carries it. No code path of the bridge starts it: its
// holder stays empty for the life of the process. What differs from the kernel's build:
// completion hooks are registered without a lock, first registration wins, and the engine
// keeps a user agent and cookie for its HTTP-DNS refresh.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace base {
namespace http {
inline namespace service_build {  // names of its own: both builds can share a program

class HttpEngine {
public:
    using Completion = std::function<void(int status, const std::string& body)>;

    void http_complete_register(const std::string& key, Completion completion);
    bool has_completion(const std::string& key) const { return _completions.count(key) != 0; }
    void set_useragent_and_cookie(const std::string& user_agent, const std::string& cookie);
    void get_useragent_and_cookie(std::string& user_agent, std::string& cookie) const;

private:
    std::map<std::string, Completion> _completions;
    std::string _user_agent;
    std::string _cookie;
};

}  // namespace service_build
}  // namespace http

namespace util {
inline namespace service_build {  // names of its own: both builds can share a program
// The engine holder's pointer, copied under its mutex (no started check in this build).
std::shared_ptr<http::HttpEngine> get_http_engine();
}  // namespace service_build
}  // namespace util

}  // namespace base
