#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "standins/kallunagent/kallun_agent.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace {

// The main job's program, run as the README's command runs it.
TEST(RuntimeDemoTest, RunsTheRuntimeThroughAndExitsOnce) {
    const char* build_dir = std::getenv("CUMBREL_BUILD_DIR");
    ASSERT_NE(nullptr, build_dir);
    testkit::Sandbox sandbox("runtime_demo");
    const std::string agent_log = sandbox.file("agent.log");
    testkit::ChildProcess demo({std::string(build_dir) + "/tools/runtime_demo/runtime_demo"}, sandbox.file("out.txt"),
                               {{KALLUN_AGENT_LOG_FILE_ENV, agent_log}});
    ASSERT_EQ(0, demo.wait_exit());
    const std::string out = testkit::read_file(sandbox.file("out.txt"));
    const char* expected[] = {
        "host log    [32] a line for the host, delivered on the worker loop",
        "timer       repeating tick 3",
        "timer       one-shot fired after 20 ms",
        "subscriber  event 12, path=/media/usb",
        "host event  type 12, 21 bytes: {\"path\":\"/media/usb\"}",
        "teardown    running on the exit thread\nexit finished with 1",
        "client_running:trace;quayforge",
    };
    for (const char* line : expected) {
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n--- output:\n" << out;
    }
    EXPECT_EQ(std::string::npos, out.find("repeating tick 4")) << out;
    EXPECT_EQ(std::string::npos, out.find("teardown", out.find("exit finished"))) << "one teardown";
    EXPECT_EQ(std::string::npos, out.find("dropped")) << "nothing is logged after the exit began";
    const std::string recorded = testkit::read_file(agent_log);
    EXPECT_NE(std::string::npos, recorded.find("runtime_demo a line for the telemetry agent")) << recorded;
}

}  // namespace
