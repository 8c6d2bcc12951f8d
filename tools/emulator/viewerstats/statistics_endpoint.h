#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/testkit/https_server.h"

namespace emulator {
namespace viewerstats {

// One statistics upload as the endpoint received it.
struct StatisticsUpload {
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> query;   // decoded
    std::string cookie;                         // the Cookie header, "" when absent
    std::string accept;
    std::string content_type;
    std::string body;                           // the raw request body
    std::string text;                           // the deciphered upload text
    std::vector<std::string> lines;             // the text's lines
    bool accepted = false;
};

// POST /statistics: a multipart body whose one part is the upload text enciphered with the
// statistics key. Answers {"errno":0} when the body and query are well formed. Tests can
// script replies and hold requests. Thread-safe (the server runs handlers on many threads).
class StatisticsEndpoint {
public:
    explicit StatisticsEndpoint(std::string key = default_key());
    ~StatisticsEndpoint();

    testkit::HttpResponse handle(const testkit::HttpRequest& request);
    // Routes POST <path> of the server to this endpoint; the endpoint must outlive the server's use.
    void mount(testkit::HttpsServer& server, const std::string& path = "/statistics");

    // The next `count` uploads get this reply (recorded, but not accepted).
    void script_replies(int count, testkit::HttpResponse reply);
    // The next `count` uploads are held without an answer until release() (or 60 s).
    void hold_next(int count);
    void release();

    std::vector<StatisticsUpload> uploads() const;
    std::size_t accepted_count() const;

    static std::string default_key();
    static std::string rc4(const std::string& data, const std::string& key);

private:
    bool parse(const testkit::HttpRequest& request, StatisticsUpload& upload) const;

    std::string _key;
    mutable std::mutex _mutex;
    std::condition_variable _released;
    std::vector<StatisticsUpload> _uploads;
    std::deque<testkit::HttpResponse> _scripted;
    int _hold = 0;
    bool _releasing = false;
};

}  // namespace viewerstats
}  // namespace emulator
