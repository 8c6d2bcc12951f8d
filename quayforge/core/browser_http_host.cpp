// The host's HTTP requests: argument checks here, the work in the kernel's HTTP adapter.
#include "base/internal_log.h"
#include "base/util/cookie_domain.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"

namespace {

boost::shared_ptr<httpengineadapter::HttpEngineAdapter> adapter() {
    auto found = g_object_http_engine_adapter.get();
    (void)BASE_CHECK(found);
    return found;
}

std::string cookie_text(const char* cookie_json) {
    std::string cookies;
    (void)base::util::get_http_header_cookies(cookie_json, cookies);
    return cookies;
}

}  // namespace

extern "C" {

int quayforge_http_upload_memory(const char* url, const char* body, const char* cookie_json, int* request_id,
                                 quayforge_http_request_callback callback) {
    if (!BASE_CHECK(url != nullptr && body != nullptr && cookie_json != nullptr && request_id != nullptr &&
                    callback != nullptr)) {
        return 7;
    }
    auto found = adapter();
    if (!found) return 5;
    return found->upload_memory(url, body, cookie_text(cookie_json), request_id, callback);
}

int quayforge_http_download_memory(const char* url, const char* cookie_json, int* request_id,
                                   quayforge_http_request_callback callback) {
    if (!BASE_CHECK(url != nullptr && cookie_json != nullptr && request_id != nullptr && callback != nullptr)) {
        return 7;
    }
    auto found = adapter();
    if (!found) return 5;
    return found->download_memory(url, cookie_text(cookie_json), request_id, callback);
}

int quayforge_http_download_file(const char* url, const char* file_path, const char* cookie_json, int* request_id,
                                 quayforge_http_request_callback callback) {
    if (!BASE_CHECK(url != nullptr && file_path != nullptr && cookie_json != nullptr && request_id != nullptr &&
                    callback != nullptr)) {
        return 7;
    }
    auto found = adapter();
    if (!found) return 5;
    return found->download_file(url, file_path, cookie_text(cookie_json), request_id, callback);
}

int quayforge_get_http_download_file_info(const char* url, const char* cookie_json, int* request_id,
                                          quayforge_http_file_info_callback callback) {
    if (!BASE_CHECK(url != nullptr && cookie_json != nullptr && request_id != nullptr && callback != nullptr)) {
        return 7;
    }
    auto found = adapter();
    if (!found) return 5;
    return found->get_http_file_info(url, cookie_text(cookie_json), request_id, callback);
}

}  // extern "C"
