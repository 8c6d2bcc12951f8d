#pragma once

// The host's own HTTP requests through the kernel's HTTP engine. Every argument is required
// (7 when one is null); 5 when the kernel's HTTP adapter is not running. The cookie argument
// is a JSON text {"cookies": [cookie text, ...]}. Callbacks run on the kernel's network loop.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Request id, result (0 success, 1 failure, 2 cancelled), network error code, response
// headers as JSON text, response body.
typedef void (*quayforge_http_request_callback)(int request_id, int result, int network_code,
                                                const char* headers_json, const char* body);
// Request id, status (0 for HTTP 200, else 2), content length, video type (".m3u8" or
// ".mp4"), response headers as JSON text.
typedef void (*quayforge_http_file_info_callback)(int request_id, int status, int64_t content_length,
                                                  const char* video_type, const char* headers_json);

QUAYFORGE_EXPORT int quayforge_http_upload_memory(const char* url, const char* body, const char* cookie_json,
                                                  int* request_id, quayforge_http_request_callback callback);
QUAYFORGE_EXPORT int quayforge_http_download_memory(const char* url, const char* cookie_json, int* request_id,
                                                    quayforge_http_request_callback callback);
QUAYFORGE_EXPORT int quayforge_http_download_file(const char* url, const char* file_path, const char* cookie_json,
                                                  int* request_id, quayforge_http_request_callback callback);
QUAYFORGE_EXPORT int quayforge_get_http_download_file_info(const char* url, const char* cookie_json,
                                                           int* request_id,
                                                           quayforge_http_file_info_callback callback);

#ifdef __cplusplus
}
#endif
