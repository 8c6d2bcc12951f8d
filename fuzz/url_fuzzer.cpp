// URL and query parsing of links the host, the browser and replies hand in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/http/http_curl_easy.h"
#include "base/util/share_link.h"
#include "base/util/url_encoding.h"
#include "base/util/url_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    base::UrlParser parser;
    parser.parse(text);
    (void)base::util::parse_url_params(text);
    (void)base::util::is_aisearch_url(text);
    std::string scheme, host, path;
    (void)base::http::HttpCurlEasy::parse_url(text, scheme, host, path);
    (void)base::util::url_decode(text);
    // Encoding is lossless: decoding what it wrote gives the text back.
    if (base::util::url_decode(base::util::url_encode(text)) != text) abort();
    return 0;
}
