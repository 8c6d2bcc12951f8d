#include "tools/emulator/tessikstats/bt_statistics_endpoint.h"

#include <zlib.h>

#include <cstdint>
#include <utility>

namespace emulator {
namespace tessikstats {
namespace {

const std::string kBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

std::string rc4(std::string data, const std::string& key) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (char& c : data) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        c = static_cast<char>(static_cast<uint8_t>(c) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return data;
}

bool gunzip(const std::string& in, std::string& out) {
    z_stream zs {};
    if (inflateInit2(&zs, 31) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

}  // namespace

BtStatisticsEndpoint::BtStatisticsEndpoint(std::string key) : _key(std::move(key)) {}

void BtStatisticsEndpoint::mount(testkit::HttpsServer& server, const std::string& path) {
    server.route("POST", path, [this](const testkit::HttpRequest& r) { return handle(r); });
}

void BtStatisticsEndpoint::fail_next(int count, int status) {
    std::lock_guard<std::mutex> lock(_mutex);
    _fail_count = count;
    _fail_status = status;
}

bool BtStatisticsEndpoint::decode(const testkit::HttpRequest& request, BtStatisticsUpload& upload) const {
    if (request.query_value("ver") != "1" || request.query_value("clienttype") != "36" ||
        request.query_value("version").empty()) {
        upload.problem = "query";
        return false;
    }
    if (upload.content_type != "multipart/form-data; boundary=" + kBoundary) {
        upload.problem = "content type";
        return false;
    }
    const std::string head = "--" + kBoundary + "\r\n";
    const std::string tail = "\r\n--" + kBoundary + "--\r\n";
    const std::string& body = request.body;
    const auto blank = body.find("\r\n\r\n");
    if (body.compare(0, head.size(), head) != 0 || blank == std::string::npos || body.size() < blank + 4 + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
        upload.problem = "multipart framing";
        return false;
    }
    const std::string part_head = body.substr(head.size(), blank - head.size());
    if (part_head.find("name=\"userfile\"; filename=\"file\"") == std::string::npos) {
        upload.problem = "part header";
        return false;
    }
    const std::string sealed = body.substr(blank + 4, body.size() - tail.size() - blank - 4);
    std::string text;
    if (!gunzip(rc4(sealed, _key), text)) {
        upload.problem = "cipher or gzip";
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) upload.records.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

testkit::HttpResponse BtStatisticsEndpoint::handle(const testkit::HttpRequest& request) {
    BtStatisticsUpload upload;
    upload.target = request.target;
    upload.user_agent = request.header("user-agent");
    upload.cookie = request.header("cookie");
    upload.content_encoding = request.header("content-encoding");
    upload.content_type = request.header("content-type");
    const bool well_formed = decode(request, upload);
    std::lock_guard<std::mutex> lock(_mutex);
    if (_fail_count > 0) {
        --_fail_count;
        upload.problem = "failure asked by the test";
        _uploads.push_back(std::move(upload));
        return testkit::HttpResponse::json(_fail_status, "{\"errno\":-1}");
    }
    upload.accepted = well_formed;
    _uploads.push_back(std::move(upload));
    return well_formed ? testkit::HttpResponse::json(200, "{\"errno\":0}")
                       : testkit::HttpResponse::json(400, "{\"errno\":2}");
}

std::vector<BtStatisticsUpload> BtStatisticsEndpoint::uploads() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _uploads;
}

std::vector<std::string> BtStatisticsEndpoint::records() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> all;
    for (const auto& u : _uploads) {
        if (u.accepted) all.insert(all.end(), u.records.begin(), u.records.end());
    }
    return all;
}

}  // namespace tessikstats
}  // namespace emulator
