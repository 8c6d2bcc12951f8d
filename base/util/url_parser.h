#pragma once

#include <cstdint>
#include <string>

namespace base {

// Splits a URL into scheme, host, port, path and query by plain character searches: no
// decoding, no validation, no default port. Create, call parse once, read the fields.
class UrlParser {
public:
    UrlParser() = default;

    void parse(const std::string& url);

    std::string query;     // with its leading "?"
    std::string path;      // with its leading "/", up to the "?"
    std::string protocol;  // as written, without "://"
    std::string host;      // as written
    int32_t port = 0;      // 0 when none is written or it is not a number
};

}  // namespace base
