#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <nlohmann/json.hpp>

#include "base/base_processor.h"
#include "base/timer/manual_clock.h"
#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/sandbox.h"

namespace filelist_test {

// Debug settings held in memory; the tests switch single booleans.
class MemoryDebugStore : public base::util::DebugSettingStore {
public:
    int get_string(const std::string&, const std::string&, std::string&) override { return 1; }
    int get_int(const std::string&, const std::string&, int32_t&) override { return 1; }
    int get_int64(const std::string&, const std::string&, int64_t&) override { return 1; }
    int get_bool(const std::string& section, const std::string& key, bool& value) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (section + "/" + key != switched) return 1;
        value = true;
        return 0;
    }
    void switch_on(const std::string& section_and_key) {
        std::lock_guard<std::mutex> lock(mutex);
        switched = section_and_key;
    }
    std::mutex mutex;
    std::string switched;
};
std::shared_ptr<MemoryDebugStore>& debug_store();

// What the completion function received.
struct Completion {
    int count = 0;
    long long cookie = 0;
    int error = -1;
    boost::property_tree::ptree tree;
};

// A signed-in URL table whose roots point at an in-process emulator over HTTPS, the HTTP
// engine, the loops and the telemetry agent writing into the sandbox.
class ProcessorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    base::BaseProcessor::Callback callback();
    // Starts the processor on the network loop, waits for its completion and then for its
    // release, so a second completion would have shown.
    Completion run(const boost::shared_ptr<base::BaseProcessor>& processor, bool expect_completion = true);
    // Path and query of what the emulator received, without the common query.
    std::vector<emulator::CallRecord> calls(const std::string& endpoint);
    std::string request_line(const emulator::CallRecord& call) const;
    // POST /__admin/<what> with a JSON body; the answer's JSON.
    nlohmann::json admin(const std::string& what, const nlohmann::json& body);
    void fault(const nlohmann::json& rule) { admin("faults", rule); }
    // Telemetry lines (statistics and log) whose text holds the needle.
    std::vector<std::string> agent_lines(const std::string& needle) const;

    // Retries and the delayed release wait on this clock; run moves it on, so a case costs
    // no real second of release delay.
    std::shared_ptr<base::timer::ManualClock> clock;
    testkit::Sandbox box{"filelist_processor"};
    emulator::ServiceEmulator service;
    testkit::HttpFetch client;
    std::vector<std::string> common_keys;
    base::util::SettingStoreSource previous = nullptr;
    std::mutex mutex;
    Completion last;
};

// Records of a result list in order ("file", "filediffdetail" or array children).
std::vector<boost::property_tree::ptree> children(const boost::property_tree::ptree& tree);
// Compact JSON of a tree (every leaf a string, children of empty keys as an array).
std::string json_of(const boost::property_tree::ptree& tree);
// A listing entry as the service writes it, with overrides.
nlohmann::json entry_json(std::int64_t fs_id, const std::string& path, nlohmann::json extra = nlohmann::json::object());

}  // namespace filelist_test
