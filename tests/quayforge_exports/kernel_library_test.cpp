// The exports in the kernel library itself, started by a host process as the user-interface
// host starts it: stored secrets survive a restart, and the key never sits in the settings.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace {

std::string build_dir() { return std::getenv("CUMBREL_BUILD_DIR"); }

class KernelLibraryExports : public ::testing::Test {
protected:
    std::string run(std::vector<std::string> steps) {
        steps.insert(steps.begin(), build_dir() + "/TolmeraCumbrel.app/Contents/Frameworks/libquayforge.so");
        steps.insert(steps.begin(), EXPORTS_HOST);
        const std::string log = sandbox_.file("host-" + std::to_string(++runs_) + ".log");
        testkit::ChildProcess host(steps, log,
                                   {{"XDG_DATA_HOME", sandbox_.file("data")},
                                    {"KALLUN_AGENT_LOG_FILE", sandbox_.file("agent.log")}});
        EXPECT_EQ(host.wait_exit(std::chrono::seconds(60)), 0);
        return testkit::read_file(log);
    }
    testkit::Sandbox sandbox_{"kernel-exports"};
    int runs_ = 0;
};

TEST_F(KernelLibraryExports, SealedLoginSurvivesARestartUnderItsOwnKeyFile) {
    const std::string login = R"({"TMUSS":"tm","STOKEN":"st","membered":true})";
    const std::string first = run({"seal-store", "userInfo", login, "param", "0"});
    EXPECT_NE(first.find("RESULT init 0"), std::string::npos) << first;
    EXPECT_NE(first.find("RESULT seal-store 0"), std::string::npos) << first;
    EXPECT_NE(first.find("RESULT param " + sandbox_.file("data") + "/TolmeraCumbrel"), std::string::npos) << first;

    const std::string second = run({"open-stored", "userInfo"});
    EXPECT_NE(second.find("RESULT open-stored " + login), std::string::npos) << second;

    struct stat info = {};
    ASSERT_EQ(::stat(sandbox_.file("data/TolmeraCumbrel/local_cipher.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The agent saw the kernel's log lines, none of them with the login text.
    EXPECT_EQ(testkit::read_file(sandbox_.file("agent.log")).find("STOKEN"), std::string::npos);
}

TEST_F(KernelLibraryExports, SpaceSwitchAndVideoChannelAnswerInTheStartedKernel) {
    const std::string out = run({"space", "42", "space", "0", "video", "hello"});
    EXPECT_NE(out.find("RESULT space 5"), std::string::npos) << out;
    // The channel library started with the kernel; without a player's end the send fails.
    EXPECT_NE(out.find("RESULT video 1"), std::string::npos) << out;
    EXPECT_NE(out.find("RESULT uninit 0"), std::string::npos) << out;
}

}  // namespace
