#include "base/platform/system_services.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "base/platform/system_power_backend.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

// Records what would have been asked of the system.
class RecordingBackend : public base::platform::SystemPowerBackend {
public:
    int create_no_idle_sleep_assertion(const std::string& name, std::uint32_t& id) override {
        calls.push_back("create " + name);
        id = next_id;
        return create_status;
    }
    int release_assertion(std::uint32_t id) override {
        calls.push_back("release " + std::to_string(id));
        return release_status;
    }
    int request_shutdown() override {
        calls.push_back("shutdown");
        return shutdown_status;
    }

    std::vector<std::string> calls;
    std::uint32_t next_id = 7;
    int create_status = 0;
    int release_status = 0;
    int shutdown_status = 0;
};

class SystemServicesTest : public ::testing::Test {
protected:
    void SetUp() override { base::platform::set_system_power_backend(_backend); }
    void TearDown() override {
        _backend->release_status = 0;
        base::platform::set_enable_sleep(true);
        base::platform::set_system_power_backend(nullptr);
    }
    boost::shared_ptr<RecordingBackend> _backend = boost::make_shared<RecordingBackend>();
};

TEST_F(SystemServicesTest, SleepIsPreventedByOneAssertionAndReleasedOnce) {
    using base::platform::get_enable_sleep;
    using base::platform::set_enable_sleep;
    EXPECT_TRUE(get_enable_sleep());
    EXPECT_TRUE(set_enable_sleep(true)) << "nothing to release";
    EXPECT_TRUE(set_enable_sleep(false));
    EXPECT_TRUE(set_enable_sleep(false)) << "already held";
    EXPECT_FALSE(get_enable_sleep());
    _backend->release_status = 5;
    EXPECT_FALSE(set_enable_sleep(true));
    EXPECT_FALSE(get_enable_sleep()) << "a failed release keeps the assertion";
    _backend->release_status = 0;
    EXPECT_TRUE(set_enable_sleep(true));
    EXPECT_TRUE(get_enable_sleep());
    const std::vector<std::string> expected{"create TolmeraCumbrel Transfering File", "release 7", "release 7"};
    EXPECT_EQ(expected, _backend->calls);

    _backend->calls.clear();
    _backend->create_status = 3;
    EXPECT_FALSE(set_enable_sleep(false));
    EXPECT_TRUE(get_enable_sleep()) << "a failed creation holds nothing";
}

TEST_F(SystemServicesTest, ShutdownGoesThroughTheBackend) {
    EXPECT_TRUE(base::platform::shutdown_system());
    _backend->shutdown_status = 2;
    EXPECT_FALSE(base::platform::shutdown_system());
    EXPECT_EQ((std::vector<std::string>{"shutdown", "shutdown"}), _backend->calls);
}

// A copy of a long-running program at a path of the sandbox.
std::string install_sleeper(const testkit::Sandbox& sandbox, const std::string& relative) {
    const std::string path = sandbox.file(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file("/bin/sleep", path);
    ::chmod(path.c_str(), 0755);
    return path;
}

pid_t start(const std::string& path, uid_t as_user = 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (as_user != 0 && (::setgid(as_user) != 0 || ::setuid(as_user) != 0)) {
            ::_exit(3);
        }
        ::execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(4);
    }
    return pid;
}

bool ended(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Waits until the process runs its program, not the fork of this test.
void wait_for_worker(pid_t pid) {
    ASSERT_TRUE(testkit::wait_until([&] {
        char buffer[4096];
        const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof(buffer));
        return n > 0 && std::string(buffer, n).find("/worker") != std::string::npos;
    }));
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(KillProcessTest, OnlyProcessesOfThatExactFileEnd) {
    testkit::Sandbox sandbox("kill");
    const std::string wanted = install_sleeper(sandbox, "a/worker");
    const std::string namesake = install_sleeper(sandbox, "b/worker");
    const std::string link = sandbox.file("link-to-worker");
    ASSERT_EQ(0, ::symlink(wanted.c_str(), link.c_str()));

    const pid_t target = start(wanted);
    const pid_t same_name = start(namesake);
    wait_for_worker(target);
    wait_for_worker(same_name);
    base::platform::kill_process_by_path(link);
    EXPECT_TRUE(testkit::wait_until([&] { return ended(target); }));
    EXPECT_FALSE(ended(same_name)) << "same file name elsewhere";
    stop(same_name);
}

TEST(KillProcessTest, AnotherUsersProcessOfThatFileStays) {
    TESTKIT_SKIP_UNLESS_ANOTHER_USER();
    testkit::Sandbox sandbox("kill");
    ::chmod(sandbox.path().c_str(), 0755);
    const std::string wanted = install_sleeper(sandbox, "a/worker");
    ::chmod(sandbox.file("a").c_str(), 0755);
    const pid_t target = start(wanted);
    const pid_t other_user = start(wanted, 65534);
    wait_for_worker(target);
    wait_for_worker(other_user);
    base::platform::kill_process_by_path(wanted);
    EXPECT_TRUE(testkit::wait_until([&] { return ended(target); }));
    EXPECT_FALSE(ended(other_user)) << "another user's process";
    stop(other_user);
}

TEST(LaunchTest, ProgramsAndBundlesStartWithTheirArguments) {
    testkit::Sandbox sandbox("launch");
    const std::string script = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out\"\n";
    const std::string plain = sandbox.write("tool", script);
    const std::string bundled = sandbox.write("Host.app/Contents/MacOS/Host", script);
    ::chmod(plain.c_str(), 0755);
    ::chmod(bundled.c_str(), 0755);
    sandbox.write("Empty.app/Contents/Resources/x", "");
    struct Case {
        const char* name;
        std::string path;
        bool expected;
        std::string out;
    };
    const Case cases[] = {
        {"a program", plain, true, plain + ".out"},
        {"a bundle", sandbox.file("Host.app"), true, bundled + ".out"},
        {"a bundle without a program", sandbox.file("Empty.app"), false, ""},
        {"missing", sandbox.file("none"), false, ""},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, base::platform::launch_exe_with_param(c.path, {"a b", "$HOME", ""}));
        if (!c.out.empty()) {
            ASSERT_TRUE(testkit::wait_until([&] { return testkit::read_file(c.out) == "a b|$HOME||"; }))
                << testkit::read_file(c.out);
        }
    }
}

}  // namespace
