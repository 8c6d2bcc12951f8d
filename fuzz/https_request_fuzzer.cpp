// The local HTTPS bridge: a whole request as a page sends it, read by the HTTP parser with
// the service's own limits, then through the request handler's command dispatch (query,
// headers, body, JSONP name). No main application runs, so hand-offs fail as they would.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "startupservice/httpsservice/https_request_handler.h"
#include "startupservice/httpsservice/https_service.h"
#include "startupservice/httpsservice/service_settings.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/cumbrel_fuzz_bridge_XXXXXX";
    if (::mkdtemp(folder) == nullptr) abort();
    std::atexit([] { std::filesystem::remove_all(folder); });
    service::ServiceSettings s;
    s.folder = folder;
    s.trusted_domain = "tolmera.com";
    s.web_origins = {"https://www.tolmera.com"};
    // Fixture values, not the product's: the seeds carry this secret so the guarded
    // commands are reachable.
    s.web_secret = std::string(64, '0');
    s.start_info_key = "{00000000-0000-0000-0000-000000000000}";
    s.share_list_key = "00000000";
    s.temp_folder = s.folder + "/tmp";
    s.mach_folder = s.folder + "/mach";
    s.main_app_path = s.folder + "/absent/TolmeraCumbrel";
    s.kernel_queue = "cumbrel_fuzz_kernel_" + std::to_string(::getpid());
    s.service_queue = "cumbrel_fuzz_service_" + std::to_string(::getpid());
    service::set_current_settings(s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const service::HttpsService::Options options;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.body_limit(options.body_limit);
    parser.eager(true);
    boost::beast::error_code error;
    std::size_t used = 0;
    while (!parser.is_done() && used < size) {
        const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), error);
        if (error == http::error::need_more) error = {};
        if (error || n == 0) break;
        used += n;
    }
    if (!error && !parser.is_done()) parser.put_eof(error);
    if (error || !parser.is_done()) return 0;
    auto& request = parser.get();
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : request) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    service::HttpsRequestHandler handler;
    handler.set_login_token_wait_ms(0);
    (void)handler.handle(std::string(request.method_string()), std::string(request.target()), headers,
                         request.body(), request.has_content_length(), 0, 1);
    return 0;
}
