#include "tools/emulator/viewerstats/statistics_endpoint.h"

#include <array>
#include <cstdint>
#include <sstream>
#include <utility>

namespace emulator {
namespace viewerstats {

namespace {

const char kBoundary[] = "----MULTI-PARTS-FORM-DATA-BOUNDARY";
const char kContentType[] = "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY";

std::string multipart_head() {
    return std::string(kBoundary) +
           "\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"file\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n";
}

std::string multipart_tail() { return std::string("\r\n") + kBoundary + "--\r\n"; }

}  // namespace

StatisticsEndpoint::StatisticsEndpoint(std::string key) : _key(std::move(key)) {}

StatisticsEndpoint::~StatisticsEndpoint() { release(); }

std::string StatisticsEndpoint::default_key() { return VIEWERSTATS_DEFAULT_KEY; }

std::string StatisticsEndpoint::rc4(const std::string& data, const std::string& key) {
    if (data.empty() || key.empty()) {
        return {};
    }
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(s[i], s[j]);
    }
    std::string out(data.size(), '\0');
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    for (std::size_t n = 0; n < data.size(); ++n) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + s[x]);
        std::swap(s[x], s[y]);
        out[n] = static_cast<char>(static_cast<std::uint8_t>(data[n]) ^
                                   s[static_cast<std::uint8_t>(s[x] + s[y])]);
    }
    return out;
}

bool StatisticsEndpoint::parse(const testkit::HttpRequest& request,
                               StatisticsUpload& upload) const {
    upload.target = request.target;
    upload.query = request.query;
    upload.cookie = request.header("cookie");
    upload.accept = request.header("accept");
    upload.content_type = request.header("content-type");
    upload.body = request.body;
    const std::string head = multipart_head();
    const std::string tail = multipart_tail();
    if (request.method != "POST" || upload.content_type != kContentType ||
        request.body.size() < head.size() + tail.size() ||
        request.body.compare(0, head.size(), head) != 0 ||
        request.body.compare(request.body.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    for (const char* name : {"clienttype", "devuid", "channel", "version", "id", "vip"}) {
        if (request.query.count(name) == 0) {
            return false;
        }
    }
    upload.text = rc4(request.body.substr(head.size(), request.body.size() - head.size() -
                                                           tail.size()),
                      _key);
    std::istringstream lines(upload.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("op=", 0) != 0 || line.find("@#type=") == std::string::npos) {
            return false;  // wrong key or not an upload text
        }
        upload.lines.push_back(line);
    }
    return !upload.lines.empty() && upload.text.back() == '\n';
}

testkit::HttpResponse StatisticsEndpoint::handle(const testkit::HttpRequest& request) {
    StatisticsUpload upload;
    const bool well_formed = parse(request, upload);
    std::unique_lock<std::mutex> lock(_mutex);
    if (_hold > 0) {
        --_hold;
        _released.wait_for(lock, std::chrono::seconds(60), [this] { return _releasing; });
    }
    testkit::HttpResponse reply;
    if (!_scripted.empty()) {
        reply = _scripted.front();
        _scripted.pop_front();
    } else if (well_formed) {
        upload.accepted = true;
        reply = testkit::HttpResponse::json(
            200, "{\"errno\":0,\"request_id\":" + std::to_string(_uploads.size() + 1) + "}");
    } else {
        reply = testkit::HttpResponse::json(400, "{\"errno\":2,\"errmsg\":\"bad upload\"}");
    }
    _uploads.push_back(std::move(upload));
    return reply;
}

void StatisticsEndpoint::mount(testkit::HttpsServer& server, const std::string& path) {
    server.route("POST", path, [this](const testkit::HttpRequest& r) { return handle(r); });
}

void StatisticsEndpoint::script_replies(int count, testkit::HttpResponse reply) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (int i = 0; i < count; ++i) {
        _scripted.push_back(reply);
    }
}

void StatisticsEndpoint::hold_next(int count) {
    std::lock_guard<std::mutex> lock(_mutex);
    _hold += count;
    _releasing = false;
}

void StatisticsEndpoint::release() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _releasing = true;
        _hold = 0;
    }
    _released.notify_all();
}

std::vector<StatisticsUpload> StatisticsEndpoint::uploads() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _uploads;
}

std::size_t StatisticsEndpoint::accepted_count() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::size_t n = 0;
    for (const auto& u : _uploads) {
        n += u.accepted ? 1 : 0;
    }
    return n;
}

}  // namespace viewerstats
}  // namespace emulator
