#include "base/log_instant_report.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/qlm/library_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

class InstantReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(KALLUN_AGENT_LOG_FILE_ENV, _sandbox.file("agent.log").c_str(), 1);
        ASSERT_EQ(0, g_object_library_manager.initialize());
    }
    void TearDown() override {
        g_object_library_manager.uninitialize();
        ::unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
        ::unsetenv(KALLUN_AGENT_REPORT_HTTP_CODE_ENV);
    }
    std::vector<std::vector<std::string>> records(const std::string& kind, const std::string& needle = "") {
        std::vector<std::vector<std::string>> found;
        for (const std::string& line : lines_of(_sandbox.file("agent.log"))) {
            std::vector<std::string> fields = fields_of(line);
            if (fields[0] == kind && line.find(needle) != std::string::npos) {
                found.push_back(fields);
            }
        }
        return found;
    }

    testkit::Sandbox _sandbox{"instant"};
};

TEST_F(InstantReportTest, ReportsCoverTheirSpanAndTheOutcomeIsLoggedAtItsLevel) {
    struct Case {
        const char* name;
        const char* http_code;  // forced on the agent, or nullptr
        std::uint64_t span;     // 0: the day of log_instant_report
        const char* line;
        const char* level;
    };
    const Case cases[] = {
        {"the last day", nullptr, 0, "upload log instant report succeed, curl_code[0], server_code[0], http_code[200]",
         "32"},
        {"a span of an hour refused", "404", 3600,
         "upload log instant report failed, curl_code[0], server_code[1], http_code[404]", "64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.http_code != nullptr) {
            ::setenv(KALLUN_AGENT_REPORT_HTTP_CODE_ENV, c.http_code, 1);
        }
        const std::size_t reports_before = records("report").size();
        const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
        EXPECT_EQ(0, c.span == 0 ? log_instant_report() : log_instant_report_by_kallun(c.span));
        const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));
        ASSERT_TRUE(testkit::wait_until([&] { return records("report").size() > reports_before; }));
        const auto reports = records("report");
        ASSERT_EQ(reports_before + 1, reports.size());
        const std::uint64_t from = std::stoull(reports.back()[1]);
        const std::uint64_t to = std::stoull(reports.back()[2]);
        EXPECT_EQ(c.span == 0 ? 86400u : c.span, to - from);
        EXPECT_LE(before, to);
        EXPECT_GE(after, to);
        ASSERT_TRUE(testkit::wait_until([&] { return !records("log", c.line).empty(); }));
        EXPECT_EQ(c.level, records("log", c.line).front()[2]);
    }
}

TEST_F(InstantReportTest, ASpanNotInThePastOrAMissingAgentIsRefused) {
    const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_EQ(1, log_instant_report_by_kallun(now + 100));
    EXPECT_EQ(1, log_instant_report_by_kallun(UINT64_MAX));
    EXPECT_TRUE(records("report").empty()) << "the agent is not asked";

    g_object_library_manager.uninitialize();
    EXPECT_EQ(2, log_instant_report());
    EXPECT_EQ(2, log_instant_report_by_kallun(60));
}

}  // namespace
