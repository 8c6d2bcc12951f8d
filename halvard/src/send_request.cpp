#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "halvard/src/halvard_config.h"
#include "halvard/src/key_exchange.h"
#include "halvard/src/library_location.h"

namespace halvard {
namespace {

struct CurlFree { void operator()(CURL* p) const { curl_easy_cleanup(p); } };
using CurlPtr = std::unique_ptr<CURL, CurlFree>;

// Lets halvard_uninit end a transfer in flight instead of waiting out its time-out.
int abort_on_stop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

std::string ca_bundle_path(const HalvardConfig& config) {
    const std::string& name = config.ca_file();
    if (!name.empty() && name[0] == '/') return name;
    const std::string folder = get_mac_pem_path_in_resources();
    // Without a known folder the name would resolve against the working folder.
    if (folder.empty() || folder[0] != '/') return {};
    return folder + name;
}

std::string perform(CURL* curl, const HalvardConfig& config, const std::string& body, long connect_timeout_s,
                    long total_timeout_s, const std::atomic<bool>& stop) {
    std::string reply;
    const std::string url = config.endpoint_url();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_write_call_back);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, curl_header_callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, total_timeout_s);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_on_stop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stop));
    const std::string ca = ca_bundle_path(config);
    if (ca.empty() || curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str()) != CURLE_OK) {
        throw std::runtime_error("set CURLOPT_CAINFO error ");
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("Failed to perform HTTP request: ") + curl_easy_strerror(code));
    }
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        throw std::runtime_error("get http code failed");
    }
    if (status != 200) {
        throw std::runtime_error("HTTP request failed with code: " + std::to_string(status));
    }
    return reply;
}

}  // namespace

size_t curl_write_call_back(char* data, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

size_t curl_header_callback(char*, size_t size, size_t count, void*) {
    return size * count;
}

std::string send_request(const HalvardConfig& config, const std::string& body, long connect_timeout_s,
                         long total_timeout_s, const std::atomic<bool>& stop) {
    CurlPtr curl(curl_easy_init());
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    try {
        return perform(curl.get(), config, body, connect_timeout_s, total_timeout_s, stop);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("HTTP request failed: ") + e.what());
    }
}

}  // namespace halvard
