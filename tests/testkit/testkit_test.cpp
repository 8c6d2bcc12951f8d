#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tools/testkit/child_process.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

TEST(Testkit, SandboxIsRemovedWithItsContent) {
    std::string path;
    {
        testkit::Sandbox box;
        path = box.path();
        box.write("a/b/c.txt", "hello");
        EXPECT_EQ(testkit::read_file(box.file("a/b/c.txt")), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Testkit, ChildExitCodeAndCertificatesVerifyWithOpenssl) {
    testkit::Sandbox box;
    auto certs = testkit::make_test_certificates(box.path());
    testkit::ChildProcess verify({testkit::find_program("openssl"), "verify", "-CAfile", certs.ca_cert,
                                  certs.server_cert},
                                 box.file("verify.log"));
    EXPECT_EQ(verify.wait_exit(), 0) << testkit::read_file(box.file("verify.log"));
    testkit::ChildProcess failing({"/bin/false"});
    EXPECT_EQ(failing.wait_exit(), 1);
}

namespace {

void lacks_its_peer(bool* went_on) {
    TESTKIT_PEER_MISSING() << "frobnicator not installed";
    *went_on = true;
}

}  // namespace

TEST(Testkit, AMissingPeerFailsWhenPeersAreRequiredAndSkipsOtherwise) {
    struct Case {
        const char* name;
        const char* value;  // CUMBREL_REQUIRE_PEERS, or unset
        testing::TestPartResult::Type expected;
    };
    const Case cases[] = {
        {"required", "1", testing::TestPartResult::kFatalFailure},
        {"unset", nullptr, testing::TestPartResult::kSkip},
        {"set to 0", "0", testing::TestPartResult::kSkip},
    };
    const char* before = std::getenv("CUMBREL_REQUIRE_PEERS");
    const std::string saved = before ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value) {
            ::setenv("CUMBREL_REQUIRE_PEERS", c.value, 1);
        } else {
            ::unsetenv("CUMBREL_REQUIRE_PEERS");
        }
        testing::TestPartResultArray results;
        bool went_on = false;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            lacks_its_peer(&went_on);
        }
        EXPECT_FALSE(went_on);
        ASSERT_EQ(1, results.size());
        EXPECT_EQ(c.expected, results.GetTestPartResult(0).type());
        EXPECT_NE(std::string::npos, std::string(results.GetTestPartResult(0).message()).find("frobnicator not installed"));
    }
    if (before) {
        ::setenv("CUMBREL_REQUIRE_PEERS", saved.c_str(), 1);
    } else {
        ::unsetenv("CUMBREL_REQUIRE_PEERS");
    }
}
