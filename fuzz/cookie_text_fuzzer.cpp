// Cookie texts: the login state's cookie lines, split for the protected-cookie header.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/http/http_curl_easy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The first line names the host the cookies are for.
    const std::size_t newline = text.find('\n');
    const std::string host = newline == std::string::npos ? std::string() : text.substr(0, newline);
    const std::string cookies = newline == std::string::npos ? text : text.substr(newline + 1);
    using base::http::HttpCurlEasy;
    std::string out;
    (void)HttpCurlEasy::init_need_sec_plain_cookie(host, cookies, out);
    std::map<std::string, std::string> values;
    bool sensitive = false;
    (void)HttpCurlEasy::process_sensitive_cookie(cookies, host, values, sensitive);
    std::string key, value;
    (void)HttpCurlEasy::parse_cookie_val_key(cookies, key, value);
    return 0;
}
