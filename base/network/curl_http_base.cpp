// The older floating-point progress callback is the interface subclasses override.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "base/network/curl_http_base.h"

#include <cstring>
#include <new>

#include <curl/curl.h>

#include <boost/algorithm/string.hpp>

#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/platform/platform_library.h"
#include "base/util/curl_proxy.h"

namespace base {
namespace network {

CurlHttpBase::CurlHttpBase() = default;

CurlHttpBase::~CurlHttpBase() {
    uninitialize();
}

std::string CurlHttpBase::get_param() {
    return std::string();
}

int CurlHttpBase::on_progress(double, double, double, double) {
    return 1;
}

bool CurlHttpBase::new_body() {
    delete[] _body;
    _body = new (std::nothrow) char[static_cast<std::size_t>(_buffer_step)]();
    _body_length = 0;
    _body_capacity = _body != nullptr ? _buffer_step : 0;
    return _body != nullptr;
}

bool CurlHttpBase::initialize() {
    if (!BASE_CHECK(_curl == nullptr)) {
        return false;
    }
    _curl = curl_easy_init();
    if (!BASE_CHECK(_curl != nullptr)) {
        return false;
    }
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_ERRORBUFFER, _error) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_PROGRESSFUNCTION, &CurlHttpBase::progress_callback) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_PROGRESSDATA, this) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, &CurlHttpBase::header_callback) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_HEADERDATA, this) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &CurlHttpBase::body_callback) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_WRITEDATA, this) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_READFUNCTION, &CurlHttpBase::read_callback) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_READDATA, this) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_PROXY, nullptr) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK);
    // Host names are checked, not only present: 2 is the full check.
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK);
    const std::string ca = platform::get_res_file_path() + "cacert.pem";
    if (curl_easy_setopt(_curl, CURLOPT_CAINFO, ca.c_str()) != CURLE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set CURLOPT_CAINFO error ");
    }
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_BUFFERSIZE, 65536L) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_connect_timeout)) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_TIMEOUT, static_cast<long>(_timeout)) == CURLE_OK);
    bool proxied = false;
    auto engine = utility::get_http_engine();
    if (engine) {
        std::int32_t type = 0;
        std::string host;
        std::int32_t port = 0;
        std::string user;
        std::string password;
        std::int32_t curl_type = 0;
        if (engine->get_proxy(type, host, port, user, password) == 0 && type != 0 &&
            util::convert_proxy_type(static_cast<util::NetworkProxyType>(type), curl_type) == 0) {
            util::set_curl_proxy(_curl, curl_type, host, port, user, password);
            proxied = true;
        }
    }
    if (!proxied) {
        curl_easy_setopt(_curl, CURLOPT_NOPROXY, "*");
    }
    return new_body();
}

bool CurlHttpBase::start() {
    new_body();
    const std::string url = get_url();
    if (url.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_url return none url");
    }
    if (!BASE_CHECK(_curl != nullptr)) {
        return false;
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : _request_headers) {
        headers = curl_slist_append(headers, line.c_str());
    }
    const std::string body = get_param();
    if (!body.empty()) {
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(_curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(_curl);
    if (code != CURLE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "curl_easy_perform error[%d]", static_cast<int>(code));
    }
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    return code == CURLE_OK;
}

bool CurlHttpBase::stop() {
    _stop_requested = true;
    return true;
}

bool CurlHttpBase::add_header(const char* line) {
    if (!BASE_CHECK(line != nullptr)) {
        return false;
    }
    BASE_CHECK(_request_headers.insert(line).second);
    return true;
}

bool CurlHttpBase::set_cookies(const std::vector<std::string>& cookies) {
    if (!BASE_CHECK(_curl != nullptr)) {
        return false;
    }
    if (curl_easy_setopt(_curl, CURLOPT_COOKIELIST, "ALL") != CURLE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "CurlHttpBase::set_cookies clear failed");
    }
    for (const std::string& cookie : cookies) {
        const std::string line = "Set-Cookie:" + cookie;
        if (!BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK)) {
            return false;
        }
    }
    return true;
}

int CurlHttpBase::get_http_code() {
    if (_curl == nullptr) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "CurlHttpBase::get_http_code curl_easy_getinfo exception");
        return 0;
    }
    long code = 0;
    if (!BASE_CHECK(curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)) {
        return 0;
    }
    return static_cast<int>(code);
}

std::string CurlHttpBase::get_server_response() const {
    if (_body == nullptr) {
        return std::string();
    }
    return std::string(_body, static_cast<std::size_t>(_body_length));
}

std::string CurlHttpBase::get_response_header(const std::string& name) const {
    auto it = _response_headers.find(name);
    return it == _response_headers.end() ? std::string() : it->second;
}

void CurlHttpBase::uninitialize() {
    delete[] _body;
    _body = nullptr;
    _body_length = 0;
    _body_capacity = 0;
    if (_curl != nullptr) {
        curl_easy_setopt(_curl, CURLOPT_COOKIELIST, "ALL");
        curl_easy_cleanup(_curl);
        _curl = nullptr;
    }
    _request_headers.clear();
    _response_headers.clear();
}

int CurlHttpBase::progress_callback(void* data, double dltotal, double dlnow, double ultotal, double ulnow) {
    auto* self = static_cast<CurlHttpBase*>(data);
    if (!BASE_CHECK(self != nullptr) || self->_stop_requested) {
        return 1;
    }
    return self->on_progress(dltotal, dlnow, ultotal, ulnow);
}

std::size_t CurlHttpBase::header_callback(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto* self = static_cast<CurlHttpBase*>(data);
    if (!BASE_CHECK(self != nullptr)) {
        return 1;
    }
    return self->on_header_write(bytes, size * count);
}

std::size_t CurlHttpBase::body_callback(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto* self = static_cast<CurlHttpBase*>(data);
    if (!BASE_CHECK(self != nullptr)) {
        return 1;
    }
    // Response bodies are not logged: they may carry the account's data.
    return self->on_body_write(bytes, size * count);
}

std::size_t CurlHttpBase::read_callback(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* self = static_cast<CurlHttpBase*>(data);
    const std::size_t n = size * count;
    if (!BASE_CHECK(self != nullptr && n != 0 && buffer != nullptr)) {
        return CURL_READFUNC_ABORT;
    }
    return self->on_read(buffer, n);
}

std::size_t CurlHttpBase::on_header_write(const char* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0) {
        return length;
    }
    const std::string line(bytes, length);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return length;
    }
    const std::string value = line.substr(colon + 1);
    if (!value.empty() && _response_headers.size() < _max_response_headers) {
        _response_headers.emplace(boost::algorithm::to_lower_copy(line.substr(0, colon)), value);
    }
    return length;
}

std::size_t CurlHttpBase::on_body_write(const char* bytes, std::size_t length) {
    if (!BASE_CHECK(bytes != nullptr && _body != nullptr)) {
        return 0;
    }
    if (static_cast<std::size_t>(_body_capacity - _body_length) < length) {
        std::int64_t capacity = _body_capacity;
        while (static_cast<std::size_t>(capacity - _body_length) < length) {
            // Grows geometrically once past a few steps, so a large body is copied a few times only.
            capacity += std::max<std::int64_t>(_buffer_step, capacity / 2);
        }
        if (!BASE_CHECK(capacity <= 0x7FFFFFFF)) {
            return 0;
        }
        char* bigger = new (std::nothrow) char[static_cast<std::size_t>(capacity)]();
        if (!BASE_CHECK(bigger != nullptr)) {
            return 0;
        }
        std::memcpy(bigger, _body, static_cast<std::size_t>(_body_length));
        delete[] _body;
        _body = bigger;
        _body_capacity = static_cast<std::int32_t>(capacity);
    }
    std::memcpy(_body + _body_length, bytes, length);
    _body_length += static_cast<std::int32_t>(length);
    return length;
}

std::size_t CurlHttpBase::on_read(char*, std::size_t length) {
    return length;
}

}  // namespace network
}  // namespace base
