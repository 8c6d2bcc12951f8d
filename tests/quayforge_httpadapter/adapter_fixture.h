#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/sandbox.h"

namespace adapter_test {

// What the host's callbacks received.
struct Report {
    int id = 0;
    int result = -1;
    int network_code = -1;
    std::string headers_json;
    std::string body;
};

struct FileInfo {
    int id = 0;
    int status = -1;
    std::int64_t length = -1;
    std::string video_type;
    std::string headers_json;
};

// Host callbacks are plain function pointers, so the reports land in one process-wide place.
class Reports {
public:
    static Reports& instance();
    void clear();
    void add(const Report& report);
    void add(const FileInfo& info);
    std::vector<Report> reports();
    std::vector<FileInfo> infos();
    // Reports (or probe answers) for one id.
    std::size_t count_for(int id);
    bool wait_for(int id, int seconds = 20);
    bool wait_for_info(int id, int seconds = 20);

private:
    std::mutex _mutex;
    std::vector<Report> _reports;
    std::vector<FileInfo> _infos;
};

void on_request(int id, int result, int network_code, const char* headers_json, const char* body);
void on_file_info(int id, int status, std::int64_t length, const char* video_type, const char* headers_json);

// Loops, memory settings, the URL table, the HTTP engine and the adapter, against a plain
// HTTP service emulator whose address every service root points at.
class AdapterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    weburl_test::MemoryAppStore& store() { return *weburl_test::app_store(); }
    std::string url(const std::string& path) const { return service.root() + path; }
    // An endpoint that answers with the handler's response; counted in the call log by name.
    void route(const std::string& name, const std::string& path, emulator::EndpointHandler handler);
    std::size_t calls(const std::string& name) { return service.calls().count(name); }

    testkit::Sandbox box{"httpadapter"};
    static emulator::EmulatorOptions plain_options() {
        emulator::EmulatorOptions options;
        options.tls = false;
        return options;
    }
    emulator::ServiceEmulator service{plain_options()};
    base::util::SettingStoreSource previous = nullptr;
};

}  // namespace adapter_test
