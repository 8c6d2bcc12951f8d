#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testkit/sandbox.h"

namespace runtime_test {

// One line the telemetry agent recorded.
struct AgentRecord {
    std::string kind;  // "log", "stat" or "report"
    std::vector<std::string> fields;  // after the kind, unescaped
    std::string category() const { return fields.size() > 2 ? fields[2] : std::string(); }
    int level() const { return fields.size() > 1 ? std::stoi(fields[1]) : 0; }
    std::string log_id() const { return fields.size() > 3 ? fields[3] : std::string(); }
    std::string text() const { return fields.size() > 4 ? fields[4] : std::string(); }
};

// Points the telemetry agent at a file of the test's sandbox and starts the library
// manager, so internal_log's telemetry lines land where the test can read them.
class AgentFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<AgentRecord> agent_records() const;
    // Records whose text contains the needle.
    std::vector<AgentRecord> records_with(const std::string& needle) const;
    std::string agent_file() const { return _sandbox.file("agent.log"); }

    testkit::Sandbox _sandbox{"runtime"};
};

// A sandbox-backed fixture that also runs the message loops.
class LoopFixture : public AgentFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace runtime_test
