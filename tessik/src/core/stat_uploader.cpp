#include "tessik/src/core/stat_uploader.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "tessik/src/core/log.h"
#include "tessik/src/core/stat_codec.h"

namespace tessik {
namespace {

constexpr size_t kBatchBytes = 8192;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool is_https(const std::string& url) {
    return url.size() > 8 && std::equal(url.begin(), url.begin() + 8, "https://",
                                        [](char a, char b) { return tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

StatUploader::StatUploader(StatQueue& queue, LibraryConfig config, Identity identity)
    : _queue(queue), _config(std::move(config)), _identity(std::move(identity)) {}

StatUploader::~StatUploader() { stop(); }

bool StatUploader::start() {
    TLOG("curl global init: %d", static_cast<int>(curl_global_init(CURL_GLOBAL_ALL)));
    {
        std::lock_guard<std::mutex> lock(_queue.mutex);
        _queue.running = true;
    }
    try {
        _thread = std::thread([this] { run(); });
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> lock(_queue.mutex);
        _queue.running = false;
        return false;
    }
    return true;
}

void StatUploader::stop() {
    if (!_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(_queue.mutex);
        _queue.running = false;
    }
    _queue.cond.notify_all();
    _thread.join();
    TLOG("wait statistic thread");
    TLOG("destroy statistic thread");
}

void StatUploader::run() {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        TLOG("curl easy init failed, fatal error");
        return;
    }
    TLOG("curl easy init ok");
    int failures = 0;
    std::unique_lock<std::mutex> lock(_queue.mutex);
    for (;;) {
        _queue.cond.wait(lock, [this] { return !_queue.running || !_queue.records.empty(); });
        TLOG("stat thread wakeup with running %d, queue size %zu", _queue.running, _queue.records.size());
        if (!_queue.running) break;
        if (flush(lock, false, curl.get())) {
            failures = 0;
            continue;
        }
        // the endpoint is down: wait before the next try instead of spinning
        const auto pause = std::chrono::seconds(1 << std::min(failures, 6));
        failures = std::min(failures + 1, 6);
        _queue.cond.wait_for(lock, std::min<std::chrono::seconds>(pause, std::chrono::seconds(60)),
                             [this] { return !_queue.running; });
    }
    flush(lock, true, curl.get());
    lock.unlock();
    curl.reset();
    TLOG("curl easy cleanup ok");
    TLOG("statistic end");
}

bool StatUploader::flush(std::unique_lock<std::mutex>& lock, bool final_flush, void* curl) {
    for (;;) {
        std::string batch;
        std::vector<std::string> taken;
        while (!_queue.records.empty() && batch.size() < kBatchBytes) {
            taken.push_back(std::move(_queue.records.front()));
            _queue.records.pop_front();
            batch += "\n" + taken.back() + "\n";
        }
        lock.unlock();
        if (batch.empty()) {
            lock.lock();
            return true;
        }
        auto give_back = [&] {
            lock.lock();
            for (auto& record : taken) _queue.records.push_back(std::move(record));
        };
        std::string zipped;
        const char* stage = "";
        const int zrc = gzip_compress(batch, zipped, &stage);
        if (zrc != 0) {
            TLOG("%s failed, error %d", stage, zrc);
            TLOG("zip %zu record failed, total %zu", taken.size(), batch.size());
            give_back();
            return false;
        }
        TLOG("zip header: %02x%02x %02x%02x", (unsigned char)zipped[0], (unsigned char)zipped[1],
             (unsigned char)zipped[2], (unsigned char)zipped[3]);
        bool ok = false;
        size_t body_size = 0;
        if (_config.statistics_url.empty() || _config.statistics_key.empty()) {
            TLOG("report statistic skipped: no endpoint configured");
        } else {
            rc4_apply(_config.statistics_key, zipped);
            const std::string body = multipart_body(zipped);
            body_size = body.size();
            long code = 0;
            std::string headers, reply;
            int error = 0;
            ok = post(curl, body, code, headers, reply, error);
            if (ok) {
                TLOG("report statistic ok, http code %ld, response: %s", code, reply.c_str());
            } else {
                TLOG("report statistic failed with err %d, http code %ld, url %s", error, code,
                     _config.statistics_url.c_str());
                TLOG("%s", headers.c_str());
                TLOG("%s", reply.c_str());
            }
        }
        size_t left = 0;
        {
            std::lock_guard<std::mutex> peek(_queue.mutex);
            left = _queue.records.size();
        }
        TLOG("report %zu record, left %zu, all %d, raw bytes %zu, after enc & zip %zu, total %zu, result %d",
             taken.size(), left, final_flush, batch.size(), zipped.size(), body_size, ok);
        if (!ok) {
            give_back();
            return false;
        }
        lock.lock();
        if (!(final_flush && !_queue.records.empty())) return true;
    }
}

bool StatUploader::post(void* handle, const std::string& body, long& http_code, std::string& headers,
                        std::string& reply, int& curl_error) {
    CURL* curl = static_cast<CURL*>(handle);
    curl_easy_reset(curl);
    const std::string url = _config.statistics_url + "?ver=1&clienttype=36&version=1.0.10.30";
    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto add = [&list](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
    add("User-Agent:" + _identity.user_agent());
    add("Content-Encoding:gzip,deflate");
    add(std::string("Content-Type:multipart/form-data; boundary=") + kStatBoundary);
    add("Connection:Keep-Alive");
    add("Cache-Control:no-cache");
    const std::string cookie = _identity.cookie();
    // the login cookie never travels in the clear
    if (!cookie.empty() && is_https(_config.statistics_url)) add("Cookie:" + cookie);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // a redirect never downgrades an https upload (the cookie rides along)
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, is_https(_config.statistics_url) ? "https" : "http,https");
    if (!_config.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, _config.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
    curl_error = static_cast<int>(curl_easy_perform(curl));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http_code);
    return curl_error == CURLE_OK && http_code >= 200 && http_code <= 299;
}

}  // namespace tessik
