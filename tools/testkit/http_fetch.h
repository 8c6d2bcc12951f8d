#pragma once

// A blocking HTTP(S) client for tests, on libcurl. Loopback only by intent.
//
//   testkit::HttpFetch client;                   // one handle: connections are reused
//   client.ca_file = server.certificates().ca_cert;
//   auto r = client.get(server.base_url() + "/hello?name=x");
//   // r.curl_code == 0, r.status == 200, r.body, r.headers["content-type"]

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

struct FetchResult {
    int curl_code = 0;          // CURLcode; 0 = transfer complete
    long status = 0;            // HTTP status, 0 when none arrived
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    long new_connections = 0;   // connections opened for this request (0 = reused)
    std::string error;          // curl's message when curl_code != 0
};

class HttpFetch {
public:
    HttpFetch();
    ~HttpFetch();
    HttpFetch(const HttpFetch&) = delete;
    HttpFetch& operator=(const HttpFetch&) = delete;

    std::string ca_file;                // CA to trust for https (peer and host are verified)
    std::vector<std::string> headers;   // extra request headers, "Name: value"
    std::string cookie;                 // "TMUSS=1; STOKEN=2"
    long timeout_ms = 30000;

    FetchResult get(const std::string& url);
    FetchResult post(const std::string& url, const std::string& body,
                     const std::string& content_type = "application/x-www-form-urlencoded");
    // Any method, optional body; range as "0-99" or "".
    FetchResult request(const std::string& method, const std::string& url, const std::string& body,
                        const std::string& range = "");
    // Multipart form upload of one file part (name, filename, content).
    FetchResult post_multipart(const std::string& url, const std::string& field, const std::string& filename,
                               const std::string& content);

private:
    void* _curl = nullptr;
};

}  // namespace testkit
