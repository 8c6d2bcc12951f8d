#include "tools/testkit/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace testkit {
namespace {

std::once_flag g_curl_once;

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new response (after 100 Continue)
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
        (*headers)[name] = value;
    }
    return size * count;
}

}  // namespace

HttpFetch::HttpFetch() {
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_ALL); });
    _curl = curl_easy_init();
}

HttpFetch::~HttpFetch() { curl_easy_cleanup(static_cast<CURL*>(_curl)); }

FetchResult HttpFetch::get(const std::string& url) { return request("GET", url, ""); }

FetchResult HttpFetch::post(const std::string& url, const std::string& body, const std::string& content_type) {
    auto saved = headers;
    headers.push_back("Content-Type: " + content_type);
    FetchResult r = request("POST", url, body);
    headers = saved;
    return r;
}

FetchResult HttpFetch::post_multipart(const std::string& url, const std::string& field, const std::string& filename,
                                      const std::string& content) {
    CURL* curl = static_cast<CURL*>(_curl);
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, field.c_str());
    curl_mime_filename(part, filename.c_str());
    curl_mime_data(part, content.data(), content.size());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    FetchResult r = request("MIME", url, "");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(mime);
    return r;
}

FetchResult HttpFetch::request(const std::string& method, const std::string& url, const std::string& body,
                               const std::string& range) {
    CURL* curl = static_cast<CURL*>(_curl);
    FetchResult r;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.empty() ? nullptr : cookie.c_str());
    if (method == "MIME") {
        // CURLOPT_MIMEPOST already set by the caller.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
    }
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    r.curl_code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &r.new_connections);
    if (r.curl_code != 0) r.error = error[0] ? error : curl_easy_strerror(static_cast<CURLcode>(r.curl_code));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return r;
}

}  // namespace testkit
