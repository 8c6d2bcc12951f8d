#pragma once

// The edition's engine from its static build, started as merrow_init starts it, with host
// callbacks that record and settings kept in memory. One fixture at a time per process.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "base/timer/manual_clock.h"
#include "merrowsdk/merrow_sdk.h"
#include "tools/testkit/sandbox.h"

namespace merrow {
class MerrowManager;
}

namespace merrow_test {

// "enterprise" or "personal": the edition this program is built for.
inline std::string edition() { return MERROW_TEST_EDITION; }

struct StateReport {
    int state;
    int error;
    std::string detail;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reports the host's state callback received so far.
    std::vector<StateReport> states() const;
    std::vector<std::string> dir_statuses() const;
    std::vector<std::string> disappeared() const;
    std::vector<std::string> statistics() const;
    std::vector<std::string> log_lines() const;
    std::size_t log_count(const std::string& needle) const;
    void clear_records();
    // Waits until every job posted to the worker and logic loops so far has run.
    void drain() const;
    // merrow_user_login's path with space 5 and user 7.
    int login();
    static std::string setting(bool personal, const std::string& section, const std::string& key);
    static void set_setting(bool personal, const std::string& section, const std::string& key,
                            const std::string& value);

    testkit::Sandbox box{"merrow-engine"};
    std::shared_ptr<base::timer::ManualClock> clock;
    boost::shared_ptr<merrow::MerrowManager> manager;
};

}  // namespace merrow_test
