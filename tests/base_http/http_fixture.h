#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "base/http/http_engine.h"
#include "base/http/http_memory_block.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"

namespace http_test {

// The certificates every test of this program shares: the engine reads one "cacert.pem"
// from the resource folder, so all servers present certificates of one test CA.
const testkit::TestCertificates& shared_certificates();

// nginx on a free loopback port with TLS, serving a folder of static files.
class NginxServer {
public:
    explicit NginxServer(const std::string& extra_locations = "");
    ~NginxServer();
    std::string url(const std::string& path) const;
    std::string plain_url(const std::string& path) const;
    std::string root() const { return _sandbox.file("www"); }
    // Writes a file below the served folder.
    std::string put(const std::string& relative, const std::string& content);

private:
    testkit::Sandbox _sandbox{"nginx"};
    int _port = 0;
    int _plain_port = 0;
    std::unique_ptr<testkit::ChildProcess> _process;
};

// One finished request as the callback saw it.
struct Outcome {
    std::int32_t id = 0;
    HttpTaskResult result = HTTP_TASK_RESULT_SUCCESS;
    std::int32_t status = 0;
    std::int32_t curl = 0;
    std::int32_t local = 0;
    std::string body;
    std::string content_type;  // from get_response_header inside the completion
};

// Collects the events of requests; everything arrives on the network loop.
class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    base::http::HttpTaskCallback callback();
    bool wait_for(std::size_t completions, int seconds = 20);
    std::vector<Outcome> outcomes();
    std::vector<std::string> events();
    std::atomic<int> completions{0};
    std::atomic<bool> wrong_thread{false};

private:
    std::mutex _mutex;
    std::vector<Outcome> _outcomes;
    std::vector<std::string> _events;
};

// Loops and a started engine, stopped again at the end.
class EngineFixtureBase {
public:
    EngineFixtureBase();
    ~EngineFixtureBase();
    boost::shared_ptr<base::http::HttpEngine> engine;
};

std::string make_bytes(std::size_t size, unsigned seed = 7);
std::string gzip_text(const std::string& text);

}  // namespace http_test
