#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tools/testkit/https_server.h"

namespace emulator {
namespace tessikstats {

// One upload as the endpoint received it.
struct BtStatisticsUpload {
    std::string target;
    std::string user_agent;
    std::string cookie;           // "" when absent
    std::string content_encoding;
    std::string content_type;
    std::vector<std::string> records;  // the deciphered, unzipped batch split at line feeds
    bool accepted = false;
    std::string problem;          // why it was refused
};

// POST /statistics?ver=1&clienttype=36&version=...: one multipart part "userfile" holding a
// gzip stream enciphered with RC4 under the statistics key. Well-formed uploads get 200 and
// {"errno":0}; malformed ones 400. Tests can make the next uploads fail. Thread-safe.
class BtStatisticsEndpoint {
public:
    explicit BtStatisticsEndpoint(std::string key = "A04C93E8B5D1F26E7C38A9B0E45D16C2");

    testkit::HttpResponse handle(const testkit::HttpRequest& request);
    void mount(testkit::HttpsServer& server, const std::string& path = "/statistics");
    // The next `count` uploads are answered with this status (and not accepted).
    void fail_next(int count, int status = 503);

    std::vector<BtStatisticsUpload> uploads() const;
    // Every accepted record, in arrival order.
    std::vector<std::string> records() const;

private:
    bool decode(const testkit::HttpRequest& request, BtStatisticsUpload& upload) const;

    std::string _key;
    mutable std::mutex _mutex;
    std::vector<BtStatisticsUpload> _uploads;
    int _fail_count = 0;
    int _fail_status = 503;
};

}  // namespace tessikstats
}  // namespace emulator
